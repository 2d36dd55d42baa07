#pragma once
// The session-side natives behind the session's script classes, as far as
// their objects hold them: the replicas of the session (a client replica and a
// host replica), the connection views and remote objects, the playback
// and pair-binding containers. Each is counted by the script objects that
// hold it (ScriptOwned); the members that act on the session come with the
// classes' member tables.
//
// The replicas and connection views are reached from their script objects
// through an interface inside them (the frame functions read a replica's
// object as its ReplicaScriptSide), so their script parts hold that
// interface and step back to the object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/callable.h"
#include "engine/hash.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"
#include "net/session/connection_manager.h"
#include "net/session/host_probe.h"
#include "net/session/message_ids.h"
#include "net/session/peer_ref.h"
#include "net/session/query_messages.h"
#include "net/session/rejoin_schedule.h"
#include "net/session/replica_core.h"
#include "net/session/session_job.h"
#include "script/events/script_events.h"

namespace engine {
class ByteStream;
class NetObjectRegistry;
class PlaybackSession;
}  // namespace engine

namespace engine {

// The session's part of a replica: built before the replica's own fields,
// no connection (handle 0), no peer, no link, an empty listener table and
// both callback keys unset.
class SessionReplicaMember {
 public:
  static constexpr int32_t kListenerSlots = 64;

  SessionReplicaMember() = default;
  virtual ~SessionReplicaMember();
  SessionReplicaMember(const SessionReplicaMember&) = delete;
  SessionReplicaMember& operator=(const SessionReplicaMember&) = delete;

  // Pointed at the replica's script object when the object is made.
  WeakRef weakSelf;
  // 0, or a value of 31 or less: no connection.
  ConnectionHandle handle = 0;
  PeerRef peer;
  ScriptRef listeners[kListenerSlots];
  ScriptRef heldObject;
  EngineString text;
  int32_t callbackKeys[2] = {NoCallbackKey, NoCallbackKey};
  // The link the frame node drives while the replica is bound; owned, gone
  // with the replica.
  std::unique_ptr<SessionFrameTarget> link;
};

// Script members the replicas and connection objects raise on their script
// objects. The host's listening and joined events are members its script
// class declares, so that a script's function of the name implements them.
namespace session_events {
inline constexpr uint32_t Listening = NameHash("OnListen");
inline constexpr uint32_t Connected = NameHash("OnConnected");
inline constexpr uint32_t Joined = NameHash("OnJoined");
inline constexpr uint32_t Disconnected = NameHash("OnDisconnected");
// The client's reply and error events, posted to its script object, are
// the two further members its class declares (their names are the names
// table's).
inline constexpr uint32_t QueryReply = 0x6004d843u;
inline constexpr uint32_t Error = 0xc1617b14u;
// What the host's query handler object answers a query with.
inline constexpr uint32_t QueryHandler = NameHash("OnQueryReply");
inline constexpr uint32_t Stopped = NameHash("OnStopped");
// The host's third declared member: a peer's id as its connection attaches.
inline constexpr uint32_t PeerId = 0x401e53b4u;
}  // namespace session_events

// A replica of the session: its session part, the interface its script
// object holds, and the replica core that binds it to the session. The
// replica is its core's first listener and the message source of its
// one-shot queries or replies while it speaks for the process.
class SessionReplica : public SessionReplicaMember,
                       public ReplicaScriptSide,
                       public SessionListener,
                       public OutOfBandSource {
 public:
  SessionReplica();
  ~SessionReplica() override;
  SessionFrameTarget* FrameLink() override { return link.get(); }

  ScriptRef Self() const { return ScriptRef::FromWeak(weakSelf); }
  // The member on the script object now, or queued for the script thread.
  bool Raise(uint32_t member, ScriptValue* arguments, int32_t count) const;
  bool Post(uint32_t member, const ScriptEventValue* values, int32_t count) const;
  // The member queued as a deferred call with one object argument: the
  // script object and the argument keep a count until it has run.
  bool QueueCall(uint32_t member, ScriptObject* argument) const;
  // The call targets as scripts set them: a slot outside 0..63 raises the
  // module's script error and changes nothing. The object a slot was set
  // from is kept for the slot's getter.
  bool SetCallTarget(const ClassRef& scriptClass, int32_t index);
  bool SetSlotObject(const ScriptRef& object, int32_t index);
  const ScriptRef* GetSlotObject(int32_t index) const;
  bool ClearCallTarget(int32_t index);
  ReplicaCore core;
  int32_t socketIndex = -1;
  NetEndpoint localAddress;

 private:
  ScriptRef slotObjects_[kCallTargetSlots];
};

// The client replica (scripts know it as the connector): it connects to a
// host and watches its one connection, sends one-shot queries and reads
// their replies.
class ClientReplica : public SessionReplica {
 public:
  ClientReplica();
  ~ClientReplica() override;

