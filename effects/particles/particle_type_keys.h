#pragma once
// The particle runtime's type keys: each getter returns its function-static
// key, registered in the type registry the first time it is asked for,
// under its parent's key (or with no parent while that key is unset).
#include "core/reflection/type_key.h"

namespace engine {

// Under the root key: the effect descriptor key, which the effect module
// types, the effect gameplay side and the effect registration use.
TypeKey* GetParticleEffectTypeKey();
// The same key under the name those users ask for.
TypeKey* GetParticleEffectBaseTypeKey();
// Two particle types under the particle effect key.
TypeKey* GetParticleTypeKeyA();
TypeKey* GetParticleTypeKeyB();
// Under the module type key.
TypeKey* GetParticleModuleTypeKey();

// The same keys under the names the effect builder sorts elements by.
inline TypeKey* GetEffectElementTypeKey() { return GetParticleEffectTypeKey(); }
inline TypeKey* GetEmitterElementTypeKey() { return GetParticleTypeKeyA(); }
inline TypeKey* GetEffectElementTypeKeyB() { return GetParticleTypeKeyB(); }

}  // namespace engine
