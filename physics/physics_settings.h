#pragma once
// The physics integration's named settings and name constants. Every
// setting defaults to false, 0 or empty.
#include "core/globals/config_variable.h"
#include "engine/sync.h"

namespace engine {

extern const char* const DynamicMotionTypeName;
extern const char* const KeyframedMotionTypeName;
extern const char* const FixedMotionTypeName;
extern const char* const PhysicsEntityWorldName;
extern const char* const RagdollBonePrefix;
extern const char* const QualityModeName4;
extern const char* const QualityModeName9;
// The module's name in the named handler registry.
extern const char* const PhysicsHandlerName;

extern BoolVariable ForceSingleThreadedPhysics;  // nothing steps on the physics threads
extern BoolVariable ModelCollisionListsEnabled;
extern BoolVariable PreserveBodyQuality;    // bodies keep their own quality byte
extern BoolVariable PhysicsThreadsEnabled;  // the physics threads exist
extern BoolVariable SecondaryWorldThreaded;
extern BoolVariable PrimaryWorldThreaded;
extern IntVariable PhysicsThreadMask;  // processor mask of the physics threads (bits)
extern StringVariable PhysicsAssetFolder;
extern BoolVariable SecondaryWorldEnabled;

// Serialises the per-thread set-up and teardown of the runtime.
Mutex& PhysicsSetupMutex();
// Guards the secondary world while it steps; also serialises the step hooks.
Mutex& PhysicsSecondaryWorldMutex();

}  // namespace engine
