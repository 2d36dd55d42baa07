// A full-screen video's frame: the front end's video frame decodes the
// player's picture into its planes, and the device draws that picture into
// the frame that reaches the window, the next decoded picture the next
// frame.
#include "render/scenedraw/video_frames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/video/video_frame_source.h"
#include "render/render_fixture.h"
#include "render/scenedraw/scene_renderer.h"
#include "tests/support/sample_video.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;

class VideoFramesTest : public testing::RenderFixture {};

TEST_F(VideoFramesTest, AFullScreenVideosPicturesReachTheFramesTheWindowTakes) {
  testing::SampleVideo video;
  ASSERT_TRUE(video.Open(std::string(GAME_SOURCE_DIR) + "/data/videos", 30));
  const int32_t width = video.width, height = video.height;

  // A window taller than the video: the front end puts the picture in the
  // middle of its output, black above and below.
  constexpr int32_t Band = 8;
  const int32_t windowHeight = height + 2 * Band;
  ASSERT_TRUE(renderer->SetOutputSize(width, windowHeight));
  PlayerFrameSource source(video.player.get());
  renderer->videoPlayer = &source;
  renderer->videoWidth = width;
  renderer->videoHeight = height;
  const int32_t recorderTextures = platform::GetTextureRegister()->TextureCount();
  // The front end's video frame, as the run takes it: the player decodes
  // into the front end's planes and the device draws their picture.
  uint64_t frame = 0;
  auto decode = [&] {
    BeginFrame(++frame);
    renderer->RenderVideoFrame();
    EndFrame();
    return renderer->videoFrameDrawn;
  };
  ASSERT_TRUE(decode());
  // The planes are the front end's CPU planes: no texture of the recorder.
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), recorderTextures);

  std::unique_ptr<gpu::Device> gpuDevice = testing::MakeValidatedDevice();
  ASSERT_NE(gpuDevice, nullptr);
  std::vector<uint8_t> pixels, later, next;
  {
    SceneRenderer scene(gpuDevice.get(), 64);
    ASSERT_TRUE(scene.Ready());
    ASSERT_TRUE(scene.Resize(width, windowHeight));
    gpu::Image* presented = nullptr;
    scene.SetFrameEnd([&](gpu::Image* output) { presented = output; });
    auto draw = [&](std::vector<uint8_t>* out) {
      presented = nullptr;
      VideoPicture picture;
      ASSERT_TRUE(VideoPictureOf(*renderer, renderer->OutputWidth(), renderer->OutputHeight(), &picture));
      ASSERT_TRUE(DrawVideoFrame(scene, picture));
      ASSERT_NE(presented, nullptr);
      EXPECT_EQ(presented, scene.Output());
      EXPECT_EQ(scene.LastUiDraws(UiOverlayKind::Video), 1);
      ASSERT_TRUE(gpuDevice->ReadPixels(presented, out));
    };
    draw(&pixels);
    // The player's next picture is the next frame's: the planes it wrote
    // are sent to the device again by their version.
    ASSERT_TRUE(video.StepTo(31));
    int32_t w = 0, h = 0;
    next = testing::ReferencePicture(std::string(GAME_SOURCE_DIR) + "/data/videos/intro.webm", 31, &w, &h);
    ASSERT_TRUE(decode());
    draw(&later);
  }
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), recorderTextures);
  renderer->videoPlayer = nullptr;
  video.Close();
  testing::ExpectNoValidationMessages(gpuDevice.get());

  const size_t row = static_cast<size_t>(width) * 4;
  ASSERT_EQ(later.size(), pixels.size());
  const std::vector<uint8_t> laterInside(later.begin() + static_cast<std::ptrdiff_t>(Band * row),
                                         later.begin() + static_cast<std::ptrdiff_t>((Band + height) * row));
  EXPECT_GE(testing::Psnr(laterInside, next), 35.0);
  EXPECT_GT(testing::Psnr(laterInside, next), testing::Psnr(laterInside, video.reference) + 1.0);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(windowHeight) * 4);
  const std::vector<uint8_t> inside(pixels.begin() + static_cast<std::ptrdiff_t>(Band * row),
                                    pixels.begin() + static_cast<std::ptrdiff_t>((Band + height) * row));
  const double psnr = testing::Psnr(inside, video.reference);
  EXPECT_GE(psnr, 35.0);
  // The frame itself, not one near it.
  EXPECT_GT(psnr, testing::Psnr(inside, video.before) + 1.0);
  // Black in the bands (a pixel's row in from them, clear of the filter's
  // edge).
  int32_t lit = 0;
  for (int32_t y : {0, Band - 2, Band + height + 1, windowHeight - 1}) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = &pixels[static_cast<size_t>(y) * row + static_cast<size_t>(x) * 4];
      lit += p[0] > 8 || p[1] > 8 || p[2] > 8 ? 1 : 0;
    }
  }
  EXPECT_EQ(lit, 0);
}

}  // namespace
}  // namespace engine
