#pragma once
// The state behind snapshot replication, one per session on the server and
// on each client: replicated types (each with the serializer that writes
// and reads its entities), the entities in a dense table behind
// generation-checked handles, per-field change stamps in pooled blocks of
// eight, and on the server up to 32 clients with their knowledge of every
// entity and field.
//
// Handles: a type is its 9-bit slot and a 23-bit generation, an entity its
// 13-bit index and a 19-bit generation; 0 is none. Every access compares
// the generation first, so a stale handle never reaches another entity.
//
// Setting up a pair over connection managers (examples/session_replication.cpp):
//  1. Init on each side with its ConnectionManager (server true on the
//     host); the replicator keeps the pointer, so the manager outlives it.
//  2. RegisterType on both sides with the same type id and field count;
//     the serializer and the objects stay the caller's.
//  3. AddClient on both sides with that side's handle of the connection:
//     the client with the handle Connect returned, before the host can send
//     (an update for an unknown connection is not read); the host once the
//     connection is established. AddClient attaches the replicator to the
//     connection as its packet handler: updates then ride the transport's
//     packets, written and read as the managers' Update steps run.
//  4. Now() reads the network clock, which stands still until the
//     transport clock runs and someone steps it: GetTransportClock().Restart()
//     once, then UpdateNetClock() every frame (in the program the session
//     manager's frame update does that once per frame; a stack without a
//     session manager steps it itself). Updates carry that time, and a field read is
//     stamped with it: a stamp of 0 counts as never received, so while the
//     clock stands at 0 no client entity completes (OnEntityComplete is
//     never called), though its fields arrive.
//  5. Shutdown before the manager stops.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/string.h"
#include "net/session/connection_manager.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

using TypeHandle = uint32_t;
using EntityHandle = uint32_t;

class EntityReplicator;

// What a replicated type implements; the update writer and reader call it.
class EntitySerializer {
 public:
  virtual ~EntitySerializer() = default;
  virtual bool WriteCreation(EntityReplicator* replicator, EntityHandle entity, void* object, BitWriter* writer) = 0;
  // The object of the entity created here, or null to refuse it.
  //
  // Read again for an entity the client has: until the client acknowledged
  // an update that carried the creation, every update that carries fields
  // of the entity repeats its creation, so that fields never reach a
  // client that lacks the entity (the update with the first creation may
  // be lost or still on its way). A repeat finds the entity's object
  // already set (GetEntityObject(entity) is not null): read the creation's
  // bits as always and return that object; making another would duplicate
  // the entity (and the replicator refuses an object that differs).
  virtual void* ReadCreation(EntityReplicator* replicator, EntityHandle entity, BitReader* reader) = 0;
  virtual void OnEntityComplete(EntityReplicator* replicator, EntityHandle entity, void* object) = 0;
  virtual bool WriteField(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                          BitWriter* writer) = 0;
  virtual void OnFieldDelivery(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                               int32_t client, bool delivered) = 0;
  // What the replicator calls: the same report with the time of the update
  // it is about (the time the field was written at for that client).
  virtual void OnFieldDeliveryAt(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                                 int32_t client, bool delivered, uint32_t updateTime) {
    (void)updateTime;
    OnFieldDelivery(replicator, entity, object, field, client, delivered);
  }
  virtual bool ReadField(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t field,
                         BitReader* reader) = 0;
  virtual bool ReceiveEvent(EntityReplicator* replicator, EntityHandle entity, void* object, int32_t kind,
                            BitReader* reader) = 0;
  virtual void OnEntityRemoved(EntityReplicator* replicator, EntityHandle entity, void* object) = 0;
};

inline constexpr int32_t kMaxReplicatedTypes = 512;
inline constexpr int32_t kMaxEntities = 8192;
inline constexpr int32_t kMaxFieldBlocks = 8192;
inline constexpr int32_t kFieldsPerBlock = 8;
inline constexpr int32_t kMaxEntityFields = 64;
inline constexpr int32_t kMaxEventKinds = 64;
inline constexpr int32_t kMaxClients = 32;
inline constexpr int32_t kUpdateRing = 256;

inline constexpr uint32_t kEntityIndexMask = 0x1fffu;
inline constexpr uint32_t kEntityGenerationMask = 0x7ffffu;
inline constexpr uint32_t kTypeSlotMask = 0x1ffu;
inline constexpr uint32_t kTypeGenerationMask = 0x7fffffu;

inline constexpr uint32_t EntityIndexOf(EntityHandle h) { return h & kEntityIndexMask; }
inline constexpr uint32_t EntityGenerationOf(EntityHandle h) { return h >> 13; }
inline constexpr EntityHandle MakeEntityHandle(uint32_t index, uint32_t generation) {
  return (index & kEntityIndexMask) + (generation & kEntityGenerationMask) * 8192u;
}
inline constexpr TypeHandle MakeTypeHandle(uint32_t slot, uint32_t generation) {
  return (slot & kTypeSlotMask) + (generation & kTypeGenerationMask) * 512u;
}

