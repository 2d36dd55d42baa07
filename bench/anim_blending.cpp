// The animation runtime's pose step: 1,000 instances of a 100-bone
// skeleton, each cross-fading between two states (a change every 16 steps,
// each fade a quarter second) under an Additive layer at weight 0.5 and an
// Override layer over half the bones, so every step samples four clips
// between frames and blends them. The instances are stepped by an object-
// list job on 1 and on 8 workers.
//   BM_BlendStep        one frame of all instances on 1, 2, 4 or 8 workers
//   BM_BlendSpeedup     both in one run, printing ns per bone per instance
//                       step beside the goals (at most 20 on one worker,
//                       6x or better on 8): two scenes stepped in lockstep,
//                       rounds on 1 and on 8 workers alternating, so that
//                       both meet the same clip phases (far frame pairs cost
//                       more) and the same load of the machine
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_jobs.h"
#include "platform/animation/animation_graph.h"

namespace {

using namespace engine;

constexpr int32_t Instances = 1000;
constexpr int32_t Bones = 100;
constexpr float StepTime = 1.0f / 60.0f;
constexpr uint32_t ChangeEvery = 16;

// A clip of 30 frames at 30 a second: every bone turns about its own axis
// through `sweep` radians and back, starting at `phase`, and sways.
AnimLayerDesc Clip(const char* name, float phase, float sweep) {
  AnimLayerDesc layer;
  layer.name = name;
  layer.frameRate = 30.0f;
  for (int32_t b = 0; b < Bones; ++b) {
    AnimChannelDesc channel;
    channel.name = std::string("bone").append(std::to_string(b));
    layer.channels.push_back(channel);
  }
  for (int f = 0; f < 30; ++f) {
    AnimFrameDesc frame;
    for (int32_t b = 0; b < Bones; ++b) {
      const float axis[3] = {std::sin(static_cast<float>(b)), std::cos(static_cast<float>(b)), 0.5f};
      const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
      const float angle = phase + sweep * std::sin(6.2831853f * static_cast<float>(f) / 30.0f);
      const float s = std::sin(angle / 2) / length;
      frame.rotations.insert(frame.rotations.end(), {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)});
      frame.translations.insert(frame.translations.end(), {0.1f * angle, static_cast<float>(b), 0.0f});
    }
    frame.rootTranslation[2] = 0.05f;
    layer.frames.push_back(frame);
  }
  return layer;
}

std::vector<uint8_t> Payload() {
  AnimationDefinitionDesc desc;
  AnimNodeDesc lean;
  lean.name = "lean";
  lean.typeCode = FloatParameterCode;
  lean.flags = ParameterNodeFlag;
  desc.nodes.push_back(lean);
  AnimLayerDesc walk = Clip("walk", 0.0f, 0.5f);
  walk.transitionDuration = 0.25f;
  AnimLayerDesc run = Clip("run", 0.4f, 0.8f);
  run.transitionDuration = 0.25f;
  AnimLayerDesc leanLayer = Clip("lean", 0.1f, 0.2f);
  leanLayer.blend = AnimLayerBlend::Additive;
  leanLayer.weightParameter = "lean";
  AnimLayerDesc arms = Clip("arms", -0.3f, 0.6f);
  arms.blend = AnimLayerBlend::Override;
  arms.weight = 0.7f;
  for (int32_t b = 0; b < Bones / 2; ++b) arms.mask.push_back(std::string("bone").append(std::to_string(b)));
  desc.layers = {walk, run, leanLayer, arms};
  return SerializeDefinition(desc);
}

struct Scene {
  Scene() : payload(Payload()) {
    AnimationGraphRuntime::ReadDefinitionRecord(DefinitionRecordType, payload.data(),
                                                static_cast<uint32_t>(payload.size()));
    definition = AnimationGraphRuntime::DefinitionOf(payload.data());
    const uint16_t lean = AnimationGraphRuntime::FindParameter(definition, "lean");
    const float half = 0.5f;
    for (int32_t i = 0; i < Instances; ++i) {
      AnimRuntimeInstance* instance = AnimationGraphRuntime::CreateInstance(definition, nullptr, nullptr, 0);
      std::memcpy(AnimationGraphRuntime::GetParameterValue(instance, lean), &half, sizeof half);
      instances.push_back(instance);
    }
  }
  ~Scene() {
    for (AnimRuntimeInstance* instance : instances) AnimationGraphRuntime::DestroyInstance(instance);
    AnimationGraphRuntime::ReleaseDefinitionRecord(payload.data());
  }
  std::vector<uint8_t> payload;
  AnimationDefinition* definition = nullptr;
  std::vector<AnimRuntimeInstance*> instances;
};

