// The secondary motion's frame: 100 cloths of 8 x 8 bones and 1,000 spring
// sets of 10 nodes, each kind stepped by its item job, on 1 to 8 workers.
// BM_SecondaryMotionSpeedup runs the frame on 1 and on 8 workers in one run
// and reports the ratio (at least 4 wanted) and the heap allocations per
// frame (0 wanted).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "bench_jobs.h"
#include "core/scene/model_instance.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/spring_bones.h"

namespace {

using namespace engine;

// A scene builds bone hierarchies, attaches the simulations to them and owns everything for the
// length of one benchmark. A job set then registers those same simulations with two item jobs, and
// each frame runs all cloths to completion before the springs start. The simulations keep their
// state between frames, so successive frames continue the motion instead of repeating one step.
// Job sets hold raw pointers into the scene and must be destroyed before it.
constexpr int32_t Cloths = 100;
constexpr int32_t Grid = 8;
constexpr int32_t Sets = 1000;
constexpr int32_t Chain = 10;
constexpr float FrameTime = 1.0f / 60.0f;

// Returns the new node's index, which callers pass as the parent of the next node; -1 marks a
// root. The local matrix is set before UpdateWorld so that the world matrix is computed from the
// new offset.
int32_t AddNode(ModelInstance& model, const std::string& name, int32_t parent, const Float3& offset) {
  const int32_t index = model.Nodes().Add(name, 0, parent, offset);
  model.Nodes().At(index)->local = Matrix4::Translation(offset);
  model.Nodes().UpdateWorld(model.Nodes().At(index), model.world);
  return index;
}

void StepCloth(void*, void* cloth) { static_cast<ClothSim*>(cloth)->UpdateWith(FrameTime); }
void StepSprings(void*, void* set) { static_cast<SpringBoneSet*>(set)->Step(FrameTime); }

// The scene: models, cloths, settings and sets, made once per benchmark.
struct Scene {
  Scene() {
    models.reserve(Cloths + Sets);
    char name[64];
    for (int32_t i = 0; i < Cloths; ++i) {
      models.push_back(std::make_unique<ModelInstance>());
      ModelInstance& m = *models.back();
      const int32_t root = AddNode(m, "root", -1, {static_cast<float>(i), 2, 0});
      // Holds the lowest node so far in each column. All eight columns start at the root, and each
      // new bone replaces its column's entry, so the next row hangs from it. The bone cloth_3_2
      // ends up at (0.3, -0.2, -0.1) from the root: row 0 gives the sideways and back offset, and
      // two further rows drop 0.1 each.
      std::vector<int32_t> above(Grid, root);
      for (int32_t r = 0; r < Grid; ++r) {
        for (int32_t c = 0; c < Grid; ++c) {
          std::snprintf(name, sizeof name, "cloth_%d_%d", c, r);
          const Float3 offset = r == 0 ? Float3{0.1f * static_cast<float>(c), 0, -0.1f} : Float3{0, -0.1f, 0};
          above[static_cast<size_t>(c)] = AddNode(m, name, above[static_cast<size_t>(c)], offset);
        }
      }
      AddNode(m, "hip0_a", root, {0.35f, -0.3f, 0.1f});
      AddNode(m, "hip0_b", root, {0.35f, -0.6f, 0.1f});
      auto* cloth = new ClothSim();
      cloth->AddColliderDef(EngineString("hip"), 0, 0.15f);
      // The prefix and the two sizes correspond to the bone names made above, column first and
      // then row.
      cloth->SetBoneGrid(EngineString("cloth"), Grid, Grid);
      cloth->AttachModel(&m);
      cloths.push_back(cloth);
    }
    // One settings object is shared by all the spring sets, and its node names match the tail
    // bones built for each model below.
    settings = new SpringBoneSettings();
    for (int32_t n = 0; n < Chain; ++n) {
      SpringBoneNodeSettings node;
      std::snprintf(name, sizeof name, "tail_%d", n);
      node.name = EngineString(name);
      node.stiffness = 0.05f;
      node.damping = 0.1f;
      node.bend = 0.2f;
      settings->nodeSettings.push_back(node);
    }
    settings->colliderSettings.push_back({EngineString("root"), EngineString("tail_0"), 0.05f, false});
    for (int32_t i = 0; i < Sets; ++i) {
      models.push_back(std::make_unique<ModelInstance>());
      ModelInstance& m = *models.back();
      int32_t parent = AddNode(m, "root", -1, {static_cast<float>(i), 1, 0});
      for (int32_t n = 0; n < Chain; ++n) {
        std::snprintf(name, sizeof name, "tail_%d", n);
        // Each bone becomes the parent of the next, making a single chain. Ten offsets add up, so
        // tail_9 lies (0.2, -1.0, 0.5) from its root.
        parent = AddNode(m, name, parent, {0.02f, -0.1f, 0.05f});
      }
      auto* set = new SpringBoneSet();
      set->SetSettings(settings);
      set->SetModel(&m);
      sets.push_back(set);
    }
  }
  // The sets are released before the settings they were given. The models are members, so they're
  // destroyed only after this body, when the cloths and sets attached to them have been released.
  ~Scene() {
    for (SpringBoneSet* set : sets) SpringBoneSet::Release(set);
    CountedObject::Release(settings);
    ClothModule::ReleaseAll();
    for (ClothSim* cloth : cloths) ClothSim::Release(cloth);
  }
  std::vector<std::unique_ptr<ModelInstance>> models;
  std::vector<ClothSim*> cloths;
  std::vector<SpringBoneSet*> sets;
  SpringBoneSettings* settings = nullptr;
};

struct Jobs {
  Jobs(Scene& scene, int32_t workers)
      : cloth("bench cloth", &StepCloth, nullptr, workers), springs("bench springs", &StepSprings, nullptr, workers) {
    for (ClothSim* c : scene.cloths) cloth.Add(c, false);
    for (SpringBoneSet* s : scene.sets) springs.Add(s, false);
  }
  void Frame() {
    cloth.ApplyPending();
    springs.ApplyPending();
    // Waits for the cloths before the springs start, which lets both runs use the same completion
    // node.
    bench::RunInstancesAndWait(cloth, done);
    bench::RunInstancesAndWait(springs, done);
  }
  ItemJob cloth;
  ItemJob springs;
  CoreJobNode done;
};

void BM_SecondaryMotionFrame(benchmark::State& state) {
  bench::JobSystem system;
  {
    Scene scene;
    Jobs jobs(scene, static_cast<int32_t>(state.range(0)));
    // One frame runs before the timed loop, so first-frame work such as applying the newly added
    // items isn't measured.
    jobs.Frame();
    for (auto _ : state) jobs.Frame();
    state.counters["workers"] = jobs.cloth.InstanceCount();
  }
}
// The stepping is spread over workers, so wall time is used; the calling thread's CPU time would
// not show the gain.
BENCHMARK(BM_SecondaryMotionFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs one untimed frame and then the timed ones, so a call with 20 steps the scene 21 times. If
// the 20 take 10,000 us together, the result is 500.
double FrameMicroseconds(Jobs& jobs, int32_t frames) {
  jobs.Frame();
  const auto start = std::chrono::steady_clock::now();
  for (int32_t f = 0; f < frames; ++f) jobs.Frame();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / frames;
}

void BM_SecondaryMotionSpeedup(benchmark::State& state) {
  bench::JobSystem system;
  {
    Scene scene;
    double one = 0, eight = 0, allocations = 0;
    for (auto _ : state) {
      Jobs single(scene, 1);
      // Both job sets refer to the same simulations, so they must run one after the other, never
      // at once.
      Jobs many(scene, 8);
      one = FrameMicroseconds(single, 20);
      const int64_t before = HeapAllocationCount();
      eight = FrameMicroseconds(many, 20);
      // The count spans the whole call, including its untimed first frame, hence 21 and not 20: 42
      // allocations would report 2.0. The job sets are built before the count begins and aren't
      // included.
      allocations = static_cast<double>(HeapAllocationCount() - before) / 21.0;
    }
    state.counters["us_1_worker"] = one;
    state.counters["us_8_workers"] = eight;
    state.counters["ratio"] = eight > 0 ? one / eight : 0;
    state.counters["allocations_per_frame"] = allocations;
    std::printf("secondary motion: 1 worker %.0f us, 8 workers %.0f us per frame, ratio %.2f (4 wanted), %.1f allocations per frame\n",
                one, eight, eight > 0 ? one / eight : 0, allocations);
  }
}
// The body runs 20 timed frames for each worker count itself, so a single iteration is enough;
// with more, the counters would show only the last one.
BENCHMARK(BM_SecondaryMotionSpeedup)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
