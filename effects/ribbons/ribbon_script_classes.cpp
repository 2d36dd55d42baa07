/*
 * Connects the ribbon effects to the script VM, both by setting up their script classes and by
 * carrying out what scripts ask of a handle. Each class is described by a binding that selects
 * between two native parts: a weak effect handle, or a result that owns boxed vectors and a
 * radius. Handle operations resolve the handle anew on each call and cast to the effect kind they
 * need, so a dead effect and one of the wrong kind both end in no action. Results are recognised
 * by the address of their holder table, and the class slots have to be filled before objects can
 * be created from them.
 */
#include "effects/ribbons/ribbon_script_classes.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "core/entity/transform_attachment.h"
#include "core/objects/object_attachments.h"
#include "effects/ribbons/lightning_effect.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/particle_trail.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_promise.h"
#include "script/binding/class_registration.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constexpr int32_t ClassCount = static_cast<int32_t>(RibbonScriptClass::Count);
// One weak reference per class, indexed by the enum value. The particle trail's entry is passed
// over, since RibbonScriptClassSlot sends that class to a slot kept elsewhere.
WeakRef g_slots[ClassCount];
constexpr Float3 DefaultAxis{0.0f, 0.0f, 1.0f};
// Strikes at a ray may hit everything of every group.
constexpr uint32_t StrikeRayMask = 0xffffffu;

// The native part of both result classes: boxed vectors and a radius.
struct ResultData {
  static constexpr int32_t MaxVectors = 4;
  ScriptRef vectors[MaxVectors];
  int32_t vectorCount = 0;
  float radius = 0.0f;
};
void DestroyResultPart(ScriptNativePart* part) {
  // The data was built by placement new inside the part, so only its destructor runs here, which
  // drops the vector references; the memory is not freed.
  if (part != nullptr) static_cast<ResultData*>(part->Embedded())->~ResultData();
}
// The address of this table doubles as the type tag that ResultOf compares, so there must be just
// one of it for both result classes.
const ScriptHolderTable ResultHolder{&DestroyResultPart};
// The space has to cover the part's header up to `word` plus the whole ResultData; a field added
// to ResultData is counted automatically.
size_t ResultNativeSize() { return offsetof(ScriptNativePart, word) + sizeof(ResultData); }
size_t ResultNativeAlignment() { return alignof(ScriptNativePart); }

// Writes a result's native part: the boxed vectors and the radius.
bool InstallResult(ScriptObject* object, void* nativePart, const Float3* vectors, int32_t count, float radius) {
  if (object == nullptr || nativePart == nullptr) return false;
  auto* part = static_cast<ScriptNativePart*>(nativePart);
  part->holder = &ResultHolder;
  auto* data = ::new (part->Embedded()) ResultData();
  data->vectorCount = count;
  for (int32_t i = 0; i < count; ++i) NewScriptVector3(vectors[i], &data->vectors[i]);
  data->radius = radius;
  // The flag is set last, when the holder and the data it announces are both in place.
  object->flags |= ScriptObject::HasNativePartFlag;
  return false;
}

constexpr Float3 FreshStrike[4] = {Float3{}, DefaultAxis, DefaultAxis, Float3{}};

// What an object of a result class made by a script starts with: a
// collision at the zero vector with radius 0, a strike of the zero vector,
// the default axis twice and the zero vector.
bool ConstructCollisionResult(ScriptClass*, void* nativePart, ScriptObject* instance) {
  const Float3 origin{};
  return InstallResult(instance, nativePart, &origin, 1, 0.0f);
}
bool ConstructStrikeResult(ScriptClass*, void* nativePart, ScriptObject* instance) {
  return InstallResult(instance, nativePart, FreshStrike, 4, 0.0f);
}

bool NewResult(RibbonScriptClass which, const Float3* vectors, int32_t count, float radius, ScriptRef* out) {
  // The members are boxed as script vectors, so without the vector class no result is begun and
  // the caller's reference is emptied.
  if (out != nullptr && GetScriptVectorClass() == nullptr) {
    out->Reset();
    return false;
  }
  return CreateNativeScriptObject(
      RibbonScriptClassSlot(which), ResultNativeSize(),
      [vectors, count, radius](ScriptObject* object, void* nativePart) {
        return InstallResult(object, nativePart, vectors, count, radius);
      },
      "ribbon result", out);
}

// Gives null for an empty reference, a destroyed object, an object with no native part, or one
// whose part belongs to another holder. The returned pointer lies inside the object and is good
// only while that object lives.
const ResultData* ResultOf(const ScriptRef* result) {
  if (result == nullptr) return nullptr;
  ScriptObject* object = result->Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &ResultHolder) return nullptr;
  return static_cast<const ResultData*>(part->Embedded());
}

