/*
 * Ties one replica to a connection manager: the joining handshake, remote calls, each frame's work
 * and the teardown. A client sends a Hello with its class pairs on attaching; the host checks them
 * and answers with a Welcome, whose session value, tick rate, peer id and class records the client
 * applies before its listeners hear of the join. Remote calls travel as an index into a table of
 * call targets plus a call record. ReplicaCore owns the parts and fixes their order: Init builds
 * the replicator and field registry before the serializer that uses them, and Release first takes
 * its handlers off the open connections.
 */
#include "net/session/replica_core.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/log.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/script_object_serializer.h"
#include "net/replication/timed_fields.h"
#include "net/session/class_registry.h"
#include "net/session/class_tables.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/recording_stream.h"
#include "net/session/remote_call_codec.h"
#include "net/support/class_table_channel.h"
#include "net/transport/transport_clock.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// Log fills the {} marks in order from its list, and LogInt fills a single one, so a text and its
// call sites change together: kCallSent has three marks and gets the call's path, the slot and the
// byte count.
constexpr LogSite kIdOutside(5, "net", "session message id {} is outside the id table");
constexpr LogSite kWelcomeAtHost(5, "net", "a Welcome reached the host from {}");
constexpr LogSite kHelloAtClient(5, "net", "a Hello reached a client from {}");
constexpr LogSite kWelcomeRefused(5, "net", "the Welcome from {} was refused");
constexpr LogSite kCallFailed(6, "net", "remote call refused: {}");
constexpr LogSite kUnknownMessage(6, "net", "unknown session message {}");
constexpr LogSite kHelloSent(3, "net", "Hello sent to {}");
constexpr LogSite kHelloReceived(3, "net", "Hello from {}");
constexpr LogSite kHelloUnreadable(5, "net", "the Hello from {} could not be read");
constexpr LogSite kWelcomeSent(3, "net", "Welcome sent to {}");
constexpr LogSite kWelcomeReceived(3, "net", "Welcome from {}");
constexpr LogSite kSecondWelcome(6, "net", "a second Welcome from {} while joined");
constexpr LogSite kMessageTrace(1, "net", "session message trace {}");
constexpr LogSite kReplicationIdOutside(5, "net", "replication: message id {} is outside the id table");
constexpr LogSite kReplicationForeignId(4, "net", "replication: message id {} belongs to key {}");
constexpr LogSite kCallTargetRefused(6, "net", "remote call: target index {} names no live class");
constexpr LogSite kCallWritten(1, "net", "remote call written, trace {}: {}{}");
constexpr LogSite kCallSent(1, "net", "remote call {} sent to slot {}, {} bytes");

BitStreamMessage kIdReadFailed{"session component: the message id could not be read", -1};
BitStreamMessage kReplicationIdReadFailed{"replication: the message id could not be read", -1};
BitStreamMessage kHelloWriteFailed{"session component: the Hello's class list could not be written", -1};
BitStreamMessage kSessionWriteFailed{"session component: the Welcome's session value could not be written", -1};
BitStreamMessage kTickWriteFailed{"session component: the Welcome's tick rate could not be written", -1};
BitStreamMessage kPeerIdWriteFailed{"session component: the Welcome's peer id could not be written", -1};
BitStreamMessage kClassesWriteFailed{"session component: the Welcome's class table could not be written", -1};
BitStreamMessage kSessionReadFailed{"session component: the Welcome's session fields could not be read", -1};
BitStreamMessage kPeerReadFailed{"session component: the Welcome's peer id or classes could not be read", -1};
BitStreamMessage kTargetWriteFailed{"remote call: the target index could not be written", -1};
BitStreamMessage kRecordWriteFailed{"remote call: the call record could not be written", -1};
BitStreamMessage kTargetReadFailed{"remote call: the target index could not be read", -1};
BitStreamMessage kTargetOutside{"remote call: the target index is outside the 64 call targets", -1};

std::string HandleText(ConnectionHandle handle) {
  return EngineString::Format("slot %u generation %u", SlotIndexOf(handle), GenerationOf(handle)).CStr();
}

// A destroyed class counts the same as an empty reference, so a stale entry in the call target
// table is treated as a free one.
bool LiveClass(const ClassRef& scriptClass) { return scriptClass.Get() != nullptr && !scriptClass->IsDestroyed(); }

// The objects whose callables are in a connection manager's lists (main
// thread, as the attaching is).
std::vector<NetPeerObject*>& AttachedPeers() {
  // Holds plain pointers without owning them. AttachConnection adds an object and DetachConnection
  // takes it out; the destructor calls the latter, so no entry outlives its object. There is no
  // lock.
  static std::vector<NetPeerObject*> peers;
  return peers;
}

}  // namespace

// --- NetPeerObject ------------------------------------------------------------------

NetPeerObject::~NetPeerObject() { DetachConnection(); }

// Must run before AttachConnection, with a manager that is not null. Acquire hands out the first
// of kSessionMessageCount ids, and OnMessage later finds the kind of a message by subtracting
// firstMessageId_ from its id.
void NetPeerObject::Init(ConnectionManager* connections, bool isHost) {
  connections_ = connections;
  isHost_ = isHost ? 1 : 0;
  firstMessageId_ = connections->MessageIds().Acquire(kSessionComponentKey, kSessionMessageCount);
  messageKey_ = kSessionComponentKey;
  messageCount_ = kSessionMessageCount;
}

