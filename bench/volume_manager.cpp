// The trigger-volume frame: 10,000 sources, 1,000 volumes.
//   RunIdle           a frame in which nothing moved (should stay under 10 us)
//   RunOnePercent     100 sources moved and queued each frame
//   BruteForce        every source tested against every volume, which the
//                     grid run should beat by more than 10x
// allocs_per_frame counts heap allocations inside the timed frames; the
// steady state should make none.
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "core/objects/volumes/volume_manager.h"

namespace engine {
namespace {

int kWalker = 0;
VolumeTypeId Resolve(std::string_view name, void*) { return name == "walker" ? &kWalker : nullptr; }

class Point : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = Matrix4{};
    out->m[3][0] = p.x;
    out->m[3][1] = p.y;
    out->m[3][2] = p.z;
    return true;
  }
  Float3 p;
};

class Box : public TriggerVolume {
 public:
  bool Contains(const Float3& q) const override {
    return q.x >= b.min.x && q.x <= b.max.x && q.y >= b.min.y && q.y <= b.max.y && q.z >= b.min.z && q.z <= b.max.z;
  }
  VolumeBox GetBounds() const override { return b; }
  const VolumeSelector* GetSelector() const override { return &selector; }
  void OnSourceEntered(uint16_t) override { ++entered; }
  VolumeBox b;
  VolumeSelector selector{{"walker"}, {}, false};
  long entered = 0;
};

struct Scene {
  static constexpr int Sources = 10000, Volumes = 1000, Moving = 100;
  VolumeManager manager;
  std::vector<Box> boxes = std::vector<Box>(Volumes);
  std::vector<Point*> points;
  std::vector<int16_t> ids;
  std::mt19937 random{7};

  Scene() {
    manager.Selectors().SetResolver(Resolve, nullptr);
    manager.FitGridToWorld(VolumeBox{{-1024, -64, -1024}, {1024, 64, 1024}});
    std::uniform_real_distribution<float> at(-1000, 1000);
    for (Box& box : boxes) {
      const float x = at(random), z = at(random);
      box.b = VolumeBox{{x, -10, z}, {x + 30, 10, z + 30}};
      manager.RegisterVolume(&box);
    }
    const VolumeTypeId chain[] = {&kWalker};
    for (int i = 0; i < Sources; ++i) {
      auto* point = new Point();
      point->p = Float3{at(random), 0, at(random)};
      points.push_back(point);
      ids.push_back(manager.AddSource(point, chain, false));
      TransformAttachment::Release(point);  // the manager holds it
    }
    manager.Run();
  }
  void Move(int frame) {
    for (int k = 0; k < Moving; ++k) {
      const int i = (frame * Moving + k) % Sources;
      // Back and forth over 200 frames, so the scene repeats.
      points[i]->p.x += ((frame / 100) & 1) != 0 ? 3.0f : -3.0f;
      manager.MarkSourceDirty(ids[i]);
    }
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

void RunIdle(benchmark::State& state) {
  Scene& scene = TheScene();
  scene.manager.Run();
  const long before = HeapAllocationCount();
  for (auto _ : state) scene.manager.Run();
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(RunIdle);

void RunOnePercent(benchmark::State& state) {
  Scene& scene = TheScene();
  // One full period of the motion lets every list reach its size.
  for (int f = 0; f < 200; ++f) {
    scene.Move(f);
    scene.manager.Run();
  }
  int frame = 200;
  const long before = HeapAllocationCount();
  for (auto _ : state) {
    scene.Move(frame++);
    scene.manager.Run();
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(RunOnePercent);

void BruteForce(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    long inside = 0;
    for (const Point* point : scene.points) {
      for (const Box& box : scene.boxes) inside += box.Contains(point->p) ? 1 : 0;
    }
    benchmark::DoNotOptimize(inside);
  }
}
BENCHMARK(BruteForce);

}  // namespace
}  // namespace engine
