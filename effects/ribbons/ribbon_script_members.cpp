// The members scripts see on the nine ribbon script classes: one binding
// table per class, the thunks behind them and the signature validators of
// their call sites. Handle methods act through the handle operations, which
// do nothing once the effect or its owner is gone; the value classes'
// properties read and write the result object itself.
#include <cstdint>
#include <vector>

#include "core/entity/attachment_script.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/particle_trail.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Turns script calls on ribbon handles and result objects into native operations.
// RibbonScriptBindingTable picks a class's constant rows, and BuildTable makes them into a binding
// table on the first request and hands out the same table afterwards. A method call enters its
// thunk, which goes through HandleMethod: the call is opened, self is resolved to a handle, a
// lambda reads the arguments and acts only if they were good, and the call is closed. A property
// access goes through Property, which first probes whether self has the field and then reads or
// writes it. A row's thunk and its signature checker must agree on the argument count and types,
// since nothing here compares the two.
constexpr uint32_t EntityClassHash = 0x8c68a61du;
constexpr uint32_t PromiseClassHash = 0xa1c0dae0u;
// These are constexpr because the validators near the end of the file pass them to
// CheckSignatureOf as template arguments, which must be compile-time constants.
constexpr ExpectedType EntityType = expect::Class(EntityClassHash);
constexpr ExpectedType PromiseType = expect::Class(PromiseClassHash);
using expect::Bool;
using expect::Float;
using expect::Vector3;
using expect::Void;

// ----- thunks -------------------------------------------------------------------


template <int Arity, class Call>
bool HandleMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  // BeginMethodCall fills this in through ResolveHandleObject, so the lambdas work on the resolved
  // object and not on the raw self pointer.
  ScriptObject* object = nullptr;
  // A call that cannot begin returns true, the failed result (StrikeTargetThunk stores it under
  // that name). The lambda does not run and EndCall is skipped, so a thunk must not count on its
  // lambda having run.
  if (!BeginMethodCall<ScriptObject, &ResolveHandleObject>(vm, self, argc, Arity, argv, &object)) return true;
  ScriptArguments args(vm, argv);
  // The handle operations take a pointer to a reference, not a bare object. This local one lives
  // until HandleMethod returns, so the lambda may use the pointer during the call but must not
  // keep it.
  const ScriptRef handle(object);
  call(&handle, args);
  return EndCall(vm);
}


