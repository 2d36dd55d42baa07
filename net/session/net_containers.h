#pragma once
// Small tables of the network module that the snapshot writer, the message
// batches and the stored-file pruning share: message byte records and
// their buffer, the per-slot entry table, sorted u32 keys, stored file
// entries ordered by stamp, linear searches, owned pointer arrays, the
// module's callback keys and counter reservations.
#include <cstdint>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

// --- Message byte records ---------------------------------------------------------

// One object's bytes in a message batch.
struct MessageBytesRecord {
  uint32_t handle = 0;
  uint16_t offset = 0;
  uint16_t size = 0;
  uint8_t kind = 0;
  uint8_t extra = 0;
  int32_t value = 0;
  uint32_t sequence = 0;
};

// Handle ascending, then sequence ascending (both unsigned); not stable.
void SortMessageBytesRecords(MessageBytesRecord* records, int32_t count);

// Records and the bytes they point into; nothing pending (-1) and unsorted
// at first, with room for 248 records and 0x7fff bytes.
struct MessageBytesBuffer {
  static constexpr int32_t kReservedRecords = 248;
  static constexpr int32_t kReservedBytes = 0x7fff;

  MessageBytesBuffer();
  ~MessageBytesBuffer();
  MessageBytesBuffer(const MessageBytesBuffer&) = delete;
  MessageBytesBuffer& operator=(const MessageBytesBuffer&) = delete;

  // The bytes written in place after the committed ones.
  struct Pending {
    uint8_t* data = nullptr;
    uint16_t size = 0;
  };
  // Appends the record of the pending bytes (at pendingStart) and keeps
  // them; the pending view is cleared and the records are unsorted again.
  // False, with nothing changed, when nothing is pending or the bytes would
  // pass the reserved room or the 16-bit offsets of the records.
  bool Commit(uint32_t handle, uint8_t kind, uint32_t sequence, Pending* pending, uint8_t extra);
  // Sorts the records by handle, then sequence, unless they are sorted.
  void SortOnce();

  EngineArray records;
  EngineArray bytes;
  int32_t pendingStart = -1;
  uint8_t sorted = 0;
};

// --- Per-slot entry tables ----------------------------------------------------------

// 256 entries {0, -1, room for 64 sixteen-byte elements}; the snapshot
// writer keeps one per connection slot.
struct SlotEntryTable {
  static constexpr int32_t kEntries = 256;
  static constexpr int32_t kReservedElements = 64;
  static constexpr uint32_t kElementWord = MakeElementWord(16, 8);
  struct Entry {
    int32_t first = 0;
    int32_t second = -1;
    EngineArray elements;
  };

  SlotEntryTable();
  ~SlotEntryTable();
  // Every entry's elements emptied and their storage freed.
  void Clear();
  SlotEntryTable(const SlotEntryTable&) = delete;
  SlotEntryTable& operator=(const SlotEntryTable&) = delete;

  Entry entries[kEntries];
};

// Empties a table of 64 counted references; what they held is released,
// so a table in use loses no counts.
void ClearRefTable(ScriptRef (&table)[64]);

// --- Sorted keys ----------------------------------------------------------------------

// Exact-match halving search over an array of u32 keys sorted ascending;
// -1 when absent (also for an empty array).
int32_t FindSortedKey(const EngineArray& keys, uint32_t key);
// Policy on an equal key: 0 assigns over it, 1 keeps it, 2 inserts another
// in front of it; those answer its index. A new key goes to the first
// index whose key is greater. -1 (nothing changed) for another policy or
// when memory runs out.
int32_t InsertSortedKey(EngineArray* keys, uint32_t key, int32_t policy);

// Exact-match halving search over records sorted by their leading i32
// `key`; -1 when absent.
template <class Record>
int32_t FindSortedLeadingKey(const Record* records, int32_t count, int32_t key) {
  int32_t lo = 0, hi = count;
  while (lo != hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    if (records[mid].key < key) {
      lo = mid + 1;
    } else if (records[mid].key == key) {
      return mid;
    } else {
      hi = mid;
    }
  }
  return -1;
}

