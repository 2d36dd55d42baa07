#pragma once
// The third input module's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct InputModule3 {
  // The task queue's module (TaskQueueModule::Init); true.
  static bool Init(ServiceRegistry* registry);
  // TaskQueueModule::Shutdown.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
