#pragma once
// Small services of the particle systems: what kind an emitter descriptor
// is, how long a particle system still emits, and the emitter table's slot
// release and marking for a particle system.
#include <string_view>

#include "effects/runtime/effect_instance.h"
#include "effects/types/type_catalogue.h"

namespace engine {

class EffectInstance;
class EmitterInstance;
class EmitterSettings;
class ParticleSystemInstance;

// Threshold below which times and rates count as none; the start value of
// the remaining time.
inline constexpr float EmissionTimeThreshold = EffectTimeEpsilon;
inline constexpr float RemainingTimeStart = 0.0f;

// By the descriptor's type key (the emitter keys register on first use).
bool IsCpuEmitterDescriptor(const CatalogueDescriptor* descriptor);
bool IsGpuEmitterDescriptor(const CatalogueDescriptor* descriptor);

// One emitter's part of the remaining time: -1 when it never stops on its
// own (a constant or distance rate, a looped or flat rate curve); for a
// rate curve the larger of `result` and the curve's end; else `result`.
float FoldEmissionTime(const EmitterSettings& settings, float result);
// Over the system's CPU emitters: -1 as soon as one never stops.
float GetRemainingTime(const ParticleSystemInstance& system);

// The emitter descriptor that the system's descriptor lists under `key`
// (the first entry of that key); null without a descriptor or such entry.
CatalogueDescriptor* FindEmitterFor(const ParticleSystemInstance* system, std::string_view key);

// The emitter table's services under their particle-system names.
void ReleaseEmitterSlot(EmitterInstance*& emitter);
void MarkEmittersOf(const EffectInstance* system, const EmitterSettings* settings);

}  // namespace engine
