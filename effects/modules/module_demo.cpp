#include "effects/modules/module_demo.h"

#include <cstdio>

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/models/model_object.h"
#include "core/reflection/class_desc.h"
#include "core/scene/model_instance.h"
#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "core/globals/test_bench_setting.h"
#include "effects/modules/arc_component.h"
#include "effects/modules/colour_fade.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/effect_triggers.h"
#include "effects/modules/module_settings.h"
#include "effects/types/catalogues.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/curves/curve.h"
#include "engine/application.h"
#include "platform/animplayer/animation_player.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr uint32_t kRootKey = 0x6d6f6431u;
constexpr uint32_t kMeshKey = 0x6d6f6432u;

struct Demo {
  ModelInstance model{kRootKey};
  ColourFadeModule* fade = nullptr;
  CompositeObject* object = nullptr;
  AnimatedModelComponent* animated = nullptr;
  EffectTriggerObject* trigger = nullptr;
  ModelObject* modelPart = nullptr;
  Application* app = nullptr;
  int32_t callbackKey = -1;
  // An arc thrown forward and up from above the origin, simulated every
  // frame and drawn by the renderer's list.
  // Its start and aim are node attachment objects of a class the demo
  // makes on the program's VM (one of its own when no environment is
  // installed), which outlives them.
  ScriptEnvironmentScope arcScript{ScriptEnvironmentScope::BuiltClasses::Keep};
  ClassRef attachmentClass;
  ClassRef widthClass;  // the band's width curve object's class
  BallisticArcComponent* arc = nullptr;
  int32_t arcPoints = 0;
  bool arcAimed = false;
};
Demo* g_demo = nullptr;

void AddPart(CompositeObject* object, RefHolderBase* part) {
  part->SetOwner(object);
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &part);
}

TimedTriggerEntry Trigger(const char* effect, float time, int32_t action) {
  TimedTriggerEntry entry;
  entry.effectName = EngineString(std::string_view(effect));
  entry.time = time;
  entry.action.value = action;
  return entry;
}

// The object the fade plays on: the demo model.
void MakeObject(Demo* demo) {
  CompositeObject* object = new CompositeObject();
  object->name = EngineString(std::string_view("effect modules demo"));
  auto* modelPart = new ModelObject();
  modelPart->model = &demo->model;
  AddPart(object, modelPart);
  demo->modelPart = modelPart;
  demo->object = object;
}

// Its other parts: a looping clip of a tenth of a second and an effect list
// of two fades that the triggers start, restart and stop.
void AddObjectParts(Demo* demo) {
  if (GetAnimatedModelJob() == nullptr || GetEffectListJob() == nullptr || GetEffectTriggerJob() == nullptr) return;
  CompositeObject* object = demo->object;
  auto* clips = new AnimatedModelDescriptor();
  platform::AnimationClip swing;
  swing.name = "swing";
  swing.end = 0.1f;  // short: the headless frames are short too
  swing.looping = true;
  clips->AddClip(1, swing);
  clips->updateWhenHidden = 1;  // the demo model is in no view
  demo->animated = new AnimatedModelComponent();
  AddPart(object, demo->animated);
  demo->animated->ApplyDescriptor(CountedRef::Adopt(clips));
  demo->animated->Bind();
  if (platform::AnimationPlayer* player = demo->animated->Player()) {
    player->Command({platform::AnimationCommand::Kind::PlayFull, player->FindClip("swing").clip});
  }
  auto* list = new EffectListDescriptor();
  CatalogueMemberDesc* fadeType = GetEffectModuleClassDesc()->FindMember(ColourFadeTypeName);
  for (const char* name : {"glow", "flash"}) {
    // A record of the catalogue's type, so that the list makes its instance.
    CatalogueDescriptorRef made = fadeType != nullptr ? fadeType->CreateDescriptor() : CatalogueDescriptorRef();
    CatalogueDescriptor* record = made.Get();
    if (record == nullptr) continue;
    record->AddRef();  // the list entry's count
    list->entries.push_back({InternedString::FromCString(name), CountedRef::Adopt(record)});
  }
  auto* effects = new EffectListComponent();
  AddPart(object, effects);
  effects->ApplyDescriptor(CountedRef::Adopt(list));
  effects->CreateAll();
  demo->trigger = new EffectTriggerObject();
  AddPart(object, demo->trigger);
  auto* triggers = new EffectTriggerSettings();
  triggers->triggers = {Trigger("glow", 0.01f, 0), Trigger("flash", 0.03f, 1), Trigger("glow", 0.06f, 2)};
  demo->trigger->ApplyDescriptor(CountedRef::Adopt(triggers));
}

