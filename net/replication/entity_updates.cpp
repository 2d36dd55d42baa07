// Entity events, the client update writer and reader, the client's event
// update, and what delivery reports do to the server's bookkeeping.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <thread>

#include "engine/log.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/local_snapshot_context.h"
#include "net/session/recording_stream.h"
#include "net/session/session_settings.h"
#include "net/support/net_fields.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/bit_access.h"
#include "script/bitstream/bit_packer.h"

namespace engine {

namespace {

namespace k = update_keys;

constexpr LogSite kEventStale(6, "net", "event for a stale entity or type dropped");
constexpr LogSite kEventKind(6, "net", "event kind {} is outside the type's {} kinds; dropped");
constexpr LogSite kEventListFull(5, "net", "event payloads of a frame past 64 KB; event dropped");
constexpr LogSite kEventAged(5, "net", "entity event of kind {} for entity {} generation {} ({} bytes) aged out after {} frames before every client got it");
constexpr LogSite kClockBack(5, "net", "server clock ran backwards from {} to {}; every peer disconnected");
constexpr LogSite kClockBackUpdate(6, "net", "client {} update for sequence {} not written: the clock ran backwards");
// A packet that reliable fragments filled (a large message on its way) has
// no room: the update goes in a later packet, so this is no fault.
constexpr LogSite kNoRoom(2, "net", "no room for client {}'s update");
constexpr LogSite kStaleTypeInUpdate(6, "net", "stale type slot {} (generation {}) in the entity table; update ended");
constexpr LogSite kStaleTypeInReport(6, "net", "stale type slot {} (generation {}) in a delivery report; its record is kept");
constexpr LogSite kFieldOverflow(
    5, "net", "field {} of entity {} (remote generation {}) did not fit the packet of slot {} generation {}: {}");
constexpr LogSite kUnknownKey(5, "net", "replication channel: unknown connection");
constexpr LogSite kStaleUpdate(4, "net", "stale client update of time {} ignored: the last one was of time {}");
constexpr LogSite kUnknownType(6, "net", "creation names an unknown replicated type {}");
constexpr LogSite kGenerationClash(6, "net", "creation of type {} for index {} still held by an entity of type {}");
constexpr LogSite kObjectClash(6, "net", "creation brings a second object for one entity");
constexpr LogSite kBadFieldRecord(6, "net", "field record for a missing entity or out of range");
constexpr LogSite kFieldOutOfRange(6, "net", "field record {} past the entity's {} fields");
// Per-update and per-record traces: written only at a transport log
// threshold of 1 or 2, and then one comparison each otherwise.
constexpr NetLogSite kUpdateBegun(2, "net", "client update: client, sequence, time");
constexpr NetLogSite kUpdateHead(1, "net", "client update: tag mode, counter, index, baseline index");
constexpr NetLogSite kRemovalWritten(2, "net", "entity removal written: type, index, generation");
constexpr NetLogSite kCreationWritten(2, "net", "entity creation written: type, index, generation");
constexpr NetLogSite kFieldWritten(2, "net", "field written: entity index, field, ms since its last send");
constexpr NetLogSite kFieldNothing(1, "net", "field has nothing to write: entity index, field");
constexpr NetLogSite kUpdateSerial(1, "net", "client update: serial, estimated bytes");
constexpr NetLogSite kUpdateWritten(2, "net", "client update written: client, sequence, bits");
constexpr NetLogSite kUpdateRead(2, "net", "client update read: slot");
constexpr NetLogSite kUpdateIndices(2, "net", "client update: index, baseline index");
constexpr NetLogSite kUpdateEnded(2, "net", "client update read to its terminator: time");
constexpr NetLogSite kCreationRead(2, "net", "entity creation read: type, index, generation");
constexpr NetLogSite kFieldRead(2, "net", "field read: entity index, field, ms since its last value");
constexpr NetLogSite kRemovalUnknown(2, "net", "removal of an entity not here: index");
constexpr NetLogSite kEntryOtherGeneration(2, "net", "delivery entry of another generation skipped: index, generation");
constexpr NetLogSite kEntryResolved(2, "net", "delivery entry resolved: client, sequence, index, delivered");
constexpr NetLogSite kEventGone(1, "net", "entity event dropped, its entity is gone: index, kind");
constexpr NetLogSite kEventRemoved(1, "net", "entity event dropped, its entity is being removed: index, kind");
constexpr LogSite kNewerFieldValue(5, "net", "field {} already holds a value of time {}; the value of time {} is applied");
constexpr LogSite kFieldReadFailed(6, "net", "field value could not be read: {}");
constexpr LogSite kRemovalMismatch(6, "net", "removal of an entity with another generation");
constexpr LogSite kHistoryMismatch(4, "net", "delivery report for sequence {} finds the record of sequence {}");
constexpr LogSite kBaselineAdvanced(2, "net", "client {} (tag mode {}) baseline {} now at update {}");
constexpr LogSite kCreationResolved(2, "net", "client {} creation of entity {} {}");
constexpr LogSite kRemovedEntityFreed(2, "net", "removed entity {} freed: every connected client has its removal");

BitStreamMessage kMarkerWrite{"client update: a marker could not be written", -1};
BitStreamMessage kFieldWriteFailed{"client update: a field could not be written", -1};
BitStreamMessage kPairSmallWrite{"client update: the small value of a ranged pair could not be written", -1};
BitStreamMessage kPairLargeWrite{"client update: the large value of a ranged pair could not be written", -1};
BitStreamMessage kMarkerRead{"client update: a marker does not match", -1};
BitStreamMessage kFieldReadFailedMsg{"client update: a field could not be read", -1};
BitStreamMessage kEventRead{"client update: an event record could not be read", -1};
BitStreamMessage kUnderflow{"client update: the stream ends inside an event payload", -1};

// The cost in bits of one key's tag in this stream. It depends on the tag mode and the key's hash,
// so the room sums below ask for it per key instead of using a constant; a sum that left it out
// would promise room the write does not have.
int32_t T(const BitWriter* w, FieldKey key) { return GetTagBitCount(w->modeByte, key.Hash()); }
int32_t T(const BitReader* r, FieldKey key) { return GetTagBitCount(r->modeByte, key.Hash()); }

// Nothing in the stream says whether generations are in it: the writer and the reader each ask
// this setting. Both ends must hold the same value, or the reader takes the 19 generation bits for
// the next field.
bool SendGenerations() { return session_settings::ReplicationSendGenerations.Value(); }

// The bits of a ranged integer over [0, hi].
int32_t RangeBits(uint32_t hi) { return hi == 0 ? 0 : 32 - __builtin_clz(hi); }

// A marker is a tag with no value behind it, which CheckMarker compares at the same place on the
// other side. Several callers ignore the result and test the stream's errorFlag later.
bool WriteMarker(BitWriter* w, FieldKey key) {
  if (w->WriteTag(key, kFieldTagBits)) return true;
  w->Fail(&kMarkerWrite);
  return false;
}

bool CheckMarker(BitReader* r, FieldKey key) {
  if (r->CheckTag(key, kFieldTagBits)) return true;
  r->Fail(&kMarkerRead);
  return false;
}

// While an update is written or read, the stream's context is the
// update's SnapshotContext (the value codecs stamp their samples from it);
// a stream whose caller put a context of its own keeps that one.
template <class Stream>
class UpdateContextScope {
 public:
  // put_ is decided from the context as it was found, before it is replaced. The contexts used
  // here are locals of the update functions, so a pointer left behind in the stream would dangle;
  // the scope is declared after its context and therefore ends before it.
  UpdateContextScope(Stream* stream, SnapshotContext* context) : stream_(stream), put_(stream->context == nullptr) {
    if (put_) stream_->context = context;
  }
  ~UpdateContextScope() {
    if (put_) stream_->context = nullptr;
  }
  // A copy would take the context off the stream at its own end, while the first scope is still in
  // use.
  UpdateContextScope(const UpdateContextScope&) = delete;
  UpdateContextScope& operator=(const UpdateContextScope&) = delete;