// The reason connections are dropped with when the replicator has no room.
inline constexpr std::string_view kReplicationDisconnectReason = "replication";

struct ReplicatedTypeDesc {
  uint32_t typeId = 0;
  uint32_t extra = 0;
  // Per field, the least time in ms between two sends of it to one client.
  std::array<uint16_t, kMaxEntityFields> fieldValues{};
  uint8_t eventKindCount = 0;
  uint8_t fieldCount = 0;
  EntitySerializer* serializer = nullptr;
  EngineString name;
};

struct ReplicatedEntity {
  uint32_t generation = 0;        // bits 0-18; 0 = free
  uint32_t remoteAndCount = 0;    // remote generation bits 0-18, field count bits 19-25
  uint8_t flags = 0;              // kPendingRemoval, kComplete
  // Bit 2i: marked since a serial update last wrote the field (the
  // field's stamp is then that update's time); 2i+1: notify. Which fields
  // are due to a client is the mark counts' business (see
  // ClientFieldState::sentMark); this bit only keeps the stamps.
  uint32_t fieldBits[4] = {};
  uint16_t blocks[8] = {};        // fields 8j..8j+7 use block j
  uint32_t index = 0;
  TypeHandle type = 0;
  void* object = nullptr;

  static constexpr uint8_t kPendingRemoval = 1;
  static constexpr uint8_t kComplete = 2;

  int32_t FieldCount() const { return static_cast<int32_t>((remoteAndCount >> 19) & 0x7f); }
  uint32_t RemoteGeneration() const { return remoteAndCount & kEntityGenerationMask; }
  void SetRemoteGeneration(uint32_t g) { remoteAndCount = (remoteAndCount & ~kEntityGenerationMask) | (g & kEntityGenerationMask); }
  bool FieldChanged(int32_t i) const { return (fieldBits[i >> 4] >> ((i & 15) * 2) & 1u) != 0; }
  bool FieldNotifies(int32_t i) const { return (fieldBits[i >> 4] >> ((i & 15) * 2 + 1) & 1u) != 0; }
  void ClearFieldChanged(int32_t i) { fieldBits[i >> 4] &= ~(1u << ((i & 15) * 2)); }
};

// A field is sent to a client again only once `minimumInterval` ms have
// passed since it last went; each field's state starts with the interval
// its type declares (`ReplicatedTypeDesc::fieldValues`), and callers may
// change it through EntityReplicator::GetClientFieldState.
//
// Whether a field changed since the client got it is the client's own
// affair: every mark of a field stamps it with the replicator's running
// mark count, and the client keeps the count of the update that last
// carried the field (and of the last one delivered, to fall back to when
// an update is lost). No write to one client changes what another sees.
struct ClientFieldState {
  uint32_t acknowledgedTime = 0;
  uint32_t lastSentTime = 0;
  uint32_t minimumInterval = 0;
  uint64_t sentMark = 0;
  uint64_t acknowledgedMark = 0;
};

// Per client, per dense entity position.
struct ClientEntityFlags {
  static constexpr uint8_t kCreationAcked = 1;
  static constexpr uint8_t kCreationSent = 2;
  static constexpr uint8_t kRemovalAcked = 4;
};

// What one update carried for one entity: bit 0 removal, bit 1 creation,
// bit 2+i field i.
struct UpdateHistoryEntry {
  EntityHandle handle = 0;
  uint32_t flags[3] = {0, 0, 0};
  void Set(int32_t bit) { flags[bit >> 5] |= 1u << (bit & 31); }
  void Clear(int32_t bit) { flags[bit >> 5] &= ~(1u << (bit & 31)); }
  bool Has(int32_t bit) const { return (flags[bit >> 5] >> (bit & 31) & 1u) != 0; }
};

// An event one update carried: its record is found again by handle and
// sequence when the update's fate is known.
struct SentEntityEvent {
  EntityHandle handle = 0;
  uint32_t sequence = 0;
};

struct UpdateHistoryRecord {
  uint32_t time = 0;
  uint64_t mark = 0;      // the replicator's mark count when written
  int32_t sequence = -1;  // -1: free
  uint8_t eventMode = 0;  // the tag mode whose event list the events are in
  std::vector<UpdateHistoryEntry> entries;
  std::vector<SentEntityEvent> events;
};

struct UpdateDeliveryState {
  static constexpr int32_t kSent = 1;
  static constexpr int32_t kDelivered = 2;
  static constexpr int32_t kLost = 3;
  int32_t state = 0;
  int32_t counter = 0;
};

