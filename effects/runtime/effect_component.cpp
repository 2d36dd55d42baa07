#include "effects/runtime/effect_component.h"

#include "effects/runtime/effect_instance.h"
#include "effects/runtime/effect_object_pool.h"

namespace engine {

EffectComponent::~EffectComponent() { DetachAll(); }

void EffectComponent::SetPool(EffectObjectPool* pool) {
  pool_.Release();
  if (pool != nullptr) pool_.Assign(pool);
}

EffectObjectPool* EffectComponent::Pool() const { return pool_.GetAs<EffectObjectPool>(); }

void EffectComponent::ReplayPlaying() {
  for (EffectInstance* instance : instances) {
    if (instance != nullptr && instance->IsPlaying()) instance->Replay();
  }
}

void EffectComponent::RestartAll() {
  state &= static_cast<uint8_t>(~EffectComponentExpired);
  for (EffectInstance* instance : instances) {
    if (instance != nullptr) instance->Restart();
  }
}

void EffectComponent::SetSpawnValueAll(float value) {
  for (EffectInstance* instance : instances) {
    if (instance != nullptr) instance->SetSpawnValue(value);
  }
}

void EffectComponent::AddInstance(EffectInstance* instance) {
  if (instance != nullptr) instances.push_back(instance);
}

void EffectComponent::DetachAll() {
  std::vector<EffectInstance*> leaving;
  leaving.swap(instances);
  for (EffectInstance* instance : leaving) {
    if (instance != nullptr) instance->Detach();
  }
}

}  // namespace engine