 private:
  Stream* stream_;
  bool put_;
};

}  // namespace

// --- Event lists ------------------------------------------------------------

void EntityEventList::Sort() {
  // The sort is stable, so the events of one entity stay in the order they were committed, which
  // is the order WriteEntityEvents tries them in. It moves records, so an index taken before a
  // sort is no longer good after it.
  if (sorted) return;
  std::stable_sort(records.begin(), records.end(),
                   [](const EntityEventRecord& a, const EntityEventRecord& b) { return a.handle < b.handle; });
  sorted = true;
}

// The list must be sorted by handle already; being const, this cannot sort, and both update
// writers call Sort first. With handles 5, 7, 7, 9 and the first 7 already sent to the client,
// handle 7 gives index 2. Handle 8 lands on the 9, the loop does not run and the result is -1.
int32_t EntityEventList::FindFirstUnsent(EntityHandle handle, int32_t client) const {
  auto it = std::lower_bound(records.begin(), records.end(), handle,
                             [](const EntityEventRecord& r, EntityHandle h) { return r.handle < h; });
  for (; it != records.end() && it->handle == handle; ++it) {
    if (!it->SentTo(client)) return static_cast<int32_t>(it - records.begin());
  }
  return -1;
}

// Gives the last index of the handle's run, searching from an index inside it. With handles 5, 7,
// 7, 9 and from 1, upper_bound stops at index 3 and the result is 2. The range from..result may
// still hold events the client has had, so the caller tests each one.
int32_t EntityEventList::FindLast(EntityHandle handle, int32_t from) const {
  auto it = std::upper_bound(records.begin() + from, records.end(), handle,
                             [](EntityHandle h, const EntityEventRecord& r) { return h < r.handle; });
  return static_cast<int32_t>(it - records.begin()) - 1;
}

// Delivery reports look events up this way because a record's index changes with each sort and
// rotation, while handle and sequence stay. It sorts first, since events may have been committed
// after the update was written.
int32_t EntityEventList::Find(EntityHandle handle, uint32_t sequence) {
  Sort();
  auto it = std::lower_bound(records.begin(), records.end(), handle,
                             [](const EntityEventRecord& r, EntityHandle h) { return r.handle < h; });
  for (; it != records.end() && it->handle == handle; ++it) {
    if (it->sequence == sequence) return static_cast<int32_t>(it - records.begin());
  }
  return -1;
}

// Opens one writer for each tag mode in use, because tags differ in size and a payload is encoded
// once per mode. The writers point straight into the lists' byte storage, so nothing may grow
// those lists before CommitEntityEvent. The commit is needed also when the returned writer has no
// active mode: it gives back the room reserved here.
EntityEventWriter EntityReplicator::BeginEntityEvent(EntityHandle entity, int32_t kind) {
  EntityEventWriter w;
  w.handle = entity;
  w.kind = kind;
  const uint8_t modes = GetActiveTagModes();
  for (int32_t m = 0; m < 3; ++m) {
    if ((modes >> m & 1u) == 0) continue;
    EntityEventList& list = events_[static_cast<size_t>(m)];
    const int32_t start = static_cast<int32_t>(list.bytes.size());
    if (start >= kMaxEventListBytes) {
      // A payload starting past the 16-bit offsets could not be found again.
      kEventListFull.Log();
      continue;
    }
    // Remembers where the reserved tail begins. CommitEntityEvent cuts the list back to it or
    // keeps the bytes really written, and a negative value tells it that this mode reserved
    // nothing.
    list.pendingStart = start;
    // The largest payload is reserved up front, since the length is known only at the commit. The
    // resize may move the storage, so the view is made after it.
    list.bytes.resize(static_cast<size_t>(start + kMaxEventPayload), 0);
    w.writers[m].Init(static_cast<uint8_t>(m));
    BitBufferView view{list.bytes.data() + start, kMaxEventPayload};
    w.writers[m].AttachBuffer(&view, 0, kMaxEventPayload * 8);
    w.activeModes |= static_cast<uint8_t>(1u << m);
  }
  const ReplicatedEntity* record = FindEntity(entity);
  const TypeSlot* type = record != nullptr ? FindTypeSlot(record->type) : nullptr;
  // These checks come after the reservation. Clearing activeModes makes the caller's writes and
  // the commit pass over each mode, and the commit then drops the reserved bytes.
  if (type == nullptr) {
    kEventStale.Log();
    w.activeModes = 0;
    return w;
  }
  if (kind < 0 || kind >= type->desc.eventKindCount) {
    kEventKind.Log({std::to_string(kind), std::to_string(type->desc.eventKindCount)});
    w.activeModes = 0;
    return w;
  }
  for (int32_t m = 0; m < 3; ++m) {
    if (!w.Active(m)) continue;
    BitWriter& writer = w.writers[m];
    // A payload starts with the kind and the body marker, in the order ReadEntityEvent takes them;
    // bodyBit is the first bit of the game's own data behind them.
    if (!writer.WriteInt32B(k::EventKind, 6, static_cast<uint32_t>(kind))) writer.Fail(&kFieldWriteFailed);
    WriteMarker(&writer, k::EventBody);
    w.bodyBit[m] = writer.cursorBit;
  }
  return w;
}

// Ends what BeginEntityEvent began. The entity is looked up again, because it may have been freed
// while the event was being filled. Per reserved mode the tail is either cut off or shortened to
// its real length: a start of 100 and 5 bytes written leave 105 bytes and a record with offset 100
// and length 5.
void EntityReplicator::CommitEntityEvent(EntityEventWriter* w) {
  const bool live = FindEntity(w->handle) != nullptr;
  for (int32_t m = 0; m < 3; ++m) {
    EntityEventList& list = events_[static_cast<size_t>(m)];
    if (list.pendingStart < 0) continue;
    const int32_t start = list.pendingStart;
    list.pendingStart = -1;
    if (!live || !w->Active(m) || w->writers[m].errorFlag) {
      list.bytes.resize(static_cast<size_t>(start));
      continue;
    }
    const int32_t length = w->writers[m].BytesWritten();
    list.bytes.resize(static_cast<size_t>(start + length));
    // Sequences step over 0 when they wrap, from 0xffffffff to 1. The copies of one event in
    // several mode lists get a number each, so a sequence is only looked up in the list of the
    // mode the update was written in.
    eventSequence_ = eventSequence_ == 0xffffffffu ? 1u : eventSequence_ + 1;
    // An entity that an earlier packet of this frame already passed may have something to send
    // again. The changed count makes WriteClientUpdate give up its shortened walk.
    ++changes_;
    // The empty client array means that no client has been sent this event yet, and the age starts
    // at 0.
    list.records.push_back({w->handle, static_cast<uint16_t>(start), static_cast<uint16_t>(length),
                            static_cast<uint8_t>(w->kind), 0, eventSequence_, {}});
    list.sorted = false;
  }
  if (!live) kEventStale.Log();
  w->activeModes = 0;
}

// Rebuilds the event list of this client's tag mode without the events that are finished with. The
// first call in a frame does the work and later calls return at once, so the writers can call it
// freely. Kept events move to new offsets and indices; whoever needs one later must find it by
// handle and sequence.
void EntityReplicator::RotateEventLists(int32_t slot) {
  const uint32_t frame = Frame();
  // rotated_ tells a first call in frame 0 from a second one, when rotationFrame_ alone could not.
  if (rotated_ && rotationFrame_ == frame) return;
  rotated_ = true;
  rotationFrame_ = frame;
  ++changes_;
  // Muted clients are not waited for. With connected 0b1011 and muted 0b0010, needed is 0b1001,
  // and an event delivered to clients 0 and 3 is dropped. With nobody to wait for, needed is 0 and
  // the test below drops each record.
  const uint32_t needed = connected_ & ~muted_;
  EntityEventList& cur = events_[ClientTagMode(slot) % 3];
  EntityEventList& nxt = spareList_;
  nxt.Clear();
  const int32_t maxAge = session_settings::EventListAge.Value();
  for (const EntityEventRecord& r : cur.records) {
    // Kept until it arrived, not only until it went: a lost update sends
    // it again.
    const uint32_t delivered = r.DeliveredMask();
    if ((delivered & needed) == needed) continue;
    const ReplicatedEntity* record = FindEntity(r.handle);
    if (record == nullptr) {
      kEventGone(EntityIndexOf(r.handle), r.kind);
      continue;
    }
    // Age counts only the rotations in which some needed client has not been sent the event; one
    // that is in flight to all of them does not grow older. With a limit of 3, an event still
    // waiting goes through ages 1, 2 and 3 and is dropped at the fourth rotation.
    const bool waiting = (r.SentMask() & needed) != needed;
    if (waiting && r.age >= maxAge) {
      kEventAged.Log({std::to_string(r.kind), std::to_string(EntityIndexOf(r.handle)),
                      std::to_string(EntityGenerationOf(r.handle)), std::to_string(r.length), std::to_string(r.age)});
      continue;
    }
    if ((record->flags & ReplicatedEntity::kPendingRemoval) != 0) {
      kEventRemoved(EntityIndexOf(r.handle), r.kind);
      continue;
    }
    EntityEventRecord moved = r;
    moved.offset = static_cast<uint16_t>(nxt.bytes.size());
    // The age is a single byte, so it stops at 255 instead of wrapping to 0 and starting the wait
    // afresh.
    if (waiting && r.age < 255) moved.age = static_cast<uint8_t>(r.age + 1);
    nxt.bytes.insert(nxt.bytes.end(), cur.bytes.begin() + r.offset, cur.bytes.begin() + r.offset + r.length);
    nxt.records.push_back(moved);
  }
  // The cleared list becomes the spare one for the next rotation, so the two take turns.
  cur.Clear();
  std::swap(cur, nxt);
}

// --- Handles ------------------------------------------------------------------

bool EntityReplicator::WriteEntityHandle(BitWriter* w, EntityHandle handle, bool withGeneration) {
  if (!w->WriteInt32B(k::EntityIndex, 13, EntityIndexOf(handle))) {
    w->Fail(&kFieldWriteFailed);
    return false;
  }
  // Index and generation are 13 and 19 bits, 32 together. Without the generation the reader can
  // only take whatever entity holds the index at that moment, so creations and removals force it
  // in.
  if ((withGeneration || SendGenerations()) && !w->WriteInt32B(k::EntityGeneration, 19, EntityGenerationOf(handle))) {
    w->Fail(&kFieldWriteFailed);
    return false;
  }
  return true;
}

// Each value has its own failure message, and the large one is not tried once the small one has
// failed, so the error names the half that did not go in.
bool EntityReplicator::WriteSmallRangedPair(BitWriter* w, int32_t small, int32_t large) {
  if (!w->WriteRangedInt(k::PairSmall, 0, 8, small)) {
    w->Fail(&kPairSmallWrite);
    return false;
  }
  if (!w->WriteRangedInt(k::PairLarge, 0, 65535, large)) {
    w->Fail(&kPairLargeWrite);
    return false;
  }
  return true;
}

// withGeneration must be what the writer passed for the same record, since the stream does not
// carry it. In ReadClientUpdate it follows from the removal and creation flags read just before.
bool EntityReplicator::ReadEntityHandle(BitReader* r, EntityHandle* handle, bool withGeneration) {
  uint32_t index = 0;
  if (!r->ReadInt32B(k::EntityIndex, 13, &index)) {
    r->Fail(&kFieldReadFailedMsg);
    return false;
  }
  if (withGeneration || SendGenerations()) {
    uint32_t generation = 0;
    if (!r->ReadInt32B(k::EntityGeneration, 19, &generation)) {
      r->Fail(&kFieldReadFailedMsg);
      return false;
    }
    *handle = MakeEntityHandle(index, generation);
    return true;
  }
  // The short form is filled up from the local record at that index and turned back into the
  // sender's kind of handle, so callers get one form in both cases. An index that holds nothing
  // gives handle 0 with success: the stream was read correctly, and what to do is left to the
  // caller's lookup.
  const ReplicatedEntity* record = EntityAtIndex(index);
  *handle = record != nullptr ? ToRemoteHandle(HandleOf(*record)) : 0;
  return true;
}

// --- Writer -------------------------------------------------------------------

bool EntityReplicator::FieldNeedsSend(int32_t slot, const ReplicatedEntity& record, int32_t field) {
  const ClientFieldState* s = GetClientFieldState(slot, record, field);
  if (s == nullptr) return false;
  // A sent time of 0 means the client has no value yet, either because none was sent or because
  // the sends so far were lost. Neither the mark nor the interval holds such a field back.
  if (s->lastSentTime == 0) return true;
  const uint64_t mark = marks_[record.blocks[field / kFieldsPerBlock]][static_cast<size_t>(field % kFieldsPerBlock)];
  const bool changed = mark > s->sentMark;
  // No more often than the interval: a field of 100 ms changed every frame
  // goes 10 times a second. Never twice at one time, also without one.
  const uint32_t elapsed = clients_[static_cast<size_t>(slot)].lastTime - s->lastSentTime;
  // The difference is unsigned, so a sent time ahead of the current one gives a huge number, which
  // the 0x80000000 bound rejects: 1000 - 1100 is 4294967196. With an interval of 100 and a last
  // send at 1000, a changed field waits at 1050 and goes at 1100.
  return changed && elapsed > 0 && elapsed < 0x80000000u && elapsed >= s->minimumInterval;
}

// A removal stays needed until the client has acknowledged it, however often it was sent. position
// indexes both entities_ and the client's flag vector, so it is checked against both lengths.
bool EntityReplicator::NeedsRemoval(int32_t slot, int32_t position) {
  const std::vector<uint8_t>& flags = clients_[static_cast<size_t>(slot)].entityFlags;
  if (position < 0 || static_cast<size_t>(position) >= flags.size() || position >= EntityCount()) return false;
  const ReplicatedEntity& record = entities_[static_cast<size_t>(position)];
  return (record.flags & ReplicatedEntity::kPendingRemoval) != 0 &&
         (flags[static_cast<size_t>(position)] & ClientEntityFlags::kRemovalAcked) == 0;
}

// A creation that was sent but not acknowledged is not repeated by itself: it is needed again only
// when a field is due too, and WriteClientUpdate then writes both together.
bool EntityReplicator::NeedsCreation(int32_t slot, int32_t position) {
  const std::vector<uint8_t>& flags = clients_[static_cast<size_t>(slot)].entityFlags;
  if (position < 0 || static_cast<size_t>(position) >= flags.size() || position >= EntityCount()) return false;
  const ReplicatedEntity& record = entities_[static_cast<size_t>(position)];
  const uint8_t f = flags[static_cast<size_t>(position)];
  if ((f & ClientEntityFlags::kCreationAcked) != 0 || (record.flags & ReplicatedEntity::kPendingRemoval) != 0 ||
      record.object == nullptr) {
    return false;
  }
  // Now() is used because this may be asked before an update has moved the client's lastTime to
  // the present.
  return (f & ClientEntityFlags::kCreationSent) == 0 || DueFieldsAt(slot, record, Now()) != 0;
}

// Fields count as an update of their own only after the creation has been sent; before that they
// belong to the first creation, which NeedsCreation reports.
bool EntityReplicator::NeedsFieldUpdate(int32_t slot, int32_t position) {
  const std::vector<uint8_t>& flags = clients_[static_cast<size_t>(slot)].entityFlags;
  if (position < 0 || static_cast<size_t>(position) >= flags.size() || position >= EntityCount()) return false;
  const ReplicatedEntity& record = entities_[static_cast<size_t>(position)];
  return record.object != nullptr && (record.flags & ReplicatedEntity::kPendingRemoval) == 0 &&
         (flags[static_cast<size_t>(position)] & ClientEntityFlags::kCreationSent) != 0 &&
         DueFieldsAt(slot, record, Now()) != 0;
}

// For use inside WriteClientUpdate, which has by then set lastTime to the update's time, so the
// entities of one packet are measured against the same moment.
uint64_t EntityReplicator::DueFields(int32_t slot, const ReplicatedEntity& record) const {
  return DueFieldsAt(slot, record, clients_[static_cast<size_t>(slot)].lastTime);
}

uint64_t EntityReplicator::DueFieldsAt(int32_t slot, const ReplicatedEntity& record, uint32_t now) const {
  // FieldNeedsSend for every field in one pass, a block of eight at a time:
  // the update asks once per entity and writes from the answer.
  const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  const std::vector<ClientFieldState>& states = client.fieldStates;
  // Field i is field i % 8 of block i / 8 and gets bit i of the result. An entity with 11 fields
  // has two blocks, of which the second is scanned for 3 fields only; its last field sets bit 10.
  const int32_t count = record.FieldCount();
  uint64_t due = 0;
  for (int32_t j = 0; j * kFieldsPerBlock < count; ++j) {
    const size_t base = static_cast<size_t>(record.blocks[j]) * kFieldsPerBlock;
    // A block past the end of this client's states cannot be judged, so the scan stops and its
    // fields count as not due.
    if (base + kFieldsPerBlock > states.size()) break;
    const ClientFieldState* s = states.data() + base;
    const uint64_t* marks = marks_[record.blocks[j]].data();
    const int32_t end = std::min(kFieldsPerBlock, count - j * kFieldsPerBlock);
    for (int32_t f = 0; f < end; ++f) {
      const uint32_t sent = s[f].lastSentTime;
      bool needs = sent == 0;
      if (!needs) {
        const bool changed = marks[f] > s[f].sentMark;
        const uint32_t elapsed = now - sent;
        needs = changed && elapsed > 0 && elapsed < 0x80000000u && elapsed >= s[f].minimumInterval;
      }
      if (needs) due |= 1ull << (j * kFieldsPerBlock + f);
    }
  }
  return due;
}

// Writes the type, a marker and the serializer's creation data, in the order ReadEntityCreation
// expects. On failure the bits already written stay in the stream: the caller saved the position
// before the record and must go back to it. kCreationSent is set only at the end, so a failed
// attempt does not count as sent.
bool EntityReplicator::WriteEntityCreation(int32_t slot, BitWriter* w, ReplicatedEntity* record, const TypeSlot& type) {
  const int32_t recordStart = w->cursorBit;
  if (!w->WriteNameHash(k::TypeId, type.desc.typeId)) {
    w->Fail(&kFieldWriteFailed);
    return false;
  }
  WriteMarker(w, k::CreationMarker);
  if (w->errorFlag) return false;
  if (type.desc.serializer != nullptr) type.desc.serializer->WriteCreation(this, HandleOf(*record), record->object, w);
  if (w->errorFlag) {
    w->Fail(&kFieldWriteFailed);
    return false;
  }
  const EntityHandle handle = HandleOf(*record);
  // Only the bit range is noted, not a copy of the bits, so it is good for as long as this buffer
  // is. The notes are handed on by FlushPendingRecords once the entity's record is finished, and
  // cleared before the next entity.
  if (RecorderOfSlot(slot) != nullptr) {
    pendingRecords_[static_cast<size_t>(slot)].push_back(
        {0, handle, 0, w->buffer, w->byteCapacity, recordStart, w->cursorBit});
  }
  // Fields that never had a stamp are marked here so that their first values count as changed.
  // This is why the caller asks for a first creation's due fields after this call and not before.
  for (int32_t i = 0; i < record->FieldCount(); ++i) {
    if (GetFieldStamp(*record, i) == 0) MarkFieldDirty(handle, i, true);
  }
  kCreationWritten(type.desc.name, record->index, record->generation);
  *ClientFlags(slot, PositionOf(record)) |= ClientEntityFlags::kCreationSent;
  return true;
}

bool EntityReplicator::WriteEntityFields(int32_t slot, BitWriter* w, BitPacker* packer, int32_t position,
                                         const TypeSlot& type, uint64_t due, UpdateHistoryEntry* entry,
                                         bool recording, int32_t indexTagBits) {
  // Writes field index and value pairs, closed by the index m. It returns false only when not even
  // one index and the terminator fit, and the caller then takes the whole record back. A field
  // that does not fit later ends the list early, still terminated, with complete cleared so that
  // another packet follows.
  ReplicatedEntity& record = entities_[static_cast<size_t>(position)];
  const int32_t m = record.FieldCount();
  // Indices run from 0 to m + 1, with m itself as the terminator. With 5 fields the range is 0 to
  // 6 and takes 3 bits.
  const int32_t bits = RangeBits(static_cast<uint32_t>(m + 1));
  const int32_t l = indexTagBits + bits;
  if (BitsLeftOf(*w) < 2 * l) return false;
  const EntityHandle handle = HandleOf(record);
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  ClientFieldState* states = client.fieldStates.data();
  // Takes the lowest set bit and then clears it, so fields go in rising order: 0b1010 writes field
  // 1, then field 3.
  for (uint64_t left = due; left != 0; left &= left - 1) {
    const int32_t i = std::countr_zero(left);
    const int32_t savedLimit = w->bitCapacity;
    // Hides the terminator's room from this field, so a value that fills the packet still leaves
    // space to close the list.
    w->bitCapacity -= l;
    {
      // Saved before the index is written, because an index without its value would make the
      // reader misread all that follows; the two are taken back together.
      const BitWriterPosition p = w->SavePosition();
      if (!packer->Ranged(k::FieldIndex, 0, m + 1, i)) {
        w->RestorePosition(p);
        client.complete = false;
        w->bitCapacity = savedLimit;
        break;
      }
      // The serializer writes straight into the buffer.
      packer->Flush();
      // This is the true start of the value only after the flush: until then the packer may still
      // hold back the bits of the index.
      const int32_t valueStart = w->cursorBit;
      const bool wrote = type.desc.serializer != nullptr &&
                         type.desc.serializer->WriteField(this, handle, record.object, i, w);
      // The value was cut off. Index and value are taken back and the list ends here; the field's
      // state has not been touched, so it stays due.
      if (wrote && w->errorFlag) {
        const ConnectionHandle key = keys_[static_cast<size_t>(slot)];
        kFieldOverflow.Log({std::to_string(i), std::to_string(record.index), std::to_string(record.RemoteGeneration()),
                            std::to_string(SlotIndexOf(key)), std::to_string(GenerationOf(key)),
                            GetWriterErrorText()});
        w->RestorePosition(p);
        ClearWriterErrorText();
        client.complete = false;
        w->bitCapacity = savedLimit;
        break;
      }
      // The serializer had nothing to give for this field. Only its index is taken back, and the
      // loop goes on with the next due field.
      if (!wrote) {
        kFieldNothing(record.index, i);
        w->RestorePosition(p);
        client.complete = false;
      } else {
        if (recording) {
          pendingRecords_[static_cast<size_t>(slot)].push_back(
              {2, handle, i, w->buffer, w->byteCapacity, valueStart, w->cursorBit});
        }
        // In a history entry bit 0 stands for a removal, bit 1 for a creation and bit 2 + i for
        // field i, so field 5 is bit 7. ResolveUpdate reads the same layout.
        entry->Set(2 + i);
        ClientFieldState& state =
            states[static_cast<size_t>(record.blocks[i / kFieldsPerBlock]) * kFieldsPerBlock + i % kFieldsPerBlock];
        kFieldWritten(record.index, i, state.lastSentTime == 0 ? 0u : client.lastTime - state.lastSentTime);
        state.lastSentTime = client.lastTime;
        // Later changes get a mark above this count and make the field due again; a change up to
        // this point is in the value just written.
        state.sentMark = markCount_;
        // The shared bit and stamp are kept by serial writes only: writes
        // at once never touch what another client's write reads.
        if (!writingAtOnce_ && record.FieldChanged(i)) {
          blocks_[record.blocks[i / kFieldsPerBlock]][static_cast<size_t>(i % kFieldsPerBlock)] = client.lastTime;
          record.ClearFieldChanged(i);
        }
      }
    }
    w->bitCapacity = savedLimit;
  }
  // The terminator's room was kept back from every field.
  if (packer->Ready()) {
    packer->PutFitting(k::FieldIndex, static_cast<uint32_t>(m), bits);
  } else if (!packer->Ranged(k::FieldIndex, 0, m + 1, m)) {
    w->Fail(&kFieldWriteFailed);
  }
  return true;
}

bool EntityReplicator::WriteEntityEvents(int32_t slot, BitWriter* w, EntityHandle handle, int32_t first,
                                         UpdateHistoryRecord* history) {
  // Each event is followed by a flag saying whether another comes. The loop writes it as true each
  // time and remembers where it stands; at the end the last one is overwritten with false. The
  // result is false when no event went in, and the caller must then take back its own has-events
  // flag.
  const int32_t b = T(w, k::MoreEvents) + 1;
  if (w->BitsLeft() < b) return false;
  EntityEventList& list = events_[static_cast<size_t>(w->modeByte & 3) % 3];
  const int32_t last = list.FindLast(handle, first);
  bool wrote = false;
  BitWriterPosition q{};
  // Needs room for two flags: the one kept back behind the event, and at least as much again for
  // the event itself.
  for (int32_t j = first; j <= last && w->BitsLeft() >= 2 * b; ++j) {
    EntityEventRecord& r = list.records[static_cast<size_t>(j)];
    // FindFirstUnsent only vouches for the first index; later events of the run may have gone to
    // this client in an earlier packet.
    if (r.SentTo(slot)) continue;
    const int32_t savedLimit = w->bitCapacity;
    w->bitCapacity -= b;
    const BitWriterPosition p = w->SavePosition();
    if (w->WriteRangedInt(k::EventLength, 0, kMaxEventPayload, r.length) &&
        w->WriteBits(k::EventPayload, list.bytes.data() + r.offset, r.length * 8)) {
      w->bitCapacity = savedLimit;
      uint8_t& state = r.clients[static_cast<size_t>(slot)];
      state |= EntityEventRecord::kSent;
      // A recording holds the events the server sent and those a client
      // received; a client's own go nowhere in it (and its event update
      // never flushes what is held for the recorder).
      if (server_ && RecorderOfSlot(slot) != nullptr) {
        pendingRecords_[static_cast<size_t>(slot)].push_back(
            {3, handle, r.kind, list.bytes.data() + r.offset, r.length, 0, r.length * 8});
      }
      // Handle and sequence are kept so that ResolveSentEvents can find the event after the list
      // has been sorted or rotated.
      if (history != nullptr) {
        history->events.push_back({handle, r.sequence});
      } else {
        state |= EntityEventRecord::kDelivered;  // no report will come
      }
      q = w->SavePosition();
      w->WriteBool(k::MoreEvents, true);
      wrote = true;
    } else {
      // The event stays unsent and the loop goes on, so a shorter event behind it may still fit
      // and then travels ahead of it.
      w->RestorePosition(p);
      clients_[static_cast<size_t>(slot)].complete = false;
      w->bitCapacity = savedLimit;
    }
  }
  if (!wrote) return false;
  w->RestorePosition(q);
  if (!w->WriteBool(k::MoreEvents, false)) w->Fail(&kFieldWriteFailed);
  return true;
}

bool EntityReplicator::WriteClientUpdate(int32_t slot, int32_t sequence, BitWriter* w) {
  // Writes a head, one record per entity that has something due, and a terminator. The order
  // matters: the time is set first because the due checks read it, the events are rotated and
  // sorted before they are searched, and the history record is opened before the first entity.
  // False means the packet has no usable update. True does not rule out a stream error, so
  // StageClient also tests errorFlag.
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  const uint32_t frame = Frame();
  // Has to be worked out before frameStamp is overwritten below.
  const bool sameFrame = client.frameStamp == frame && client.timed;
  // The counter numbers frames, not packets: packets written in one frame share it, and
  // UpdateBaseline uses that to tell which of them belong together.
  if (client.frameStamp != frame) ++client.updateCounter;
  // Assumed until something is found not to fit; the field and event writers and the end of the
  // walk clear it. HasPendingUpdate uses the answer to ask for another packet.
  client.complete = true;
  // Kept because lastTime is replaced below. The clock check takes the signed difference to it, so
  // going from 0xfffffff0 to 0x10 counts as 32 forward. An equal time passes, as it must for a
  // second packet in the same frame.
  const uint32_t previous = client.lastTime;
  // The update's time; the field and history code read it back as the
  // client's lastTime.
  uint32_t now = Now();
  client.frameStamp = frame;
  // Signed: a clock that wraps past 2^32 still moves forward.
  if (client.timed && static_cast<int32_t>(now - previous) < 0) {
    kClockBack.Log({std::to_string(previous), std::to_string(now)});
    if (manager_ != nullptr) manager_->DisconnectAll(kReplicationClockReason);
    kClockBackUpdate.Log({std::to_string(slot), std::to_string(sequence)});
    return false;
  }
  client.lastTime = now;
  client.timed = true;
  RotateEventLists(slot);
  LocalSnapshotContext context;
  context.peer = keys_[static_cast<size_t>(slot)];
  context.message = now;
  context.sequence = client.updateCounter;
  context.timeBase = timeBase_;
  const UpdateContextScope<BitWriter> contextScope(w, &context);

  // Both rings are indexed by the packet's sequence, and the delivery report comes back with that
  // same number.
  const size_t h = static_cast<size_t>(static_cast<uint32_t>(sequence) % kUpdateRing);
  UpdateHistoryRecord& history = client.history[h];
  UpdateDeliveryState& delivery = client.deliveries[h];
  RestartHistory(&history, sequence, now);
  // The mark at the time of writing. If the packet arrives, ResolveUpdate takes it as the state of
  // the fields the client then holds.
  history.mark = markCount_;
  history.eventMode = static_cast<uint8_t>(w->modeByte & 3);
  delivery = {UpdateDeliveryState::kSent, client.updateCounter};
  kUpdateBegun(slot, sequence, now);

  // The head, one entity's id (an object-id field, with its generation
  // when generations are sent) and the closing markers.
  const int32_t e = T(w, k::Time) + 32 + ObjectIdFieldBitCount(w, false) + T(w, k::UpdateIndex) + 6 +
                    T(w, k::HasBaseline) + 1 + T(w, k::BaselineIndex) + 64 + T(w, k::Reserved) + 1 + T(w, k::Removal) +
                    1 + T(w, k::Creation) + 1 + 2 * T(w, k::Marker);
  // The head, one entity id and the closing bits are asked for together, so the head writes below
  // cannot run out of room halfway.
  if (w->BitsLeft() < e) {
    kNoRoom.Log({std::to_string(slot)});
    // Nothing went out under this sequence: it must not become a baseline.
    FreeHistory(&history);
    delivery = UpdateDeliveryState{};
    return false;
  }

  WriteMarker(w, k::Marker);
  if (!w->WriteBool(k::Reserved, false)) w->Fail(&kFieldWriteFailed);
  if (!w->WriteBits(k::Time, &now, 32)) w->Fail(&kFieldWriteFailed);
  // Only the remainder by 64 goes out: counter 130 is sent as 2.
  if (!w->WriteInt32B(k::UpdateIndex, 6, static_cast<uint32_t>(client.updateCounter) % 64)) w->Fail(&kFieldWriteFailed);
  // Six bits cannot tell updates 64 apart from each other. With 10 acknowledged and 74 being
  // written, both would read as 10, so the baseline is given up until a newer one is acknowledged.
  if (client.acknowledgedCounter != -1 && client.updateCounter - client.acknowledgedCounter >= 64) {
    client.acknowledgedCounter = -1;
  }
  const bool hasBaseline = client.acknowledgedCounter != -1;
  // Set before the entity loop, so the serializers called from there see the baseline of this
  // update.
  context.ack = hasBaseline ? client.acknowledgedCounter % 64 : -1;
  if (!w->WriteBool(k::HasBaseline, hasBaseline)) w->Fail(&kFieldWriteFailed);
  if (hasBaseline && !w->WriteInt32B(k::BaselineIndex, 6, static_cast<uint32_t>(client.acknowledgedCounter) % 64)) {
    w->Fail(&kFieldWriteFailed);
  }
  kUpdateHead(w->modeByte & 3, client.updateCounter, client.updateCounter % 64,
              hasBaseline ? client.acknowledgedCounter % 64 : -1);
  const bool recording = RecorderOfSlot(slot) != nullptr;
  if (recording) RecordUpdateStart(slot, now);

  const uint8_t mode = w->modeByte & 3;
  EntityEventList& events = events_[mode % 3];
  // FindFirstUnsent and FindLast are binary searches and give wrong answers on an unsorted list.
  events.Sort();
  const bool muted = (muted_ >> slot & 1u) != 0;
  // The tag widths of the entity records, asked once an update.
  const int32_t creationBits = T(w, k::Creation) + 1, removalBits = T(w, k::Removal) + 1;
  const int32_t hasFieldsBits = T(w, k::HasFields) + 1, hasEventsBits = T(w, k::HasEvents) + 1;
  const int32_t indexBits = T(w, k::EntityIndex) + 13, generationBits = T(w, k::EntityGeneration) + 19;
  const bool sendGenerations = SendGenerations();
  const int32_t fieldIndexTagBits = T(w, k::FieldIndex);
  // Kept back while each entity is written: the final removal and creation flags and the closing
  // marker must fit even when an entity fills the packet.
  const int32_t reserve = creationBits + removalBits + T(w, k::Marker);
  bool endedEarly = false;
  const size_t count = entities_.size();
  // The table may have become shorter since the last packet, in which case the remembered position
  // is past its end and the walk begins at 0.
  const size_t start = static_cast<size_t>(client.resumePosition) < count ? static_cast<size_t>(client.resumePosition) : 0;
  // A later packet of the frame's update goes on from where the last one
  // stopped up to where the frame's first began: the entities before were
  // visited at this time and nothing since can have made them due again.
  // Anything that could (see changes_) makes it walk the whole round.
  if (!sameFrame) {
    client.walkValid = true;
    client.frameVisited = 0;
  } else if (now != previous || client.walkChanges != changes_ || static_cast<size_t>(client.frameVisited) > count) {
    client.walkValid = false;
  }
  // A removal is written in every packet until it is acknowledged.
  if (pendingRemovals_ != 0) client.walkValid = false;
  // With 100 entities, if the frame's first packet started at 0 and stopped after 60, the next
  // starts at 60 and visits the remaining 40. When the short walk is not allowed it goes round all
  // 100.
  const size_t limit = client.walkValid ? count - static_cast<size_t>(client.frameVisited) : count;
  size_t position = start;
  // Counts steps, while position wraps at the end of the table. An entity at which the loop breaks
  // is not counted, so the next packet starts with it and still has it within its limit.
  size_t visited = 0;
  TypeHandle lastType = 0;
  const TypeSlot* lastSlot = nullptr;
  for (; visited < limit; ++visited, position = position + 1 == count ? 0 : position + 1) {
    ReplicatedEntity& record = entities_[position];
    // Generation 0 marks an empty place in the table.
    if (record.generation == 0) continue;
    // The limit is lowered in steps while the record is written, so each way out of this pass must
    // put the saved one back; otherwise the terminator and later entities would find less room
    // than there is.
    const int32_t savedLimit = w->bitCapacity;
    w->bitCapacity -= reserve;
    pendingRecords_[static_cast<size_t>(slot)].clear();
    // Entities of one type follow each other: the slot is looked up again
    // only when the type changes.
    if (record.type != lastType) {
      lastType = record.type;
      lastSlot = FindTypeSlot(record.type);
    }
    const TypeSlot* type = lastSlot;
    // The update stops without its terminator, and false tells the caller not to count on it.
    if (type == nullptr) {
      kStaleTypeInUpdate.Log({std::to_string(record.type & kTypeSlotMask), std::to_string(record.type >> 9)});
      w->bitCapacity = savedLimit;
      if (!w->errorFlag) w->WriteOptionalTag(k::Marker, true);
      return false;
    }
    const EntityHandle handle = HandleOf(record);
    // A copy from before this record is written. The event test below uses it, so in the update
    // that first creates an entity its events still wait.
    const uint8_t flags = client.entityFlags[position];
    const bool pendingRemoval = (record.flags & ReplicatedEntity::kPendingRemoval) != 0;
    const bool removal = pendingRemoval && (flags & ClientEntityFlags::kRemovalAcked) == 0;
    bool creation = false;
    bool fields = false;
    // The fields due, asked once: a first creation asks again once it is
    // written, since writing it may mark fields changed.
    uint64_t due = 0;
    bool firstCreation = false;
    if (!removal && !pendingRemoval && record.object != nullptr) {
      // Three states are told apart. Once the creation is acknowledged, only due fields go. If it
      // was not sent, it goes with its fields. If it was sent but not acknowledged, it is repeated
      // along with fields that are due, since the client may not have the entity yet.
      if ((flags & ClientEntityFlags::kCreationAcked) != 0) {
        if ((flags & ClientEntityFlags::kCreationSent) != 0) due = DueFields(slot, record);
        fields = due != 0;
      } else if ((flags & ClientEntityFlags::kCreationSent) == 0) {
        creation = fields = firstCreation = true;
      } else {
        due = DueFields(slot, record);
        creation = fields = due != 0;
      }
    }
    int32_t pendingEvent = -1;
    // Events wait until the creation has been sent, so the client has an object to give them to. A
    // muted client gets fields but no events.
    if (!removal && !muted && (flags & ClientEntityFlags::kCreationSent) != 0) {
      pendingEvent = events.records.empty() ? -1 : events.FindFirstUnsent(handle, slot);
    }
    // Nothing is due, so the entity takes neither bits nor a history entry.
    if (!removal && !creation && !fields && pendingEvent < 0) {
      w->bitCapacity = savedLimit;
      continue;
    }
    const bool withGeneration = creation || removal;
    // The fixed part of the record. A removal ends after the handle, so it does not ask for the
    // two flags that follow in the other records.
    int32_t n = indexBits + creationBits + removalBits;
    if (withGeneration || sendGenerations) n += generationBits;
    if (!removal) n += hasFieldsBits + hasEventsBits;
    if (BitsLeftOf(*w) < n) {
      w->bitCapacity = savedLimit;
      endedEarly = true;
      break;
    }
    // Only entities with a record get a history entry: the others have
    // nothing for a delivery report to resolve.
    history.entries.push_back({handle, {0, 0, 0}});
    const size_t entryIndex = history.entries.size() - 1;
    // The start of the whole record, to which a creation or field list that does not fit goes
    // back.
    const BitWriterPosition p1 = w->SavePosition();
    // The record's own flags, handle and field numbers are packed; the
    // packer is flushed before the serializer or the events write and
    // before any rewind.
    BitPacker packer(w);
    // The room of the flags, the handle and the has-fields and has-events
    // flags was asked above (n), so a writer in order needs no more checks.
    const bool fitting = packer.Ready();
    if (fitting) {
      packer.PutFitting(k::Removal, removal ? 1u : 0u, 1);
      packer.PutFitting(k::Creation, creation ? 1u : 0u, 1);
      packer.PutFitting(k::EntityIndex, EntityIndexOf(handle), 13);
      if (withGeneration || sendGenerations) packer.PutFitting(k::EntityGeneration, EntityGenerationOf(handle), 19);
    } else {
      if (!packer.Bool(k::Removal, removal) || !packer.Bool(k::Creation, creation)) w->Fail(&kFieldWriteFailed);
      if (!packer.Int(k::EntityIndex, 13, EntityIndexOf(handle))) {
        w->Fail(&kFieldWriteFailed);
      } else if ((withGeneration || sendGenerations) &&
                 !packer.Int(k::EntityGeneration, 19, EntityGenerationOf(handle))) {
        w->Fail(&kFieldWriteFailed);
      }
    }
    // The reference stays good through this pass, since entries grows only above, once per entity.
    UpdateHistoryEntry& entry = history.entries[entryIndex];
    if (removal) {
      packer.Flush();
      // Bit 0 lets the delivery report set kRemovalAcked. Until then the removal is written again
      // in later packets.
      entry.Set(0);
      kRemovalWritten(type->desc.name, record.index, record.generation);
      if (recording) RecordEntityRemoved(slot, handle);
      w->bitCapacity = savedLimit;
      continue;
    }
    // Both flags still have to be written behind the creation and the fields, so their room is
    // hidden from them and given back just before each flag goes in.
    w->bitCapacity -= hasEventsBits + hasFieldsBits;
    if (creation) {
      packer.Flush();
      // A creation's serializer may register types: look the slot up again.
      lastType = 0;
      if (!WriteEntityCreation(slot, w, &record, *type)) {
        w->RestorePosition(p1);
        w->bitCapacity = savedLimit;
        endedEarly = true;
        break;
      }
      entry.Set(1);
    }
    w->bitCapacity += hasFieldsBits;
    // Its room was kept back from the creation.
    if (fitting && packer.Ready()) {
      packer.PutFitting(k::HasFields, fields ? 1u : 0u, 1);
    } else if (!packer.Bool(k::HasFields, fields)) {
      w->Fail(&kFieldWriteFailed);
    }
    // The creation may have marked fields that had no stamp, so a first creation's fields are
    // asked for only now.
    if (firstCreation) due = DueFields(slot, record);
    if (fields && !WriteEntityFields(slot, w, &packer, static_cast<int32_t>(position), *type, due, &entry, recording,
                                     fieldIndexTagBits)) {
      packer.Flush();
      w->RestorePosition(p1);
      // The creation was taken out of the stream, so its history bit and kCreationSent go too. If
      // they stayed, a delivery report could acknowledge a creation the client was never sent.
      if (creation) {
        entry.Clear(1);
        *ClientFlags(slot, static_cast<int32_t>(position)) &= static_cast<uint8_t>(~ClientEntityFlags::kCreationSent);
      }
      w->bitCapacity = savedLimit;
      endedEarly = true;
      break;
    }
    w->bitCapacity += hasEventsBits;
    // A second way back: if no event fits, only the has-events flag is rewritten as false, and the
    // creation and fields before it stay in the packet.
    const BitWriterPosition p2 = w->SavePosition();
    // Its room was kept back from the fields.
    if (packer.Ready()) {
      packer.PutFitting(k::HasEvents, pendingEvent >= 0 ? 1u : 0u, 1);
    } else if (!packer.Bool(k::HasEvents, pendingEvent >= 0)) {
      w->Fail(&kFieldWriteFailed);
    }
    packer.Flush();
    if (pendingEvent >= 0 && !WriteEntityEvents(slot, w, handle, pendingEvent, &history)) {
      w->RestorePosition(p2);
      client.complete = false;
      w->WriteBool(k::HasEvents, false);
      w->bitCapacity = savedLimit;
      endedEarly = true;
      break;
    }
    // Handed to the recorder only now, when the entity's record has been written to its end.
    if (recording) FlushPendingRecords(slot);
    w->bitCapacity = savedLimit;
  }
  pendingRecords_[static_cast<size_t>(slot)].clear();
  // A packet that stopped early makes the next one start at the same entity, so entities late in
  // the table get their turn when packets are small.
  client.resumePosition = endedEarly ? static_cast<int32_t>(position) : 0;
  // A write cut short inside an entity (a field or event that did not
  // fit or could not be written) leaves it due: later packets look again.
  if (!CompleteUpdates(slot)) client.walkValid = false;
  client.frameVisited += static_cast<int32_t>(visited);
  client.walkChanges = changes_;
  if (endedEarly) client.complete = false;
  // Both flags true is a combination no real record has, and ReadClientUpdate takes it as the end.
  // The room was kept back by the reserve in the loop.
  if (!w->WriteBool(k::Removal, true) || !w->WriteBool(k::Creation, true)) w->Fail(&kFieldWriteFailed);
  // The serial is taken only for the trace that names it.
  if (kUpdateSerial.Writes()) kUpdateSerial(NextSequenceId(), (e + 7) / 8);
  if (!w->errorFlag) w->WriteOptionalTag(k::Marker, true);
  kUpdateWritten(slot, sequence, w->BitsWritten());
  return true;
}

// On the server, staged packets not yet taken count first, then a frame whose update has not begun
// or was left incomplete. On a client only unsent events count, as its packets carry nothing else.
bool EntityReplicator::HasPendingUpdate(ConnectionHandle key) {
  const int32_t slot = FindClient(key);
  if (slot < 0) return false;
  if (server_) {
    StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
    if ((stagedMask_ >> slot & 1u) != 0) {
      // The staged count must not be read while a worker is still adding packets.
      EnsureStaged(slot);
      if (staged.next < staged.count) return true;
    }
    return clients_[static_cast<size_t>(slot)].frameStamp != Frame() || !CompleteUpdates(slot);
  }
  if (clientMuted_) return false;
  // Events in flight wait for their report; only unsent ones need a packet.
  for (const EntityEventRecord& r : events_[ClientTagMode(slot) % 3].records) {
    if (!r.SentTo(slot)) return true;
  }
  return false;
}

// Opens the history record for a client's event update. Null means there is nothing to track;
// WriteEntityEvents then counts the events as delivered when they are written, since no report can
// settle them later.
UpdateHistoryRecord* EntityReplicator::TakeHistory(int32_t slot, int32_t sequence) {
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  if (sequence < 0 || client.history.empty()) return nullptr;
  UpdateHistoryRecord& history = client.history[static_cast<size_t>(static_cast<uint32_t>(sequence) % kUpdateRing)];
  RestartHistory(&history, sequence, client.lastTime);
  return &history;
}

void EntityReplicator::RestartHistory(UpdateHistoryRecord* history, int32_t sequence, uint32_t time) {
  // An unresolved record of the sequence 256 before can no longer match a
  // report; its entries must not resolve with this one.
  if (history->sequence != sequence) {
    history->entries.clear();
    history->events.clear();
  }
  history->time = time;
  history->sequence = sequence;
}

bool EntityReplicator::WriteServerEventUpdate(int32_t slot, BitWriter* w, int32_t sequence) {
  // The client's packet: a marker, then per entity its handle and events, each entity followed by
  // a more-entities flag, and a closing marker. If nothing was written, the stream goes back to
  // where it was, the history record is freed and the result is false.
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  client.frameStamp = Frame();
  UpdateHistoryRecord* history = TakeHistory(slot, sequence);
  if (history != nullptr) history->eventMode = static_cast<uint8_t>(w->modeByte & 3);
  const int32_t h = ObjectIdFieldBitCount(w, false);
  if (w->BitsLeft() < h + T(w, k::ServerMarker)) return false;
  client.complete = true;
  const BitWriterPosition s0 = w->SavePosition();
  WriteMarker(w, k::ServerMarker);
  const int32_t outerLimit = w->bitCapacity;
  // Keeps room for the last more-entities flag, which is written after the loop with this limit
  // lifted.
  w->bitCapacity -= T(w, k::MoreEntities) + 1;
  EntityEventList& events = events_[static_cast<size_t>(w->modeByte & 3) % 3];
  events.Sort();
  bool wrote = false;
  BitWriterPosition q{};
  for (size_t position = 0; position < entities_.size(); ++position) {
    if (w->BitsLeft() < h + GetTagBitCount(w->modeByte, 0xdafb0953u) + 6) break;
    const EntityHandle handle = HandleOf(entities_[position]);
    const int32_t first = events.FindFirstUnsent(handle, slot);
    if (first < 0) continue;
    const int32_t savedLimit = w->bitCapacity;
    w->bitCapacity -= T(w, k::MoreEntities) + 1;
    const BitWriterPosition p = w->SavePosition();
    // The server knows the entity by its own handle, so the local one is translated before it is
    // written.
    WriteEntityHandle(w, ToRemoteHandle(handle), false);
    if (!w->errorFlag && WriteEntityEvents(slot, w, handle, first, history)) {
      w->bitCapacity = savedLimit;
      q = w->SavePosition();
      // Written as true for now; the last one is overwritten with false after the loop, through
      // the position saved just before it.
      w->WriteBool(k::MoreEntities, true);
      wrote = true;
    } else {
      w->RestorePosition(p);
      client.complete = false;
      w->bitCapacity = savedLimit;
    }
  }
  w->bitCapacity = outerLimit;
  if (wrote) {
    w->RestorePosition(q);
    w->bitCapacity = outerLimit;
    if (!w->WriteBool(k::MoreEntities, false)) w->Fail(&kFieldWriteFailed);
  }
  if (!w->errorFlag) w->WriteOptionalTag(k::ServerMarker, true);
  // Takes back the opening marker too, so an empty update leaves nothing in the packet.
  if (!wrote) {
    w->RestorePosition(s0);
    if (history != nullptr) FreeHistory(history);
  }
  // Rotated after the write, so the events sent just now already count as sent and do not grow
  // older in this rotation.
  RotateEventLists(slot);
  return wrote;
}

// --- Reader -------------------------------------------------------------------

bool EntityReplicator::AllFieldsStamped(const ReplicatedEntity& record) const {
  // An entity without fields passes at once and is therefore complete as soon as its creation has
  // been read.
  for (int32_t i = 0; i < record.FieldCount(); ++i) {
    if (GetFieldStamp(record, i) == 0) return false;
  }
  return true;
}

// Tells the serializer once that each field has had a value. Both the creation and the field
// reader call this, as either may bring the last missing piece. The flag is set before the call,
// so a call that comes back here returns at once.
void EntityReplicator::CheckEntityComplete(ReplicatedEntity* record) {
  if ((record->flags & ReplicatedEntity::kComplete) != 0 || !AllFieldsStamped(*record)) return;
  record->flags |= ReplicatedEntity::kComplete;
  const TypeSlot* type = FindTypeSlot(record->type);
  if (type != nullptr && type->desc.serializer != nullptr) {
    type->desc.serializer->OnEntityComplete(this, HandleOf(*record), record->object);
  }
}

// A creation may arrive more than once, since the server repeats it until it is acknowledged. An
// entity already at the index is accepted if generation and type agree, and the creation data is
// read again in full so the stream stays in step. False ends the update in ReadClientUpdate.
bool EntityReplicator::ReadEntityCreation(BitReader* r, EntityHandle serverHandle) {
  uint32_t typeId = 0;
  if (!r->ReadNameHash(k::TypeId, &typeId)) {
    r->Fail(&kFieldReadFailedMsg);
    return false;
  }
  const TypeHandle type = FindType(typeId);
  if (type == 0) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", typeId);
    kUnknownType.Log({text});
    return false;
  }
  const uint32_t index = EntityIndexOf(serverHandle);
  const uint32_t generation = EntityGenerationOf(serverHandle);
  // Created without an object first: the serializer's ReadCreation is given the local handle and
  // needs an entity behind it.
  if (EntityAtIndex(index) == nullptr && CreateEntityAt(index, generation, type, nullptr) == 0) return false;
  ReplicatedEntity* record = EntityAtIndex(index);
  if (record == nullptr || record->RemoteGeneration() != generation || record->type != type) {
    const TypeSlot* held = record != nullptr ? FindTypeSlot(record->type) : nullptr;
    kGenerationClash.Log({FindTypeSlot(type)->desc.name.View(), std::to_string(index),
                          held != nullptr ? held->desc.name.View() : std::string_view("none")});
    return false;
  }
  if (!CheckMarker(r, k::CreationMarker)) return false;
  const TypeSlot* slot = FindTypeSlot(type);
  const EntityHandle local = HandleOf(*record);
  void* object = slot->desc.serializer != nullptr ? slot->desc.serializer->ReadCreation(this, local, r) : nullptr;
  if (r->errorFlag) {
    r->Fail(&kFieldReadFailedMsg);
    return false;
  }
  // The serializer may have created others, and the game's code it runs
  // may have left the session and freed every entity.
  record = FindEntity(local);
  if (record == nullptr) return false;
  // A repeated creation has to come back with the object the entity already has; a different one
  // would leave two objects for one entity.
  if (record->object != nullptr && record->object != object) {
    kObjectClash.Log();
    return false;
  }
  record->object = object;
  kCreationRead(slot->desc.name, index, generation);
  CheckEntityComplete(record);
  return true;
}

