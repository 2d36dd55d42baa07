/*
 * Sorts emitter descriptors by kind, folds the emission time of a system's emitters into one
 * number and finds a descriptor by entry key. FoldEmissionTime runs emitter after emitter with the
 * result passed along, so a loop must stop at -1: a later rate curve would raise it again through
 * the maximum. The last two functions hand over to the emitter table.
 */
#include "effects/runtime/particle_support.h"

#include <algorithm>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/types/emitter_descriptors.h"

namespace engine {

namespace {

// Starts at 0, so a curve with samples -2 and -1 gives 0 and counts as flat.
float CurveAmount(const FloatCurve& curve) {
  float amount = 0.0f;
  for (float sample : curve.samples) amount = std::max(amount, sample);
  return amount;
}

}  // namespace

bool IsCpuEmitterDescriptor(const CatalogueDescriptor* d) {
  const TypeKey* key = d != nullptr ? d->GetTypeKey() : nullptr;
  // The cast is tested as well as the key, so callers may use static_cast to EmitterSettings after
  // a true result.
  return key != nullptr && key->IsA(CpuEmitterTypeKey()) && dynamic_cast<const EmitterSettings*>(d) != nullptr;
}

bool IsGpuEmitterDescriptor(const CatalogueDescriptor* d) {
  const TypeKey* key = d != nullptr ? d->GetTypeKey() : nullptr;
  return key != nullptr && key->IsA(GpuEmitterTypeKey()) && dynamic_cast<const GpuEmitterDescriptor*>(d) != nullptr;
}

float FoldEmissionTime(const EmitterSettings& e, float result) {
  if (e.emissionMode == 0 && e.constantRate > EmissionTimeThreshold) return -1.0f;
  if (e.distanceRate > EmissionTimeThreshold) return -1.0f;
  if (e.emissionMode != 1) return result;
  if (e.loopEmission || !e.rateCurve || CurveAmount(*e.rateCurve.Get()) <= EmissionTimeThreshold) return -1.0f;
  // With a result of 1 so far, a curve that starts at 0.5 and is 2 long gives 2.5.
  return std::max(result, e.rateCurve->start + e.rateCurve->length);
}

float GetRemainingTime(const ParticleSystemInstance& system) {
  float result = RemainingTimeStart;
  for (const EmitterInstance* emitter : system.cpuEmitters) {
    if (emitter == nullptr || emitter->settings == nullptr) continue;
    result = FoldEmissionTime(*emitter->settings, result);
    if (result < 0.0f) return -1.0f;
  }
  return result;
}

CatalogueDescriptor* FindEmitterFor(const ParticleSystemInstance* system, std::string_view key) {
  const ParticleSystemDescriptor* d = system != nullptr ? system->SystemDescriptor() : nullptr;
  if (d == nullptr) return nullptr;
  for (const EmitterEntry& entry : d->emitters) {
    if (entry.key == key) return entry.emitter.Get();
  }
  return nullptr;
}

void ReleaseEmitterSlot(EmitterInstance*& emitter) { GetEmitterTable().ReleaseSlot(emitter); }

void MarkEmittersOf(const EffectInstance* system, const EmitterSettings* settings) {
  GetEmitterTable().MarkEmittersOf(system, settings);
}

}  // namespace engine
