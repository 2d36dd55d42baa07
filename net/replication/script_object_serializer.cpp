/*
 * Carries script objects over an EntityReplicator: network classes become replicator types, and
 * the replicator calls back here to write and read creations, fields, events and removals.
 * Outgoing objects enter through Replicate, which ties a ScriptEntity record to a replicator
 * handle; incoming ones enter through ReadCreation, which has replicas_ build the object. That
 * record is the void* the callbacks get back, and byObject_ finds it from the script object. A
 * class needs its type in types_ before its objects can be replicated. References inside values
 * travel as 32-bit entity handles, whose codecs reach the serializer through the active
 * ValueStreamContext.
 */
#include "net/replication/script_object_serializer.h"

#include "engine/hash.h"
#include "engine/log.h"
#include "net/replication/replication_frame.h"
#include "net/session/class_tables.h"
#include "net/session/field_path.h"
#include "net/session/object_codec.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/session/session_settings.h"
#include "net/session/value_stream.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kDeadObject(6, "net", "replicated object {}:{} is gone; field {} not written");
constexpr LogSite kUnresolved(6, "net", "replicated field {} of {} cannot be reached");
constexpr LogSite kFieldLarge(6, "net", "replicated field {} of {} is large: {} bytes, warned from {}");
constexpr LogSite kFieldFailing(4, "net", "replicated field {} of {} keeps failing to write: {} failures, reported every {}");
constexpr LogSite kUnknownClass(6, "net", "creation names class {} that is not mapped here");
constexpr LogSite kNotRegistered(6, "net", "object of an unregistered network class is not replicated");
constexpr LogSite kStaleReference(6, "net", "reference to replicated object {}:{} of another generation");
constexpr LogSite kAlreadyCreated(2, "net", "creation of replicated object {}:{}, which is here already; kept");
constexpr LogSite kRemoved(2, "net", "replicated {} {}:{} removed");
constexpr LogSite kLocalConnection(2, "net", "local connection handle {} (slot {}, generation {})");

BitStreamMessage kReferenceWrite{"replicated reference: the handle could not be written", -1};
BitStreamMessage kReferenceRead{"replicated reference: the handle could not be read", -1};

// The context's owner is cast unchecked, so a stream that uses these reference codecs must have a
// ScriptObjectSerializer or null as its owner. WriteField and ReadField set it to this.
ScriptObjectSerializer* ActiveSerializer() {
  ValueStreamContext* context = ActiveCodecContext();
  return context != nullptr ? static_cast<ScriptObjectSerializer*>(context->owner) : nullptr;
}

EngineString Decimal(int64_t value) { return EngineString::Format("%lld", static_cast<long long>(value)); }

// The index is not checked here: field must lie within entry.fieldPaths.
const MemberInfo* FieldMember(const NetClassEntry& entry, int32_t field) {
  return FindMemberAtPathOf(entry.root, entry.fieldPaths[static_cast<size_t>(field)]);
}

// A field that cannot be reached is named by its whole path: the member
// name alone does not say which nested object broke the way.
void LogUnreachableField(const NetClassEntry& entry, int32_t field) {
  const ClassRef rootClass = entry.root.GetClass();
  kUnresolved.Log({FormatFieldPathOf(entry.root, entry.fieldPaths[static_cast<size_t>(field)]).View(),
                   rootClass.Get() != nullptr ? rootClass->Name().View() : std::string_view()});
}

}  // namespace

// replicas_ gets the address of onComplete, not a copy, so a handler assigned after construction
// is the one found through it.
ScriptObjectSerializer::ScriptObjectSerializer(EntityReplicator* replicator, NetClassRegistry* registry)
    : replicator_(replicator), registry_(registry), replicas_(replicator, this, &onComplete) {}

ScriptObjectSerializer::~ScriptObjectSerializer() = default;

// These are plain function pointers that carry no serializer, which is why each codec looks it up
// through ActiveSerializer.
NetReferenceCodecs ScriptObjectSerializer::ReferenceCodecs() {
  return {&WriteObjectReference, &ReadObjectReference, &WriteComponentReference, &ReadComponentReference};
}

