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

// The hash the name tables know a class by: its own, or for a class made
// under a readable name (NameHash of "UiElement", as code that makes its
// own copy of a bound class does) the hash that name stands for, so that
// its members are found by the names the reference gives them.
uint32_t TableHashOf(const ScriptClass* scriptClass) {
  const uint32_t own = scriptClass->NameHash();
  if (FindScriptNameRow(0, own) != nullptr) return own;
  uint32_t named = 0;
  return ClassHashOfName(scriptClass->Name().View(), &named) ? named : own;
}

uint32_t MemberHashOfName(const ScriptClass* scriptClass, std::string_view name) {
  uint32_t hash = 0;
  if (scriptClass == nullptr) return FindScriptNameHash(0, name, &hash) ? hash : NameHash(name);
  for (int32_t depth = 0; scriptClass != nullptr && depth < kMaxDepth; ++depth) {
    if (FindScriptNameHash(TableHashOf(scriptClass), name, &hash)) return hash;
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
    if (const char* name = ScriptMemberName(TableHashOf(scriptClass), memberHash)) return name;
    scriptClass = ParentOf(scriptClass);
  }
  return nullptr;
}

}  // namespace engine::platform
