// What every back end of the drawing device shares, and the choice of one.
#include "platform/render/vulkan/pipeline_cache.h"
#include "platform/render/vulkan/recording_device.h"
#include "platform/render/vulkan/vulkan_backend.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine::platform::gpu {

CommandList::~CommandList() = default;

Device::Device(Backend backend) : backend_(backend), pipelines_(std::make_unique<PipelineCache>(this)) {}

// A back end clears the cache in its own destructor, while its pipelines
// can still be destroyed.
Device::~Device() = default;

std::unique_ptr<Device> Device::Create(const DeviceOptions& options, std::string* why) {
  if (options.backend == Backend::Recording) return std::make_unique<RecordingDevice>();
  return VulkanDevice::Create(options, why);
}

void Device::KeepOperations(bool on) {
  if (on && log_ == nullptr) log_ = std::make_unique<OpLog>();
  if (!on) log_.reset();
}

const std::vector<DeviceOp>& Device::FrameOperations() const {
  static const std::vector<DeviceOp> none;
  return log_ != nullptr ? log_->Frame() : none;
}

}  // namespace engine::platform::gpu