// Detaching first keeps a repeated attach from leaving a second pair of callbacks behind. With a
// null core or no manager the object ends up detached, with no callback registered.
void NetPeerObject::AttachConnection(ReplicaCore* core, bool shareObjectHandler) {
  DetachConnection();
  replica_.Assign(core);
  if (connections_ == nullptr || core == nullptr) return;
  // This callback captures the object itself, so it has to be removed by its key before the object
  // goes; DetachConnection does that, also from the destructor.
  transportCallbackKey_ = connections_->OnTransportResetList().Add([this] { NotifyListenersReset(); });
  // The frame callback holds a weak reference instead of the core, so a frame that runs after the
  // core is gone does nothing.
  WeakRef weak = replica_;
  frameCallbackKey_ = connections_->AfterFrameUpdate().Add([weak] {
    if (ReplicaCore* live = weak.GetAs<ReplicaCore>()) live->Update();
  });
  AttachedPeers().push_back(this);
  if (!shareObjectHandler) return;
  // One shared handler carries the object messages of every replica.
  ClassTableChannel::Create(connections_, isHost_ != 0);
  // The shared handler goes into both handler sets, so object messages are carried whichever of
  // the two a connection is given.
  if (ClassTableChannel* shared = ClassTableChannel::Get()) {
    shared->AddTo(&core->HandlersFull());
    shared->AddTo(&core->HandlersReduced());
  }
}

// For a manager that is already gone: the keys are dropped without a Remove, because the lists
// they belonged to no longer exist. A later DetachConnection then skips the manager and still
// takes the object out of AttachedPeers.
void NetPeerObject::ForgetConnections() {
  connections_ = nullptr;
  frameCallbackKey_ = NoCallbackKey;
  transportCallbackKey_ = NoCallbackKey;
}

// Can be called repeatedly: a key set to NoCallbackKey is not removed again, and erasing an object
// that is not in the list changes nothing.
void NetPeerObject::DetachConnection() {
  if (connections_ != nullptr) {
    if (frameCallbackKey_ != NoCallbackKey) connections_->AfterFrameUpdate().Remove(frameCallbackKey_);
    if (transportCallbackKey_ != NoCallbackKey) connections_->OnTransportResetList().Remove(transportCallbackKey_);
  }
  frameCallbackKey_ = NoCallbackKey;
  transportCallbackKey_ = NoCallbackKey;
  replica_.Release();
  std::vector<NetPeerObject*>& attached = AttachedPeers();
  attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
}

void NetPeerObject::DetachAllFrom(ConnectionManager* connections) {
  // A copy: each detach takes its object out of the list.
  const std::vector<NetPeerObject*> attached = AttachedPeers();
  for (NetPeerObject* peer : attached) {
    if (peer->connections_ == connections) peer->DetachConnection();
  }
}

// With listeners A, B and C, a forward pass tells A, B, C and a reverse one C, B, A. If A removes
// B while being told in a forward pass, B is skipped and C still gets its turn.
template <class F>
void NetPeerObject::Tell(bool reverse, F&& tell) {
  // Told are the listeners present when the notification starts and still
  // present when their turn comes.
  SessionListener* snapshot[kMaxSessionListeners];
  // The copy is needed because RemoveListener shifts the later entries down; walking listeners_
  // itself would then skip the entry after a removed one. It lives on the stack, so nothing is
  // allocated.
  const int32_t count = listenerCount_;
  std::copy(listeners_, listeners_ + count, snapshot);
  for (int32_t k = 0; k < count; ++k) {
    SessionListener* listener = snapshot[reverse ? count - 1 - k : k];
    if (std::find(listeners_, listeners_ + listenerCount_, listener) == listeners_ + listenerCount_) continue;
    tell(listener);
  }
}

// Null and a full table are refused with false. Duplicates are not looked for: a listener added
// twice is told twice, and it takes two RemoveListener calls or one RemoveAllOf to take it out.
bool NetPeerObject::AddListener(SessionListener* listener) {
  if (listener == nullptr || listenerCount_ >= kMaxSessionListeners) return false;
  listeners_[listenerCount_++] = listener;
  return true;
}

// Takes out the first entry only and closes the gap, so the remaining listeners keep the order in
// which they are told. An unknown listener changes nothing.
void NetPeerObject::RemoveListener(SessionListener* listener) {
  SessionListener** end = listeners_ + listenerCount_;
  SessionListener** at = std::find(listeners_, end, listener);
  if (at == end) return;
  std::copy(at + 1, end, at);
  --listenerCount_;
}

void NetPeerObject::RemoveAllOf(SessionListener* listener) {
  // std::remove returns the end of the entries kept, so its distance from the start is the new
  // count. Without a match the count stays as it was.
  listenerCount_ = static_cast<int32_t>(std::remove(listeners_, listeners_ + listenerCount_, listener) - listeners_);
}

void NetPeerObject::NotifyAttached(ConnectionHandle handle) {
  Tell(false, [handle](SessionListener* l) { l->OnPeerAttached(handle); });
}

