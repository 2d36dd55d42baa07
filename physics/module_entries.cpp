// The start-up's entry points of the physics modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "physics/physics_module.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(PhysicsModule)

}  // namespace engine
