// The replicator's recorders and the hooks that fill their frames.
#include "engine/log.h"
#include "net/replication/entity_replicator.h"
#include "net/session/recording_stream.h"

namespace engine {

namespace {

constexpr LogSite kRecorderTaken(6, "net", "connection {} has a recorder already");
constexpr LogSite kNoRecorderRoom(6, "net", "no recorder free for connection {}: all 32 are recording");
constexpr LogSite kInactive(6, "net", "recorder of connection {} is not recording; command dropped");

}  // namespace

// Key 0 marks a free entry, so it is turned away before the search; otherwise it would match an
// unused entry.
Recorder* EntityReplicator::FindRecorder(ConnectionHandle key) const {
  if (key == 0 || recorderCount_ == 0) return nullptr;
  for (const RecorderEntry& entry : recorders_) {
    if (entry.key == key) return entry.recorder.get();
  }
  return nullptr;
}

// Takes the first free entry and returns its new recorder, not yet opened. Null means key 0, a
// connection that already has a recorder, or no free entry.
Recorder* EntityReplicator::AddRecorderEntry(ConnectionHandle key) {
  if (key == 0) return nullptr;
  // Refusing duplicates keeps each key in at most one entry, which is why lookup and removal can
  // stop at the first match.
  if (FindRecorder(key) != nullptr) {
    kRecorderTaken.LogInt(key);
    return nullptr;
  }
  for (RecorderEntry& entry : recorders_) {
    if (entry.key != 0) continue;
    entry.recorder = std::make_unique<Recorder>();
    entry.key = key;
    ++recorderCount_;
    return entry.recorder.get();
  }
  kNoRecorderRoom.LogInt(key);
  return nullptr;
}

bool EntityReplicator::AddRecorder(ConnectionHandle key, std::string_view fileName) {
  Recorder* recorder = AddRecorderEntry(key);
  if (recorder == nullptr) return false;
  recorder->Open(fileName);
  // True means that the connection was given an entry.
  return true;
}

bool EntityReplicator::AddRecorderOnStream(ConnectionHandle key, ByteStream* stream, std::string_view name) {
  Recorder* recorder = AddRecorderEntry(key);
  if (recorder == nullptr) return false;
  recorder->OpenStream(stream, name);
  return true;
}

void EntityReplicator::RemoveRecorder(ConnectionHandle key) {
  if (key == 0) return;
  for (RecorderEntry& entry : recorders_) {
    if (entry.key != key) continue;
    // Clearing the key before closing hides the recorder from lookups by this connection while
    // Close runs.
    entry.key = 0;
    // No null test is needed: an entry with a nonzero key has a recorder, since both are set
    // together when it is added.
    if (entry.recorder->IsOpen()) entry.recorder->Close();
    entry.recorder.reset();
    --recorderCount_;
    return;
  }
}

void EntityReplicator::WriteRecorderHeader(ConnectionHandle key) {
  if (Recorder* recorder = FindRecorder(key)) recorder->WriteHeader();
}

// Goes from client slot to connection key to recorder. The range test must precede the index into
// keys_, and a slot whose key is 0 ends as null in FindRecorder.
Recorder* EntityReplicator::RecorderOfSlot(int32_t slot) const {
  if (recorderCount_ == 0 || slot < 0 || slot >= kMaxClients) return nullptr;
  return FindRecorder(keys_[static_cast<size_t>(slot)]);
}

void EntityReplicator::RecordUpdateStart(int32_t slot, uint32_t time) {
  Recorder* recorder = RecorderOfSlot(slot);
  if (recorder == nullptr || !recorder->IsActive()) return;
  // The frame length is in seconds: a tick rate of 20 gives 0.05, while a rate of 0 or less gives
  // 0 instead of a division by zero.
  recorder->BeginFrame(time, tickRate_ > 0 ? 1.0f / static_cast<float>(tickRate_) : 0.0f);
}

void EntityReplicator::RecordEntityCreated(int32_t slot, EntityHandle entity, TypeHandle, BitSpan bits) {
  Recorder* recorder = RecorderOfSlot(slot);
  if (recorder == nullptr) return;
  if (!recorder->IsActive()) {
    // The slot can index keys_ unchecked here because RecorderOfSlot returned a recorder, which it
    // does only for a slot in range.
    kInactive.LogInt(keys_[static_cast<size_t>(slot)]);
    return;
  }
  recorder->AddObjectCreated(entity, &bits);
}

void EntityReplicator::RecordEntityRemoved(int32_t slot, EntityHandle entity) {
  Recorder* recorder = RecorderOfSlot(slot);
  if (recorder == nullptr) return;
  if (!recorder->IsActive()) {
    kInactive.LogInt(keys_[static_cast<size_t>(slot)]);
    return;
  }
  recorder->AddObjectRemoved(entity);
}

void EntityReplicator::RecordFieldBits(int32_t slot, EntityHandle entity, int32_t field, BitSpan bits) {
  // Unlike creation and removal, field bits go to the recorder without an IsActive test or a log
  // line here.
  if (Recorder* recorder = RecorderOfSlot(slot)) recorder->AddObjectState(entity, static_cast<uint32_t>(field), &bits);
}

void EntityReplicator::RecordEventBits(int32_t slot, EntityHandle entity, int32_t kind, BitSpan bits) {
  if (Recorder* recorder = RecorderOfSlot(slot)) recorder->AddObjectEvent(entity, static_cast<uint32_t>(kind), &bits);
}

// Replays the slot's held records in the order they were stored, through the same hooks that live
// updates use. The slot must be within range, since it indexes the array before any hook checks
// it.
void EntityReplicator::FlushPendingRecords(int32_t slot) {
  for (const PendingRecord& record : pendingRecords_[static_cast<size_t>(slot)]) {
    const BitSpan bits{record.data, record.byteCount, record.startBit, record.endBit};
    switch (record.what) {
      // The type is passed as 0 because RecordEntityCreated ignores that argument.
      case 0: RecordEntityCreated(slot, record.handle, 0, bits); break;
      case 2: RecordFieldBits(slot, record.handle, record.index, bits); break;
      case 3: RecordEventBits(slot, record.handle, record.index, bits); break;
      default: break;
    }
  }
  // Cleared even when the slot has no recorder, so records held until now are dropped then and are
  // never replayed twice.
  pendingRecords_[static_cast<size_t>(slot)].clear();
}

}  // namespace engine
