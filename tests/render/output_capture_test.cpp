/*
 * Drives the renderer's routes from the back buffer to a callback or a file: the stream, the
 * requested screenshot, the scaled copy and the direct texture capture. Most tests fill the back
 * buffer with a pattern in which a pixel's bytes are its own coordinates, so a value that arrives
 * tells which source pixel it came from. A stream delivers from StreamOutput itself, while a
 * capture needs a callback or a request first and then ArmCapture.
 */
#include "render/frame/output_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "render/frame/capture_files.h"
#include "render/scene/scene_settings.h"
#include "render_fixture.h"
#include "tests/support/test_files.h"

namespace engine::testing {
namespace {

class OutputCaptureTest : public RenderFixture {
 protected:
  // A back buffer of `w` x `h` whose pixel (x, y) is {x, y, 7, 0}.
  void FillBackBuffer(int32_t w, int32_t h) {
    platform::Texture* back = device.BackBuffer();
    // Storage is set anew on each call, so a test can change the back buffer's size midway by
    // filling it again.
    ASSERT_TRUE(back->SetStorage(1, w, h, 1));
    int32_t pitch = 0;
    auto* p = static_cast<uint8_t*>(back->Map(0, &pitch));
    ASSERT_NE(p, nullptr);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Rows are stepped by the mapped pitch, which may be wider than w * 4.
        uint8_t* px = p + y * pitch + x * 4;
        // Alpha is written as 0 so that a 255 seen by a callback can only have been put there by
        // the capture. Coordinates above 255 would wrap in the cast; the sizes used here stay far
        // below that.
        px[0] = static_cast<uint8_t>(x), px[1] = static_cast<uint8_t>(y), px[2] = 7, px[3] = 0;
      }
    back->Unmap();
  }
  // Goes over the device's whole event list, not just what came since the last call: an expected
  // count of 1 also means that no earlier fullscreen draw is still listed.
  int32_t DrawCount() {
    int32_t draws = 0;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      if (e.kind == RenderEventKind::ContextOp && e.op == platform::ContextOp::DrawFullscreen) ++draws;
    }
    return draws;
  }
};

TEST_F(OutputCaptureTest, AStreamAtFactorOneWithoutAlwaysReadsTheBackBufferWithoutADraw) {
  FillBackBuffer(8, 4);
  StreamSeen seen;
  StreamInto(*renderer, &seen, 1);
  BeginFrame(1);
  renderer->StreamOutput(device.BackBuffer(), false);
  EXPECT_EQ(DrawCount(), 0);
  EndFrame();
  ASSERT_EQ(seen.frames, 1);
  EXPECT_EQ(seen.width, 8);
  EXPECT_EQ(seen.height, 4);
  EXPECT_EQ(seen.At(5, 3)[0], 5);
  EXPECT_EQ(seen.At(5, 3)[1], 3);

  // Always: the reduce draw runs; the factor is asked once only.
  BeginFrame(2);
  renderer->StreamOutput(device.BackBuffer(), true);
  EXPECT_EQ(DrawCount(), 1);
  EndFrame();
  EXPECT_EQ(seen.frames, 2);
  EXPECT_EQ(seen.asked, 1);
}

