/*
 * Ties script objects to their replicas and passes field changes on to the replication owner. A
 * binding's Attach finds the replica in the object's first object-id member, binds it under an id
 * and reports missing nested members; the local binding also gets the id from the owner and
 * subscribes timed fields with the listener. Field indices mean positions in the descriptor's
 * fieldPaths throughout, so subscriptions, notifications and refreshes agree on them.
 */
#include "net/replication/replica_binding.h"

#include "engine/log.h"
#include "net/replication/replicated_values.h"
#include "net/session/class_lookup.h"
#include "net/session/path_text.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kNoReplicaMember(6, "net", "the object has no replica member; it is not replicated");
constexpr LogSite kMissingMember(6, "net", "a replicated member of {} is missing: {}");

// The replica of the object's replica member, or null (logged).
template <class Replica>
Replica* ReplicaOf(ScriptObject* object, const ReplicationDescriptor& descriptor) {
  ScriptValue value;
  const int32_t member = descriptor.objectIdMembers.empty() ? -1 : descriptor.objectIdMembers[0];
  if (member < 0 || platform::GetField(object, static_cast<uint32_t>(member), &value) != 0 ||
      value.Tag() != ScriptValueTag::Object) {
    kNoReplicaMember.Log();
    return nullptr;
  }
  ScriptObject* holder = value.AsObject();
  // A null or destroyed holder gives null without a log line. Callers must test the result in any
  // case, since the holder's native object is returned as it is.
  if (holder == nullptr || holder->IsDestroyed()) return nullptr;
  return static_cast<Replica*>(holder->GetNativeObject());
}

void CheckMembers(const ScriptRef& object, const ReplicationDescriptor& descriptor) {
  const ScriptClass* objectClass = ScriptVm::ClassOfObject(object.Get());
  // Starts at 1 because entry 0 is the replica member that ReplicaOf has read. The two lists run
  // in parallel, so the loop stops at the shorter one. A missing member is only logged, and the
  // binding goes on.
  for (size_t i = 1; i < descriptor.objectPaths.size() && i < descriptor.objectIdMembers.size(); ++i) {
    const int32_t member = descriptor.objectIdMembers[i];
    if (member < 0) continue;
    FieldPath path = descriptor.objectPaths[i];
    ScriptValue value;
    if (!path.Push(FieldPath::MemberStep(static_cast<uint32_t>(member))) || !ResolveFieldPath(object, path, &value)) {
      kMissingMember.Log({objectClass != nullptr ? objectClass->Name().View() : std::string_view(),
                          FormatClassFieldPath(objectClass, path).View()});
    }
  }
}

int32_t g_creatingObjectId = 0;

}  // namespace

void PublishCreatingObjectId(int32_t id) { g_creatingObjectId = id; }
int32_t CreatingObjectId() { return g_creatingObjectId; }

void ObjectReplica::Release(ObjectReplica* replica) {
  // Only the call that brings the count to zero goes further. The owner is told before the delete,
  // so that it doesn't keep a registration for a replica that is gone.
  if (replica == nullptr || AtomicDecrement(&replica->refCount_) != 0) return;
  if (ReplicationOwner* owner = replica->Owner()) {
    if (owner->IsRegistered(replica->Id())) {
      owner->Unregister(replica->Id());
      owner->SetState(replica->Id(), 0);
    }
  }
  delete replica;
}

void ObjectReplica::BindTimed(const ScriptRef& object, const ReplicationDescriptor* descriptor, WeakRef owner,
                              int32_t id) {
  Bind(object, descriptor, std::move(owner), id);
  // One zeroed mark per field path. Binding again clears the earlier marks, and a null descriptor
  // leaves none.
  timedMarks.assign(descriptor != nullptr ? descriptor->fieldPaths.size() : 0, 0);
}

void ObjectReplica::NotifyObjectField(const ScriptRef& watched) {
  const ScriptRef object = Object();
  const ReplicationDescriptor* descriptor = Descriptor();
  if (object.Get() == nullptr || object->IsDestroyed() || descriptor == nullptr) return;
  const auto gone = [](ScriptObject* o) { return o == nullptr || o->IsDestroyed(); };
  for (size_t i = 0; i < descriptor->fieldPaths.size(); ++i) {
    ScriptValue value;
    if (!ResolveFieldPath(object, descriptor->fieldPaths[i], &value) || value.Tag() != ScriptValueTag::Object) continue;
    ScriptObject* held = value.AsObject();
    // Null and destroyed count as the same thing, so a watched object that has died still matches
    // a field that now reads as null. The first matching field is the only one reported.
    if (held != watched.Get() && !(gone(held) && gone(watched.Get()))) continue;
    if (ReplicationOwner* owner = Owner()) owner->OnTimedFieldChanged(Id(), static_cast<int32_t>(i), 0);
    return;
  }
}

