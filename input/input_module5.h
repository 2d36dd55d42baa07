#pragma once
// The fifth input module's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct InputModule5 {
  // True: scripts load the plug-in when they want one.
  static bool Init(ServiceRegistry* registry);
  // Unloads the plug-in when one is still loaded.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