struct ReplicationClient {
  std::vector<uint8_t> entityFlags;
  // The last update was written whole (nothing cut short or left out).
  bool complete = false;
  std::vector<ClientFieldState> fieldStates;  // kMaxFieldBlocks x 8 while connected (server)
  int32_t updateCounter = 0;
  int32_t acknowledgedCounter = -1;
  uint32_t frameStamp = 0;
  uint32_t lastTime = 0;
  bool timed = false;  // lastTime holds the time of an update
  // Where the next update starts: the position at which the last one ran
  // out of room, 0 after an update that held everything. Entities are
  // visited from there round the table, so a full update cannot keep the
  // entities at its end (a new one's creation among them) waiting while
  // those at its start change every frame.
  int32_t resumePosition = 0;
  // The update's walk over the table: the positions this frame's packets
  // have visited so far, while nothing that could make a visited entity
  // due again has happened (the replicator's change count stood at
  // walkChanges, no entity waits for removal, no write was cut short);
  // walkValid false makes every packet walk the whole table round.
  int32_t frameVisited = 0;
  uint32_t walkChanges = 0;
  bool walkValid = false;
  std::array<UpdateDeliveryState, kUpdateRing> deliveries{};
  std::vector<UpdateHistoryRecord> history;  // kUpdateRing while connected
};

// One event being written, once per tag mode in use.
struct EntityEventWriter {
  EntityHandle handle = 0;
  int32_t kind = 0;
  uint8_t activeModes = 0;  // bit m: writers[m] is in use
  BitWriter writers[3];
  int32_t bodyBit[3] = {0, 0, 0};
  bool Active(int32_t m) const { return (activeModes >> m & 1u) != 0; }
};

// Per client a byte of its own (so that updates written at once on
// several threads never share a word): kSent when an update carrying the
// event went to it (in flight or delivered; a lost update clears it so the
// event goes again), kDelivered once such an update arrived. A record is
// kept until every needed client has it delivered; age counts only the
// rotations it waited to be sent.
struct EntityEventRecord {
  static constexpr uint8_t kSent = 1;
  static constexpr uint8_t kDelivered = 2;
  EntityHandle handle = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
  uint8_t kind = 0;
  uint8_t age = 0;
  uint32_t sequence = 0;
  std::array<uint8_t, kMaxClients> clients{};

  bool SentTo(int32_t c) const { return (clients[static_cast<size_t>(c)] & kSent) != 0; }
  uint32_t SentMask() const { return Mask(kSent); }
  uint32_t DeliveredMask() const { return Mask(kDelivered); }
  uint32_t Mask(uint8_t bit) const {
    uint32_t mask = 0;
    for (int32_t c = 0; c < kMaxClients; ++c) {
      if ((clients[static_cast<size_t>(c)] & bit) != 0) mask |= 1u << c;
    }
    return mask;
  }
};

struct EntityEventList {
  std::vector<EntityEventRecord> records;
  std::vector<uint8_t> bytes;
  int32_t pendingStart = -1;
  bool sorted = false;

  void Clear() {
    records.clear();
    bytes.clear();
    pendingStart = -1;
    sorted = false;
  }
  void Sort();
  // The first record of the handle whose bit for the client is clear, or -1.
  int32_t FindFirstUnsent(EntityHandle handle, int32_t client) const;
  // The last record of the handle at or after `from` (sorted list).
  int32_t FindLast(EntityHandle handle, int32_t from) const;
  // The record of the handle with the sequence (sorts the list), or -1.
  int32_t Find(EntityHandle handle, uint32_t sequence);
};

inline constexpr int32_t kMaxEventPayload = 1024;
// Event payload offsets are 16 bits.
inline constexpr int32_t kMaxEventListBytes = 65536;

// The update's fields.
namespace update_keys {
inline constexpr FieldKey Marker = FieldKey::Make(0x8785b73fu);
inline constexpr FieldKey Reserved = FieldKey::Make(0x8693b4c1u);
inline constexpr FieldKey Time = FieldKey::Make(0xcd79e0b7u);
inline constexpr FieldKey UpdateIndex = FieldKey::Make(0x18e0f73du);
inline constexpr FieldKey HasBaseline = FieldKey::Make(0xd4e5928du);
inline constexpr FieldKey BaselineIndex = FieldKey::Make(0x8f945303u);
inline constexpr FieldKey Removal = FieldKey::Make(0x9938u);
inline constexpr FieldKey Creation = FieldKey::Make(0x5f90835fu);
inline constexpr FieldKey EntityIndex = FieldKey::Make(0x8bbd1edfu);
inline constexpr FieldKey EntityGeneration = FieldKey::Make(0x1e99d5a2u);
inline constexpr FieldKey HasFields = FieldKey::Make(0xe9d50aaeu);
inline constexpr FieldKey HasEvents = FieldKey::Make(0x62c7b331u);
inline constexpr FieldKey TypeId = FieldKey::Make(0x9f5323e0u);
inline constexpr FieldKey CreationMarker = FieldKey::Make(0x83a4a828u);
inline constexpr FieldKey FieldIndex = FieldKey::Make(0x8da80592u);
inline constexpr FieldKey EventLength = FieldKey::Make(0x80634e82u);
inline constexpr FieldKey EventPayload = FieldKey::Make(0x79d0bc33u);
inline constexpr FieldKey MoreEvents = FieldKey::Make(0xc47fbf6bu);
inline constexpr FieldKey EventKind = FieldKey::Make(0x9d8158e7u);
inline constexpr FieldKey EventBody = FieldKey::Make(0xb4b4043fu);
inline constexpr FieldKey ServerMarker = FieldKey::Make(0xa24283b3u);
inline constexpr FieldKey MoreEntities = FieldKey::Make(0x3d26072eu);
inline constexpr FieldKey PairSmall = FieldKey::Make(0x7edeb245u);
inline constexpr FieldKey PairLarge = FieldKey::Make(0x95d3fc06u);
}  // namespace update_keys

