#pragma once
// A host's and a client's replica core in this process, each on a
// transport of its own with a socket on 127.0.0.1, the client connecting
// to the host. Stepping it runs both sides' connections; once the client
// joined, the host serves the connection with its full handler set. While
// it lives the transports use working loopback values when the settings
// leave them inert, and the process-wide peer switch is held off (both
// restored at its end).
#include <memory>

#include "engine/script/values/script_object.h"
#include "net/session/connection_manager.h"
#include "net/session/replica_core.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"

namespace engine {

class LoopbackSession {
 public:
  // The owners are the objects the cores' remote calls run on when they
  // are of the called class.
  LoopbackSession(const ScriptRef& hostOwner, const ScriptRef& clientOwner);
  ~LoopbackSession();
  LoopbackSession(const LoopbackSession&) = delete;
  LoopbackSession& operator=(const LoopbackSession&) = delete;

  // Both transports started, both sockets open and the client's connect
  // under way.
  bool Started() const { return toHost_ != kInvalidConnectionHandle; }
  // One step of the client's and the host's connections; true once the
  // client joined and the host holds its connection.
  bool Step();
  bool Joined() const { return toClient_ != 0; }
  // Null when the session did not start.
  ReplicaCore* Host() { return host_.get(); }
  ReplicaCore* Client() { return client_.get(); }
  ConnectionHandle ToHost() const { return toHost_; }
  ConnectionHandle ToClient() const { return toClient_; }
  // Both links seal their datagrams and each has opened the other's (packet
  // security on: the transports of a process share its key).
  bool Sealed();
  // Both sides hold the class at the call target.
  void SetCallTarget(const ClassRef& scriptClass, int32_t index);

 private:
  LoopbackTransportSettings settings_;
  bool wasUp_ = false;
  bool held_ = false;
  Transport hostTransport_, clientTransport_;
  TransportBridge hostBridge_, clientBridge_;
  ConnectionManager hostManager_, clientManager_;
  SmallList8 defaults_, outgoing_;
  std::unique_ptr<ReplicaCore> host_, client_;
  bool managersStarted_ = false;
  ConnectionHandle toHost_ = kInvalidConnectionHandle;
  ConnectionHandle toClient_ = 0;
};

}  // namespace engine