// Settles a script promise with the outcome of a strike request.
class PromiseSettler final : public FutureContinuation<ScriptValue> {
 public:
  explicit PromiseSettler(const ScriptRef& promise) : promise_(promise) {}
  void OnValue(const ScriptValue& value) override { ResolveScriptPromise(promise_, value); }
  void OnError(const FutureError& error) override {
    RejectScriptPromise(promise_, error.code, error.message.View());
  }

 private:
  ScriptRef promise_;
};

// The binding wants a function without arguments, so the class is baked in as a template
// parameter, one function for each class.
template <RibbonScriptClass Which>
ScriptBindingTable* TableOf() {
  return RibbonScriptBindingTable(Which);
}
using TableGetter = ScriptBindingTable* (*)();
// The order must match RibbonScriptClass, because the enum value is the index: Lightning is 3 and
// finds the fourth entry. A class added to the enum needs its entry at the same position.
constexpr TableGetter TableGetters[ClassCount] = {
    &TableOf<RibbonScriptClass::Ribbon>,      &TableOf<RibbonScriptClass::ParticleTrail>,
    &TableOf<RibbonScriptClass::Beam>,        &TableOf<RibbonScriptClass::Lightning>,
    &TableOf<RibbonScriptClass::BallisticArc>, &TableOf<RibbonScriptClass::SweptRibbon>,
    &TableOf<RibbonScriptClass::Trail>,       &TableOf<RibbonScriptClass::TrailCollisionResult>,
    &TableOf<RibbonScriptClass::StrikeResult>,
};
TableGetter TableGetterOf(RibbonScriptClass which) {
  const auto index = static_cast<int32_t>(which);
  return index >= 0 && index < ClassCount ? TableGetters[index] : nullptr;
}

}  // namespace

bool IsRibbonHandleClass(RibbonScriptClass which) {
  return which != RibbonScriptClass::TrailCollisionResult && which != RibbonScriptClass::StrikeResult &&
         which != RibbonScriptClass::Count;
}

WeakRef& RibbonScriptClassSlot(RibbonScriptClass which) {
  // The particle trail's handles come from its own slot (one class, one slot).
  if (which == RibbonScriptClass::ParticleTrail) return TrailHandleClassSlot();
  const auto index = static_cast<int32_t>(which);
  // A reference has to refer to something, so a value outside the range gets slot 0, which is also
  // the Ribbon class's slot. Callers should therefore pass a real class, not Count.
  return g_slots[index >= 0 && index < ClassCount ? index : 0];
}

namespace {

ScriptClassBinding BindingOf(RibbonScriptClass which) {
  ScriptClassBinding binding;
  const bool handle = IsRibbonHandleClass(which);
  // Size, alignment and constructor must be chosen by the same test, because the constructor
  // writes into memory laid out by the other two.
  binding.nativeSize = handle ? &EffectHandleNativeSize : &ResultNativeSize;
  binding.nativeAlignment = handle ? &EffectHandleNativeAlignment : &ResultNativeAlignment;
  // Objects a script makes itself: a handle bound to nothing (its members
  // find no effect and do nothing), or a result with its starting values.
  if (handle) {
    binding.construct = &ConstructEmptyEffectHandle;
    binding.instanceHook = &RememberHandleScriptObject;
  } else {
    binding.construct =
        which == RibbonScriptClass::StrikeResult ? &ConstructStrikeResult : &ConstructCollisionResult;
  }
  binding.table = TableGetterOf(which);
  return binding;
}

}  // namespace

void DefineRibbonScriptClass(RibbonScriptClass which, ScriptClass* scriptClass) {
  // This class is defined by the particle trail's own code, which does not receive the ribbon
  // binding, so its member table is applied separately; with no class there is nothing to apply it
  // to.
  if (which == RibbonScriptClass::ParticleTrail) {
    DefineTrailHandleClass(scriptClass);
    if (scriptClass != nullptr) ScriptVm::ApplyBindingTable(RibbonScriptBindingTable(which), scriptClass);
    return;
  }
  RegisterScriptClassInSlot(&RibbonScriptClassSlot(which), scriptClass, BindingOf(which), false);
}

void SetRibbonScriptClassCallbacks(RibbonScriptClass which, ScriptClass* scriptClass) {
  if (which == RibbonScriptClass::Count) return;
  // The particle trail's handles have the same native part as the others.
  SetScriptClassCallbacks(scriptClass, BindingOf(which));
}

bool CreateRibbonHandle(RibbonScriptClass which, RibbonEffect* effect, ScriptRef* out) {
  // The particle trail is refused although it counts as a handle class, and so are the two result
  // classes. The output is emptied on refusal, so a reference from an earlier call cannot be
  // mistaken for the new handle.
  if (effect == nullptr || !IsRibbonHandleClass(which) || which == RibbonScriptClass::ParticleTrail) {
    if (out != nullptr) out->Reset();
    return false;
  }
  return CreateEffectHandle(RibbonScriptClassSlot(which), effect, effect->WeakBlockSlot(), effect->owner, "ribbon",
                            out);
}

