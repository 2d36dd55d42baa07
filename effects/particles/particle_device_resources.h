#pragma once
// The particle renderer's start and stop with the render device (the GPU
// particle system's state; the pools, constants and timers are the drawing
// device's, render/scenedraw) and the release of the effect modules' draw
// resources.
#include <cstdint>
#include <vector>

#include "engine/string.h"

namespace engine::platform {
class DeviceBuffer;
class Texture;
}  // namespace engine::platform

namespace engine {

void CreateParticleDeviceResources();
void DestroyParticleDeviceResources();

// One entry of the effect modules' draw resources.
struct ParticleDrawResource {
  EngineString name;
  std::vector<uint8_t> array;
  platform::Texture* textures[3] = {};
  platform::DeviceBuffer* buffers[3] = {};
  void* allocations[3] = {};
};
std::vector<ParticleDrawResource>& GetParticleDrawResources();
void ReleaseParticleDrawResources();

}  // namespace engine
