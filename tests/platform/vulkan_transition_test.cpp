// The device's explicit image transitions: images made for their owner to
// move (ExplicitLayouts) move between passes only, for the usages they were
// made with, and the device's own passes, draws and copies then use them
// where they were put, moving them nowhere (no validation message, the
// picture read back); used where nothing moved them, the validation layer
// reports it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/shaders/blit_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"
#include "tests/support/validated_device.h"

namespace engine::platform::gpu {
namespace {

constexpr uint32_t Owned = ExplicitLayouts;

PassDesc ColourPass(Image* colour, Image* depth = nullptr) {
  PassDesc pass;
  pass.colours[0] = colour;
  pass.colourCount = colour != nullptr ? 1 : 0;
  pass.depth = depth;
  return pass;
}

TEST(VulkanTransitionTest, ImagesMoveBetweenPassesForTheirUsagesOnly) {
  std::unique_ptr<Device> device = engine::testing::MakeValidatedDevice();
  ASSERT_NE(device, nullptr);
  Image* colour = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled | ColourTarget | Owned);
  Image* depth = device->CreateImage(Format::Depth32, 4, 4, 1, Sampled | DepthTarget | Owned);
  Image* moved = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled | ColourTarget);  // the device's to move
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(moved, nullptr);
  Image* images[2] = {colour, depth};
  const uint32_t sampled[2] = {Sampled, Sampled};
  const uint32_t targets[2] = {ColourTarget, DepthTarget};
  EXPECT_FALSE(device->TransitionImages(images, targets, 2)) << "outside a frame";

  ASSERT_TRUE(device->BeginFrame());
  EXPECT_TRUE(device->TransitionImages(images, targets, 2));
  PassDesc pass = ColourPass(colour, depth);
  pass.clearColour = true;
  pass.clearValue[1] = 1.0f;
  pass.clearValue[3] = 1.0f;
  pass.clearDepth = true;
  ASSERT_TRUE(device->BeginPass(pass));
  EXPECT_FALSE(device->TransitionImages(images, sampled, 2)) << "inside a pass";
  device->EndPass();
  const uint32_t wrong[1] = {DepthTarget};
  EXPECT_FALSE(device->TransitionImages(images, wrong, 1)) << "a colour image as a depth target";
  Image* theDevices[1] = {moved};
  EXPECT_FALSE(device->TransitionImages(theDevices, sampled, 1)) << "an image the device moves itself";
  EXPECT_TRUE(device->TransitionImages(images, sampled, 2));
  EXPECT_TRUE(device->TransitionImages(images, sampled, 2)) << "already there: nothing to move";
  // The depth held for reading is tested against (never cleared) while
  // it is sampled.
  PassDesc reading = ColourPass(moved, depth);
  reading.clearColour = true;
  reading.clearDepth = true;
  EXPECT_FALSE(device->BeginPass(reading)) << "a depth held for reading cleared";
  reading.clearDepth = false;
  ASSERT_TRUE(device->BeginPass(reading));
  device->BindTexture(3, depth);
  device->EndPass();
  device->BindTexture(3, nullptr);
  // Back to targets for a pass that draws over what is there.
  EXPECT_TRUE(device->TransitionImages(images, targets, 2));
  ASSERT_TRUE(device->BeginPass(ColourPass(colour, depth)));
  device->EndPass();
  ASSERT_TRUE(device->EndFrame());

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(device->ReadPixels(colour, &rgba));
  ASSERT_EQ(rgba.size(), 64u);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[1], 255);
  for (Image* image : {colour, depth, moved}) device->DestroyImage(image);
  engine::testing::ExpectNoValidationMessages(device.get());
}

// Blits `source` into `target` (a full-screen draw of its colour).
void Blit(Device* device, Pipeline* pipeline, Image* source, Image* target) {
  ASSERT_TRUE(device->BeginPass(ColourPass(target)));
  device->BindPipeline(pipeline);
  device->BindTexture(0, source);
  const float constants[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  device->SetUniforms(constants, sizeof(constants));
  device->Draw(3);
  device->BindTexture(0, nullptr);
  device->EndPass();
}

class OwnedImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = engine::testing::MakeValidatedDevice();
    ASSERT_NE(device, nullptr);
    PipelineDesc desc;
    desc.vertexCode = kSpv_fullscreen_vert;
    desc.vertexBytes = sizeof(kSpv_fullscreen_vert);
    desc.fragmentCode = kSpv_blit_frag;
    desc.fragmentBytes = sizeof(kSpv_blit_frag);
    desc.colourFormats[0] = Format::Rgba8;
    desc.colourCount = 1;
    pipeline = device->CreatePipeline(desc);
    ASSERT_NE(pipeline, nullptr);
    for (Image*& image : images) {
      image = device->CreateImage(Format::Rgba8, 4, 4, 1, Sampled | ColourTarget | Owned);
      ASSERT_NE(image, nullptr);
    }
  }
  void TearDown() override {
    for (Image* image : images) device->DestroyImage(image);
    device->DestroyPipeline(pipeline);
  }
  // Clears the first image red, then blits it into the second and copies
  // that into the third, with the owner's moves when `moved`.
  void Frame(bool moved) {
    ASSERT_TRUE(device->BeginFrame());
    const uint32_t target[1] = {ColourTarget};
    const uint32_t read[1] = {Sampled};
    if (moved) {
      ASSERT_TRUE(device->TransitionImages(&images[0], target, 1));
    }
    PassDesc clear = ColourPass(images[0]);
    clear.clearColour = true;
    clear.clearValue[0] = 1.0f;
    clear.clearValue[3] = 1.0f;
    ASSERT_TRUE(device->BeginPass(clear));
    device->EndPass();
    if (moved) {
      ASSERT_TRUE(device->TransitionImages(&images[0], read, 1));
      ASSERT_TRUE(device->TransitionImages(&images[1], target, 1));
    }
    Blit(device.get(), pipeline, images[0], images[1]);
    if (moved) {
      ASSERT_TRUE(device->TransitionImages(&images[1], read, 1));
    }
    ASSERT_TRUE(device->CopyImage(images[1], images[2], 0, 0));
    ASSERT_TRUE(device->EndFrame());
    ASSERT_TRUE(device->Finish());
  }

  std::unique_ptr<Device> device;
  Pipeline* pipeline = nullptr;
  Image* images[3] = {};
};

TEST_F(OwnedImagesTest, TheOwnersMovesAloneCarryTheImagesBetweenPasses) {
  Frame(true);
  engine::testing::ExpectNoValidationMessages(device.get());
  // The frame's start and end, the owner's four moves and the copy's two
  // (to its layouts and back): the passes over the owner's images record
  // none of their own.
  EXPECT_EQ(device->LastFrame().barriers, 8);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(device->ReadPixels(images[2], &rgba));
  ASSERT_EQ(rgba.size(), 64u);
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[1], 0);
}

TEST_F(OwnedImagesTest, AnImageItsOwnerDidNotMoveIsReportedByTheValidationLayer) {
  Frame(false);
  EXPECT_GT(device->ValidationMessages(), 0) << "the images were used in layouts nothing moved them to";
  EXPECT_NE(device->FirstMessage().find("layout"), std::string::npos) << device->FirstMessage();
}

}  // namespace
}  // namespace engine::platform::gpu