// On a client the serializer learns the local peer id before any listener runs, so localPeerId_
// has to be set before this is called, as OnWelcome does. On the host only the listeners are told.
void NetPeerObject::NotifyJoined(ConnectionHandle handle) {
  if (isHost_ == 0) {
    ReplicaCore* core = Core();
    if (ScriptObjectSerializer* serializer = core != nullptr ? core->Serializer() : nullptr)
      serializer->SetLocalConnectionHandle(localPeerId_);
  }
  Tell(false, [handle](SessionListener* l) { l->OnPeerJoined(handle); });
}

// Runs in reverse, so the listener added last is told of the loss first, mirroring the order of
// NotifyAttached.
void NetPeerObject::NotifyDetached(ConnectionHandle handle) {
  Tell(true, [handle](SessionListener* l) { l->OnPeerDetached(handle); });
}

void NetPeerObject::NotifyListenersReset() {
  Tell(false, [](SessionListener* l) { l->OnListenersReset(); });
}

namespace {

// Null at any step gives null: no core, no serializer (ResetSerializer can leave none) or no sink
// set. Callers test the result.
ReplicaEventSink* EventSinkOf(const ReplicaCore* core) {
  ScriptObjectSerializer* serializer = core != nullptr ? core->Serializer() : nullptr;
  return serializer != nullptr ? serializer->EventSink() : nullptr;
}

}  // namespace

// The host's sink gets the connection before the listeners hear of it. A client sends its Hello
// only after they were told, so anything they send from OnPeerAttached goes ahead of the Hello.
uint64_t NetPeerObject::Attach(ConnectionHandle handle) {
  if (isHost_ != 0) {
    if (ReplicaEventSink* sink = EventSinkOf(Core())) sink->SetLocalConnection({1, handle});
  }
  if (peerCount_ < 32) peers_[peerCount_++] = handle;
  NotifyAttached(handle);
  if (isHost_ == 0) SendHello(handle);
  return 0;
}

// Both tests are needed: welcomed_ has one bit per slot and knows nothing of generations, so the
// exact handle must also be among the current peers. For slot 3 the bit tested is 1u << 3, which
// is 8.
bool NetPeerObject::Welcomed(ConnectionHandle handle) const {
  const ConnectionHandle* end = peers_ + peerCount_;
  return std::find(peers_, end, handle) != end && (welcomed_ >> SlotIndexOf(handle) & 1u) != 0;
}

void NetPeerObject::Detach(ConnectionHandle handle, uint64_t) {
  ConnectionHandle* end = peers_ + peerCount_;
  ConnectionHandle* at = std::find(peers_, end, handle);
  // The last handle fills the gap, so peers_ does not keep the order of attaching. When the handle
  // is itself the last one, it is copied onto itself and the count drops.
  if (at != end) {
    *at = peers_[peerCount_ - 1];
    --peerCount_;
  }
  // The bit belongs to the slot, so it is cleared here to let the next connection in the same slot
  // start unwelcomed. For slot 5 the mask clears the value 32 and keeps the rest.
  welcomed_ &= ~(1u << SlotIndexOf(handle));
  // On a client localPeerId_ is 0 until a Welcome was accepted, so a connection lost before that
  // is not reported to the sink.
  if (isHost_ == 0 && localPeerId_ != 0) {
    if (ReplicaEventSink* sink = EventSinkOf(Core())) sink->OnConnectionGone({1, localPeerId_});
  }
  NotifyDetached(handle);
  // Done after the listeners were told, so they can still read the ended session's values in
  // OnPeerDetached. The default SessionInfo also resets the replicator's time base through
  // SetSession.
  if (isHost_ == 0) {
    joined_ = 0;
    if (ReplicaCore* core = Core()) core->SetSession(SessionInfo{});
  }
}

namespace {

// Null without a core or a replicator as well as for a connection that is not recorded, so callers
// test just the result.
Recorder* RecorderFor(const ReplicaCore* core, ConnectionHandle handle) {
  EntityReplicator* replicator = core != nullptr ? core->Replicator() : nullptr;
  return replicator != nullptr ? replicator->FindRecorder(handle) : nullptr;
}

// A recording starts from the connection's Welcome: its body and the
// session info are the start state, and the header goes out with them
// (frames are taken only after the header).
void RecordWelcome(Recorder* recorder, BitSpan bits, const SessionInfo& info) {
  // Only a recorder that is open but not yet active passes. One that is already running keeps its
  // start state and gets no second header.
  if (recorder == nullptr || !recorder->IsOpen() || recorder->IsActive()) return;
  recorder->SetStartState(&bits, info.value, static_cast<uint32_t>(info.tickRate));
  recorder->WriteHeader();
}

}  // namespace

// A connection whose slot is gone loses the message without a word, and the caller gets no result
// to test. The writer's error text is let go in either case, so a caller that wants it must read
// it before this call.
void NetPeerObject::Send(uint32_t traceId, ConnectionHandle handle, BitWriter* writer) {
  kMessageTrace.LogInt(traceId);
  if (connections_->FindSlot(handle) != nullptr) connections_->SendToSlot(traceId, handle, *writer, 0);
  if (writer->errorFlag) writer->ReleaseErrorText();
}

