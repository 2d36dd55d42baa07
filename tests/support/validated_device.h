// A Vulkan device for the tests that draw: the validation layer on, so that
// a test can fail on any message the layer gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/render/vulkan/vulkan_device.h"

namespace engine::testing {

// Null, with the reason added to the current test's failure, where the
// loader finds no device.
// With `synchronization`, the layer also reports hazards between commands
// that no barrier orders.
inline std::unique_ptr<platform::gpu::Device> MakeValidatedDevice(bool synchronization = false) {
  std::string why;
  platform::gpu::DeviceOptions options;
  options.validation = true;
  options.synchronizationValidation = synchronization;
  std::unique_ptr<platform::gpu::Device> device = platform::gpu::Device::Create(options, &why);
  EXPECT_NE(device, nullptr) << why;
  return device;
}

// Fails the test on any message the layer gave the device, and on any
// draw or dispatch it refused for a constants block of the wrong size
// (none: nothing).
inline void ExpectNoValidationMessages(const platform::gpu::Device* device) {
  if (device != nullptr) {
    EXPECT_EQ(device->ValidationMessages(), 0) << device->FirstMessage();
    EXPECT_EQ(device->BlockRefusals(), 0) << device->FirstBlockRefusal();
  }
}

}  // namespace engine::testing
