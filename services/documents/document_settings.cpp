#include "services/documents/document_settings.h"

#include "script/shared/log_emitters.h"

namespace engine {

ServiceTextListVariable PlainNameSetting(TextRef("services.documents.plainNames"));
BoolVariable ServiceDocumentsEnabledSetting(TextRef("services.documents.enabled"), false);
ServiceInt64Variable ItemRefreshIntervalSetting(TextRef("services.documents.itemRefreshInterval"), 0);
ServiceDocumentVariable ItemCatalogSetting(TextRef("services.documents.itemCatalog"));
StringVariable LocalUserNameSetting{TextRef(LocalUserNameSettingName), TextRef(LocalUserDefaultName)};

namespace {

const TypedLogSite<std::string_view> kMissingText(5, "services", "no setting {}");

// Sets `value` under the name's last key; false when the name does not
// resolve.
bool SetUnder(MemberDocument* document, std::string_view name, MemberDocument value) {
  if (document == nullptr) {
    SettingsLock lock(GetSettings());
    MemberDocument* settings = GetSettingsDocument();
    return settings != nullptr && SetUnder(settings, name, std::move(value));
  }
  MemberDocument* parent = nullptr;
  EngineString key;
  if (!ResolveSettingsPath(document, name, parent, key) || parent == nullptr) return false;
  return MemberDocument::SetMember(parent, key.View(), std::move(value));
}

}  // namespace

bool GetSettingsString(CommandRegistry* settings, std::string_view name, EngineString* out) {
  MemberDocument value;
  if (!GetSettingsValue(settings, value, name)) {
    kMissingText.Log(name);
    return false;
  }
  if (out == nullptr) return true;
  // A number or a flag answers its own text, not an empty one.
  const MemberType type = MemberDocument::GetType(&value);
  if (type == MemberType::Number || type == MemberType::Bool) {
    MemberDocument::ToText(&value, *out, MemberTextCompact, 0);
  } else {
    *out = MemberDocument::GetString(&value);
  }
  return true;
}

void WriteTextListSetting(MemberDocument* document, std::string_view name, const EngineArray& texts) {
  MemberDocument array = MemberDocument::NewArray();
  const auto* items = static_cast<const EngineString*>(texts.items);
  for (int32_t i = 0; i < texts.count; ++i) {
    MemberDocument::Append(&array, MemberDocument::FromCString(items[i].CStr()));
  }
  SetUnder(document, name, std::move(array));
}

void WriteDocumentSetting(MemberDocument* document, std::string_view name, const MemberDocument& value) {
  SetUnder(document, name, value);
}

void WriteIntegerSetting(MemberDocument* document, std::string_view name, const int64_t* value) {
  if (value != nullptr) SetUnder(document, name, MemberDocument::FromInt(*value));
}

// Marked written whether or not the name resolved, as every setting is.
void ServiceTextListVariable::Write() {
  WriteTextListSettingGlobal(this, Name().View(), Values());
  MarkWritten();
}

void ServiceInt64Variable::Write() {
  const int64_t value = Value();
  WriteIntegerSettingGlobal(this, Name().View(), &value);
  MarkWritten();
}

void ServiceDocumentVariable::Write() {
  WriteDocumentSettingGlobal(this, Name().View(), Value());
  MarkWritten();
}

}  // namespace engine
