#pragma once
// The ribbon module's type id and its entry in a scene node's per-type slot
// table (four entries {type id, value} and the number in use).
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine {

struct TypedSlotTable {
  static constexpr int32_t Capacity = 4;
  struct Entry {
    int32_t typeId = -1;
    void* value = nullptr;
  };
  Entry entries[Capacity];
  int32_t count = 0;
};

// Taken once from the engine's type ids, on whichever thread asks first.
int32_t GetRibbonModuleTypeId();
// The value of the module's entry among the entries in use; null when there
// is none (a count outside 0..4 reads as what the table can hold).
void* FindTypedSlot(const TypedSlotTable& table);

// A text of at most Capacity characters kept in place; construction only
// empties it (the characters are left as they are).
struct FixedTextBuffer {
  static constexpr int32_t Capacity = 4096;
  char characters[Capacity];
  int32_t length;
  FixedTextBuffer() : length(0) {}
};

// The format text with `%1` (and `%2`) replaced by the decimal texts of the
// values, in argument order; written to *out, which is returned.
EngineString* FormatWithInt(EngineString* out, std::string_view format, const int32_t* value);
EngineString* FormatWithInts(EngineString* out, std::string_view format, const int32_t* first, const int32_t* second);

}  // namespace engine
