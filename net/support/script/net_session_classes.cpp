/*
 * Supplies the bodies that run when a script uses a member of the session's connection, replica,
 * playback and pair-container classes, with the tables that tie each body to a member hash. A
 * method call comes through MethodThunk, which checks the argument count and finds the native
 * part; the body then reads its arguments through NetCall, stops if a read failed, calls the
 * native and hands back the answer. Peers, link samples and times leave as newly boxed objects.
 * The bodies keep no state of their own: whatever lasts lives in the natives. The functions at the
 * end give out the tables.
 */
#include "net/support/script/net_session_classes.h"

#include <iterator>

#include "engine/stream.h"
#include "net/session/session_manager.h"
#include "net/session/session_script_parts.h"
#include "net/support/script/net_file_objects.h"
#include "script/binding/thunk.h"
#include "script/utility/byte_reader.h"
#include "script/utility/time_classes.h"

namespace engine::net_script {

namespace {

// Taking the array by reference lets the compiler deduce N, so the count follows the table when
// rows come or go; for kRemoteNetObject it is 4. The pointer outlives the call because the tables
// passed in are static.
template <size_t N>
const ThunkRow* Rows(const ThunkRow (&rows)[N], int32_t* count) {
  *count = static_cast<int32_t>(N);
  return rows;
}

// Getter and setter stay null, which sets a method row apart from a property row. Arity must cover
// the highest argument index Body reads: a body that calls call.Int(1) needs 2, since the thunk
// refuses any other count before Body runs.
template <class Script, int32_t Arity, void (*Body)(typename Script::Native*, NetCall&)>
constexpr ThunkRow Method(uint32_t hash) {
  return {hash, &MethodThunk<Script, Arity, Body>, nullptr, nullptr};
}

// The peer of an address argument; null (after a failed read, or for an
// object that is no address) stops the member.
const PeerRef* PeerArgument(NetCall& call, int32_t i) {
  ScriptObject* object = call.Object(i);
  // NativeOf still answers for a destroyed object whose native part remains, so destruction is
  // tested here. The pointer returned leads into the argument's own native part and adds no count:
  // use it during this call and do not store it.
  if (call.Failed() || object == nullptr || object->IsDestroyed()) return nullptr;
  return NativeOf<PeerAddressScript>(object);
}

// Box fills the empty reference and the move passes its count to the result, so nothing is left to
// release here. ReturnSample and ReturnTime work the same way.
void ReturnAddress(NetCall& call, const PeerRef& peer) {
  ScriptRef boxed;
  PeerAddressScript::Box(&boxed, peer);
  call.ReturnObject(static_cast<ScriptRef&&>(boxed));
}
void ReturnSample(NetCall& call, const PeerStatsEntry& entry) {
  ScriptRef boxed;
  LinkSampleScript::Box(&boxed, entry);
  call.ReturnObject(static_cast<ScriptRef&&>(boxed));
}
void ReturnTime(NetCall& call, uint64_t time) {
  ScriptRef boxed;
  script::NewScriptTimePoint(&boxed, &time);
  call.ReturnObject(static_cast<ScriptRef&&>(boxed));
}

constexpr const char* kBadPlaybackSlot = "the object slot is outside 0..63";

// The call-target slots of both replicas: a slot holds the class of the
// object a script passes; slots outside 0..63 raise the script error.
template <class Native>
void SetSlotObject(Native* native, NetCall& call) {
  // All arguments are read before the single Failed() test, which covers every read made so far.
  // Nothing may reach the native before that test.
  ScriptObject* object = call.Object(0);
  const int32_t slot = call.Int(1);
  if (call.Failed()) return;
  // The slot goes to the native as it came; unlike SetObjectSlot further down, this body takes no
  // answer and raises no error itself.
  native->SetSlotObject(ScriptRef(object), slot);
}
template <class Native>
void GetSlotObject(Native* native, NetCall& call) {
  const int32_t slot = call.Int(0);
  if (call.Failed()) return;
  const ScriptRef* held = native->GetSlotObject(slot);
  // A null pointer from the native turns into a null object for the script. Otherwise the
  // reference is copied, so the slot keeps its own count while the result takes over the copy's.
  call.ReturnObject(held != nullptr ? ScriptRef(*held) : ScriptRef());
}
template <class Native>
void ClearSlot(Native* native, NetCall& call) {
  const int32_t slot = call.Int(0);
  if (!call.Failed()) native->ClearCallTarget(slot);
}

// The connector.
using CS = ClientReplicaScript;
using CN = CS::Native;
void Connect(CN* native, NetCall& call) {
  const EngineString& local = call.String(0);
  const EngineString& remote = call.String(1);
  if (call.Failed()) return;
  // The outcome reaches the script only as this text; the body raises no error of its own when
  // connecting does not succeed.
  const EngineString text = native->Connect(local.View(), remote.View());
  call.ReturnString(text.View());
}
// Passes the script's text to DisconnectAll. ConnectorDisconnect below is the variant without text
// and calls Disconnect instead.
void Release(CN* native, NetCall& call) {
  const EngineString& reason = call.String(0);
  if (!call.Failed()) native->DisconnectAll(reason.View());
}
void SendToAddress(CN* native, NetCall& call) {
  const EngineString& address = call.String(0);
  ScriptObject* query = call.Object(1);
  if (!call.Failed()) native->SendQuery(address.View(), ScriptRef(query));
}
void IsConnected(CN* native, NetCall& call) { call.ReturnBool(native->IsConnected()); }
void IsConnecting(CN* native, NetCall& call) { call.ReturnBool(native->IsConnecting()); }
void LinkLabel(CN* native, NetCall& call) {
  const EngineString text = native->GetPeerStatusText();
  call.ReturnString(text.View());
}
void ConnectorSample(CN* native, NetCall& call) {
  // With a null or destroyed address the body ends without setting a result or raising an error.
  // HostDisconnect treats such an address the same way and closes nothing.
  if (const PeerRef* peer = PeerArgument(call, 0)) ReturnSample(call, native->GetPeerStats(*peer));
}
void SetName(CN* native, NetCall& call) {
  const EngineString& name = call.String(0);
  if (!call.Failed()) native->SetName(name.View());
}
void ConnectorDisconnect(CN* native, NetCall&) { native->Disconnect(); }

// A hash identifies a member only within its own table. 0x827c793d is Connect with two arguments
// here but OpenByName with one in kRecordingPlayback, and 0xf03df84a is SetName here but SendTo
// for the host.
const ThunkRow kConnector[] = {
    Method<CS, 2, &Connect>(0x827c793du),
    Method<CS, 1, &Release>(0x57540dd4u),
    Method<CS, 2, &SendToAddress>(0xf975be16u),
    Method<CS, 0, &IsConnected>(0x4646b49cu),
    Method<CS, 0, &IsConnecting>(0xf391bc29u),
    Method<CS, 0, &LinkLabel>(0x9b41a742u),
    Method<CS, 1, &ConnectorSample>(0x442cf534u),
    Method<CS, 1, &SetName>(0xf03df84au),
    Method<CS, 0, &ConnectorDisconnect>(0xb393649au),
    Method<CS, 2, &SetSlotObject<CN>>(0x1cc56e50u),
    Method<CS, 1, &ClearSlot<CN>>(0x1c9144cdu),
    Method<CS, 1, &GetSlotObject<CN>>(0x11bd553du),
};

// The host replica.
using HS = HostReplicaScript;
using HN = HS::Native;
void GetMode(HN* native, ScriptValue* value) { ReturnInt(value, native->GetRole()); }
// PayloadInt copies the 32 payload bits without looking at the value's tag, so a float 1.0 would
// arrive as 1065353216, not 1.
void SetMode(ScriptVm*, HN* native, const ScriptValue& value) { native->SetRole(PayloadInt(value)); }
void Query(HN* native, NetCall& call) {
  const EngineString& text = call.String(0);
  if (call.Failed()) return;
  const EngineString answer = native->Query(text.View());
  call.ReturnString(answer.View());
}
// Hosting, which the session script starts: the address text in, the
// address bound (or the empty text) out.
void StartHosting(HN* native, NetCall& call) {
  const EngineString& address = call.String(0);
  if (call.Failed()) return;
  const EngineString text = native->Listen(address.View());
  call.ReturnString(text.View());
}
void Hold(HN* native, NetCall& call) {
  ScriptObject* object = call.Ref(0);
  // Ref's count lasts only until the call ends; the reference stored in heldObject is what keeps
  // the object afterwards. Holding another object replaces it, and a null argument leaves the
  // field empty.
  if (!call.Failed()) native->heldObject = ScriptRef(object);
}
void GetTime(HN* native, NetCall& call) { ReturnTime(call, native->GetTime()); }
void Stop(HN* native, NetCall&) { native->Stop(); }
void SendTo(HN* native, NetCall& call) {
  const PeerRef* peer = PeerArgument(call, 0);
  const EngineString& text = call.String(1);
  // The text is read before the peer is tested, so a null address does not hide a wrong type in
  // the second argument. With a null address and a good text, nothing is sent.
  if (peer == nullptr || call.Failed()) return;
  native->SendText(*peer, text.View());
}
void HostDisconnect(HN* native, NetCall& call) {
  if (const PeerRef* peer = PeerArgument(call, 0)) native->CloseConnection(*peer);
}
void ServerAddress(HN* native, NetCall& call) { ReturnAddress(call, native->GetServerAddress()); }

// The first row is a property: its method is null and its accessors go through GetRole and
// SetRole.
const ThunkRow kHostReplica[] = {
    {0xaa2c1adau, nullptr, &GetterThunk<HS, &GetMode>, &SetterThunk<HS, &SetMode>},
    Method<HS, 1, &Query>(0xef8ee4eeu),
    Method<HS, 2, &SetSlotObject<HN>>(0x1cc56e50u),
    Method<HS, 1, &ClearSlot<HN>>(0x1c9144cdu),
    Method<HS, 1, &GetSlotObject<HN>>(0x11bd553du),
    Method<HS, 1, &Hold>(0x892a7980u),
    Method<HS, 0, &GetTime>(0x4a0f12beu),
    Method<HS, 0, &Stop>(0x8c30f186u),
    Method<HS, 2, &SendTo>(0xf03df84au),
    Method<HS, 1, &HostDisconnect>(0xb393649au),
    Method<HS, 0, &ServerAddress>(0x2d595bedu),
    Method<HS, 1, &StartHosting>(0xa55a4d2eu),
};

// The connection objects: the remote call sends the bound member's class
// as the call; the address is the connection's.
template <class Native>
void Address(Native* native, NetCall& call) {
  // Needs a native with GetId(). The natives that keep their address as a script object have
  // bodies of their own, ModedAddress and PlaybackAddress.
  ReturnAddress(call, native->GetId());
}
template <class Native>
void CallRemote(Native* native, NetCall& call) {
  // Ref keeps the message counted until the body has returned, so it stays alive even if the
  // native's work drops the script's last reference to it.
  ScriptObject* message = call.Ref(0);
  if (!call.Failed()) native->Call(ScriptRef(message));
}
// The remote objects' two times, each boxed as a new time value.
template <class Native>
void RemoteTime(Native* native, NetCall& call) {
  ReturnTime(call, native->GetTime());
}
template <class Native>
void PeerTime(Native* native, NetCall& call) {
  ReturnTime(call, native->GetPeerTime());
}

using VS = ConnectionViewScript;
using VN = VS::Native;
// The text goes to the native's Disconnect, so this is the view's disconnect member and not a way
// to send text.
void PassText(VN* native, NetCall& call) {
  const EngineString& text = call.String(0);
  if (!call.Failed()) native->Disconnect(text.View());
}
void HasLinkValue(VN* native, NetCall& call) { call.ReturnBool(native->HasRecentEvents()); }
void Describe(VN* native, NetCall& call) {
  const EngineString text = native->GetAddress();
  call.ReturnString(text.View());
}
void ViewSample(VN* native, NetCall& call) { ReturnSample(call, native->GetPeerStats()); }

const ThunkRow kConnectionView[] = {
    Method<VS, 0, &Address<VN>>(0xa35a248eu),
    Method<VS, 1, &CallRemote<VN>>(0x8e9eb028u),
    Method<VS, 1, &PassText>(0x2c3e9fafu),
    Method<VS, 0, &HasLinkValue>(0x3435493fu),
    Method<VS, 0, &Describe>(0xed3e8147u),
    Method<VS, 0, &ViewSample>(0xaf630d9au),
};

using RS = RemoteNetObjectScript;
using RN = RS::Native;
const ThunkRow kRemoteNetObject[] = {
    Method<RS, 1, &CallRemote<RN>>(0x8e9eb028u),
    Method<RS, 0, &Address<RN>>(0xa35a248eu),
    Method<RS, 0, &RemoteTime<RN>>(0x2e60434cu),
    Method<RS, 0, &PeerTime<RN>>(0xb0e852e0u),
};

// The remote object with a mode: its times and remote call as the other
// remote objects have them; its own address, copied out; the mode as
// scripts set it.
using MS = ModedRemoteObjectScript;
using MN = MS::Native;
void ModedAddress(MN* native, NetCall& call) {
  ScriptObject* object = native->address.Get();
  // The address is itself a script object, so it may be missing or destroyed. The script then gets
  // a box of a default PeerRef, never null.
  const PeerRef* peer = object != nullptr && !object->IsDestroyed() ? NativeOf<PeerAddressScript>(object) : nullptr;
  ReturnAddress(call, peer != nullptr ? *peer : PeerRef{});
}
void GetModedMode(MN* native, ScriptValue* value) { ReturnInt(value, native->mode); }
void SetModedMode(ScriptVm*, MN* native, const ScriptValue& value) { native->mode = PayloadInt(value); }

// The four method hashes are those of kRemoteNetObject, so a script uses both kinds alike; only
// the address body differs, and the mode property is added.
const ThunkRow kModedRemoteObject[] = {
    Method<MS, 0, &RemoteTime<MN>>(0x2e60434cu),
    Method<MS, 0, &PeerTime<MN>>(0xb0e852e0u),
    Method<MS, 1, &CallRemote<MN>>(0x8e9eb028u),
    Method<MS, 0, &ModedAddress>(0xa35a248eu),
    {0xaa2c1adau, nullptr, &GetterThunk<MS, &GetModedMode>, &SetterThunk<MS, &SetModedMode>},
};

// The recording playback's open-by-name answers no object whatever it is
// given. A start plays the bytes of a loaded file object; slots outside
// 0..63 raise the script error.
using PS = RecordingPlaybackScript;
using PN = PS::Native;

// The argument is never read, so its type is not tested here, though the thunk still insists on
// exactly one.
void OpenByName(PN*, NetCall& call) { call.ReturnObject(ScriptRef()); }
void StartPlayback(PN* native, NetCall& call) {
  ScriptObject* source = call.Object(0);
  if (call.Failed()) return;
  // A reader's stream is counted while the playback uses it; a file object
  // is copied, since it may go first.
  std::shared_ptr<ByteStream> stream = StreamOfByteReader(source);
  // The file object is asked only when the source gave no reader stream and is still alive. The
  // bytes belong to that object, hence the copy below.
  const std::vector<uint8_t>* bytes =
      stream == nullptr && source != nullptr && !source->IsDestroyed() ? BytesOfFileObject(source) : nullptr;
  if (bytes != nullptr) {
    auto copy = std::make_shared<MemoryStream>();
    // Writing moves the position past the bytes, so the stream is set back to 0 for the playback
    // to read from the start. If either step fails, stream stays null.
    if (copy->Write(bytes->data(), bytes->size()) && copy->Seek(0) == 0) stream = std::move(copy);
  }
  ScriptRef peer;
  // The native is called even with a null stream. If it leaves peer empty, the script receives a
  // null object.
  native->StartPlayback(&peer, call.Vm(), std::move(stream), SessionManager::GetConnectionManager());
  call.ReturnObject(static_cast<ScriptRef&&>(peer));
}
void StopPlayback(PN* native, NetCall&) { native->StopPlayback(); }
// The object slots of the playback and of the pair container.
template <class Native>
void SetObjectSlot(Native* native, NetCall& call) {
  ScriptObject* object = call.Object(0);
  const int32_t slot = call.Int(1);
  if (call.Failed()) return;
  // The native's false means the slot was refused. The error raised here is not a failed argument
  // read, so it reaches the caller through EndCall.
  if (!native->SetSlotObject(ScriptRef(object), slot)) RaiseScriptError(call.Vm(), kBadPlaybackSlot);
}
template <class Native>
void ClearObjectSlot(Native* native, NetCall& call) {
  const int32_t slot = call.Int(0);
  // The order of the test matters: after a failed read the native is not touched and no second
  // error is raised.
  if (!call.Failed() && !native->ClearSlot(slot)) RaiseScriptError(call.Vm(), kBadPlaybackSlot);
}
template <class Native>
void GetObjectSlot(Native* native, NetCall& call) {
  const int32_t slot = call.Int(0);
  if (call.Failed()) return;
  const ScriptRef* held = native->GetSlotObject(slot);
  // A null pointer means a bad slot, such as 64, and raises the error; a pointer to an empty
  // reference means a valid slot with nothing in it, and gives a null object.
  if (held == nullptr) {
    RaiseScriptError(call.Vm(), kBadPlaybackSlot);
    return;
  }
  call.ReturnObject(ScriptRef(*held));
}
const ThunkRow kRecordingPlayback[] = {
    Method<PS, 1, &OpenByName>(0x827c793du),
    Method<PS, 1, &StartPlayback>(0x23142dfcu),
    Method<PS, 0, &StopPlayback>(0x57540dd4u),
    Method<PS, 2, &SetObjectSlot<PN>>(0x1cc56e50u),
    Method<PS, 1, &ClearObjectSlot<PN>>(0x1c9144cdu),
    Method<PS, 1, &GetObjectSlot<PN>>(0x11bd553du),
};

// The recorded peer of a playback: the recording's time, its own address
// and the remote call every remote object takes (which goes nowhere). The
// address comes back as a new object: a script that writes the one it got
// must not move the peer's own.
using BS = PlaybackRemoteObjectScript;
using BN = BS::Native;
void PlaybackAddress(BN* native, NetCall& call) {
  ScriptObject* object = native->address.Get();
  const PeerRef* peer = object != nullptr && !object->IsDestroyed() ? NativeOf<PeerAddressScript>(object) : nullptr;
  ReturnAddress(call, peer != nullptr ? *peer : PeerRef{});
}
const ThunkRow kPlaybackRemoteObject[] = {
    Method<BS, 0, &RemoteTime<BN>>(0x2e60434cu),
    Method<BS, 1, &CallRemote<BN>>(0x8e9eb028u),
    Method<BS, 0, &PlaybackAddress>(0xa35a248eu),
};

// The container with a pair binding keeps both objects counted.
using CB = PairContainerScript;
void BindPair(CB::Native* native, NetCall& call) {
  ScriptObject* first = call.Object(0);
  ScriptObject* second = call.Object(1);
  // Both arguments are checked before either field changes, so a bad second argument leaves the
  // earlier pair whole.
  if (call.Failed()) return;
  native->first = ScriptRef(first);
  native->second = ScriptRef(second);
}
// The slot templates are shared with the playback; they need a native whose SetSlotObject and
// ClearSlot answer false for a refused slot.
const ThunkRow kPairContainer[] = {
    Method<CB, 2, &BindPair>(0xc9f2dd98u),
    Method<CB, 2, &SetObjectSlot<CB::Native>>(0x1cc56e50u),
    Method<CB, 1, &ClearObjectSlot<CB::Native>>(0x1c9144cdu),
    Method<CB, 1, &GetObjectSlot<CB::Native>>(0x11bd553du),
};

}  // namespace

// The tables are local to this file, so these functions are the way to reach them. A new table
// needs one here and a declaration in the header.
const ThunkRow* ModedRemoteObjectThunks(int32_t* count) { return Rows(kModedRemoteObject, count); }
const ThunkRow* RecordingPlaybackThunks(int32_t* count) { return Rows(kRecordingPlayback, count); }
const ThunkRow* PlaybackRemoteObjectThunks(int32_t* count) { return Rows(kPlaybackRemoteObject, count); }
const ThunkRow* PairContainerThunks(int32_t* count) { return Rows(kPairContainer, count); }

const ThunkRow* ConnectorThunks(int32_t* count) { return Rows(kConnector, count); }
const ThunkRow* HostReplicaThunks(int32_t* count) { return Rows(kHostReplica, count); }
const ThunkRow* ConnectionViewThunks(int32_t* count) { return Rows(kConnectionView, count); }
const ThunkRow* RemoteNetObjectThunks(int32_t* count) { return Rows(kRemoteNetObject, count); }

}  // namespace engine::net_script
