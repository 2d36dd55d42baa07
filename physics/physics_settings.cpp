/*
 * Defines the storage for the physics settings and shared names, plus two independent locks, each
 * handed out by reference so that all callers share one instance.
 */
#include "physics/physics_settings.h"

namespace engine {

// The header's extern declarations give these const pointers external linkage; without them,
// namespace-scope constants would be private to this source file.
const char* const DynamicMotionTypeName = "Dynamic";
const char* const KeyframedMotionTypeName = "Keyframed";
const char* const FixedMotionTypeName = "Fixed";
const char* const PhysicsEntityWorldName = "PhysicsWorld";
const char* const RagdollBonePrefix = "Ragdoll_";
const char* const QualityModeName4 = "Debris";
const char* const QualityModeName9 = "KeyframedReporting";
const char* const PhysicsHandlerName = "Physics";

BoolVariable ForceSingleThreadedPhysics("physics.forceSingleThreaded");
BoolVariable ModelCollisionListsEnabled("physics.modelCollisionLists");
BoolVariable PreserveBodyQuality("physics.preserveBodyQuality");
BoolVariable PhysicsThreadsEnabled("physics.threads");
BoolVariable SecondaryWorldThreaded("physics.secondaryWorldThreaded");
BoolVariable PrimaryWorldThreaded("physics.primaryWorldThreaded");
IntVariable PhysicsThreadMask("physics.threadMask");
StringVariable PhysicsAssetFolder("physics.assetFolder");
BoolVariable SecondaryWorldEnabled("physics.secondaryWorld");

// The mutex is constructed on the first call, so even code running during static initialisation
// gets a constructed lock.
Mutex& PhysicsSetupMutex() {
  static Mutex mutex;
  return mutex;
}

Mutex& PhysicsSecondaryWorldMutex() {
  static Mutex mutex;
  return mutex;
}

}  // namespace engine