void NetPeerObject::SendHello(ConnectionHandle handle) {
  NetClassRegistry* registry = GetNetClassRegistry();
  // Classes still waiting are processed first, so that the pairs written below include them.
  if (registry != nullptr) registry->ProcessPendingClasses();
  kHelloSent.Log({HandleText(handle)});
  // OnWelcome refuses a Welcome while joined_ is set, so the flag must be down before the host can
  // answer this Hello.
  joined_ = 0;
  BitWriter writer;
  connections_->BeginMessage(handle, firstMessageId_, kHelloMessage, &writer);
  static const std::vector<PeerClassPair> kNone;
  if (!WritePairArray(kHelloClassesKey, &writer, registry != nullptr ? registry->PeerClassPairs() : kNone))
    writer.Fail(&kHelloWriteFailed);
  Send(static_cast<uint32_t>(NextSequenceId()), handle, &writer);
}

// A peer is refused by disconnecting it, not through a result: OnMessage reports the Hello as
// handled either way. An unreadable list and a class table that fails the check both end before a
// Welcome is sent.
void NetPeerObject::OnHello(ConnectionHandle handle, BitReader* reader) {
  kHelloReceived.Log({HandleText(handle)});
  std::vector<PeerClassPair> pairs;
  if (!ReadPairArray(kHelloClassesKey, reader, &pairs)) {
    kHelloUnreadable.Log({HandleText(handle)});
    DisconnectPeer(handle);
    return;
  }
  NetClassRegistry* registry = GetNetClassRegistry();
  if (registry != nullptr && !registry->VerifyPeerClassTable(pairs)) {
    DisconnectPeer(handle);
    return;
  }
  // The Welcome goes out before the listeners run, so whatever they send from OnPeerJoined comes
  // after it.
  SendWelcome(handle);
  NotifyJoined(handle);
}

// The fields are read back by OnWelcome in the same order and with the same widths and ranges, so
// a change to one needs the same change in the other. Without a core a default SessionInfo is
// sent.
void NetPeerObject::SendWelcome(ConnectionHandle handle) {
  ReplicaCore* core = Core();
  const SessionInfo info = core != nullptr ? core->Session() : SessionInfo{};
  BitWriter writer;
  connections_->BeginMessage(handle, firstMessageId_, kWelcomeMessage, &writer);
  // Taken after BeginMessage, so the recorded span covers the Welcome's body without the message's
  // own header.
  const int32_t bodyStart = writer.cursorBit;
  if (!writer.WriteU64(kWelcomeSessionKey, 64, info.value)) writer.Fail(&kSessionWriteFailed);
  // The clamp makes the tick rate fit the written range: 300 goes out as 255 and -5 as 0.
  if (!writer.WriteRangedInt(kWelcomeTickRateKey, 0, 255, std::clamp(info.tickRate, 0, 255)))
    writer.Fail(&kTickWriteFailed);
  if (!writer.WriteInt32B(kWelcomePeerIdKey, 32, handle)) writer.Fail(&kPeerIdWriteFailed);
  NetClassRegistry* registry = GetNetClassRegistry();
  static const std::vector<HostClassRecord> kNone;
  if (!WriteHostRecordArray(kWelcomeClassesKey, &writer, registry != nullptr ? registry->HostRecords() : kNone))
    writer.Fail(&kClassesWriteFailed);
  const uint32_t sequence = static_cast<uint32_t>(NextSequenceId());
  // The span points into the local writer's buffer, so it is good only while this function runs.
  RecordWelcome(RecorderFor(core, handle), BitSpan{writer.buffer, writer.byteCapacity, bodyStart, writer.cursorBit},
                info);
  welcomed_ |= 1u << SlotIndexOf(handle);
  kWelcomeSent.Log({HandleText(handle)});
  Send(sequence, handle, &writer);
}

// Every field is read into locals before any is applied, so a Welcome that breaks off halfway
// leaves the session, the peer id and the classes as they were.
bool NetPeerObject::OnWelcome(ConnectionHandle handle, BitReader* reader) {
  kWelcomeReceived.Log({HandleText(handle)});
  if (joined_ != 0) {
    kSecondWelcome.Log({HandleText(handle)});
    return false;
  }
  const int32_t bodyStart = reader->cursorBit;
  SessionInfo info;
  if (!reader->ReadU64(kWelcomeSessionKey, 64, &info.value) ||
      !reader->ReadRangedInt(kWelcomeTickRateKey, 0, 255, &info.tickRate)) {
    reader->Fail(&kSessionReadFailed);
    return false;
  }
  uint32_t peerId = 0;
  std::vector<HostClassRecord> records;
  if (!reader->ReadInt32B(kWelcomePeerIdKey, 32, &peerId) ||
      !ReadHostRecordArray(kWelcomeClassesKey, reader, &records)) {
    reader->Fail(&kPeerReadFailed);
    return false;
  }
  RecordWelcome(RecorderFor(Core(), handle),
                BitSpan{reader->buffer, reader->byteCapacity, bodyStart, reader->cursorBit}, info);
  // The session and tick rate, the peer id and the class table are all in place before
  // NotifyJoined, since the listeners and the serializer may use them at once.
  ReplicaCore* core = Core();
  if (core != nullptr) {
    core->SetSession(info);
    if (core->Replicator() != nullptr) core->Replicator()->SetTickRate(info.tickRate);
  }
  localPeerId_ = peerId;
  if (NetClassRegistry* registry = GetNetClassRegistry()) {
    registry->ApplyHostClassTable(records);
    // The host's classes become the serializer's types under their host ids.
    if (ScriptObjectSerializer* serializer = core != nullptr ? core->Serializer() : nullptr)
      registry->EnumerateHostClassMap(serializer);
  }
  NotifyJoined(handle);
  // ReceiveRemoteCall finds a client's recorder by this handle, while joined_ makes OnWelcome
  // refuse any further Welcome until a detach or a new Hello lowers it.
  hostHandle_ = handle;
  joined_ = 1;
  return true;
}

