#pragma once
// What a replica object (the native part of a script object that takes part
// in a session) holds of the session: the replica core with its handshake,
// peer statistics and entity replicator, its two handler sets, and the
// session component (NetPeerObject) that keeps the attached peers, runs the
// join exchange (a client sends Hello with its class table, the host
// answers Welcome with the session info, the client's id and its class
// table), tells its listeners of peers that attach, join and detach, and
// carries remote calls to classes both sides know by a small index.
//
// Listeners are the replica object first, then the watchers bound to the
// core (connection objects). A listener removed during a notification is not
// told after its removal; a watcher's destruction removes every entry it
// has. Peers send the remote-call target index in 8 bits: 64 or more is
// refused before the table is read.
#include <cstdint>
#include <memory>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "net/session/handshake.h"
#include "net/session/message_ids.h"
#include "net/session/peer_stats.h"
#include "net/session/remote_call.h"

namespace engine {

class ConnectionManager;
class EntityReplicator;
class ReplicaCore;
class ReplicaListener;
class PeerFieldRegistry;
class ClockedFieldRegistry;
class ScriptObjectSerializer;

inline constexpr int32_t kSessionMessageCount = 5;
inline constexpr int32_t kWelcomeMessage = 0;
inline constexpr int32_t kHelloMessage = 1;
inline constexpr int32_t kRemoteCallMessage = 4;
inline constexpr int32_t kCallTargetSlots = 64;
inline constexpr uint8_t kNoCallTarget = 255;
inline constexpr int32_t kMaxSessionListeners = 64;

inline constexpr FieldKey kHelloClassesKey = FieldKey::Make(0xc19e014du);
inline constexpr FieldKey kWelcomeSessionKey = FieldKey::Make(0x00d7ca45u);
inline constexpr FieldKey kWelcomeTickRateKey = FieldKey::Make(0x4045ea8du);
inline constexpr FieldKey kWelcomePeerIdKey = FieldKey::Make(0x92bc7bbeu);
inline constexpr FieldKey kWelcomeClassesKey = FieldKey::Make(0x93d4f08eu);
inline constexpr FieldKey kCallTargetKey = FieldKey::Make(0xa0a9102cu);
inline constexpr FieldKey kCallRecordKey = FieldKey::Make(0xf017e49au);

// The session info the host hands out in its Welcome.
struct SessionInfo {
  uint64_t value = 0;
  int32_t tickRate = 0;
};

class SessionListener {
 public:
  virtual ~SessionListener() = default;
  virtual void OnPeerAttached(ConnectionHandle handle) { (void)handle; }
  virtual void OnPeerJoined(ConnectionHandle handle) { (void)handle; }
  virtual void OnPeerDetached(ConnectionHandle handle) { (void)handle; }
  virtual void OnListenersReset() {}
};

class NetPeerObject : public SlotHandler {
 public:
  NetPeerObject() = default;
  ~NetPeerObject() override;
  NetPeerObject(const NetPeerObject&) = delete;
  NetPeerObject& operator=(const NetPeerObject&) = delete;

  // Reserves the component's five ids.
  void Init(ConnectionManager* connections, bool isHost);
  // Binds the object to its core: the transport-reset and frame callables
  // join the connection manager's lists, the shared object-message handler
  // (when asked) joins both handler sets.
  void AttachConnection(ReplicaCore* core, bool shareObjectHandler = true);
  void DetachConnection();
  // The session ends before the replicas its scripts still hold: every
  // object attached to `connections` takes its callables out of the
  // manager's lists while the manager still stands.
  static void DetachAllFrom(ConnectionManager* connections);
  // The connection manager went first: it is not touched again.
  void ForgetConnections();

  uint64_t Attach(ConnectionHandle handle) override;
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) override;
  void Detach(ConnectionHandle handle, uint64_t token) override;

  void SendHello(ConnectionHandle handle);
  void SendWelcome(ConnectionHandle handle);
  void OnHello(ConnectionHandle handle, BitReader* reader);
  bool OnWelcome(ConnectionHandle handle, BitReader* reader);
  void DisconnectPeer(ConnectionHandle handle);
  // Per frame: the recorder of every attached peer writes the frame its
  // last update began (Recorder::FlushFrame).
  void FlushPeers();
  // Hands the registry's classes to the core's script-object serializer
  // (each becomes a replicated type) and closes the registry.
  void PublishRegistry();

