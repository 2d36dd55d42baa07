#pragma once
// The map HUD's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct MapHudModule {
  // Creates the module's singleton state. On failure it logs the module's own
  // fatal message before it returns false.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
  // Each frame: clears pause bit 1, then updates and advances the views.
  static void UpdateUiFrame();
};

}  // namespace engine
