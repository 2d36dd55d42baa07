/*
 * Holds the tables that snapshot replication works on and keeps them consistent with one another.
 * Type slots, entity indices and field blocks are each handed out from a linked free list, and
 * Init must build those lists before a type or entity can be made. An entity handle leads through
 * indexTable_ to a position in the dense entities_ array. On the server a client's entityFlags run
 * parallel to that array and its fieldStates run parallel to the field blocks, so adding or
 * freeing a record also has to adjust the connected clients. Server removal takes two steps:
 * DestroyEntity marks the record, and it is freed later, once no client holds it back.
 */
#include "net/replication/entity_replicator.h"

#include <algorithm>

#include "engine/log.h"
#include "net/session/recording_stream.h"

namespace engine {

namespace {

// Marks an index without an entity in indexTable_. It cannot be 0, since 0 is a real position in
// the dense array.
constexpr int32_t kInvalid = -1;

constexpr LogSite kTypesFull(6, "net", "replicated type table is full");
constexpr LogSite kTypeTooLarge(6, "net", "replicated type {} has more than 64 fields or event kinds");
constexpr LogSite kTypeTwice(6, "net", "replicated type {} is registered twice");
constexpr LogSite kStaleType(6, "net", "stale replicated type handle");
constexpr LogSite kStaleEntity(6, "net", "stale replicated entity handle");
constexpr LogSite kNoBlocks(6, "net", "no field blocks left for an entity of type {}; not created");
constexpr LogSite kBadField(6, "net", "replicated field index out of range");
constexpr LogSite kEntityRemoved(2, "net", "replicated entity marked for removal");
constexpr LogSite kClientsFull(6, "net", "all replication client slots are taken; connection dropped");
constexpr LogSite kUnknownClient(6, "net", "unknown replication client");
constexpr LogSite kClientRemoved(2, "net", "replication client removed");
constexpr LogSite kLargestCount(3, "net", "largest replicated entity count {} of 8192");

// A function-local static, so the reference GetTypeDesc hands out for a stale handle outlives the
// call.
const ReplicatedTypeDesc& EmptyDesc() {
  static const ReplicatedTypeDesc empty;
  return empty;
}

// Rounds up: 0 fields need no block, 8 need one, 9 need two, and the limit of 64 needs eight,
// which exactly fills ReplicatedEntity::blocks.
int32_t BlockCountOf(int32_t fields) { return (fields + kFieldsPerBlock - 1) / kFieldsPerBlock; }

}  // namespace

// The index table gets its full size here and not in Init, so looking up an entity before Init
// finds nothing instead of reading past an empty vector.
EntityReplicator::EntityReplicator() : indexTable_(kMaxEntities, kInvalid) {}

EntityReplicator::~EntityReplicator() = default;

// The slot is used unchecked and has to be in range. The mask keeps the answer within 0 to 3.
uint8_t EntityReplicator::ClientTagMode(int32_t slot) const {
  return manager_ != nullptr ? manager_->GetPeerTagMode(keys_[static_cast<size_t>(slot)]) & 3 : 0;
}

uint8_t EntityReplicator::GetActiveTagModes() const {
  uint8_t modes = 0;
  for (int32_t c = 0; c < kMaxClients; ++c) {
    if (!IsClientConnected(c)) continue;
    if (manager_ != nullptr && !manager_->IsEstablished(keys_[static_cast<size_t>(c)])) continue;
    const uint8_t mode = ClientTagMode(c);
    // Modes 0 to 2 get a bit, and mode 3 gets none. Clients using modes 0 and 2 give 1 | 4 = 5.
    if (mode < 3) modes |= static_cast<uint8_t>(1u << mode);
  }
  return modes;
}

// One counter serves types and entities alike. It steps from 0xffffffff to 1, so 0 is not
// returned, but a caller that keeps only the low bits can still end up with 0 (see AddRecord).
uint32_t EntityReplicator::NextGeneration() {
  generationCounter_ = generationCounter_ == 0xffffffffu ? 1u : generationCounter_ + 1;
  return generationCounter_;
}

// generationCounter_ is left running, so handles from an earlier binding do not match the first
// types and entities made after this call.
void EntityReplicator::Init(ConnectionManager* manager, bool server) {
  manager_ = manager;
  server_ = server;
  stagingCounts_ = StagingCounts{};
  if (manager_ != nullptr) {
    manager_->ReasonNames().Register(kReplicationDisconnectReason);
    manager_->ReasonNames().Register(kReplicationClockReason);
  }
  // The slots must exist before Reset runs, because Reset threads the type free list through them.
  types_.assign(kMaxReplicatedTypes, TypeSlot{});
  Reset();
  entities_.clear();
  pendingRemovals_ = 0;
  ++changes_;
  // Each record occupies one of the kMaxEntities indices, so this capacity is never exceeded and
  // emplace_back does not move the existing records. Pointers to records therefore survive
  // additions, though not FreeRecord.
  entities_.reserve(kMaxEntities);
  std::fill(indexTable_.begin(), indexTable_.end(), kInvalid);
  indexNext_.resize(kMaxEntities);
  for (int32_t i = 0; i < kMaxEntities; ++i) indexNext_[static_cast<size_t>(i)] = i + 1 < kMaxEntities ? i + 1 : -1;
  // Index 0 with generation 0 would be handle 0 (none): start at index 1 is
  // not needed, since generations are never 0.
  indexFreeHead_ = 0;
  blocks_.assign(kMaxFieldBlocks, {});
  marks_.assign(kMaxFieldBlocks, {});
  // A free block keeps the number of the next free one in its first word. The end marker -1 is
  // stored as 0xffffffff and becomes -1 again through the cast in AllocFieldBlock.
  for (int32_t b = 0; b < kMaxFieldBlocks; ++b) blocks_[static_cast<size_t>(b)][0] = static_cast<uint32_t>(b + 1 < kMaxFieldBlocks ? b + 1 : -1);
  blockFreeHead_ = 0;
  freeBlockCount_ = kMaxFieldBlocks;
  // A replicator bound again starts with no update read and no rotation.
  lastUpdateIndex_ = 0;
  lastBaselineIndex_ = -1;
  lastUpdateTime_ = 0;
  updateTimed_ = false;
  rotationFrame_ = 0;
  rotated_ = false;
}

void EntityReplicator::Shutdown() {
  if (manager_ != nullptr) {
    manager_->ReasonNames().Unregister(kReplicationDisconnectReason);
    manager_->ReasonNames().Unregister(kReplicationClockReason);
  }
  entities_.clear();
  pendingRemovals_ = 0;
  ++changes_;
  blocks_.clear();
  marks_.clear();
  // With a count of 0, AddRecord refuses an entity that has fields until Init builds the pool
  // again.
  freeBlockCount_ = 0;
  blockFreeHead_ = -1;
  if (server_) {
    for (ReplicationClient& client : clients_) {
      client.entityFlags = {};
      client.fieldStates = {};
    }
    kLargestCount.LogInt(largestCount_);
    largestCount_ = 0;
  }
}

// Clears types only. Entities stay in their table, but their type handles no longer resolve
// because the in-use bits are gone. It also works before Init: with no slots the free list is
// empty and RegisterType refuses.
void EntityReplicator::Reset() {
  typeMask_.fill(0);
  for (int32_t s = 0; s < static_cast<int32_t>(types_.size()); ++s) {
    TypeSlot& slot = types_[static_cast<size_t>(s)];
    slot.desc = ReplicatedTypeDesc{};
    // The field has two uses: the next free slot while the slot is free, and the smallest field
    // interval once a type occupies it.
    slot.nextFreeOrMinimum = s + 1 < kMaxReplicatedTypes ? s + 1 : -1;
  }
  typeFreeHead_ = types_.empty() ? -1 : 0;
  OnReset();
}

// Every refusal comes before a slot is taken, so a failed call leaves the free list as it was. A
// repeated type id is only logged: the second type still gets its own slot and handle, while
// FindType goes on answering with the first.
TypeHandle EntityReplicator::RegisterType(const ReplicatedTypeDesc& desc) {
  if (typeFreeHead_ < 0) {
    kTypesFull.Log();
    return 0;
  }
  if (desc.fieldCount > kMaxEntityFields || desc.eventKindCount > kMaxEventKinds) {
    kTypeTooLarge.Log({desc.name.View()});
    return 0;
  }
  // Named by the type registered first, which keeps the id's lookups.
  if (const TypeHandle held = FindType(desc.typeId); held != 0) kTypeTwice.Log({FindTypeSlot(held)->desc.name.View()});
  const int32_t s = typeFreeHead_;
  TypeSlot& slot = types_[static_cast<size_t>(s)];
  // The link has to be read here, because the same field is overwritten with the minimum interval
  // further down.
  typeFreeHead_ = slot.nextFreeOrMinimum;
  // One bit per slot in 64-bit words: slot 70 is bit 6 of word 1.
  typeMask_[static_cast<size_t>(s) / 64] |= 1ull << (s % 64);
  slot.generation = (slot.generation & ~kTypeGenerationMask) | (NextGeneration() & kTypeGenerationMask);
  slot.desc = desc;
  // 100 stands only for a type without fields; otherwise the smallest declared interval replaces
  // it.
  int32_t minimum = 100;
  if (desc.fieldCount > 0) {
    minimum = *std::min_element(desc.fieldValues.begin(), desc.fieldValues.begin() + desc.fieldCount);
  }
  slot.nextFreeOrMinimum = minimum;
  return MakeTypeHandle(static_cast<uint32_t>(s), slot.generation);
}

// A handle resolves only if its slot is in range, in use and of the same generation. Slot 3 with
// generation 5 is handle 3 + 5 * 512 = 2563; 2563 & 511 gives back 3 and 2563 >> 9 gives 5.
const EntityReplicator::TypeSlot* EntityReplicator::FindTypeSlot(TypeHandle type) const {
  const uint32_t s = type & kTypeSlotMask;
  if (type == 0 || s >= types_.size() || (typeMask_[s / 64] >> (s % 64) & 1u) == 0) return nullptr;
  const TypeSlot& slot = types_[s];
  return (slot.generation & kTypeGenerationMask) == (type >> 9) ? &slot : nullptr;
}

bool EntityReplicator::IsTypeValid(TypeHandle type) const { return FindTypeSlot(type) != nullptr; }

// The reference points into the slot itself, so a later Reset blanks what the caller is looking
// at.
const ReplicatedTypeDesc& EntityReplicator::GetTypeDesc(TypeHandle type) const {
  const TypeSlot* slot = FindTypeSlot(type);
  if (slot == nullptr) {
    kStaleType.Log();
    return EmptyDesc();
  }
  return slot->desc;
}

// Scans the slots in ascending order, so among types sharing an id the lowest slot wins.
TypeHandle EntityReplicator::FindType(uint32_t typeId) const {
  for (size_t s = 0; s < types_.size(); ++s) {
    if ((typeMask_[s / 64] >> (s % 64) & 1u) != 0 && types_[s].desc.typeId == typeId) {
      return MakeTypeHandle(static_cast<uint32_t>(s), types_[s].generation);
    }
  }
  return 0;
}

// Hands out a block with stamps and marks at zero, or -1 when none is left. The per-client states
// of its fields are reset too, which also zeroes their intervals, so SeedFieldIntervals has to run
// after this.
int32_t EntityReplicator::AllocFieldBlock() {
  if (blockFreeHead_ < 0) return -1;
  const int32_t b = blockFreeHead_;
  // The link sits in the block's own first word and must be read before the fill wipes it.
  blockFreeHead_ = static_cast<int32_t>(blocks_[static_cast<size_t>(b)][0]);
  blocks_[static_cast<size_t>(b)].fill(0);
  marks_[static_cast<size_t>(b)].fill(0);
  --freeBlockCount_;
  if (server_) {
    for (int32_t c = 0; c < kMaxClients; ++c) {
      ReplicationClient& client = clients_[static_cast<size_t>(c)];
      if (!IsClientConnected(c) || client.fieldStates.empty()) continue;
      // Without this the new entity would inherit the send times and mark counts of the block's
      // previous owner. Block 5 covers states 40 to 47.
      std::fill_n(client.fieldStates.begin() + b * kFieldsPerBlock, kFieldsPerBlock, ClientFieldState{});
    }
  }
  return b;
}

// Only the first word is overwritten, with the link; the other stale stamps are cleared when the
// block is next allocated.
void EntityReplicator::FreeFieldBlock(int32_t block) {
  blocks_[static_cast<size_t>(block)][0] = static_cast<uint32_t>(blockFreeHead_);
  blockFreeHead_ = block;
  ++freeBlockCount_;
}

// Appends a record and connects it to the index, the blocks and the clients. The type must be
// valid, since its slot is used unchecked, and the index must be free. Taking the index off the
// free list is left to the caller, which does it only when this returns a handle.
EntityHandle EntityReplicator::AddRecord(uint32_t index, TypeHandle type, void* object) {
  const TypeSlot* slot = FindTypeSlot(type);
  const int32_t fields = slot->desc.fieldCount;
  const int32_t need = BlockCountOf(fields);
  // Checked for the whole entity at once, so the allocation loop below cannot run out halfway and
  // leave a partly built record.
  if (need > freeBlockCount_) {
    // An entity without room for its fields cannot be replicated at all.
    kNoBlocks.Log({slot->desc.name.View()});
    return 0;
  }
  indexTable_[index] = static_cast<int32_t>(entities_.size());
  entities_.emplace_back();
  ReplicatedEntity& record = entities_.back();
  // Only 19 bits of the counter are kept, so a counter of 0x80000 yields 0, which would mark the
  // record as free. The next line then draws again and gets 1.
  record.generation = NextGeneration() & kEntityGenerationMask;
  if (record.generation == 0) record.generation = NextGeneration() & kEntityGenerationMask;
  record.index = index;
  record.type = type;
  // Puts the field count in bits 19 to 25 and leaves the remote generation at 0; CreateEntityAt
  // fills that in afterwards.
  record.remoteAndCount = static_cast<uint32_t>(fields) << 19;
  for (int32_t j = 0; j < need; ++j) record.blocks[j] = static_cast<uint16_t>(AllocFieldBlock());
  ++changes_;
  if (server_) {
    for (int32_t c = 0; c < kMaxClients; ++c) {
      if (!IsClientConnected(c)) continue;
      // Adds the flag byte for the new last position, with no creation sent or acknowledged yet.
      // The order matters: byte p must belong to the record at position p.
      clients_[static_cast<size_t>(c)].entityFlags.push_back(0);
      SeedFieldIntervals(c, record, slot->desc);
    }
  }
  largestCount_ = std::max(largestCount_, static_cast<int32_t>(entities_.size()));
  record.object = object;
  return MakeEntityHandle(index, record.generation);
}

// Takes the index at the head of the free list. When the indices have run out it returns 0 without
// a log line.
EntityHandle EntityReplicator::CreateEntity(TypeHandle type, void* object) {
  if (FindTypeSlot(type) == nullptr) {
    kStaleType.Log();
    return 0;
  }
  if (indexFreeHead_ < 0) return 0;
  const int32_t index = indexFreeHead_;
  const EntityHandle made = AddRecord(static_cast<uint32_t>(index), type, object);
  // The head moves only on success, so an entity refused for lack of blocks does not cost an
  // index.
  if (made != 0) indexFreeHead_ = indexNext_[static_cast<size_t>(index)];
  return made;
}

// Places the entity at a given index instead of the next free one. It walks the singly linked free
// list to find whatever points at the index, either the head or a predecessor's link, so the cost
// grows with the length of that list.
EntityHandle EntityReplicator::CreateEntityAt(uint32_t index, uint32_t remoteGeneration, TypeHandle type, void* object) {
  if (index >= static_cast<uint32_t>(kMaxEntities) || indexTable_[index] != kInvalid) return 0;
  if (FindTypeSlot(type) == nullptr) {
    kStaleType.Log();
    return 0;
  }
  // Take the index out of the free list.
  int32_t* link = &indexFreeHead_;
  while (*link >= 0 && *link != static_cast<int32_t>(index)) link = &indexNext_[static_cast<size_t>(*link)];
  // Reaching the end means the index is not on the free list, so it cannot be taken.
  if (*link < 0) return 0;
  // Remembered now, but written to the link only after AddRecord succeeds; on failure the list
  // stays whole.
  const int32_t next = indexNext_[index];
  const EntityHandle made = AddRecord(index, type, object);
  if (made == 0) return 0;
  *link = next;
  // AddRecord appends, so the last record is the new one.
  entities_.back().SetRemoteGeneration(remoteGeneration);
  return made;
}

// Keeps the array dense by moving the last record into the gap. With five entities, freeing
// position 1 moves the record from 4 to 1, points its indexTable_ entry at 1 and copies each
// client's flag byte 4 to 1. Pointers and positions taken before the call may afterwards name
// another entity. The index must be in use.
void EntityReplicator::FreeRecord(uint32_t index) {
  const int32_t position = indexTable_[index];
  ReplicatedEntity& record = entities_[static_cast<size_t>(position)];
  ++changes_;
  if ((record.flags & ReplicatedEntity::kPendingRemoval) != 0) --pendingRemovals_;
  const int32_t need = BlockCountOf(record.FieldCount());
  // The blocks go back before the record is overwritten below, while their numbers can still be
  // read.
  for (int32_t j = 0; j < need; ++j) FreeFieldBlock(record.blocks[j]);
  indexTable_[index] = kInvalid;
  const int32_t last = static_cast<int32_t>(entities_.size()) - 1;
  if (position != last) {
    // From here on the reference names the moved entity, so the next line updates that entity's
    // index and not the freed one.
    record = entities_[static_cast<size_t>(last)];
    indexTable_[record.index] = position;
    if (server_) {
      for (int32_t c = 0; c < kMaxClients; ++c) {
        std::vector<uint8_t>& flags = clients_[static_cast<size_t>(c)].entityFlags;
        if (IsClientConnected(c) && static_cast<int32_t>(flags.size()) > last) {
          flags[static_cast<size_t>(position)] = flags[static_cast<size_t>(last)];
        }
      }
    }
  }
  entities_.pop_back();
  if (server_) {
    for (int32_t c = 0; c < kMaxClients; ++c) {
      std::vector<uint8_t>& flags = clients_[static_cast<size_t>(c)].entityFlags;
      if (IsClientConnected(c) && flags.size() > entities_.size()) flags.resize(entities_.size());
    }
  }
  // The freed index becomes the head and is the next one CreateEntity uses. The new generation is
  // what tells old handles apart from the new entity.
  indexNext_[index] = indexFreeHead_;
  indexFreeHead_ = static_cast<int32_t>(index);
}

// The pointer holds only until a FreeRecord call, which may move another record into its place.
ReplicatedEntity* EntityReplicator::EntityAtIndex(uint32_t index) {
  if (index >= static_cast<uint32_t>(kMaxEntities) || indexTable_[index] == kInvalid) return nullptr;
  return &entities_[static_cast<size_t>(indexTable_[index])];
}

ReplicatedEntity* EntityReplicator::FindEntity(EntityHandle entity) {
  ReplicatedEntity* record = entity != 0 ? EntityAtIndex(EntityIndexOf(entity)) : nullptr;
  // The index alone may already belong to a newer entity; comparing generations rejects the older
  // handle.
  return record != nullptr && record->generation == EntityGenerationOf(entity) ? record : nullptr;
}

const ReplicatedEntity* EntityReplicator::FindEntity(EntityHandle entity) const {
  // Casting const away is harmless here, because the other overload only looks the record up.
  return const_cast<EntityReplicator*>(this)->FindEntity(entity);
}

// The record stays findable after being marked, so its handle remains valid until the record is
// freed.
void EntityReplicator::DestroyEntity(EntityHandle entity) {
  ReplicatedEntity* record = FindEntity(entity);
  if (record == nullptr || FindTypeSlot(record->type) == nullptr) {
    kStaleEntity.Log();
    return;
  }
  // Counted on the first call only, so destroying an entity twice does not upset the count
  // FreeRecord lowers once.
  if ((record->flags & ReplicatedEntity::kPendingRemoval) == 0) ++pendingRemovals_;
  record->flags |= ReplicatedEntity::kPendingRemoval;
  ++changes_;
  kEntityRemoved.Log();
  // No client to acknowledge the removal: nothing will, and the record
  // would stay taken for good.
  if (server_ && connected_ == 0 && !overlapping_ && stagedMask_ == 0) TryReleaseRemovedEntity(record);
}

// Does not call the serializer's OnEntityRemoved, so the object is left for the caller to deal
// with.
void EntityReplicator::FreeEntity(EntityHandle entity) {
  if (FindEntity(entity) == nullptr) {
    kStaleEntity.Log();
    return;
  }
  FreeRecord(EntityIndexOf(entity));
}

bool EntityReplicator::IsEntityValid(EntityHandle entity) const { return FindEntity(entity) != nullptr; }

// Without requireComplete this answers as IsEntityValid does, except that a stale handle is
// logged.
bool EntityReplicator::IsEntityReady(EntityHandle entity, bool requireComplete) const {
  const ReplicatedEntity* record = FindEntity(entity);
  if (record == nullptr) {
    kStaleEntity.Log();
    return false;
  }
  return !requireComplete || (record->flags & ReplicatedEntity::kComplete) != 0;
}

void EntityReplicator::SetEntityObject(EntityHandle entity, void* object) {
  if (ReplicatedEntity* record = FindEntity(entity)) {
    record->object = object;
    ++changes_;
  } else {
    kStaleEntity.Log();
  }
}

void* EntityReplicator::GetEntityObject(EntityHandle entity) const {
  const ReplicatedEntity* record = FindEntity(entity);
  if (record == nullptr) {
    kStaleEntity.Log();
    return nullptr;
  }
  return record->object;
}

// Field 19 lies in the entity's third block at offset 3. Its bits are in fieldBits[1], where shift
// (19 & 15) * 2 = 6 makes bit 6 the change bit and bit 7 the notify bit.
void EntityReplicator::MarkFieldDirty(EntityHandle entity, int32_t field, bool notify) {
  ReplicatedEntity* record = FindEntity(entity);
  if (record == nullptr) {
    kStaleEntity.Log();
    return;
  }
  if (field < 0 || field >= record->FieldCount()) {
    kBadField.Log();
    return;
  }
  ++changes_;
  ++markCount_;
  // The count was raised just before, so this mark is newer than any count a client noted from an
  // earlier update.
  marks_[record->blocks[field / kFieldsPerBlock]][static_cast<size_t>(field % kFieldsPerBlock)] = markCount_;
  uint32_t& word = record->fieldBits[field >> 4];
  const int32_t shift = (field & 15) * 2;
  word |= 1u << shift;
  // The latest mark decides: marking again without notify withdraws an earlier request.
  if (notify) {
    word |= 2u << shift;
  } else {
    word &= ~(2u << shift);
  }
}

// Accepts a handle carrying either the local or the remote generation. For index 5 with local
// generation 9 and remote generation 3, handle 3 * 8192 + 5 = 24581 becomes 9 * 8192 + 5 = 73733.
// A local handle comes back unchanged.
EntityHandle EntityReplicator::ToLocalHandle(EntityHandle handle) const {
  const ReplicatedEntity* record = const_cast<EntityReplicator*>(this)->EntityAtIndex(EntityIndexOf(handle));
  if (handle == 0 || record == nullptr) return 0;
  if (record->generation == EntityGenerationOf(handle)) return handle;
  if (record->RemoteGeneration() == EntityGenerationOf(handle)) return MakeEntityHandle(record->index, record->generation);
  return 0;
}

// Both sides use the same index for an entity, so on a client only the generation has to be
// exchanged.
EntityHandle EntityReplicator::ToRemoteHandle(EntityHandle handle) const {
  const ReplicatedEntity* record = const_cast<EntityReplicator*>(this)->EntityAtIndex(EntityIndexOf(handle));
  if (handle == 0 || record == nullptr) return 0;
  return server_ ? handle : MakeEntityHandle(record->index, record->RemoteGeneration());
}

// The field must be below FieldCount(). Unused entries of blocks hold 0, which is a real block
// number, so a larger field could read another entity's stamp.
uint32_t EntityReplicator::GetFieldStamp(const ReplicatedEntity& record, int32_t field) const {
  return blocks_[record.blocks[field / kFieldsPerBlock]][static_cast<size_t>(field % kFieldsPerBlock)];
}

void EntityReplicator::SetFieldStamp(const ReplicatedEntity& record, int32_t field, uint32_t stamp) {
  blocks_[record.blocks[field / kFieldsPerBlock]][static_cast<size_t>(field % kFieldsPerBlock)] = stamp;
}

int32_t EntityReplicator::FindClient(ConnectionHandle key) const {
  for (int32_t c = 0; c < kMaxClients; ++c) {
    // The connected test is needed because RemoveClient leaves the old key in its slot.
    if (IsClientConnected(c) && keys_[static_cast<size_t>(c)] == key) return c;
  }
  return -1;
}

// Calling it again for a known key returns the existing slot and leaves that client's state alone.
int32_t EntityReplicator::AddClient(ConnectionHandle key) {
  const int32_t known = FindClient(key);
  if (known >= 0) return known;
  for (int32_t c = 0; c < kMaxClients; ++c) {
    if (IsClientConnected(c)) continue;
    connected_ |= 1u << c;
    // A reused slot must not inherit the mute of the client that had it before.
    muted_ &= ~(1u << c);
    // Stored before InitClient, which reads the key to attach the packet sink.
    keys_[static_cast<size_t>(c)] = key;
    InitClient(c);
    return c;
  }
  kClientsFull.Log();
  if (manager_ != nullptr) manager_->Disconnect(key, kReplicationDisconnectReason);
  return -1;
}

void EntityReplicator::InitClient(int32_t slot) {
  if (manager_ != nullptr) manager_->AddPacketSink(keys_[static_cast<size_t>(slot)], 0, this);
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  if (server_) {
    // Sized for the whole block pool, 8192 * 8 = 65536 states, so a block number indexes it
    // directly and creating entities does not resize it.
    client.fieldStates.assign(static_cast<size_t>(kMaxFieldBlocks) * kFieldsPerBlock, ClientFieldState{});
    // Zero flags for the existing entities mean this client has been sent none of their creations,
    // so a late joiner starts from nothing.
    client.entityFlags.assign(entities_.size(), 0);
    for (const ReplicatedEntity& record : entities_) {
      if (const TypeSlot* type = FindTypeSlot(record.type)) SeedFieldIntervals(slot, record, type->desc);
    }
  }
  // -1 means no update acknowledged yet; 0 would be taken for a real counter.
  client.acknowledgedCounter = -1;
  client.updateCounter = 0;
  client.frameStamp = 0;
  client.lastTime = 0;
  client.timed = false;
  if (!server_) updateTimed_ = false;
  client.deliveries.fill(UpdateDeliveryState{});
  client.resumePosition = 0;
  client.walkValid = false;
  ++changes_;
  client.complete = false;
  // A client keeps history too: its packets carry events to resend when lost.
  client.history.resize(kUpdateRing);
  for (UpdateHistoryRecord& record : client.history) FreeHistory(&record);
}

// On a client this tears the session down: the serializers are told of the entities, the records
// are freed and the types are cleared, so types must be registered again before reuse. On the
// server only this client's state goes, and the entities remain for the others.
void EntityReplicator::RemoveClient(ConnectionHandle key, int32_t slot) {
  if (!IsClientConnected(slot)) return;
  // Cleared first, so the per-client loops and FindClient skip this slot during the rest of the
  // teardown.
  connected_ &= ~(1u << slot);
  kClientRemoved.Log();
  if (manager_ != nullptr) manager_->RemovePacketSink(key, 0, this);
  if (!server_) {
    for (int32_t p = static_cast<int32_t>(entities_.size()) - 1; p >= 0; --p) {
      // A removal handler runs the game's code, which may free records
      // itself: the walk goes on from what is left.
      if (p >= static_cast<int32_t>(entities_.size())) {
        // The loop's decrement follows: if a handler left 3 records while p was 6, p becomes 3 and
        // the walk resumes at 2, the last one.
        p = static_cast<int32_t>(entities_.size());
        continue;
      }
      const ReplicatedEntity& record = entities_[static_cast<size_t>(p)];
      const TypeSlot* type = FindTypeSlot(record.type);
      if (type == nullptr) {
        kStaleType.Log();
        break;
      }
      // Handle and index are copied because the handler may free or move records, after which the
      // reference could name another entity.
      const EntityHandle handle = HandleOf(record);
      const uint32_t index = record.index;
      if (type->desc.serializer != nullptr) type->desc.serializer->OnEntityRemoved(this, handle, record.object);
      // Skipped when the handler has already freed the entity.
      if (FindEntity(handle) != nullptr) FreeRecord(index);
    }
    Reset();
    return;
  }
  // A staged write for this client may still be running on a worker, so it has to finish before
  // the vectors it uses are emptied below.
  if ((stagedMask_ >> slot & 1u) != 0) EnsureStaged(slot);
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  client.entityFlags = {};
  client.fieldStates = {};
  client.history = {};
  stagedMask_ &= ~(1u << slot);
  holdMask_ &= ~(1u << slot);
  lastStagedMask_ &= ~(1u << slot);
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  staged.count = staged.next = 0;
  staged.reports.clear();
  staged.held.clear();
  // The removals only this client had still to acknowledge are done with.
  ReleaseUnheldRemovals();
}

void EntityReplicator::ReleaseUnheldRemovals() {
  if (!server_ || pendingRemovals_ == 0) return;
  if (overlapping_ || stagedMask_ != 0 || holdMask_ != 0) {
    // While staged writes or held reports are outstanding, freeing would move records under them,
    // so only a reminder is left.
    releaseRemovalsAfterPass_ = true;
    return;
  }
  // FreeRecord lowers pendingRemovals_ for each marked record, which lets the loop below stop as
  // soon as none is left.
  releaseRemovalsAfterPass_ = false;
  // From the end: a freed record takes the last one's place, which was
  // looked at already.
  for (int32_t p = static_cast<int32_t>(entities_.size()) - 1; p >= 0 && pendingRemovals_ != 0; --p) {
    ReplicatedEntity& record = entities_[static_cast<size_t>(p)];
    if (record.generation != 0 && (record.flags & ReplicatedEntity::kPendingRemoval) != 0) {
      TryReleaseRemovedEntity(&record);
    }
  }
}

int32_t EntityReplicator::GetClientUpdateCounter(ConnectionHandle key) const {
  const int32_t c = FindClient(key);
  if (c < 0) {
    kUnknownClient.Log();
    return 0;
  }
  return clients_[static_cast<size_t>(c)].updateCounter;
}

// Answers -1 both for an unknown client, which is logged, and for one that has acknowledged
// nothing. Otherwise the counter is folded into 0 to 63: 130 gives 2.
int32_t EntityReplicator::GetClientBaselineIndex(ConnectionHandle key) const {
  const int32_t c = FindClient(key);
  if (c < 0) {
    kUnknownClient.Log();
    return -1;
  }
  const int32_t acknowledged = clients_[static_cast<size_t>(c)].acknowledgedCounter;
  return acknowledged < 0 ? -1 : acknowledged % 64;
}

// On a client the key is ignored and one flag covers the whole replicator; on the server each slot
// has its own bit.
void EntityReplicator::SetClientEventsMuted(ConnectionHandle key, bool muted) {
  if (!server_) {
    clientMuted_ = muted;
    return;
  }
  const int32_t c = FindClient(key);
  if (c < 0) {
    kUnknownClient.Log();
    return;
  }
  ++changes_;
  if (muted) {
    muted_ |= 1u << c;
  } else {
    muted_ &= ~(1u << c);
  }
}

// Stops at the smaller of the two field counts and passes over fields for which the client holds
// no state.
void EntityReplicator::SeedFieldIntervals(int32_t slot, const ReplicatedEntity& record, const ReplicatedTypeDesc& desc) {
  const int32_t fields = std::min<int32_t>(record.FieldCount(), desc.fieldCount);
  for (int32_t i = 0; i < fields; ++i) {
    if (ClientFieldState* state = GetClientFieldState(slot, record, i)) {
      state->minimumInterval = desc.fieldValues[static_cast<size_t>(i)];
    }
  }
}

// States are keyed by block and not by entity position, so they stay put when FreeRecord moves the
// record. With blocks[1] equal to 12, field 10 is state 12 * 8 + 2 = 98. The result is null while
// the client has no states, as on the client side.
ClientFieldState* EntityReplicator::GetClientFieldState(int32_t slot, const ReplicatedEntity& record, int32_t field) {
  std::vector<ClientFieldState>& states = clients_[static_cast<size_t>(slot)].fieldStates;
  const size_t at = static_cast<size_t>(record.blocks[field / kFieldsPerBlock]) * kFieldsPerBlock +
                    static_cast<size_t>(field % kFieldsPerBlock);
  return at < states.size() ? &states[at] : nullptr;
}

// Keyed by dense position, so the pointer may stand for a different entity after FreeRecord. A
// negative position turns into a huge unsigned value and yields null.
uint8_t* EntityReplicator::ClientFlags(int32_t slot, int32_t position) {
  std::vector<uint8_t>& flags = clients_[static_cast<size_t>(slot)].entityFlags;
  return static_cast<size_t>(position) < flags.size() ? &flags[static_cast<size_t>(position)] : nullptr;
}

}  // namespace engine
