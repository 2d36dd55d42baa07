/*
 * Starts successfully without using the registry, and shuts down without doing anything.
 */
#include "world/navbuild/nav_build_module1.h"

namespace engine {

bool NavBuildModule1::Init(ServiceRegistry*) { return true; }

void NavBuildModule1::Shutdown(ServiceRegistry*) {}

}  // namespace engine
