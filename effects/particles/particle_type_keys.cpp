#include "effects/particles/particle_type_keys.h"

#include "core/reflection/typed_descriptor.h"
#include "effects/modules/effect_modules.h"

namespace engine {

// The one key under the root that the effect types hang under: a second
// key of the same place would leave the particle types outside it.
TypeKey* GetParticleEffectTypeKey() { return GetEffectDescriptorTypeKey(); }

TypeKey* GetParticleEffectBaseTypeKey() { return GetParticleEffectTypeKey(); }

TypeKey* GetParticleTypeKeyA() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetParticleEffectTypeKey());
}

TypeKey* GetParticleTypeKeyB() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetParticleEffectTypeKey());
}

TypeKey* GetParticleModuleTypeKey() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetModuleTypeKey());
}

}  // namespace engine