// The reason peers are dropped with when the server clock runs backwards.
inline constexpr std::string_view kReplicationClockReason = "replication clock";

class BitPacker;
class ThreadPool;
class ParallelRanges;
class ByteStream;
class Recorder;
struct BitSpan;

// Connections recorded at once by one replicator.
inline constexpr int32_t kMaxRecorders = 32;

class EntityReplicator : public PacketHandler {
 public:
  EntityReplicator();
  virtual ~EntityReplicator();
  EntityReplicator(const EntityReplicator&) = delete;
  EntityReplicator& operator=(const EntityReplicator&) = delete;

  // Binds the replicator to the manager (kept, not owned; null: no
  // connections, clients are only counted) and registers its disconnect
  // reasons there; clears every type, entity and client. Call before
  // anything else, and Shutdown before the manager stops.
  void Init(ConnectionManager* manager, bool server);
  void Shutdown();
  // Clears every type.
  void Reset();

  bool IsServer() const { return server_; }
  // The session's tick rate (updates per second; 0: none set).
  int32_t TickRate() const { return tickRate_; }
  void SetTickRate(int32_t rate) { tickRate_ = rate; }
  bool IsClient() const { return !server_; }
  // The session's 64-bit time base (the value of its session info): 64-bit
  // session times are this base plus a 32-bit clock reading (Now(), or the
  // time an update stated). 0 until a session info sets it.
  uint64_t TimeBase() const { return timeBase_; }
  void SetTimeBase(uint64_t base) { timeBase_ = base; }
  // The base plus the clock now.
  uint64_t SessionTime() { return timeBase_ + Now(); }

  // --- Types ---------------------------------------------------------------
  // 0 when 512 types exist; more than 64 fields or event kinds are refused.
  TypeHandle RegisterType(const ReplicatedTypeDesc& desc);
  bool IsTypeValid(TypeHandle type) const;
  // A zeroed descriptor for a stale handle (logged).
  const ReplicatedTypeDesc& GetTypeDesc(TypeHandle type) const;
  // The handle of the first type in use with the id, 0 when none.
  TypeHandle FindType(uint32_t typeId) const;

  // --- Entities ------------------------------------------------------------
  // 0 for a stale type, no free index, or too few field blocks for its fields.
  EntityHandle CreateEntity(TypeHandle type, void* object);
  // Client side: the entity at the server's index, with the server's
  // generation as its remote one. 0 when the index is in use.
  EntityHandle CreateEntityAt(uint32_t index, uint32_t remoteGeneration, TypeHandle type, void* object);
  // Server: marks it for removal; freed once every client acknowledged.
  void DestroyEntity(EntityHandle entity);
  // Frees the record at once (the acknowledged removal, the client's reader).
  void FreeEntity(EntityHandle entity);
  bool IsEntityValid(EntityHandle entity) const;
  bool IsEntityReady(EntityHandle entity, bool requireComplete) const;
  void SetEntityObject(EntityHandle entity, void* object);
  void* GetEntityObject(EntityHandle entity) const;
  void MarkFieldDirty(EntityHandle entity, int32_t field, bool notify);
  EntityHandle ToLocalHandle(EntityHandle handle) const;
  EntityHandle ToRemoteHandle(EntityHandle handle) const;

  ReplicatedEntity* FindEntity(EntityHandle entity);
  const ReplicatedEntity* FindEntity(EntityHandle entity) const;
  // The record at the index whatever its generation (null when free).
  ReplicatedEntity* EntityAtIndex(uint32_t index);
  int32_t EntityCount() const { return static_cast<int32_t>(entities_.size()); }
  ReplicatedEntity& EntityAtPosition(int32_t position) { return entities_[static_cast<size_t>(position)]; }
  int32_t PositionOf(const ReplicatedEntity* record) const { return static_cast<int32_t>(record - entities_.data()); }
  EntityHandle HandleOf(const ReplicatedEntity& record) const { return MakeEntityHandle(record.index, record.generation); }
  int32_t FreeFieldBlockCount() const { return freeBlockCount_; }

