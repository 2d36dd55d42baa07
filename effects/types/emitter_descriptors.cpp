#include "effects/types/emitter_descriptors.h"

namespace engine {

namespace {

// Keys registered on first use: the emitter key under the root, the two
// emitter kinds under it.
TypeKey& Lazy(TypeKey& key, TypeKey* parent) {
  if (!key.IsSet()) {
    if (parent != nullptr && !parent->IsSet()) EnsureTypeKey(parent);
    GetTypeRegistry()->Register(&key, parent);
  }
  return key;
}

TypeKey g_emitterKey;
TypeKey g_cpuKey;
TypeKey g_gpuKey;

}  // namespace

TypeKey& EmitterTypeKey() { return Lazy(g_emitterKey, nullptr); }
TypeKey& CpuEmitterTypeKey() { return Lazy(g_cpuKey, &EmitterTypeKey()); }
TypeKey& GpuEmitterTypeKey() { return Lazy(g_gpuKey, &EmitterTypeKey()); }

const TypeKey* EmitterDescriptorBase::GetTypeKey() const { return &EmitterTypeKey(); }

EFFECT_RECORD_LEVEL_DEFINITIONS(EmitterDescriptorBase, CatalogueDescriptor, 0x50484ad0u)

}  // namespace engine
