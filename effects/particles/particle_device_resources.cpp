/*
 * Ties the GPU particle system's state to the life of the render device, and keeps one shared list
 * of draw resources together with its release. Callers fill the list through the reference they
 * are given; the release frees what the entries hold and leaves the list empty for reuse.
 */
#include "effects/particles/particle_device_resources.h"

#include "effects/particles/effect_pass.h"
#include "effects/particles/gpu_particle_system.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {

void CreateParticleDeviceResources() { GetGpuParticleSystem().OnDeviceCreated(); }

void DestroyParticleDeviceResources() {
  ParticleRender::ReleasePassTimers();
  GetGpuParticleSystem().OnDeviceDestroyed();
}

std::vector<ParticleDrawResource>& GetParticleDrawResources() {
  static std::vector<ParticleDrawResource> resources;
  return resources;
}

void ReleaseParticleDrawResources() {
  auto& entries = GetParticleDrawResources();
  for (ParticleDrawResource& entry : entries) {
    // The third buffer and allocation are released only if the third texture is set. The buffers
    // therefore go first, before the second loop clears the textures.
    const int32_t pairs = entry.textures[2] != nullptr ? 3 : 2;
    for (int32_t i = 0; i < pairs; ++i) {
      platform::ReleaseDeviceBuffer(entry.buffers[i]);
      entry.buffers[i] = nullptr;
      ::operator delete(entry.allocations[i]);
      entry.allocations[i] = nullptr;
    }
  }
  for (ParticleDrawResource& entry : entries) {
    for (platform::Texture*& texture : entry.textures) {
      if (texture != nullptr) platform::GetTextureRegister()->ReleaseTexture(texture);
      texture = nullptr;
    }
    std::vector<uint8_t>().swap(entry.array);
    entry.name = EngineString();
  }
  entries.clear();
}

}  // namespace engine
