#pragma once
// The scene-query script functions: immediate and deferred ray, sphere,
// trajectory and all-hits queries, a cast at one posed box, the world
// bounds and the sweep of an object's body, each with its binding thunk and
// its environment binder. The query classes' loaders (HitRecord, LayerSet,
// QueryFilter) register with them.
#include <cstdint>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"

namespace engine {
class ScriptEnvironment;
}

namespace script {

// In registration order.
inline constexpr uint32_t kQueryFunctionHashes[12] = {0xa05a9d9eu, 0xa2a8c182u, 0x94f995d3u, 0x67da7169u,
                                                      0x380602c0u, 0x5f0ceb87u, 0xf973bbbbu, 0x0a383ef4u,
                                                      0x290d81b4u, 0xebaa140bu, 0x2ea98898u, 0x66ca1330u};
// The distance PoseCastDistance answers on a failure or a miss.
inline constexpr float kNegativeSentinel = -1.0f;

// The class loaders of 0xcbe7b392, 0x7ab45c30 and the two of 0xb2eba124,
// then the twelve binders. True; safe without an environment.
bool RegisterQueryClasses();
// Clears the filter class's instance pool first, then removes the three
// classes and forgets them.
void UnregisterQueryClasses();
// The four deferred binders on their own.
void RegisterDeferredQueryHandlers();

// The native operations (their argument errors raised as script errors).
void QueryRay(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float length,
              const engine::ScriptRef& filter, engine::ScriptRef* out);
void QuerySphere(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float length, float radius,
                 const engine::ScriptRef& filter, engine::ScriptRef* out);
void QueryTrajectory(const engine::ScriptRef& origin, const engine::ScriptRef& velocity,
                     const engine::ScriptRef& acceleration, float stepTime, float maxDistance,
                     const engine::ScriptRef& filter, engine::ScriptRef* out);
void QueryRayAll(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float length,
                 const engine::ScriptRef& filter, int32_t maxHits, engine::ScriptRef* out);
// The deferred forms: `out` is the query's promise object.
void DeferRay(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float length,
              const engine::ScriptRef& filter, engine::ScriptRef* out);
void DeferSphere(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float length, float radius,
                 const engine::ScriptRef& filter, engine::ScriptRef* out);
void DeferTrajectory(const engine::ScriptRef& origin, const engine::ScriptRef& velocity,
                     const engine::ScriptRef& acceleration, float stepTime, float maxDistance,
                     const engine::ScriptRef& filter, engine::ScriptRef* out);
void DeferRayAll(const engine::ScriptRef& origin, const engine::ScriptRef& direction, float length,
                 const engine::ScriptRef& filter, int32_t maxHits, engine::ScriptRef* out);
// The trajectory cast for native callers: a new hit record on a hit, null
// on a miss (the script function 0x94f995d3 hands scripts a record either
// way, whose validity member tells a miss).
void CastForHit(engine::ScriptRef* out, const engine::ScriptRef& origin, const engine::ScriptRef& velocity,
                const engine::ScriptRef& acceleration, float stepTime, float maxDistance,
                const engine::ScriptRef& filter);
float PoseCastDistance(const engine::ScriptRef& origin, float size, const engine::ScriptRef& direction,
                       float distance, const engine::ScriptRef& orientation, const engine::ScriptRef& position);
void GetWorldBounds(engine::ScriptRef* out);
void SweepObject(const engine::ScriptRef& object, const engine::ScriptRef& filter, const engine::ScriptRef& direction,
                 float distance, engine::ScriptRef* out);

// The scene objects whose bounds the volume object overlaps and the filter
// accepts, in the scene index's order, at most maxCount (an argument error
// when it is not positive); their owners' script objects in a new array.
void OverlapObjects(const engine::ScriptRef& volume, const engine::ScriptRef& filter, int32_t maxCount,
                    engine::ScriptRef* out);
inline constexpr const char* kOverlapOwnerClassName = "Entity";

// How SweepObject finds a script object's body (the physics module sets it
// at start-up; null: no object has one).
using ObjectBodyResolver = engine::phx::Body* (*)(engine::ScriptObject* object);
void SetObjectBodyResolver(ObjectBodyResolver resolver);

// The tolerance of the orientation check of PoseCastDistance (degrees).
inline constexpr float kOrientationLimit = 1.0e6f;

}  // namespace script
