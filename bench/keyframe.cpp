// The keyframe velocities of 10,000 bodies per iteration (each body once),
// reported per body. Nothing is allocated inside the loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/keyframe_velocities.h"

namespace engine {
namespace {

void KeyframeVelocities(benchmark::State& state) {
  constexpr int32_t Count = 10000;
  auto* shape = new phx::SphereShape(0.5f);
  std::vector<phx::Body*> bodies;
  std::vector<Vector4> positions;
  std::vector<Quaternion> rotations;
  for (int32_t i = 0; i < Count; ++i) {
    phx::BodyDesc d;
    d.shape = shape;
    d.motionType = phx::MotionKeyframed;
    d.transform.position = {static_cast<float>(i % 100), 0, static_cast<float>(i / 100), 0};
    d.localCenterOfMass = {0.1f, 0.2f, 0, 0};
    bodies.push_back(new phx::Body(d));
    positions.push_back({static_cast<float>(i % 100) + 0.01f, 0.02f, static_cast<float>(i / 100), 0});
    rotations.push_back(Quaternion::FromAxisAngle({0, 1, 0}, 0.001f * static_cast<float>(i % 50)));
  }
  float flip = 1.0f;
  for (auto _ : state) {
    int32_t exceeded = 0;
    for (int32_t i = 0; i < Count; ++i) {
      // Alternate the targets so that every call sets new velocities.
      Vector4 p = positions[static_cast<size_t>(i)];
      p.y *= flip;
      exceeded += ApplyKeyframeVelocities(p, rotations[static_cast<size_t>(i)], 60.0f, bodies[static_cast<size_t>(i)]) ? 1 : 0;
    }
    flip = -flip;
    benchmark::DoNotOptimize(exceeded);
  }
  state.SetItemsProcessed(state.iterations() * Count);
  for (phx::Body* b : bodies) b->RemoveReference();
  shape->RemoveReference();
}
BENCHMARK(KeyframeVelocities)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