void NetPeerObject::DisconnectPeer(ConnectionHandle handle) {
  if (connections_ != nullptr) connections_->Disconnect(handle, KickReason);
}

void NetPeerObject::FlushPeers() {
  const ReplicaCore* core = Core();
  // Each recorded peer's frame is stamped with this frame's network time and
  // written with the transport time it goes out at.
  const int64_t stamp = GetNetClock();
  // Read once, so the frames of all peers carry the same time. The cast keeps the low 32 bits,
  // which for milliseconds start again from 0 after about 49.7 days.
  const uint32_t now = static_cast<uint32_t>(GetTransportTimeMs());
  for (int32_t i = 0; i < peerCount_; ++i) {
    if (Recorder* recorder = RecorderFor(core, peers_[i])) {
      recorder->SetFrameStamp(stamp);
      recorder->FlushFrame(now);
    }
  }
}

// Without a serializer there is nobody to list the classes to, but the waiting ones are still
// processed, so that the registry is current. Without a registry nothing happens.
void NetPeerObject::PublishRegistry() {
  NetClassRegistry* registry = GetNetClassRegistry();
  ReplicaCore* core = Core();
  ScriptObjectSerializer* serializer = core != nullptr ? core->Serializer() : nullptr;
  if (registry == nullptr) return;
  if (serializer == nullptr) {
    registry->ProcessPendingClasses();
    return;
  }
  registry->EnumerateClasses(serializer);
}

bool NetPeerObject::OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t) {
  int32_t id = 0;
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) {
    reader->Fail(&kIdReadFailed);
    return false;
  }
  // The id comes from the peer and is used as a table index next, so both ends are checked before
  // EntryAt.
  if (id < 0 || id >= connections_->MessageIds().EntryCount()) {
    kIdOutside.LogInt(id);
    return false;
  }
  // An id owned by another component is no error here: false is returned without a log line.
  if (connections_->MessageIds().EntryAt(id).key != messageKey_) return false;
  // The offset in the acquired block gives the kind: with firstMessageId_ at 40, id 41 is kind 1.
  // A Welcome is taken only by a client and a Hello only by the host.
  switch (id - firstMessageId_) {
    case kWelcomeMessage:
      if (isHost_ != 0) {
        kWelcomeAtHost.Log({HandleText(handle)});
        return false;
      }
      if (OnWelcome(handle, reader)) return true;
      kWelcomeRefused.Log({HandleText(handle)});
      return false;
    case kHelloMessage:
      if (isHost_ == 0) {
        kHelloAtClient.Log({HandleText(handle)});
        return false;
      }
      OnHello(handle, reader);
      return true;
    case kRemoteCallMessage:
      if (ReceiveRemoteCall(handle, reader)) return true;
      kCallFailed.Log({GetReaderErrorText()});
      return false;
    default:
      kUnknownMessage.LogInt(id - firstMessageId_);
      return false;
  }
}

// --- Remote calls ----------------------------------------------------------------------

bool NetPeerObject::SetCallTarget(const ClassRef& scriptClass, int32_t index) {
  // The index is what travels in a call, so sender and receiver must hold the same class under the
  // same index. Valid are 0 to kCallTargetSlots - 1; -1 is refused like an index past the end.
  if (index < 0 || index >= kCallTargetSlots) return false;
  knownClasses_[index] = scriptClass;  // the new count is taken before the old one goes
  return true;
}

bool NetPeerObject::ClearCallTarget(int32_t index) {
  if (index < 0 || index >= kCallTargetSlots) return false;
  knownClasses_[index].Reset();
  return true;
}

// The pointer leads into the table itself, so a write through it changes the call target. An index
// outside the table gives null.
ClassRef* NetPeerObject::CallTargetSlot(int32_t index) {
  return index >= 0 && index < kCallTargetSlots ? &knownClasses_[index] : nullptr;
}

// Dead entries compare as null, so a null class finds the first slot without a live class. If a
// class is held twice the lowest index wins, and kNoCallTarget means that there is no match.
uint8_t NetPeerObject::FindCallTarget(const ScriptClass* scriptClass) const {
  for (int32_t i = 0; i < kCallTargetSlots; ++i) {
    const ScriptClass* held = LiveClass(knownClasses_[i]) ? knownClasses_[i].Get() : nullptr;
    if (held == scriptClass) return static_cast<uint8_t>(i);
  }
  return kNoCallTarget;
}

