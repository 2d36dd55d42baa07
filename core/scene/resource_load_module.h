#pragma once
// Start-up and shutdown of resource loading by name: the script handlers of
// the loader and request classes and of the loader function, the registry
// over the model files and the file service, its per-frame tick and its
// flush when a world's objects are gone.
#include <cstdint>

namespace engine {

struct ServiceRegistry;
class ScriptClass;

// Name hashes the module registers with the script environment.
inline constexpr uint32_t ResourceRequestClassHash = 0x20d0fe71u;
inline constexpr uint32_t ResourceLoaderClassHash = 0xd799f8d5u;
inline constexpr uint32_t GetResourceLoaderHash = 0xf74d8fcfu;

struct ResourceLoadModule {
  // Takes the registry's FileService as the reader (none: every read
  // fails), registers the script handlers when an environment exists,
  // installs a new registry over the current model file store (the old one
  // released) and the tick and flush callbacks. True.
  static bool Init(ServiceRegistry* registry);
  // Releases the registry, unregisters the handlers (with an environment)
  // and takes the callbacks out; safe when Init never ran.
  static void Shutdown(ServiceRegistry* registry);
};

// The script side of the loader classes and function, installed by a
// higher module at its start-up (empty members: the handlers only keep the
// classes). The handlers call them after keeping the class.
struct ResourceScriptBinders {
  void (*defineLoader)(ScriptClass*) = nullptr;
  void (*defineRequest)(ScriptClass*) = nullptr;
  void (*bindFunction)(ScriptClass* globalClass) = nullptr;
};
void SetResourceScriptBinders(const ResourceScriptBinders& binders);

// The classes the handlers were handed (null before, and after shutdown).
ScriptClass* ResourceLoaderClass();
ScriptClass* ResourceRequestClass();

}  // namespace engine