  uint32_t GetFieldStamp(const ReplicatedEntity& record, int32_t field) const;
  void SetFieldStamp(const ReplicatedEntity& record, int32_t field, uint32_t stamp);

  // --- Clients -------------------------------------------------------------
  // Takes the connection as a client of this replicator and attaches the
  // replicator to it as its packet handler (through the manager given to
  // Init). Both sides call it for their own handle of the connection: the
  // host for each established connection, the client for its outgoing one.
  // The client slot (the known one for a key added before), or -1 when all
  // 32 are taken (the connection is then dropped with the replication's
  // reason).
  int32_t AddClient(ConnectionHandle key);
  void RemoveClient(ConnectionHandle key, int32_t slot);
  int32_t FindClient(ConnectionHandle key) const;
  bool IsClientConnected(int32_t slot) const { return slot >= 0 && slot < kMaxClients && (connected_ >> slot & 1u) != 0; }
  uint32_t ConnectedMask() const { return connected_; }
  ConnectionHandle ClientKey(int32_t slot) const { return keys_[static_cast<size_t>(slot)]; }
  ReplicationClient& Client(int32_t slot) { return clients_[static_cast<size_t>(slot)]; }
  // What the client's update holds for its recorder until the entity is done.
  size_t PendingRecordCount(int32_t slot) const { return pendingRecords_[static_cast<size_t>(slot)].size(); }
  int32_t GetClientUpdateCounter(ConnectionHandle key) const;
  int32_t GetClientBaselineIndex(ConnectionHandle key) const;
  void SetClientEventsMuted(ConnectionHandle key, bool muted);
  bool ClientEventsMuted(int32_t slot) const { return (muted_ >> slot & 1u) != 0; }
  ClientFieldState* GetClientFieldState(int32_t slot, const ReplicatedEntity& record, int32_t field);
  uint8_t* ClientFlags(int32_t slot, int32_t position);

  ConnectionManager* Manager() const { return manager_; }
  // Bit m set when a connected client on an established connection uses
  // tag mode m (without a connection manager: mode 0 per client).
  uint8_t GetActiveTagModes() const;
  uint8_t ClientTagMode(int32_t slot) const;

  // --- Events --------------------------------------------------------------
  // A writer with no active mode for a stale entity or a bad kind.
  EntityEventWriter BeginEntityEvent(EntityHandle entity, int32_t kind);
  void CommitEntityEvent(EntityEventWriter* writer);
  // Once per frame: carries unsent events over, drops the others.
  void RotateEventLists(int32_t slot);
  EntityEventList& EventList(int32_t mode) { return events_[static_cast<size_t>(mode & 3) % 3]; }

  // --- Updates (server) ----------------------------------------------------
  bool WriteClientUpdate(int32_t slot, int32_t sequence, BitWriter* writer);
  // The updates of several clients, each into its own writer: as job
  // nodes on the pool's workers when it runs any and the frame allows it,
  // else one after another on this thread, in the order given. The bytes
  // and the state each client is left with are those of writing them one
  // after another. Nothing else may use the replicator meanwhile; the
  // serializers' WriteField must bear calls from several threads at once
  // (for different clients, the same objects). Written one after another
  // are frames in which any of the clients gets an entity's creation, the
  // clock ran backwards, a connection is recorded, or a slot is repeated.
  struct ClientUpdateWrite {
    int32_t slot = -1;
    int32_t sequence = 0;
    BitWriter* writer = nullptr;
    bool written = false;  // what WriteClientUpdate answered
  };
  // True when the writes ran on the workers.
  bool WriteClientUpdates(ClientUpdateWrite* writes, int32_t count, ThreadPool* pool);
  // The pool the host's update writes its clients' updates on, ahead of
  // packet time (StagePayloads); null, the default, writes each at packet
  // time. Staged are the frames WriteClientUpdates would write at once
  // (and none with a removal pending): the bytes are those of writing at
  // packet time wherever a packet offers the room the last one did.
  void SetUpdatePool(ThreadPool* pool) { updatePool_ = pool; }
  ThreadPool* UpdatePool() const { return updatePool_; }
  // Packets that took a staged payload, and staged payloads withdrawn (not
  // fitting their packet, or left by the pass), since Init.
  struct StagingCounts {
    uint64_t taken = 0;
    uint64_t withdrawn = 0;
  };
  StagingCounts Staging() const { return stagingCounts_; }
  bool HasPendingUpdate(ConnectionHandle key);
  bool FieldNeedsSend(int32_t slot, const ReplicatedEntity& record, int32_t field);
  // The update's decision for one client and the entity at a dense
  // position, one question at a time and with fields due at Now() (the
  // update asks them at once, at its own time): a removal not yet
  // acknowledged; a creation not acknowledged, never sent or with a field
  // due again; fields due after a sent creation.
  bool NeedsRemoval(int32_t slot, int32_t position);
  bool NeedsCreation(int32_t slot, int32_t position);
  bool NeedsFieldUpdate(int32_t slot, int32_t position);
  bool CompleteUpdates(int32_t slot) const { return clients_[static_cast<size_t>(slot)].complete; }
  void OnUpdateDelivery(int32_t slot, int32_t sequence, bool delivered);
  void OnChannelReset(ConnectionHandle key);
  // Server: frees the entity once every connected client acknowledged its
  // removal.
  bool TryReleaseRemovedEntity(ReplicatedEntity* record);
  // Server: frees every entity waiting for removal acknowledgements that no
  // connected client still owes (its last such client left, or there is
  // none). Put off to the send pass's end while one runs.
  void ReleaseUnheldRemovals();

