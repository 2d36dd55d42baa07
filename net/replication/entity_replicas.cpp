/*
 * Builds a script object and a replica for each entity a peer creates, binds its timed fields to
 * change callables, and keeps it listed as incomplete until the replicator reports every field.
 * Completion then runs the script side's ready member, tells the completion receiver and retries
 * the fields of the entities that waited for this one. The waits are kept from both ends, as
 * sorted keys in the entity and as waiter lists in the set, and the two must change together.
 * Teardown runs the other way: waits, list position, replica, then script object. Objects
 * replicated from here take a separate path through BindLocal and ReleaseLocalBinding.
 */
#include "net/replication/entity_replicas.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/replication/received_objects.h"
#include "net/replication/replica_binding.h"
#include "net/replication/replication_script_parts.h"
#include "net/replication/script_object_serializer.h"
#include "net/session/field_path.h"
#include "net/session/object_codec.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kCompleted(2, "net", "replicated entity {} {}:{} complete");

// Read when fields are bound, so installing a watch later does not reach entities whose fields are
// bound already.
BoundFieldWatch g_boundFieldWatch = nullptr;

std::string IndexText(EntityHandle handle) { return std::to_string(EntityIndexOf(handle)); }
std::string GenerationText(EntityHandle handle) { return std::to_string(EntityGenerationOf(handle)); }

bool IsLiveObject(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

// Out of the incomplete lists, unless they are gone (their end unlists
// every replica).
void Unlist(ScriptEntity* entity) {
  // A replica's listIndex tells whether the lists pointer may still be followed: it is below 0
  // once the replica is out of the lists, whichever side took it out.
  if (entity->lists != nullptr && entity->replica != nullptr && entity->replica->listIndex >= 0) {
    entity->lists->Remove(entity->replica->listIndex);
  }
  entity->lists = nullptr;
}

// Clears awaited without touching the set's waiter index, so a caller that still has the set must
// take the entity out of the index first, as EntityReplicaSet::Destroy does.
void DropReplica(ScriptEntity* entity) {
  entity->replica = nullptr;
  entity->awaited.clear();
  entity->ownReplica.reset();
  ScriptHubReplica::Release(entity->hubReplica);
  entity->hubReplica = nullptr;
}

}  // namespace

void SetBoundFieldWatch(BoundFieldWatch watch) { g_boundFieldWatch = watch; }

bool WatchReceivedTimeline(ScriptObject* holder, Callable<void()> onChange) {
  // The callable is moved only inside the branch that matched, so it is still whole when the next
  // kind of holder is tried.
  if (ScriptReceivedFloat* value = CountedNativeOf<ScriptReceivedFloat>(holder)) {
    value->onChanged = std::move(onChange);
    return true;
  }
  if (ScriptReceivedFlag* flag = CountedNativeOf<ScriptReceivedFlag>(holder)) {
    flag->onChanged = std::move(onChange);
    return true;
  }
  // A receiver's timeline changes as it plays its samples back.
  return WatchReceiverTimeline(holder, std::move(onChange));
}

void ReleaseLocalBinding(ScriptEntity* entity) {
  if (entity->localBinding == nullptr) return;
  if (ReplicaListener* listener = entity->localBinding->listener) {
    // The subscriptions were made under the entity's handle as object id, so the handle must still
    // be set when this runs.
    listener->UnsubscribeObject(static_cast<int32_t>(entity->handle));
  }
  if (ObjectReplica* replica = entity->localReplica) {
    // The replica outlives the binding (the script object keeps it): it
    // must not point at the binding's descriptor.
    replica->Bind(ScriptRef(), nullptr, WeakRef(), 0);
    replica->listener = nullptr;
    replica->listenerId = -1;
    replica->timedMarks.clear();
    ObjectReplica::Release(replica);
  }
  entity->localReplica = nullptr;
  // The class entry copy the replica was bound to lives inside the binding, so the binding goes
  // only after the replica has been unbound from it.
  entity->localBinding.reset();
}

ScriptEntity::~ScriptEntity() {
  ReleaseLocalBinding(this);
  // Must come before DropReplica, which clears the replica pointer through which the list position
  // is read.
  Unlist(this);
  // Without an owner call: the replicator may be gone already.
  if (replica != nullptr) replica->closed = 1;
  DropReplica(this);
}

// --- The replicator as the owner of the replicas' ids ---------------------------------