TEST_F(OutputCaptureTest, AReducedStreamSamplesTheBackBufferAndASizeChangeKeepsReducing) {
  FillBackBuffer(16, 8);
  int32_t width = 0, height = 0;
  uint8_t corner[2] = {};
  renderer->SetStreamCallbacks(
      [&](const uint8_t* pixels, int32_t pitch, int32_t w, int32_t h) {
        width = w, height = h;
        // The last pixel of the last row, (3, 1) in a 4 x 2 image, is the one whose value depends
        // most on the step between samples.
        corner[0] = pixels[(h - 1) * pitch + (w - 1) * 4];
        corner[1] = pixels[(h - 1) * pitch + (w - 1) * 4 + 1];
      },
      [] { return 4; });
  renderer->StreamOutput(device.BackBuffer(), false);
  EXPECT_EQ(renderer->StreamFactor(), 4);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  // 3 * 4 = 12 and 1 * 4 = 4: one source pixel is taken from the first corner of each 4 x 4 block.
  // An average over the block would give 13.5 and 5.5 before rounding.
  EXPECT_EQ(corner[0], 12);  // pixel (12, 4) of the back buffer
  EXPECT_EQ(corner[1], 4);

  FillBackBuffer(32, 16);
  renderer->StreamOutput(device.BackBuffer(), false);
  EXPECT_EQ(renderer->StreamFactor(), 0);  // reduces from now on
  EXPECT_EQ(width, 4);                     // the reduced textures keep their size
  // Four columns now span 32 pixels, so the step is 8 and the last column reads x = 3 * 8 = 24.
  EXPECT_EQ(corner[0], 24);

  // A factor below 1 counts as 1 on a fresh stream.
  renderer->SetStreamCallbacks(nullptr, nullptr);
  renderer->StreamOutput(device.BackBuffer(), false);
  EXPECT_EQ(renderer->StreamStaging(), nullptr);  // a missing callable releases the textures
  renderer->SetStreamCallbacks([&](const uint8_t*, int32_t, int32_t w, int32_t) { width = w; }, [] { return 0; });
  renderer->StreamOutput(device.BackBuffer(), false);
  EXPECT_EQ(renderer->StreamFactor(), 1);
  EXPECT_EQ(width, 32);
}

TEST_F(OutputCaptureTest, AScreenshotCapturesTheBackBufferOnceAtTheFrameEnd) {
  FillBackBuffer(6, 4);
  // The completed count outlives a single request, so the test compares against its value at the
  // start rather than against 0.
  const int32_t before = LastCompletedCapture().count;
  ASSERT_TRUE(RequestScreenshot(renderer.get(), 3, "shots/one.png", true, 1));
  EXPECT_TRUE(renderer->CapturePending());
  // A request only leaves the capture pending; arming is a separate step, and the frame after it
  // does the work.
  EXPECT_FALSE(renderer->CaptureArmed());
  // The mode passed to the request, 3, shows up as bit 3 of the flags.
  EXPECT_NE(renderer->captureFlags & (1u << 3), 0u);

  renderer->ArmCapture();
  Frame();
  CompletedCapture done = LastCompletedCapture();
  EXPECT_EQ(done.count, before + 1);
  EXPECT_EQ(done.width, 6);
  EXPECT_EQ(done.height, 4);
  EXPECT_EQ(done.mode, 3);
  // The completion emptied the pending callable: the next arming ends it.
  EXPECT_FALSE(renderer->CapturePending());
  renderer->ArmCapture();
  Frame();
  EXPECT_EQ(LastCompletedCapture().count, before + 1);
  EXPECT_FALSE(RequestScreenshot(nullptr, 0, "x", true, 0));
}

