/*
 * Lends the physics runtime one view of the loaded mesh through callbacks: the first makes it, the
 * second appends its interface to the runtime's array and the third lets it go. The view counts
 * its world and mediator when made and stays with them even if another mesh is loaded, until it is
 * released and made anew.
 */
#include "world/navigation/nav_mesh_view.h"

#include "physics/physics_runtime.h"
#include "world/navigation/nav_mesh_instance.h"

namespace engine {

namespace {

NavMeshView* g_view = nullptr;

// A second call keeps the view there is: the runtime asks once per set-up.
void CreateView() {
  if (g_view != nullptr) return;
  g_view = new NavMeshView();
}

void AddViewInterface(void* interfaces) {
  auto* array = static_cast<nav::MiddlewareArray*>(interfaces);
  if (g_view == nullptr || array == nullptr) return;
  // The stored pointer leads into the view itself, so it is good only while the view lives. If the
  // array cannot grow, nothing is added.
  if (void* slot = array->Grow(sizeof(void*))) *static_cast<NavMeshView::Interface**>(slot) = &g_view->face;
}

void ReleaseView(uintptr_t, uintptr_t, uintptr_t, void*) {
  // The global is cleared first, so code run by the release finds no view.
  NavMeshView* view = g_view;
  g_view = nullptr;
  nav::ReleaseLibraryReference(view);
}

void SpareHook() {}

}  // namespace

NavMeshView::NavMeshView() {
  face.owner = this;
  NavMeshInstance* instance = GetLoadedMeshInstance();
  if (instance == nullptr || instance->world == nullptr) return;
  world = instance->world;
  nav::AddLibraryReference(world);
  mediator = world->mediator;
  nav::AddLibraryReference(mediator);
}

NavMeshView::~NavMeshView() {
  nav::ReleaseLibraryReference(mediator);
  nav::ReleaseLibraryReference(world);
}

NavMeshView* GetNavMeshView() { return g_view; }

void InstallNavMeshViewHooks() {
  SetPhysicsCallbackA(&CreateView);
  SetPhysicsCallbackB(&AddViewInterface);
  SetPhysicsCallbackC(&ReleaseView);
  SetPhysicsCallbackD(&SpareHook);
}

void RemoveNavMeshViewHooks() {
  const PhysicsNavViewHooks& hooks = GetPhysicsNavViewHooks();
  // Each slot is compared first, so a callback installed by someone else stays.
  if (hooks.create == &CreateView) SetPhysicsCallbackA(nullptr);
  if (hooks.addInterface == &AddViewInterface) SetPhysicsCallbackB(nullptr);
  if (hooks.release == &ReleaseView) SetPhysicsCallbackC(nullptr);
  if (hooks.spare == &SpareHook) SetPhysicsCallbackD(nullptr);
  ReleaseView(0, 0, 0, nullptr);
}

}  // namespace engine
