// The headless run's component scene: one object with a model, an animated
// model component and an effect list component, stepped for a simulated
// half second after the last frame; then a preset pushed and popped on the
// global view settings stack. Prints what played and what was applied. The
// frames themselves are drawn under a vignette preset pushed before them.
#include <cstdio>
#include <string>

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/globals/test_bench_setting.h"
#include "core/jobs/frame_pacing.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "render/viewsettings/render_services.h"
#include "render/viewsettings/view_settings_stack.h"
#include "engine/run_report.h"

namespace engine {

namespace {

std::string g_played;

// Effects of the demo: they report when they start and stop.
struct DemoEffect : ListedEffect {
  void OnStart() override { g_played += " +" + std::string(name.View()); }
  void OnStop(float) override { g_played += " -" + std::string(name.View()); }
};
ListedEffect* MakeDemoEffect(const DescriptorBase*) { return new DemoEffect(); }

EffectListDescriptor* DemoList(std::initializer_list<const char*> names) {
  auto* d = new EffectListDescriptor();
  for (const char* name : names) {
    d->entries.push_back({InternedString::FromCString(name), CountedRef::Adopt(new DescriptorBase())});
  }
  return d;
}

void RunComponentScene() {
  auto* object = new CompositeObject();
  object->name = EngineString(std::string_view("lamp"));
  auto* modelPart = new ModelObject();
  auto* model = new ModelInstance();
  modelPart->SetOwner(object);
  modelPart->model = model;
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &modelPart);

  auto* descriptor = new AnimatedModelDescriptor();
  platform::AnimationClip swing;
  swing.name = "swing";
  swing.end = 0.4f;
  swing.marks = {{0.2f, "creak", 27}};
  descriptor->AddClip(1, swing);
  descriptor->autoPlay = 1;
  descriptor->autoPlayClip = EngineString(std::string_view("swing"));
  descriptor->updateWhenHidden = 1;
  auto* animated = new AnimatedModelComponent();
  animated->SetOwner(object);
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &animated);
  animated->ApplyDescriptor(CountedRef::Adopt(descriptor));
  animated->Bind();

  const ListedEffectFactory previous = GetListedEffectFactory();
  SetListedEffectFactory({&MakeDemoEffect, nullptr});
  auto* effects = new EffectListComponent();
  effects->SetOwner(object);
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &effects);
  effects->ApplyDescriptor(CountedRef::Adopt(DemoList({"sparks", "smoke"})));
  effects->CreateAll();
  effects->PlayAll();

  const float savedDelta = FrameDeltaTime;
  FrameDeltaTime = 0.1f;
  std::string events;
  for (int step = 0; step < 5; ++step) {
    animated->Update();
    if (platform::AnimationPlayer* player = animated->Player()) {
      for (const platform::AnimationEventRecord& e : player->Events()) events += " " + e.name;
      for (int32_t clip : player->FinishedClips()) events += " " + player->Clip(clip)->name + " finished";
    }
  }
  FrameDeltaTime = savedDelta;
  const platform::AnimationPlayer* player = animated->Player();
  const size_t commands = player != nullptr ? player->Commands().size() : 0;
  // A new list keeps "smoke" running and replaces "sparks" by "glow".
  effects->SetDescriptor(CountedRef::Adopt(DemoList({"smoke", "glow"})));
  effects->PlayAll();
  AddRunReportF("render", "lamp played swing (%zu commands, events:%s), effects:%s",
              commands, events.c_str(), g_played.c_str());
  g_played.clear();

  effects->Clear();
  SetListedEffectFactory(previous);
  modelPart->model = nullptr;
  delete object;
  delete model;
}

// With the test bench the run's frames are drawn under a vignette of their
// own, blended in over the first second, so the frames written show the
// full-view passes; it is taken off before the preset scene below, which
// starts from an empty stack.
constexpr const char* FramesPreset = "demo/frames vignette";
constexpr float FramesVignette = 0.45f;
bool g_framesVignette = false;

void DrainViewSettings(render::ViewSettingsStack* stack) {
  stack->ProcessChanges(0);
  stack->ProcessChanges(1);
}

void PushFramesVignette() {
  render::ViewSettingsStack* stack = render::GlobalViewSettings;
  // It dims the world the frames show: the test bench's only.
  if (stack == nullptr || !TestBenchShown()) return;
  DocumentTable vignette;
  vignette.SetChild("kind", DocumentNode::FromString("Vignette"));
  vignette.SetChild("enabled", DocumentNode::FromBool(true));
  vignette.SetChild("value3", DocumentNode::FromFloat(FramesVignette));
  stack->RegisterPreset(FramesPreset, vignette);
  g_framesVignette = stack->Push(FramesPreset, 1.0f, -1);
  DrainViewSettings(stack);
}

void PopFramesVignette() {
  render::ViewSettingsStack* stack = render::GlobalViewSettings;
  if (stack == nullptr || !g_framesVignette) return;
  stack->Pop(FramesPreset, 0.0f, -1);
  DrainViewSettings(stack);
}

void RunPresetScene() {
  render::ViewSettingsStack* stack = render::GlobalViewSettings;
  if (stack == nullptr) return;
  // A base preset with the vignette off under one that turns it on.
  DocumentTable base;
  base.SetChild("kind", DocumentNode::FromString("Vignette"));
  base.SetChild("enabled", DocumentNode::FromBool(false));
  stack->RegisterPreset("demo/base", base);
  DocumentTable vignette;
  vignette.SetChild("kind", DocumentNode::FromString("Vignette"));
  vignette.SetChild("enabled", DocumentNode::FromBool(true));
  vignette.SetChild("value3", DocumentNode::FromFloat(0.6f));
  stack->RegisterPreset("demo/vignette", vignette);
  render::ScreenEffectSlots& slots = render::ScreenEffectSlots::Global();
  auto drain = [stack] {
    stack->ProcessChanges(0);
    stack->ProcessChanges(1);
  };
  stack->Push("demo/base", 0.0f, -1);
  const bool pushed = stack->Push("demo/vignette", 0.5f, -1);
  drain();
  const bool set = slots.HasTyped(0, 2) && slots.HasTyped(1, 2);
  const float strength = slots.Typed(0, 2).values[3];
  const bool popped = stack->Pop("demo/vignette", 0.5f, -1);
  drain();
  const bool cleared = !slots.HasTyped(0, 2) && !slots.HasTyped(1, 2);
  stack->Pop("demo/base", 0.0f, -1);
  drain();
  char frames[64] = "";
  if (g_framesVignette) std::snprintf(frames, sizeof(frames), ", the frames drawn under one of %.2f", static_cast<double>(FramesVignette));
  AddRunReportF("render", "view settings %s vignette: %s (%.1f), %s: %s%s",
              pushed ? "pushed" : "could not push", set ? "set" : "not set", static_cast<double>(strength),
              popped ? "popped" : "could not pop", cleared ? "cleared" : "still set",
              frames);
}

}  // namespace

bool InstallViewSettingsDemo(Application& app) {
  if (!app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { PushFramesVignette(); })) return false;
  return app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    PopFramesVignette();
    RunComponentScene();
    RunPresetScene();
  });
}

}  // namespace engine
