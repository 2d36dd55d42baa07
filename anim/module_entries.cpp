// The start-up's entry points of the skeletal animation modules (declared by the
// start-up in module_entry_points.h).
#include "anim/animation_module.h"
#include "core/startup/module_entry_points.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(AnimationModule)

}  // namespace engine