bool NewTrailCollisionResult(const Float3& position, float radius, ScriptRef* out) {
  return NewResult(RibbonScriptClass::TrailCollisionResult, &position, 1, radius, out);
}

bool NewStrikeResult(ScriptRef* out) { return NewResult(RibbonScriptClass::StrikeResult, FreshStrike, 4, 0.0f, out); }

bool NewStrikeResult(const Float3 (&members)[4], ScriptRef* out) {
  return NewResult(RibbonScriptClass::StrikeResult, members, 4, 0.0f, out);
}

ScriptRef* ResultVectorField(ScriptObject* result, int32_t member) {
  // The local reference ends with this function, so the caller must hold the object for as long as
  // it uses the returned field.
  const ScriptRef ref(result);
  auto* data = const_cast<ResultData*>(ResultOf(&ref));
  return data != nullptr && member >= 0 && member < data->vectorCount ? &data->vectors[member] : nullptr;
}

float* CollisionRadiusField(ScriptObject* result) {
  const ScriptRef ref(result);
  auto* data = const_cast<ResultData*>(ResultOf(&ref));
  // A strike result passes ResultOf too, so the single vector is what marks a collision; a strike
  // with its 4 vectors gives null.
  return data != nullptr && data->vectorCount == 1 ? &data->radius : nullptr;
}

bool ReadResultVector(const ScriptRef* result, int32_t member, Float3* out) {
  const ResultData* data = ResultOf(result);
  if (data == nullptr || member < 0 || member >= data->vectorCount) return false;
  // The result is that of the vector read, so false can also come from the stored value and not
  // only from a wrong object or index.
  return ReadScriptVector3(data->vectors[member], out);
}

bool ReadCollisionRadius(const ScriptRef* result, float* out) {
  const ResultData* data = ResultOf(result);
  if (data == nullptr || out == nullptr) return false;
  *out = data->radius;
  return true;
}

int32_t DrainTrailCollisions(const ScriptRef* handle, std::vector<ScriptRef>* out) {
  // A dynamic_cast of null is null, so a handle without a living effect and a handle to another
  // kind of ribbon take the same way out here and in the operations below.
  auto* trail = dynamic_cast<TrailEffect*>(ResolveRibbonHandle(handle));
  // Both checks come before the drain, so a call without an output list leaves the recorded
  // collisions with the trail.
  if (trail == nullptr || out == nullptr) return 0;
  int32_t made = 0;
  for (const TrailCollision& collision : trail->DrainCollisions()) {
    ScriptRef result;
    // A collision whose object cannot be made is skipped and not counted, yet it has already left
    // the trail: 3 drained with 1 failure append 2 and return 2.
    if (!NewTrailCollisionResult(collision.position, collision.radius, &result)) continue;
    out->push_back(result);
    ++made;
  }
  return made;
}

RibbonEffect* ResolveRibbonHandle(const ScriptRef* handle) { return ResolveEffectHandleAs<RibbonEffect>(handle); }

