#pragma once
// The adapter record of a Vulkan physical device: what the quality policy
// and the system report read about the hardware the frames are drawn on.
#include <vulkan/vulkan.h>

#include "platform/render/adapter.h"

namespace engine::platform::gpu {

// The device's name, vendor and device ids, its kind (1 for a discrete
// adapter), its dedicated video memory (the device-local heaps of a
// discrete adapter; 0 for one that shares the system memory, whose size is
// not its own) and the driver's version numbers in the vendor's packing.
GraphicsAdapterInfo AdapterRecordOf(const VkPhysicalDeviceProperties& properties,
                                    const VkPhysicalDeviceMemoryProperties& memory);

}  // namespace engine::platform::gpu