  // --- Listeners -------------------------------------------------------------
  // False when the table is full.
  bool AddListener(SessionListener* listener);
  // The first entry equal to the listener (later ones move down).
  void RemoveListener(SessionListener* listener);
  void RemoveAllOf(SessionListener* listener);
  int32_t ListenerCount() const { return listenerCount_; }
  SessionListener* ListenerAt(int32_t i) const { return listeners_[i]; }
  void NotifyAttached(ConnectionHandle handle);
  void NotifyJoined(ConnectionHandle handle);
  void NotifyDetached(ConnectionHandle handle);
  void NotifyListenersReset();

  // --- Remote calls ------------------------------------------------------------
  // Slots outside 0..63 change nothing (false).
  bool SetCallTarget(const ClassRef& scriptClass, int32_t index);
  bool ClearCallTarget(int32_t index);
  ClassRef* CallTargetSlot(int32_t index);
  // The first slot holding the class (a destroyed class counts as empty);
  // kNoCallTarget when none.
  uint8_t FindCallTarget(const ScriptClass* scriptClass) const;
  // Writes message 4 to the handle and sends it when its slot is valid;
  // false when a field could not be written.
  bool SendRemoteCall(ConnectionHandle handle, uint8_t targetIndex, const RpcCall& call);
  bool WriteRemoteCall(int32_t sequenceId, uint8_t targetIndex, const RpcCall& call, BitWriter* writer);
  bool ReceiveRemoteCall(ConnectionHandle handle, BitReader* reader);

  // --- State ---------------------------------------------------------------------
  int32_t PeerCount() const { return peerCount_; }
  ConnectionHandle PeerAt(int32_t i) const { return peers_[i]; }
  uint32_t LocalPeerId() const { return localPeerId_; }
  ConnectionHandle HostHandle() const { return hostHandle_; }
  ConnectionHandle CurrentSender() const { return currentSender_; }
  bool Joined() const { return joined_ != 0; }
  bool IsHost() const { return isHost_ != 0; }
  // Host: the connection was sent its Welcome (a recording started later
  // has no start state to wait for).
  bool Welcomed(ConnectionHandle handle) const;
  int32_t FirstMessageId() const { return firstMessageId_; }
  ReplicaCore* Core() const { return replica_.GetAs<ReplicaCore>(); }

 private:
  void Send(uint32_t traceId, ConnectionHandle handle, BitWriter* writer);
  template <class F>
  void Tell(bool reverse, F&& tell);

  ConnectionManager* connections_ = nullptr;
  int32_t firstMessageId_ = 0;
  uint32_t messageKey_ = kSessionComponentKey;
  int32_t messageCount_ = 0;
  ConnectionHandle peers_[32] = {};
  int32_t peerCount_ = 0;
  SessionListener* listeners_[kMaxSessionListeners] = {};
  int32_t listenerCount_ = 0;
  uint32_t localPeerId_ = 0;
  ConnectionHandle hostHandle_ = 0;
  ClassRef knownClasses_[kCallTargetSlots];
  ConnectionHandle currentSender_ = 0;
  uint32_t welcomed_ = 0;
  uint8_t isHost_ = 0;
  uint8_t joined_ = 0;
  WeakRef replica_;
  int32_t transportCallbackKey_ = NoCallbackKey;
  int32_t frameCallbackKey_ = NoCallbackKey;
};

// The replicator as a slot handler: each connection it serves becomes one
// of its clients with the replicator as the connection's packet sink.
class ReplicationSlotHandler : public SlotHandler {
 public:
  explicit ReplicationSlotHandler(ReplicaCore* core) : core_(core) {}
  uint64_t Attach(ConnectionHandle handle) override;
  // Entity state travels in the transport's replication channel, never as
  // a session message: a message that reaches this handler is read only as
  // far as its id, to say whose it was, and is answered as not handled.
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) override;
  void Detach(ConnectionHandle handle, uint64_t token) override;

 private:
  ReplicaCore* core_;
};

class ReplicaCore {
 public:
  ReplicaCore();
  ~ReplicaCore();
  ReplicaCore(const ReplicaCore&) = delete;
  ReplicaCore& operator=(const ReplicaCore&) = delete;

