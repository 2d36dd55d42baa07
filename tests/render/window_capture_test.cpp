/*
 * Drives CaptureWindow on a 3 by 2 window with known pixels, then with one system call failing at
 * a time, then with an empty client area. The fixture clears the call log before each test and
 * switches the failing step off afterwards, because both are set through free functions and not
 * through the window. Leaks show in the live handle count, the release order in the call log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "platform/os/gdi.h"
#include "render/frame/window_capture.h"

namespace engine {
namespace {

using platform::GdiStep;

struct WindowCaptureTest : ::testing::Test {
  platform::Window window{"game", 3, 2};
  LogCapture log;

  void SetUp() override {
    platform::ClearGdiCallLog();
    // Blue, green, red, spare: pixel i is (i, 2i, 3i) in red, green, blue.
    std::vector<uint32_t> pixels;
    // Pixel 5 is 15 | 10 << 8 | 5 << 16 with a zero top byte, while the image must hold 5, 10, 15,
    // 255: a plain copy would fail.
    for (uint32_t i = 0; i < 6; ++i) pixels.push_back((3 * i) | ((2 * i) << 8) | (i << 16));
    platform::SetWindowPixels(&window, pixels);
  }
  void TearDown() override { platform::SetFailingGdiStep(GdiStep::None); }
};

TEST_F(WindowCaptureTest, TheClientAreaBecomesAnOpaqueImageAndEverythingIsReleased) {
  GdiCapture capture;
  CapturedImage* image = CaptureWindow(&capture, &window);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->desc.width, 3);
  EXPECT_EQ(image->desc.height, 2);
  EXPECT_EQ(image->pixels[5 * 4 + 0], 5);
  EXPECT_EQ(image->pixels[5 * 4 + 1], 10);
  EXPECT_EQ(image->pixels[5 * 4 + 2], 15);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixels[i * 4 + 3], 255);
  DestroyImage(image);
  EXPECT_EQ(platform::GdiLiveHandleCount(), 0);
  const std::vector<std::string> calls = platform::GdiCallLog();
  ASSERT_GE(calls.size(), 4u);
  const std::vector<std::string> tail(calls.end() - 4, calls.end());
  // The old bitmap goes back into the memory context first, since a bitmap still selected into a
  // context cannot be deleted.
  EXPECT_EQ(tail, (std::vector<std::string>{"SelectObject", "DeleteDC", "DeleteObject", "ReleaseDC"}));
}

TEST_F(WindowCaptureTest, EachFailingStepReleasesWhatWasTakenAndLogs) {
  const GdiStep steps[] = {GdiStep::ClientRect, GdiStep::GetDc,     GdiStep::CreateCompatibleDc,
                           GdiStep::CreateCompatibleBitmap, GdiStep::BitBlt, GdiStep::GetObject,
                           GdiStep::GetDiBits};
  for (GdiStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    platform::SetFailingGdiStep(step);
    log.Clear();
    // A new capture each round, so a failed count of 1 belongs to this step alone.
    GdiCapture capture;
    EXPECT_EQ(CaptureWindow(&capture, &window), nullptr);
    EXPECT_EQ(capture.failed, 1);
    EXPECT_EQ(capture.pixels, nullptr);
    EXPECT_EQ(platform::GdiLiveHandleCount(), 0);
    EXPECT_TRUE(log.Contains("window capture"));
  }
}

TEST_F(WindowCaptureTest, AnEmptyClientAreaGivesNothingSilentlyAndBuffersAreWholePages) {
  window.SetSize(0, 0);
  GdiCapture capture;
  EXPECT_EQ(CaptureWindow(&capture, &window), nullptr);
  EXPECT_EQ(capture.failed, 0);
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_EQ(CapturePixelBytes(1, 1), 65536u);
  EXPECT_EQ(CapturePixelBytes(128, 128), 65536u);
  EXPECT_EQ(CapturePixelBytes(128, 129), 131072u);
  // 1920 * 1080 * 4 is 8294400 bytes, or 126.6 blocks of 65536, rounded up to 127.
  EXPECT_EQ(CapturePixelBytes(1920, 1080), 8323072u);
  EXPECT_EQ(CapturePixelBytes(0x7fffffff, 0x7fffffff) % 65536u, 0u);
}

}  // namespace
}  // namespace engine
