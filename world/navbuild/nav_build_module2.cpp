/*
 * Reports success at start without touching the registry; shutdown does nothing.
 */
#include "world/navbuild/nav_build_module2.h"

namespace engine {

bool NavBuildModule2::Init(ServiceRegistry*) { return true; }

void NavBuildModule2::Shutdown(ServiceRegistry*) {}

}  // namespace engine
