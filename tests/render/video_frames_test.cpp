// A full-screen video's frame: the front end's video frame decodes the
// player's picture into its planes, and the device draws that picture into
// the frame that reaches the window.
#include "render/scenedraw/video_frames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "engine/paths.h"
#include "media/video/stream_reader.h"
#include "media/video/video_frame_source.h"
#include "media/video/video_player.h"
#include "platform/video/video_decoder.h"
#include "render/render_fixture.h"
#include "render/scenedraw/scene_renderer.h"
#include "tests/support/reference_video.h"
#include "tests/support/validated_device.h"

namespace engine {
namespace {

namespace gpu = platform::gpu;
namespace Decoder = platform::VideoDecoder;

class VideoFramesTest : public testing::RenderFixture {};

TEST_F(VideoFramesTest, AFullScreenVideosPictureReachesTheFrameTheWindowTakes) {
  const std::string folder = std::string(GAME_SOURCE_DIR) + "/data/videos";
  constexpr int32_t Wanted = 30;
  int32_t width = 0, height = 0;
  const std::vector<uint8_t> reference = testing::ReferencePicture(folder + "/intro.webm", Wanted, &width, &height);
  const std::vector<uint8_t> before = testing::ReferencePicture(folder + "/intro.webm", Wanted - 1, &width, &height);
  ASSERT_FALSE(reference.empty());
  ASSERT_FALSE(before.empty());

  // The player as the video module runs it, stepped to the wanted frame.
  StreamingService streaming;
  PackageService packages;
  AudioStreamingServices services{&streaming, &packages};
  Decoder::SetClock(0);
  Decoder::SetMemoryCallbacks(&DecoderAlloc, &DecoderFree);
  Decoder::SetFileCallbacks(&DecoderFileOpen, &DecoderFileRead, &DecoderFileSeek, &DecoderFileClose);
  GetPathSettings().dataFolder = folder;
  auto player = std::make_unique<VideoPlayer>(&services);
  player->SetVideoFolder("");
  SetDecoderFileContext(&player->Readers(), &services);
  const InternedString id = InternedString::FromCString("clip");
  player->Open(id, EngineString("intro.webm"), true);
  player->Play(id, false, false);
  player->Update();
  VideoEntry* entry = player->FindEntry(id);
  ASSERT_TRUE(entry != nullptr && entry->handle != nullptr);
  for (int update = 1; update < 200 && Decoder::ShownFrame(entry->handle) < Wanted; ++update) {
    Decoder::SetClock(static_cast<uint32_t>(update * 1000 / 24));
    player->Update();
  }
  ASSERT_EQ(Decoder::ShownFrame(entry->handle), static_cast<uint32_t>(Wanted));

  // A window taller than the video: the front end puts the picture in the
  // middle, black above and below.
  constexpr int32_t Band = 8;
  const int32_t windowHeight = height + 2 * Band;
  ASSERT_TRUE(device.Reset(width, windowHeight, -1, nullptr, false));
  device.SetOutputSize(width, height);
  PlayerFrameSource source(player.get());
  renderer->videoPlayer = &source;
  renderer->videoWidth = width;
  renderer->videoHeight = height;
  device.BeginFrame(1);
  renderer->RenderVideoFrame();
  device.EndFrame();
  ASSERT_TRUE(renderer->videoFrameDrawn);

  std::unique_ptr<gpu::Device> gpuDevice = testing::MakeValidatedDevice();
  ASSERT_NE(gpuDevice, nullptr);
  std::vector<uint8_t> pixels;
  {
    SceneRenderer scene(gpuDevice.get(), 64);
    ASSERT_TRUE(scene.Ready());
    ASSERT_TRUE(scene.Resize(width, windowHeight));
    gpu::Image* presented = nullptr;
    scene.SetFrameEnd([&](gpu::Image* output) { presented = output; });
    VideoPicture picture;
    ASSERT_TRUE(VideoPictureOf(*renderer, device.BackBufferWidth(), device.BackBufferHeight(), &picture));
    ASSERT_TRUE(DrawVideoFrame(scene, picture));
    ASSERT_NE(presented, nullptr);
    EXPECT_EQ(presented, scene.Output());
    EXPECT_EQ(scene.LastUiDraws(UiOverlayKind::Video), 1);
    ASSERT_TRUE(gpuDevice->ReadPixels(presented, &pixels));
  }
  renderer->videoPlayer = nullptr;
  player.reset();
  SetDecoderFileContext(nullptr, nullptr);
  GetPathSettings() = PathSettings{};
  testing::ExpectNoValidationMessages(gpuDevice.get());

  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(windowHeight) * 4);
  const size_t row = static_cast<size_t>(width) * 4;
  const std::vector<uint8_t> inside(pixels.begin() + static_cast<std::ptrdiff_t>(Band * row),
                                    pixels.begin() + static_cast<std::ptrdiff_t>((Band + height) * row));
  const double psnr = testing::Psnr(inside, reference);
  EXPECT_GE(psnr, 35.0);
  // The frame itself, not one near it.
  EXPECT_GT(psnr, testing::Psnr(inside, before) + 1.0);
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
