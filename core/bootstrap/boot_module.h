#pragma once
// The bootstrap module's entry points, last in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct BootModule {
  // The module's work; nothing yet, so true.
  static bool Init();
  // Init, logging the module's own fatal message before it returns false.
  static bool InitChecked();
  // Safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
