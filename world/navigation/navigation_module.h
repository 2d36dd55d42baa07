#pragma once
// The navigation's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct NavigationModule {
  // Creates the module's singleton state. On failure it logs the module's own
  // fatal message before it returns false.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};
// The navigation module's entry pair, by its shorter name.
using NavModule = NavigationModule;

}  // namespace engine