ScriptEntity* EntityReplicaOwner::EntityOf(EntityHandle handle) const {
  // The record's object is cast without a type check of its own: comparing the type's serializer
  // with this one is what makes the cast valid. A handle of another serializer's entity therefore
  // reads as null, like an unknown one.
  const ReplicatedEntity* record = replicator_->FindEntity(handle);
  if (record == nullptr || record->object == nullptr || !replicator_->IsTypeValid(record->type) ||
      replicator_->GetTypeDesc(record->type).serializer != serializer_) {
    return nullptr;
  }
  return static_cast<ScriptEntity*>(record->object);
}

int32_t EntityReplicaOwner::MapRemoteId(int32_t* localId, uint32_t remoteId) {
  // A replica id is the local handle cast to int32_t, and the methods here that look an id up cast
  // it back.
  return *localId = static_cast<int32_t>(replicator_->ToLocalHandle(remoteId));
}

bool EntityReplicaOwner::IsRegistered(int32_t id) {
  return replicator_->IsEntityValid(static_cast<EntityHandle>(id));
}

bool EntityReplicaOwner::HasState(int32_t id, uint8_t level) {
  const ScriptEntity* entity = EntityOf(static_cast<EntityHandle>(id));
  if (entity == nullptr || entity->replica == nullptr) return false;
  // Any level other than 0 asks for completeness. Entities bound by BindLocal have no received
  // replica, so they fail at level 0 too.
  return level == 0 || entity->complete;
}

ReplicaObject* EntityReplicaOwner::FindReplica(int32_t id) {
  ScriptEntity* entity = EntityOf(static_cast<EntityHandle>(id));
  return entity != nullptr ? entity->replica : nullptr;
}

// Both arguments are ignored: the answer is the handle BindLocal has set around Attach, and 0 at
// any other time.
int32_t EntityReplicaOwner::AssignId(uint32_t, ObjectReplica*) { return static_cast<int32_t>(bindingHandle_); }

void EntityReplicaOwner::OnTimedFieldChanged(int32_t id, int32_t field, int32_t) {
  const EntityHandle handle = static_cast<EntityHandle>(id);
  const ScriptEntity* entity = EntityOf(handle);
  // Only what is replicated from here is sent from here.
  if (entity == nullptr || entity->localBinding == nullptr || field < 0 ||
      static_cast<size_t>(field) >= entity->entry->fieldPaths.size()) {
    return;
  }
  replicator_->MarkFieldDirty(handle, field, true);
}

bool EntityReplicaOwner::SendCall(int32_t id, ScriptObject* target, uint32_t memberIndex,
                                  const std::vector<ScriptValue>& arguments) {
  const ScriptEntity* entity = EntityOf(static_cast<EntityHandle>(id));
  if (entity == nullptr) return false;
  // The arguments' object references are coded by a script object
  // serializer (the program's one maker of replica sets); under any other
  // serializer they go without an owner and name no object.
  auto* codecOwner = dynamic_cast<ScriptObjectSerializer*>(const_cast<EntitySerializer*>(serializer_));
  return SendMethodEvent(MethodContextOf(*entity, replicator_, codecOwner), MethodReference{target, memberIndex},
                         arguments);
}

MethodEventContext MethodContextOf(const ScriptEntity& entity, EntityReplicator* replicator, void* codecOwner) {
  MethodEventContext context;
  context.codecOwner = codecOwner;
  context.object = entity.object;
  context.entity = entity.handle;
  context.entry = entity.entry;
  context.replicator = replicator;
  return context;
}

float EntityReplicaOwner::GetTime() {
  // Both sources are in milliseconds, so 2500 becomes 2.5 seconds.
  const uint32_t ms = replicator_->IsClient() ? replicator_->LastUpdateTime() : replicator_->Now();
  return static_cast<float>(ms) * 0.001f;
}

// --- Making, completing and dropping replicas -----------------------------------------