bool NetPeerObject::WriteRemoteCall(int32_t sequenceId, uint8_t targetIndex, const RpcCall& call, BitWriter* writer) {
  NetClassRegistry* registry = GetNetClassRegistry();
  const ClassRef target = call.target.GetClass();
  const NetClassEntry* entry = registry != nullptr ? registry->FindByClass(target.Get()) : nullptr;
  bool written = true;
  if (!writer->WriteInt32B(kCallTargetKey, 8, targetIndex)) {
    writer->Fail(&kTargetWriteFailed);
    written = false;
  }
  // The engine:: is needed: inside this member the plain name finds the member function and hides
  // the free one.
  if (!engine::WriteRemoteCall(kCallRecordKey, writer, call, entry)) {
    // The codec can return false without an error when the entry has no such method. No other form
    // is tried here, so the writer is put in error to mark the record as failed.
    if (!writer->errorFlag) writer->Fail(&kRecordWriteFailed);
    written = false;
  }
  // The description costs a path text: made only for a trace that is kept.
  if (GetLogLevelLimit() <= 1) {
    const RemoteCallDescription description = DescribeRemoteCall(call);
    kCallWritten.Log({std::to_string(sequenceId), description.className.View(), description.pathText.View()});
  }
  return written;
}

// The result tells whether the call could be written, not whether it was delivered: Send drops the
// message silently when the connection's slot is gone.
bool NetPeerObject::SendRemoteCall(ConnectionHandle handle, uint8_t targetIndex, const RpcCall& call) {
  const int32_t sequence = NextSequenceId();
  BitWriter writer;
  connections_->BeginMessage(handle, firstMessageId_, kRemoteCallMessage, &writer);
  const int32_t bodyStart = writer.cursorBit;
  const bool written = WriteRemoteCall(sequence, targetIndex, call, &writer);
  // The host records only calls written in full. The span starts at the target index, the same
  // range that a client records in ReceiveRemoteCall.
  if (isHost_ != 0 && written) {
    if (Recorder* recorder = RecorderFor(Core(), handle)) {
      BitSpan bits{writer.buffer, writer.byteCapacity, bodyStart, writer.cursorBit};
      recorder->AddRemoteCall(targetIndex, &bits);
    }
  }
  if (GetLogLevelLimit() <= 1) {
    // Rounds up to whole bytes: 16 bits give 2 and 17 bits give 3.
    const int32_t bytes = (writer.cursorBit - writer.startBit + 7) / 8;
    kCallSent.Log({FormatFieldPathOf(call.target, call.path).View(), std::to_string(SlotIndexOf(handle)),
                   std::to_string(bytes)});
  }
  Send(static_cast<uint32_t>(sequence), handle, &writer);
  return written;
}

namespace {

// The object a call to a class runs on: the replica's owner when it is of
// that class, else a new object of the class.
ScriptRef CallHolder(const ClassRef& scriptClass, const ScriptRef& owner) {
  // The class must be the very same one: an owner of a derived class does not match, and the call
  // then runs on a new object.
  if (owner.Get() != nullptr && !owner->IsDestroyed() && ScriptVm::ClassOfObject(owner.Get()) == scriptClass.Get())
    return owner;
  ScriptRef made;
  // A class without a VM leaves the reference empty, and ExecuteReceivedCall then refuses the
  // call.
  if (ScriptVm* vm = scriptClass->Vm()) vm->CreateObject(vm->ObjectAllocator(), scriptClass, &made);
  return made;
}

}  // namespace

bool NetPeerObject::ReceiveRemoteCall(ConnectionHandle handle, BitReader* reader) {
  currentSender_ = handle;
  // Clears the sender on every way out, the refusals included, so currentSender_ names a peer only
  // while its call is being handled.
  struct SenderReset {
    ConnectionHandle* sender;
    ~SenderReset() { *sender = 0; }
  } reset{&currentSender_};
  const int32_t bodyStart = reader->cursorBit;
  uint32_t index = 0;
  // Eight bits can carry 0 to 255, so an index such as 64 reads without error and has to be
  // refused separately.
  if (!reader->ReadInt32B(kCallTargetKey, 8, &index)) {
    reader->Fail(&kTargetReadFailed);
    return false;
  }
  // The index comes from the peer: the table has 64 entries.
  if (index >= static_cast<uint32_t>(kCallTargetSlots)) {
    reader->Fail(&kTargetOutside);
    return false;
  }
  // A counted copy, not a reference to the slot: it keeps the class alive while the method runs,
  // even if that method changes or clears the call target.
  const ClassRef target = knownClasses_[index];
  if (!LiveClass(target)) {
    kCallTargetRefused.LogInt(index);
    return false;
  }
  NetClassRegistry* registry = GetNetClassRegistry();
  const NetClassEntry* entry = registry != nullptr ? registry->FindByClass(target.Get()) : nullptr;
  RpcCall call;
  if (!ReadRemoteCall(target.Get(), kCallRecordKey, reader, &call, entry)) return false;
  ReplicaCore* core = Core();
  // A client records a call once it was read in full and before it runs, so a call that its method
  // refuses is in the recording too.
  if (isHost_ == 0) {
    if (Recorder* recorder = RecorderFor(core, hostHandle_)) {
      BitSpan bits{reader->buffer, reader->byteCapacity, bodyStart, reader->cursorBit};
      recorder->AddRemoteCall(index, &bits);
    }
  }
  const ScriptRef holder = CallHolder(target, core != nullptr ? core->Owner() : ScriptRef());
  // The pointer form hands the arguments over without a copy, which is fine here because the call
  // is dropped right after.
  return ExecuteReceivedCall(&call, holder);
}

