#pragma once
// The transform streams of the snapshot replication's entry points in the
// module start-up order. The node and effect value serializers are not
// registered here but by the session manager's creation
// (RegisterNodeValueSerializers, transform_node_stream.h): they must be in
// place before the first session's values travel, whichever module starts
// first.

namespace engine {

struct ServiceRegistry;

struct TransformStreamModule {
  // Does nothing and returns true.
  static bool Init(ServiceRegistry* registry);
  // Does nothing.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