// The pattern of the plain setters: the argument is read first and the failure state tested after,
// because the reader returns a float even when it refuses the argument. A refused number therefore
// leaves the intensity as it was.
bool SetIntensityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    const float value = FiniteFloatArg(a, 0);
    if (!a.Failed()) RibbonHandle::SetIntensity(h, value);
  });
}
bool SetTimeScaleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    const float value = FiniteFloatArg(a, 0);
    if (!a.Failed()) RibbonHandle::SetTimeScale(h, value);
  });
}
bool TrailStopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<0>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments&) { TrailHandle::RequestBreak(h); });
}
bool TrailStartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<0>(vm, self, argc, argv,
                         [](const ScriptRef* h, ScriptArguments&) { TrailHandle::StartNewSegment(h); });
}
// No Failed test is needed here: FiniteVector3Arg returns whether it filled the position, and the
// target is set only when it did.
bool BeamTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    Float3 position;
    if (FiniteVector3Arg(a, 0, &position)) RibbonHandle::SetBeamTarget(h, position);
  });
}
bool ArcAccelerationThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    Float3 value;
    if (FiniteVector3Arg(a, 0, &value)) RibbonHandle::SetArcAcceleration(h, value);
  });
}
// The fourth vector is accepted and not used.
bool ArcTrajectoryThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // Arity 4 matches CheckSignatureVoidVector3x4 in the row, so the unread fourth vector still has
  // to be passed.
  return HandleMethod<4>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    Float3 start, velocity, target;
    const bool hasStart = FiniteVector3Arg(a, 0, &start);
    const bool hasVelocity = FiniteVector3Arg(a, 1, &velocity);
    // Reading the target may give no vector without failing the call, so its result is kept apart
    // from the failure state. Start and velocity are required, while a target that is merely
    // absent goes on as a null pointer. A read that did fail is caught by the Failed test and
    // stops the whole call.
    const bool hasTarget = FiniteVector3Arg(a, 2, &target);
    if (hasStart && hasVelocity && !a.Failed()) {
      RibbonHandle::SetArcTrajectory(h, start, velocity, hasTarget ? &target : nullptr);
    }
  });
}
bool ArcDisabledThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    const bool disabled = a.Bool(0);
    if (!a.Failed()) RibbonHandle::SetArcDisabled(h, disabled);
  });
}
bool SweptEdgesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<2>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    // Both references are read before the single failure test, so the edges are set as a pair or
    // not at all.
    const ScriptRef first = a.ObjectRef(0);
    const ScriptRef second = a.ObjectRef(1);
    if (!a.Failed()) RibbonHandle::SetSweptEdges(h, first, second);
  });
}
bool SweptPairThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<2>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    Float3 first, second;
    // The && stops at the first bad vector: the second is then not read and no half pair is added.
    if (FiniteVector3Arg(a, 0, &first) && FiniteVector3Arg(a, 1, &second)) RibbonHandle::AddSweptPair(h, first, second);
  });
}
bool SweptTimeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    const float value = FiniteFloatArg(a, 0);
    if (!a.Failed()) RibbonHandle::SetSweptTime(h, value);
  });
}
bool SweptClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<0>(vm, self, argc, argv,
                         [](const ScriptRef* h, ScriptArguments&) { RibbonHandle::ClearSweptEdges(h); });
}
bool TrailMotionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<2>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    Float3 p, v;
    // The two vectors are passed on as six floats, the first argument's x, y, z and then the
    // second's. Swapping p and v would still compile, so the order has to be kept by hand.
    if (FiniteVector3Arg(a, 0, &p) && FiniteVector3Arg(a, 1, &v)) RibbonHandle::SetTrailMotion(h, p.x, p.y, p.z, v.x, v.y, v.z);
  });
}
// One result object per recorded collision appended to the array. An
// argument that is no array takes nothing: the collisions stay recorded for
// a later call rather than being emptied into nowhere.
bool TrailDrainThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<1>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    const ScriptRef array = a.ObjectRef(0);
    if (a.Failed()) return;
    // Without an array to take them the collisions stay for the next call.
    ScriptArrayPayload* items = GetScriptArray(array);
    // This test must come before the drain, because draining takes the collisions out of the
    // trail.
    if (items == nullptr) return;
    // The drained results are held by references in this local vector until each has been pushed,
    // so they stay alive while the array grows. They are appended in drained order after whatever
    // the array already holds.
    std::vector<ScriptRef> results;
    DrainTrailCollisions(h, &results);
    for (const ScriptRef& result : results) items->PushBack(ScriptValue::FromObject(result.Get()));
  });
}
// The promise of the strike, or null when the handle's effect or owner is gone.
bool StrikeTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Declared outside the lambda, which fills it by reference, because HandleMethod passes on only
  // the failed flag. It stays empty if the lambda never runs or the argument fails.
  ScriptRef promise;
  const bool failed = HandleMethod<1>(vm, self, argc, argv, [&promise](const ScriptRef* h, ScriptArguments& a) {
    const ScriptRef target = a.ObjectRef(0);
    if (!a.Failed()) RibbonHandle::StrikeTarget(h, ResolveNodeAttachmentObject(&target), &promise);
  });
  // The result is written only for a call with one argument on a self that wraps a handle;
  // otherwise the result slot is left alone. The test does not look at the failed flag, so a
  // refused target still writes a result, the empty promise, which scripts see as null. The cast
  // offers the local reference for moving, so the promise must not be used after this line.
  if (argc == 1 && GetWrappedHandle(self) != nullptr) ReturnObject(result, static_cast<ScriptRef&&>(promise));
  return failed;
}
bool StrikeAtRayThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HandleMethod<3>(vm, self, argc, argv, [](const ScriptRef* h, ScriptArguments& a) {
    Float3 origin;
    const bool hasOrigin = FiniteVector3Arg(a, 0, &origin);
    const float distance = FiniteFloatArg(a, 1);
    const bool ignoreOwner = a.Bool(2);
    // All three arguments are read before this test. The origin has its own flag because a vector
    // can be absent without the call being marked as failed.
    if (hasOrigin && !a.Failed()) RibbonHandle::StrikeAtRay(h, origin, distance, ignoreOwner);
  });
}

