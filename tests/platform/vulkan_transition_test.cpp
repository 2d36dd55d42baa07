// The device's explicit image transitions: between passes only, for the
// usages an image was made with, and its own tracking agreeing afterwards
// (no validation message, the picture read back).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/validated_device.h"

namespace engine::platform::gpu {
namespace {

TEST(VulkanTransitionTest, ImagesMoveBetweenPassesForTheirUsagesOnly) {
  std::unique_ptr<Device> device = engine::testing::MakeValidatedDevice();
  ASSERT_NE(device, nullptr);
  Image* colour = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled | ColourTarget);
  Image* depth = device->CreateImage(Format::Depth32, 4, 4, 1, Sampled | DepthTarget);
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(depth, nullptr);
  Image* images[2] = {colour, depth};
  const uint32_t sampled[2] = {Sampled, Sampled};
  EXPECT_FALSE(device->TransitionImages(images, sampled, 2)) << "outside a frame";

  ASSERT_TRUE(device->BeginFrame());
  PassDesc pass;
  pass.colours[0] = colour;
  pass.colourCount = 1;
  pass.clearColour = true;
  pass.clearValue[1] = 1.0f;
  pass.clearValue[3] = 1.0f;
  pass.depth = depth;
  pass.clearDepth = true;
  ASSERT_TRUE(device->BeginPass(pass));
  EXPECT_FALSE(device->TransitionImages(images, sampled, 2)) << "inside a pass";
  device->EndPass();
  const uint32_t wrong[1] = {DepthTarget};
  EXPECT_FALSE(device->TransitionImages(images, wrong, 1)) << "a colour image as a depth target";
  EXPECT_TRUE(device->TransitionImages(images, sampled, 2));
  EXPECT_TRUE(device->TransitionImages(images, sampled, 2)) << "already there: nothing to move";
  // Back to targets for a pass that draws over what is there.
  const uint32_t targets[2] = {ColourTarget, DepthTarget};
  EXPECT_TRUE(device->TransitionImages(images, targets, 2));
  pass.clearColour = false;
  pass.clearDepth = false;
  ASSERT_TRUE(device->BeginPass(pass));
  device->EndPass();
  ASSERT_TRUE(device->EndFrame());

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(device->ReadPixels(colour, &rgba));
  ASSERT_EQ(rgba.size(), 64u);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[1], 255);
  device->DestroyImage(colour);
  device->DestroyImage(depth);
  engine::testing::ExpectNoValidationMessages(device.get());
}

}  // namespace
}  // namespace engine::platform::gpu