// Returns the class's type handle, or 0 when the class exceeds the field or method limits or the
// replicator gives no type. A typeId of 0 means the entry's own id.
TypeHandle ScriptObjectSerializer::RegisterClassType(const NetClassEntry& entry, uint32_t typeId) {
  ReplicatedTypeDesc desc;
  desc.typeId = typeId != 0 ? typeId : entry.id;
  // A class handed over again (a second publish, a second Welcome) keeps
  // its type: the replicator's 512 types are not spent on copies.
  const auto held = types_.find(entry.id);
  // The held handle may be stale or the type may carry another id by now, so it is reused only
  // when the replicator still knows it, it belongs to this serializer and its id is the one asked
  // for.
  if (held != types_.end() && replicator_->IsTypeValid(held->second)) {
    const ReplicatedTypeDesc& heldDesc = replicator_->GetTypeDesc(held->second);
    if (heldDesc.serializer == this && heldDesc.typeId == desc.typeId) return held->second;
  }
  const size_t fields = entry.fieldPaths.size();
  // Checked before anything is filled in: the loop below writes one fieldValues element per field,
  // and both counts are then narrowed to uint8_t.
  if (fields > static_cast<size_t>(kMaxEntityFields) || entry.methodPaths.size() > static_cast<size_t>(kMaxEventKinds)) {
    return 0;
  }
  for (size_t i = 0; i < fields; ++i) {
    // A field without a parameter gets 0, and so does a negative one: -5 is stored as 0, 20 stays
    // 20.
    const int32_t interval = i < entry.fieldParameters.size() ? entry.fieldParameters[i].first : 0;
    desc.fieldValues[i] = static_cast<uint16_t>(interval < 0 ? 0 : interval);
  }
  desc.fieldCount = static_cast<uint8_t>(fields);
  desc.eventKindCount = static_cast<uint8_t>(entry.methodPaths.size());
  desc.serializer = this;
  const ClassRef scriptClass = entry.root.GetClass();
  desc.name = scriptClass.Get() != nullptr ? scriptClass->Name() : EngineString();
  const TypeHandle type = replicator_->RegisterType(desc);
  if (type == 0) return 0;
  // The key is the entry's own id even when the type was registered under another: entry 7 with
  // typeId 12 is stored at 7, since Replicate looks types up by entry->id.
  types_[entry.id] = type;
  if (announce_ && scriptClass.Get() != nullptr) {
    // The item runs at the next flush, which comes before the replicator
    // is reset or goes; the sink is held so it outlives a serializer reset.
    auto announced = std::make_shared<const NetClassEntry>(entry);
    EntityReplicator* replicator = replicator_;
    std::shared_ptr<ReplicaEventSink> sink = eventSink_;
    const int32_t tickRate = replicator_->TickRate();
    // The item captures copies and not this, so it does not touch the serializer when it runs. The
    // tick rate it reports is the one at registration.
    registry_->QueueRegistration(scriptClass, [replicator, sink, type, announced, tickRate] {
      if (sink != nullptr) sink->OnTypeAnnounced(replicator, type, *announced, tickRate);
    });
  }
  return type;
}

// Several local classes may stand for one host id. The primary one registers the type and the
// others share it, so the primary has to come first: until then FindType has nothing to share and
// the result is 0.
TypeHandle ScriptObjectSerializer::RegisterHostClassType(const NetClassEntry& entry, uint32_t hostId, bool primary) {
  if (primary) return RegisterClassType(entry, hostId);
  // A type of its own under the same id would be a second type the id's
  // creations could be read with.
  const TypeHandle type = replicator_->FindType(hostId);
  if (type != 0) types_[entry.id] = type;
  return type;
}

void ScriptObjectSerializer::ResetHandler() {
  // Queued announcements hold handles of the replicator's current types, so they run before Reset
  // drops those types. types_ is cleared afterwards for the same reason: its handles belong to the
  // state before the reset.
  registry_->FlushQueuedRegistrations();
  replicator_->Reset();
  types_.clear();
}

void ScriptObjectSerializer::Shutdown() {
  // Dropping the sink first does not silence the queue: each queued item holds its own count on
  // the sink and still announces to it in the flush.
  eventSink_.reset();
  registry_->FlushQueuedRegistrations();
}

