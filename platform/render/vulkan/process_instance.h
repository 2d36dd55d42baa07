#pragma once

#include <vulkan/vulkan.h>

#include <string>

namespace engine::platform::gpu {

// One instance per variant (what its caller asked of it) and driver choice
// (the loader's driver variables), made on first use and kept for the
// process: the loader unloads the driver with its last instance, so a later
// instance would pay the driver's start-up again, and what the driver holds
// for its lifetime would then be memory leak checkers report as lost.
VkResult ProcessInstance(const VkInstanceCreateInfo& info, const std::string& variant, VkInstance* out);

}  // namespace engine::platform::gpu
