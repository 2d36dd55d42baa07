/*
 * Makes the local counterpart of an object a peer announced, in two stages: first the script
 * object, then the binding of the replica that the object's first object-id member holds.
 * CreateReceivedObject looks up the class's descriptor and hands over to CreateReceivedObjectWith,
 * which refuses a null descriptor before anything is made. Results leave through the out
 * parameters, and the replica pointer is written only on success.
 */
#include "net/replication/received_objects.h"

#include "core/objects/named_object_factories.h"
#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/class_registry.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "net/transport/net_log.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr const char* kCategory = "net.objects";
constexpr NetLogSite kNoDescriptor(6, kCategory, "received object of a class without replication descriptor");
constexpr NetLogSite kNoTypeName(6, kCategory, "reference-only class names no object type");
constexpr NetLogSite kNamedFailed(6, kCategory, "named object could not be created");
constexpr NetLogSite kNoReplicaMember(6, kCategory, "replica member of a received object could not be read");

uint32_t g_receivedObjectCounter = 0;

bool IsLive(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

}  // namespace

uint32_t ReceivedObjectCounter() { return g_receivedObjectCounter; }

bool CreateReceivedScriptObject(const ClassRef& scriptClass, ScriptRef* out) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || scriptClass.Get() == nullptr) return false;
  ScriptClass* base = ReferenceOnlyBaseClass();
  // A class outside the reference-only base, or an environment with no such base, takes the plain
  // path. Success is judged by the object in `out`, not by CreateObject itself.
  if (base == nullptr || !platform::ClassIsA(scriptClass.Get(), base)) {
    environment->Vm()->CreateObject(environment->ObjectAllocator(), scriptClass, out);
    return IsLive(out->Get());
  }
  const EngineString typeName = GetAttributeText(kNetObjectTypeAttribute, scriptClass.Get());
  if (typeName.Empty()) {
    kNoTypeName();
    return false;
  }
  NamedObjectParams params;
  // The counter goes up before the creation, so a failed one uses up its number too and no later
  // name repeats it: with the counter at 4, type name "Door" gives "Door_net5".
  params.name = EngineString::Format("%s_net%u", typeName.CStr(), ++g_receivedObjectCounter);
  *out = CreateNamedObject(typeName.View(), params);
  if (!IsLive(out->Get())) {
    kNamedFailed(typeName);
    return false;
  }
  return true;
}

bool CreateReceivedObject(ClassRef scriptClass, int32_t id, PeerRef creator, ScriptRef* object, WeakRef owner,
                          ReplicaObject** replica) {
  const ClassRef cls = std::move(scriptClass);
  const WeakRef ownerRef = std::move(owner);
  NetClassRegistry* registry = GetNetClassRegistry();
  const ReplicationDescriptor* descriptor = registry != nullptr ? registry->FindByClass(cls.Get()) : nullptr;
  return CreateReceivedObjectWith(descriptor, cls, id, creator, object, ownerRef, replica);
}

bool CreateReceivedObjectWith(const NetClassEntry* descriptor, const ClassRef& scriptClass, int32_t id, PeerRef creator,
                              ScriptRef* object, const WeakRef& owner, ReplicaObject** replica) {
  if (descriptor == nullptr) {
    kNoDescriptor();
    return false;
  }
  if (!CreateReceivedScriptObject(scriptClass, object)) return false;
  // Entry 0 is the object's own replica member. An empty list gives -1, which skips the read and
  // ends in the kNoReplicaMember refusal.
  const int32_t member = descriptor->objectIdMembers.empty() ? -1 : descriptor->objectIdMembers[0];
  ScriptValue held;
  ScriptHubReplica* hub = nullptr;
  if (member >= 0 && platform::GetField(object->Get(), static_cast<uint32_t>(member), &held) == 0 &&
      held.Tag() == ScriptValueTag::Object && IsLive(held.AsObject())) {
    hub = ReplicaHubScript::NativeOf(held.AsObject());
  }
  if (hub == nullptr) {
    kNoReplicaMember();
    return false;
  }
  // Stored before Bind, so the creator is already in place while the binding runs.
  hub->creator = creator;
  hub->Bind(*object, descriptor, owner, id);
  *replica = hub;
  return true;
}

}  // namespace engine