// ----- properties -------------------------------------------------------------------

template <class Access>
bool Property(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Access access) {
  // The accessor runs twice. With true it only says whether self has the field, and must read or
  // write nothing, since the call has not been entered yet. With false it does the work, and its
  // return value is ignored. A self without the field is reported as a bad self and the second run
  // never happens.
  if (!access(true)) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  access(false);
  return EndCall(vm);
}

// A float property's new value: false for a value of another type (left
// as it is); a number that is not finite is refused with a script error,
// since the arc's geometry and a collision's radius go on into the picture.
bool FinitePropertyFloat(ScriptVm* vm, ScriptValue* value, float* out) {
  // Only a value tagged as a float passes. A number under another tag is not converted, and the
  // property silently keeps its old value with no script error.
  if (value == nullptr || !value->Is(ScriptValueTag::Float)) return false;
  // The single value is treated as an argument list of length one, so properties get the same
  // finite check as method arguments. Only index 0 may be read from it.
  ScriptArguments args(vm, value);
  const float v = FiniteFloatArg(args, 0);
  if (args.Failed()) return false;
  *out = v;
  // The output is written only on this path, so after a false return the caller's variable still
  // holds what it had before.
  return true;
}

// The arc handle's three values, kept by the handle itself: they read and
// write alike whether or not an arc is bound and its owner lives.
template <int32_t Index>
bool ArcValueGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The lambda captures by reference, which is sound because Property runs it before returning and
  // does not store it. The getter and setter for radius and the vectors rely on the same thing.
  return Property(vm, self, argc, value, [&](bool probe) {
    const ScriptRef handle(self);
    float* values = RibbonHandle::ArcHandleValues(&handle);
    // Index is not checked against the handle's values; the rows of the arc class use 0, 1 and 2,
    // matching the three values it keeps.
    if (!probe && values != nullptr) ReturnFloat(value, values[Index]);
    return values != nullptr;
  });
}
template <int32_t Index>
bool ArcValueSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Property(vm, self, argc, value, [&](bool probe) {
    const ScriptRef handle(self);
    float* values = RibbonHandle::ArcHandleValues(&handle);
    float v = 0.0f;
    // The order of the tests matters: the probe stops before FinitePropertyFloat, which could
    // otherwise raise a script error before the call is entered.
    if (!probe && values != nullptr && FinitePropertyFloat(vm, value, &v)) values[Index] = v;
    return values != nullptr;
  });
}

// The result classes' vectors: the stored object, null allowed; a new one is
// counted before the old one goes.
template <int32_t Member>
bool ResultVectorGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Property(vm, self, argc, value, [&](bool probe) {
    // A null field means that self has no such vector, and Property then reports a bad self. A
    // field that exists but holds null is a valid read and returns null.
    ScriptRef* field = ResultVectorField(self, Member);
    if (!probe && field != nullptr) ReturnObject(value, field->Get());
    return field != nullptr;
  });
}
template <int32_t Member>
bool ResultVectorSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Property(vm, self, argc, value, [&](bool probe) {
    ScriptRef* field = ResultVectorField(self, Member);
    if (!probe && field != nullptr && value != nullptr) {
      // An empty value clears the field and an object replaces it. Any other type is ignored
      // without an error and the old vector stays.
      if (value->IsEmpty() || value->Is(ScriptValueTag::Object)) *field = ScriptRef(value->IsEmpty() ? nullptr : value->AsObject());
    }
    return field != nullptr;
  });
}
bool RadiusGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Property(vm, self, argc, value, [&](bool probe) {
    float* field = CollisionRadiusField(self);
    if (!probe && field != nullptr) ReturnFloat(value, *field);
    return field != nullptr;
  });
}
bool RadiusSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Property(vm, self, argc, value, [&](bool probe) {
    float* field = CollisionRadiusField(self);
    float v = 0.0f;
    if (!probe && field != nullptr && FinitePropertyFloat(vm, value, &v)) *field = v;
    return field != nullptr;
  });
}

