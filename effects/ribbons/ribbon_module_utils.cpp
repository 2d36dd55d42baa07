#include "effects/ribbons/ribbon_module_utils.h"

#include "engine/memory.h"

namespace engine {

int32_t GetRibbonModuleTypeId() {
  static const int32_t id = AllocateTypeId();  // a thread-safe once-only initialisation
  return id;
}

void* FindTypedSlot(const TypedSlotTable& table) {
  const int32_t id = GetRibbonModuleTypeId();
  const int32_t used = table.count < TypedSlotTable::Capacity ? table.count : TypedSlotTable::Capacity;
  for (int32_t i = 0; i < used; ++i) {
    if (table.entries[i].typeId == id) return table.entries[i].value;
  }
  return nullptr;
}

}  // namespace engine