  // The local endpoint's text, or an empty text after an error report.
  EngineString Connect(std::string_view localText, std::string_view hostText);
  void DisconnectAll(std::string_view reason);
  bool SendQuery(std::string_view addressText, const ScriptRef& query);
  bool IsConnected() const;
  bool IsConnecting() const;
  EngineString GetPeerStatusText() const;
  // The entry of the id's slot; an empty one for kind 0.
  PeerStatsEntry GetPeerStats(const PeerRef& id) const;
  void SetRecordingName(std::string_view name);
  void StopRecording();
  // The name a script gives the connector: kept and logged, nothing more.
  void SetName(std::string_view text);
  // Closes the connector's connection (the host is told it was stopped):
  // a close the script asked for, so no rejoin and no error follow.
  void Disconnect();
  void ReportError(std::string_view text);

  void OnPeerAttached(ConnectionHandle handle) override;  // starts the recording
  void OnPeerJoined(ConnectionHandle handle) override;    // the connection object
  void OnPeerDetached(ConnectionHandle handle) override;
  bool WriteQuery(BitWriter* writer) override;
  bool WriteReply(BitWriter*, const NetEndpoint&) override { return false; }
  void OnQueryReply(const NetEndpoint& from, BitReader* reader) override;

  ScriptRef connectArgument;
  EngineString recordingName;
  EngineString name;
  // A join is a series of attempts. The first that fails, or losing the
  // host, starts the rejoin schedule: attempts with growing delays, each
  // one logged with its end, until one joins or the rejoin time is over.
  // An attempt the transport has not ended within its connect time (and a
  // margin) is ended here. A refusal that names its reason (a full
  // session, a kick) ends the join at once. A join that ends without a
  // connection logs one line naming the likely cause (JoinFailure).
  const RejoinSchedule& Rejoin() const { return rejoin_; }
  int32_t Attempt() const { return attempt_; }

 private:
  struct Cause {
    std::string text;
    bool final = false;      // no attempt can do better
    bool turnedAway = false;  // the host took no player: never joined
  };
  void OnFailure(const EngineString& reason);
  // The attempt under way began (the connect request is out) or ended.
  void BeginAttempt(const NetEndpoint& host);
  void EndAttempt(std::string_view reason);
  // What the attempt's end means: tried again, or the join's end.
  void Settle(std::string_view reason);
  // The connection of a join that had been made is gone.
  void HostLost(std::string_view reason);
  Cause DescribeCause(std::string_view reason);
  // The join ended without a connection: the one line, the script's
  // error, the process's join failure.
  void GiveUp(const std::string& cause, bool turnedAway = false);
  // A join that could not even send its request (no socket, no address).
  void FailToStart(const std::string& why);
  // Once a frame while an attempt is under way or a rejoin is scheduled.
  void StepJoin();
  void StartJoinSteps();
  // True while this process stops every connection (its session ends): the
  // replica then leaves as its own DisconnectAll would, with no rejoin and
  // no error.
  bool LeavesWithTheStop();
  void StopRejoin();

  RejoinSchedule rejoin_;
  EngineString localText_, hostText_;
  int32_t rejoinKey_ = -1;
  bool leaving_ = false;
  bool reached_ = false;  // a connection to the host was established once
  bool joinedOnce_ = false;  // this replica joined its host once
  bool attemptOpen_ = false;
  int32_t attempt_ = 0;  // of the join under way, from 1
  int64_t attemptStartMs_ = 0;
  int64_t firstTryMs_ = 0;
  bool retrying_ = false;  // a Connect of the schedule's, not the script's
  std::string lastCause_;
  NetEndpoint hostEndpoint_;
  HostProbe probe_;
  bool probing_ = false;  // a failed attempt's cause waits for the probe
  int64_t probeSinceMs_ = 0;
  int64_t probeSentMs_ = 0;
  std::string probeReason_;
};
// Why the process's last join ended without a connection, as its one line
// ("could not join udp://...: the session is full ..."); empty while none
// did. Kept until the next join starts.
EngineString JoinFailure();
// The process's session is being stopped: a join that ends now (its
// connections closed by this side) is no failure, and no rejoin follows.
// A join a script asks for afterwards starts as usual.
void StopJoining();
// The scripts' name for the client replica.
using Connector = ClientReplica;

// The replica a script makes to host a session; while one exists the
// module's host-replica byte is set (the snapshot side reads it). Not the
// session manager's HostReplica() accessor, which returns the replica that
// currently speaks for this process.
class HostReplica : public SessionReplica {
 public:
  HostReplica();
  ~HostReplica() override;