void ScriptObjectSerializer::Update(void* argument) {
  // The sink's update comes first, so timed values it changes are already seen by CollectChanges
  // below, before the frame step.
  if (eventSink_ != nullptr) eventSink_->Update(replicator_, argument);
  // The timed values of objects replicated from here that changed since
  // they were last sent go out with the next updates.
  if (ReplicaListener* fields = FieldRegistry()) fields->CollectChanges(&replicas_.Owner());
  ReplicationFrameStep(&GetReplicationFrameState());
}

// The handle packs a slot in its low 5 bits and a generation above them: 67 is slot 3, generation
// 2. localPeer_ is what ReadCreation compares an owner with to tell whether an object is owned
// here.
void ScriptObjectSerializer::SetLocalConnectionHandle(ConnectionHandle handle) {
  localConnection_ = handle;
  localPeer_.isHandle = 1;
  localPeer_.value = handle;
  if (eventSink_ != nullptr) eventSink_->SetLocalConnection({1, handle});
  kLocalConnection.Log({EngineString::Format("%u", handle).View(), EngineString::Format("%u", handle & 31u).View(),
                        EngineString::Format("%u", handle >> 5).View()});
}

void ScriptObjectSerializer::OnFieldDelivery(EntityReplicator*, EntityHandle entity, void*, int32_t field,
                                             int32_t client, bool delivered) {
  // The sink hears of lost updates too; the commit below happens for delivered ones alone.
  if (eventSink_ != nullptr) eventSink_->OnFieldDelivery({1, entity}, field, client, delivered);
  // A timed field of a bound object reached the client: what was sent to
  // that peer so far commits.
  const ScriptEntity* bound = delivered ? EntityOf(entity) : nullptr;
  // Null, and so no commit, for a lost update, an entity without a record, an object without a
  // local binding, or when there is no sink.
  ReplicaListener* fields = bound != nullptr && bound->localBinding != nullptr ? FieldRegistry() : nullptr;
  if (fields != nullptr && replicator_->IsClientConnected(client)) {
    fields->BroadcastCommit(PeerRef{1, replicator_->ClientKey(client)});
  }
}

void ScriptObjectSerializer::OnFieldDeliveryAt(EntityReplicator*, EntityHandle entity, void*, int32_t field,
                                               int32_t client, bool delivered, uint32_t updateTime) {
  if (eventSink_ != nullptr) eventSink_->OnFieldDelivery({1, entity}, field, client, delivered);
  // A timed field of a bound object reached the client in the update
  // written at updateTime: what that update carried to the peer commits;
  // what a lost update carried stays pending.
  const ScriptEntity* bound = delivered ? EntityOf(entity) : nullptr;
  // Chosen as in OnFieldDelivery; the difference is that the commit below is limited to one update
  // time, so newer samples still in flight are not committed with it.
  ReplicaListener* fields = bound != nullptr && bound->localBinding != nullptr ? FieldRegistry() : nullptr;
  if (fields != nullptr && replicator_->IsClientConnected(client)) {
    fields->CommitDelivered(PeerRef{1, replicator_->ClientKey(client)}, updateTime);
  }
}

// The registry belongs to the sink, so it is null before a sink is set and after Shutdown. Callers
// have to allow for that.
ReplicaListener* ScriptObjectSerializer::FieldRegistry() const {
  return eventSink_ != nullptr ? eventSink_->FieldRegistry() : nullptr;
}

// Records are recycled through free_ and never erased, because byObject_ and the replicator keep
// raw pointers to them. A recycled record is not cleared here: it must come back blank, as
// ReleaseEntity leaves it.
ScriptEntity* ScriptObjectSerializer::NewEntity() {
  if (!free_.empty()) {
    ScriptEntity* entity = free_.back();
    free_.pop_back();
    return entity;
  }
  return &entities_.emplace_back();
}

void ScriptObjectSerializer::ReleaseEntity(ScriptEntity* entity) {
  ReleaseLocalBinding(entity);
  // The object is the map key, so the entry is erased while the record still holds it; after Reset
  // the key would be lost and the map would keep a pointer to a recycled record.
  byObject_.erase(entity->object.Get());
  if (entity->replica != nullptr) replicas_.Destroy(entity);
  entity->object.Reset();
  entity->entry = nullptr;
  entity->handle = 0;
  entity->failures.clear();
  entity->complete = false;
  free_.push_back(entity);
}

