/*
 * Stores counts per tuple and turns packed network rows into script objects. Lookups and inserts
 * go through LowerBound, which searches the packed keys first and reads whole tuples only where
 * keys are equal; InsertAt then adds to all three vectors, which must keep equal lengths.
 * FromBlock checks a block's bounds, reads its rows and merges them the same way. FromPack
 * collects the blocks' counters in a script array, and the two functions at the end hand such
 * results to scripts.
 */
#include "services/script/tuple_counter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "services/script/value_conversion.h"
#include "engine/log.h"
#include "engine/script/values/script_value.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr LogSite kCountRangeSite(5, "servicescript", "a tuple count of {} does not fit 32 bits");
constexpr LogSite kIdRangeSite(5, "servicescript", "a tuple id of {} lies outside 0..65535");
constexpr LogSite kBadBlockSite(5, "servicescript", "a counter block's rows lie outside the pack: {}");
constexpr const char* kRangeError = "a counter value lies outside its range";

// The tuple of an array of ints (other elements read as 0).
std::vector<int32_t> TupleOf(const ScriptArrayPayload* array) {
  std::vector<int32_t> tuple;
  // A null array gives the empty tuple, which is a valid key of its own: it is a prefix of every
  // other tuple and sorts first.
  if (array == nullptr) return tuple;
  tuple.reserve(static_cast<size_t>(array->Count()));
  for (int32_t i = 0; i < array->Count(); ++i) tuple.push_back(array->At(i).AsInt());
  return tuple;
}

// Built byte by byte, so neither the alignment of the row nor the machine's byte order matters: 34
// 12 reads as 0x1234.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Counts from the network can sum past 64 bits: they stop at the largest.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  // Both callers add at least 1, so a sum can only overflow upwards.
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

int64_t ReadI64(const uint8_t* p) {
  uint64_t value = 0;
  for (int32_t i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return static_cast<int64_t>(value);
}

}  // namespace

int32_t CompareTuples(std::span<const int32_t> a, std::span<const int32_t> b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// {1, 2} fills two slots with 2 and 3 and gives 0x0002000300000000. {1} and {1, -5} both give
// 0x0002000000000000, and CompareTuples then decides between them.
uint64_t TupleLead(std::span<const int32_t> tuple) {
  // Ids 0..65533 take 1..65534; a missing id takes 0. An id outside that
  // range takes 0 or 65535 and ends the key, as do the ids beyond four:
  // equal keys then leave the order to the whole tuples.
  uint64_t key = 0;
  int32_t slots = 0;
  for (; slots < 4 && static_cast<size_t>(slots) < tuple.size(); ++slots) {
    const int32_t id = tuple[static_cast<size_t>(slots)];
    if (id < 0 || id > 65533) {
      // The key has to end here because different ids share this slot value: 65534 and 70000 both
      // give 0xFFFF, and with further ids in the key {70000, 1} would order before {65534, 2}.
      key = (key << 16) | (id < 0 ? 0u : 0xFFFFu);
      ++slots;
      break;
    }
    key = (key << 16) | static_cast<uint64_t>(id + 1);
  }
  // The used slots move to the top so that keys of different lengths compare from the first id on.
  // The empty tuple is taken out because a shift by 64 bits is undefined.
  return slots == 0 ? 0 : key << (16 * (4 - slots));
}

TupleCounter::Key TupleCounter::KeyOf(std::span<const int32_t> tuple) { return TupleLead(tuple); }

// The caller passes the position from LowerBound; the order is not checked here. Adding {5} and
// then {2} leaves the entries as {5}, {2} and the order as 1, 0. A growing vector moves its
// elements, so references from EntryAt do not outlive an insert.
void TupleCounter::InsertAt(size_t at, TupleCount&& entry) {
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), KeyOf(entry.tuple));
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint32_t>(entries_.size()));
  entries_.push_back(std::move(entry));
}

