#pragma once
// The setting writers the network module uses: bools (the core writers,
// under the module's names) and arrays of 32-bit integers. The integer
// array writer makes the missing objects of its path, stores the array and
// neither announces the change nor records the written name.
#include <cstdint>
#include <string_view>

#include "core/globals/command_registry.h"

namespace engine {

struct EngineArray;

// Stores, announces and records the name (also when no parent exists).
inline bool WriteSettingBool(CommandRegistry* registry, std::string_view name, const uint8_t* value) {
  return WriteBoolSetting(registry, name, *value != 0, true);
}
// The same without recording the name.
inline bool WriteSettingBoolQuiet(CommandRegistry* registry, std::string_view name, const uint8_t* value) {
  return WriteBoolSetting(registry, name, *value != 0, false);
}
inline bool WriteGlobalSettingBool(std::string_view name, const uint8_t* value) {
  return WriteBoolSetting(nullptr, name, *value != 0, true);
}

// The i32 elements of `values` as an array value under the dotted name;
// false (nothing changed) when the path does not resolve.
bool WriteSettingIntArray(CommandRegistry* registry, std::string_view name, const EngineArray& values);
inline bool WriteGlobalSettingIntArray(void*, std::string_view name, const EngineArray& values) {
  return WriteSettingIntArray(nullptr, name, values);
}

}  // namespace engine
