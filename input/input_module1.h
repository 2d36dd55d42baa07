#pragma once
// The input module core's entry points in the module start-up order. It
// registers the LookSettings record type, owns the input singleton
// (input/input_system.h) and the two keyed handler lists
// (input/keyed_handler_lists.h).

namespace engine {

struct ServiceRegistry;

struct InputModule1 {
  // Registers LookSettings; with InputEnabled also makes the input system
  // and starts its devices. True.
  static bool Init(ServiceRegistry* registry);
  // Stops the devices and destroys the input singleton when there is one,
  // releases the registry's members and empties the keyed handler lists;
  // safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