  EngineString Listen(std::string_view addressText);
  // A script's text query of the host: logged; the answer is empty.
  EngineString Query(std::string_view text);
  void Stop();
  int32_t GetRole() const { return mode; }
  // 1 to 5 are stored (1, 3 and 4 clear the transport's global peer flag,
  // 2 sets it, 5 leaves it); other values change nothing.
  void SetRole(int32_t role);
  // The caller of the remote call being run, when its connection is up;
  // no id otherwise.
  PeerRef GetCurrentSender() const;
  // The host's own connection as an address when it is up; no id
  // otherwise (a host listens and holds no connection of its own).
  PeerRef GetServerAddress() const;
  // A text to one peer, and closing one peer's connection; nothing for an
  // id that names no connection.
  void SendText(const PeerRef& id, std::string_view text);
  void CloseConnection(const PeerRef& id);
  // The session's time base plus the clock now.
  uint64_t GetTime() const;
  bool StartRecording(const PeerRef& id, std::string_view fileName);
  void StopRecording(const PeerRef& id);

  void OnPeerJoined(ConnectionHandle handle) override;  // the connection object
  // A peer that attaches is named to the host's script by its id.
  void OnPeerAttached(ConnectionHandle handle) override { NotifyPeerId(handle); }
  void NotifyPeerId(ConnectionHandle handle);
  bool WriteQuery(BitWriter*) override { return false; }
  bool WriteReply(BitWriter* writer, const NetEndpoint& to) override;
  void OnQuery(const NetEndpoint& from, BitReader* reader) override;

  // The host's role (1 at construction).
  int32_t mode = 1;
  ScriptRef queryHandler;
  ScriptRef replyObject;
};
bool IsHostReplicaActive();
// Why the process's last Listen opened no socket, with the address and the
// likely cause ("udp://0.0.0.0:47330: the port is in use by another
// program"); empty when it listens (or none was tried).
EngineString HostListenFailure();

// The interface scripts reach remote objects by; their operations (times,
// remote calls, mode, address) come with the classes' members.
class RemoteObjectSide {
 public:
  virtual ~RemoteObjectSide() = default;
};

// A connection as its script object holds it: a watcher of the replica
// core that names one connection. Counts and fields are zero and the self
// link is pointed at the script object when it is made.
class NetObjectFields : public ReplicaWatcher {
 public:
  ~NetObjectFields() override = default;
  ScriptRef Self() const { return ScriptRef::FromWeak(weakSelf); }
  ConnectionManager* Connections() const;
  // Established with a live generation.
  bool IsLive() const;
  PeerRef GetId() const { return PeerRef{1, handle}; }
  // The id this process's session component goes by (on a client the one
  // the host gave it in its Welcome).
  PeerRef GetLocalId() const;
  // The session's time base plus the clock now.
  uint64_t GetTime() const;
  // The session's time base plus the other side's clock as the newest
  // update stated it, which the core's event sink holds for this process's
  // id (0 for the clock before the Welcome or an update).
  uint64_t GetPeerTime() const;
  // A remote call of the message's class, which both sides hold at one
  // call-target index: the message is a call reference (its target's
  // class, its member and values) or an object whose class's first remote
  // method is called with the object's fields of the parameters' names.
  // Nothing is sent when the class holds no index or the connection is not
  // up.
  bool Call(const ScriptRef& message);
  // The disconnect event with the peer's reason, when the handle is this
  // connection's.
  void OnPeerDetached(ConnectionHandle detached) override;

