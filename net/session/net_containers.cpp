/*
 * Implements the network module's shared containers: a byte batch with sortable records, sorted
 * key arrays, and the bulk release of readers, callables and script values. Bytes are expected at
 * pendingStart; Commit turns them into a record, and SortOnce orders the records until the next
 * Commit marks them unsorted. The key functions depend on an array that is already ascending.
 * Storage is mostly an untyped EngineArray, so the cast and the element word used on it must match
 * what it holds.
 */
#include "net/session/net_containers.h"

#include <cstdio>

#include "net/session/keyed_records.h"
#include "script/shared/sort.h"

namespace engine {

namespace {

constexpr uint32_t kKeyWord = ElementWordOf<uint32_t>();

}  // namespace

void SortMessageBytesRecords(MessageBytesRecord* records, int32_t count) {
  if (records == nullptr) return;
  SortElements(records, records + count, [](const MessageBytesRecord& a, const MessageBytesRecord& b) {
    // Handle 5 with sequence 9 comes before handle 6 with sequence 1; the sequence decides only
    // within one handle.
    if (a.handle != b.handle) return a.handle < b.handle;
    return a.sequence < b.sequence;
  });
}

MessageBytesBuffer::MessageBytesBuffer() {
  records.Reserve(kReservedRecords, ElementWordOf<MessageBytesRecord>());
  if (bytes.capacity < kReservedBytes) bytes.Reserve(kReservedBytes, MakeElementWord(1, 8));
}

bool MessageBytesBuffer::Commit(uint32_t handle, uint8_t kind, uint32_t sequence, Pending* pending, uint8_t extra) {
  const int64_t end = static_cast<int64_t>(pendingStart) + pending->size;
  // A start below bytes.count would overlap committed bytes. Start 100 with size 50 gives end 150,
  // which becomes the new count; the offset and the end must both fit 16 bits.
  if (pendingStart < 0 || pendingStart < bytes.count || end > bytes.capacity || end > 0xffff) return false;
  MessageBytesRecord record;
  record.handle = handle;
  record.offset = static_cast<uint16_t>(pendingStart);
  record.size = pending->size;
  record.kind = kind;
  record.extra = extra;
  record.sequence = sequence;
  // The record is appended before the buffer's own fields change, so a failed growth leaves the
  // bytes pending and Commit can be called again.
  if (records.Grow(ElementWordOf<MessageBytesRecord>(), &record) == nullptr) return false;
  bytes.count = static_cast<int32_t>(end);
  pendingStart = -1;
  sorted = 0;
  *pending = Pending{};
  return true;
}

void MessageBytesBuffer::SortOnce() {
  if (sorted) return;
  SortMessageBytesRecords(ArrayItems<MessageBytesRecord>(records), records.count);
  sorted = 1;
}

MessageBytesBuffer::~MessageBytesBuffer() {
  records.Free();
  bytes.Free();
}

SlotEntryTable::SlotEntryTable() {
  for (Entry& e : entries) e.elements.Reserve(kReservedElements, kElementWord);
}

SlotEntryTable::~SlotEntryTable() {
  for (Entry& e : entries) e.elements.Free();
}

void SlotEntryTable::Clear() {
  for (Entry& e : entries) e.elements.Free(kElementWord);
}

void ClearRefTable(ScriptRef (&table)[64]) {
  for (ScriptRef& ref : table) ref.Reset();
}

int32_t FindSortedKey(const EngineArray& keys, uint32_t key) {
  const auto* items = static_cast<const uint32_t*>(keys.items);
  int32_t lo = 0, hi = keys.count;
  while (lo != hi) {
    // Added as unsigned so that a large lo + hi cannot overflow a signed int. For key 9 in {2, 5,
    // 9}, mid is 1, then 2, and 2 is returned.
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    if (items[mid] < key) {
      lo = mid + 1;
    } else if (items[mid] == key) {
      return mid;
    } else {
      hi = mid;
    }
  }
  return -1;
}

int32_t InsertSortedKey(EngineArray* keys, uint32_t key, int32_t policy) {
  if (keys == nullptr) return -1;
  auto* items = static_cast<uint32_t*>(keys->items);
  int32_t lo = 0, hi = keys->count;
  while (lo != hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    if (items[mid] < key) {
      lo = mid + 1;
    } else if (items[mid] == key) {
      // With duplicates present the halving may stop at any of them, so mid need not be the first
      // equal key.
      switch (policy) {
        case 0:
          items[mid] = key;
          return mid;
        case 1:
          return mid;
        case 2:
          return keys->InsertAt(mid, 1, &key, kKeyWord) != nullptr ? mid : -1;
        default:
          return -1;
      }
    } else {
      hi = mid;
    }
  }
  // Checked here as well, so that an unknown policy inserts nothing when the key is absent. Key 6
  // in {2, 5, 9} ends with lo at 2 and goes in front of 9.
  if (policy < 0 || policy > 2) return -1;
  return keys->InsertAt(lo, 1, &key, kKeyWord) != nullptr ? lo : -1;
}

void SortStoredFilesByStamp(StoredFileEntry* entries, int32_t count) {
  if (entries == nullptr) return;
  SortElements(entries, entries + count,
               [](const StoredFileEntry& a, const StoredFileEntry& b) { return a.stamp < b.stamp; });
}

void DestroyAllCallables(EngineArray* callables) {
  if (callables == nullptr) return;
  auto* items = static_cast<Callable<void()>*>(callables->items);
  for (int32_t i = 0; i < callables->count; ++i) items[i].Reset();
  // The elements are reset first, because lowering the count alone would leave them holding what
  // they captured.
  callables->count = 0;
}

void ResetBitReaders(BitReader (&readers)[3]) {
  for (BitReader& reader : readers) {
    reader.buffer = nullptr;
    reader.byteCapacity = 0;
    reader.bitCapacity = 0;
    if (reader.errorFlag != 0) ClearReaderErrorText();
  }
}

void ResetScriptValues(EngineArray* values) {
  if (values == nullptr) return;
  auto* items = static_cast<ScriptValue*>(values->items);
  for (int32_t i = 0; i < values->count; ++i) items[i].Reset();
  values->count = 0;
}

const void* NetCallbackKey() {
  const uint32_t key = static_cast<uint32_t>(GetNetworkTypeId()) | 0x80000000u;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(key));
}

void AddNetCallback(CallbackList<void()>* list, Callable<void()> callable) {
  if (list != nullptr) list->Add(NetCallbackKey(), std::move(callable));
}

void RemoveNetCallback(CallbackList<void()>* list) {
  if (list != nullptr) list->Remove(NetCallbackKey());
}

void CounterReservation::Begin(const void* owningObject, int32_t* ownerCounter, int32_t n) {
  owner = owningObject;
  counter = ownerCounter;
  // A null counter still records the owner but claims nothing.
  if (counter != nullptr) *counter -= n;
}

// Eight lower-case hex digits with leading zeros: 0x1a2b becomes 00001a2b, which takes 9 of the 64
// bytes with its terminator.
void FormatIdText(uint32_t value, char (&out)[64]) { std::snprintf(out, sizeof(out), "%08x", value); }

}  // namespace engine
