#pragma once
// The service documents' module settings, read from the settings document
// under their names and written back with their value types.
#include <cstdint>
#include <string_view>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "engine/array.h"
#include "engine/document/member_document.h"

namespace engine {

// The module's settings of the three kinds it has writers for: each stores
// itself under its name through the module's writer of its kind.
class ServiceTextListVariable final : public StringListVariable {
 public:
  using StringListVariable::StringListVariable;
  void Write() override;
};
class ServiceInt64Variable final : public Int64Variable {
 public:
  using Int64Variable::Int64Variable;
  void Write() override;
};
class ServiceDocumentVariable final : public DocumentVariable {
 public:
  using DocumentVariable::DocumentVariable;
  void Write() override;
};

// Names of entries stored without the encoding.
extern ServiceTextListVariable PlainNameSetting;
// A service switch no code of this program reads (kept for the settings file).
extern BoolVariable ServiceDocumentsEnabledSetting;
// Time between item tracker refreshes, in calendar-time units; 0 refreshes
// every frame.
extern ServiceInt64Variable ItemRefreshIntervalSetting;
// The item catalog trackers start with (a document value; null by default).
extern ServiceDocumentVariable ItemCatalogSetting;

// The text under a dotted name of the settings (null: the process's) into
// *out, whatever the value's type; false, logged at level 5 with the name
// and *out unchanged, when nothing is stored there.
bool GetSettingsString(CommandRegistry* settings, std::string_view name, EngineString* out);
// The module's setting writers: the value under the dotted name of the
// document (null: the process's settings document), the objects on the way
// made as needed; nothing is written for a name that does not resolve.
void WriteTextListSetting(MemberDocument* document, std::string_view name, const EngineArray& texts);
void WriteDocumentSetting(MemberDocument* document, std::string_view name, const MemberDocument& value);
void WriteIntegerSetting(MemberDocument* document, std::string_view name, const int64_t* value);

// The same steps under the names other modules call them by: the text with
// its name passed by value, and the writers into the process's settings
// document (the setting itself is not needed).
inline bool GetSettingsStringB(CommandRegistry* settings, std::string_view name, EngineString* out) {
  return GetSettingsString(settings, name, out);
}
inline void WriteTextListSettingGlobal(const void*, std::string_view name, const EngineArray& texts) {
  WriteTextListSetting(nullptr, name, texts);
}
inline void WriteDocumentSettingGlobal(const void*, std::string_view name, const MemberDocument& value) {
  WriteDocumentSetting(nullptr, name, value);
}
inline void WriteIntegerSettingGlobal(const void*, std::string_view name, const int64_t* value) {
  WriteIntegerSetting(nullptr, name, value);
}

// The local user's name in the settings, and the texts standing in for it.
inline constexpr std::string_view LocalUserNameSettingName = "services.localUserName";
extern StringVariable LocalUserNameSetting;
inline constexpr std::string_view LocalUserDefaultName = "Player";
inline constexpr std::string_view LocalUserFallbackName = "Local Player";

}  // namespace engine