// One instance's step; every ChangeEvery steps it changes state.
void StepInstance(void*, void* object) {
  auto* instance = static_cast<AnimRuntimeInstance*>(object);
  const uint32_t step = AnimationGraphRuntime::GetStepCounter(instance);
  if (step % ChangeEvery == 0) AnimationGraphRuntime::SetActiveLayer(instance, static_cast<uint16_t>((step / ChangeEvery) % 2));
  AnimationGraphRuntime::BeginUpdate(instance, StepTime, 0, 0, 0, 0);
  AnimationGraphRuntime::UpdateStageOne(instance, AnimStepArena{nullptr, 0});
  AnimationGraphRuntime::FinishUpdate(instance, AnimStepArena{nullptr, 0});
  AnimationGraphRuntime::EndUpdate(instance);
  benchmark::DoNotOptimize(AnimationGraphRuntime::GetOutputPose(instance));
}

struct Frame {
  Frame(Scene& scene, int32_t workers) : job("bench blending", &StepInstance, nullptr, workers) {
    for (AnimRuntimeInstance* instance : scene.instances) job.Add(instance, false);
  }
  void Run() {
    job.ApplyPending();
    bench::RunInstancesAndWait(job, done);
  }
  // Nanoseconds per bone per instance step over a round of `frames` frames,
  // after one untimed (the workers may have slept through the other round).
  double RoundNanoseconds(int32_t frames) {
    Run();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t f = 0; f < frames; ++f) Run();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / frames / (Instances * Bones);
  }
  ObjectListJob job;
  CoreJobNode done;
};

void BM_BlendStep(benchmark::State& state) {
  bench::JobSystem system;
  {
    Scene scene;
    Frame frame(scene, static_cast<int32_t>(state.range(0)));
    frame.Run();
    for (auto _ : state) frame.Run();
    state.SetItemsProcessed(state.iterations() * Instances * Bones);
    state.counters["workers"] = frame.job.InstanceCount();
  }
}
BENCHMARK(BM_BlendStep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Rounds of 10 frames, 12 of each (two periods of the clips): the best
// round of each is the figure (the machine may be shared), the mean of the
// rounds the cost over the clips' whole period.
constexpr int32_t RoundFrames = 10;
constexpr int32_t Rounds = 12;

void BM_BlendSpeedup(benchmark::State& state) {
  bench::JobSystem system;
  {
    Scene oneScene, eightScene;
    double one = 0, eight = 0, oneMean = 0, eightMean = 0;
    for (auto _ : state) {
      Frame single(oneScene, 1);
      Frame many(eightScene, 8);
      one = eight = oneMean = eightMean = 0;
      for (int32_t r = 0; r < Rounds; ++r) {
        const double a = single.RoundNanoseconds(RoundFrames);
        const double b = many.RoundNanoseconds(RoundFrames);
        one = r == 0 ? a : std::min(one, a);
        eight = r == 0 ? b : std::min(eight, b);
        oneMean += a / Rounds;
        eightMean += b / Rounds;
      }
    }
    const double ratio = eight > 0 ? one / eight : 0;
    state.counters["ns_per_bone_1_worker"] = one;
    state.counters["ns_per_bone_8_workers"] = eight;
    state.counters["ratio"] = ratio;
    state.counters["mean_1_worker"] = oneMean;
    state.counters["mean_8_workers"] = eightMean;
    std::printf("animation blending: %.1f ns per bone per instance step on 1 worker (goal at most 20), %.2f on 8 "
                "workers, %.1fx (goal 6x or better); over the clips' period %.1f and %.2f, %.1fx\n",
                one, eight, ratio, oneMean, eightMean, eightMean > 0 ? oneMean / eightMean : 0);
  }
}
BENCHMARK(BM_BlendSpeedup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
