// Feeds arbitrary bytes to the physics readers: the text form of physics
// assets (an asset that parses is made into a model instance, stepped in a
// world over a floor and released) and the tagged binary readers of the
// vehicle, physics model and rigid body descriptors with their wheel lists
// and shapes; and, as a sequence of calls, to the bodies of a small world
// (shapes, masses, places, speeds and impulses of any bits, with steps in
// between). A descriptor that reads is written, read back and written
// again; the process stops when the second reading fails or differs, when
// a parsed asset breaks its own bounds, or when a world holds a value that
// is not a number.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/tagged_round_trip.h"
#include "physics/physics_descriptors.h"
#include "platform/physics/physics_engine.h"

namespace {

using namespace engine;

template <class R>
void CheckDescriptor(const uint8_t* data, size_t size) {
  fuzzing::CheckTaggedRoundTrip<R>(data, size, [](R* record) { CountedObject::Release(record); });
}

bool Finite(const Vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every body of the world holds numbers, and so does what a ray finds.
void CheckWorld(phx::World& world) {
  for (const phx::Body* b : world.bodies) {
    const Quaternion q = b->GetTransform().rotation;
    if (!Finite(b->GetTransform().position) || !Finite(b->GetLinearVelocity()) || !Finite(b->GetAngularVelocity()) ||
        !std::isfinite(q.x + q.y + q.z + q.w)) {
      std::abort();
    }
  }
  phx::QueryWorld query(&world);
  phx::QueryFilter filter;
  phx::RayHit hit;
  if (query.CastRay({3, 50, 1, 0}, {3, -50, 1, 0}, filter, &hit) && !Finite(hit.position)) std::abort();
}

phx::World* MakeWorld() {
  auto* world = new phx::World(phx::WorldDesc{}, phx::WorldVersion);
  phx::AddStaticBox(world, {0, -0.5f, 0}, {20, 0.5f, 20});
  return world;
}

void CheckAssetText(const uint8_t* data, size_t size) {
  phx::PhysicsAsset asset;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!asset.Parse(text)) {
    if (!asset.bodies.empty() || !asset.constraints.empty()) std::abort();
    return;
  }
  if (asset.bodies.size() > phx::PhysicsAsset::MaxBodies) std::abort();
  if (asset.constraints.size() > phx::PhysicsAsset::MaxConstraints) std::abort();
  for (const phx::PhysicsAsset::ConstraintRecord& c : asset.constraints) {
    if (c.a < 0 || c.b < 0 || c.a == c.b || static_cast<size_t>(c.a) >= asset.bodies.size() ||
        static_cast<size_t>(c.b) >= asset.bodies.size()) {
      std::abort();
    }
  }
  phx::PhysicsModelInstance* instance = asset.CreateInstance();
  if (instance->bodies.size() != asset.bodies.size()) std::abort();
  phx::World* world = MakeWorld();
  instance->AddToWorld(world);
  for (int i = 0; i < 4; ++i) world->Step(1.0f / 60);
  CheckWorld(*world);
  instance->RemoveReference();
  world->RemoveReference();
}

// Calls on the bodies of a world, each an opcode byte and the floats after
// it, any bits at all.
void CheckCalls(const uint8_t* data, size_t size) {
  phx::World* world = MakeWorld();
  size_t at = 0;
  const auto f = [&]() {
    float v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  };
  const auto vec = [&]() { return Vector4{f(), f(), f(), 0}; };
  std::vector<phx::Body*> bodies;
  while (at < size && bodies.size() < 16) {
    const uint8_t op = data[at++];
    phx::Body* target = bodies.empty() ? nullptr : bodies[op % bodies.size()];
    switch (op % 8) {
      case 0: {
        phx::BodyDesc desc;
        desc.motionType = (op & 8) != 0 ? phx::MotionDynamic : phx::MotionKeyframed;
        const float size0 = f();
        desc.shape = (op & 16) != 0 ? static_cast<phx::Shape*>(new phx::SphereShape(size0))
                                    : new phx::BoxShape({size0, f(), f(), 0});
        desc.mass = f();
        desc.transform.position = vec();
        auto* body = new phx::Body(desc);
        desc.shape->RemoveReference();
        world->AddBody(body, 1);
        if (body->GetWorld() != nullptr) bodies.push_back(body);
        body->RemoveReference();
        break;
      }
      case 1: if (target) target->SetTransform({Quaternion{f(), f(), f(), f()}, vec()}); break;
      case 2: if (target) target->SetLinearVelocity(vec()); break;
      case 3: if (target) target->SetAngularVelocity(vec()); break;
      case 4: if (target) target->ApplyLinearImpulse(vec()); break;
      case 5: if (target) target->ApplyPointImpulse(vec(), vec()); break;
      case 6: {
        phx::Shape* shape = new phx::SphereShape(f());
        if (target) target->SetShape(shape);
        shape->RemoveReference();
        break;
      }
      default: world->Step(1.0f / 60); break;
    }
    CheckWorld(*world);
  }
  world->Step(1.0f / 60);
  CheckWorld(*world);
  world->RemoveReference();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool declared = (RegisterPhysicsDescriptorTypes(), true);
  (void)declared;
  if (size == 0) return 0;
  // The first byte picks the reader.
  switch (data[0] % 5) {
    case 0: CheckAssetText(data + 1, size - 1); break;
    case 1: CheckDescriptor<VehicleDesc>(data + 1, size - 1); break;
    case 2: CheckDescriptor<PhysicsModelDesc>(data + 1, size - 1); break;
    case 3: CheckDescriptor<RigidBodyDesc>(data + 1, size - 1); break;
    default: CheckCalls(data + 1, size - 1); break;
  }
  return 0;
}