void ObjectReplica::SetTarget(const ScriptRef& target) {
  // The old target is held until the new one is in place, so anything its release sets off already
  // finds the new target in `held`.
  ScriptRef previous = std::move(held);
  held = target;
  previous = ScriptRef();
  // A null or destroyed target is stored all the same but isn't announced to the callback.
  if (onTarget && target.Get() != nullptr && !target->IsDestroyed()) onTarget(GetNativePayload(target));
}

void RefreshTimedField(const TimedFieldRefresh& refresh) {
  // The refresh holds no claim on the replica, so the replica, its object and the field are each
  // looked up again, and the refresh is dropped quietly if one is missing.
  auto* replica = refresh.replica.GetAs<ObjectReplica>();
  if (replica == nullptr) return;
  const ScriptRef object = replica->Object();
  const ReplicationDescriptor* descriptor = replica->Descriptor();
  if (object.Get() == nullptr || descriptor == nullptr) return;
  // The sign is tested before the cast: -1 as size_t would be a huge index.
  if (refresh.index < 0 || static_cast<size_t>(refresh.index) >= descriptor->fieldPaths.size()) return;
  ScriptValue value;
  if (!ResolveFieldPath(object, descriptor->fieldPaths[refresh.index], &value)) return;
  replica->UpdateTimedField(0, refresh.index, value);
}

void LocalObjectBinding::Attach(ScriptObject* object) {
  auto* replica = ReplicaOf<ObjectReplica>(object, descriptor);
  // The binding's owner should be an IdAssigningOwner, held as its base;
  // another kind of owner hands out no ids and binds nothing.
  auto* ids = dynamic_cast<IdAssigningOwner*>(owner.GetAs<ReplicationOwner>());
  if (replica == nullptr || ids == nullptr) return;
  const ScriptRef self(object);
  // Reached only with both a replica and an id-assigning owner, so a refused attach uses up no id.
  // It has to come before BindTimed, which takes the id.
  const int32_t id = ids->AssignId(key, replica);
  replica->BindTimed(self, &descriptor, owner, id);
  CheckMembers(self, descriptor);
  replica->listener = listener;
  replica->listenerId = id;
  // Without a listener the object is bound and replicated under its id, but no field is
  // subscribed.
  if (listener == nullptr) return;
  const int32_t tickRate = useTickRate > 0 ? ids->TickRate() : 0;
  for (size_t j = 0; j < descriptor.fieldPaths.size(); ++j) {
    ScriptValue value;
    if (!ResolveFieldPath(self, descriptor.fieldPaths[j], &value) || value.Tag() != ScriptValueTag::Object) continue;
    ScriptObject* field = value.AsObject();
    if (field == nullptr || field->IsDestroyed() || !field->HasNativePart()) continue;
    // A null sampledClass lifts the class restriction: every field object with a timeline is then
    // subscribed.
    if (sampledClass != nullptr && !platform::ClassIsA(ScriptVm::ClassOfObject(field), sampledClass)) continue;
    // An object of the sampled class whose native keeps no timeline has
    // nothing to subscribe.
    TimedValue* timed = SentTimedValueOfObject(field);
    if (timed == nullptr) continue;
    int32_t period = j < descriptor.fieldParameters.size() ? descriptor.fieldParameters[j].first : -1;
    // The tick rate overrides the field's own period, in whole numbers: 30 ticks give 1000 / 30 =
    // 33. With useTickRate off or a rate of 0, the field's parameter stays, or -1 if it has none.
    if (useTickRate > 0 && tickRate > 0) period = 1000 / tickRate;
    listener->Subscribe(id, static_cast<int32_t>(j), period, timed);
  }
}

void RemoteObjectBinding::Attach(ScriptObject* object, int32_t id) {
  if (descriptor == nullptr) return;
  auto* replica = ReplicaOf<ObjectReplicaBase>(object, *descriptor);
  if (replica == nullptr) return;
  const ScriptRef self(object);
  // The id comes from the caller, where the local binding asks its owner for one. No timed marks
  // or subscriptions are set up here.
  replica->Bind(self, descriptor, owner, id);
  CheckMembers(self, *descriptor);
}

}  // namespace engine
