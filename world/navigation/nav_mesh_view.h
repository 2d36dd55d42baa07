#pragma once
// The navigation's view of its loaded mesh for the physics runtime: a
// library object that holds the mesh's library world and, when there is
// one, its query mediator, with an interface part the runtime collects.
// The module installs the four hooks of the view into the physics
// integration's slots once its last sub-init has run, and takes them out
// again at shutdown.
#include <cstdint>

#include "world/navigation/nav_types.h"

namespace engine {

class NavMeshView final : public nav::LibraryObject {
 public:
  // What the runtime holds of the view.
  struct Interface {
    NavMeshView* owner = nullptr;
  };
  NavMeshView();
  ~NavMeshView() override;

  nav::NavLibraryWorld* world = nullptr;         // counted; null without a loaded mesh
  nav::NavQueryMediator* mediator = nullptr;     // counted; null when the world has none
  Interface face;
};

// The view the first hook made (null before it or after the third).
NavMeshView* GetNavMeshView();

void InstallNavMeshViewHooks();
// Clears the slots that still hold the module's hooks and lets a remaining
// view go.
void RemoveNavMeshViewHooks();

}  // namespace engine
