#pragma once
// The setting writers the network module uses: bools (the core writers,
// under the module's names), arrays of 32-bit integers, and two setting
// fields (a bool, a choice between two texts). The integer
// array writer makes the missing objects of its path, stores the array and
// neither announces the change nor records the written name.
#include <cstdint>
#include <string_view>

#include "core/globals/command_registry.h"
#include "engine/document/member_document.h"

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

// A bool setting under its dotted name in the global settings.
struct BoolSettingField {
  std::string_view name;
  // WriteGlobalSettingBool under the field's name.
  bool Write(const uint8_t* value) const { return WriteGlobalSettingBool(name, value); }
};

// A setting of two choices kept in the global settings as one of two fixed
// texts: choice 0 is `first`, choice 1 is `second`.
struct ChoiceSettingField {
  static constexpr uint8_t kWritten = 1;

  // A string value is what the field reads.
  static bool IsStringDocument(const MemberDocument* value);
  static MemberType DocumentType() { return MemberType::String; }
  // choice := 1 when the value's text is `second` (and not `first`), else 0.
  void Read(const MemberDocument* value);
  // The choice's text (empty for a choice other than 0 and 1) as the text
  // value under the field's name; sets the written flag.
  bool Write();

  std::string_view name;
  std::string_view first;
  std::string_view second;
  int32_t choice = 0;
  uint8_t flags = 0;
};

// The i32 elements of `values` as an array value under the dotted name;
// false (nothing changed) when the path does not resolve.
bool WriteSettingIntArray(CommandRegistry* registry, std::string_view name, const EngineArray& values);
inline bool WriteGlobalSettingIntArray(void*, std::string_view name, const EngineArray& values) {
  return WriteSettingIntArray(nullptr, name, values);
}

}  // namespace engine
