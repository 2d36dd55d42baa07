// The start-up's entry points of the view module (declared by the start-up
// in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "views/view_registry.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(ViewModule)

}  // namespace engine
