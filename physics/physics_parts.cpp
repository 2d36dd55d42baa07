/*
 * Holds the ragdoll and physics model clean-up and the model's named body list, an array of
 * pointers to entries that AddBody allocates and the component owns.
 */
#include "physics/physics_parts.h"

#include <new>

#include "engine/memory.h"
#include "physics/collision_layers.h"
#include "physics/physics_settings.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {
constexpr uint32_t PointerElement = 0x8000008;
}

RagdollComponent::~RagdollComponent() {
  posePositions.Free();
  poseRotations.Free();
}

PhysicsModelComponent::PhysicsModelComponent()
    : motionTypeName(FixedMotionTypeName), collisionLayer(CollisionLayerTable::GetName(0)) {}

PhysicsModelComponent::~PhysicsModelComponent() {
  for (int32_t i = 0; i < bodies.count; ++i) {
    PhysicsModelBody* entry = ArrayAt<PhysicsModelBody*>(bodies, i);
    // Placement new built the entry in EngineAlloc memory, so destructor and EngineFree are paired
    // by hand, before the pointer array goes.
    entry->~PhysicsModelBody();
    EngineFree(entry);
  }
  bodies.Free();
}

// Among duplicate names the lowest index wins; null can also mean an entry stored with a null
// body.
phx::Body* PhysicsModelComponent::FindBodyByName(std::string_view name) const {
  for (int32_t i = 0; i < bodies.count; ++i) {
    const PhysicsModelBody* entry = ArrayAt<PhysicsModelBody*>(bodies, i);
    if (entry->name.View() == name) return entry->body;
  }
  return nullptr;
}

bool PhysicsModelComponent::AddBody(std::string_view name, phx::Body* body) {
  void* memory = EngineAlloc(sizeof(PhysicsModelBody), alignof(PhysicsModelBody));
  if (memory == nullptr) return false;
  auto* entry = ::new (memory) PhysicsModelBody();
  entry->name = EngineString(name);
  entry->body = body;
  // Without a slot no destructor would reach the entry, so it is undone here.
  if (bodies.Grow(PointerElement, &entry) == nullptr) {
    entry->~PhysicsModelBody();
    EngineFree(entry);
    return false;
  }
  return true;
}

}  // namespace engine
