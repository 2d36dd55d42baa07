#pragma once
// The effect component of an object: the instances it runs, its state bits
// and the pool its object returns to.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"

namespace engine {

class EffectInstance;
class EffectObjectPool;

enum EffectComponentStateBits : uint8_t {
  EffectComponentExpired = 1u << 0,
  EffectComponentRunning = 1u << 2,
};

class EffectComponent {
 public:
  EffectComponent() = default;
  ~EffectComponent();
  EffectComponent(const EffectComponent&) = delete;
  EffectComponent& operator=(const EffectComponent&) = delete;

  // Drops the weak reference to the previous pool and keeps one to `pool`.
  void SetPool(EffectObjectPool* pool);
  EffectObjectPool* Pool() const;
  // Replays every instance whose playing bit is set, in list order.
  void ReplayPlaying();
  // A pooled owner handed out again: its expiry is forgotten and each of
  // its instances plays from the start, as a newly made owner's would.
  void RestartAll();
  // Hands every instance the value its object was spawned with (a surface
  // spawn's scale), in list order.
  void SetSpawnValueAll(float value);
  // Takes over an instance; the component detaches it when it goes.
  void AddInstance(EffectInstance* instance);
  // Detaches every instance.
  void DetachAll();

  std::vector<EffectInstance*> instances;
  uint8_t state = 0;

 private:
  WeakRef pool_;
};

}  // namespace engine
