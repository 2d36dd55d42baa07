/*
 * Serves the same requests from either of two stores: the instances and flags of an effect list,
 * or the component's own when it was made without one. The list pointer is fixed at construction,
 * and the methods branch on it. Replay and spawn value calls walk the snapshot that Instances
 * returns, while restarting and detaching on a view are handed to the list.
 */
#include "effects/runtime/effect_component.h"

#include "effects/runtime/effect_instance.h"
#include "effects/runtime/effect_object_pool.h"
#include "effects/runtime/listed_effects.h"

namespace engine {

EffectComponent::~EffectComponent() {
  if (list_ == nullptr) DetachAll();
}

EffectComponent* EffectComponent::OfList(EffectListComponent* list) {
  if (list == nullptr) return nullptr;
  if (auto* kept = dynamic_cast<EffectComponent*>(list->Attachment())) return kept;
  return dynamic_cast<EffectComponent*>(list->KeepAttachment(new EffectComponent(list)));
}

void EffectComponent::SetPool(EffectObjectPool* pool) {
  pool_.Release();
  if (pool != nullptr) pool_.Assign(pool);
}

EffectObjectPool* EffectComponent::Pool() const { return pool_.GetAs<EffectObjectPool>(); }

// Returns a copy, so a callee that changes the store does not upset the caller's loop; the
// instances pointed to must still stay alive.
std::vector<EffectInstance*> EffectComponent::Instances() const {
  if (list_ == nullptr) return instances;
  std::vector<EffectInstance*> made;
  made.reserve(list_->instances.size());
  for (ListedEffect* listed : list_->instances) {
    if (EffectInstance* instance = listed != nullptr ? InstanceOfListed(listed) : nullptr) made.push_back(instance);
  }
  return made;
}

void EffectComponent::ReplayPlaying() {
  for (EffectInstance* instance : Instances()) {
    if (instance != nullptr && instance->IsPlaying()) instance->Replay();
  }
}

void EffectComponent::RestartAll() {
  ClearState(EffectComponentExpired);
  if (list_ != nullptr) {
    // Through the list, so that its running bits follow and a handed-on
    // owner is updated again.
    list_->RestartEach();
    return;
  }
  for (EffectInstance* instance : instances) {
    if (instance != nullptr) instance->Restart();
  }
}

void EffectComponent::SetSpawnValueAll(float value) {
  for (EffectInstance* instance : Instances()) {
    if (instance != nullptr) instance->SetSpawnValue(value);
  }
}

// A view ignores the call, and the instance stays with the caller. Add an instance once only,
// since DetachAll calls Detach once per entry.
void EffectComponent::AddInstance(EffectInstance* instance) {
  if (instance != nullptr && list_ == nullptr) instances.push_back(instance);
}

void EffectComponent::DetachAll() {
  if (list_ != nullptr) {
    // The list owns its instances: it stops and releases them once.
    list_->Clear();
    return;
  }
  std::vector<EffectInstance*> leaving;
  // Emptied before the first Detach, so a call back into this component finds no instances.
  leaving.swap(instances);
  for (EffectInstance* instance : leaving) {
    if (instance != nullptr) instance->Detach();
  }
}

// Other bits that the list's flags may hold are masked out: flags of 7 read as 5.
uint8_t EffectComponent::State() const {
  constexpr uint8_t bits = EffectComponentExpired | EffectComponentRunning;
  return static_cast<uint8_t>((list_ != nullptr ? list_->flags : state_) & bits);
}

void EffectComponent::MarkState(uint8_t bits) {
  if (list_ != nullptr) {
    list_->flags |= bits;
  } else {
    state_ |= bits;
  }
}

void EffectComponent::ClearState(uint8_t bits) {
  if (list_ != nullptr) {
    list_->flags &= static_cast<uint8_t>(~bits);
  } else {
    state_ &= static_cast<uint8_t>(~bits);
  }
}

}  // namespace engine