// ----- tables ------------------------------------------------------------------------

struct MemberRow {
  uint32_t hash;
  ScriptMethodThunk method;
  ScriptSignatureChecker checker;
  ScriptPropertyThunk getter;
  ScriptPropertyThunk setter;
};
constexpr MemberRow M(uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
  return {hash, thunk, checker, nullptr, nullptr};
}
constexpr MemberRow P(uint32_t hash, ScriptPropertyThunk getter, ScriptPropertyThunk setter) {
  return {hash, nullptr, nullptr, getter, setter};
}

constexpr MemberRow CollisionRows[] = {
    P(0x09f9c688u, &ResultVectorGet<0>, &ResultVectorSet<0>),
    P(0x7b466fd3u, &RadiusGet, &RadiusSet),
};
// The template number selects the field inside the result object, while the hash is what scripts
// look up. The first hash also appears in the collision rows, and each class resolves it in its
// own table.
constexpr MemberRow StrikeRows[] = {
    P(0x09f9c688u, &ResultVectorGet<0>, &ResultVectorSet<0>),
    P(0x03d487adu, &ResultVectorGet<1>, &ResultVectorSet<1>),
    P(0x14d14741u, &ResultVectorGet<2>, &ResultVectorSet<2>),
    P(0x1006bc1eu, &ResultVectorGet<3>, &ResultVectorSet<3>),
};
// A hash has to be unique only within its class: the first one here also opens the swept and trail
// rows, with other thunks and signatures. Rows must not be moved between classes on the strength
// of the hash alone.
constexpr MemberRow ArcRows[] = {
    M(0xc18230b6u, &ArcAccelerationThunk, &CheckSignatureVoidVector3),
    M(0x756d1168u, &ArcTrajectoryThunk, &CheckSignatureVoidVector3x4),
    M(0x6b5fef4bu, &ArcDisabledThunk, &CheckSignatureVoidBool),
    P(0x52128334u, &ArcValueGet<0>, &ArcValueSet<0>),
    P(0xaed64048u, &ArcValueGet<1>, &ArcValueSet<1>),
    P(0x886c6995u, &ArcValueGet<2>, &ArcValueSet<2>),
};
constexpr MemberRow SweptRows[] = {
    M(0xc18230b6u, &SweptEdgesThunk, &CheckSignatureVoidEntityPair),
    M(0xaf0a4d88u, &SweptPairThunk, &CheckSignatureVoidVector3Pair),
    M(0xc7c90eb9u, &SweptTimeThunk, &CheckSignatureVoidFloat),
    M(0x1f094f52u, &SweptClearThunk, &CheckSignatureVoidNoArgs),
};
constexpr MemberRow TrailRows[] = {
    M(0xc18230b6u, &TrailMotionThunk, &CheckSignatureVoidVector3Pair),
    M(0xfc4303b7u, &TrailDrainThunk, &CheckSignatureVoidArray),
};
constexpr MemberRow LightningRows[] = {
    M(0x05871c48u, &StrikeTargetThunk, &CheckSignaturePromiseEntity),
    M(0x2747110du, &StrikeAtRayThunk, &CheckSignatureVoidVector3FloatBool),
};
constexpr MemberRow BeamRows[] = {
    M(0x957aa272u, &BeamTargetThunk, &CheckSignatureVoidVector3),
};
constexpr MemberRow RibbonRows[] = {
    M(0xa5fc1077u, &SetIntensityThunk, &CheckSignatureVoidFloat),
    M(0x3bad8f90u, &SetTimeScaleThunk, &CheckSignatureVoidFloat),
};
constexpr MemberRow ParticleTrailRows[] = {
    M(0xa87aed79u, &TrailStopThunk, &CheckSignatureVoidNoArgs),
    M(0x1c627808u, &TrailStartThunk, &CheckSignatureVoidNoArgs),
};

