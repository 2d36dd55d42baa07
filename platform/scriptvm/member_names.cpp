#include "platform/scriptvm/member_names.h"

#include "engine/hash.h"
#include "engine/script/script_names.h"
#include "platform/scriptvm/class_layout.h"

namespace engine::platform {

namespace {
// Declared parents form a chain; the bound keeps a mistaken cycle finite.
constexpr int32_t kMaxDepth = 64;

const ScriptClass* ParentOf(const ScriptClass* scriptClass) {
  const ClassLayout* layout = FindLayout(scriptClass);
  return layout != nullptr ? layout->Parent().Get() : nullptr;
}
}  // namespace

uint32_t MemberHashOfName(const ScriptClass* scriptClass, std::string_view name) {
  uint32_t hash = 0;
  if (scriptClass == nullptr) return FindScriptNameHash(0, name, &hash) ? hash : NameHash(name);
  for (int32_t depth = 0; scriptClass != nullptr && depth < kMaxDepth; ++depth) {
    if (FindScriptNameHash(scriptClass->NameHash(), name, &hash)) return hash;
    scriptClass = ParentOf(scriptClass);
  }
  return NameHash(name);
}

bool ClassHashOfName(std::string_view name, uint32_t* classHash) {
  uint32_t hash = 0;
  if (!FindScriptNameHash(0, name, &hash)) return false;
  const ScriptNameRow* row = FindScriptNameRow(0, hash);
  if (row == nullptr || row->kind != ScriptNameKind::Class) return false;
  *classHash = hash;
  return true;
}

const char* ReadableClassName(const ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return "";
  const char* name = ScriptClassName(scriptClass->NameHash());
  return name != nullptr ? name : scriptClass->Name().CStr();
}

const char* ReadableMemberName(const ScriptClass* scriptClass, uint32_t memberHash) {
  if (scriptClass == nullptr) return ScriptMemberName(0, memberHash);
  for (int32_t depth = 0; scriptClass != nullptr && depth < kMaxDepth; ++depth) {
    if (const char* name = ScriptMemberName(scriptClass->NameHash(), memberHash)) return name;
    scriptClass = ParentOf(scriptClass);
  }
  return nullptr;
}

}  // namespace engine::platform
