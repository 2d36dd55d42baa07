#include "effects/runtime/gpu_particle_effect.h"

#include <algorithm>

#include "core/startup/named_handlers.h"
#include "effects/types/effect_types.h"
#include "engine/log.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/scene/model_instance.h"

namespace engine::effects {

namespace {

constinit LogSite g_noPreset(3, "effects", "no GPU particle preset for '{}'");
constinit LogSite g_noRenderTexture(5, "effects", "the GPU particle render texture could not be made");

constexpr char RenderTextureName[] = "gpu particle render texture";
constexpr uint32_t RenderTextureUsage = 4144;

// The index of the preset of that resource name, -1 when none.
int32_t FindPresetIndex(std::string_view name) {
  const std::vector<GpuParticlePreset>& presets = GpuParticlePresets();
  const auto it = std::lower_bound(presets.begin(), presets.end(), name,
                                   [](const GpuParticlePreset& p, std::string_view n) { return p.resourceName.View() < n; });
  if (it == presets.end() || it->resourceName != name) return -1;
  return static_cast<int32_t>(it - presets.begin());
}

bool FindPreset(std::string_view name) { return FindPresetIndex(name) >= 0; }

class GpuParticleHandler : public NamedHandler {
 public:
  EngineString name;
};
GpuParticleHandler* g_handler = nullptr;

GpuParticleStateDraw g_stateDraw = nullptr;
GpuParticleRenderResources g_renderResources;

}  // namespace

GpuParticleGrid::GpuParticleGrid() {
  for (int i = 0; i < 3; ++i) {
    gridA[i] = GpuGridAStart[i];
    gridC[i] = GpuGridCStart[i];
  }
}

std::vector<GpuParticlePreset>& GpuParticlePresets() {
  static std::vector<GpuParticlePreset> presets;
  return presets;
}

std::vector<GpuParticleState*>& LiveGpuParticleStates() {
  static std::vector<GpuParticleState*> states;
  return states;
}

GpuParticleEffectInstance::~GpuParticleEffectInstance() {
  if (particleState != nullptr) {
    // Only this instance's state leaves the live list.
    std::vector<GpuParticleState*>& live = LiveGpuParticleStates();
    live.erase(std::remove(live.begin(), live.end(), particleState), live.end());
    delete particleState;
    particleState = nullptr;
  }
}

void GpuParticleEffectInstance::OnAttach(EffectOwner* owner, SceneNode*) {
  const ModelInstance* model = OwnerModel(owner);
  modelName = model != nullptr ? model->name : EngineString();
  if (!FindPreset(modelName.View())) {
    g_noPreset.Log({modelName.View()});
    return;
  }
  particleState = new GpuParticleState();
  particleState->owner = this;
  LiveGpuParticleStates().push_back(particleState);
}

void GpuParticleEffectInstance::Reset(DescriptorRef newDescriptor) {
  SetDescriptor(static_cast<DescriptorRef&&>(newDescriptor));
  if (particleState == nullptr) return;
  auto* rebuilt = new GpuParticleState();
  rebuilt->owner = this;
  rebuilt->textures[0] = particleState->textures[0];
  rebuilt->textures[1] = particleState->textures[1];
  std::vector<GpuParticleState*>& live = LiveGpuParticleStates();
  const auto it = std::find(live.begin(), live.end(), particleState);
  if (it != live.end()) *it = rebuilt;
  delete particleState;
  particleState = rebuilt;
}

void GpuParticleEffectInstance::OnPlay() {
  if (particleState != nullptr) particleState->enabled[0] = 1;
}

void GpuParticleEffectInstance::OnStop() {
  if (particleState != nullptr) particleState->enabled[0] = 0;
}

void GpuParticleEffectInstance::OnHide(int32_t reason, uint8_t) {
  if (particleState != nullptr && reason >= -1 && reason <= 1) particleState->enabled[1 + reason] = 0;
}

void GpuParticleEffectInstance::OnShow(int32_t reason, uint8_t) {
  if (particleState != nullptr && reason >= -1 && reason <= 1) particleState->enabled[1 + reason] = 1;
}

void GpuParticleEffectInstance::OnDetach() {
  if (particleState != nullptr) particleState->textures[0] = particleState->textures[1] = nullptr;
  delete this;
}

void GpuParticleEffectInstance::ApplyPresetByName() {
  const int32_t index = FindPresetIndex(modelName.View());
  if (index >= 0) ApplyPreset(index);
}

void GpuParticleEffectInstance::ApplyPreset(int32_t index) {
  const std::vector<GpuParticlePreset>& presets = GpuParticlePresets();
  if (index < 0 || static_cast<size_t>(index) >= presets.size()) return;
  const GpuParticlePreset& preset = presets[static_cast<size_t>(index)];
  std::copy(std::begin(preset.gridA), std::end(preset.gridA), grid.gridA);
  std::copy(std::begin(preset.gridB), std::end(preset.gridB), grid.gridB);
  std::copy(std::begin(preset.gridC), std::end(preset.gridC), grid.gridC);
  if (&grid.cells != &preset.cells) grid.cells = preset.cells;
  std::copy(std::begin(preset.block), std::end(preset.block), grid.block);
  grid.value = preset.value;
  grid.state = particleState;
  // The grid image and the state's textures made from it belong to the
  // particle state's field, which holds none yet.
}

bool GpuParticleModule::Init() {
  RegisterGpuParticleEffectType();
  if (g_handler == nullptr) g_handler = new GpuParticleHandler();
  return NamedHandlerRegistry::Register(GpuParticleHandlerName, g_handler);
}

void GpuParticleModule::Shutdown() {
  if (NamedHandlerRegistry::Find(GpuParticleHandlerName) == g_handler) {
    NamedHandlerRegistry::Unregister(GpuParticleHandlerName);
  }
  delete g_handler;
  g_handler = nullptr;
}

void SetGpuParticleStateDraw(GpuParticleStateDraw draw) { g_stateDraw = draw; }

int32_t DrawGpuParticleStates(uint32_t passFlags) {
  if ((passFlags & (1u << 3)) != 0) return 0;
  int32_t drawn = 0;
  for (GpuParticleState* state : LiveGpuParticleStates()) {
    if (g_stateDraw != nullptr) g_stateDraw(state, passFlags);
    ++drawn;
  }
  return drawn;
}

void CreateGpuParticleRenderResources(platform::RenderDevice* device) {
  ReleaseGpuParticleRenderResources(device);
  if (device == nullptr) return;
  g_renderResources.constants = platform::CreateConstantBuffer(device, 0, 0, 0, false);
  g_renderResources.texture = device->Textures()->CreateTexture(RenderTextureName, RenderTextureUsage, 1, nullptr);
  if (g_renderResources.texture == nullptr) g_noRenderTexture.Log();
}

void ReleaseGpuParticleRenderResources(platform::RenderDevice* device) {
  g_renderResources.constants = nullptr;  // the device keeps its constant buffers
  // The texture goes too: each renderer start makes a new one.
  if (g_renderResources.texture != nullptr && device != nullptr) {
    device->Textures()->DestroyTexture(g_renderResources.texture);
  }
  g_renderResources.texture = nullptr;
}

const GpuParticleRenderResources& GetGpuParticleRenderResources() { return g_renderResources; }

}  // namespace engine::effects