// --- The replicator's slot handler ------------------------------------------------------

// A client of the replicator is also its packet sink on the connection.
uint64_t ReplicationSlotHandler::Attach(ConnectionHandle handle) {
  // PeerFields is there only on the host, so a client adds the connection to the replicator alone.
  // Detach undoes the two steps in the opposite order.
  if (EntityReplicator* replicator = core_->Replicator()) replicator->AddClient(handle);
  if (PeerFieldRegistry* fields = core_->PeerFields()) fields->AddPeer(PeerRef{1, handle});
  return 0;
}

// The result is false for whatever arrives; the work here is to report an unreadable id, one
// outside the table or one that belongs to another key.
bool ReplicationSlotHandler::OnMessage(ConnectionHandle, BitReader* reader, uint64_t) {
  int32_t id = 0;
  ConnectionManager* connections = core_->Connections();
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) {
    reader->Fail(&kReplicationIdReadFailed);
  } else if (connections == nullptr || id < 0 || id >= connections->MessageIds().EntryCount()) {
    kReplicationIdOutside.LogInt(id);
  } else if (const uint32_t owner = connections->MessageIds().EntryAt(id).key; owner != kReplicationKey) {
    kReplicationForeignId.Log({std::to_string(id), EngineString::Format("0x%08x", owner).View()});
  }
  return false;
}

void ReplicationSlotHandler::Detach(ConnectionHandle handle, uint64_t) {
  if (PeerFieldRegistry* fields = core_->PeerFields()) fields->RemovePeer(PeerRef{1, handle});
  EntityReplicator* replicator = core_->Replicator();
  if (replicator == nullptr) return;
  // A negative slot means that the handle is no client of the replicator, and there is nothing to
  // remove.
  const int32_t slot = replicator->FindClient(handle);
  if (slot >= 0) replicator->RemoveClient(handle, slot);
}

// --- ReplicaCore --------------------------------------------------------------------------

ReplicaCore::ReplicaCore() = default;

// Weak references are cut only after Release, and before the members are destroyed, so a holder
// that looks later finds null instead of a core half gone.
ReplicaCore::~ReplicaCore() {
  Release();
  WeakRefBlock::DetachTarget(&weakBlock_);
}

void ReplicaCore::BindSession(ConnectionManager* connections, bool isHost) {
  connections_ = connections;
  // Kept beside the plain pointer because the manager can go first; Release and UnbindSession ask
  // it before they touch connections_.
  connectionsAlive_.Assign(connections);
  handshake_.Init(connections, isHost);
  replicator_ = std::make_unique<EntityReplicator>();
  replicator_->Init(connections, isHost);
  handlersFull_.FindOrAdd(kReplicationKey, &replicationHandler_);
  peerStats_.Init(connections, isHost);
  handlersFull_.FindOrAdd(kPeerStatsKey, &peerStats_);
  handshake_.SetNextHandlers(&handlersFull_);
}

// The handler set is emptied before the replicator is shut down. When the manager is already gone,
// Release has reset the replicator itself and the Shutdown here is skipped.
void ReplicaCore::UnbindSession() {
  handlersFull_.Clear();
  if (replicator_ != nullptr) {
    replicator_->Shutdown();
    replicator_.reset();
  }
  handshake_.Shutdown();
  peerStats_.Shutdown();
  if (connections_ != nullptr && connectionsAlive_.IsAlive()) connections_->StopAccepting();
}

void ReplicaCore::Init(const ScriptRef& owner, ConnectionManager* connections, bool isHost, bool shareObjectHandler) {
  BindSession(connections, isHost);
  owner_.Assign(owner.Get());
  // The registry comes first: the serializer's sink subscribes to it. The
  // serializer of an earlier start goes before the registry its bindings
  // name.
  serializer_.reset();
  peerFields_.reset();
  clockedFields_.reset();
  // Exactly one of the two registries exists after this, the peer fields on the host or the
  // clocked fields on a client. FieldRegistry and Update tell the roles apart by which one is set.
  if (isHost) {
    peerFields_ = std::make_unique<PeerFieldRegistry>();
  } else {
    clockedFields_ = std::make_unique<ClockedFieldRegistry>();
  }
  // Needs the replicator from BindSession and the registry made just above, since the new sink is
  // given both the field registry and, on a client, the clock.
  ResetSerializer(isHost);
  netPeer_.Init(connections, isHost);
  handlersFull_.FindOrAdd(kSessionComponentKey, &netPeer_);
  handlersReduced_.FindOrAdd(kSessionComponentKey, &netPeer_);
  // Replaces the full set that BindSession gave the handshake. The reduced set has the session
  // component but neither the replication nor the peer statistics handler.
  handshake_.SetNextHandlers(&handlersReduced_);
  netPeer_.AttachConnection(this, shareObjectHandler);
}