bool EntityReplicator::ReadEntityFields(BitReader* r, EntityHandle serverHandle, uint32_t time) {
  ReplicatedEntity* record = FindEntity(ToLocalHandle(serverHandle));
  const TypeSlot* type = record != nullptr ? FindTypeSlot(record->type) : nullptr;
  if (type == nullptr || (manager_ != nullptr && !manager_->AnyEstablished())) {
    kBadFieldRecord.Log();
    return false;
  }
  const int32_t m = record->FieldCount();
  int32_t g = 0;
  // The range must be the writer's, 0 to m + 1. With 5 fields, 0 to 4 name fields, 5 ends the
  // list, and 6 can be read but names nothing, which the check in the loop catches.
  if (!r->ReadRangedInt(k::FieldIndex, 0, m + 1, &g)) {
    r->Fail(&kFieldReadFailedMsg);
    return false;
  }
  const EntityHandle local = HandleOf(*record);
  while (g != m) {
    if (g < 0 || g > m) {
      kFieldOutOfRange.Log({std::to_string(g), std::to_string(m)});
      return false;
    }
    // Updates are taken only in time order, so a newer stamp means a field
    // value came by some other way; the server's value still wins.
    const uint32_t stamp = GetFieldStamp(*record, g);
    if (stamp != 0 && static_cast<int32_t>(stamp - time) > 0) {
      kNewerFieldValue.Log({std::to_string(g), std::to_string(stamp), std::to_string(time)});
    }
    const int32_t valueStart = r->cursorBit;
    if (type->desc.serializer == nullptr || !type->desc.serializer->ReadField(this, local, record->object, g, r) ||
        r->errorFlag) {
      kFieldReadFailed.Log({GetReaderErrorText()});
      return false;
    }
    // The field's listeners run the game's code, which may have left the
    // session and freed every entity with it.
    record = FindEntity(local);
    // Without the entity the rest of the list cannot be read, as the object is gone, so the update
    // ends here.
    if (record == nullptr) {
      kBadFieldRecord.Log();
      return false;
    }
    if (recordingSlot_ >= 0) {
      RecordFieldBits(recordingSlot_, serverHandle, g, {r->buffer, r->byteCapacity, valueStart, r->cursorBit});
    }
    kFieldRead(record->index, g, stamp == 0 ? 0u : time - stamp);
    // Stamped only after the value was read whole; CheckEntityComplete takes a stamp other than 0
    // as the sign that the field has a value.
    SetFieldStamp(*record, g, time);
    if (!r->ReadRangedInt(k::FieldIndex, 0, m + 1, &g)) {
      r->Fail(&kFieldReadFailedMsg);
      return false;
    }
  }
  CheckEntityComplete(record);
  return true;
}

