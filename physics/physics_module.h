#pragma once
// The physics integration's entry points in the module start-up order.
#include <cstdint>

namespace engine {

struct ServiceRegistry;
class JobNode;
class EntityWorld;

struct PhysicsModule {
  // Job nodes, scene hooks, the collision layer table and the module's
  // registrations, in that order. False when a registration fails (logged;
  // the later ones are skipped) or memory runs out.
  static bool Init(ServiceRegistry* registry);
  // The reverse; safe when the init failed part-way or never ran.
  static void Shutdown(ServiceRegistry* registry);
  // Init and Shutdown without the handler registrations and their removal
  // (the object model's hooks, the rebuild tick, the script classes and the
  // model collision feature).
  static bool InitCore(ServiceRegistry* registry);
  static void ShutdownCore(ServiceRegistry* registry);
  static JobNode* GetStepNode();
  // The node that steps the secondary world in the background; null
  // without the job system's extra pools.
  static JobNode* GetSecondaryStepNode();
  // The world entities with physics components move into (registered by
  // name); null outside init and shutdown.
  static EntityWorld* GetEntityWorld();
  // The node after which readers of the secondary world run.
  static JobNode* GetSecondaryWorldGate();
  static bool IsSecondaryWorldAsync();
  // The view report of the tool windows' first view (view_report.h).
  static void ReportView();
  // Once per frame before the frame's jobs link: whether the secondary
  // world steps in the background (never without the job system's extra
  // pools, in a held frame or without a secondary world).
  static void UpdateStepScheduling();
  // The end of every frame while the module's handlers are registered: the
  // registrations of the shapes the built collision groups hold are told
  // of their groups, and the frame's debug draws are let go.
  static void FrameMaintenance();
  // Registrations done by the last Init (for the shutdown and the tests).
  static int32_t RegistrationsDone();
};

// The module's registrations, in order; a test may make one fail.
using PhysicsRegistration = bool (*)();
void SetPhysicsRegistrationOverride(int32_t index, PhysicsRegistration registration);

}  // namespace engine