// Without a replicator or a class registry serializer_ stays null, which the rest of the code
// allows for by testing it before use.
void ReplicaCore::ResetSerializer(bool isHost) {
  serializer_.reset();
  NetClassRegistry* registry = GetNetClassRegistry();
  if (replicator_ == nullptr || registry == nullptr) return;
  serializer_ = std::make_unique<ScriptObjectSerializer>(replicator_.get(), registry);
  std::shared_ptr<ReplicaEventSink> sink;
  if (isHost) {
    sink = std::make_shared<ReplicaEventSink>();
  } else {
    auto client = std::make_shared<ClientEventSink>();
    client->SetClock(clockedFields_.get());
    sink = std::move(client);
  }
  // The sink gets its clock and field registry before the serializer sees it, so it is complete
  // from its first use.
  sink->SetFieldRegistry(FieldRegistry());
  serializer_->SetEventSink(std::move(sink));
}

// The session value doubles as the replicator's time base, so storing a default SessionInfo after
// a detach resets that as well.
void ReplicaCore::SetSession(const SessionInfo& info) {
  session_ = info;
  if (replicator_ != nullptr) replicator_->SetTimeBase(info.value);
}

uint64_t ReplicaCore::TimeBase() const { return replicator_ != nullptr ? replicator_->TimeBase() : 0; }

// Null before Init and after Release, when neither registry exists.
ReplicaListener* ReplicaCore::FieldRegistry() const {
  if (peerFields_ != nullptr) return peerFields_.get();
  return clockedFields_.get();
}

// The null test makes a second call do nothing, as when the destructor follows an explicit
// Release; connections_ is cleared near the end for that.
void ReplicaCore::Release() {
  if (connections_ == nullptr) return;
  if (connectionsAlive_.IsAlive()) {
    // The open slots hold copies of the handler sets: each slot lets go of
    // this core's handlers (detaching them while they still stand) and the
    // defaults given to incoming connections do too, so that no slot calls
    // into the core once it is gone. The shared object handler is not the
    // core's and stays.
    SlotHandler* own[] = {&handshake_, &peerStats_, &replicationHandler_, &netPeer_};
    for (SlotHandler* handler : own) connections_->RemoveHandler(handler);
  }
  // A queued registration may keep the event sink a while: it no longer
  // names the registry that goes below.
  if (ReplicaEventSink* sink = EventSinkOf(this)) {
    sink->SetFieldRegistry(nullptr);
    if (auto* client = dynamic_cast<ClientEventSink*>(sink)) client->SetClock(nullptr);
  }
  if (!connectionsAlive_.IsAlive()) {
    // The session ended before this replica: nothing of it is touched.
    netPeer_.ForgetConnections();
    handshake_.ForgetConnections();
    peerStats_.ForgetConnections();
    serializer_.reset();
    replicator_.reset();
  }
  connectionsAlive_.Release();
  owner_.Release();
  // The event sink goes first, then the serializer, before the replicator
  // whose types name it.
  if (serializer_ != nullptr) serializer_->SetEventSink(nullptr);
  serializer_.reset();
  // Comes after the serializer is gone, while the replicator still stands if the session is alive.
  if (NetClassRegistry* registry = GetNetClassRegistry()) registry->FlushQueuedRegistrations();
  netPeer_.DetachConnection();
  handlersReduced_.Clear();
  UnbindSession();
  connections_ = nullptr;
  // The registries go last, because the sink and the handlers point at them; the sink was made to
  // forget them further up.
  peerFields_.reset();
  clockedFields_.reset();
}

// Runs from the manager's frame callback set up in AttachConnection. The recorders are flushed
// last, after the frame's serializer and clock work is done.
void ReplicaCore::Update() {
  peerStats_.Update();
  // The event sink's frame call, then the replication module's frame step.
  if (serializer_ != nullptr) serializer_->Update(nullptr);
  if (clockedFields_ != nullptr) {
    // A time already held (or 0, none yet) is ignored by the clock.
    if (replicator_ != nullptr) clockedFields_->SampleFrom(replicator_->LastUpdateTime());
    clockedFields_->Tick();
  }
  netPeer_.FlushPeers();
}

// --- ReplicaWatcher -------------------------------------------------------------------------

ReplicaWatcher::~ReplicaWatcher() {
  // The listener table holds plain pointers, so the watcher must leave it before it is destroyed.
  // If the core went first, there is no table left to clean.
  if (ReplicaCore* core = Core()) core->NetPeer().RemoveAllOf(this);
}

// The watcher leaves the old core's listener table before it joins a different one. Binding to
// null just unbinds.
void ReplicaWatcher::Bind(ReplicaCore* core) {
  ReplicaCore* old = Core();
  if (old != nullptr && old != core) old->NetPeer().RemoveAllOf(this);
  core_.Release();
  if (core == nullptr) return;
  core_.Assign(core);
  core->NetPeer().AddListener(this);
}

}  // namespace engine
