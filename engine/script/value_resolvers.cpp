/*
 * Keeps one process-wide list of name and function pointer pairs and searches it linearly.
 * Registration, removal and lookup share that list without a lock. ResolveNamedValue looks the
 * name up again on each call, so a replaced resolver takes effect at the next request.
 */
#include "engine/script/value_resolvers.h"

#include <string>
#include <vector>

namespace engine {

namespace {

struct NamedResolver {
  std::string name;
  ScriptValueResolver resolver;
};

// Built on the first call, so a registration made during static initialisation still finds a
// constructed list.
std::vector<NamedResolver>& Resolvers() {
  static std::vector<NamedResolver> resolvers;
  return resolvers;
}

// The pointer goes into the vector's storage, so it holds only until the next push_back or erase.
NamedResolver* FindEntry(std::string_view name) {
  for (NamedResolver& entry : Resolvers()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool RegisterValueResolver(std::string_view resolverName, ScriptValueResolver resolver) {
  if (resolverName.empty() || resolver == nullptr) return false;
  if (NamedResolver* entry = FindEntry(resolverName)) {
    entry->resolver = resolver;
    return true;
  }
  Resolvers().push_back(NamedResolver{std::string(resolverName), resolver});
  return true;
}

bool UnregisterValueResolver(std::string_view resolverName, ScriptValueResolver resolver) {
  auto& resolvers = Resolvers();
  for (size_t i = 0; i < resolvers.size(); ++i) {
    if (resolvers[i].name != resolverName) continue;
    // Names are unique here, so a mismatch ends the search: a module whose resolver was replaced
    // cannot remove its successor.
    if (resolvers[i].resolver != resolver) return false;
    resolvers.erase(resolvers.begin() + static_cast<long>(i));
    return true;
  }
  return false;
}

ScriptValueResolver FindValueResolver(std::string_view resolverName) {
  const NamedResolver* entry = FindEntry(resolverName);
  return entry != nullptr ? entry->resolver : nullptr;
}

int32_t ValueResolverCount() { return static_cast<int32_t>(Resolvers().size()); }

bool ResolveNamedValue(std::string_view resolverName, ScriptValue* out, std::string_view name, int32_t kind) {
  const ScriptValueResolver resolver = FindValueResolver(resolverName);
  if (resolver == nullptr || out == nullptr) return false;
  resolver(out, name, kind);
  return true;
}

}  // namespace engine
