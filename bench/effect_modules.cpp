// The effect module types: 10,000 timed-trigger objects (each with an
// animated model playing a clip and an effect list) updated by one
// object-list round on 1 and on 8 workers, in one run, with the speed-up
// (expected at least 5x); and 10,000 colour fades stepped once a frame,
// which must allocate nothing from the heap once warm.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_jobs.h"
#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "effects/modules/colour_fade.h"
#include "effects/modules/effect_triggers.h"
#include "effects/modules/module_settings.h"
#include "engine/log.h"
#include "engine/thread.h"
#include "heap_counter.h"
#include "platform/animplayer/animation_player.h"

namespace {

using namespace engine;

constexpr int32_t ObjectCount = 10000;

// Sets the owner before the part joins the list. Grow receives the address of the pointer, so the
// list stores the pointer and not the part itself.
void AddPart(CompositeObject* object, RefHolderBase* part) {
  part->SetOwner(object);
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &part);
}

struct TriggerScene {
  // The scene owns the models; modelParts borrows them and runs parallel to objects, so one index
  // serves both in the destructor.
  std::vector<std::unique_ptr<ModelInstance>> models;
  std::vector<ModelObject*> modelParts;
  std::vector<CompositeObject*> objects;
  std::vector<EffectTriggerObject*> triggers;

  TriggerScene() {
    // One settings object with 16 entries is shared by the 10,000 triggers, so every update has
    // the same list to check.
    auto* settings = new EffectTriggerSettings();
    for (int32_t i = 0; i < 16; ++i) {
      TimedTriggerEntry entry;
      entry.effectName = EngineString(std::string_view("none"));
      // Times run from 0.900 to 0.915, well past where the clips are set to start below.
      entry.time = 0.9f + 0.001f * static_cast<float>(i);  // never reached: no switching
      settings->triggers.push_back(entry);
    }
    const CountedRef shared = CountedRef::Adopt(settings);
    for (int32_t i = 0; i < ObjectCount; ++i) {
      auto* object = new CompositeObject();
      models.push_back(std::make_unique<ModelInstance>());
      auto* modelPart = new ModelObject();
      modelPart->model = models.back().get();
      // The model part is added before the animated component is bound, and the effect list before
      // the trigger.
      AddPart(object, modelPart);
      auto* clips = new AnimatedModelDescriptor();
      platform::AnimationClip clip;
      clip.name = "idle";
      clips->AddClip(1, clip);
      auto* animated = new AnimatedModelComponent();
      AddPart(object, animated);
      animated->ApplyDescriptor(CountedRef::Adopt(clips));
      animated->Bind();
      // Spreads the clip times over 100 values from 0.2 to 0.2099, so the objects are not all at
      // the same point; object 250 gets 0.205.
      if (platform::AnimationPlayer* player = animated->Player()) player->SetClipTime(0, 0.2f + 0.0001f * (i % 100));
      AddPart(object, new EffectListComponent());
      auto* trigger = new EffectTriggerObject();
      AddPart(object, trigger);
      trigger->ApplyDescriptor(shared);
      objects.push_back(object);
      modelParts.push_back(modelPart);
      triggers.push_back(trigger);
    }
  }
  ~TriggerScene() {
    for (size_t i = 0; i < objects.size(); ++i) {
      // The model belongs to the models vector, so the part lets go of it before its composite is
      // deleted.
      modelParts[i]->model = nullptr;
      delete objects[i];
    }
  }
};

