#include "engine/named_factories.h"

#include <map>
#include <memory>
#include <mutex>

namespace engine {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<NamedFactory>, std::less<>> factories;
};

// Made on first use and never destroyed: start-up initializers of any
// module may register before this file's own statics are built.
Registry& GetRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

bool RegisterNamedFactory(std::string_view name, NamedFactory* factory) {
  std::unique_ptr<NamedFactory> owned(factory);
  if (owned == nullptr || name.empty()) return false;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.factories.emplace(std::string(name), std::move(owned)).second;
}

NamedFactory* FindNamedFactory(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.factories.find(name);
  return it != registry.factories.end() ? it->second.get() : nullptr;
}

}  // namespace engine