  // The handshake (which registers KickReason), the entity replicator and
  // the statistics handler join the session; the full set holds both.
  void BindSession(ConnectionManager* connections, bool isHost);
  void UnbindSession();
  // BindSession, then the session component under its key in both sets;
  // the handshake then installs the reduced set. Without the shared object
  // handler (a second session in one process) the sets hold only this
  // core's handlers.
  // The core also makes the registry of its timed fields: a host records
  // them for its peers (PeerFieldRegistry), a client plays them back on a
  // clock synced to the received updates (ClockedFieldRegistry).
  void Init(const ScriptRef& owner, ConnectionManager* connections, bool isHost, bool shareObjectHandler = true);
  // Also drops the timed-field registry; its values are left unsubscribed.
  void Release();
  // A new script-object serializer over the core's replicator and the
  // process's class registry (none without either), with the event sink of
  // the mode: a client's keeps its own id and the host's stated time, a
  // host's does nothing else. Either subscribes the self-reporting fields
  // of received entities to the core's timed-field registry.
  void ResetSerializer(bool isHost);
  ScriptObjectSerializer* Serializer() const { return serializer_.get(); }
  // Stores the session info; its value is the replicator's time base.
  void SetSession(const SessionInfo& info);
  // The replicator's time base (0 without a replicator).
  uint64_t TimeBase() const;
  // Per frame: the statistics step, the serializer's frame call; a
  // client's clock takes the time of the newest received update and
  // advances its values; then the peers' recorders write their frames.
  void Update();
  // The timed-field registry of an initialised core (one of the two).
  ReplicaListener* FieldRegistry() const;
  PeerFieldRegistry* PeerFields() const { return peerFields_.get(); }
  ClockedFieldRegistry* ClockedFields() const { return clockedFields_.get(); }

  // Null once the connection manager is gone.
  ConnectionManager* Connections() const { return connectionsAlive_.GetAs<ConnectionManager>(); }
  HandshakeHandler& Handshake() { return handshake_; }
  PeerStatsHandler& PeerStats() { return peerStats_; }
  NetPeerObject& NetPeer() { return netPeer_; }
  EntityReplicator* Replicator() const { return replicator_.get(); }
  SmallList8& HandlersFull() { return handlersFull_; }
  SmallList8& HandlersReduced() { return handlersReduced_; }
  ScriptRef Owner() const { return ScriptRef::FromWeak(owner_); }
  // The object received calls to its class run on.
  void SetOwner(const ScriptRef& owner) { owner_.Assign(owner.Get()); }
  SessionInfo& Session() { return session_; }
  bool IsBound() const { return connectionsAlive_.IsAlive(); }
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  ConnectionManager* connections_ = nullptr;
  WeakRef connectionsAlive_;
  HandshakeHandler handshake_;
  PeerStatsHandler peerStats_;
  SmallList8 handlersFull_;
  std::unique_ptr<EntityReplicator> replicator_;
  ReplicationSlotHandler replicationHandler_{this};
  WeakRefBlock* weakBlock_ = nullptr;
  NetPeerObject netPeer_;
  SmallList8 handlersReduced_;
  WeakRef owner_;
  SessionInfo session_;
  std::unique_ptr<PeerFieldRegistry> peerFields_;
  std::unique_ptr<ClockedFieldRegistry> clockedFields_;
  // Goes before the replicator it registers types with.
  std::unique_ptr<ScriptObjectSerializer> serializer_;
};

// A listener that follows a replica core through a weak reference (the
// connection objects derive from it).
class ReplicaWatcher : public SessionListener {
 public:
  ReplicaWatcher() = default;
  ~ReplicaWatcher() override;
  ReplicaWatcher(const ReplicaWatcher&) = delete;
  ReplicaWatcher& operator=(const ReplicaWatcher&) = delete;

  // Follows the core (none for null) as its latest listener: bound twice
  // to one core it is listed twice; a core left for another keeps none of
  // its entries.
  void Bind(ReplicaCore* core);
  ReplicaCore* Core() const { return core_.GetAs<ReplicaCore>(); }

 private:
  WeakRef core_;
};

}  // namespace engine
