/*
 * Keeps module texts in a name-ordered map that is made on the first SetModuleText; until then the
 * other calls treat the null map as an empty registry.
 */
#include "platform/scriptvm/module_registry.h"

#include <map>
#include <string>

namespace engine::platform {

struct ScriptModuleRegistry::Impl {
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, EngineString, std::less<>> texts;
};

ScriptModuleRegistry& ScriptModuleRegistry::Get() {
  static ScriptModuleRegistry registry;
  return registry;
}

bool ScriptModuleRegistry::SetModuleText(std::string_view name, std::string_view text) {
  if (name.empty()) return false;
  if (impl_ == nullptr) impl_ = new Impl;
  auto it = impl_->texts.find(name);
  if (it == impl_->texts.end()) {
    impl_->texts.emplace(std::string(name), EngineString(text));
  } else {
    it->second = text;
  }
  return true;
}

const EngineString* ScriptModuleRegistry::FindModuleText(std::string_view name) const {
  if (impl_ == nullptr) return nullptr;
  auto it = impl_->texts.find(name);
  // The pointer stays good while other names are added, and a new text under the same name changes
  // what it shows; Remove or Clear ends it.
  return it != impl_->texts.end() ? &it->second : nullptr;
}

bool ScriptModuleRegistry::Remove(std::string_view name) {
  if (impl_ == nullptr) return false;
  auto it = impl_->texts.find(name);
  if (it == impl_->texts.end()) return false;
  impl_->texts.erase(it);
  return true;
}

int32_t ScriptModuleRegistry::Count() const { return impl_ != nullptr ? static_cast<int32_t>(impl_->texts.size()) : 0; }

void ScriptModuleRegistry::Clear() {
  if (impl_ != nullptr) impl_->texts.clear();
}

EngineString ScriptModuleRegistry::ModuleNameFor(std::string_view objectName) {
  // "door" gives "object:door".
  return EngineString::Concat(ModulePrefix, objectName);
}

}  // namespace engine::platform
