#pragma once
// The second message session module's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct MessageSessionModule2 {
  // Creates the module's singleton state. On failure it logs the module's own
  // fatal message before it returns false.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
