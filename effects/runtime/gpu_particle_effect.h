#pragma once
// The GPU particle effect: an instance drives one GPU particle state (the
// strand field), found through a preset keyed by its model's resource name.
// The state holds its enable bytes (all, reason 0, reason 1) and textures;
// the renderer draws every state of the live list.
#include <cstdint>
#include <vector>

#include "effects/runtime/effect_instance.h"
#include "effects/strands/strand_frame.h"

namespace engine {
class DocumentTable;
}

namespace engine::platform {
class CommandContext;
class ConstantBuffer;
class RenderDevice;
class Texture;
}  // namespace engine::platform

namespace engine {

struct GpuParticleState {
  class GpuParticleEffectInstance* owner = nullptr;
  void* textures[2] = {};
  uint8_t enabled[3] = {1, 1, 1};  // all, reason 0, reason 1
  // The strand field the state runs (null: its models are not loaded) and
  // the descriptor's values it runs with.
  StrandField* field = nullptr;
  StrandFieldParams params;
  bool Enabled() const { return enabled[0] != 0 && enabled[1] != 0 && enabled[2] != 0; }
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
  // The strand cells over their grid, and the world bounds of the cells.
  StrandGrid strandGrid;
  std::vector<StrandCell> strandCells;
  float strandBounds[6] = {};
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

  void Reset(CatalogueDescriptorRef descriptor) override;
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
  // The state's frame: phase, instance lists, growth and events.
  void Update(EffectOwner* owner, float frameTime) override;
  // The grid block of the applied preset.
  StrandGridBlock GridBlock();

  GpuParticleState* particleState = nullptr;
  GpuParticleGrid grid;
  EngineString label;
  EngineString modelName;  // the resource name the preset was looked up by
};

// The presets of the world data (document form, ReadStrandPreset's keys
// under each resource name), sorted by name; a later load replaces the table.
// Bounded: at most MaxGpuParticlePresets are kept.
inline constexpr int32_t MaxGpuParticlePresets = 1024;
int32_t LoadGpuParticlePresets(const DocumentTable& root);
// The world-loaded hook: every live state applies its preset again, then
// the table is emptied.
void ReleaseStrandFieldPresets();
// Fills the noise bytes (and uploads them when the noise texture exists)
// and installs ReleaseStrandFieldPresets; always true.
bool InitStrandNoise();
void ShutdownStrandNoise();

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
using GpuParticleStateDraw = void (*)(GpuParticleState* state, uint32_t passFlags,
                                      platform::CommandContext* context, int32_t viewSlot);
void SetGpuParticleStateDraw(GpuParticleStateDraw draw);
int32_t DrawGpuParticleStates(uint32_t passFlags, platform::CommandContext* context = nullptr, int32_t viewSlot = 0);
// The module's draw of a state: its strand field in that view (issued to
// the frame's effects target for the view). The number of strands drawn.
int32_t DrawStrandState(GpuParticleState* state, int32_t viewSlot);
void DrawStrandStateHook(GpuParticleState* state, uint32_t passFlags, platform::CommandContext* context,
                         int32_t viewSlot);

// The renderer's start-up and shutdown hooks: a constant buffer and the
// module's render texture (a failed texture is logged and drawn without).
struct GpuParticleRenderResources {
  platform::ConstantBuffer* constants = nullptr;
  platform::Texture* texture = nullptr;
};
void CreateGpuParticleRenderResources(platform::RenderDevice* device);
void ReleaseGpuParticleRenderResources(platform::RenderDevice* device);
const GpuParticleRenderResources& GetGpuParticleRenderResources();

}  // namespace engine