ScriptRef FixedObject(const Matrix4& m) {
  ScriptRef out;
  NewFixedNodeAttachmentObject(m, &out);
  return out;
}

void MakeArc(Demo* demo) {
  demo->arc = BallisticArcComponent::Create();
  if (demo->arc == nullptr) return;
  const WeakRef previousClass = NodeAttachmentClassSlot();
  demo->attachmentClass = demo->arcScript.Vm().CreateClass("ArcDemoAttachment");
  const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
  demo->attachmentClass->SetCallbacks(&partSize, nullptr, nullptr);
  NodeAttachmentClassSlot().Assign(demo->attachmentClass.Get());
  Matrix4 start;
  start.SetTranslation(Float3{0.0f, 2.0f, 0.0f});
  Matrix4 aim;
  aim.m[2][0] = 0.0f;
  aim.m[2][1] = 0.6f;
  aim.m[2][2] = 0.8f;
  demo->arc->startObject = FixedObject(start);
  demo->arc->aimObject = FixedObject(aim);
  demo->arcAimed = demo->arc->startObject.Get() != nullptr && demo->arc->aimObject.Get() != nullptr;
  NodeAttachmentClassSlot() = previousClass;
  // A thin band narrowing towards its end, as an aim line reads: without a
  // width curve the band is two metres wide, a sheet across the views.
  demo->widthClass = demo->arcScript.Vm().CreateClass("ArcDemoWidth");
  demo->widthClass->SetCallbacks(&partSize, nullptr, nullptr);
  ScriptRef width;
  demo->arcScript.Vm().CreateObject(demo->arcScript.Vm().ObjectAllocator(), demo->widthClass, &width);
  auto* curve = new Curve();
  curve->AddKey(0.0f, 0.12f);
  curve->AddKey(1.0f, 0.04f);
  if (InitScriptCurvePart(width.Get(), curve)) {
    demo->arc->widthCurve = width;
  } else {
    delete curve;
  }
  demo->arc->speed = 8.0f;
  demo->arc->timeStep = 0.05f;
  demo->arc->maxTime = 1.6f;
  demo->arc->SetEnabled(true);
  demo->arc->Start();
}

}  // namespace

int32_t CountEffectModuleTypes() {
  int32_t count = 0;
  for (const char* name : {ColourFadeTypeName, MaterialAnimTypeName, DistanceFadeTypeName, PassThroughTypeName,
                           BoxVolumeTypeName, VolumeRecordTypeName, ModelOverrideTypeName, NodeLightTypeName}) {
    count += GetEffectModuleClassDesc()->FindTypedMember(name) != nullptr ? 1 : 0;
  }
  count += GetModuleClassDesc()->FindProperty(EffectTriggerTypeName) != nullptr ? 1 : 0;
  return count;
}