  // --- Updates (client) ----------------------------------------------------
  // 0 read to its terminator, 1 read error, 2 stale (or on the server).
  int32_t ReadClientUpdate(int32_t slot, int32_t sequence, BitReader* reader);
  uint32_t LastUpdateTime() const { return lastUpdateTime_; }
  int32_t LastUpdateIndex() const { return lastUpdateIndex_; }
  int32_t LastBaselineIndex() const { return lastBaselineIndex_; }
  // Client to server: the events its own code raised.
  // `sequence` -1: no delivery report will come (the events count as
  // delivered once written).
  bool WriteServerEventUpdate(int32_t slot, BitWriter* writer, int32_t sequence = -1);
  // A value in [0, 8] and one in [0, 65535] as two ranged integers; false
  // with the writer's error flag and message when either does not fit.
  bool WriteSmallRangedPair(BitWriter* writer, int32_t small, int32_t large);
  int32_t ReadServerEventUpdate(int32_t slot, BitReader* reader);

  // --- The transport's channel ---------------------------------------------
  bool WantsToWrite(ConnectionHandle handle) override { return HasPendingUpdate(handle); }
  bool WritePayload(ConnectionHandle handle, int32_t sequence, BitWriter* writer) override;
  int32_t ReadPayload(ConnectionHandle handle, int32_t sequence, BitReader* reader) override;
  void OnDelivery(ConnectionHandle handle, int32_t sequence, bool delivered, bool dropped) override;
  void OnReset(ConnectionHandle handle) override { OnChannelReset(handle); }
  // The connection manager closed the connection: its client goes too.
  void OnConnectionClosed(ConnectionHandle handle) override {
    const int32_t slot = FindClient(handle);
    if (slot >= 0) RemoveClient(handle, slot);
  }
  const char* GetName(int32_t, int32_t, int32_t) override { return "replication"; }
  void StagePayloads(const PayloadStage* stages, int32_t count) override;
  int32_t PutStagedPayload(ConnectionHandle handle, int32_t sequence, BitWriter* writer) override;
  void EndSendPass() override;
  void OnFrameUpdate(bool starting) override;

  // --- Recording -----------------------------------------------------------
  // What passes on a recorded connection goes into its recorder's frames:
  // one per update, with the creations, removals, field values and events
  // of the update as they were written (server) or read (client).
  Recorder* FindRecorder(ConnectionHandle key) const;
  // A recorder for the key writing to the file (or to a stream the caller
  // keeps alive); false, logged, when the key has one or all 32 are taken.
  bool AddRecorder(ConnectionHandle key, std::string_view fileName);
  bool AddRecorderOnStream(ConnectionHandle key, ByteStream* stream, std::string_view name);
  // Closes the recording (its current frame is written) and frees the entry.
  void RemoveRecorder(ConnectionHandle key);
  void WriteRecorderHeader(ConnectionHandle key);
  void RecordUpdateStart(int32_t slot, uint32_t time);
  void RecordEntityCreated(int32_t slot, EntityHandle entity, TypeHandle type, BitSpan bits);
  void RecordEntityRemoved(int32_t slot, EntityHandle entity);
  void RecordFieldBits(int32_t slot, EntityHandle entity, int32_t field, BitSpan bits);
  void RecordEventBits(int32_t slot, EntityHandle entity, int32_t kind, BitSpan bits);

  // The server's network clock (ms: GetNetClock, which the session
  // manager's frame update advances with UpdateNetClock) and the frame
  // counter. Overridden by tests and tools that step time themselves.
  virtual uint32_t Now();
  virtual uint32_t Frame();

 protected:
  // Called at the end of Reset.
  virtual void OnReset() {}

 private:
  struct TypeSlot {
    uint32_t generation = 0;
    int32_t nextFreeOrMinimum = -1;
    ReplicatedTypeDesc desc;
  };