bool EntityReplicator::ReadEntityRemoval(EntityHandle serverHandle) {
  // An index that holds nothing is a success: the server repeats a removal until it hears that one
  // arrived, so a second copy is normal. A different generation means the index belongs to another
  // entity, which must not be freed.
  ReplicatedEntity* record = EntityAtIndex(EntityIndexOf(serverHandle));
  if (record == nullptr) {
    kRemovalUnknown(EntityIndexOf(serverHandle));
    return true;
  }
  const TypeSlot* type = FindTypeSlot(record->type);
  if (record->RemoteGeneration() != EntityGenerationOf(serverHandle) || type == nullptr) {
    kRemovalMismatch.Log();
    return false;
  }
  // Copied out first, because the record may be gone after the handler has run.
  const uint32_t index = record->index;
  const EntityHandle local = HandleOf(*record);
  if (type->desc.serializer != nullptr) type->desc.serializer->OnEntityRemoved(this, local, record->object);
  // The handler runs the game's code, which may have left the session and
  // freed every entity with it: the record is looked up again.
  if (FindEntity(local) != nullptr) FreeRecord(index);
  return true;
}

bool EntityReplicator::ReadEntityEvent(BitReader* r, EntityHandle handle, uint32_t* kindOut) {
  // False here costs only this event: ReadEntityEvents restores the stream and goes on behind the
  // payload. kindOut is set as soon as the kind is read.
  if (!r->CheckTag(k::EventPayload, kFieldTagBits)) return false;
  uint32_t kind = 0;
  if (!r->ReadInt32B(k::EventKind, 6, &kind)) return false;
  *kindOut = kind;
  ReplicatedEntity* record = nullptr;
  // A client writes the server's own handles, so the server looks them up directly, while a client
  // translates to its local handle. A muted client finds no record and so drops the event as
  // stale.
  if (server_) {
    record = FindEntity(handle);
  } else if (!clientMuted_) {
    record = FindEntity(ToLocalHandle(handle));
  }
  const TypeSlot* type = record != nullptr ? FindTypeSlot(record->type) : nullptr;
  if (type == nullptr || record->object == nullptr) {
    kEventStale.Log();
    return false;
  }
  if (kind >= type->desc.eventKindCount) {
    kEventKind.Log({std::to_string(kind), std::to_string(type->desc.eventKindCount)});
    return false;
  }
  if (!r->CheckTag(k::EventBody, kFieldTagBits)) return false;
  return type->desc.serializer != nullptr &&
         type->desc.serializer->ReceiveEvent(this, HandleOf(*record), record->object, static_cast<int32_t>(kind), r);
}