// The scaled capture copies its source into a texture of its own, remade
// whenever the source's size differs (a same-sized texture of another
// shape would keep only the overlap), and captures that copy.
TEST_F(OutputCaptureTest, AScaledCaptureCopiesItsSourceIntoItsOwnTextureAndCapturesIt) {
  struct Seen {
    int32_t count = 0, width = 0, height = 0;
    uint8_t pixel[4] = {};
  } seen;
  renderer->SetCaptureCallback(CaptureCallback([&seen](CapturedImage* image) {
                                 ++seen.count;
                                 seen.width = image->desc.width, seen.height = image->desc.height;
                                 // Pixel (3, 2) needs an image at least 4 wide and 3 high, which
                                 // all three sizes below are.
                                 const uint8_t* p = image->pixels + 2 * image->rowPitch + 3 * 4;  // pixel (3, 2)
                                 for (int32_t c = 0; c < 4; ++c) seen.pixel[c] = p[c];
                               }),
                               false, false);
  renderer->CaptureScaled(device.BackBuffer());
  EXPECT_EQ(seen.count, 0) << "not armed: copied, not captured";
  // Armed once, before the loop: the one arming serves all three captures.
  renderer->ArmCapture();
  // 6 x 4 and 4 x 6 both hold 24 pixels, so a check by area or byte count alone would not notice
  // the change of shape.
  for (const auto& [w, h] : {std::pair{6, 4}, std::pair{4, 6}, std::pair{8, 8}}) {
    FillBackBuffer(w, h);
    renderer->CaptureScaled(device.BackBuffer());
    // Fetched again on each pass, since a change of size replaces the texture and an earlier
    // pointer would be stale.
    platform::Texture* scaled = renderer->ScaledCapture();
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->Width(), w);
    EXPECT_EQ(scaled->Height(), h);
    EXPECT_EQ(scaled->Format(), 38);
    EXPECT_EQ(scaled->Usage(), 0xB0u);
    EXPECT_EQ(seen.width, w);
    EXPECT_EQ(seen.height, h);
    EXPECT_EQ(seen.pixel[0], 3);
    EXPECT_EQ(seen.pixel[1], 2);
    EXPECT_EQ(seen.pixel[2], 7);
    EXPECT_EQ(seen.pixel[3], 255) << "opaque";
  }
  EXPECT_EQ(seen.count, 3);
  renderer->CaptureScaled(nullptr);
  EXPECT_EQ(seen.count, 3);
  renderer->Stop();
  EXPECT_EQ(renderer->ScaledCapture(), nullptr) << "the stop gives it back";
}

TEST_F(OutputCaptureTest, AScreenshotIsSavedInTheSettingsFolderInTheStartUpsFormat) {
  ::engine::testing::TempFolder folder("capture_setting");
  ASSERT_TRUE(folder.Ok());
  const std::filesystem::path shots = folder.Path("shots");
  SetCaptureFormatName("X");  // writes nothing, until the start-up names the format
  ASSERT_TRUE(RegisterScreenshotHandler());
  ModuleTextSetting.SetValue(shots.string(), "");
  FillBackBuffer(4, 2);
  ASSERT_TRUE(RequestScreenshot(renderer.get(), 0, "", true, 1));
  ModuleTextSetting.SetValue("", "");  // read when asked, not when the frame saves
  renderer->ArmCapture();
  Frame();
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code passed, a folder that was never made yields an empty list instead of an
  // exception, and the count below reports it.
  for (const auto& entry : std::filesystem::directory_iterator(shots, error)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".png");
  // The handler and the folder setting are global, so they are put back for the tests that follow.
  UnregisterScreenshotHandler();
  SetCaptureDirectorySetting("");
}

TEST_F(OutputCaptureTest, CapturedImagesAreOpaqueAndBadSizesMakeNoImage) {
  FillBackBuffer(3, 2);
  std::vector<uint8_t> alphas;
  renderer->SetCaptureCallback(
      [&alphas](CapturedImage* image) {
        // Starting at 3 in steps of 4 visits just the alpha bytes. Six entries for a 3 x 2 image
        // also mean that its byte count is 24, with no row padding.
        for (size_t i = 3; i < image->bytes; i += 4) alphas.push_back(image->pixels[i]);
      },
      false, false);
  renderer->ArmCapture();
  renderer->CaptureTexture(device.BackBuffer());
  EXPECT_EQ(alphas, std::vector<uint8_t>(6, 255));

  EXPECT_EQ(CreateImageFromDesc({0, 4, 1, 1}), nullptr);
  EXPECT_EQ(CreateImageFromDesc({4, 4, 99, 1}), nullptr);
  // 2^30 * 2^30 is 2^60, which a 32-bit product would wrap to 0; the size has to be refused, not
  // allocated small.
  EXPECT_EQ(CreateImageFromDesc({1 << 30, 1 << 30, 1, 1}), nullptr);
}

}  // namespace
}  // namespace engine::testing