// Returns the entity handle, or 0 for a null or destroyed object, an unregistered class or a
// refused entity. Calling it again for the same object gives the same handle and creates nothing.
EntityHandle ScriptObjectSerializer::Replicate(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return 0;
  if (const auto known = byObject_.find(object); known != byObject_.end()) return known->second->handle;
  const NetClassEntry* entry = registry_->FindByClass(ScriptVm::ClassOfObject(object));
  const auto type = entry != nullptr ? types_.find(entry->id) : types_.end();
  if (type == types_.end()) {
    kNotRegistered.Log();
    return 0;
  }
  ScriptEntity* entity = NewEntity();
  entity->object = ScriptRef(object);
  entity->entry = entry;
  // One failure count per field, which WriteField indexes without a check, so it must be sized
  // before the replicator can ask for a field.
  entity->failures.assign(entry->fieldPaths.size(), 0);
  // The record itself is handed over as the entity's object; it is what WriteCreation, WriteField
  // and the other callbacks receive as void*.
  entity->handle = replicator_->CreateEntity(type->second, entity);
  if (entity->handle == 0) {
    ReleaseEntity(entity);
    return 0;
  }
  // Entered only once the entity exists, so a refused one leaves no mapping behind.
  byObject_[object] = entity;
  replicas_.BindLocal(entity, FieldRegistry());
  return entity->handle;
}

// An object that is null, destroyed or not replicated has handle 0 and is passed over, so callers
// need not check first.
void ScriptObjectSerializer::MarkChanged(ScriptObject* object, int32_t field) {
  const EntityHandle handle = GetEntityHandleOf(object);
  if (handle != 0) replicator_->MarkFieldDirty(handle, field, false);
}

// Received copies and local objects part ways here: a copy keeps its record until OnEntityRemoved,
// while a local object's record is released at once.
void ScriptObjectSerializer::Remove(ScriptObject* object) {
  const auto found = byObject_.find(object);
  if (found == byObject_.end()) return;
  ScriptEntity* entity = found->second;
  const EntityHandle handle = entity->handle;
  replicator_->DestroyEntity(handle);
  // A received copy goes when its peer removes it.
  if (entity->replica != nullptr) return;
  // An object replicated from here is no longer: later changes to it name
  // nothing, and the record kept until every client has the removal needs
  // no object.
  if (replicator_->IsEntityValid(handle)) replicator_->SetEntityObject(handle, nullptr);
  ReleaseEntity(entity);
}

EntityHandle ScriptObjectSerializer::GetEntityHandleOf(ScriptObject* object) const {
  // A destroyed object counts as not replicated even while byObject_ still lists it.
  if (object == nullptr || object->IsDestroyed()) return 0;
  const auto found = byObject_.find(object);
  return found != byObject_.end() ? found->second->handle : 0;
}

// Validity is checked before the object is fetched, so a stale handle gives null. The result is
// also null for a valid entity whose object Remove has cleared.
ScriptEntity* ScriptObjectSerializer::EntityOf(EntityHandle handle) const {
  return replicator_->IsEntityValid(handle) ? static_cast<ScriptEntity*>(replicator_->GetEntityObject(handle)) : nullptr;
}

bool ScriptObjectSerializer::WriteCreation(EntityReplicator*, EntityHandle, void* object, BitWriter* writer) {
  auto* entity = static_cast<ScriptEntity*>(object);
  // Null once Remove has cleared the object; there is then nothing to create on the other side.
  if (entity == nullptr) return false;
  return WriteCreationHeader(writer, *registry_, entity->object.Get(), owner_);
}