  WeakRef weakSelf;
  ConnectionHandle handle = 0;
  int32_t counts[2] = {};
  int32_t role = 0;
};

// A connection as the host's script sees it.
class ConnectionView : public NetObjectFields, public RemoteObjectSide {
 public:
  // Roles 1 to 4 swap the slot's handler set (3 and 4 the full set with
  // the client's replication flag on or off); others change nothing, and
  // nothing changes on a connection that is not established (logged).
  void SetRole(int32_t newRole);
  int32_t GetRole() const { return role; }
  // False, logged only, unless the connection is established: a kick that
  // meets a connection already gone is a race the script cannot avoid.
  bool Disconnect(std::string_view reason);
  bool HasRecentEvents() const;
  PeerStatsEntry GetPeerStats() const;
  EngineString GetAddress() const;
};
// The session's name for the host's connection objects.
using NetConnection = ConnectionView;

// The host as a client's script sees it.
class RemoteNetObject : public NetObjectFields, public RemoteObjectSide {};
// The session's name for the client's connection object.
using HostConnection = RemoteNetObject;

// A remote object of a played-back recording (the recorded peer): an
// address object of its own and a weak reference to the playback's object
// table, which it outlives.
class PlaybackRemoteObject : public RemoteObjectSide {
 public:
  PlaybackRemoteObject();
  // The table's start value plus its current due time; 0 once it is gone.
  uint64_t GetTime() const;
  // 2 pauses the playback, 3 resumes it (and ends a stop), 4 ends a pause.
  void SetMode(int32_t mode);
  // A recording cannot be called back: a remote call goes nowhere.
  bool Call(const ScriptRef&) const { return false; }
  ScriptRef address;
  WeakRef objectTable;
  uint8_t flag = 0;
};

// A remote object with a mode: a boxed peer address of its own (made from
// the default address when the address class is registered) and mode 0.
// It is bound to no session clock and no connection, so both its times are
// 0, as a connection object's are without its replica, and a remote call
// through it goes nowhere.
class ModedRemoteObject : public RemoteObjectSide {
 public:
  ModedRemoteObject();
  uint64_t GetTime() const { return 0; }
  uint64_t GetPeerTime() const { return 0; }
  bool Call(const ScriptRef&) const { return false; }
  ScriptRef address;
  int32_t mode = 0;
};

// The recording playback: it owns the playback's object table and session
// once started; nothing before. Its 64 slots hold the objects recorded
// remote calls run on.
class RecordingPlayback {
 public:
  static constexpr int32_t kSlots = 64;
  RecordingPlayback();
  ~RecordingPlayback();
  RecordingPlayback(const RecordingPlayback&) = delete;
  RecordingPlayback& operator=(const RecordingPlayback&) = delete;

  // Replaces a running playback (its objects destroyed) and opens the
  // recording on `session`'s post-receive step; *result is the recorded
  // peer's new object (empty without its class). False when the recording
  // does not open: the new table stays, with nothing to play.
  bool StartPlayback(ScriptRef* result, ScriptVm* vm, std::shared_ptr<ByteStream> recording,
                     ConnectionManager* session);
  // Destroys the table and the session and sets the global peer flag.
  void StopPlayback();
  // Slots outside 0..63: false, nothing changes.
  bool SetSlotObject(const ScriptRef& object, int32_t slot);
  bool ClearSlot(int32_t slot);
  // Null outside 0..63.
  const ScriptRef* GetSlotObject(int32_t slot) const;
  NetObjectRegistry* Registry() const { return registry_.get(); }
  PlaybackSession* Session() const { return session_.get(); }

 private:
  std::unique_ptr<NetObjectRegistry> registry_;
  std::unique_ptr<PlaybackSession> session_;
  // Drops the session when the session manager it came from has stopped.
  void ForgetStoppedSession();
  // Destroys the table and the session (the table later when its step runs).
  void DropPlayback();

  ConnectionManager* flagSession_ = nullptr;
  bool managedSession_ = false;
  ScriptRef slots_[kSlots];
};

// A container with a pair binding: the two bound objects, none at first,
// and 64 object slots as the playback has them.
class PairBindingContainer {
 public:
  static constexpr int32_t kSlots = 64;
  // Slots outside 0..63: false (null for the getter), nothing changes.
  bool SetSlotObject(const ScriptRef& object, int32_t slot) {
    if (slot < 0 || slot >= kSlots) return false;
    slots[slot] = object;  // the new count is taken before the old one goes
    return true;
  }
  bool ClearSlot(int32_t slot) {
    if (slot < 0 || slot >= kSlots) return false;
    slots[slot].Reset();
    return true;
  }
  const ScriptRef* GetSlotObject(int32_t slot) const { return slot >= 0 && slot < kSlots ? &slots[slot] : nullptr; }
  ScriptRef first;
  ScriptRef second;
  ScriptRef slots[kSlots];
};

}  // namespace engine
