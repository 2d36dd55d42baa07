#pragma once
// The GPU particle effect: an instance drives one GPU particle state (the
// strand field), found through a preset keyed by its model's resource name.
// The state holds its enable bytes (all, reason 0, reason 1) and textures;
// the renderer draws every state of the live list.
#include <cstdint>
#include <vector>

#include "effects/runtime/effect_instance.h"

namespace engine::effects {

struct GpuParticleState {
  class GpuParticleEffectInstance* owner = nullptr;
  void* textures[2] = {};
  uint8_t enabled[3] = {1, 1, 1};  // all, reason 0, reason 1
};

struct GpuParticlePreset {
  EngineString resourceName;
};

// Sorted by resource name (unsigned bytes).
std::vector<GpuParticlePreset>& GpuParticlePresets();
std::vector<GpuParticleState*>& LiveGpuParticleStates();

class GpuParticleEffectInstance : public EffectInstance {
 public:
  ~GpuParticleEffectInstance() override;

  void Reset(DescriptorRef descriptor) override;
  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  void OnPlay() override;
  void OnStop() override;
  void OnHide(int32_t reason, uint8_t state) override;
  void OnShow(int32_t reason, uint8_t state) override;
  void OnDetach() override;

  GpuParticleState* particleState = nullptr;
  EngineString label;
  EngineString modelName;  // the resource name the preset was looked up by
};

struct GpuParticleModule {
  // Registers the GPU particle effect type.
  static bool Init();
  static void Shutdown();
};

}  // namespace engine::effects