size_t TupleCounter::LowerBound(std::span<const int32_t> tuple, bool* found) const {
  *found = false;
  const Key key = KeyOf(tuple);
  const Key* keys = keys_.data();
  // The first entry whose key does not order before the tuple's, found
  // without branches on the data (the searched order is random).
  size_t first = 0;
  // An empty list has no key for the last test to read.
  if (!keys_.empty()) {
    const Key* base = keys;
    size_t length = keys_.size();
    while (length > 1) {
      const size_t half = length / 2;
      // With the keys 2, 5, 5, 9 and the key 5, base[1] is not smaller and base stays; then
      // base[0] is smaller and base moves to index 1. One key is left, it is not smaller than 5,
      // and first becomes 1.
      base = base[half - 1] < key ? base + half : base;
      length -= half;
    }
    first = static_cast<size_t>(base - keys) + (*base < key ? 1 : 0);
  }
  // Entries of the same key order by the whole tuple.
  for (size_t at = first; at < keys_.size() && keys[at] == key; ++at) {
    const int32_t order = CompareTuples(EntryAt(at).tuple, tuple);
    if (order == 0) {
      *found = true;
      return at;
    }
    if (order > 0) return at;
    // Moves the answer behind the entries already passed, for a run of equal keys that ends
    // without a larger tuple.
    first = at + 1;
  }
  return first;
}

// The result counts in tuple order, as Entries() does, and an insert at or before it makes it
// stale.
int32_t TupleCounter::Find(std::span<const int32_t> tuple) const {
  bool found = false;
  const size_t at = LowerBound(tuple, &found);
  return found ? static_cast<int32_t>(at) : -1;
}

void TupleCounter::Add(std::span<const int32_t> tuple, int64_t amount) {
  if (amount < 1) return;
  bool found = false;
  const size_t at = LowerBound(tuple, &found);
  if (found) {
    EntryAt(at).count = SaturatingAdd(EntryAt(at).count, amount);
    return;
  }
  TupleCount entry;
  entry.tuple.assign(tuple.begin(), tuple.end());
  entry.count = amount;
  InsertAt(at, std::move(entry));
}

void TupleCounter::AddTuple(const ScriptArrayPayload* tuple, int32_t amount) { Add(TupleOf(tuple), amount); }

int32_t TupleCounter::Get(const ScriptArrayPayload* tuple) const {
  const int32_t index = Find(TupleOf(tuple));
  if (index < 0) return 0;
  const int64_t count = EntryAt(static_cast<size_t>(index)).count;
  // The sum moves the 32-bit range onto 0..0xFFFFFFFF, so one unsigned comparison covers both
  // ends: -1 wraps to 0x7FFFFFFF and passes, 2147483648 becomes 0x100000000 and does not.
  if (static_cast<uint64_t>(count) + 0x80000000ull > 0xFFFFFFFFull) {
    kCountRangeSite.LogInt(count);
    RaiseConversionError(kRangeError);
    return count < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(count);
}

void TupleCounter::CopyFrom(const ScriptObject* self, ScriptObject* other) {
  if (other == nullptr || other == self || other->IsDestroyed()) return;
  const TupleCounter* source = TupleCounterOf(other);
  // Copying from itself would clear the entries before they are read.
  if (source == nullptr || source == this) return;
  // Copied in tuple order, so the copy's entries lie in order too.
  Clear();
  entries_.reserve(source->order_.size());
  for (size_t i = 0; i < source->order_.size(); ++i) {
    entries_.push_back(source->EntryAt(i));
    order_.push_back(static_cast<uint32_t>(i));
  }
  keys_ = source->keys_;
}

int32_t TupleCounter::Insert(TupleCount&& entry, int32_t mode) {
  bool found = false;
  const size_t at = LowerBound(entry.tuple, &found);
  if (!found) {
    InsertAt(at, std::move(entry));
    return static_cast<int32_t>(at);
  }
  switch (mode) {
    // The tuples are equal, so the key and the order still fit the new entry.
    case 0: EntryAt(at) = std::move(entry); return static_cast<int32_t>(at);
    case 1: return static_cast<int32_t>(at);
    // The position is that of the first equal entry, so later searches meet the new one before the
    // older.
    case 2: InsertAt(at, std::move(entry)); return static_cast<int32_t>(at);
    default: return -1;
  }
}

void TupleCounter::EncodeTuple(std::span<const int32_t> tuple, std::vector<uint8_t>* bytes) {
  for (int32_t v : tuple) {
    // As an unsigned number a negative id also lies above 0xFFFF. The loop goes on after the
    // error, so the output keeps two bytes per id.
    if (static_cast<uint32_t>(v) > 0xFFFFu) {
      kIdRangeSite.LogInt(v);
      RaiseConversionError(kRangeError);
    }
    // -3 is written as 00 00, 258 as 02 01 and 70000 as FF FF.
    const uint16_t id = v < 1 ? 0 : (v > 0xFFFE ? 0xFFFF : static_cast<uint16_t>(v));
    bytes->push_back(static_cast<uint8_t>(id & 0xFF));
    bytes->push_back(static_cast<uint8_t>(id >> 8));
  }
}

bool TupleCounter::FromBlock(TupleCounter* out, const TupleCountBlock& block, const std::vector<uint8_t>& bytes) {
  out->name.Assign(block.name);
  out->Clear();
  const uint64_t columns = block.columnNames.size();
  const uint64_t available = bytes.size();
  // Rows come from the network: every bound is checked before a byte is read.
  if (block.rowOffset < 0 || block.rowCount < 0 || columns > (std::numeric_limits<uint64_t>::max() - 8) / 2) {
    kBadBlockSite.Log({block.name});
    return false;
  }
  // The limit on the columns above keeps this sum from wrapping. With two columns a row takes 12
  // bytes: the ids at 0 and 2, the count at 4.
  const uint64_t rowSize = 2 * columns + 8;
  const uint64_t offset = static_cast<uint64_t>(block.rowOffset);
  const uint64_t rows = static_cast<uint64_t>(block.rowCount);
  // Dividing avoids a product of rows and row size that could wrap. With 100 bytes, offset 30 and
  // 12-byte rows, 5 rows pass (70 / 5 = 14) and 6 do not (70 / 6 = 11). The offset is tested first
  // so that the subtraction cannot go below zero.
  if (offset > available || (rows != 0 && rowSize > (available - offset) / rows)) {
    kBadBlockSite.Log({block.name});
    return false;
  }
  std::vector<int32_t> tuple(columns);
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* row = bytes.data() + offset + r * rowSize;
    for (uint64_t c = 0; c < columns; ++c) tuple[c] = ReadU16(row + 2 * c);
    const int64_t count = ReadI64(row + 2 * columns);
    if (count <= 0) continue;
    bool found = false;
    // Rows may come in any order and repeat a tuple; the counts of repeats are summed.
    const size_t at = out->LowerBound(tuple, &found);
    if (found) {
      out->EntryAt(at).count = SaturatingAdd(out->EntryAt(at).count, count);
    } else {
      out->InsertAt(at, TupleCount{tuple, count});
    }
  }
  return true;
}

