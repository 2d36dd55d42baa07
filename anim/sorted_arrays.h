#pragma once
// The animation module's two sorted lookup arrays: texts kept in unsigned
// byte order and records kept by a 16-bit key. Both are found by halving and
// filled through an insert whose mode says what an equal key does.
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/array.h"
#include "script/shared/sort.h"

namespace engine {

// What an insert does when an equal key is present.
enum SortedInsertMode : int32_t {
  Overwrite = 0,        // the present element takes the new one's place
  KeepExisting = 1,     // nothing changes; the present index is returned
  InsertDuplicate = 2,  // the new element goes in front of the present one
};

// An EngineArray of `const char*`, ascending in unsigned byte order of the
// texts; a null entry or key counts as the empty text. The array holds the
// pointers only: the texts belong to whoever put them in.
struct SortedCStringArray {
  static constexpr uint32_t ElementWord = ElementWordOf<const char*>();
  EngineArray items;

  SortedCStringArray() = default;
  SortedCStringArray(const SortedCStringArray&) = delete;
  SortedCStringArray& operator=(const SortedCStringArray&) = delete;
  ~SortedCStringArray() { items.Free(ElementWord); }

  int32_t Count() const { return items.count; }
  const char* At(int32_t index) const { return ArrayAt<const char*>(items, index); }

  // The index of an equal text, or -1.
  static int32_t Find(const SortedCStringArray& array, const char* text);
  // The index of the new or present element; -1 for an unknown mode on an
  // equal text, or when the array cannot grow.
  static int32_t Insert(SortedCStringArray& array, const char* text, int32_t mode);
};

// One record of a SortedU16Array: its key and an array of plain values of
// type V, which the record owns.
template <class V>
struct SortedU16Record {
  static constexpr uint32_t ValueWord = ElementWordOf<V>();
  uint16_t key = 0;
  EngineArray values;

  void FreeValues() { values.Free(ValueWord); }
};

// An EngineArray of SortedU16Record<V>, ascending by key; the array owns
// every record's values.
template <class V>
struct SortedU16Array {
  using Record = SortedU16Record<V>;
  static constexpr uint32_t ElementWord = ElementWordOf<Record>();
  EngineArray items;

  SortedU16Array() = default;
  SortedU16Array(const SortedU16Array&) = delete;
  SortedU16Array& operator=(const SortedU16Array&) = delete;
  ~SortedU16Array() {
    for (int32_t i = 0; i < items.count; ++i) At(i).FreeValues();
    items.Free(ElementWord);
  }

  int32_t Count() const { return items.count; }
  Record& At(int32_t index) const { return ArrayAt<Record>(items, index); }

  static int32_t Find(const SortedU16Array& array, uint16_t key) {
    return SearchSortedByKey<Record>(array.items, key, [](const Record& r) -> const uint16_t& { return r.key; })
        .index;
  }

  // The record's values move into the array (the record is left with an
  // empty array) when it is stored: inserted, or over an equal key in
  // Overwrite mode, where the present values are freed. Kept or refused,
  // the record keeps its values. The index, or -1 as for the text array.
  static int32_t Insert(SortedU16Array& array, Record& record, int32_t mode) {
    const SortedInsertStep step = DecideSortedInsert(
        SearchSortedByKey<Record>(array.items, record.key, [](const Record& r) -> const uint16_t& { return r.key; }),
        mode);
    if (step.replace) {
      Record& present = array.At(step.index);
      present.key = record.key;
      std::swap(present.values, record.values);
      record.FreeValues();
      return step.index;
    }
    if (!step.insert) return step.index;
    void* slot = array.items.InsertAt(step.index, 1, &record, ElementWord);
    if (slot == nullptr) return -1;
    record.values = EngineArray{};
    return step.index;
  }
};

}  // namespace engine
