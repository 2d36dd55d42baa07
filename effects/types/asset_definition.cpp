#include "effects/types/asset_definition.h"

namespace engine {

// A level of its own over the typed descriptor, which has no lead: the lead
// is the constant alone.
EFFECT_RECORD_LEVEL_DEFINITIONS(EffectAssetDefinition, CatalogueDescriptor, 0x35f73189u)

CatalogueDescriptorRef CreateEffectAssetDefinition() {
  return CatalogueDescriptorRef::Adopt(MakeDescriptor<EffectAssetDefinition>());
}

}  // namespace engine
