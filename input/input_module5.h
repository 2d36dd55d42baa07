#pragma once
// The fifth input module's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct InputModule5 {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