bool CreateReplica(const ClassRef& scriptClass, const NetClassEntry& entry, EntityHandle handle, PeerRef creator,
                   const WeakRef& owner, ScriptEntity* out) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || scriptClass.Get() == nullptr) return false;
  // Constructors of the script side read the handle under creation.
  PublishCreatingObjectId(static_cast<int32_t>(handle));
  ScriptRef object;
  if (!CreateReceivedScriptObject(scriptClass, &object)) return false;
  ScriptObject* second = object.Get();
  // Only the first object id member is considered; -1 means the class has none, and the entity's
  // own object then serves as the second object.
  const int32_t member = entry.objectIdMembers.empty() ? -1 : entry.objectIdMembers[0];
  ScriptValue held;
  if (member >= 0 && platform::GetField(object.Get(), static_cast<uint32_t>(member), &held) == 0 &&
      held.Tag() == ScriptValueTag::Object && IsLiveObject(held.AsObject())) {
    second = held.AsObject();
  }
  // A hub already listed belongs to another replicated object.
  ScriptHubReplica* hub = second != object.Get() ? CountedNativeOf<ScriptHubReplica>(second) : nullptr;
  if (hub != nullptr && hub->listIndex < 0) {
    // This count belongs to the entity and is given back in DropReplica.
    hub->AddRef();
    out->hubReplica = hub;
    out->replica = hub;
  } else {
    out->ownReplica = std::make_unique<ReplicaObject>();
    out->replica = out->ownReplica.get();
    // CompleteReplica later finds the object to notify through this weak reference, which does not
    // keep the second object alive.
    AssignWeak(&out->replica->hubObject, second);
  }
  // The entry is kept by address here and in the entity, so it must outlive both. The object is
  // moved into the entity only after this call has used it.
  out->replica->Bind(object, &entry, owner, static_cast<int32_t>(handle));
  out->replica->creator = creator;
  out->object = std::move(object);
  out->entry = &entry;
  out->handle = handle;
  out->failures.assign(entry.fieldPaths.size(), 0);
  out->complete = false;
  return true;
}

uint64_t BindReplicaFields(ScriptEntity* entity, TimedValue** values) {
  ReplicaObject* replica = entity->replica;
  ScriptClass* base = ReferenceOnlyBaseClass();
  if (replica == nullptr) return 0;
  const NetClassEntry& entry = *entity->entry;
  // Bit i of the 64-bit mask stands for field i, so the count is capped; paths beyond the cap are
  // not bound here.
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(entry.fieldPaths.size()), kMaxTimedFields);
  for (int32_t i = 0; i < count; ++i) {
    ScriptValue value;
    // A path that does not resolve, or that leads to something other than an object, leaves its
    // bit clear and its entry in values untouched. Callers therefore pass an array that is already
    // zeroed.
    if (!ResolveFieldPath(entity->object, entry.fieldPaths[static_cast<size_t>(i)], &value) ||
        value.Tag() != ScriptValueTag::Object) {
      continue;
    }
    ScriptObject* holder = value.AsObject();
    if (!IsLiveObject(holder)) continue;
    // A timed value is a timeline whatever its class derives from.
    TimedValue* timed = TimedValueOfObject(holder);
    if (timed == nullptr && (base == nullptr || !platform::ClassIsA(ScriptVm::ClassOfObject(holder), base))) continue;
    // With fields 0 and 3 bound the mask is 1 + 8 = 9. The bit is set whether or not a watch is
    // installed.
    replica->timelineFieldMask |= uint64_t{1} << i;
    if (values != nullptr) values[i] = timed;
    if (g_boundFieldWatch == nullptr) continue;
    // The holder may outlive the entity: it reaches the replica weakly.
    WeakRef weak;
    weak.Assign(replica);
    g_boundFieldWatch(holder, Callable<void()>([weak, i] {
                        auto* target = weak.GetAs<ReplicaObject>();
                        if (target == nullptr) return;
                        // The owner is asked at the time of the change and may be gone by then;
                        // the listeners then run with time 0.
                        ReplicationOwner* owner = target->Owner();
                        target->NotifyField(owner != nullptr ? owner->GetTime() : 0.0f, i);
                      }));
  }
  return replica->timelineFieldMask;
}

void CompleteReplica(ScriptEntity* entity) {
  ReplicaObject* replica = entity->replica;
  if (replica != nullptr) {
    // The counted reference keeps the second object alive while its own member runs.
    const ScriptRef second = ScriptRef::FromWeak(replica->hubObject);
    ScriptClass* secondClass = ScriptVm::ClassOfObject(second.Get());
    if (secondClass != nullptr && secondClass->Vm() != nullptr) {
      // During a first completion this runs before either mark below is set, so HasState at level
      // 1 still answers false for the entity inside the call.
      secondClass->Vm()->InvokeByHash(second.Get(), kReplicaReadyMember, 0, nullptr, nullptr);
    }
    // From now on references to the entity resolve.
    replica->ready = 1;
  }
  entity->complete = true;
  ScriptClass* objectClass = ScriptVm::ClassOfObject(entity->object.Get());
  kCompleted.Log({objectClass != nullptr ? objectClass->Name().View() : std::string_view(), IndexText(entity->handle),
                  GenerationText(entity->handle)});
}

void DestroyReplica(ScriptEntity* entity) {
  Unlist(entity);
  // Scripts hear of the end here, while the replica still exists. The destructor only sets the
  // closed mark instead, because the owner may be gone by then.
  if (entity->replica != nullptr) entity->replica->OnClosed();
  DropReplica(entity);
  entity->object.Reset();
}