bool EntityReplicator::ReadEntityEvents(BitReader* r, EntityHandle handle) {
  // Reads events until the flag behind one says there are no more. The announced length, not what
  // the handler consumes, decides where the next one starts, so an event of an unknown entity or
  // kind can be skipped.
  for (;;) {
    int32_t n = 0;
    if (!r->ReadRangedInt(k::EventLength, 0, kMaxEventPayload, &n)) {
      r->Fail(&kEventRead);
      return false;
    }
    // The length is in bytes: 5 bytes need the tag and 40 bits.
    const int32_t p = T(r, k::EventPayload) + std::clamp(n, 0, kMaxEventPayload) * 8;
    if (r->BitsLeft() < p) {
      r->Fail(&kUnderflow);
      return false;
    }
    const int32_t begin = r->cursorBit;
    const int32_t savedCapacity = r->bitCapacity;
    // The event reads inside its own payload; whatever happens there, the
    // update goes on right after it.
    r->bitCapacity = begin - r->startBit + p;
    uint32_t kind = 0;
    const bool received = ReadEntityEvent(r, handle, &kind);
    if (received && recordingSlot_ >= 0) {
      // The payload as it was sent: after its tag, to the end of its bits.
      const int32_t tag = T(r, k::EventPayload);
      RecordEventBits(recordingSlot_, handle, static_cast<int32_t>(kind), {r->buffer, r->byteCapacity, begin + tag, begin + p});
    }
    // Whatever went wrong inside the payload is forgotten, and the cursor is set to its end even
    // if the handler read less.
    r->ReleaseErrorText();
    r->errorFlag = 0;
    r->bitCapacity = savedCapacity;
    r->cursorBit = begin + p;
    bool more = false;
    if (!r->ReadBool(k::MoreEvents, &more)) {
      r->Fail(&kEventRead);
      return false;
    }
    if (!more) return true;
  }
}

