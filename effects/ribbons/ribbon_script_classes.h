#pragma once
// The nine script classes of the ribbon effects, announced by the
// emitter-shape module under their name hashes. The seven handle classes
// get the effect-handle native part (weak references to the effect and its
// owner, so a handle never reaches a destroyed effect and does nothing once
// the owner is gone); the two value classes are remembered until their
// results are built.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/math.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
struct ScriptBindingTable;
class ScriptObject;
class ScriptClass;
class ScriptRef;
class TransformAttachment;

class RibbonEffect;
class TrailEffect;

enum class RibbonScriptClass : int32_t {
  Ribbon = 0,
  ParticleTrail,
  Beam,
  Lightning,
  BallisticArc,
  SweptRibbon,
  Trail,
  TrailCollisionResult,
  StrikeResult,
  Count,
};

bool IsRibbonHandleClass(RibbonScriptClass which);
WeakRef& RibbonScriptClassSlot(RibbonScriptClass which);
// What the announcement handler of the class does: keep the class and set
// it up (handle classes only; announcing again re-points the slot).
void DefineRibbonScriptClass(RibbonScriptClass which, ScriptClass* scriptClass);
// Only the class's three callables (native-part size, alignment, construct),
// for an environment that asks for no more: no hook, no members, and the
// module's reference to the class stays as it is.
void SetRibbonScriptClassCallbacks(RibbonScriptClass which, ScriptClass* scriptClass);

// A handle object of the class bound to `effect`; false (out empty) without
// the class or a VM.
bool CreateRibbonHandle(RibbonScriptClass which, RibbonEffect* effect, ScriptRef* out);
// The effect behind a handle while the effect and its owner live, else null
// (a handle no effect has bound resolves to null too).
RibbonEffect* ResolveRibbonHandle(const ScriptRef* handle);

// Result objects handed to scripts. A collision result holds its position
// (a boxed vector) and radius; a strike result four vectors (zero, the
// default axis, the default axis, zero when made without values). False (out
// empty) without the class, a VM or the vector class.
bool NewTrailCollisionResult(const Float3& position, float radius, ScriptRef* out);
bool NewStrikeResult(ScriptRef* out);
// {hit position, target axis, arrival direction, source position}.
bool NewStrikeResult(const Float3 (&members)[4], ScriptRef* out);
// The vector `member` of a result object and the collision radius; false for
// another object or a member it does not have.
bool ReadResultVector(const ScriptRef* result, int32_t member, Float3* out);
bool ReadCollisionRadius(const ScriptRef* result, float* out);
// A trail's recorded collisions as result objects appended to `out`; the
// trail's list is emptied. Nothing without a live trail behind the handle.
int32_t DrainTrailCollisions(const ScriptRef* handle, std::vector<ScriptRef>* out);

// The class's binding table (built on first use; the same table serves a
// class announced again). Its members call the handle operations below.
ScriptBindingTable* RibbonScriptBindingTable(RibbonScriptClass which);
// The call-site validators of the members (true: a mismatch was reported).
bool CheckSignatureVoidNoArgs(ScriptCheckContext* context);
bool CheckSignatureVoidVector3Pair(ScriptCheckContext* context);
bool CheckSignatureVoidVector3x4(ScriptCheckContext* context);
bool CheckSignatureVoidArray(ScriptCheckContext* context);
bool CheckSignatureVoidEntityPair(ScriptCheckContext* context);
bool CheckSignatureVoidVector3FloatBool(ScriptCheckContext* context);
// The result is the promise class (kind 7, class name hash 0xa1c0dae0).
bool CheckSignaturePromiseEntity(ScriptCheckContext* context);
// Where the value classes' properties live: the vector `member` of a result
// object and the collision radius; null for another object or a member it
// does not have.
ScriptRef* ResultVectorField(ScriptObject* result, int32_t member);
float* CollisionRadiusField(ScriptObject* result);

// Handle operations: nothing without a bound, living effect.
namespace RibbonHandle {
void SetIntensity(const ScriptRef* handle, float value);
void SetTimeScale(const ScriptRef* handle, float value);
void SetTrailMotion(const ScriptRef* handle, float px, float py, float pz, float vx, float vy, float vz);
// A strike at the target by the lightning behind the handle: *out becomes a
// promise that resolves with the strike result (or is rejected at once for
// an invalid target). False, out empty, without a living lightning effect;
// without the promise class the strike still starts and out stays empty.
bool StrikeTarget(const ScriptRef* handle, TransformAttachment* target, ScriptRef* out);
// A strike at what a ray finds: straight down from `origin` over `distance`
// in the ribbons' query world, past the owner's own bodies when
// `ignoreOwner` is set. Nobody waits for the answer, so a miss (nothing hit,
// no world, no usable distance) starts no bolt. False without a living
// lightning effect.
bool StrikeAtRay(const ScriptRef* handle, const Float3& origin, float distance, bool ignoreOwner);
// The arc: the acceleration, then the settings' length and its two script
// values into the handle's three values (ArcHandleValues); start, velocity
// and target (a null target stands for none: RibbonNoTarget on every axis);
// the switch.
void SetArcAcceleration(const ScriptRef* handle, const Float3& value);
void SetArcTrajectory(const ScriptRef* handle, const Float3& start, const Float3& velocity, const Float3* target);
void SetArcDisabled(const ScriptRef* handle, bool disabled);
// The three values an arc handle keeps (its properties); null for an object
// that is no handle. They stay readable and writable after the arc or its
// owner is gone.
float* ArcHandleValues(const ScriptRef* handle);
// The beam's target position.
void SetBeamTarget(const ScriptRef* handle, const Float3& position);
// The swept ribbon's followed edges, a pair from the script, the sweep time
// and the clearing of both edges.
void SetSweptEdges(const ScriptRef* handle, const ScriptRef& a, const ScriptRef& b);
void AddSweptPair(const ScriptRef* handle, const Float3& a, const Float3& b);
void SetSweptTime(const ScriptRef* handle, float value);
void ClearSweptEdges(const ScriptRef* handle);
}  // namespace RibbonHandle

}  // namespace engine
