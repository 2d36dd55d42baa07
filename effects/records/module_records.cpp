#include "effects/records/module_records.h"

namespace engine {

EFFECT_RECORD_LEVEL_DEFINITIONS(EntryDescriptorBase, CatalogueDescriptor, 0u)
EFFECT_RECORD_LEVEL_DEFINITIONS(EntryDescriptor, EntryDescriptorBase, 0x09e8d38cu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EntryTableModuleDescriptor, EffectDescriptorBase, 0xf65affd4u)
EFFECT_RECORD_LEVEL_DEFINITIONS(NamedModuleListDescriptor, EffectDescriptorBase, 0x87b706bfu)
EFFECT_RECORD_LEVEL_DEFINITIONS(CompoundEffectDescriptor, EffectDescriptorBase, 0xa6a8c6bfu)
EFFECT_RECORD_LEVEL_DEFINITIONS(EffectModuleSetDescriptor, CatalogueDescriptor, 0x32a03147u)

}  // namespace engine
