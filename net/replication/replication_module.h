#pragma once
// The network module's entry points in the module start-up order: it brings
// up the session manager, makes the network frame node and registers the
// binders of the two global functions that bind and unbind its link.

namespace engine {

struct ServiceRegistry;

struct ReplicationModule {
  // False, with LogFatal and nothing created, when the session manager
  // does not start; true otherwise, also when the frame node could not be
  // allocated (the module then runs without one).
  static bool Init(ServiceRegistry* registry);
  // Init with another session start, for the failure path.
  static bool InitWith(bool (*startSession)());
  // Deletes the node, then shuts the session manager down.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
