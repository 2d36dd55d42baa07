/*
 * Stores integer arrays and two-way choices in a settings registry; the array writer resolves the
 * path itself, while the choice goes through WriteStringSetting.
 */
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
  // The array is built before the lock is taken. The lock lasts until the return because parent
  // points into the document.
  SettingsLock lock(registry);
  MemberDocument* parent = nullptr;
  EngineString key;
  if (!ResolveSettingsPath(registry->Document(), name, parent, key) || parent == nullptr) return false;
  return MemberDocument::SetMember(parent, key.View(), static_cast<MemberDocument&&>(array));
}

bool ChoiceSettingField::IsStringDocument(const MemberDocument* value) {
  return value != nullptr && MemberDocument::GetType(value) == MemberType::String;
}

void ChoiceSettingField::Read(const MemberDocument* value) {
  const std::string_view text = IsStringDocument(value) ? MemberDocument::GetStringView(value) : std::string_view();
  // If both texts are equal the choice is 0. A missing or non-string value is compared as empty
  // text.
  choice = text == second && text != first ? 1 : 0;
}

bool ChoiceSettingField::Write() {
  const std::string_view text = choice == 0 ? first : choice == 1 ? second : std::string_view();
  // Set before the write, so it stays set even when storing fails.
  flags |= kWritten;
  return WriteStringSetting(nullptr, name, text);
}

}  // namespace engine