bool StartEffectModulesDemo() {
  if (g_demo != nullptr) return false;
  g_demo = new Demo();
  SceneNodeTree& nodes = g_demo->model.Nodes();
  nodes.Add("demo root", kRootKey, -1, Float3{0.0f, 0.0f, 0.0f});
  nodes.Add("demo mesh", kMeshKey, 0, Float3{0.0f, 1.0f, 0.0f});
  SceneNode* mesh = nodes.At(1);
  mesh->hasMesh = true;
  mesh->items.resize(1);
  mesh->itemCount = 1;
  mesh->colour = 0xff000000u;
  // From opaque black to orange over one second.
  auto* settings = new ColourFadeSettings();
  settings->targetColour = Color{1.0f, 0.5f, 0.0f, 1.0f};
  settings->fadeDuration = 1.0f;
  g_demo->fade = new ColourFadeModule();
  g_demo->fade->SetDescriptor(CatalogueDescriptorRef::Adopt(settings));
  g_demo->fade->attachNode = mesh;
  MakeObject(g_demo);
  g_demo->fade->OnAttach(reinterpret_cast<EffectOwner*>(g_demo->object), mesh);
  g_demo->fade->Play();
  AddObjectParts(g_demo);
  // An aim line nobody aims, rising from the floor's corner into the sky in
  // every view: the test bench's.
  if (TestBenchShown()) MakeArc(g_demo);
  return true;
}

void StepEffectModulesDemo(float frameTime) {
  if (g_demo == nullptr) return;
  if (g_demo->fade != nullptr) g_demo->fade->Update(nullptr, frameTime);
  if (g_demo->arc != nullptr && g_demo->arc->Update()) {
    g_demo->arcPoints = static_cast<int32_t>(g_demo->arc->PointsOfFrame(~GetFrameCounter()).size());
  }
}

EffectModulesDemoResult EffectModulesDemoState() {
  EffectModulesDemoResult result;
  result.typesRegistered = CountEffectModuleTypes();
  if (g_demo == nullptr) return result;
  result.colour = g_demo->fade != nullptr ? g_demo->fade->appliedColour : 0u;
  result.triggersFired = g_demo->trigger != nullptr ? g_demo->trigger->LastFired() : 0;
  result.triggersFiredInAll = g_demo->trigger != nullptr ? g_demo->trigger->TotalFired() : 0;
  result.arcPathPoints = g_demo->arcPoints;
  result.arcHitActive = g_demo->arc != nullptr && g_demo->arc->hitActive != 0;
  return result;
}

bool StopEffectModulesDemo(bool print) {
  Demo* demo = g_demo;
  if (demo == nullptr) return false;
  if (print) {
    const EffectModulesDemoResult r = EffectModulesDemoState();
    AddRunReportF("effects", "%d of 9 module types, fade colour 0x%08x, %d triggers in the last frame (%lld in all)%s",
                r.typesRegistered, r.colour, r.triggersFired, static_cast<long long>(r.triggersFiredInAll), demo->trigger != nullptr ? "" : " (no trigger object)");
    if (demo->arc != nullptr || TestBenchShown()) {
      AddRunReportF("effects", "arc of %d points, %s%s", r.arcPathPoints,
                    r.arcHitActive ? "hitting the world" : "no hit", demo->arcAimed ? "" : " (no start or aim object)");
    }
  }
  if (demo->app != nullptr && demo->callbackKey >= 0) demo->app->FrameEndCallbacks().Remove(demo->callbackKey);
  if (demo->fade != nullptr) demo->fade->Detach();  // before its owner goes
  if (demo->object != nullptr) {
    demo->modelPart->model = nullptr;  // the demo's own model, not the scene's
    delete demo->object;  // its parts leave their jobs as they go
  }
  BallisticArcComponent::Release(demo->arc);  // its objects go before their VM
  g_demo = nullptr;
  delete demo;
  return true;
}

bool InstallEffectModulesDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [&app](ServiceRegistry*) {
    if (!StartEffectModulesDemo()) return;
    g_demo->app = &app;
    g_demo->callbackKey = app.FrameEndCallbacks().Add([](Application&) { StepEffectModulesDemo(1.0f / 60.0f); });
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopEffectModulesDemo(true); });
  return before && after;
}

}  // namespace engine
