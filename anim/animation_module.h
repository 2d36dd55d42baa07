#pragma once
// The skeletal animation's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct AnimationModule {
  // Installs the runtime's memory, its record registry (with the runtime's
  // own reader for type 6), the asset folders, the animation system and the
  // per-frame arena reset. False when any of them fails; what was made is
  // undone then.
  static bool Init(ServiceRegistry* registry);
  // Undoes Init in reverse; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