  uint32_t NextGeneration();
  const TypeSlot* FindTypeSlot(TypeHandle type) const;
  int32_t AllocFieldBlock();
  void FreeFieldBlock(int32_t block);
  EntityHandle AddRecord(uint32_t index, TypeHandle type, void* object);
  void FreeRecord(uint32_t index);
  void InitClient(int32_t slot);
  // Gives the client's states of the entity's fields their type's intervals.
  void SeedFieldIntervals(int32_t slot, const ReplicatedEntity& record, const ReplicatedTypeDesc& desc);
  bool WriteEntityHandle(BitWriter* writer, EntityHandle handle, bool withGeneration);
  bool ReadEntityHandle(BitReader* reader, EntityHandle* handle, bool withGeneration);
  bool WriteEntityCreation(int32_t slot, BitWriter* writer, ReplicatedEntity* record, const TypeSlot& type);
  // Writes the fields of `due` (bit i: field i), lowest first.
  bool WriteEntityFields(int32_t slot, BitWriter* writer, BitPacker* packer, int32_t position, const TypeSlot& type,
                         uint64_t due, UpdateHistoryEntry* entry, bool recording, int32_t indexTagBits);
  bool WriteEntityEvents(int32_t slot, BitWriter* writer, EntityHandle handle, int32_t first,
                         UpdateHistoryRecord* history);
  void ResolveSentEvents(int32_t slot, const UpdateHistoryRecord& record, bool delivered);
  UpdateHistoryRecord* TakeHistory(int32_t slot, int32_t sequence);
  // Makes the record the one of `sequence`, written now.
  void RestartHistory(UpdateHistoryRecord* history, int32_t sequence, uint32_t time);
  // Bit i set when field i is due to the client (FieldNeedsSend of each).
  uint64_t DueFields(int32_t slot, const ReplicatedEntity& record) const;
  // The same at a given time (the update's is the client's last time).
  uint64_t DueFieldsAt(int32_t slot, const ReplicatedEntity& record, uint32_t now) const;
  bool ReadEntityCreation(BitReader* reader, EntityHandle serverHandle);
  bool ReadEntityFields(BitReader* reader, EntityHandle serverHandle, uint32_t time);
  bool ReadEntityRemoval(EntityHandle serverHandle);
  bool ReadEntityEvents(BitReader* reader, EntityHandle handle);
  bool ReadEntityEvent(BitReader* reader, EntityHandle handle, uint32_t* kind);
  Recorder* RecorderOfSlot(int32_t slot) const;
  Recorder* AddRecorderEntry(ConnectionHandle key);
  // A server's records of the entity being written, recorded once the
  // entity's part of the update stands (a rolled-back one is dropped).
  struct PendingRecord {
    uint8_t what = 0;  // 0 creation, 2 field, 3 event
    EntityHandle handle = 0;
    int32_t index = 0;
    const uint8_t* data = nullptr;
    int32_t byteCount = 0;
    int32_t startBit = 0;
    int32_t endBit = 0;
  };
  void FlushPendingRecords(int32_t slot);
  // Whether the slots' updates of this frame may be written at once.
  // *notifying: some field of an entity asks for its serializer's
  // delivery calls.
  bool WritableAtOnce(const int32_t* slots, int32_t count, uint32_t* mask, bool* notifying = nullptr);
  // A delivery report's effects. `withdrawn`: the update was written but
  // never sent (it resolves as lost and leaves no delivery state); with
  // `deferred` the serializers' delivery calls are kept there for later.
  struct DeferredNotify {
    EntitySerializer* serializer = nullptr;
    EntityHandle handle = 0;
    void* object = nullptr;
    int32_t field = 0;
    bool delivered = false;
    uint32_t time = 0;
  };
  void ResolveUpdate(int32_t slot, int32_t sequence, bool delivered, bool withdrawn,
                     std::vector<DeferredNotify>* deferred);
  void StageClient(int32_t slot);
  // Withdraws the client's staged packets from `from` on and puts its walk
  // back to where the first of them began.
  void WithdrawStaged(int32_t slot, int32_t from);
  // The reports of the pass, after it (on the workers when they may).
  void ResolveHeldReports();
  // The client's held reports, in their order, on this thread.
  void ResolveHeld(int32_t slot);
  void CheckEntityComplete(ReplicatedEntity* record);
  // Every field of the entity has a stamp (none when it has no field).
  bool AllFieldsStamped(const ReplicatedEntity& record) const;
  void UpdateBaseline(int32_t slot, int32_t sequence, bool delivered);
  void FreeHistory(UpdateHistoryRecord* record);

  ConnectionManager* manager_ = nullptr;
  bool server_ = false;
  int32_t tickRate_ = 0;
  uint64_t timeBase_ = 0;
  uint32_t generationCounter_ = 0;

  std::vector<TypeSlot> types_;
  std::array<uint64_t, kMaxReplicatedTypes / 64> typeMask_{};
  int32_t typeFreeHead_ = -1;

