#include "ui/host/ui_render_host.h"

#include <cstring>
#include <new>

namespace engine {

UiRenderHost::~UiRenderHost() { Shutdown(); }

UiMeshCacheParams UiRenderHost::MemoryConfig() {
  // The mesh cache's own values, the ones it is built with.
  return UiMeshCacheParams{0x300000, 0x1000000, 0x300000, 0xa00000, 0x200000, 0x40000, 24, 5, 0x2000, 0x4000, 0x1800};
}

UiDisplayConfig UiRenderHost::DisplayConfig() const {
  UiDisplayConfig config{};
  config.width = width_;
  config.height = height_;
  config.one = 1;
  config.halfHeight = height_ >> 1;
  config.two = 2;
  config.halfWidth = width_ / 2;
  config.halfHeightAgain = height_ / 2;
  config.stageScale = StageScale;
  config.limit = DisplayLimit;
  std::memcpy(config.constant, DisplayConstant, sizeof(config.constant));
  config.flags = 0x101;
  config.last = 1;
  return config;
}

bool UiRenderHost::Init() {
  memory_ = MemoryConfig();
  display_ = DisplayConfig();
  initialised_ = true;
  return true;
}

bool UiRenderHost::Shutdown() {
  if (defaultBuffer_ != nullptr) defaultBuffer_->Release();
  defaultBuffer_ = nullptr;
  const bool was = initialised_;
  initialised_ = false;
  return was;
}

bool UiRenderHost::CreateDefaultBuffer() {
  auto* buffer = new (std::nothrow) UiRenderBuffer(1, 0, 0, this);
  if (buffer == nullptr) return false;
  if (defaultBuffer_ != nullptr) defaultBuffer_->Release();
  defaultBuffer_ = buffer;  // the host's registration keeps the creation count
  return true;
}

UiRenderBuffer* UiRenderHost::CreateBuffer(uint32_t width, uint32_t height) {
  return new (std::nothrow) UiRenderBuffer(0, width, height, this);
}

}  // namespace engine
