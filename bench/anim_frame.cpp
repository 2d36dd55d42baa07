// The animation frame: 1,000 animated components of 64 channels each.
//   AdvanceJob      the module's component advance job runs every
//                   component's advance step on 8 workers (one frame per
//                   iteration), next to
//   TbbAdvance      oneTBB's parallel_for running the same steps in an
//                   arena of 8 threads; the job's overhead per item should
//                   not exceed oneTBB's.
//   ApplyPose       one instance's pose applied to its 64 nodes, next to
//   PlainPoseLoop   a plain loop writing the same model's 64 node matrices
//                   (through the same channel map) from quaternions and
//                   translations with the same matrix writer, without the
//                   lock and the per-channel tests; within 2x.
// items_per_second counts components (advance) or channels (pose).
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <benchmark/benchmark.h>

#include "bench_jobs.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/animation_component.h"
#include "anim/animation_manager.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/runtime_memory.h"
#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/models/model_instance.h"
#include "engine/files.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"

namespace {

using namespace engine;

constexpr int32_t kComponents = 1000;
constexpr int32_t kChannels = 64;
constexpr int32_t kWorkers = 8;

// A one-second clip without rotation whose translations spell out their place: channel 5 in frame
// 12 is at (12, 5, 0), so the pose differs from frame to frame. The channel names n0 to n63 must
// match the node names that Scene gives each model.
std::vector<uint8_t> SampleImage() {
  AnimationDefinitionDesc desc;
  AnimNodeDesc root;
  root.name = "root";
  desc.nodes.push_back(root);
  AnimLayerDesc layer;
  layer.name = "base";
  layer.frameRate = 30.0f;
  for (int c = 0; c < kChannels; ++c) {
    AnimChannelDesc channel;
    channel.name = std::string("n").append(std::to_string(c));
    layer.channels.push_back(channel);
  }
  for (int f = 0; f < 30; ++f) {
    AnimFrameDesc frame;
    for (int c = 0; c < kChannels; ++c) {
      frame.rotations.insert(frame.rotations.end(), {0.0f, 0.0f, 0.0f, 1.0f});
      frame.translations.insert(frame.translations.end(), {static_cast<float>(f), static_cast<float>(c), 0.0f});
    }
    layer.frames.push_back(frame);
  }
  desc.layers.push_back(layer);
  const std::vector<uint8_t> payload = SerializeDefinition(desc);
  AssetImageWriter writer;
  writer.Add(DefinitionRecordType, 1, payload.data(), static_cast<uint32_t>(payload.size()), 8);
  return writer.Finish();
}

// Runtime memory, the registry, the manager and the component part, with
// 1,000 entities (in no world) animated by their components.
class Scene {
 public:
  Scene() {
    SetLogLevelLimit(4);
    SetStandardErrorLogging(false);
    MaxFrameRate.SetValue(0.0f);
    // The setting has to be in place when StartJobSystem runs, and goes back to 0 right after.
    JobWorkerThreads.SetValue(kWorkers);
    StartJobSystem();
    JobWorkerThreads.SetValue(0);
    InstallRuntimeMemory(ArenaSizes{1u << 20, 1u << 20}, 1u << 20);
    RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
    AnimationRuntime::SetRecordHandler(registry, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
    char folder[] = "/tmp/anim-bench-XXXXXX";
    folder_ = mkdtemp(folder) != nullptr ? folder : "/tmp";
    const std::vector<uint8_t> image = SampleImage();
    WriteWholeFile(folder_ + "/bench.anim", image.data(), image.size());
    SetAnimationAssetFolderTexts(folder_, "");
    SetAnimationManager(&manager_);
    CreateAnimationComponentPart(false);
    // At the clip's 30 frames a second one step moves half a frame on, so a pose can also fall
    // between two frames.
    FrameDeltaTime = 1.0f / 60.0f;
    for (int32_t i = 0; i < kComponents; ++i) {
      auto model = std::make_unique<ModelInstance>();
      for (int c = 0; c < kChannels; ++c) {
        model->Skeleton()->AddNode(std::string("n").append(std::to_string(c)));
        model->AddNode(new ModelNode());
      }
      Entity* entity = Entity::Create("animated");
      auto* component = new AnimationComponent();
      component->SetEntity(entity);
      // The component gets a plain pointer. Moving the unique_ptr into models_ afterwards leaves
      // the model at the same address, so the pointer stays good until the destructor clears
      // models_.
      component->SetModel(model.get(), InternedString::FromCString("bench"));
      models_.push_back(std::move(model));
      entities_.push_back(entity);
      components_.push_back(component);
    }
  }
  ~Scene() {
    // Each component is detached before its entity is released, and the models go only after the
    // last component has let go.
    for (size_t i = 0; i < components_.size(); ++i) {
      components_[i]->Detach();
      AnimationComponent::Release(components_[i]);
      entities_[i]->Release();
    }
    models_.clear();
    DestroyAnimationComponentPart();
    manager_.Shutdown();
    SetAnimationManager(nullptr);
    ClearAnimationAssets();
    AnimationRuntime::ShutdownRecordRegistry();
    RemoveRuntimeMemory();
    RemoveFile(folder_ + "/bench.anim");
    rmdir(folder_.c_str());
    StopJobSystem();
    DestroyThreadPools();
  }

  std::vector<AnimationComponent*> components_;

 private:
  AnimationManager manager_;
  std::vector<std::unique_ptr<ModelInstance>> models_;
  std::vector<Entity*> entities_;
  std::string folder_;
};

void RunFrame(ObjectListJob& job, CoreJobNode& done) {
  job.PrepareFrame();
  bench::RunInstancesAndWait(job, done);
  // Nothing here works through the finalize list, so it is emptied by hand; entries would
  // otherwise pile up over the frames. This must follow the wait, when the job's instances are
  // done.
  GetAnimationComponentPart()->finalizeList.Reset();
}

void AdvanceJob(benchmark::State& state) {
  Scene scene;
  ObjectListJob& job = *GetAnimationComponentPart()->advanceJob;
  CoreJobNode done;
  // One untimed frame, so that one-off work of the first advance stays out of the figures.
  RunFrame(job, done);
  for (auto _ : state) RunFrame(job, done);
  state.SetItemsProcessed(state.iterations() * kComponents);
  state.counters["workers"] = job.InstanceCount();
}
// Real time, because the steps run on worker threads, whose work the calling thread's CPU time
// would miss.
BENCHMARK(AdvanceJob)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TbbAdvance(benchmark::State& state) {
  Scene scene;
  // The eight slots include one for the calling thread, which takes part in the loop from within
  // execute.
  tbb::task_arena arena(kWorkers);
  // execute returns once parallel_for has finished, so the list is reset with no step running, as
  // in RunFrame.
  auto frame = [&] {
    arena.execute([&] {
      tbb::parallel_for(0, kComponents, [&](int32_t i) { scene.components_[static_cast<size_t>(i)]->Advance(); });
    });
    GetAnimationComponentPart()->finalizeList.Reset();
  };
  frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(TbbAdvance)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Takes one instance through a single step by hand, in the order advance, stage one, finish, so
// that there is a pose to apply. The loop then writes that same pose again and again and measures
// the writing alone.
void ApplyPose(benchmark::State& state) {
  Scene scene;
  AnimationInstance* instance = scene.components_[0]->instance;
  instance->Advance(FrameDeltaTime);
  instance->RunStageOne();
  instance->FinishFrame();
  for (auto _ : state) {
    instance->ApplyPose();
    // Makes the compiler assume that memory is read here, so it cannot drop the matrix writes as
    // unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(ApplyPose);

void PlainPoseLoop(benchmark::State& state) {
  Scene scene;
  // The same model's node matrices, reached through the same channel map.
  const AnimationInstance* instance = scene.components_[0]->instance;
  const EngineArray& map = *ArrayAt<AnimationLayer>(instance->layers, 0).channelMap;
  // Both arrays have a stride of four floats. The translations are filled with ones, and the next
  // line sets w to make each rotation an identity quaternion: for channel 2 that is index 11.
  std::vector<float> rotations(kChannels * 4, 0.0f), translations(kChannels * 4, 1.0f);
  for (int c = 0; c < kChannels; ++c) rotations[c * 4 + 3] = 1.0f;
  for (auto _ : state) {
    for (int i = 0; i < kChannels; ++i) {
      // The map turns a channel index into a node index. Both lookups stay inside the loop, so
      // their cost is part of the baseline.
      ModelNode* node = instance->model->NodeAt(ArrayAt<int32_t>(map, i));
      const float* q = &rotations[i * 4];
      const float* t = &translations[i * 4];
      WritePoseMatrix(q, t, &node->pose);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(PlainPoseLoop);

}  // namespace
