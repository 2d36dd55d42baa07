#pragma once
// The first input module's entry points in the module start-up order. It
// owns the input singleton (input/input_system.h) and the two keyed handler
// lists (input/keyed_handler_lists.h).

namespace engine {

struct ServiceRegistry;

struct InputModule1 {
  // True. The input singleton is made only while input is enabled, which
  // nothing turns on yet.
  static bool Init(ServiceRegistry* registry);
  // Destroys the input singleton when there is one and empties the keyed
  // handler lists; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
