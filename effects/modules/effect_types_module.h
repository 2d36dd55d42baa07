#pragma once
// The effect module types's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct EffectTypesModule {
  // Creates the module's singleton state (false when memory runs out),
  // starts the effect types and registers each type's default descriptor
  // under its type name with the effect type registry.
  static bool Init(ServiceRegistry* registry);
  // Takes the registrations out and destroys the singleton state; safe when
  // the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
