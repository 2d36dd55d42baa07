#pragma once
// The second input module's entry points in the module start-up order: the
// input bridge (input/bridge/input_bridge.h). Its init runs after the input
// module core's, its shutdown before it.

namespace engine {

struct ServiceRegistry;

struct InputModule2 {
  // InputBridge::Init: false, with the bridge's fatal messages, when a
  // registration step fails.
  static bool Init(ServiceRegistry* registry);
  // InputBridge::Shutdown: shuts the input system down and frees it.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
