#pragma once
// The animation module's side of its link with the physics integration:
// the bridge the runtime's rigs query the world through (segment casts and
// a downward probe), the four step hooks it installs in the physics runtime
// and the per-frame lists they run, and the rig host of a runtime instance
// (RagdollBinding, whose rig lives in the physics world with a collision
// system group of its own).
//
// Step objects: up to MaxStepObjects per frame, each taking a fixed slot by
// an atomic increment (any thread; nothing grows). Before the world steps
// each runs its pre-step in slot order; after the step the slots are handed
// out to every thread that runs the after-step hook, each slot once. The
// two deferred lists take {function, object} entries the same way, up to
// MaxDeferredEntries each, and run them when the step work is finished;
// then every list is empty again.
#include <cstdint>

namespace engine {

namespace phx {
class World;
}

class AnimationPhysicsBridge {
 public:
  virtual ~AnimationPhysicsBridge() = default;
  // Casts from origin to origin + offset in the physics world: on a hit the
  // distance, position and normal, both pair words cleared, true; on a miss
  // the outputs stay untouched.
  virtual bool CastSegment(const float origin[3], const float offset[3], float* distance, float position[3],
                           float normal[3], uint64_t pair[2]);

  uint32_t wordA = 0;
  float factorA = 1.0f;
  uint32_t wordB = 0;
  uint32_t wordC = 0;
  float deltaTime = 1.0f;  // the frame delta time, copied every frame
  float stepTime = 1.0f;   // the time of the last finished step
  phx::World* physicsWorld = nullptr;
};

bool CastAnimationSegment(const float origin[3], const float offset[3], float* distance, float position[3],
                          float normal[3], uint64_t pair[2]);
// The hit position of a cast from `position` down by `distance`, else that
// end point.
void ProbeDown(const float position[3], float distance, float out[3]);

// A runtime object that works around the world step.
class AnimationStepObject {
 public:
  virtual ~AnimationStepObject() = default;
  virtual void PreStep(float stepTime) = 0;
  virtual void PostStep(float time) = 0;
};

inline constexpr int32_t MaxStepObjects = 5000;
// The radius of the engine bodies a rig host makes for its parts.
inline constexpr float RigHostBodyRadius = 0.1f;
inline constexpr int32_t MaxDeferredEntries = 256;

// False when the frame's slots are used up (the object is not run).
bool AddStepObject(AnimationStepObject* object);
int32_t GetStepObjectLastIndex();
using DeferredFunction = void (*)(void* object);
// list 0 or 1; false when the list is full or the list is unknown.
bool DeferAfterStep(int32_t list, DeferredFunction function, void* object);

// The hooks (installed by the animation module's start-up).
void OnPhysicsWorldCreated(phx::World* world);
void BeforePhysicsStep(float stepTime);
void AfterPhysicsStep(float time);
void PhysicsStepFinished(float time);
void UpdateBridgeDeltaTime();
void InstallPhysicsHooks();
void RemovePhysicsHooks();

// The module's update-running flag: set by the batch update and the step
// hooks.
bool IsAnimationUpdateRunning();
void SetAnimationUpdateRunning(bool running);

// The system's bridge, or null.
AnimationPhysicsBridge* GetAnimationPhysicsBridge();
void SetPhysicsBridgeWorld(phx::World* world);
AnimationPhysicsBridge* CreateAnimationPhysicsBridge();

}  // namespace engine
