#include "platform/render/vulkan/adapter_record.h"

#include <algorithm>
#include <cstring>

namespace engine::platform::gpu {

namespace {

// One vendor packs its driver version as 10.8.8.6 bits (the last part a
// revision the record has no place for); the others use the API's
// 10.10.12 packing.
constexpr uint32_t TenEightEightVendor = 0x10de;
constexpr uint32_t MegaByte = 1024u * 1024u;

}  // namespace

GraphicsAdapterInfo AdapterRecordOf(const VkPhysicalDeviceProperties& properties,
                                    const VkPhysicalDeviceMemoryProperties& memory) {
  GraphicsAdapterInfo adapter;
  char name[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE + 1] = {};
  std::memcpy(name, properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
  SetAdapterDescription(adapter, name);
  adapter.vendorId = properties.vendorID;
  adapter.deviceId = properties.deviceID;
  const bool discrete = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
  adapter.kind = discrete ? 1 : 0;
  adapter.apiKind = 0;  // Vulkan
  if (discrete) {
    uint64_t bytes = 0;
    const uint32_t heaps = std::min<uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
    for (uint32_t h = 0; h < heaps; ++h) {
      if ((memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) bytes += memory.memoryHeaps[h].size;
    }
    const uint64_t mb = bytes / MegaByte;
    adapter.videoMemoryMB = mb > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(mb);
  }
  const uint32_t v = properties.driverVersion;
  if (properties.vendorID == TenEightEightVendor) {
    adapter.versionMajor = static_cast<uint16_t>(v >> 22);
    adapter.versionMinor = (v >> 14) & 0xffu;
    adapter.versionBuild = static_cast<uint16_t>((v >> 6) & 0xffu);
  } else {
    adapter.versionMajor = static_cast<uint16_t>(v >> 22);
    adapter.versionMinor = (v >> 12) & 0x3ffu;
    adapter.versionBuild = static_cast<uint16_t>(v & 0xfffu);
  }
  return adapter;
}

}  // namespace engine::platform::gpu
