#include "net/session/session_objects.h"

#include "net/session/net_containers.h"
#include "net/session/session_job.h"
#include "net/session/session_script_parts.h"

namespace engine {

SessionReplicaMember::~SessionReplicaMember() {
  // The listener table first, then the link, then the self link.
  ClearRefTable(listeners);
  // The frame node holds the link it drives as a plain pointer: a bound
  // link going with its replica unbinds it, or the next frame would run it.
  if (SessionFrameJob* node = SessionJobModule::Job(); node != nullptr && link && node->Target() == link.get())
    node->ClearTarget();
  link.reset();
  heldObject.Reset();
  weakSelf.Release();
}

ModedRemoteObject::ModedRemoteObject() { PeerAddressScript::Box(&address, PeerRef{}); }

}  // namespace engine
