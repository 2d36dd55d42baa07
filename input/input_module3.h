#pragma once
// The third input module's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct InputModule3 {
  // Does nothing and returns true.
  static bool Init(ServiceRegistry* registry);
  // Does nothing.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
