/*
 * Expands the record level definitions of the strand field's descriptor over EffectDescriptorBase.
 */
#include "effects/records/particle_state_records.h"

namespace engine {

EFFECT_RECORD_LEVEL_DEFINITIONS(ParticleStateModuleDescriptor, EffectDescriptorBase, 0x90b53853u)

}  // namespace engine
