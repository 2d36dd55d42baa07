/*
 * Stores string settings in the settings document under its lock, and sends text to a console or
 * the standard output. `StoreStringSetting` only supplies the process's document; the path lookup
 * and the write happen in `StoreStringSettingAt`.
 */
#include "script/shared/module_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/globals/command_registry.h"
#include "engine/document/member_document.h"
#include "platform/os/console.h"

namespace engine {

void StoreStringSettingAt(MemberDocument* root, const TextRef* name, const EngineString* value) {
  if (root == nullptr || name == nullptr || value == nullptr) return;
  // Held across both the lookup and the write, because `parent` points into the document and must
  // still be valid when the member is set.
  SettingsLock lock(GetSettings());
  MemberDocument* parent = nullptr;
  EngineString key;
  if (!ResolveSettingsPath(root, name->View(), parent, key) || parent == nullptr) return;
  MemberDocument::SetMember(parent, key.View(), MemberDocument::FromCString(value->CStr()));
}

void StoreStringSetting(void*, const TextRef* name, const EngineString* value) {
  StoreStringSettingAt(GetSettingsDocument(), name, value);
}

void WriteTextToConsole(TextRef* text) {
  if (text == nullptr) return;
  // Only -1 asks for measuring, and null characters then store 0. Another negative length, such as
  // -5, stays in `text` and writes nothing.
  if (text->length == -1) text->length = text->characters != nullptr ? static_cast<int64_t>(std::strlen(text->characters)) : 0;
  const char* characters = text->characters != nullptr ? text->characters : "";
  // One write of at most the console's 32-bit length.
  const size_t length = text->length > 0 ? std::min<size_t>(static_cast<size_t>(text->length), UINT32_MAX) : 0;
  if (platform::AttachConsole(platform::AttachParentProcess)) {
    platform::WriteConsole(platform::GetStandardHandle(platform::StandardOutputHandleNumber), characters,
                           static_cast<uint32_t>(length));
    platform::FreeConsole();
    return;
  }
  std::fwrite(characters, 1, length, stdout);
}

}  // namespace engine