void* ScriptObjectSerializer::ReadCreation(EntityReplicator* replicator, EntityHandle handle, BitReader* reader) {
  uint32_t classId = 0;
  PeerRef owner;
  // The header is read before any decision, so its bits are consumed even when the entity turns
  // out to be here already.
  ReadCreationHeader(reader, &classId, &owner);
  if (void* present = replicator->GetEntityObject(handle)) {
    kAlreadyCreated.Log({Decimal(EntityIndexOf(handle)).View(), Decimal(EntityGenerationOf(handle)).View()});
    return present;
  }
  if (reader->errorFlag) return nullptr;
  // Both the kind and the value of the peer must match. An owner value of 0xffffffff never counts
  // as owned here, whatever localPeer_ holds.
  const bool ownedHere = owner.value != 0xffffffffu && owner.isHandle == localPeer_.isHandle &&
                         owner.value == localPeer_.value;
  // Ownership takes part in the class lookup, so the same class id may give a different script
  // class for the owner than for others.
  ClassRef scriptClass = registry_->GetHostClassRef(classId, ownedHere);
  const NetClassEntry* entry = scriptClass.Get() != nullptr ? registry_->FindByClass(scriptClass.Get()) : nullptr;
  if (entry == nullptr) {
    kUnknownClass.LogInt(classId);
    return nullptr;
  }
  ScriptEntity* entity = NewEntity();
  // On failure the record has not been entered in byObject_, so it goes straight back to the free
  // list.
  if (!replicas_.Create(scriptClass, *entry, handle, owner, eventSink_.get(), entity)) {
    free_.push_back(entity);
    return nullptr;
  }
  byObject_[entity->object.Get()] = entity;
  return entity;
}

void ScriptObjectSerializer::OnEntityComplete(EntityReplicator*, EntityHandle, void* object) {
  auto* entity = static_cast<ScriptEntity*>(object);
  // Completion is reported once; later calls for the same entity stop here.
  if (entity == nullptr || entity->complete) return;
  // A received object may still wait for references after its fields have arrived, so its
  // completion is left to replicas_, which holds the pointer to onComplete.
  if (entity->replica != nullptr) {
    replicas_.FieldsArrived(entity);
    return;
  }
  entity->complete = true;
  if (onComplete) onComplete(entity);
}

bool ScriptObjectSerializer::WriteField(EntityReplicator*, EntityHandle handle, void* object, int32_t field,
                                        BitWriter* writer) {
  auto* entity = static_cast<ScriptEntity*>(object);
  // The object can be destroyed by script while its entity lives on, so this is checked at each
  // write.
  if (entity == nullptr || entity->object.Get() == nullptr || entity->object->IsDestroyed()) {
    kDeadObject.Log({Decimal(EntityIndexOf(handle)).View(), Decimal(EntityGenerationOf(handle)).View(),
                     Decimal(field).View()});
    return false;
  }
  const NetClassEntry& entry = *entity->entry;
  ScriptValue value;
  const MemberInfo* member = FieldMember(entry, field);
  if (member == nullptr || !ResolveFieldPath(entity->object, entry.fieldPaths[static_cast<size_t>(field)], &value)) {
    LogUnreachableField(entry, field);
    return false;
  }
  ValueStreamContext context;
  context.writer = writer;
  // Lets the reference codecs find this serializer while the value is written.
  context.owner = this;
  // Sizes are compared in whole bytes, rounded up, as the writer need not be at a byte boundary:
  // from bit 13 to bit 45 is 6 - 2 = 4 bytes.
  const int32_t before = (writer->BitsWritten() + 7) / 8;
  const bool wrote = WriteScriptValue(FieldKey::Make(NameKeyHash(member->name.View())), member->GetType(), value, &context);
  int32_t& failures = entity->failures[static_cast<size_t>(field)];
  if (!wrote) {
    ++failures;
    const int32_t interval = session_settings::ObjectMessageLimitB.Value();
    // Reports every interval-th failure so that a broken field does not flood the log: with an
    // interval of 50 it logs at 50, 100, 150. An interval of 0 or less turns the report off and
    // also keeps the modulo from dividing by zero.
    if (interval > 0 && failures % interval == 0) {
      kFieldFailing.Log({member->name.View(), entry.root.GetClass()->Name().View(), Decimal(failures).View(),
                         Decimal(interval).View()});
    }
    return false;
  }
  const int32_t bytes = (writer->BitsWritten() + 7) / 8 - before;
  const int32_t threshold = session_settings::ObjectMessageLimitA.Value();
  // Size only brings a warning; the field is still written and the call succeeds. A threshold of 0
  // or less turns the warning off.
  if (threshold > 0 && bytes >= threshold) {
    kFieldLarge.Log({member->name.View(), entry.root.GetClass()->Name().View(), Decimal(bytes).View(),
                     Decimal(threshold).View()});
  } else {
    failures = 0;
  }
  return true;
}

