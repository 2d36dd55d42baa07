#pragma once
// The GPU particle effect: an instance drives one GPU particle state (the
// strand field), found through a preset keyed by its model's resource name.
// The state holds its enable bytes (all, reason 0, reason 1) and textures;
// the renderer draws every state of the live list.
#include <cstdint>
#include <vector>

#include "effects/runtime/effect_instance.h"

namespace engine::platform {
class ConstantBuffer;
class RenderDevice;
class Texture;
}  // namespace engine::platform

namespace engine::effects {

struct GpuParticleState {
  class GpuParticleEffectInstance* owner = nullptr;
  void* textures[2] = {};
  uint8_t enabled[3] = {1, 1, 1};  // all, reason 0, reason 1
};

// A cell of a preset's grid.
struct GpuParticleGridCell {
  const void* data = nullptr;
  int32_t count = 0;
};

// What a preset gives the grid operations of the particle state.
struct GpuParticleGridValues {
  std::vector<GpuParticleGridCell> cells;
  float gridA[4] = {};
  float gridB[4] = {};
  float gridC[4] = {};
  float block[4] = {};
  int32_t value = 0;
};

struct GpuParticlePreset : GpuParticleGridValues {
  EngineString resourceName;
};

// The record the particle state's grid operations take: the state (null
// until a preset is applied) and the preset's values.
struct GpuParticleGrid : GpuParticleGridValues {
  GpuParticleGrid();
  GpuParticleState* state = nullptr;
};
inline constexpr float GpuGridAStart[3] = {1.0f, 1.0f, 1.0f};
inline constexpr float GpuGridCStart[3] = {0.0f, 0.0f, 0.0f};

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
  // The preset of the attached model's resource name (none: nothing), or
  // the one at `index` (outside the table: nothing).
  void ApplyPresetByName();
  void ApplyPreset(int32_t index);

  GpuParticleState* particleState = nullptr;
  GpuParticleGrid grid;
  EngineString label;
  EngineString modelName;  // the resource name the preset was looked up by
};

// The module's named handler (what it does lies outside the module).
inline constexpr char GpuParticleHandlerName[] = "gpu particles";

struct GpuParticleModule {
  // Registers the GPU particle effect type and the named handler.
  static bool Init();
  // Unregisters the handler (and frees it).
  static void Shutdown();
};

// The renderer's draw of the live states: nothing when bit 3 of the pass's
// flag word is set; otherwise the particle runtime's draw of each state, in
// order. Returns the states drawn.
using GpuParticleStateDraw = void (*)(GpuParticleState* state, uint32_t passFlags);
void SetGpuParticleStateDraw(GpuParticleStateDraw draw);
int32_t DrawGpuParticleStates(uint32_t passFlags);

// The renderer's start-up and shutdown hooks: a constant buffer and the
// module's render texture (a failed texture is logged and drawn without).
struct GpuParticleRenderResources {
  platform::ConstantBuffer* constants = nullptr;
  platform::Texture* texture = nullptr;
};
void CreateGpuParticleRenderResources(platform::RenderDevice* device);
void ReleaseGpuParticleRenderResources(platform::RenderDevice* device);
const GpuParticleRenderResources& GetGpuParticleRenderResources();

}  // namespace engine::effects