int32_t EntityReplicator::ReadClientUpdate(int32_t slot, int32_t sequence, BitReader* r) {
  (void)sequence;
  // Returns 0 for an update read to its end, 1 for one that could not be read, and 2 for one left
  // alone, either because this is the server or because its time is older than the last one taken.
  if (server_) return 2;
  kUpdateRead(slot);
  int32_t result = 1;
  if (CheckMarker(r, k::Marker)) {
    bool reserved = false;
    uint32_t time = 0;
    if (!r->ReadBool(k::Reserved, &reserved) || !r->ReadBits(k::Time, &time, 32)) {
      r->Fail(&kFieldReadFailedMsg);
      return 1;
    }
    // Signed: the server clock may wrap.
    if (updateTimed_ && static_cast<int32_t>(time - lastUpdateTime_) < 0) {
      kStaleUpdate.Log({std::to_string(time), std::to_string(lastUpdateTime_)});
      return 2;
    }
    uint32_t index = 0;
    bool hasBaseline = false;
    uint32_t baseline = 0;
    if (!r->ReadInt32B(k::UpdateIndex, 6, &index) || !r->ReadBool(k::HasBaseline, &hasBaseline) ||
        (hasBaseline && !r->ReadInt32B(k::BaselineIndex, 6, &baseline))) {
      r->Fail(&kFieldReadFailedMsg);
      return 1;
    }
    kUpdateIndices(index, hasBaseline ? static_cast<int32_t>(baseline) : -1);
    // Taken over before the entities are read, so a failure further on still leaves this time as
    // the one later updates are compared with. Packets of one frame carry an equal time and pass
    // the check.
    lastUpdateTime_ = time;
    updateTimed_ = true;
    LocalSnapshotContext context;
    context.peer = slot >= 0 && slot < kMaxClients ? keys_[static_cast<size_t>(slot)] : 0;
    context.time = time;
    context.readIndex = static_cast<int32_t>(index);
    context.ack = hasBaseline ? static_cast<int32_t>(baseline) : -1;
    context.timeBase = timeBase_;
    const UpdateContextScope<BitReader> contextScope(r, &context);
    const bool recording = RecorderOfSlot(slot) != nullptr;
    if (recording) RecordUpdateStart(slot, time);
    // The field and event readers find the recorder through this member; -1 means nothing is
    // recorded.
    recordingSlot_ = recording ? slot : -1;
    lastUpdateIndex_ = static_cast<int32_t>(index);
    lastBaselineIndex_ = hasBaseline ? static_cast<int32_t>(baseline) : -1;
    bool removal = false;
    // The first removal flag is read ahead of the loop and each pass reads the next one at its
    // end, so a pass starts with the flag in hand and has only the creation flag to read.
    if (!r->ReadBool(k::Removal, &removal)) {
      r->Fail(&kFieldReadFailedMsg);
      return 1;
    }
    for (;;) {
      bool creation = false;
      if (!r->ReadBool(k::Creation, &creation)) break;
      // The terminator, which the writer sends as both flags true; no handle follows it.
      if (removal && creation) {
        kUpdateEnded(time);
        result = 0;
        break;
      }
      EntityHandle handle = 0;
      // Creations and removals carry the generation whatever the setting says, as in the writer.
      if (!ReadEntityHandle(r, &handle, removal || creation)) break;
      if (removal) {
        if (!ReadEntityRemoval(handle)) break;
        if (recording) RecordEntityRemoved(slot, handle);
      } else {
        const int32_t creationStart = r->cursorBit;
        if (creation && !ReadEntityCreation(r, handle)) break;
        if (creation && recording) {
          RecordEntityCreated(slot, handle, 0, {r->buffer, r->byteCapacity, creationStart, r->cursorBit});
        }
        bool hasFields = false;
        if (!r->ReadBool(k::HasFields, &hasFields)) break;
        if (hasFields && !ReadEntityFields(r, handle, time)) break;
        bool hasEvents = false;
        if (!r->ReadBool(k::HasEvents, &hasEvents)) break;
        if (hasEvents && !ReadEntityEvents(r, handle)) break;
      }
      if (!r->ReadBool(k::Removal, &removal)) break;
    }
    recordingSlot_ = -1;
    // Leaving the loop by a break on failure keeps the result at 1; this marks the stream as
    // failed even where the function that gave up did not do so itself.
    if (result != 0) r->Fail(&kFieldReadFailedMsg);
  }
  if (!r->errorFlag && !CheckMarker(r, k::Marker)) result = 1;
  return result;
}