bool ScriptObjectSerializer::ReadField(EntityReplicator*, EntityHandle, void* object, int32_t field, BitReader* reader) {
  auto* entity = static_cast<ScriptEntity*>(object);
  // Only received objects have a replica, so a field update aimed at an object replicated from
  // here is refused.
  if (entity == nullptr || entity->replica == nullptr || entity->object.Get() == nullptr ||
      entity->object->IsDestroyed()) {
    return false;
  }
  const NetClassEntry& entry = *entity->entry;
  if (field < 0 || static_cast<size_t>(field) >= entry.fieldPaths.size()) return false;
  // The replica reads the value; references to entities find this
  // serializer through the context and the entity being applied.
  ValueStreamContext context;
  context.reader = reader;
  context.owner = this;
  // Set just for this read: ReadComponentReference records pending references on the entity named
  // here. Left set, a later read would add its references to the wrong object.
  replicas_.applying = entity;
  const FieldUpdateResult result = entity->replica->ReadField(field, &context);
  replicas_.applying = nullptr;
  switch (result) {
    case FieldUpdateResult::kApplied:
      return true;
    // The value was read but names entities that are not complete yet. That is a success for the
    // stream; replicas_ keeps the field until the references arrive.
    case FieldUpdateResult::kWaiting:
      replicas_.AwaitReferences(entity, field);
      return true;
    // Returns without the log below, which is about paths that cannot be reached and not about
    // values that did not read.
    case FieldUpdateResult::kNotRead:
      return false;
    case FieldUpdateResult::kRefused:
    case FieldUpdateResult::kUnreachable:
      break;
  }
  LogUnreachableField(entry, field);
  return false;
}

bool ScriptObjectSerializer::ReceiveEvent(EntityReplicator*, EntityHandle, void* object, int32_t kind,
                                          BitReader* reader) {
  auto* entity = static_cast<ScriptEntity*>(object);
  // An event for an entity without an object is dropped and reported as handled, so it does not
  // count as a read failure.
  if (entity == nullptr) return true;
  return ReceiveMethodEvent(MethodContextOf(*entity), PeerRef(), reader, kind);
}

MethodEventContext ScriptObjectSerializer::MethodContextOf(const ScriptEntity& entity) const {
  return engine::MethodContextOf(entity, replicator_, const_cast<ScriptObjectSerializer*>(this));
}

// Sends by event kind, where RaiseMethod sends by method reference. Both return false when the
// object is not replicated or the replicator no longer holds its entity as valid.
bool ScriptObjectSerializer::RaiseEvent(ScriptObject* object, int32_t kind, const std::vector<ScriptValue>& arguments) {
  const EntityHandle handle = GetEntityHandleOf(object);
  const ScriptEntity* entity = handle != 0 ? EntityOf(handle) : nullptr;
  if (entity == nullptr) return false;
  return SendMethodEventOfKind(MethodContextOf(*entity), kind, arguments);
}

bool ScriptObjectSerializer::RaiseMethod(ScriptObject* object, const MethodReference& method,
                                         const std::vector<ScriptValue>& arguments) {
  const EntityHandle handle = GetEntityHandleOf(object);
  const ScriptEntity* entity = handle != 0 ? EntityOf(handle) : nullptr;
  if (entity == nullptr) return false;
  return SendMethodEvent(MethodContextOf(*entity), method, arguments);
}

void ScriptObjectSerializer::OnEntityRemoved(EntityReplicator*, EntityHandle handle, void* object) {
  auto* entity = static_cast<ScriptEntity*>(object);
  if (entity == nullptr) return;
  const ClassRef removedClass = entity->entry != nullptr ? entity->entry->root.GetClass() : ClassRef();
  kRemoved.Log({removedClass.Get() != nullptr ? removedClass->Name().View() : std::string_view(),
                Decimal(EntityIndexOf(handle)).View(), Decimal(EntityGenerationOf(handle)).View()});
  // The handler runs before the release, while the record still has its object, entry and handle.
  if (onRemoved) onRemoved(entity);
  ReleaseEntity(entity);
}

