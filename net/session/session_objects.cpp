#include "net/session/session_objects.h"

#include "net/session/net_containers.h"
#include "net/session/session_script_parts.h"

namespace engine {

namespace {
uint8_t g_hostReplicaActive = 0;
}  // namespace

SessionReplicaMember::~SessionReplicaMember() {
  // The listener table first, then the link, then the self link.
  ClearRefTable(listeners);
  link.reset();
  heldObject.Reset();
  weakSelf.Release();
}

HostReplica::HostReplica() { g_hostReplicaActive = 1; }

bool IsHostReplicaActive() { return g_hostReplicaActive != 0; }

ModedRemoteObject::ModedRemoteObject() { PeerAddressScript::Box(&address, PeerRef{}); }

}  // namespace engine
