#include "effects/particles/particle_device_resources.h"

#include <cstring>

#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/particle_render.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

constexpr uint32_t EffectTextureSlot = 106;
GpuPassTimer g_timers[4];

void ReleaseViewBlock(ParticleDeviceResources& r) {
  if (r.viewBlock != nullptr && r.allocators[0] != nullptr) r.allocators[0]->Release(r.viewBlockContext, r.viewBlock);
  r.viewBlock = nullptr;
  r.viewBlockContext = nullptr;
}

}  // namespace

ParticleDeviceResources& GetParticleDeviceResources() {
  static ParticleDeviceResources resources;
  return resources;
}

void CreateParticleDeviceResources(platform::RenderDevice* device) {
  ParticleDeviceResources& r = GetParticleDeviceResources();
  for (platform::TransientAllocator*& allocator : r.allocators) {
    if (allocator == nullptr) allocator = new platform::TransientAllocator();
  }
  for (platform::DeviceBuffer*& buffer : r.pairA) {
    if (buffer == nullptr) buffer = platform::CreateDeviceBuffer(device, 2, 0, 4, 4096, 16, nullptr);
  }
  r.pairACreated = true;
  for (platform::DeviceBuffer*& buffer : r.pairB) {
    if (buffer == nullptr) buffer = platform::CreateDeviceBuffer(device, 2, 0, 4, 12000, 16, nullptr);
  }
  r.pairBCreated = true;
  if (r.constants == nullptr) r.constants = platform::CreateConstantBuffer(device, 0, 0, 0, false);
  r.constantsCreated = true;
  GetGpuParticleSystem().OnDeviceCreated(device);
}

void DestroyParticleDeviceResources(platform::RenderDevice* device) {
  ParticleDeviceResources& r = GetParticleDeviceResources();
  ReleaseViewBlock(r);
  for (platform::TransientAllocator*& allocator : r.allocators) {
    delete allocator;
    allocator = nullptr;
  }
  for (platform::DeviceBuffer** pair : {r.pairA, r.pairB}) {
    for (int32_t i = 0; i < 2; ++i) {
      platform::ReleaseDeviceBuffer(pair[i]);
      pair[i] = nullptr;
    }
  }
  r.pairACreated = r.pairBCreated = false;
  platform::ReleaseConstantBuffer(r.constants);
  r.constants = nullptr;
  r.constantsCreated = false;
  for (GpuPassTimer& timer : g_timers) {
    if (timer.timer != nullptr && device != nullptr) device->ReleaseQuery(timer.timer);
    timer = GpuPassTimer{};
  }
  GetGpuParticleSystem().OnDeviceDestroyed(device);
}

std::vector<ParticleDrawResource>& GetParticleDrawResources() {
  static std::vector<ParticleDrawResource> resources;
  return resources;
}

void ReleaseParticleDrawResources() {
  auto& entries = GetParticleDrawResources();
  platform::RenderDevice* device = platform::GetRenderDevice();
  for (ParticleDrawResource& entry : entries) {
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
      if (texture != nullptr && device != nullptr) device->Textures()->ReleaseTexture(texture);
      texture = nullptr;
    }
    std::vector<uint8_t>().swap(entry.array);
    entry.name = EngineString();
  }
  entries.clear();
}

GpuPassTimer& ParticleRender::PassTimer(int32_t mode) { return g_timers[mode & 3]; }

void ParticleRender::DrawEffectPass(const EffectPassRecord& pass, platform::CommandContext* context) {
  if ((pass.renderFlags & 0x8u) != 0 || context == nullptr) return;
  platform::RenderDevice* device = context->Device();
  const platform::RenderTargetSet saved = context->CurrentTargets();
  if (pass.mode == 0 && !pass.overrideFlag) {
    context->SetRenderTargetSet(&saved);
  } else if (pass.mode == 1) {
    context->BindShaderTexture(pass.texture, EffectTextureSlot, 0);
  }
  GpuPassTimer& timer = PassTimer(pass.mode);
  GpuPassTimer& frame = PassTimer(3);
  if (pass.timingSwitch == 0) {
    if (timer.timer == nullptr) timer.timer = device->CreateTimerQuery();
    if (timer.timer != nullptr && timer.timer->IsUsable()) {
      timer.tag = pass.tag;
      timer.active = true;
      timer.timer->Begin();
    }
    if (pass.mode == 0) {
      if (frame.timer == nullptr) frame.timer = device->CreateTimerQuery();
      if (frame.timer != nullptr && frame.timer->IsUsable()) {
        frame.tag = device->FrameCounter();
        frame.active = true;
        frame.timer->Begin();
      }
    }
  }
  if (pass.submit != nullptr) pass.submit(context, pass);
  if (pass.mode == 0 && !pass.overrideFlag) {
    context->SetRenderTargetSet(&saved);
  } else if (pass.mode == 1) {
    context->BindShaderTexture(nullptr, EffectTextureSlot, 0);
  }
  if (frame.active) {
    frame.timer->End();
    frame.active = false;
  }
  if (timer.active && pass.timingSwitch == 0) {
    timer.timer->End();
    timer.active = false;
  }
}

void UnbindParticleBuffers(platform::CommandContext* context) {
  for (int32_t slot : {9, 8}) {
    for (int32_t stage : {0, 1, 4, 3}) platform::BindStageResource(context, nullptr, slot, stage);
  }
}

void BindParticleViewConstants(platform::CommandContext* context, const ParticleRenderView& view) {
  ParticleDeviceResources& r = GetParticleDeviceResources();
  if (context == nullptr || r.allocators[0] == nullptr) return;
  ReleaseViewBlock(r);
  float rows[14][4];
  ParticleRender::BuildParticleViewConstants(view, rows, nullptr, nullptr);
  platform::TransientBlock* block = r.allocators[0]->Allocate(context, sizeof(rows), ParticleViewBlockHash);
  if (block == nullptr) return;
  std::memcpy(block->bytes.data(), rows, sizeof(rows));
  r.allocators[0]->Finish(block);
  r.viewBlock = block;
  r.viewBlockContext = context;
  context->Record(platform::ContextOp::BindConstantBuffer, ParticleViewBindingHashes[0], ParticleViewBindingHashes[1],
                  0, block);
}

}  // namespace engine
