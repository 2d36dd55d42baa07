/*
 * Finds the handle of a script class by its hash and uses it in two ways: to release handles when
 * the module's classes go, and to make new objects of a class. The handles belong to the session,
 * replication and registry class lists, so every lookup goes through those lists and nothing is
 * kept here but the release order.
 */
#include "net/support/script/net_class_handles.h"

#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/session_script_parts.h"

namespace engine::net_script {

// ReleaseClassHandles walks this from front to back, so the position of an entry decides when its
// class goes. The declared size must equal the number of entries: a larger count would leave zero
// hashes at the end, a smaller one does not compile.
const uint32_t kReleasedHandleClasses[kReleasedHandleCount] = {
    SessionMarkerAClassHash,     FloatRecord3ClassHash,      PeerAddressClassHash,       ReplicaHubClassHash,
    OwnedReplicatedClassHash,    ClientReplicaClassHash,     ConnectionViewClassHash,    InterpolatingReceiverClassHash,
    RemoteTransformBufferClassHash, ReceivedFlagClassHash,   ReceivedFloatClassHash,     SmoothingReceiverClassHash,
    TransformReplicatorClassHash, LinkedFloatRecord6ClassHash, LinkedFloatRecord3ClassHash, LinkedObjectRecordClassHash,
    HostReplicaClassHash,        RemoteNetObjectClassHash,   ModedRemoteObjectClassHash, PairContainerClassHash,
    SessionMarkerBClassHash,     SessionMarkerCClassHash,
};

namespace {

// A non-null HandleOf is the membership test. It tells whether a list knows the class, not whether
// the handle currently points at one.
const NativeClassList* ListOf(uint32_t classHash) {
  for (const NativeClassList* list : {&SessionScriptClasses(), &ReplicationScriptClasses(), &RegistryScriptClasses()}) {
    if (list->HandleOf(classHash) != nullptr) return list;
  }
  return nullptr;
}

}  // namespace

ClassHandle* HandleOfClass(uint32_t classHash) {
  const NativeClassList* list = ListOf(classHash);
  return list != nullptr ? list->HandleOf(classHash) : nullptr;
}

void ReleaseClassHandle(uint32_t classHash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  ReleaseClassHandleIn(environment, classHash);
}

void ReleaseClassHandleIn(ScriptEnvironment* environment, uint32_t classHash) {
  ClassHandle* handle = HandleOfClass(classHash);
  if (handle == nullptr) return;
  // The loader is what points the handle at its class, so it is unregistered first; otherwise a
  // load between the two steps could fill the handle again.
  if (environment != nullptr) environment->Unregister(classHash);
  handle->ref.Release();
}

void ReleaseClassHandles(ScriptEnvironment* environment) {
  for (uint32_t hash : kReleasedHandleClasses) ReleaseClassHandleIn(environment, hash);
}

ScriptObject** NewScriptObject(ScriptObject** out, const ClassRef* scriptClass) {
  *out = nullptr;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() == nullptr) return out;
  ScriptRef made;
  // A null class pointer becomes an empty ClassRef and still reaches the VM; made then stays empty
  // and the caller gets null.
  environment->Vm()->CreateObject(environment->ObjectAllocator(), scriptClass != nullptr ? *scriptClass : ClassRef(),
                                  &made);
  *out = made.Detach();
  return out;
}

ScriptObject** NewScriptObjectOfHandle(uint32_t classHash, ScriptObject** out) {
  // An unknown hash and a known class with an empty handle end the same way, as an empty class
  // reference, so the caller cannot tell them apart by the null result.
  const ClassHandle* handle = HandleOfClass(classHash);
  const ClassRef scriptClass = handle != nullptr ? handle->Get() : ClassRef();
  return NewScriptObject(out, &scriptClass);
}

}  // namespace engine::net_script
