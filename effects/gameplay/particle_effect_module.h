#pragma once
// The particle-effect gameplay's entry points in the module start-up order.
//
// The init registers, in this order (ParticleEffectInitSteps): the default
// definition and the seven request classes with their handlers, the script
// classes and module entries between them, the impact effect set type, the
// request queue (with the frame callback that drops what is still pending
// after the frame's jobs), the surface table type and, unless the process
// runs with PresentationOff, the particle runtime (its record type, its
// player of effects at hits and its decal side), the spawn classes, the
// spawn history, the instance-pool function and the exposure entry with its
// idle job; then the two groups of script classes and the gameplay entry.
// The shutdown undoes the registrations in ParticleEffectShutdownSteps
// order; the registries, the record types and the entries stay.
#include <cstddef>
#include <cstdint>

#include "core/globals/config_variable.h"

namespace engine {

struct ServiceRegistry;
class ObjectListJob;

struct ParticleEffectModule {
  // On failure it logs the failing stage's own fatal message before it
  // returns false; what was registered stays.
  static bool Init(ServiceRegistry* registry);
  // Safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};
// The name the module's data and scripts know it by.
using EffectGameplayModule = ParticleEffectModule;

namespace gameplay {

class EffectRequestQueue;
struct TimedPositionHistory;

// A process setting, off by default: the process runs without the
// presentation side (no particle runtime, spawns or exposure).
extern BoolVariable PresentationOff;

enum class ModuleStep : uint8_t {
  RequestRecordTypes,  // the default definition, then the request classes
  ScriptClass,         // a class handed to the script environment
  TargetEntry,
  ImpactEffectSetType,
  StreamFunctions,  // the request event's stream writer and reader
  RequestQueue,
  SurfaceEffectTableType,
  ParticleRuntime,
  SpawnRecordTypes,
  SpawnHistory,
  InstancePoolFunction,
  ExposureEntry,
  GameplayEntry,
};

struct ModuleStepRow {
  ModuleStep step;
  uint32_t classHash;     // ScriptClass steps; 0 otherwise
  bool presentationOnly;  // skipped with PresentationOff
};

struct ModuleStepTable {
  const ModuleStepRow* rows;
  size_t count;
};
ModuleStepTable ParticleEffectInitSteps();
ModuleStepTable ParticleEffectShutdownSteps();

// The module's objects while it runs (null otherwise).
EffectRequestQueue* GetModuleRequestQueue();
ObjectListJob* GetExposureJob();
TimedPositionHistory* GetSpawnHistory();

// The last frame (counted from the module's start) in which the queue
// served requests or targets were handed events, with those two counts.
struct RequestFrameReport {
  int64_t frame = 0;
  int32_t served = 0;
  int32_t delivered = 0;
};
RequestFrameReport GetRequestFrameReport();

}  // namespace gameplay

}  // namespace engine
