#pragma once
// The native parts of the physics script classes: the state each class's
// script objects carry from their construction, with its defaults. The
// behaviour built on them belongs to the classes' members.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"
#include "physics/body_binding.h"
#include "physics/rigid_body.h"

namespace engine {


// Copies a rigid body's transform into its entity while the body is active.
struct RigidBodyLink {
  ScriptRef body;
  uint8_t wasActive = 0;
};

// A driven vehicle around a physics model's chassis body.
struct VehicleComponent {
  ScriptRef physicsModel;
  ScriptRef driverInput;
  WeakRef model;
  void* vehicle = nullptr;
  uint8_t inputByteA = 0;
  uint8_t inputByteB = 0;
};

// A ragdoll binding a physics model's bodies to a model's skeleton nodes.
struct RagdollComponent {
  ScriptRef physicsModel;
  WeakRef model;
  void* boneMap = nullptr;  // the cache's; not owned
  uint8_t bodiesActive = 1;
  EngineArray posePositions;  // three floats each
  EngineArray poseRotations;  // quaternions
  uint32_t poseFlags = 0;     // bit 0: a pose was captured
  ~RagdollComponent();
};

// A named body of a physics model instance (not counted).
struct PhysicsModelBody {
  EngineString name;
  phx::Body* body = nullptr;
};

// A whole physics model: its bodies by name and the settings applied to
// all of them (bit 0 of modelFlags: created, bit 1: in the world).
struct PhysicsModelComponent {
  PhysicsModelComponent();
  ~PhysicsModelComponent();
  PhysicsModelComponent(const PhysicsModelComponent&) = delete;
  PhysicsModelComponent& operator=(const PhysicsModelComponent&) = delete;

  int32_t GetBodyCount() const { return bodies.count; }
  // The first body of the name; null when there is none.
  phx::Body* FindBodyByName(std::string_view name) const;
  // Adds a body to the model's instance; false when memory runs out.
  bool AddBody(std::string_view name, phx::Body* body);

  EngineString motionTypeName;
  EngineString collisionLayer;
  EngineString assetName;
  float surfaceValueA = -1.0f;
  float surfaceValueB = -1.0f;
  float bodyValue = 0.0f;
  EngineArray bodies;  // PhysicsModelBody*
  int32_t modelFlags = 0;
};

}  // namespace engine
