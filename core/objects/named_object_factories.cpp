/*
 * Keeps a table from type name to factory function and builds objects by looking the name up. The
 * table is created on first use, so a module may register before anything else here has run.
 */
#include "core/objects/named_object_factories.h"

#include <string>
#include <unordered_map>

namespace engine {

namespace {

std::unordered_map<std::string, NamedObjectFactory>& Factories() {
  static std::unordered_map<std::string, NamedObjectFactory> factories;
  return factories;
}

}  // namespace

bool RegisterNamedObjectFactory(std::string_view typeName, NamedObjectFactory factory) {
  if (factory == nullptr) return false;
  return Factories().emplace(std::string(typeName), factory).second;
}

void UnregisterNamedObjectFactory(std::string_view typeName) { Factories().erase(std::string(typeName)); }

ScriptRef CreateNamedObject(std::string_view typeName, const NamedObjectParams& params) {
  const auto found = Factories().find(std::string(typeName));
  ScriptRef out;
  // What a factory put in the reference is dropped when it answers false.
  if (found == Factories().end() || !found->second(typeName, params, &out)) return ScriptRef();
  return out;
}

}  // namespace engine
