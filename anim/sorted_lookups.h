#pragma once
// The animation module's sorted lookup arrays: texts by their bytes and
// records keyed by a 16-bit unsigned number. Both are searched by halving;
// an insert that meets an equal key acts by its mode:
//   0 overwrite (the present element takes the new value),
//   1 keep the present element (its index is answered),
//   2 insert the new element in front of the present one;
// any other mode answers -1 and changes nothing. A new key goes where the
// search ended. Inserts answer -1 as well when the array cannot grow.
#include <cstdint>

#include "engine/array.h"

namespace engine {

// An EngineArray of `const char*`, ascending in unsigned byte order; a null
// entry compares as the empty text. The array holds the pointers only.
struct SortedCStringArray {
  static constexpr uint32_t ElementWord = ElementWordOf<const char*>();
  // The index of an entry equal to `text`, or -1.
  static int32_t Find(const EngineArray& array, const char* text);
  static int32_t Insert(EngineArray* array, const char* text, int32_t mode);
};

// A record of a SortedU16Array: its key and the plain 8-byte values it owns.
struct U16ValuesRecord {
  static constexpr uint32_t ValueWord = 0x8000008u;
  uint16_t key = 0;
  EngineArray values;
};

// An EngineArray of U16ValuesRecord, ascending by key.
struct SortedU16Array {
  static constexpr uint32_t ElementWord = ElementWordOf<U16ValuesRecord>();
  static int32_t Find(const EngineArray& array, uint16_t key);
  // The record's values move into the array (the record is left with an
  // empty array) when it is inserted, and on an overwrite, where the
  // present record's former values are freed. When nothing is inserted or
  // overwritten the record keeps its values.
  static int32_t Insert(EngineArray* array, U16ValuesRecord* record, int32_t mode);
  // Frees every record's values and the array's storage.
  static void Free(EngineArray* array);
};

}  // namespace engine
