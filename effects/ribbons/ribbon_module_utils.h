#pragma once
// The ribbon module's type id and its entry in a scene node's per-type slot
// table (four entries {type id, value} and the number in use).
#include <cstdint>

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

}  // namespace engine
