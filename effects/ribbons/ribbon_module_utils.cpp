/*
 * Finds the ribbon module's entry in a small slot table by comparing type ids, and fills one or
 * two integers into a format text; the first lookup may be what allocates the module's id.
 */
#include "effects/ribbons/ribbon_module_utils.h"

#include "effects/particles/text_and_sets.h"
#include "engine/memory.h"

namespace engine {

int32_t GetRibbonModuleTypeId() {
  static const int32_t id = AllocateTypeId();  // a thread-safe once-only initialisation
  return id;
}

void* FindTypedSlot(const TypedSlotTable& table) {
  const int32_t id = GetRibbonModuleTypeId();
  // A count of 6 stops at the fourth entry, and a negative count runs no iteration and gives null.
  const int32_t used = table.count < TypedSlotTable::Capacity ? table.count : TypedSlotTable::Capacity;
  for (int32_t i = 0; i < used; ++i) {
    if (table.entries[i].typeId == id) return table.entries[i].value;
  }
  return nullptr;
}

EngineString* FormatWithInt(EngineString* out, std::string_view format, const int32_t* value) {
  const EngineString arguments[1] = {EngineString::FromInt(*value)};
  *out = FormatPlaceholders(format, arguments, 1);
  return out;
}

EngineString* FormatWithInts(EngineString* out, std::string_view format, const int32_t* first, const int32_t* second) {
  const EngineString arguments[2] = {EngineString::FromInt(*first), EngineString::FromInt(*second)};
  *out = FormatPlaceholders(format, arguments, 2);
  return out;
}

}  // namespace engine
