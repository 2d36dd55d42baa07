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

#include "engine/callable.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"
#include "net/session/message_ids.h"
#include "net/session/peer_ref.h"
#include "net/session/session_job.h"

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

// A replica of the session: its session part, then the interface its
// script object holds.
class SessionReplica : public SessionReplicaMember, public ReplicaScriptSide {
 public:
  SessionFrameTarget* FrameLink() override { return link.get(); }
};

// The client replica: the replica a script connects to a host with and
// watches its one connection through.
class ClientReplica : public SessionReplica {};

// The replica a script makes to host a session; while one exists the
// module's host-replica byte is set (the snapshot side reads it). Not the
// session manager's HostReplica() accessor, which returns the replica that
// currently speaks for this process.
class HostReplica : public SessionReplica {
 public:
  HostReplica();
  // Script-set mode (1 to 5 once set; 0 before).
  int32_t mode = 0;
};
bool IsHostReplicaActive();

// The interface scripts reach remote objects by; their operations (times,
// remote calls, mode, address) come with the classes' members.
class RemoteObjectSide {
 public:
  virtual ~RemoteObjectSide() = default;
};

// Counts and fields ahead of the remote-object interface: all zero, and
// the self link pointed at the script object when it is made.
class NetObjectFields {
 public:
  virtual ~NetObjectFields() = default;
  WeakRef weakSelf;
  ConnectionHandle handle = 0;
  int32_t counts[2] = {};
};

// A connection as scripts see it.
class ConnectionView : public NetObjectFields, public RemoteObjectSide {};
// An object of a peer as scripts see it (the same shape, its own type).
class RemoteNetObject : public NetObjectFields, public RemoteObjectSide {};

// A remote object of a played-back recording: a weak reference to the
// playback's object table and a flag.
class PlaybackRemoteObject : public RemoteObjectSide {
 public:
  WeakRef objectTable;
  uint8_t flag = 0;
};

// A remote object with a mode: a boxed peer address of its own (made from
// the default address when the address class is registered) and mode 0.
class ModedRemoteObject : public RemoteObjectSide {
 public:
  ModedRemoteObject();
  ScriptRef address;
  int32_t mode = 0;
};

// The recording playback: it owns the playback's object table and session
// once started; nothing before.
class RecordingPlayback {};

// A container with a pair binding: the two bound objects, none at first.
class PairBindingContainer {
 public:
  ScriptRef first;
  ScriptRef second;
};

}  // namespace engine
