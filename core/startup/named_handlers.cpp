/*
 * Keeps one process-wide map from names to handler pointers, which it stores but does not delete;
 * lookups copy the name into an EngineString key.
 */
#include "core/startup/named_handlers.h"

#include "engine/hash_map.h"

namespace engine {

namespace {

EngineStringMapOf<NamedHandler*>& Handlers() {
  // Allocated on first use and not deleted here, so it outlasts static destructors.
  static auto* handlers = new EngineStringMapOf<NamedHandler*>();
  return *handlers;
}

}  // namespace

bool NamedHandlerRegistry::Register(std::string_view name, NamedHandler* handler) {
  return Handlers().InsertOrAssign(EngineString(name), handler).it.node != nullptr;
}

bool NamedHandlerRegistry::Unregister(std::string_view name) { return Handlers().EraseKey(EngineString(name)); }

bool NamedHandlerRegistry::Contains(std::string_view name) { return Handlers().Find(EngineString(name)) != nullptr; }

NamedHandler* NamedHandlerRegistry::Find(std::string_view name) {
  // A missing name and a null handler both give null; Contains tells them apart.
  auto* node = Handlers().Find(EngineString(name));
  return node != nullptr ? node->value : nullptr;
}

int32_t NamedHandlerRegistry::Count() { return static_cast<int32_t>(Handlers().Count()); }

}  // namespace engine