TupleCounterTable::TupleCounterTable() { NewScriptArray(&counters, TupleCounterObjectType()); }

void TupleCounterTable::FromPack(TupleCounterTable* out, const TupleCountPack& pack) {
  out->name.Assign(pack.name);
  out->counters.Reset();
  // A new array is made instead of emptying the old one, because copies of a table share their
  // array and would lose their counters.
  NewScriptArray(&out->counters, TupleCounterObjectType());
  ScriptArrayPayload* array = GetScriptArray(out->counters);
  for (const TupleCountBlock& block : pack.blocks) {
    TupleCounter counter;
    if (!TupleCounter::FromBlock(&counter, block, pack.bytes)) continue;
    ScriptRef object;
    NewTupleCounterObject(&object, counter);
    if (array != nullptr) array->PushBack(ScriptValue::FromObject(object.Get()));
  }
}

void PackToScriptValue(ScriptValue* out, const TupleCountPack& pack) {
  TupleCounterTable table;
  TupleCounterTable::FromPack(&table, pack);
  // Only the counters are handed out; the pack's name goes away with the local table.
  out->SetObject(table.counters.Get());
}

void PacksToScriptValue(ScriptValue* out, const std::vector<TupleCountPack>& packs) {
  ScriptRef array;
  NewScriptArray(&array, TupleCounterTableObjectType());
  ScriptArrayPayload* payload = GetScriptArray(array);
  for (const TupleCountPack& pack : packs) {
    TupleCounterTable table;
    TupleCounterTable::FromPack(&table, pack);
    ScriptRef object;
    NewTupleCounterTableObject(&object, table);
    // A pack whose blocks were all refused still yields a table, with an empty counter list.
    if (payload != nullptr) payload->PushBack(ScriptValue::FromObject(object.Get()));
  }
  out->SetObject(array.Get());
}

}  // namespace engine