int32_t EntityReplicator::ReadServerEventUpdate(int32_t slot, BitReader* r) {
  (void)slot;
  if (!CheckMarker(r, k::ServerMarker)) return 1;
  // The first entity is read without asking, because the writer sends no update when it has none.
  bool more = true;
  while (more) {
    EntityHandle handle = 0;
    if (!ReadEntityHandle(r, &handle, false) || !ReadEntityEvents(r, handle) || !r->ReadBool(k::MoreEntities, &more)) {
      r->Fail(&kEventRead);
      return 1;
    }
  }
  return CheckMarker(r, k::ServerMarker) ? 0 : 1;
}

// --- Delivery -----------------------------------------------------------------

void EntityReplicator::FreeHistory(UpdateHistoryRecord* record) {
  // A sequence of -1 marks the record as empty, which makes ResolveUpdate return for a report that
  // comes for it.
  record->time = 0;
  record->sequence = -1;
  record->entries.clear();
  record->events.clear();
}

void EntityReplicator::ResolveSentEvents(int32_t slot, const UpdateHistoryRecord& record, bool delivered) {
  // Events are looked up in the list of the tag mode the update was written in, since their
  // sequences belong to that list.
  EntityEventList& list = events_[record.eventMode % 3];
  for (const SentEntityEvent& sent : record.events) {
    const int32_t at = list.Find(sent.handle, sent.sequence);
    if (at < 0) continue;  // dropped meanwhile (entity gone, aged out)
    EntityEventRecord& r = list.records[static_cast<size_t>(at)];
    uint8_t& state = r.clients[static_cast<size_t>(slot)];
    if (delivered) {
      state |= EntityEventRecord::kDelivered;
    } else if ((state & EntityEventRecord::kDelivered) == 0) {
      // Due again, with a fresh wait before it may age out.
      state &= static_cast<uint8_t>(~EntityEventRecord::kSent);
      // The age is shared by the clients of this event, so one client's loss gives all of them the
      // longer wait.
      r.age = 0;
    }
  }
}

void EntityReplicator::UpdateBaseline(int32_t slot, int32_t sequence, bool delivered) {
  // An update may span several packets with one counter, and it becomes the baseline only when all
  // of them arrived. Say counter 7 went in sequences 20 to 22. The reports for 20 and 21 stop at
  // the check of the next packet, and 22 sets the baseline to 7. If 21 is lost, it marks 22 lost
  // too, and 7 is not taken.
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  const auto at = [&](int32_t s) -> UpdateDeliveryState& {
    return client.deliveries[static_cast<size_t>(static_cast<uint32_t>(s) % kUpdateRing)];
  };
  UpdateDeliveryState& cur = at(sequence);
  UpdateDeliveryState& prev = at(sequence - 1);
  UpdateDeliveryState& next = at(sequence + 1);
  // Only a packet still marked as sent takes its result from the report; one already marked lost
  // through a neighbour stays lost.
  if (cur.state == UpdateDeliveryState::kSent) cur.state = delivered ? UpdateDeliveryState::kDelivered : UpdateDeliveryState::kLost;
  if (prev.state != UpdateDeliveryState::kDelivered && prev.counter == cur.counter) {
    prev.state = UpdateDeliveryState::kLost;
    cur.state = UpdateDeliveryState::kLost;
  }
  if (cur.state != UpdateDeliveryState::kDelivered) {
    if (next.counter == cur.counter) next.state = UpdateDeliveryState::kLost;
    return;
  }
  // The next packet belongs to the same update, so the decision is left to that packet's own
  // report.
  if (next.counter == cur.counter) return;
  client.acknowledgedCounter = cur.counter;
  kBaselineAdvanced.Log({std::to_string(slot), std::to_string(ClientTagMode(slot)), std::to_string(cur.counter % 64),
                         std::to_string(cur.counter)});
}

bool EntityReplicator::TryReleaseRemovedEntity(ReplicatedEntity* record) {
  // The record can go only when each connected client has acknowledged the removal, as its flags
  // are what keeps the removal being sent. Empty client places are passed over. On true the record
  // is freed and the caller's pointer must not be used again.
  const int32_t position = PositionOf(record);
  for (int32_t c = 0; c < kMaxClients; ++c) {
    if (!IsClientConnected(c)) continue;
    const uint8_t* flags = ClientFlags(c, position);
    if (flags == nullptr || (*flags & ClientEntityFlags::kRemovalAcked) == 0) return false;
  }
  kRemovedEntityFreed.Log({std::to_string(record->index)});
  FreeRecord(record->index);
  return true;
}

void EntityReplicator::OnUpdateDelivery(int32_t slot, int32_t sequence, bool delivered) {
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  if (client.history.empty()) return;
  // A staged client's reports wait for the end of the send pass: they are
  // the last thing of the pass it sees, as they would be written in place.
  if ((stagedMask_ >> slot & 1u) != 0) {
    staged_[static_cast<size_t>(slot)].reports.push_back({sequence, delivered});
    return;
  }
  // While the workers write the staged clients' packets, any other
  // client's report waits too: its serializers' delivery calls and the
  // entities its acknowledgements free would meet those writes. It
  // resolves with the held ones at the update's end.
  if ((holdMask_ >> slot & 1u) != 0 || overlapping_) {
    holdMask_ |= 1u << slot;
    staged_[static_cast<size_t>(slot)].held.push_back({sequence, delivered});
    return;
  }
  BumpChanges();
  ResolveUpdate(slot, sequence, delivered, false, nullptr);
}

void EntityReplicator::ResolveUpdate(int32_t slot, int32_t sequence, bool delivered, bool withdrawn,
                                     std::vector<DeferredNotify>* deferred) {
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  // The slot in the ring may since have been taken by a newer packet, so the stored sequence is
  // compared before anything is resolved.
  UpdateHistoryRecord& r = client.history[static_cast<size_t>(static_cast<uint32_t>(sequence) % kUpdateRing)];
  // The transport reports every packet, also those that carried no update
  // of this channel: finding no record is the common case, not a warning.
  if (r.sequence == -1) return;
  if (r.sequence != sequence) {
    kHistoryMismatch.Log({std::to_string(sequence), std::to_string(r.sequence)});
    return;
  }
  ResolveSentEvents(slot, r, delivered);
  if (!server_) {
    // A client's packets carry only its events.
    FreeHistory(&r);
    return;
  }
  if (withdrawn) {
    // A withdrawn packet never left, so its state is emptied instead of marked lost. Marking it
    // lost would pull packets with the same counter down with it.
    client.deliveries[static_cast<size_t>(static_cast<uint32_t>(sequence) % kUpdateRing)] = UpdateDeliveryState{};
  } else {
    UpdateBaseline(slot, sequence, delivered);
  }
  for (const UpdateHistoryEntry& entry : r.entries) {
    ReplicatedEntity* record = EntityAtIndex(EntityIndexOf(entry.handle));
    if (record == nullptr || record->generation == 0) continue;
    const TypeSlot* type = FindTypeSlot(record->type);
    if (type == nullptr) {
      kStaleTypeInReport.Log({std::to_string(record->type & kTypeSlotMask), std::to_string(record->type >> 9)});
      return;
    }
    // The index was given to another entity after this packet was written; the report must not
    // touch the newcomer's flags.
    if (record->generation != EntityGenerationOf(entry.handle)) {
      kEntryOtherGeneration(EntityIndexOf(entry.handle), EntityGenerationOf(entry.handle));
      continue;
    }
    uint8_t* flags = ClientFlags(slot, PositionOf(record));
    if (flags == nullptr) continue;
    if ((record->flags & ReplicatedEntity::kPendingRemoval) == 0) {
      if (entry.Has(1)) {
        // kCreationSent may have been cleared since; then this report does not acknowledge the
        // creation.
        if (delivered && (*flags & ClientEntityFlags::kCreationSent) != 0) {
          *flags |= ClientEntityFlags::kCreationAcked;
        } else if (!delivered && (*flags & ClientEntityFlags::kCreationAcked) == 0) {
          *flags &= static_cast<uint8_t>(~ClientEntityFlags::kCreationSent);
        }
        kCreationResolved.Log({std::to_string(slot), std::to_string(record->index), delivered ? "delivered" : "lost"});
      }
      for (int32_t i = 0; i < record->FieldCount(); ++i) {
        if (!entry.Has(2 + i)) continue;
        ClientFieldState* st = GetClientFieldState(slot, *record, i);
        if (delivered) {
          // Both values only move up, so a late report for an older packet does not set back what
          // a newer one has already confirmed.
          if (st->acknowledgedTime < r.time) st->acknowledgedTime = r.time;
          if (r.mark > st->acknowledgedMark) st->acknowledgedMark = r.mark;
        } else if (r.time >= st->lastSentTime) {
          // What the client holds is what the last delivered update carried.
          st->lastSentTime = st->acknowledgedTime;
          // Say a field was confirmed at time 500 with mark 40 and sent again at 600 after a
          // change with mark 50. If 600 is lost, the state returns to 500 and 40, and 50 > 40
          // makes it due again. Had it also gone at 700, the test 600 >= 700 fails and nothing
          // changes. Without a confirmed send the time returns to 0, which is due at once.
          st->sentMark = st->acknowledgedMark;
        }
        if (record->FieldNotifies(i) && type->desc.serializer != nullptr) {
          // With a list given, the calls are collected for the caller to make later; otherwise the
          // serializer is told here, in the middle of the walk over the entries.
          if (deferred != nullptr) {
            deferred->push_back({type->desc.serializer, entry.handle, record->object, i, delivered, r.time});
          } else {
            type->desc.serializer->OnFieldDeliveryAt(this, entry.handle, record->object, i, slot, delivered, r.time);
          }
        }
      }
    } else if (entry.Has(0) && delivered) {
      kEntryResolved(slot, sequence, EntityIndexOf(entry.handle), delivered);
      *flags |= ClientEntityFlags::kRemovalAcked;
      // This may free the record, so the loop goes on without touching it again.
      TryReleaseRemovedEntity(record);
      continue;
    }
    kEntryResolved(slot, sequence, EntityIndexOf(entry.handle), delivered);
  }
  FreeHistory(&r);
}