// One table per row array, built on first use.
template <const auto& Rows>
ScriptBindingTable* BuildTable() {
  // The row count comes from the array's size, so adding a row needs no other change. The arc rows
  // give 6: indices 0 to 2 are added as methods and 3 to 5 as properties, each taking the slot of
  // its index.
  constexpr int32_t N = static_cast<int32_t>(sizeof(Rows) / sizeof(Rows[0]));
  // Each row array makes its own instance of this function and so its own static table. The
  // language runs the initialiser once, even if several threads ask first, and the returned
  // pointer stays the same on later calls.
  static ScriptBindingTableOf<N> table([](ScriptBindingTableOf<N>& t) {
    for (int32_t i = 0; i < N; ++i) {
      const MemberRow* rows = Rows;
      const int32_t slot = t.Slot(i);
      if (rows[i].method != nullptr) {
        t.AddMethod(rows[i].hash, rows[i].method, rows[i].checker, slot);
      } else {
        t.AddProperty(rows[i].hash, rows[i].getter, rows[i].setter, ScriptPropertyPlainField, slot);
      }
    }
  });
  return &table;
}

}  // namespace

// The validators of the ribbon members' call sites (the void-float,
// void-bool and void-vector ones are the shared ones).
bool CheckSignatureVoidNoArgs(ScriptCheckContext* context) { return CheckSignatureOf<Void>(context); }
// In these lists the return type comes first and the parameters follow in order, so this one is
// void with two vectors, for thunks of arity 2.
bool CheckSignatureVoidVector3Pair(ScriptCheckContext* context) {
  return CheckSignatureOf<Void, Vector3, Vector3>(context);
}
bool CheckSignatureVoidVector3x4(ScriptCheckContext* context) {
  return CheckSignatureOf<Void, Vector3, Vector3, Vector3, Vector3>(context);
}
bool CheckSignatureVoidArray(ScriptCheckContext* context) { return CheckSignatureVoidClass40ACADD9(context); }
bool CheckSignatureVoidEntityPair(ScriptCheckContext* context) {
  return CheckSignatureOf<Void, EntityType, EntityType>(context);
}
bool CheckSignatureVoidVector3FloatBool(ScriptCheckContext* context) {
  return CheckSignatureOf<Void, Vector3, Float, Bool>(context);
}
// The only validator here that expects a return value, which fits StrikeTargetThunk being the only
// thunk that writes its result.
bool CheckSignaturePromiseEntity(ScriptCheckContext* context) {
  return CheckSignatureOf<PromiseType, EntityType>(context);
}

ScriptBindingTable* RibbonScriptBindingTable(RibbonScriptClass which) {
  switch (which) {
    case RibbonScriptClass::Ribbon: return BuildTable<RibbonRows>();
    case RibbonScriptClass::ParticleTrail: return BuildTable<ParticleTrailRows>();
    case RibbonScriptClass::Beam: return BuildTable<BeamRows>();
    case RibbonScriptClass::Lightning: return BuildTable<LightningRows>();
    case RibbonScriptClass::BallisticArc: return BuildTable<ArcRows>();
    case RibbonScriptClass::SweptRibbon: return BuildTable<SweptRows>();
    case RibbonScriptClass::Trail: return BuildTable<TrailRows>();
    case RibbonScriptClass::TrailCollisionResult: return BuildTable<CollisionRows>();
    case RibbonScriptClass::StrikeResult: return BuildTable<StrikeRows>();
    case RibbonScriptClass::Count: break;
  }
  // Reached for Count and for values outside the enumeration, so callers must allow for a null
  // table. A newly added class also ends up here until it has its own case.
  return nullptr;
}

}  // namespace engine
