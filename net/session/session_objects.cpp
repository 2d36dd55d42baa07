#include "net/session/session_objects.h"

#include "net/session/net_containers.h"
#include "net/session/session_script_parts.h"

namespace engine {

SessionReplicaMember::~SessionReplicaMember() {
  // The listener table first, then the link, then the self link.
  ClearRefTable(listeners);
  link.reset();
  heldObject.Reset();
  weakSelf.Release();
}

ModedRemoteObject::ModedRemoteObject() { PeerAddressScript::Box(&address, PeerRef{}); }

}  // namespace engine
