#pragma once
// The particle renderer's device resources (two transient allocators, two
// double-buffered structured buffer pairs and a constant buffer, besides
// the GPU particle system's own), made when the render device comes up and
// destroyed with it; the draw of one effect pass record with GPU timing
// around it; the release of the effect modules' draw resources.
#include <cstdint>
#include <vector>

#include "engine/string.h"

namespace engine::platform {
class CommandContext;
class ConstantBuffer;
class DeviceBuffer;
class GpuQuery;
class RenderDevice;
class Texture;
class TransientAllocator;
struct TransientBlock;
}  // namespace engine::platform

namespace engine {

struct ParticleRenderView;

inline constexpr uint32_t ParticleConstantsNameHash = 0x7a3c19e5u;
inline constexpr uint32_t ParticleViewBlockHash = 0x5e1d7c21u;
inline constexpr uint32_t ParticleViewBindingHashes[2] = {0x2b8f4a07u, 0x91c3d56eu};

struct ParticleDeviceResources {
  platform::TransientAllocator* allocators[2] = {};
  platform::DeviceBuffer* pairA[2] = {};  // 4,096 x 16 bytes
  platform::DeviceBuffer* pairB[2] = {};  // 12,000 x 16 bytes
  bool pairACreated = false;
  bool pairBCreated = false;
  platform::ConstantBuffer* constants = nullptr;
  bool constantsCreated = false;
  platform::TransientBlock* viewBlock = nullptr;  // the latest view constants
  platform::CommandContext* viewBlockContext = nullptr;
};
ParticleDeviceResources& GetParticleDeviceResources();

void CreateParticleDeviceResources(platform::RenderDevice* device);
void DestroyParticleDeviceResources(platform::RenderDevice* device);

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

// A timer per draw mode and the frame timer of mode 0.
struct GpuPassTimer {
  platform::GpuQuery* timer = nullptr;
  bool active = false;
  uint32_t tag = 0;
};

// What an effect pass draws: its render flags (bit 3: not drawn), texture
// and timing switch, the draw mode (0, 1, 2), a timing tag, the override
// flag, and the draws it submits.
struct EffectPassRecord {
  uint32_t renderFlags = 0;
  platform::Texture* texture = nullptr;
  uint8_t timingSwitch = 0;
  int32_t mode = 0;
  uint32_t tag = 0;
  bool overrideFlag = false;
  void (*submit)(platform::CommandContext* context, const EffectPassRecord& pass) = nullptr;
  void* data = nullptr;
};

namespace ParticleRender {
void DrawEffectPass(const EffectPassRecord& pass, platform::CommandContext* context);
GpuPassTimer& PassTimer(int32_t mode);  // 0-2, 3 the frame timer
}  // namespace ParticleRender

// Clears the structured buffer bindings at slots 9 and 8 of stages 0, 1, 4
// and 3.
void UnbindParticleBuffers(platform::CommandContext* context);
// The view constants in a transient block of the first allocator, bound
// under the two binding hashes.
void BindParticleViewConstants(platform::CommandContext* context, const ParticleRenderView& view);

}  // namespace engine