namespace RibbonHandle {

void SetIntensity(const ScriptRef* handle, float value) {
  if (RibbonEffect* effect = ResolveRibbonHandle(handle)) effect->SetIntensity(value);
}

void SetTimeScale(const ScriptRef* handle, float value) {
  if (RibbonEffect* effect = ResolveRibbonHandle(handle)) effect->SetTimeScale(value);
}

void SetTrailMotion(const ScriptRef* handle, float px, float py, float pz, float vx, float vy, float vz) {
  if (auto* trail = dynamic_cast<TrailEffect*>(ResolveRibbonHandle(handle))) {
    trail->SetMotion(Float3{px, py, pz}, Float3{vx, vy, vz});
  }
}

bool StrikeTarget(const ScriptRef* handle, TransformAttachment* target, ScriptRef* out) {
  if (out != nullptr) out->Reset();
  auto* bolt = dynamic_cast<LightningEffect*>(ResolveRibbonHandle(handle));
  if (bolt == nullptr) return false;
  // The request goes out before the promise is made, so the strike does not depend on the promise
  // class being there.
  FutureRef<ScriptValue> request = bolt->RequestStrike(target);
  ScriptRef promise;
  NewScriptPromise(&promise);
  if (promise.Get() != nullptr) {
    // Adopt takes over the reference the new object starts with, so the request ends up as the
    // settler's owner.
    request->Then(SharedRef<FutureContinuation<ScriptValue>>::Adopt(new PromiseSettler(promise)));
  }
  if (out != nullptr) *out = promise;
  return true;
}

// The return value says only that a living bolt was found; a ray that hits nothing still gives
// true.
bool StrikeAtRay(const ScriptRef* handle, const Float3& origin, float distance, bool ignoreOwner) {
  auto* bolt = dynamic_cast<LightningEffect*>(ResolveRibbonHandle(handle));
  if (bolt == nullptr) return false;
  TransformAttachment* target = nullptr;
  const phx::QueryWorld* world = TrailQueryWorld();
  // NaN and infinity are kept out of the physics query, and a distance of zero or less would give
  // no downward ray.
  const bool usable = std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) &&
                      std::isfinite(distance) && distance > 0.0f;
  if (world != nullptr && usable) {
    phx::QueryFilter filter;
    filter.Init(0, StrikeRayMask, phx::DefaultQueryFilterFlags, 0);
    if (ignoreOwner) {
      WeakRef owner;
      // The owner joins the ignored list only if it could be watched; otherwise the ray runs with
      // nothing ignored.
      if (WatchOwner(owner, bolt->owner)) filter.ignored.push_back(owner);
    }
    phx::RayHit hit;
    const Vector4 from{origin.x, origin.y, origin.z, 0.0f};
    // Down is negative y: from (2, 10, 3) with distance 4 the ray ends at (2, 6, 3).
    const Vector4 to{origin.x, origin.y - distance, origin.z, 0.0f};
    if (world->CastRay(from, to, filter, &hit) && hit.HasHit()) target = NewAttachmentFromRayHit(hit);
  }
  // A null target fails the request at once; the request itself is dropped.
  bolt->RequestStrike(target);
  // Gives up the reference obtained from the hit, and must come after the request, which still
  // needs the target.
  TransformAttachment::Release(target);
  return true;
}

void SetArcAcceleration(const ScriptRef* handle, const Float3& value) {
  auto* arc = dynamic_cast<BallisticArcEffect*>(ResolveRibbonHandle(handle));
  if (arc == nullptr) return;
  arc->SetAcceleration(value);
  // The three values are copied into the handle's own record, which is what lets them be read
  // after the arc is gone. Without settings the record keeps what it had.
  WeakHandleRecord* record = GetWrappedHandleFromRef(handle);
  const BallisticArcSettings* settings = arc->Arc();
  if (record != nullptr && settings != nullptr) {
    record->values[0] = settings->maxArcLength;
    record->values[1] = settings->scriptValueA;
    record->values[2] = settings->scriptValueB;
  }
}

void SetArcTrajectory(const ScriptRef* handle, const Float3& start, const Float3& velocity, const Float3* target) {
  auto* arc = dynamic_cast<BallisticArcEffect*>(ResolveRibbonHandle(handle));
  if (arc == nullptr) return;
  // A missing target is passed on as the marker value on all three axes, because SetTrajectory
  // takes a vector and not a pointer.
  const Float3 none{RibbonNoTarget, RibbonNoTarget, RibbonNoTarget};
  arc->SetTrajectory(start, velocity, target != nullptr ? *target : none);
}

void SetArcDisabled(const ScriptRef* handle, bool disabled) {
  if (auto* arc = dynamic_cast<BallisticArcEffect*>(ResolveRibbonHandle(handle))) arc->SetDisabled(disabled ? 1 : 0);
}

float* ArcHandleValues(const ScriptRef* handle) {
  // Goes to the handle's record without resolving the effect, unlike the other operations, so a
  // dead arc does not make this null.
  WeakHandleRecord* record = GetWrappedHandleFromRef(handle);
  return record != nullptr ? record->values : nullptr;
}

void SetBeamTarget(const ScriptRef* handle, const Float3& position) {
  if (auto* beam = dynamic_cast<BeamEffect*>(ResolveRibbonHandle(handle))) beam->SetTargetPosition(position);
}

void SetSweptEdges(const ScriptRef* handle, const ScriptRef& a, const ScriptRef& b) {
  if (auto* swept = dynamic_cast<SweptRibbonEffect*>(ResolveRibbonHandle(handle))) swept->SetEdges(a, b);
}

void AddSweptPair(const ScriptRef* handle, const Float3& a, const Float3& b) {
  if (auto* swept = dynamic_cast<SweptRibbonEffect*>(ResolveRibbonHandle(handle))) swept->AddPair(a, b);
}

void SetSweptTime(const ScriptRef* handle, float value) {
  if (auto* swept = dynamic_cast<SweptRibbonEffect*>(ResolveRibbonHandle(handle))) swept->SetSweepTime(value);
}

void ClearSweptEdges(const ScriptRef* handle) {
  if (auto* swept = dynamic_cast<SweptRibbonEffect*>(ResolveRibbonHandle(handle))) swept->ClearEdges();
}

}  // namespace RibbonHandle

}  // namespace engine
