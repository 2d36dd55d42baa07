#include "effects/particles/particle_type_keys.h"

#include "core/reflection/typed_descriptor.h"

namespace engine {

TypeKey* GetParticleEffectTypeKey() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetRootTypeKey());
}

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