void BM_TriggerRoundsOneAndEightWorkers(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(2);
  // Set before the pools are created, so they see eight processors whatever machine runs the
  // benchmark.
  SetProcessorCountOverride(8);
  CreateThreadPools();
  InitAnimatedModels();
  InitEffectLists();
  {
    // Lives in an inner block so that the jobs and the scene are gone before the subsystems they
    // use shut down.
    TriggerScene scene;
    ObjectListJob one("bench triggers 1", &EffectTriggerObject::UpdateItem, nullptr, 1);
    ObjectListJob eight("bench triggers 8", &EffectTriggerObject::UpdateItem, nullptr, 8);
    for (EffectTriggerObject* trigger : scene.triggers) {
      // The same triggers sit in both jobs, whose rounds never overlap because they are measured
      // in turn.
      one.Add(trigger, false);
      eight.Add(trigger, false);
    }
    double us1 = 0.0;
    double us8 = 0.0;
    for (auto _ : state) {
      // Each iteration overwrites the last, so the counters report the final pair, taken back to
      // back.
      us1 = bench::RoundMicroseconds(one, 20);
      us8 = bench::RoundMicroseconds(eight, 20);
    }
    state.counters["us_1_worker"] = us1;
    state.counters["us_8_workers"] = us8;
    state.counters["speedup"] = us8 > 0.0 ? us1 / us8 : 0.0;
    // Removes the triggers from both jobs while the objects are still alive.
    for (EffectTriggerObject* trigger : scene.triggers) {
      one.Forget(trigger);
      eight.Forget(trigger);
    }
  }
  // Shuts down in reverse order of setup, with the job system stopped before its thread pools are
  // destroyed.
  ShutdownEffectLists();
  ShutdownAnimatedModels();
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_TriggerRoundsOneAndEightWorkers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// 10,000 fades on their own mesh nodes, back and forth, with the byte value.
void BM_ColourFadesPerFrame(benchmark::State& state) {
  ModelInstance model;
  // All nodes are added before a pointer to one is taken, so none is held while the collection is
  // still growing.
  for (int32_t i = 0; i < ObjectCount; ++i) model.Nodes().Add("mesh", static_cast<uint32_t>(i + 1), -1, Float3{});
  for (int32_t i = 0; i < ObjectCount; ++i) {
    SceneNode* node = model.Nodes().At(i);
    node->hasMesh = true;
    // The item count is set by hand to match the two items just created.
    node->items.resize(2);
    node->itemCount = 2;
    node->colour = 0xff202020u;
  }
  auto* settings = new ColourFadeSettings();
  settings->targetColour = Color{1.0f, 0.5f, 0.25f, 1.0f};
  // At steps of 1/60 s, one direction of the fade takes about 120 frames.
  settings->fadeDuration = 2.0f;
  settings->pingPong = true;
  settings->fadeByteValue = true;
  settings->targetByteValue = 200;
  const CatalogueDescriptorRef shared = CatalogueDescriptorRef::Adopt(settings);
  std::vector<std::unique_ptr<ColourFadeModule>> fades;
  int ownerObject = 0;
  for (int32_t i = 0; i < ObjectCount; ++i) {
    fades.push_back(std::make_unique<ColourFadeModule>());
    // The descriptor and node are in place before OnAttach and Start run.
    fades.back()->SetDescriptor(shared);
    fades.back()->attachNode = model.Nodes().At(i);
    fades.back()->OnAttach(reinterpret_cast<EffectOwner*>(&ownerObject), nullptr);
    fades.back()->Start();
  }
  for (auto& fade : fades) fade->Step(1.0f / 60.0f);  // warm
  // Taken after the warm step, so one-time allocations are not counted.
  const int64_t before = HeapAllocationCount();
  int64_t frames = 0;
  for (auto _ : state) {
    for (auto& fade : fades) fade->Step(1.0f / 60.0f);
    ++frames;
  }
  const int64_t allocations = HeapAllocationCount() - before;
  state.counters["heap_allocations"] = static_cast<double>(allocations);
  state.SetItemsProcessed(frames * ObjectCount);
  // Reads a result back so the compiler must treat the fades' writes as used.
  benchmark::DoNotOptimize(model.Nodes().At(0)->colour);
  // A single allocation in any measured frame is enough to turn the run into an error.
  if (allocations != 0) state.SkipWithError("colour fades allocated once warm");
}
BENCHMARK(BM_ColourFadesPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
