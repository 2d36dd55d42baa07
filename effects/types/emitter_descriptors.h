#pragma once
// The emitter descriptor classes of the emitter catalogue. The CPU emitter
// descriptor is the particle runtime's EmitterSettings (one class); the GPU
// emitter descriptor holds what the GPU parameter blocks pack.
#include <cstdint>
#include <vector>

#include "core/reflection/type_key.h"
#include "effects/records/curves.h"
#include "effects/records/descriptor_records.h"
#include "effects/types/type_catalogue.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

TypeKey& EmitterTypeKey();
TypeKey& CpuEmitterTypeKey();
TypeKey& GpuEmitterTypeKey();

class EmitterDescriptorBase : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  const TypeKey* GetTypeKey() const override;

  // Nothing of this level is stored.
  template <class Self, class V>
  static void Fields(Self&, V&) {}

  bool enabled = true;
  int32_t emissionMode = 0;  // 0 constant rate, 1 rate over time, 2 ends after its time span
  float timeSpan = 0.0f;
};

// One listed emitter of a particle system: its entry key and descriptor.
struct EmitterEntry {
  EngineString key;
  CatalogueDescriptorRef emitter;
};

}  // namespace engine