// --- References ---------------------------------------------------------------

bool ScriptObjectSerializer::WriteObjectReference(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptObjectSerializer* self = ActiveSerializer();
  // A null or unreplicated object, or a stream without a serializer, is written as handle 0, which
  // the readers take as no object. The write itself still succeeds.
  const EntityHandle handle = self != nullptr ? self->GetEntityHandleOf(value.AsObject()) : 0;
  if (!writer->WriteBits(kEntityReferenceKey, &handle, 32)) {
    writer->Fail(&kReferenceWrite);
    return false;
  }
  return true;
}

bool ScriptObjectSerializer::WriteComponentReference(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  ScriptObjectSerializer* self = ActiveSerializer();
  EntityHandle handle = self != nullptr ? self->GetEntityHandleOf(value.AsObject()) : 0;
  // Component references travel in the receiver's terms, unlike object references, which carry the
  // local handle as it is. 0 stays 0 and is not translated.
  if (handle != 0) handle = self->replicator_->ToRemoteHandle(handle);
  if (!writer->WriteBits(kEntityReferenceKey, &handle, 32)) {
    writer->Fail(&kReferenceWrite);
    return false;
  }
  return true;
}

bool ScriptObjectSerializer::ReadObjectReference(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  EntityHandle handle = 0;
  if (!reader->ReadBits(kEntityReferenceKey, &handle, 32)) {
    reader->Fail(&kReferenceRead);
    return false;
  }
  *value = ScriptValue::FromObject(nullptr);
  // 0 is a valid reference to nothing, so the read succeeds with the null set above.
  if (handle == 0) return true;
  ScriptObjectSerializer* self = ActiveSerializer();
  if (self == nullptr) return false;
  // A slot that holds no entity names nothing here: the reference does not
  // read (a gone object is not passed on as no object).
  ReplicatedEntity* record = self->replicator_->EntityAtIndex(EntityIndexOf(handle));
  if (record == nullptr) return false;
  // The slot has been reused: a reference to index 5, generation 2 must not resolve to the
  // generation 3 entity now at index 5.
  if (record->generation != EntityGenerationOf(handle)) {
    kStaleReference.Log({Decimal(EntityIndexOf(handle)).View(), Decimal(EntityGenerationOf(handle)).View()});
    return false;
  }
  auto* entity = static_cast<ScriptEntity*>(record->object);
  // An entity without an object reads as null and still succeeds; only an empty slot or another
  // generation fails.
  if (entity != nullptr) *value = ScriptValue::FromObject(entity->object.Get());
  return true;
}

bool ScriptObjectSerializer::ReadComponentReference(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  EntityHandle handle = 0;
  if (!reader->ReadBits(kEntityReferenceKey, &handle, 32)) {
    reader->Fail(&kReferenceRead);
    return false;
  }
  *value = ScriptValue::FromObject(nullptr);
  ScriptObjectSerializer* self = ActiveSerializer();
  // Without a serializer this succeeds with null, where ReadObjectReference fails.
  if (handle == 0 || self == nullptr) return true;
  // The field being applied waits for the entity until it is complete here,
  // also when it exists already.
  ScriptEntity* applying = self->replicas_.applying;
  // Outside a field read, as in event arguments, there is no field to wait, and the reference
  // simply resolves to what is here now.
  if (applying != nullptr && applying->replica != nullptr && applying->replica->currentField >= 0) {
    ValueStreamContext* context = ActiveCodecContext();
    // The handle is recorded as it was read, before translation, together with the place inside
    // the value where the reference belongs.
    applying->replica->AddPendingReference(handle, context != nullptr ? context->path : ValuePath());
    if (context != nullptr) context->referencesResolved = 0;
  }
  // An entity not known here yet gives null and still succeeds, so the rest of the value can be
  // read.
  const EntityHandle local = self->replicator_->ToLocalHandle(handle);
  if (ScriptEntity* entity = local != 0 ? self->EntityOf(local) : nullptr) {
    *value = ScriptValue::FromObject(entity->object.Get());
  }
  return true;
}

}  // namespace engine
