/*
 * Supplies the record-level definitions of three descriptor classes, each naming its direct base
 * and its own constant.
 */
#include "effects/types/effect_descriptors.h"

namespace engine {

EFFECT_RECORD_LEVEL_DEFINITIONS(EffectDescriptorBase, CatalogueDescriptor, 0x5b81557eu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EffectModuleDescriptor, EffectDescriptorBase, 0x865c5296u)
EFFECT_RECORD_LEVEL_DEFINITIONS(ParticleSystemDescriptor, EffectModuleDescriptor, 0x32ac0366u)

}  // namespace engine
