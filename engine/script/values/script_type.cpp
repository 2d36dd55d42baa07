/*
 * Builds script types or turns existing ones into object types, pairing an interned name with the
 * hash that type tests compare.
 */
#include "engine/script/values/script_type.h"

#include "engine/string.h"
#include "engine/script/values/script_class.h"

namespace engine {

namespace {

const char* InternName(std::string_view name) {
  if (name.empty()) return nullptr;
  return InternedString::FromText(TextRef(name)).CStr();
}

}  // namespace

ScriptType::ScriptType(ScriptTypeKind kind, std::string_view name)
    : kind_(static_cast<int32_t>(kind)), name_(InternName(name)), nameHash_(engine::NameHash(name)) {}

void ScriptType::SetObject(std::string_view className) {
  kind_ = static_cast<int32_t>(ScriptTypeKind::Object);
  name_ = InternName(className);
  nameHash_ = engine::NameHash(className);
}

void ScriptType::SetObject(const ScriptClass* scriptClass) {
  SetObject(scriptClass != nullptr ? scriptClass->Name().View() : std::string_view());
  // Has to come after the call above, which stores the hash of the name text.
  if (scriptClass != nullptr) nameHash_ = scriptClass->NameHash();
}

void ScriptType::SetGeneric(const VmHandle& first, const VmHandle& second) {
  typeArguments_[0] = first;
  typeArguments_[1] = second;
  // Or-ed in, so a usable type keeps its mark: 0x10 becomes 0x50.
  flags_ |= GenericFlag;
}

const VmHandle& ScriptType::TypeArgument(int32_t index) const {
  // Static, since the reference returned for an index outside 0..1 must outlive the call.
  static const VmHandle none;
  return index >= 0 && index < MaxTypeArguments ? typeArguments_[index] : none;
}

}  // namespace engine