void EntityReplicator::OnChannelReset(ConnectionHandle key) {
  // Settles the client's open packets as lost, which makes their events, fields and creations due
  // again.
  const int32_t slot = FindClient(key);
  if (slot < 0) return;
  // Reports held back in a send pass come first; the staged packets are
  // records like any other.
  if (((stagedMask_ | holdMask_) >> slot & 1u) != 0) {
    StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
    // A worker may still be writing this client's packets, so they must be finished before the
    // staging state is cleared.
    if ((stagedMask_ >> slot & 1u) != 0) EnsureStaged(slot);
    // With the masks still set, OnUpdateDelivery would only queue the reports made below instead
    // of resolving them.
    stagedMask_ &= ~(1u << slot);
    holdMask_ &= ~(1u << slot);
    staged.count = staged.next = 0;
    ResolveHeld(slot);
  }
  // Each record resolves under the sequence it was written with.
  for (UpdateHistoryRecord& record : clients_[static_cast<size_t>(slot)].history) {
    if (record.sequence >= 0) OnUpdateDelivery(slot, record.sequence, false);
  }
}

// --- Channel ------------------------------------------------------------------

bool EntityReplicator::WritePayload(ConnectionHandle handle, int32_t sequence, BitWriter* writer) {
  const int32_t slot = FindClient(handle);
  if (slot < 0) {
    kUnknownKey.Log();
    return false;
  }
  // The role decides the format: the server sends entity updates and a client sends its events.
  // ReadPayload makes the opposite choice.
  return server_ ? WriteClientUpdate(slot, sequence, writer) : WriteServerEventUpdate(slot, writer, sequence);
}

// The result codes are those of the two readers; an unknown connection gives 1, as an update that
// could not be read does.
int32_t EntityReplicator::ReadPayload(ConnectionHandle handle, int32_t sequence, BitReader* reader) {
  const int32_t slot = FindClient(handle);
  if (slot < 0) {
    kUnknownKey.Log();
    return 1;
  }
  return server_ ? ReadServerEventUpdate(slot, reader) : ReadClientUpdate(slot, sequence, reader);
}

void EntityReplicator::OnDelivery(ConnectionHandle handle, int32_t sequence, bool delivered, bool dropped) {
  const int32_t slot = FindClient(handle);
  if (slot < 0) {
    kUnknownKey.Log();
    return;
  }
  // A dropped packet counts as lost even if it arrived.
  OnUpdateDelivery(slot, sequence, delivered && !dropped);
}

// --- Staged packets (what needs no job system; see parallel_updates.cpp) -----------

void EntityReplicator::OnFrameUpdate(bool starting) {
  if (starting) {
    // The clients staged last time are held from the start of the update, so their reports gather
    // in the held list until they can be resolved in one go. Without a worker pool nothing is
    // held.
    holdMask_ = server_ && updatePool_ != nullptr ? lastStagedMask_ & connected_ : 0;
    return;
  }
  // A send pass still open is ended first, before the reports left over are resolved.
  if (overlapping_ || stagedMask_ != 0) EndSendPass();
  // An update that staged nothing (no send pass, a frame written in place)
  // leaves the reports it held: they resolve now, as they came.
  for (uint32_t left = holdMask_; left != 0; left &= left - 1) ResolveHeld(std::countr_zero(left));
  holdMask_ = 0;
  if (releaseRemovalsAfterPass_) ReleaseUnheldRemovals();
}

void EntityReplicator::ResolveHeld(int32_t slot) {
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  // Taken first: a serializer's delivery call may reach back in.
  for (std::vector<std::pair<int32_t, bool>>* list : {&staged.held, &staged.reports}) {
    // The held list goes first and then the reports of the send pass, which is the order they came
    // in.
    if (list->empty()) continue;
    std::vector<std::pair<int32_t, bool>> reports;
    reports.swap(*list);
    const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
    for (const auto& [sequence, delivered] : reports) {
      // Asked before each report, since a delivery call may have taken the client's history away.
      if (client.history.empty()) break;
      BumpChanges();
      ResolveUpdate(slot, sequence, delivered, false, nullptr);
    }
    reports.clear();
    // Gives the emptied vector's storage back for reuse, unless new reports arrived during the
    // calls.
    if (list->empty()) list->swap(reports);
  }
}

void EntityReplicator::TryStage(int32_t slot) {
  // claim goes from 0 (waiting) to 1 (being written) to 2 (done). The exchange lets exactly one
  // thread pass, whether a worker or the one that needs the packets. The release store makes the
  // packets visible to a thread that then reads 2 with acquire.
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  int32_t waiting = 0;
  if (!staged.claim.compare_exchange_strong(waiting, 1, std::memory_order_acq_rel)) return;
  StageClient(slot);
  staged.claim.store(2, std::memory_order_release);
}

void EntityReplicator::EnsureStaged(int32_t slot) {
  // Outside the overlapping phase there is nothing to wait for. Otherwise the caller writes the
  // packets itself if no worker has begun, and waits if one has.
  if (!overlapping_) return;
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  TryStage(slot);
  while (staged.claim.load(std::memory_order_acquire) != 2) std::this_thread::yield();
}

void EntityReplicator::StageClient(int32_t slot) {
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  const uint32_t frame = Frame();
  // The reports that came since the client's last write, first, as they
  // would have resolved when they came.
  if (staged.resolveHeld && !client.history.empty()) {
    // Resolved before the first packet, so losses and acknowledgements already known shape what is
    // written.
    for (const auto& [sequence, delivered] : staged.held) ResolveUpdate(slot, sequence, delivered, false, nullptr);
  }
  staged.held.clear();
  staged.resolveHeld = false;
  for (int32_t k = 0; k < staged.packetLimit; ++k) {
    // As the send pass asks before each packet: is anything left to write.
    if (k > 0 && client.frameStamp == frame && client.complete) break;
    // The last known room serves for the packets beyond the list: rooms of 8000 and 9000 give 8000
    // for the first packet and 9000 for each later one. roomCount must be at least 1.
    const int32_t room = staged.rooms[k < staged.roomCount ? k : staged.roomCount - 1];
    if (room <= 0) break;
    if (staged.packets.size() <= static_cast<size_t>(k)) staged.packets.emplace_back();
    StagedPacket& packet = staged.packets[static_cast<size_t>(k)];
    // One byte more than the whole bytes of the room, so leftover bits have a place: 1203 bits get
    // 151 bytes.
    packet.bytes.assign(static_cast<size_t>(room / 8 + 1), 0);
    // The walk's state from before this packet, which WithdrawStaged puts back if the packet is
    // not used.
    packet.resumePosition = client.resumePosition;
    packet.frameVisited = client.frameVisited;
    // Guesses that the packets will go out with consecutive sequences; PutStagedPayload compares
    // with the real one before it uses the packet.
    packet.sequence = staged.firstSequence + k;
    packet.room = room;
    BitWriter w;
    w.Init(staged.tagMode);
    BitBufferView view{packet.bytes.data(), static_cast<int32_t>(packet.bytes.size())};
    w.AttachBuffer(&view, 0, room);
    packet.written = WriteClientUpdate(slot, packet.sequence, &w) && !w.errorFlag;
    packet.bits = w.cursorBit;
    // Counted also when the write failed, so PutStagedPayload comes across it and withdraws it.
    ++staged.count;
    // A packet that failed is written again in place, where its failure is
    // handled as it always is.
    if (!packet.written) break;
  }
}

// Returns 1 when the next staged packet was copied into the writer, and 0 when the caller has to
// write the update in place.
int32_t EntityReplicator::PutStagedPayload(ConnectionHandle handle, int32_t sequence, BitWriter* writer) {
  const int32_t slot = FindClient(handle);
  if (slot < 0 || (stagedMask_ >> slot & 1u) == 0) return 0;
  EnsureStaged(slot);
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  if (staged.next >= staged.count) return 0;
  const StagedPacket& packet = staged.packets[static_cast<size_t>(staged.next)];
  // The bits can be used only if the packet carries the sequence its history was filed under, fits
  // the room now left, and was written in the same tag mode, since tags are part of the bits.
  if (packet.written && packet.sequence == sequence && packet.bits <= writer->BitsLeft() &&
      (writer->modeByte & 3) == (staged.tagMode & 3)) {
    bitstream_detail::CopyBits(writer->buffer, writer->byteCapacity, writer->cursorBit, packet.bytes.data(),
                               static_cast<int64_t>(packet.bytes.size()), 0, packet.bits);
    writer->cursorBit += packet.bits;
    ++staged.next;
    ++stagingCounts_.taken;
    return 1;
  }
  // Later packets go too: they were written as if this one had been sent before them.
  WithdrawStaged(slot, staged.next);
  return 0;
}

void EntityReplicator::WithdrawStaged(int32_t slot, int32_t from) {
  // Undoes the staged packets from this index on, as if they had not been written. Fields,
  // creations and events they carried become due again through ResolveUpdate, and the client's
  // walk returns to where the first of them began.
  StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
  if (from >= staged.count) return;
  stagingCounts_.withdrawn += static_cast<uint64_t>(staged.count - from);
  // Newest first, each as a packet that never went.
  for (int32_t k = staged.count - 1; k >= from; --k) {
    const StagedPacket& packet = staged.packets[static_cast<size_t>(k)];
    BumpChanges();
    ResolveUpdate(slot, packet.sequence, false, true, nullptr);
  }
  ReplicationClient& client = clients_[static_cast<size_t>(slot)];
  const StagedPacket& first = staged.packets[static_cast<size_t>(from)];
  client.resumePosition = first.resumePosition;
  client.frameVisited = first.frameVisited;
  // The entities passed by the withdrawn packets are due again, so the next packet must walk the
  // whole table.
  client.walkValid = false;
  client.complete = false;
  // With the count cut down to the next packet to take, later calls find nothing staged and fall
  // back to writing in place.
  staged.count = from;
}

}  // namespace engine