// --- The received entities of one serializer ------------------------------------------

EntityReplicaSet::EntityReplicaSet(EntityReplicator* replicator, const EntitySerializer* serializer,
                                   Callable<void(ScriptEntity*)>* completionReceiver)
    : owner_(replicator, serializer), completionReceiver_(completionReceiver) {
  // The owner is a member of this set, so its weak references end with the set.
  ownerRef_.Assign(static_cast<ReplicationOwner*>(&owner_));
}

// Entities may outlive the set: the lists' end unlists their replicas and
// the owner's weak references read null once it is gone.
EntityReplicaSet::~EntityReplicaSet() = default;

bool EntityReplicaSet::Create(const ClassRef& scriptClass, const NetClassEntry& entry, EntityHandle handle,
                              PeerRef creator, ReplicaEventSink* sink, ScriptEntity* out) {
  if (!CreateReplica(scriptClass, entry, handle, creator, ownerRef_, out)) return false;
  TimedValue* values[kMaxTimedFields] = {};
  const uint64_t bound = BindReplicaFields(out, values);
  // An entity without bound fields is not announced to the sink at all, neither its fields nor its
  // owner.
  if (sink != nullptr && bound != 0) {
    const int32_t rate = owner_.Replicator()->TickRate();
    for (int32_t i = 0; i < kMaxTimedFields; ++i) {
      if ((bound >> i & 1u) == 0) continue;
      int32_t interval = static_cast<size_t>(i) < entry.fieldParameters.size() ? entry.fieldParameters[i].first : 0;
      // Integer division: a tick rate of 30 gives 33 ms, and a rate above 1000 gives 0. The
      // field's own interval stays only when the rate is 0 or less, and a negative one is passed
      // on as 0.
      if (rate > 0) interval = 1000 / rate;
      sink->ScheduleField({1, handle}, i, interval < 0 ? 0 : interval, values[i]);
    }
    sink->SetEntityOwner({1, handle}, creator);
  }
  // Listing comes last, so a creation that failed above never shows up among the incomplete
  // entities.
  out->replica->listIndex = incomplete_.Add(out->object, out->replica);
  out->lists = &incomplete_;
  return true;
}

bool EntityReplicaSet::BindLocal(ScriptEntity* entity, ReplicaListener* listener) {
  // A received entity already has a replica and is refused, as is a second binding of the same
  // entity.
  if (listener == nullptr || entity->handle == 0 || entity->replica != nullptr || entity->localBinding != nullptr ||
      entity->entry == nullptr) {
    return false;
  }
  const NetClassEntry& entry = *entity->entry;
  const int32_t member = entry.objectIdMembers.empty() ? -1 : entry.objectIdMembers[0];
  ScriptValue held;
  if (member < 0 || platform::GetField(entity->object.Get(), static_cast<uint32_t>(member), &held) != 0 ||
      held.Tag() != ScriptValueTag::Object) {
    return false;
  }
  // Only the replica member's own native is a local replica.
  ObjectReplica* replica = CountedNativeOf<ScriptOwnedReplicated>(held.AsObject());
  if (replica == nullptr) return false;
  auto binding = std::make_unique<LocalObjectBinding>();
  binding->owner = ownerRef_;
  binding->listener = listener;
  binding->key = entry.id;
  // A copy, so the binding's descriptor does not depend on the session's entry.
  binding->descriptor = entry;
  binding->useTickRate = 1;
  // Any field object whose native is a timed value (the flag and float
  // classes' natives, known by their holders) is a timed field here.
  binding->sampledClass = nullptr;
  // Attach asks the owner for an id through AssignId; the handle is set just for that call and
  // cleared after it, so no later request can pick up this entity's handle.
  owner_.SetBindingHandle(entity->handle);
  binding->Attach(entity->object.Get());
  owner_.SetBindingHandle(0);
  // This count keeps the replica valid for ReleaseLocalBinding even if the script object lets go
  // of it first.
  replica->AddRef();
  entity->localReplica = replica;
  entity->localBinding = std::move(binding);
  return true;
}

EntityHandle EntityReplicaSet::KeyOf(const ScriptEntity* entity) const {
  return owner_.Replicator()->ToRemoteHandle(entity->handle);
}

