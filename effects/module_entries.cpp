// The start-up's entry points of the effects modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/modules/effect_types_module.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(ParticleEffectModule)
ENGINE_MODULE_ENTRY_POINTS(EffectTypesModule)

}  // namespace engine
