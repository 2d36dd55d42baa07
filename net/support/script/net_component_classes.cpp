/*
 * Connects the script members of the four transform components, two receivers, a replicator and a
 * sample buffer, to their native objects. A table per class pairs each member hash with either a
 * method thunk or a getter and setter, and the accessors at the end hand out the tables with their
 * lengths. Members common to several classes are templates over the script type, so each class
 * gets thunks for its own native type. Bodies read their arguments from the NetCall or
 * ScriptValue, check them, and only then touch the native object.
 */
#include "net/support/script/net_component_classes.h"

#include <iterator>

#include "core/objects/script/part_script.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/session_script_parts.h"
#include "script/values/script_vector.h"

namespace engine::net_script {

namespace {

// The length comes from the array type, so adding or removing a row in a table needs no second
// edit.
template <size_t N>
const ThunkRow* Rows(const ThunkRow (&rows)[N], int32_t* count) {
  *count = static_cast<int32_t>(N);
  return rows;
}

// An empty value is accepted like an object, so a script can assign one to an object property. Any
// other tag, an integer for example, raises a script error, and the setters that call this then
// leave the property as it was.
bool TakesObject(ScriptVm* vm, const ScriptValue& value) {
  if (value.IsEmpty() || value.Is(ScriptValueTag::Object)) return true;
  RaiseNotAnObject(vm);
  return false;
}

// Members every component class shares: its entity as a script object, a
// new entity by name, the settings object.
template <class Script>
void GetEntity(typename Script::Native* native, ScriptValue* value) {
  ScriptRef entity;
  native->GetEntityScriptObject(&entity);
  ReturnObject(value, static_cast<ScriptRef&&>(entity));
}
template <class Script>
void SetEntity(ScriptVm* vm, typename Script::Native* native, const ScriptValue& value) {
  if (!TakesObject(vm, value)) return;
  // The local reference holds the object for the whole call, whatever the native side does with
  // its former entity meanwhile.
  const ScriptRef ref(value.AsObject());
  native->SetEntityFromScriptRef(&ref);
}
template <class Script>
void CreateEntity(typename Script::Native* native, NetCall& call) {
  const EngineString& name = call.String(0);
  // A bad argument is recorded in the call, not returned, so Failed has to be asked after the
  // fetch and before the name is used.
  if (!call.Failed()) native->CreateEntity(name.CStr());
}
template <class Script>
void GetSettings(typename Script::Native* native, ScriptValue* value) {
  ReturnObject(value, native->settings.ref.Get());
}
template <class Script>
void SetSettings(ScriptVm* vm, typename Script::Native* native, const ScriptValue& value) {
  if (TakesObject(vm, value)) native->settings.ref = ScriptRef(value.AsObject());
}
// The hash is the same in every class that has this row, so a script reaches the entity alike on
// all four components; only the native type behind the thunks differs.
template <class Script>
constexpr ThunkRow EntityRow() {
  return {0x9a5e2683u, nullptr, &GetterThunk<Script, &GetEntity<Script>>, &SetterThunk<Script, &SetEntity<Script>>};
}
template <class Script>
constexpr ThunkRow CreateEntityRow() {
  return {0xa880d0d3u, &MethodThunk<Script, 1, &CreateEntity<Script>>, nullptr, nullptr};
}
template <class Script>
constexpr ThunkRow SettingsRow() {
  return {0xb55a2253u, nullptr, &GetterThunk<Script, &GetSettings<Script>>, &SetterThunk<Script, &SetSettings<Script>>};
}

// The receivers' switches.
template <class Script>
void GetEnabled(typename Script::Native* native, ScriptValue* value) { ReturnBool(value, native->IsEnabled()); }
template <class Script>
void SetEnabled(ScriptVm*, typename Script::Native* native, const ScriptValue& value) {
  native->SetEnabled(PayloadBool(value));
}
template <class Script>
void SetApplyPosition(ScriptVm*, typename Script::Native* native, const ScriptValue& value) {
  native->SetApplyPosition(PayloadBool(value));
}
template <class Script>
void SetApplyRotation(ScriptVm*, typename Script::Native* native, const ScriptValue& value) {
  native->SetApplyRotation(PayloadBool(value));
}
// Position and rotation are read straight from their fields but written through the native
// setters, so whatever those do besides storing the flag also happens on a script write. The
// enabled switch goes through native methods both ways.
template <class Script>
constexpr ThunkRow SwitchRows[] = {
    {0x0366f56au, nullptr, &GetterThunk<Script, &GetEnabled<Script>>, &SetterThunk<Script, &SetEnabled<Script>>},
    {0xe6a44dc1u, nullptr, kBoolGetter<Script, &TransformReceiver::applyPosition>,
     &SetterThunk<Script, &SetApplyPosition<Script>>},
    {0x1c30b41bu, nullptr, kBoolGetter<Script, &TransformReceiver::applyRotation>,
     &SetterThunk<Script, &SetApplyRotation<Script>>},
};

// This and the three helpers below serve plain fields: both thunks are generated from the member
// pointer, and no component code runs on a write. A field whose change must trigger work needs its
// own setter, as the switches have. The field may belong to a base, as velocityRef of
// TransformReceiver does.
template <class Script, auto Field>
constexpr ThunkRow ObjectRow(uint32_t hash) {
  return {hash, nullptr, kObjectGetter<Script, Field>, kObjectSetter<Script, Field>};
}
template <class Script, auto Field>
constexpr ThunkRow FloatRow(uint32_t hash) {
  return {hash, nullptr, kFloatGetter<Script, Field>, kFloatSetter<Script, Field>};
}
template <class Script, auto Field>
constexpr ThunkRow BoolRow(uint32_t hash) {
  return {hash, nullptr, kBoolGetter<Script, Field>, kBoolSetter<Script, Field>};
}
template <class Script, auto Field>
constexpr ThunkRow IntRow(uint32_t hash) {
  return {hash, nullptr, kIntGetter<Script, Field>, kIntSetter<Script, Field>};
}

// The smoothing receiver.
using SR = SmoothingReceiverScript;
using Smoothing = SmoothingTransformReceiver;
// Link is a pointer to the member that holds the curve, so one getter and setter pair serves both
// the position and the rotation curve.
template <auto Link>
void GetCurve(SR::Native* native, ScriptValue* value) {
  ReturnObject(value, (native->*Link).ref.Get());
}
template <auto Link>
void SetCurve(ScriptVm* vm, SR::Native* native, const ScriptValue& value) {
  if (TakesObject(vm, value)) (native->*Link).ref = ScriptRef(value.AsObject());
}
template <auto Link>
constexpr ThunkRow CurveRow(uint32_t hash) {
  return {hash, nullptr, &GetterThunk<SR, &GetCurve<Link>>, &SetterThunk<SR, &SetCurve<Link>>};
}
// Makes a new script vector on each call, so a script that asks every frame creates an object
// every frame.
void ReturnVector(NetCall& call, const Float3& value) {
  ScriptRef vector;
  NewScriptVector3(value, &vector);
  call.ReturnObject(static_cast<ScriptRef&&>(vector));
}
// Zero before the smoothers exist.
void CorrectionVelocity(SR::Native* native, NetCall& call) {
  ReturnVector(call, native->positionSmoother ? native->positionSmoother->correctionVelocity : Float3{});
}
void TargetVelocity(SR::Native* native, NetCall& call) {
  ReturnVector(call, native->positionSmoother ? native->positionSmoother->targetVelocity : Float3{});
}
void CorrectionAngularVelocity(SR::Native* native, NetCall& call) {
  ReturnVector(call, native->rotationSmoother ? native->rotationSmoother->correctionAngularVelocity : Float3{});
}
void TargetAngularVelocity(SR::Native* native, NetCall& call) {
  ReturnVector(call, native->rotationSmoother ? native->rotationSmoother->targetAngularVelocity : Float3{});
}
void SmoothingError(SR::Native* native, NetCall& call) {
  const PositionSmoother* smoother = native->positionSmoother.get();
  // The distance still to be covered: with the target at (3, 0, 4) and the current position at the
  // origin it is 5. A result of 0 means either that the target is reached or that there is no
  // position smoother yet.
  call.ReturnFloat(smoother != nullptr ? Distance(smoother->target, smoother->current) : 0.0f);
}
void ReceivedTransform(SR::Native* native, NetCall& call) {
  ScriptRef matrix;
  NewScriptMatrix4(&matrix, &native->transform);
  call.ReturnObject(static_cast<ScriptRef&&>(matrix));
}
void CreateSmoothers(SR::Native* native, NetCall&) { native->CreateSmoothers(); }

// Two methods here are also in the interpolating receiver's table with other bodies: 0xc911a376
// gives the smoothing error here and the lag distance there, and 0x81807ce8 creates the smoothers
// here and does nothing there. Scripts can thus call both without knowing which receiver they
// hold, so their hashes and argument counts must stay equal in the two tables.
const ThunkRow kSmoothingReceiver[] = {
    SettingsRow<SR>(),
    EntityRow<SR>(),
    CreateEntityRow<SR>(),
    SwitchRows<SR>[0],
    SwitchRows<SR>[1],
    SwitchRows<SR>[2],
    CurveRow<&Smoothing::positionCurve>(0x8fd04becu),
    CurveRow<&Smoothing::rotationCurve>(0x832b7077u),
    FloatRow<SR, &Smoothing::snapDistance>(0x305edf4bu),
    FloatRow<SR, &Smoothing::snapHorizontalDistance>(0x3b04f7cau),
    FloatRow<SR, &Smoothing::minCorrection>(0x026166cfu),
    FloatRow<SR, &Smoothing::snapAngle>(0x876a2039u),
    FloatRow<SR, &Smoothing::minAngle>(0xd8ba3255u),
    ObjectRow<SR, &TransformReceiver::velocityRef>(0xf7255143u),
    ObjectRow<SR, &TransformReceiver::angularVelocityRef>(0x7a132011u),
    {0x654eea21u, &MethodThunk<SR, 0, &CorrectionVelocity>, nullptr, nullptr},
    {0x3543169cu, &MethodThunk<SR, 0, &CorrectionAngularVelocity>, nullptr, nullptr},
    {0xc911a376u, &MethodThunk<SR, 0, &SmoothingError>, nullptr, nullptr},
    {0x86be5a74u, &MethodThunk<SR, 0, &TargetVelocity>, nullptr, nullptr},
    {0xd4ae0e3cu, &MethodThunk<SR, 0, &TargetAngularVelocity>, nullptr, nullptr},
    {0x53ddb204u, &MethodThunk<SR, 0, &ReceivedTransform>, nullptr, nullptr},
    {0x81807ce8u, &MethodThunk<SR, 0, &CreateSmoothers>, nullptr, nullptr},
};

// Both transform components take their parent table from a parent-table
// object: none for a missing or destroyed object or one without a table.
template <class Native>
void SetParentTableFrom(Native* native, NetCall& call) {
  ScriptObject* object = call.Object(0);
  // A failed argument leaves the present table in place, while a null object goes on and clears
  // it.
  if (call.Failed()) return;
  const ParentTableHolder* holder =
      object != nullptr && !object->IsDestroyed() ? ParentTableObjectScript::NativeOf(object) : nullptr;
  native->SetParentTable(holder != nullptr ? holder->table : nullptr);
}

// The interpolating receiver.
using IR = InterpolatingReceiverScript;
using Interpolating = InterpolatingTransformReceiver;
// Stands in for smoother creation, so that the call shared with the smoothing receiver is valid
// here too.
void Nothing(IR::Native*, NetCall&) {}
void LagDistance(IR::Native* native, NetCall& call) { call.ReturnFloat(native->GetLagDistance()); }
void LogState(IR::Native* native, NetCall&) { native->LogState(); }

// Unlike the smoothing receiver, this one offers no angular velocity property, curves or snap
// limits; its tuning is the offset smoothing and the velocity window. Method 0x64dff1a4 takes no
// argument here but a peer address in the replicator's table.
const ThunkRow kInterpolatingReceiver[] = {
    SettingsRow<IR>(),
    EntityRow<IR>(),
    CreateEntityRow<IR>(),
    SwitchRows<IR>[0],
    SwitchRows<IR>[1],
    SwitchRows<IR>[2],
    {0x81807ce8u, &MethodThunk<IR, 0, &Nothing>, nullptr, nullptr},
    {0xc911a376u, &MethodThunk<IR, 0, &LagDistance>, nullptr, nullptr},
    {0x348274b0u, &MethodThunk<IR, 1, &SetParentTableFrom<IR::Native>>, nullptr, nullptr},
    ObjectRow<IR, &TransformReceiver::velocityRef>(0xf7255143u),
    BoolRow<IR, &Interpolating::offsetSmoothing>(0x1fed4b3du),
    FloatRow<IR, &Interpolating::offsetDecaySpeed>(0x6a04909cu),
    FloatRow<IR, &Interpolating::maxOffset>(0x3cac1c34u),
    BoolRow<IR, &Interpolating::writeVelocityToInfo>(0x64e40552u),
    IntRow<IR, &Interpolating::velocityWindow>(0x048b19a4u),
    {0x64dff1a4u, &MethodThunk<IR, 0, &LogState>, nullptr, nullptr},
};

// The replicator.
using TR = TransformReplicatorScript;
// The property is one bit of the flags byte, so it cannot use the plain field helpers, and the
// setter must change that bit alone.
void GetChangeDriven(TR::Native* native, ScriptValue* value) {
  ReturnBool(value, (native->flags & TransformReplicator::kChangeDriven) != 0);
}
void SetChangeDriven(ScriptVm*, TR::Native* native, const ScriptValue& value) {
  if (PayloadBool(value)) {
    native->flags |= TransformReplicator::kChangeDriven;
  } else {
    // The complement is computed as an int, so it is narrowed back to a byte before the mask is
    // applied. For a flag of 0x02 the mask would be 0xfd, which clears that bit and keeps the
    // other seven.
    native->flags &= static_cast<uint8_t>(~TransformReplicator::kChangeDriven);
  }
}
void TracePeerEntry(TR::Native* native, NetCall& call) {
  ScriptObject* object = call.Object(0);
  // A null or destroyed object ends the call quietly; only an argument that fails the fetch counts
  // as an error. The destroyed test comes before NativeOf, so the native part of a dead object is
  // never asked for.
  if (call.Failed() || object == nullptr || object->IsDestroyed()) return;
  if (const PeerRef* peer = PeerAddressScript::NativeOf(object)) native->TracePeerEntry(*peer);
}
const ThunkRow kTransformReplicator[] = {
    ObjectRow<TR, &TransformReplicator::velocityRef>(0xf7255143u),
    {0xd1ece5a1u, nullptr, &GetterThunk<TR, &GetChangeDriven>, &SetterThunk<TR, &SetChangeDriven>},
    ObjectRow<TR, &TransformReplicator::angularVelocityRef>(0x7a132011u),
    SettingsRow<TR>(),
    EntityRow<TR>(),
    CreateEntityRow<TR>(),
    {0x348274b0u, &MethodThunk<TR, 1, &SetParentTableFrom<TR::Native>>, nullptr, nullptr},
    {0x64dff1a4u, &MethodThunk<TR, 1, &TracePeerEntry>, nullptr, nullptr},
};

// The remote transform buffer.
using RB = RemoteTransformBufferScript;
void AddSample(RB::Native* native, NetCall& call) {
  ScriptObject* transform = call.Object(0);
  // Both arguments are fetched before the one Failed check, which therefore covers the transform
  // and the time together.
  const int32_t time = call.Int(1);
  if (call.Failed()) return;
  const Matrix4* matrix = transform != nullptr && !transform->IsDestroyed() ? GetBoxedMatrixOf(transform) : nullptr;
  // An object that is missing, destroyed or without a boxed matrix is ignored without an error,
  // unlike a matrix with bad numbers, which raises one below.
  if (matrix == nullptr) return;
  // The buffered matrix becomes the entity's world matrix as it plays.
  if (!IsFiniteMatrix(*matrix)) {
    // A single NaN or infinite element rejects the whole sample, and the buffer keeps what it had.
    RaiseScriptError(call.Vm(), "RemoteTransformBuffer.AddSample: the transform is not finite");
    return;
  }
  // Script integers are signed, while the buffer's clock is unsigned. The cast keeps the bits, so
  // a time past the signed range survives the trip: -2147483648 arrives as 2147483648.
  native->AddSample(*matrix, static_cast<uint32_t>(time));
}
// The three delays are plain fields, so a script write takes effect without any range check here.
// Of the shared rows only the entity is offered; there is no settings object and no creation by
// name.
const ThunkRow kRemoteTransformBuffer[] = {
    IntRow<RB, &RemoteTransformBuffer::delayMs>(0x461e26ffu),
    IntRow<RB, &RemoteTransformBuffer::minLeadMs>(0x740c824au),
    IntRow<RB, &RemoteTransformBuffer::maxLeadMs>(0x26d978c4u),
    {0x3f3e031eu, &MethodThunk<RB, 2, &AddSample>, nullptr, nullptr},
    EntityRow<RB>(),
};

}  // namespace

// The tables are constants that live as long as the program, so callers may keep the pointer and
// free nothing. The count is written on every call and must not be null.
const ThunkRow* SmoothingReceiverThunks(int32_t* count) { return Rows(kSmoothingReceiver, count); }
const ThunkRow* InterpolatingReceiverThunks(int32_t* count) { return Rows(kInterpolatingReceiver, count); }
const ThunkRow* TransformReplicatorThunks(int32_t* count) { return Rows(kTransformReplicator, count); }
const ThunkRow* RemoteTransformBufferThunks(int32_t* count) { return Rows(kRemoteTransformBuffer, count); }

}  // namespace engine::net_script
