#include "render/scenedraw/run_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/application.h"
#include "engine/files.h"
#include "platform/render/adapter.h"
#include "render/scene/scene_module.h"
#include "render/scene/scene_settings.h"
#include "render/scenedraw/scene_renderer.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class RunFramesTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("run_frames_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    savedDevice = RenderDeviceSetting.Value().View();
    savedFolder = RenderFrameFilesSetting.Value().View();
    savedEvery = RenderFrameEverySetting.Value();
    RenderFrameFilesSetting.SetValue(folder.string());
    frontEnd.device = &device;
    frontEnd.views = &views;
    frontEnd.renderer = renderer.get();
    frontEnd.camera = &camera;
  }
  void TearDown() override {
    StopGpuFrames();
    RenderDeviceSetting.SetValue(savedDevice);
    RenderFrameFilesSetting.SetValue(savedFolder);
    RenderFrameEverySetting.SetValue(savedEvery);
    std::filesystem::remove_all(folder);
    RenderFixture::TearDown();
  }

  std::filesystem::path folder;
  std::string savedDevice;
  std::string savedFolder;
  int32_t savedEvery = 0;
  Application application;
  SceneFrontEnd frontEnd;
};

// The width and height in a PNG file's header.
std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(path.string().c_str(), &bytes));
  if (bytes.size() < 24) return {0, 0};
  auto word = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  return {word(16), word(20)};
}

TEST_F(RunFramesTest, TheRunDrawsItsFramesWritesEveryNthAndTheLastAndFollowsAReset) {
  RenderFrameEverySetting.SetValue(2);
  ASSERT_TRUE(device.Reset(128, 96, -1, nullptr, false));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  ASSERT_TRUE(GpuFrames()->drawing);
  for (int32_t i = 0; i < 3; ++i) {
    // The output grows before the last frame.
    if (i == 2) {
      ASSERT_TRUE(device.Reset(160, 120, -1, nullptr, false));
    }
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
  }
  const GpuFrameReport report = *GpuFrames();
  EXPECT_EQ(report.frames, 3);
  EXPECT_EQ(report.passes, static_cast<uint32_t>(AllScenePasses));  // the frame's steps asked for every pass
  EXPECT_EQ(report.files, 1);  // frame 2; the last one comes at the stop
  EXPECT_GT(report.gpuMilliseconds, 0.0);
  StopGpuFrames();
  EXPECT_EQ(PngSize(folder / "frame-000002.png"), std::make_pair(128u, 96u));
  EXPECT_EQ(PngSize(folder / "frame-000003.png"), std::make_pair(160u, 120u));
  EXPECT_EQ(renderer->Modules(), &modules);  // the renderer's own modules again
}

TEST_F(RunFramesTest, TheTargetSizeIsTheRenderSizeScaledToTheOutputAndTheDeviceNamesTheAdapter) {
  const int32_t savedWidth = RenderTargetWidthSetting.Value();
  const int32_t savedHeight = RenderTargetHeightSetting.Value();
  const platform::GraphicsAdapterInfo* before = platform::GetCurrentGraphicsAdapter();
  const platform::GraphicsAdapterInfo saved = before != nullptr ? *before : platform::GraphicsAdapterInfo{};
  const bool hadAdapter = before != nullptr;
  platform::SetCurrentGraphicsAdapter(nullptr);
  RenderTargetWidthSetting.SetValue(64);
  RenderTargetHeightSetting.SetValue(0);
  RenderFrameEverySetting.SetValue(100);
  ASSERT_TRUE(device.Reset(128, 96, -1, nullptr, false));
  ASSERT_TRUE(StartGpuFrames(&application, &frontEnd));
  // The record the quality policy and the report read is the drawing device's.
  const platform::GraphicsAdapterInfo* adapter = platform::GetCurrentGraphicsAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(GpuFrames()->device.find(adapter->description), std::string::npos) << GpuFrames()->device;
  Frame(1);
  application.FrameEndCallbacks().Invoke(application);
  const GpuFrameReport report = *GpuFrames();
  EXPECT_EQ(report.renderWidth, 64);
  EXPECT_EQ(report.renderHeight, 48);  // the output's aspect
  EXPECT_EQ(report.outputWidth, 128);
  EXPECT_EQ(report.outputHeight, 96);
  StopGpuFrames();
  EXPECT_EQ(PngSize(folder / "frame-000001.png"), std::make_pair(128u, 96u));  // written at the output's size
  RenderTargetWidthSetting.SetValue(savedWidth);
  RenderTargetHeightSetting.SetValue(savedHeight);
  platform::SetCurrentGraphicsAdapter(hadAdapter ? &saved : nullptr);
}

TEST_F(RunFramesTest, TheAdapterIsDetectedAheadOfTheStartOnlyWhenTheSettingAsksForVulkan) {
  const platform::GraphicsAdapterInfo* before = platform::GetCurrentGraphicsAdapter();
  const platform::GraphicsAdapterInfo saved = before != nullptr ? *before : platform::GraphicsAdapterInfo{};
  const bool hadAdapter = before != nullptr;
  platform::SetCurrentGraphicsAdapter(nullptr);
  RenderDeviceSetting.SetValue("record");
  EXPECT_FALSE(DetectGraphicsAdapter());
  EXPECT_EQ(platform::GetCurrentGraphicsAdapter(), nullptr);
  RenderDeviceSetting.SetValue("vulkan");
  ASSERT_TRUE(DetectGraphicsAdapter());
  const platform::GraphicsAdapterInfo* adapter = platform::GetCurrentGraphicsAdapter();
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(adapter->description[0], '\0');
  EXPECT_NE(adapter->vendorId, 0u);
  platform::SetCurrentGraphicsAdapter(hadAdapter ? &saved : nullptr);
}

TEST_F(RunFramesTest, RecordingBySettingOrForWantOfADeviceSaysSoAndDrawsNothing) {
  const char* previous = std::getenv("VK_DRIVER_FILES");
  const std::string kept = previous != nullptr ? previous : "";
  struct Case {
    const char* device;
    const char* driverFiles;
    const char* says;
  } cases[] = {{"record", nullptr, "record (render.device)"},
               {"vulkan", "/nonexistent/driver.json", "no Vulkan device"}};
  for (const Case& c : cases) {
    RenderDeviceSetting.SetValue(c.device);
    if (c.driverFiles != nullptr) setenv("VK_DRIVER_FILES", c.driverFiles, 1);
    EXPECT_FALSE(StartGpuFrames(&application, &frontEnd)) << c.device;
    if (previous != nullptr) {
      setenv("VK_DRIVER_FILES", kept.c_str(), 1);
    } else {
      unsetenv("VK_DRIVER_FILES");
    }
    ASSERT_NE(GpuFrames(), nullptr);
    EXPECT_FALSE(GpuFrames()->drawing);
    EXPECT_NE(GpuFrames()->device.find(c.says), std::string::npos) << GpuFrames()->device;
    Frame(1);
    application.FrameEndCallbacks().Invoke(application);
    EXPECT_EQ(GpuFrames()->frames, 0);
    EXPECT_EQ(renderer->Modules(), &modules);
    StopGpuFrames();
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
}

}  // namespace
}  // namespace engine::testing
