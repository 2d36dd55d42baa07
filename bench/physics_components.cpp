// One frame of 1,000 ray sensors among 1,000 static boxes (each sensor
// evaluates its entity's attachment, casts 12 m along its forward axis and
// keeps the hit record), reported per sensor; when the peer physics library
// is installed, the same rays run through its ray test on the same boxes in
// the same program and the peer benchmark reports ours over the peer's
// ("ours/peer"). And one frame of 1,000 body targets queued and driven,
// reported per target with the heap allocations of the steady state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#ifdef HAVE_PEER_PHYSICS
#include <btBulletDynamicsCommon.h>
#endif

#include "bench/heap_counter.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "physics/ragdoll.h"
#include "physics/ray_sensor.h"
#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

constexpr int32_t kCount = 1000;
constexpr float kRayLength = 12.0f;

// 1,000 boxes over 200 x 20 x 200 m and 1,000 sensor places looking along
// random directions (seeded, the same on both sides).
struct SensorScene {
  struct Box {
    float x, y, z, a, b, c;
  };
  struct Sensor {
    float from[3], forward[3];
  };
  std::vector<Box> boxes;
  std::vector<Sensor> sensors;
  SensorScene() {
    std::mt19937 rng(115);
    std::uniform_real_distribution<float> across(-100, 100), up(0, 20), size(0.5f, 2.5f), dir(-1, 1);
    for (int32_t i = 0; i < kCount; ++i) boxes.push_back({across(rng), up(rng), across(rng), size(rng), size(rng), size(rng)});
    for (int32_t i = 0; i < kCount; ++i) {
      Sensor s{{across(rng), up(rng), across(rng)}, {dir(rng), dir(rng) * 0.2f, dir(rng)}};
      const float len = std::sqrt(s.forward[0] * s.forward[0] + s.forward[1] * s.forward[1] + s.forward[2] * s.forward[2]);
      for (float& f : s.forward) f /= len > 0 ? len : 1.0f;
      sensors.push_back(s);
    }
  }
};
const SensorScene& Scene() {
  static const SensorScene scene;
  return scene;
}
double g_oursPerSensorNs = 0;

class FixedPlace : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = where;
    return true;
  }
  Matrix4 where;
};

// A matrix whose third row is the forward axis.
Matrix4 Facing(const SensorScene::Sensor& s) {
  const Float3 f{s.forward[0], s.forward[1], s.forward[2]};
  Float3 side = Cross(Float3{0, 1, 0}, f);
  const float len = Length(side);
  side = len > 1e-4f ? side * (1.0f / len) : Float3{1, 0, 0};
  const Float3 up = Cross(f, side);
  Matrix4 m;
  m.m[0][0] = side.x, m.m[0][1] = side.y, m.m[0][2] = side.z;
  m.m[1][0] = up.x, m.m[1][1] = up.y, m.m[1][2] = up.z;
  m.m[2][0] = f.x, m.m[2][1] = f.y, m.m[2][2] = f.z;
  m.SetTranslation({s.from[0], s.from[1], s.from[2]});
  return m;
}

void RaySensorsPerFrame(benchmark::State& state) {
  const SensorScene& scene = Scene();
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  for (const SensorScene::Box& b : scene.boxes) phx::AddStaticBox(&world, {b.x, b.y, b.z}, {b.a, b.b, b.c});
  phx::QueryWorld query(&world);
  std::vector<Entity*> entities;
  std::vector<std::unique_ptr<RaySensorComponent>> sensors;
  for (const SensorScene::Sensor& s : scene.sensors) {
    Entity* entity = Entity::Create();
    auto* place = new FixedPlace();
    place->where = Facing(s);
    entity->Attach(place, false);
    TransformAttachment::Release(place);
    entities.push_back(entity);
    auto sensor = std::make_unique<RaySensorComponent>();
    sensor->watched.Assign(entity);
    sensor->interval = 0;
    sensor->minMove = 0;
    sensor->rayLength = kRayLength;
    sensor->queryWorld = &query;
    sensors.push_back(std::move(sensor));
  }
  int64_t frames = 0, hits = 0;
  float now = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    now += 1.0f / 60;
    for (auto& sensor : sensors) {
      sensor->Update(now);
      hits += sensor->lastHit;
    }
    ++frames;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(frames * kCount);
  g_oursPerSensorNs = ns;
  state.counters["ns/sensor"] = ns;
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(frames * kCount);
  sensors.clear();
  for (Entity* e : entities) e->Release();
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}
BENCHMARK(RaySensorsPerFrame)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_PEER_PHYSICS
void PeerRaysPerFrame(benchmark::State& state) {
  const SensorScene& scene = Scene();
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (const SensorScene::Box& b : scene.boxes) {
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(b.a, b.b, b.c)));
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shapes.back().get());
    object->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(b.x, b.y, b.z)));
    world.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
    objects.push_back(std::move(object));
  }
  world.updateAabbs();
  int64_t frames = 0, hits = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const SensorScene::Sensor& s : scene.sensors) {
      const btVector3 from(s.from[0], s.from[1], s.from[2]);
      const btVector3 to = from + btVector3(s.forward[0], s.forward[1], s.forward[2]) * kRayLength;
      btCollisionWorld::ClosestRayResultCallback result(from, to);
      world.rayTest(from, to, result);
      hits += result.hasHit() ? 1 : 0;
    }
    ++frames;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(frames * kCount);
  state.counters["ns/ray"] = ns;
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(frames * kCount);
  if (g_oursPerSensorNs > 0) state.counters["ours/peer"] = g_oursPerSensorNs / ns;
  for (auto& o : objects) world.removeCollisionObject(o.get());
}
BENCHMARK(PeerRaysPerFrame)->Unit(benchmark::kMicrosecond);
#endif

// 1,000 keyframed bodies, each queued with a target from one of nine
// threads' queues and driven once per frame; the queues keep their storage.
void BodyTargetsPerFrame(benchmark::State& state) {
  std::vector<phx::Body*> bodies;
  auto* shape = new phx::SphereShape(0.2f);
  for (int32_t i = 0; i < kCount; ++i) {
    phx::BodyDesc desc;
    desc.shape = shape;
    desc.motionType = phx::MotionKeyframed;
    desc.transform.position = {static_cast<float>(i), 0, 0, 0};
    bodies.push_back(new phx::Body(desc));
  }
  shape->RemoveReference();
  float t = 0;
  auto frame = [&] {
    t += 1.0f / 60;
    for (int32_t i = 0; i < kCount; ++i) {
      BodyTargetQueues::Push(i % 9 - 1, {bodies[static_cast<size_t>(i)],
                                         Matrix4::Translation({static_cast<float>(i), std::sin(t + i), 0})});
    }
    BodyTargetQueues::Run(1.0f / 60);
  };
  frame();  // the queues take their storage once
  const int64_t before = HeapAllocationCount();
  int64_t frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  state.counters["allocations/frame"] =
      static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(frames > 0 ? frames : 1);
  state.SetItemsProcessed(frames * kCount);
  BodyTargetQueues::Clear();
  for (phx::Body* b : bodies) b->RemoveReference();
}
BENCHMARK(BodyTargetsPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
