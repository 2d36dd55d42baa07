#include "effects/runtime/gpu_particle_effect.h"

#include <algorithm>

#include "effects/types/effect_types.h"
#include "engine/log.h"
#include "render/scene/model_instance.h"

namespace engine::effects {

namespace {

constinit LogSite g_noPreset(3, "effects", "no GPU particle preset for '{}'");

bool FindPreset(std::string_view name) {
  const std::vector<GpuParticlePreset>& presets = GpuParticlePresets();
  const auto it = std::lower_bound(presets.begin(), presets.end(), name,
                                   [](const GpuParticlePreset& p, std::string_view n) { return p.resourceName.View() < n; });
  return it != presets.end() && it->resourceName == name;
}

}  // namespace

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

bool GpuParticleModule::Init() {
  RegisterGpuParticleEffectType();
  return true;
}

void GpuParticleModule::Shutdown() {}

}  // namespace engine::effects
