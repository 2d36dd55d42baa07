#pragma once
// The memory type of a device that an allocation may use: the first type
// among `bits` (a resource's memoryTypeBits) with all the wanted property
// flags; -1 when none has them.
#include <vulkan/vulkan.h>

#include <cstdint>

namespace engine::platform::gpu {

inline int32_t FindMemoryType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t bits,
                              VkMemoryPropertyFlags wanted) {
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace engine::platform::gpu