void EntityReplicaSet::AwaitReferences(ScriptEntity* entity, int32_t field) {
  ReplicaObject* replica = entity->replica;
  const PendingFieldRefs* pending = replica != nullptr ? replica->FindPending(field) : nullptr;
  if (pending == nullptr) return;
  EntityReplicator* replicator = owner_.Replicator();
  for (const PendingRef& ref : pending->refs) {
    const EntityHandle key = ref.remoteId;
    // A complete entity's completion is behind it: waiting for it would be
    // waiting for nothing.
    const ScriptEntity* target = owner_.EntityOf(replicator->ToLocalHandle(key));
    // Key 0 names no entity. An entity that refers to itself is not complete yet, so it is entered
    // under its own key and retried by its own completion.
    if (key == 0 || (target != nullptr && target->complete)) continue;
    // Keeps awaited sorted and free of duplicates: with {5, 9} and key 7 the search stops at 9 and
    // the insert gives {5, 7, 9}. A second field naming 7 finds it there and is skipped, so the
    // entity stands once in the waiter list of 7.
    const auto at = std::lower_bound(entity->awaited.begin(), entity->awaited.end(), key);
    if (at != entity->awaited.end() && *at == key) continue;
    entity->awaited.insert(at, key);
    waiters_[key].push_back(entity->handle);
  }
}

void EntityReplicaSet::FieldsArrived(ScriptEntity* entity) {
  // A repeated report does nothing, so the ready member and the completion receiver run once per
  // entity.
  if (entity->complete) return;
  Unlist(entity);
  CompleteReplica(entity);
  // Taken before the receiver runs, which may remove the entity; the retry below needs only the
  // key.
  const EntityHandle key = KeyOf(entity);
  if (completionReceiver_ != nullptr && *completionReceiver_) (*completionReceiver_)(entity);
  RetryWaitersOf(key);
}

void EntityReplicaSet::RetryWaitersOf(EntityHandle key) {
  lastRetryCount_ = 0;
  const auto found = waiters_.find(key);
  if (found == waiters_.end()) return;
  // The list is moved out and its entry erased before any listener runs, so waits added or dropped
  // meanwhile cannot disturb the loop.
  const std::vector<EntityHandle> waiting = std::move(found->second);
  waiters_.erase(found);
  // Listeners run from here may complete or remove entities: each waiter
  // is found again by its handle, and its replica checked after each field.
  for (const EntityHandle handle : waiting) {
    ScriptEntity* entity = owner_.EntityOf(handle);
    ReplicaObject* replica = entity != nullptr ? entity->replica : nullptr;
    if (replica == nullptr) continue;
    ++lastRetryCount_;
    // The index entry is already gone, so the key must leave awaited as well. If it stayed,
    // AwaitReferences would take a later wait for the same key as already indexed and never enter
    // it.
    const auto at = std::lower_bound(entity->awaited.begin(), entity->awaited.end(), key);
    if (at != entity->awaited.end() && *at == key) entity->awaited.erase(at);
    for (size_t e = 0; e < replica->pendingFields.size() && entity->replica == replica; ++e) {
      replica->ResolveField(replica->pendingFields[e]);
    }
  }
}

void EntityReplicaSet::ForgetWaits(ScriptEntity* entity) {
  for (const EntityHandle key : entity->awaited) {
    const auto found = waiters_.find(key);
    if (found == waiters_.end()) continue;
    std::vector<EntityHandle>& list = found->second;
    const auto at = std::find(list.begin(), list.end(), entity->handle);
    if (at != list.end()) list.erase(at);
    // Empty lists are erased so that the index holds only keys somebody waits for. An entity
    // waiting only for itself, and alone in that, is fully removed here, and the search under its
    // own key below finds nothing.
    if (list.empty()) waiters_.erase(found);
  }
  entity->awaited.clear();
  // Nothing can wait for a gone entity any more: a new one at its index has
  // another generation.
  const EntityHandle own = KeyOf(entity);
  // A handle without a peer form gives 0, which is never used as a key.
  const auto found = own != 0 ? waiters_.find(own) : waiters_.end();
  if (found == waiters_.end()) return;
  for (const EntityHandle handle : found->second) {
    ScriptEntity* waiter = owner_.EntityOf(handle);
    if (waiter == nullptr) continue;
    const auto at = std::lower_bound(waiter->awaited.begin(), waiter->awaited.end(), own);
    // Only the index is brought up to date; the waiters' pending fields are not touched here.
    if (at != waiter->awaited.end() && *at == own) waiter->awaited.erase(at);
  }
  waiters_.erase(found);
}

void EntityReplicaSet::Destroy(ScriptEntity* entity) {
  // Clears the marker of the field read in progress, which would otherwise point at an entity that
  // has been torn down.
  if (applying == entity) applying = nullptr;
  // Needs the awaited keys, which DestroyReplica clears, so the order of these two calls matters.
  ForgetWaits(entity);
  DestroyReplica(entity);
}

}  // namespace engine
