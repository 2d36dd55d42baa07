#pragma once
// The native parts of the physics script classes: the state each class's
// script objects carry from their construction, with its defaults. The
// behaviour built on them belongs to the classes' members.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "core/entity/entity_component.h"
#include "engine/script/values/script_object.h"
#include "physics/body_binding.h"
#include "physics/physics_model.h"
#include "physics/ragdoll.h"
#include "physics/rigid_body.h"
#include "physics/vehicle.h"

namespace engine {


class Entity;

// Copies a rigid body's transform into its entity while the body is active,
// and once more after it went to rest. As a component (order 3) it holds
// the entity scripts give it or share with it.
struct RigidBodyLink : EntityComponent {
  RigidBodyLink() : EntityComponent(3) {}
  ~RigidBodyLink() override;
  // Set when another link took this one's entity.
  static constexpr uint32_t SharedMarker = 4;
  // The body of `body` (a rigid body script object) into the entity; false
  // when nothing was copied. The scheduler's periodic Update stays as the
  // base has it.
  using EntityComponent::Update;
  bool Update(Entity* entity);
  // A linked entity lists the link and moves into the physics entities'
  // world, whose pass runs Update each frame.
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;
  bool NeedsUpdate() override { return true; }
  void OnTransformChanged(const TransformChange*) override { Update(entity_); }
  ScriptRef body;
  // Starts set: the first update places the entity also when the body
  // already rests.
  uint8_t wasActive = 1;
  uint32_t markers = 0;
  // The entity whose list names the link (a new entity made for the link
  // replaces the old one without a detach).
  WeakRef listedIn;
};

}  // namespace engine
