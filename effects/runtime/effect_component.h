#pragma once
// The effect component of an object: the instances it runs, its state bits
// and the pool its object returns to. An object of the object model keeps
// its effects in its effect list; its component is a view of that list
// (made on first use and kept beside it): the list's instances are the
// component's, and the state bits are the list's own hand-on bits, so an
// expired effect hands its owner on and a running one holds it for the
// frame. A component that is no list's view keeps instances of its own.
#include <cstdint>
#include <vector>

#include "core/components/effect_list.h"
#include "engine/weak_ref.h"

namespace engine {

class EffectInstance;
class EffectObjectPool;

// The same bits as the effect list's hand-on (bit 0) and keep (bit 2).
enum EffectComponentStateBits : uint8_t {
  EffectComponentExpired = EffectListComponent::HandOnBit,
  EffectComponentRunning = EffectListComponent::KeepBit,
};

class EffectComponent : public EffectListAttachment {
 public:
  EffectComponent() = default;
  explicit EffectComponent(EffectListComponent* list) : list_(list) {}
  ~EffectComponent() override;
  EffectComponent(const EffectComponent&) = delete;
  EffectComponent& operator=(const EffectComponent&) = delete;

  // The view kept beside `list`, made on first use; null without a list.
  static EffectComponent* OfList(EffectListComponent* list);

  // Drops the weak reference to the previous pool and keeps one to `pool`.
  void SetPool(EffectObjectPool* pool);
  EffectObjectPool* Pool() const;
  // The effect instances, in list order (a list's entries the effect
  // system did not make are left out).
  std::vector<EffectInstance*> Instances() const;
  // Replays every instance whose playing bit is set, in list order.
  void ReplayPlaying();
  // A pooled owner handed out again: its expiry is forgotten and each of
  // its instances plays from the start, as a newly made owner's would.
  void RestartAll();
  // Hands every instance the value its object was spawned with (a surface
  // spawn's scale), in list order.
  void SetSpawnValueAll(float value);
  // Takes over an instance; the component detaches it when it goes. A
  // list's view leaves that to the list.
  void AddInstance(EffectInstance* instance);
  // Detaches every instance (a list's view: the list releases them).
  void DetachAll();

  uint8_t State() const;
  void MarkState(uint8_t bits);
  void ClearState(uint8_t bits);

  // The instances of a component that is no list's view.
  std::vector<EffectInstance*> instances;

 private:
  EffectListComponent* list_ = nullptr;
  uint8_t state_ = 0;
  WeakRef pool_;
};

}  // namespace engine
