#pragma once
// The native scene queries behind the scripts' ray, sphere, trajectory and
// all-hits queries: each casts through the scene's query world with the
// filter's physics part (null: the engine's default filter) and reports one
// hit record or the records of every hit, nearest first.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/hit_record.h"

namespace script {

// The query world the casts use (the physics layer sets it; null: every
// cast misses). Read from worker threads while deferred queries run.
void SetSceneQueryWorld(const engine::phx::QueryWorld* world);
const engine::phx::QueryWorld* GetSceneQueryWorld();

// Trajectory steps below this use steps of 1.0; positions follow
// origin + v t + a t^2 * kTrajectoryFactor.
inline constexpr float kMinimumTrajectoryStep = 1.0e-3f;
inline constexpr float kTrajectoryFactor = 0.5f;
inline constexpr int32_t kTrajectoryStepLimit = 100;
// Distances below this fail the argument check.
inline constexpr float kQueryEpsilon = 1.0e-6f;

void CastRayToHitRecord(const engine::Float3& origin, const engine::Float3& direction, float length,
                        const engine::phx::QueryFilter* filter, HitRecord& out);
void CastSphereToHitRecord(const engine::Float3& origin, const engine::Float3& direction, float length, float radius,
                           const engine::phx::QueryFilter* filter, HitRecord& out);
// Leaves `out` as it was when nothing is hit.
void CastTrajectoryToHitRecord(const engine::Float3& origin, const engine::Float3& velocity,
                               const engine::Float3& acceleration, float stepTime, float maxDistance,
                               const engine::phx::QueryFilter* filter, HitRecord& out);
void CastRayAllToHitRecords(const engine::Float3& origin, const engine::Float3& direction, float length,
                            const engine::phx::QueryFilter* filter, uint32_t maxHits, HitRecordArray& out);

// The vector and distance check of the query functions, in this order:
// distance, origin alive, origin finite, direction alive, finite,
// normalisable. Each failure raises an argument error; on success the
// outputs hold the origin and the unit direction.
bool CheckRayVectors(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float distance,
                     engine::Float3* outOrigin, engine::Float3* outDirection);
// The filter (a live object whose physics part validates), then
// CheckRayVectors.
bool CheckQueryArguments(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float distance,
                         engine::Float3* outOrigin, engine::Float3* outDirection, const engine::ScriptRef& filter);

// The scene's spatial index as the overlap query needs it; the scene module
// installs it (null: there is no scene, and overlaps report that).
struct OverlapCandidate {
  uint32_t flags = 0;            // objects with kOverlapSkipFlags set are passed by
  engine::Float3 boundsMin{}, boundsMax{};
  engine::ScriptRef owner;       // the owner's script object, null when it has none
};
inline constexpr uint32_t kOverlapSkipFlags = 0x18;
class OverlapScene {
 public:
  virtual ~OverlapScene() = default;
  // The candidates of the volume object (16-bit object indices), appended.
  virtual void QueryVolume(const engine::ScriptRef& volume, const engine::phx::QueryFilter& filter,
                           std::vector<uint16_t>* out) const = 0;
  // False when no object has the index.
  virtual bool ObjectAt(uint16_t index, OverlapCandidate* out) const = 0;
  // The volume's own test against an object's bounds.
  virtual bool VolumeOverlaps(const engine::ScriptRef& volume, const engine::Float3& boundsMin,
                              const engine::Float3& boundsMax) const = 0;
};
void SetOverlapScene(const OverlapScene* scene);
const OverlapScene* GetOverlapScene();

bool IsFiniteVector3(const engine::Float3& v);
// The vector of a live vector object that is finite; false (out untouched)
// otherwise, as ReadFiniteScriptVector3.
bool ReadFiniteVector(const engine::ScriptRef& ref, engine::Float3* out);

}  // namespace script
