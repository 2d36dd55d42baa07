/*
 * Builds constant tables that tie a 32-bit hash to a method thunk or to a getter and setter pair,
 * one table for each script-visible data class. Plain fields use the shared getter and setter
 * templates; values that need a type check, a conversion or a call into the native have small
 * functions of their own, wrapped by GetterThunk, SetterThunk or MethodThunk. Method bodies take
 * their arguments from the NetCall first and touch the native only if the call has not failed. The
 * functions at the end hand out each table with its row count.
 */
#include "net/support/script/net_data_classes.h"

#include <iterator>

#include "net/replication/remote_call_channel.h"
#include "net/replication/replication_script_parts.h"

namespace engine::net_script {

namespace {

// N is deduced from the array itself, so the count follows the table when a row is added or
// removed.
template <size_t N>
const ThunkRow* Rows(const ThunkRow (&rows)[N], int32_t* count) {
  *count = static_cast<int32_t>(N);
  return rows;
}

// A property on a plain field.
template <ScriptPropertyThunk Get, ScriptPropertyThunk Set>
constexpr ThunkRow Field(uint32_t hash) {
  // The second slot is the method thunk, null for a property; method rows do the reverse and leave
  // the last two slots null.
  return {hash, nullptr, Get, Set};
}

// Floats of a self-linked record's array.
template <class Script, int32_t I>
void GetRecordFloat(typename Script::Native* native, ScriptValue* value) {
  ReturnFloat(value, native->fields.values[I]);
}
template <class Script, int32_t I>
void SetRecordFloat(ScriptVm* vm, typename Script::Native* native, const ScriptValue& value) {
  // v has no value until TakeFloatPayload succeeds; when it returns false the element keeps its
  // old number.
  float v;
  if (TakeFloatPayload(vm, value, &v)) native->fields.values[I] = v;
}
// Makes a separate thunk pair for each element: RecordFloat<L6, 5> reads and writes values[5] with
// no index passed at run time.
template <class Script, int32_t I>
constexpr ThunkRow RecordFloat(uint32_t hash) {
  return {hash, nullptr, &GetterThunk<Script, &GetRecordFloat<Script, I>>,
          &SetterThunk<Script, &SetRecordFloat<Script, I>>};
}

using R3 = FloatRecord3Script;
// A hash has meaning only within its own table: 0x23946bad is the first float here but values[1]
// in kLinkedFloatRecord3.
const ThunkRow kFloatRecord3[] = {
    Field<kFloatGetter<R3, &FloatRecord3::first>, kFloatSetter<R3, &FloatRecord3::first>>(0x23946badu),
    Field<kFloatGetter<R3, &FloatRecord3::second>, kFloatSetter<R3, &FloatRecord3::second>>(0x2d6e2c88u),
    Field<kFloatGetter<R3, &FloatRecord3::third>, kFloatSetter<R3, &FloatRecord3::third>>(0x88b8ea00u),
};

using TS = TransformSettingsScript;
using Settings = TransformReplicationSettings;
// The member pointer is a template argument, so each setting gets its own thunks and a row needs
// only the field and its hash.
template <auto F>
constexpr ThunkRow SettingsBool(uint32_t hash) {
  return Field<kBoolGetter<TS, F>, kBoolSetter<TS, F>>(hash);
}
template <auto F>
constexpr ThunkRow SettingsFloat(uint32_t hash) {
  return Field<kFloatGetter<TS, F>, kFloatSetter<TS, F>>(hash);
}
// The rows are not in hash order, so a lookup must not assume a sorted table. Each hash must stay
// with its field, or scripts would read and write a different setting.
const ThunkRow kTransformSettings[] = {
    SettingsBool<&Settings::sendPosition>(0x7e59ea4cu),
    SettingsBool<&Settings::sendRotation>(0xabca6b98u),
    SettingsBool<&Settings::sendVelocity>(0x66f6aa96u),
    SettingsBool<&Settings::sendAngularVelocity>(0x50ecf831u),
    SettingsBool<&Settings::parentRelative>(0x5ea497bau),
    SettingsBool<&Settings::rotationFirstAxisOnly>(0x23551d4eu),
    SettingsBool<&Settings::rotationTwoAxes>(0x7d655ea4u),
    SettingsBool<&Settings::boundedPosition>(0xee98ced7u),
    SettingsFloat<&Settings::positionRange>(0x4c9e32dcu),
    SettingsFloat<&Settings::positionPrecision>(0x714aa031u),
    SettingsFloat<&Settings::maxSpeed>(0x9f1da759u),
    SettingsFloat<&Settings::anglePrecision>(0xc741e83bu),
    SettingsFloat<&Settings::velocityMagnitudePrecision>(0x2b63d385u),
    SettingsFloat<&Settings::velocityDirectionPrecision>(0x11fa98e5u),
    SettingsFloat<&Settings::angularVelocityMagnitudePrecision>(0xeed34004u),
    SettingsFloat<&Settings::angularVelocityDirectionPrecision>(0xb185953fu),
    SettingsFloat<&Settings::positionDeltaRange>(0x1dc81adfu),
    SettingsFloat<&Settings::angleDeltaRange>(0xa3362a99u),
    SettingsFloat<&Settings::magnitudeDeltaRange>(0x5aaed33fu),
};

using L6 = LinkedFloatRecord6Script;
const ThunkRow kLinkedFloatRecord6[] = {
    RecordFloat<L6, 0>(0x756608c4u), RecordFloat<L6, 1>(0x5151c088u), RecordFloat<L6, 2>(0xcf7e0423u),
    RecordFloat<L6, 3>(0x80da491du), RecordFloat<L6, 4>(0x0537607cu), RecordFloat<L6, 5>(0x70fdaf0au),
};
using L3 = LinkedFloatRecord3Script;
// The template index, not the row's position, selects the element, so index and hash have to be
// changed together.
const ThunkRow kLinkedFloatRecord3[] = {
    RecordFloat<L3, 0>(0x5a870f48u),
    RecordFloat<L3, 1>(0x23946badu),
    RecordFloat<L3, 2>(0x2d6e2c88u),
};

using LO = LinkedObjectRecordScript;
void GetLinkedObject(LO::Native* native, ScriptValue* value) { ReturnObject(value, native->fields.object.Get()); }
void SetLinkedObject(ScriptVm* vm, LO::Native* native, const ScriptValue& value) {
  // An empty value is accepted as well as an object. Any other tag raises a script error and
  // returns early, which leaves the old reference in place.
  if (!value.IsEmpty() && !value.Is(ScriptValueTag::Object)) {
    RaiseNotAnObject(vm);
    return;
  }
  native->fields.object = ScriptRef(value.AsObject());
}
const ThunkRow kLinkedObjectRecord[] = {
    {0x264c31f5u, nullptr, &GetterThunk<LO, &GetLinkedObject>, &SetterThunk<LO, &SetLinkedObject>},
};

using SN = StateNotifierScript;
const ThunkRow kStateNotifier[] = {
    Field<kBoolGetter<SN, &StateNotifier::notifyScript>, kBoolSetter<SN, &StateNotifier::notifyScript>>(0xddbee3deu),
};

using RB = ReceivedFlagScript;
const ThunkRow kReceivedFlag[] = {
    Field<kBoolGetter<RB, &ReceivedFlag::value>, kBoolSetter<RB, &ReceivedFlag::value>>(0x4c124fc8u),
};

using SB = SentFlagScript;
// Writes through SetFromScript because a plain field setter would change the value without marking
// it for sending. The VM is unused, since this setter raises no error of its own.
void SetSentFlag(ScriptVm*, SB::Native* native, const ScriptValue& value) {
  native->SetFromScript(PayloadBool(value) ? 1 : 0);
}
// Only the write needs the detour; reading takes the field directly.
const ThunkRow kSentFlag[] = {
    {0x4c124fc8u, nullptr, kBoolGetter<SB, &SentFlag::value>, &SetterThunk<SB, &SetSentFlag>},
};

using RF = ReceivedFloatScript;
// The value has the hash 0x4c124fc8 in all four sent and received tables, and the settings object
// has 0x2f2d1f1e in both float tables, so a script addresses either direction the same way.
const ThunkRow kReceivedFloat[] = {
    Field<kObjectGetter<RF, &ReceivedFloat::settings>, kObjectSetter<RF, &ReceivedFloat::settings>>(0x2f2d1f1eu),
    Field<kFloatGetter<RF, &ReceivedFloat::value>, kFloatSetter<RF, &ReceivedFloat::value>>(0x4c124fc8u),
};

using SF = SentFloatScript;
void SetSentFloat(ScriptVm* vm, SF::Native* native, const ScriptValue& value) {
  float v;
  // A payload that gives no float never reaches SetFromScript, so a failed write does not mark the
  // value for sending.
  if (TakeFloatPayload(vm, value, &v)) native->SetFromScript(v);
}
const ThunkRow kSentFloat[] = {
    Field<kObjectGetter<SF, &SentFloat::settings>, kObjectSetter<SF, &SentFloat::settings>>(0x2f2d1f1eu),
    {0x4c124fc8u, nullptr, kFloatGetter<SF, &SentFloat::value>, &SetterThunk<SF, &SetSentFloat>},
};

// A remote call of a replicated object, made here or received, goes
// through its replica's owner to every connected peer.
template <class Native>
void SendCall(Native* native, NetCall& call) {
  // Fetching an argument can fail the call, so Failed is asked after the fetch and before the
  // pointer is used. The other method bodies here keep the same order.
  ScriptObject* member = call.Ref(0);
  if (!call.Failed()) SendRemoteCall(*native, ScriptRef(member));
}

// The replica member of a replicated object: its remote calls, its target
// (counted, handed to the replica's target callable) and the report of a
// timed field whose object changed.
using OR = OwnedReplicatedScript;
// Reads the held reference directly, whereas a write has to go through SetTarget.
void GetReplicaTarget(OR::Native* native, ScriptValue* value) { ReturnObject(value, native->held.Get()); }
void SetReplicaTarget(ScriptVm* vm, OR::Native* native, const ScriptValue& value) {
  // The same rule as for the linked object: empty passes on to SetTarget, and a value of another
  // type is refused before the native sees it.
  if (!value.IsEmpty() && !value.Is(ScriptValueTag::Object)) {
    RaiseNotAnObject(vm);
    return;
  }
  native->SetTarget(ScriptRef(value.AsObject()));
}
void NotifyObjectField(OR::Native* native, NetCall& call) {
  ScriptObject* watched = call.Object(0);
  if (!call.Failed()) native->NotifyObjectField(ScriptRef(watched));
}
// The number given to MethodThunk has to agree with the arguments the body reads: one for a body
// that reads index 0, two for one that reads 0 and 1.
const ThunkRow kOwnedReplicated[] = {
    {0x8e9eb028u, &MethodThunk<OR, 1, &SendCall<OR::Native>>, nullptr, nullptr},
    {0x5a46042eu, &MethodThunk<OR, 1, &NotifyObjectField>, nullptr, nullptr},
    {0x87df1239u, nullptr, &GetterThunk<OR, &GetReplicaTarget>, &SetterThunk<OR, &SetReplicaTarget>},
};

// The hub of a received object: listeners of its replicated fields and the
// address of the peer that made it.
using HB = ReplicaHubScript;
// The watched object comes first and the handler second. One check after both fetches is enough,
// and no listener is added unless both arguments were good.
void AddListener(HB::Native* native, NetCall& call) {
  ScriptObject* watched = call.Object(0);
  ScriptObject* handler = call.Ref(1);
  if (!call.Failed()) native->AddFieldListener(ScriptRef(watched), ScriptRef(handler));
}
void Creator(HB::Native* native, NetCall& call) {
  // Starts empty and is filled by BoxCreator; the cast below moves the reference into the call's
  // result, so boxed must not be used afterwards.
  ScriptRef boxed;
  native->BoxCreator(&boxed);
  call.ReturnObject(static_cast<ScriptRef&&>(boxed));
}
// Selects by owner alone, while RemoveListener narrows the choice to one watched object of that
// owner.
void RemoveListenersOf(HB::Native* native, NetCall& call) {
  ScriptObject* owner = call.Object(0);
  if (!call.Failed()) native->RemoveListenersOf(ScriptRef(owner));
}
// The order differs from AddListener: here the owner is argument 0 and the watched object argument
// 1. Both are passed on as ScriptRef, so swapping them would still compile.
void RemoveListener(HB::Native* native, NetCall& call) {
  ScriptObject* owner = call.Object(0);
  ScriptObject* watched = call.Object(1);
  if (!call.Failed()) native->RemoveFieldListener(ScriptRef(owner), ScriptRef(watched));
}
// Ignores the hub and answers an empty reference on every call.
void NoObject(HB::Native*, NetCall& call) { call.ReturnObject(ScriptRef()); }
// Any nonzero ready counts as true.
void IsReady(HB::Native* native, NetCall& call) { call.ReturnBool(native->ready != 0); }
// The remote call has the same hash, 0x8e9eb028, as in kOwnedReplicated, and both rows use the one
// SendCall template.
const ThunkRow kReplicaHub[] = {
    {0x8e9eb028u, &MethodThunk<HB, 1, &SendCall<HB::Native>>, nullptr, nullptr},
    {0xac7a6ceau, &MethodThunk<HB, 2, &AddListener>, nullptr, nullptr},
    {0xd186a4ecu, &MethodThunk<HB, 0, &Creator>, nullptr, nullptr},
    {0x1a53f9fau, &MethodThunk<HB, 1, &RemoveListenersOf>, nullptr, nullptr},
    {0xb3e0cdb9u, &MethodThunk<HB, 2, &RemoveListener>, nullptr, nullptr},
    {0x1e9c3802u, &MethodThunk<HB, 0, &NoObject>, nullptr, nullptr},
    {0xeeb05bb6u, &MethodThunk<HB, 0, &IsReady>, nullptr, nullptr},
};

}  // namespace

// The tables are local to this source file, so other code reaches them through these functions.
// They all share one signature, so a function given the wrong table would still compile and would
// bind another class's thunks.
const ThunkRow* ReplicaHubThunks(int32_t* count) { return Rows(kReplicaHub, count); }
const ThunkRow* OwnedReplicatedThunks(int32_t* count) { return Rows(kOwnedReplicated, count); }
const ThunkRow* FloatRecord3Thunks(int32_t* count) { return Rows(kFloatRecord3, count); }
const ThunkRow* TransformSettingsThunks(int32_t* count) { return Rows(kTransformSettings, count); }
const ThunkRow* LinkedFloatRecord6Thunks(int32_t* count) { return Rows(kLinkedFloatRecord6, count); }
const ThunkRow* LinkedFloatRecord3Thunks(int32_t* count) { return Rows(kLinkedFloatRecord3, count); }
const ThunkRow* LinkedObjectRecordThunks(int32_t* count) { return Rows(kLinkedObjectRecord, count); }
const ThunkRow* StateNotifierThunks(int32_t* count) { return Rows(kStateNotifier, count); }
const ThunkRow* ReceivedFlagThunks(int32_t* count) { return Rows(kReceivedFlag, count); }
const ThunkRow* SentFlagThunks(int32_t* count) { return Rows(kSentFlag, count); }
const ThunkRow* ReceivedFloatThunks(int32_t* count) { return Rows(kReceivedFloat, count); }
const ThunkRow* SentFloatThunks(int32_t* count) { return Rows(kSentFloat, count); }

}  // namespace engine::net_script
