/*
 * Turns script query arguments into casts through the current physics world and writes the answers
 * into hit records. The argument checks come first and produce the finite origin and unit
 * direction that the casts expect; the casts themselves do not check them again. Single ray and
 * sphere casts share one helper, a trajectory is cut into straight segments, and the all-hits
 * query casts the same ray twice with different filter flags. World and overlap scene are atomic
 * pointers set from outside, and each cast loads the world once and keeps that value to its end.
 */
#include "script/utility/scene_queries.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/log.h"
#include "script/shared/vector_ops.h"
#include "script/utility/hit_sort.h"
#include "script/utility/native_box.h"
#include "script/utility/query_errors.h"
#include "script/utility/query_filter.h"
#include "script/values/script_vector.h"

namespace script {

using namespace engine;

namespace {

// The atomic covers the pointer, not the world behind it: storing null does not wait for casts
// that have already loaded the old value, so the world must outlive them.
std::atomic<const phx::QueryWorld*> g_world{nullptr};
const LogSite kTrajectoryLimitSite(4, "script", "A trajectory query hit nothing in {} steps");

Vector4 ToVector(const Float3& f) { return {f.x, f.y, f.z, 0}; }
// The point is t times the length of d away, so t is a true distance just for a unit vector: with
// d of length 2 and t = 5 it lies 10 away.
Float3 Along(const Float3& origin, const Float3& d, float t) {
  return {origin.x + d.x * t, origin.y + d.y * t, origin.z + d.z * t};
}
float SquaredLength(const Float3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// The filter a cast hands the world: the caller's, else the default one.
const phx::QueryFilter& FilterOrDefault(const phx::QueryFilter* filter) {
  // Built once, on first use, which C++ makes thread-safe for a local static. It is never deleted,
  // so the returned reference stays valid for worker threads up to process exit.
  static const phx::QueryFilter* const kDefault = [] {
    auto* f = new phx::QueryFilter();
    f->flags = phx::DefaultQueryFilterFlags;
    return f;
  }();
  return filter != nullptr ? *filter : *kDefault;
}

// A copy of a filter with its own query flags that keeps the original's
// candidate test and gathers the hits collecting casts hand it.
class DelegatingFilter : public phx::QueryFilter {
 public:
  // Copying the base part would lose an overridden AcceptsBody, hence the reference to the
  // original, which must outlive this object. The extra flags are added to the copied ones and
  // replace none.
  DelegatingFilter(const phx::QueryFilter& inner, uint32_t queryFlags) : phx::QueryFilter(inner), inner_(inner) {
    flags |= queryFlags;
  }
  bool AcceptsBody(const phx::Body& body) const override { return inner_.AcceptsBody(body); }
  // Hits beyond hitLimit are dropped in the order the world reports them, before any sorting. The
  // vector is mutable because this hook is const.
  void CollectHit(const phx::RayHit& hit) const override {
    if (static_cast<int32_t>(hits.size()) < hitLimit) hits.push_back(hit);
  }
  mutable std::vector<phx::RayHit> hits;

 private:
  const phx::QueryFilter& inner_;
};

// The record is written in every case: with no world or no hit it is initialised from an untouched
// RayHit, so nothing from an earlier query stays in it.
void SegmentToRecord(const Float3& from, const Float3& to, float radius, const Float3& direction,
                     const phx::QueryFilter* filter, HitRecord& out) {
  phx::RayHit hit;
  if (const phx::QueryWorld* world = g_world.load()) {
    world->CastWithRadius(ToVector(from), ToVector(to), radius, FilterOrDefault(filter), &hit);
  }
  out.InitWithDirection(hit, direction);
}

}  // namespace

std::atomic<const OverlapScene*> g_overlapScene{nullptr};

void SetOverlapScene(const OverlapScene* scene) { g_overlapScene.store(scene); }
const OverlapScene* GetOverlapScene() { return g_overlapScene.load(); }

void SetSceneQueryWorld(const phx::QueryWorld* world) { g_world.store(world); }
const phx::QueryWorld* GetSceneQueryWorld() { return g_world.load(); }

// A ray is the sphere cast with radius 0.
void CastRayToHitRecord(const Float3& origin, const Float3& direction, float length, const phx::QueryFilter* filter,
                        HitRecord& out) {
  SegmentToRecord(origin, Along(origin, direction, length), 0.0f, direction, filter, out);
}

void CastSphereToHitRecord(const Float3& origin, const Float3& direction, float length, float radius,
                           const phx::QueryFilter* filter, HitRecord& out) {
  SegmentToRecord(origin, Along(origin, direction, length), radius, direction, filter, out);
}

// Samples the curve at multiples of the step and casts a segment between neighbouring points. With
// origin 0, velocity (10, 0, 0), acceleration (0, -10, 0) and step 0.1, the first points are (1,
// -0.05, 0) and (2, -0.2, 0). The first hit ends the walk.
void CastTrajectoryToHitRecord(const Float3& origin, const Float3& velocity, const Float3& acceleration,
                               float stepTime, float maxDistance, const phx::QueryFilter* filter, HitRecord& out) {
  const float step = stepTime >= kMinimumTrajectoryStep ? stepTime : 1.0f;
  const phx::QueryWorld* world = g_world.load();
  const phx::QueryFilter& used = FilterOrDefault(filter);
  float t = step;
  Float3 previous = origin;
  float travelled = 0;
  int32_t i = 0;
  // The distance is tested before a segment, so the last one may reach past maxDistance: at 3
  // units per step and a maximum of 5, segments end at 3 and 6. A negative or NaN maximum casts
  // nothing.
  while (travelled <= maxDistance) {
    const float tt = t * t * kTrajectoryFactor;
    const Float3 p{origin.x + velocity.x * t + acceleration.x * tt, origin.y + velocity.y * t + acceleration.y * tt,
                   origin.z + velocity.z * t + acceleration.z * tt};
    Float3 d{p.x - previous.x, p.y - previous.y, p.z - previous.z};
    // A segment too short to give a direction is not cast, but its length still counts and the
    // next segment starts from its end.
    if (SquaredLength(d) >= kNormalizeThreshold && world != nullptr) {
      phx::RayHit hit;
      if (world->CastSegment(ToVector(previous), ToVector(p), used, &hit) && hit.HasHit()) {
        out.InitWithDirection(hit, d);
        return;
      }
    }
    travelled += std::sqrt(SquaredLength(d));
    previous = p;
    ++i;
    t += step;
    // Ends curves that hardly move, whose travelled distance might never pass the maximum. With a
    // step of 0.02 the walk gets to t = 2 at most.
    if (i >= kTrajectoryStepLimit) break;
  }
  if (i == kTrajectoryStepLimit) kTrajectoryLimitSite.LogInt(kTrajectoryStepLimit);
}

// The first cast gathers hits through the filter, the second looks for a blocking hit. That one is
// appended after the sorted hits, so the array can hold maxHits + 1 records.
void CastRayAllToHitRecords(const Float3& origin, const Float3& direction, float length,
                            const phx::QueryFilter* filter, uint32_t maxHits, HitRecordArray& out) {
  const phx::QueryFilter& base = FilterOrDefault(filter);
  const Vector4 from = ToVector(origin);
  const Vector4 to = ToVector(Along(origin, direction, length));
  const phx::QueryWorld* world = g_world.load();

  DelegatingFilter collector(base, phx::QueryCollectAll);
  // Without the clamp a maxHits of 0x80000000 would turn into a negative limit, and CollectHit
  // would drop every hit.
  collector.SetHitLimit(static_cast<int32_t>(maxHits > 0x7fffffffu ? 0x7fffffffu : maxHits));
  phx::RayHit unused;
  if (world != nullptr) world->CastRay(from, to, collector, &unused);
  if (collector.hits.size() > 1) SortHits(collector.hits.data(), collector.hits.data() + collector.hits.size());

  out.clear();
  // The extra place is for the blocking hit, so adding it needs no reallocation.
  out.reserve(collector.hits.size() + 1);
  for (const phx::RayHit& hit : collector.hits) {
    out.emplace_back();
    out.back().InitWithDirection(hit, direction);
  }
  DelegatingFilter blocking(base, phx::QueryBlockingHit);
  phx::RayHit last;
  if (world != nullptr && world->CastRay(from, to, blocking, &last) && last.HasHit()) {
    out.emplace_back();
    out.back().InitWithDirection(last, direction);
  }
}

bool IsFiniteVector3(const Float3& v) {
  const float parts[3] = {v.x, v.y, v.z};
  for (float f : parts) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if ((bits & 0x7f800000u) == 0x7f800000u) return false;
  }
  return true;
}

bool ReadFiniteVector(const ScriptRef& ref, Float3* out) { return ReadFiniteScriptVector3(ref, out); }

// The distance condition is a negated "is valid" test so that NaN fails as well; 5e-7 fails its
// first half and -3 its second. The outputs are written after the last check, so a failure leaves
// them as they were.
bool CheckRayVectors(const ScriptRef& origin, const ScriptRef& direction, float distance, Float3* outOrigin,
                     Float3* outDirection) {
  if (!(std::fabs(distance) >= kQueryEpsilon && distance >= 0)) {
    RaiseArgumentErrorNumber("Query distance is not positive", distance);
    return false;
  }
  Float3 o;
  if (!IsAliveObject(origin) || !ReadScriptVector3(origin, &o)) {
    RaiseArgumentError("Query origin is null or destroyed");
    return false;
  }
  if (!IsFiniteVector3(o)) {
    RaiseArgumentError("Query origin is not finite");
    return false;
  }
  Float3 d;
  if (!IsAliveObject(direction) || !ReadScriptVector3(direction, &d)) {
    RaiseArgumentError("Query direction is null or destroyed");
    return false;
  }
  if (!IsFiniteVector3(d)) {
    RaiseArgumentError("Query direction is not finite");
    return false;
  }
  // Normalises d in place, which is what makes a cast's length argument a distance along the ray.
  if (!NormalizeVector3(&d)) {
    RaiseArgumentError("Query direction is too short to normalise");
    return false;
  }
  *outOrigin = o;
  *outDirection = d;
  return true;
}

// The filter is checked before the vectors, so its error is the one raised when both are bad.
// Validate returns null for a usable filter and otherwise the text that is added to the error.
bool CheckQueryArguments(const ScriptRef& origin, const ScriptRef& direction, float distance, Float3* outOrigin,
                         Float3* outDirection, const ScriptRef& filter) {
  const QueryFilter* physics = IsAliveObject(filter) ? script::QueryFilterOf(filter) : nullptr;
  if (physics == nullptr) {
    RaiseArgumentError("Query filter is null or destroyed");
    return false;
  }
  if (const char* error = physics->Validate()) {
    RaiseArgumentError("Query filter is not usable: ", error);
    return false;
  }
  return CheckRayVectors(origin, direction, distance, outOrigin, outDirection);
}

}  // namespace script
