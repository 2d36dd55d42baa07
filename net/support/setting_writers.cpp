#include "net/support/setting_writers.h"

#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/string.h"

namespace engine {

bool WriteSettingIntArray(CommandRegistry* registry, std::string_view name, const EngineArray& values) {
  if (registry == nullptr) registry = GetSettings();
  if (registry == nullptr) return false;
  MemberDocument array = MemberDocument::NewArray();
  for (int32_t i = 0; i < values.count; ++i) {
    MemberDocument::Append(&array, MemberDocument::FromInt(ArrayAt<int32_t>(values, i)));
  }
  SettingsLock lock(registry);
  MemberDocument* parent = nullptr;
  EngineString key;
  if (!ResolveSettingsPath(registry->Document(), name, parent, key) || parent == nullptr) return false;
  return MemberDocument::SetMember(parent, key.View(), static_cast<MemberDocument&&>(array));
}

}  // namespace engine
