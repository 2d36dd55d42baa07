#pragma once
// Counts per tuple of small ids, as tables of counts travel between the game
// and online services: TupleCounter (a named list of tuples with 64-bit
// counts, sorted by tuple, each tuple once), TupleCounterTable (a name and a
// script array of TupleCounter objects) and the packed form (TupleCountPack:
// blocks of rows of 16-bit ids and a 64-bit count, little-endian).
// Tuples order position by position as signed 32-bit values; a tuple that is
// a prefix of a longer one orders first. Script thread only.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "platform/online/counter_tables.h"

namespace engine {

class ScriptValue;
struct ScriptArrayPayload;

using TupleCountPack = platform::CounterPack;
using TupleCountBlock = platform::CounterPackBlock;
using TupleCountSetting = platform::CounterPackSetting;

inline constexpr uint32_t TupleCounterClassHash = 0x83e7bae8;
inline constexpr uint32_t TupleCounterTableClassHash = 0xe4f75050;

struct TupleCount {
  std::vector<int32_t> tuple;
  int64_t count = 0;
};

// -1, 0 or 1.
int32_t CompareTuples(std::span<const int32_t> a, std::span<const int32_t> b);
// A number whose order never contradicts the tuples' order (equal numbers
// leave the order to the tuples): the first four ids in 16 bits each.
uint64_t TupleLead(std::span<const int32_t> tuple);

class TupleCounter;

// The entries of a counter in tuple order, as a read-only list.
class TupleEntries {
 public:
  explicit TupleEntries(const TupleCounter* counter) : counter_(counter) {}
  size_t size() const;
  bool empty() const { return size() == 0; }
  const TupleCount& operator[](size_t index) const;
  class Iterator {
   public:
    Iterator(const TupleEntries* list, size_t index) : list_(list), index_(index) {}
    const TupleCount& operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const TupleEntries* list_;
    size_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  const TupleCounter* counter_;
};

class TupleCounter {
 public:
  TupleCounter() = default;
  TupleCounter(const TupleCounter& other) = default;
  TupleCounter& operator=(const TupleCounter& other) = default;
  virtual ~TupleCounter() = default;

  EngineString name;
  // The entries sorted by tuple, each tuple once.
  TupleEntries Entries() const { return TupleEntries(this); }

  // The index of the equal entry, or -1.
  int32_t Find(std::span<const int32_t> tuple) const;
  // Amounts below 1 change nothing.
  void Add(std::span<const int32_t> tuple, int64_t amount);
  // The tuple from the array's int elements.
  void AddTuple(const ScriptArrayPayload* tuple, int32_t amount);
  // The count of the tuple (0 when absent); a count outside 32 bits is
  // clamped after a level-5 record and a script error.
  int32_t Get(const ScriptArrayPayload* tuple) const;
  // Copies the other counter's entries (not its name); nothing for itself,
  // a null or dead object or one that is no counter.
  void CopyFrom(const ScriptObject* self, ScriptObject* other);
  void Clear() {
    entries_.clear();
    order_.clear();
    keys_.clear();
  }
  // The general sorted insert: on an equal entry, mode 0 replaces it,
  // mode 1 keeps it, mode 2 inserts before it; any other mode gives -1.
  int32_t Insert(TupleCount&& entry, int32_t mode);

  // Appends the tuple as 16-bit little-endian ids; ids outside 0..0xFFFF
  // are clamped after a level-5 record and a script error each.
  static void EncodeTuple(std::span<const int32_t> tuple, std::vector<uint8_t>* bytes);
  // Reads one block of the pack's bytes; false (logged at level 5, *out
  // left with its name only) for a block whose rows do not lie inside the
  // bytes.
  static bool FromBlock(TupleCounter* out, const TupleCountBlock& block, const std::vector<uint8_t>& bytes);

 private:
  friend class TupleEntries;
  // The order of an entry's first four ids packed into one number: searches
  // compare these small keys before they read a tuple.
  using Key = uint64_t;
  static Key KeyOf(std::span<const int32_t> tuple);
  // The end point of the binary search in tuple order: where the tuple is
  // or would go.
  size_t LowerBound(std::span<const int32_t> tuple, bool* found) const;
  void InsertAt(size_t at, TupleCount&& entry);
  TupleCount& EntryAt(size_t at) { return entries_[order_[at]]; }
  const TupleCount& EntryAt(size_t at) const { return entries_[order_[at]]; }

  // The entries stay where they were added; the order and the keys (one
  // per entry, in tuple order) are small values that an insert shifts.
  std::vector<TupleCount> entries_;
  std::vector<uint32_t> order_;
  std::vector<Key> keys_;
};

inline size_t TupleEntries::size() const { return counter_->order_.size(); }
inline const TupleCount& TupleEntries::operator[](size_t index) const { return counter_->EntryAt(index); }

class TupleCounterTable {
 public:
  // An empty name and a new empty array of TupleCounter objects (of an
  // unnamed object type while that class is not declared).
  TupleCounterTable();
  TupleCounterTable(const TupleCounterTable& other) = default;  // shares the array
  TupleCounterTable& operator=(const TupleCounterTable& other) = default;
  virtual ~TupleCounterTable() = default;

  EngineString name;
  ScriptRef counters;

  // A counter object per block, in order; blocks that do not lie inside the
  // bytes are skipped.
  static void FromPack(TupleCounterTable* out, const TupleCountPack& pack);
};

// The value functions of fetched packs: the counters' array of one pack,
// and a new array of TupleCounterTable objects for a list of packs.
void PackToScriptValue(ScriptValue* out, const TupleCountPack& pack);
void PacksToScriptValue(ScriptValue* out, const std::vector<TupleCountPack>& packs);

// Script objects of the two classes (script_classes.cpp): null while the
// class is not declared.
bool NewTupleCounterObject(ScriptRef* out, const TupleCounter& counter);
bool NewTupleCounterTableObject(ScriptRef* out, const TupleCounterTable& table);
TupleCounter* TupleCounterOf(ScriptObject* object);
TupleCounterTable* TupleCounterTableOf(ScriptObject* object);
// The object type of the TupleCounter class as it is now (unnamed while the
// class is not declared), and of the table class.
ScriptType TupleCounterObjectType();
ScriptType TupleCounterTableObjectType();

}  // namespace engine
