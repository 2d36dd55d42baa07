#pragma once
// The transform streams of the snapshot replication's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct TransformStreamModule {
  // Does nothing and returns true.
  static bool Init(ServiceRegistry* registry);
  // Does nothing.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