// A stored file as the pruning of old recordings sees it.
struct StoredFileEntry {
  uint8_t block[16] = {};
  uint64_t value = 0;
  int64_t stamp = 0;
  EngineString name;
};
// Stamp ascending (signed); not stable.
void SortStoredFilesByStamp(StoredFileEntry* entries, int32_t count);

// --- Linear searches ---------------------------------------------------------------

template <class T>
int32_t IndexOfPointer(T* const* pointers, int32_t count, const T* key) {
  for (int32_t i = 0; i < count; ++i)
    if (pointers[i] == key) return i;
  return -1;
}
// Records that lead with an i32 (or hold it as `key` first).
template <class Record>
int32_t IndexOfLeadingKey(const Record* records, int32_t count, int32_t key) {
  for (int32_t i = 0; i < count; ++i)
    if (records[i].key == key) return i;
  return -1;
}
// Records that carry a name.
template <class Record>
int32_t IndexOfName(const Record* records, int32_t count, const EngineString& name) {
  for (int32_t i = 0; i < count; ++i)
    if (records[i].name.Equals(name.View())) return i;
  return -1;
}

// --- Owned pointer arrays ------------------------------------------------------------

// Deletes every non-null element, then frees the storage.
template <class T>
void DeleteAllPointers(EngineArray* array) {
  if (array == nullptr) return;
  T** items = static_cast<T**>(array->items);
  for (int32_t i = 0; i < array->count; ++i) delete items[i];
  array->count = 0;
  array->Free();
}
// Calls every element's own Clear, then sets the count to 0 (storage kept).
template <class T>
void ClearAllPointers(EngineArray* array) {
  if (array == nullptr) return;
  T** items = static_cast<T**>(array->items);
  for (int32_t i = 0; i < array->count; ++i)
    if (items[i] != nullptr) items[i]->Clear();
  array->count = 0;
}

// Destroys every callable of an array of them; count 0, storage kept.
void DestroyAllCallables(EngineArray* callables);
// Releases every value by its tag; count 0, storage kept.
void ResetScriptValues(EngineArray* values);

// A fixed list of eight callables of two arguments, of which the first
// `count` are in use.
template <class A, class B>
struct CallableList8 {
  static constexpr int32_t kCapacity = 8;
  Callable<void(A, B)> items[kCapacity];
  int32_t count = 0;

  // Invokes, in order, every callable in use that holds a function; a count
  // beyond the list is taken as the whole list.
  void InvokeAll(A a, B b) {
    const int32_t n = count < 0 ? 0 : (count > kCapacity ? kCapacity : count);
    for (int32_t i = 0; i < n; ++i)
      if (items[i]) items[i](a, b);
  }
  // Destroys the callables in use (empty ones hold nothing to destroy) so
  // what they captured is released now, not when the list goes; count 0.
  void Clear() {
    const int32_t n = count < 0 ? 0 : (count > kCapacity ? kCapacity : count);
    for (int32_t i = 0; i < n; ++i) items[i].Reset();
    count = 0;
  }
};

// --- Reader sets ----------------------------------------------------------------------

// Lets go of the three readers' buffers (pointer and sizes cleared). The
// reader error text is shared by every reader: it is cleared only when one
// of these failed, so another reader's pending failure text survives.
void ResetBitReaders(BitReader (&readers)[3]);

// --- Callback keys and reservations -----------------------------------------------

// The key the module's callables live under in shared callback lists: its
// type id with the top bit set.
const void* NetCallbackKey();
void AddNetCallback(CallbackList<void()>* list, Callable<void()> callable);
void RemoveNetCallback(CallbackList<void()>* list);

// A claim on part of an owner's 32-bit counter.
struct CounterReservation {
  const void* owner = nullptr;
  int32_t* counter = nullptr;
  // Records the owner and its counter and lowers the counter by n.
  void Begin(const void* owningObject, int32_t* ownerCounter, int32_t n);
};

// The value as the 64-character text of a trace-record argument.
void FormatIdText(uint32_t value, char (&out)[64]);

}  // namespace engine