  std::vector<ReplicatedEntity> entities_;
  std::vector<int32_t> indexTable_;
  std::vector<int32_t> indexNext_;
  int32_t indexFreeHead_ = -1;

  std::vector<std::array<uint32_t, kFieldsPerBlock>> blocks_;
  // Per field, the mark count of its last mark (beside its stamp).
  // 64 bits: a field marked once and left alone must still compare older
  // than the count after any number of other marks.
  std::vector<std::array<uint64_t, kFieldsPerBlock>> marks_;
  uint64_t markCount_ = 0;
  int32_t blockFreeHead_ = -1;
  int32_t freeBlockCount_ = 0;
  int32_t largestCount_ = 0;

  uint32_t connected_ = 0;
  uint32_t muted_ = 0;
  bool clientMuted_ = false;
  std::array<ConnectionHandle, kMaxClients> keys_{};
  std::array<ReplicationClient, kMaxClients> clients_;
  // Counts what can make an entity due again within a frame (entities
  // made, freed or marked, events committed, delivery reports, mutes): a
  // packet after one walks the whole table again.
  uint32_t changes_ = 0;
  int32_t pendingRemovals_ = 0;
  std::array<EntityEventList, 3> events_;
  EntityEventList spareList_;
  uint32_t eventSequence_ = 0;
  uint32_t rotationFrame_ = 0;
  bool rotated_ = false;
  uint32_t lastUpdateTime_ = 0;
  bool updateTimed_ = false;
  int32_t lastUpdateIndex_ = 0;
  int32_t lastBaselineIndex_ = -1;

  struct RecorderEntry {
    ConnectionHandle key = 0;
    std::unique_ptr<Recorder> recorder;
  };
  std::array<RecorderEntry, kMaxRecorders> recorders_;
  int32_t recorderCount_ = 0;
  std::array<std::vector<PendingRecord>, kMaxClients> pendingRecords_;
  // Set while WriteClientUpdates runs the clients' writes at once: the
  // writes then leave the shared change bits and stamps alone.
  bool writingAtOnce_ = false;
  // Made by the first write at once; shared so that what never writes at
  // once (the fuzz targets of the readers) links no job system.
  std::shared_ptr<ParallelRanges> clientWriters_;
  int32_t recordingSlot_ = -1;  // the client slot of the update being read and recorded

  // A client's packets of this update, written ahead of packet time.
  struct StagedPacket {
    std::vector<uint8_t> bytes;
    int32_t bits = 0;
    int32_t room = 0;
    int32_t sequence = 0;
    bool written = false;
    // The client's walk before the packet was written.
    int32_t resumePosition = 0;
    int32_t frameVisited = 0;
  };
  struct StagedUpdate {
    std::vector<StagedPacket> packets;
    int32_t count = 0;  // staged this pass
    int32_t next = 0;   // the next a packet takes
    uint8_t tagMode = 0;
    int32_t firstSequence = 0;
    int32_t packetLimit = 0;
    const int32_t* rooms = nullptr;
    int32_t roomCount = 0;
    // Delivery reports of the pass, resolved after it in their order, and
    // those held since the last pass, resolved by the next staged write.
    std::vector<std::pair<int32_t, bool>> reports;
    std::vector<std::pair<int32_t, bool>> held;
    bool resolveHeld = false;
    std::vector<DeferredNotify> notifies;
    // 0 waiting, 1 being written, 2 written: whoever comes first (a worker,
    // or the send pass that needs it) writes it.
    std::atomic<int32_t> claim{0};
  };
  // The workers' part of a pass: the clients of stageOrder_ in turn.
  struct StageWork {
    EntityReplicator* self = nullptr;
    void operator()(int32_t, int32_t begin, int32_t end) const;
  };
  void TryStage(int32_t slot);
  // Returns once the client's staged write is done, doing it here if no
  // worker took it yet.
  void EnsureStaged(int32_t slot);
  // changes_ moves only where no staged write runs.
  void BumpChanges() { overlapping_ ? ++changesLater_ : ++changes_; }
  StageWork stageWork_{this};
  std::array<int32_t, kMaxClients> stageOrder_{};
  // Staged writes may still run on the workers (between StagePayloads and
  // EndSendPass, when no event is pending).
  bool overlapping_ = false;
  // A client left during a send pass: the removals it held back are looked
  // at once the pass is over.
  bool releaseRemovalsAfterPass_ = false;
  uint32_t changesLater_ = 0;
  ThreadPool* updatePool_ = nullptr;
  std::array<StagedUpdate, kMaxClients> staged_;
  uint32_t stagedMask_ = 0;  // the clients staged in the pass under way
  StagingCounts stagingCounts_;
  // Within a frame update, the reports of the clients staged in the last
  // pass wait for their next staged write, which resolves them first.
  uint32_t holdMask_ = 0;
  uint32_t lastStagedMask_ = 0;

};

}  // namespace engine
