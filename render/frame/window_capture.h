#pragma once
// Captures of the game window's client area through the desktop's drawing
// interface, without the render device: the window's device context is
// copied into a bitmap, read back as 32-bit pixels and turned into an image
// (red, green, blue, alpha 255). Every failing step releases what was taken,
// in a fixed order, and logs its own message at level 5; a window with an
// empty client area gives no image and no message.
#include <cstddef>
#include <cstdint>

#include "platform/os/gdi.h"
#include "render/frame/output_capture.h"

namespace engine {

// Pixel buffers are taken in whole units of this many bytes.
inline constexpr size_t kCapturePageBytes = 65536;
// Images of window captures use the device's colour format of captures.
inline constexpr int32_t kWindowCaptureFormat = 38;

struct GdiCapture {
  platform::GdiHandle windowDc = 0;
  platform::GdiHandle memoryDc = 0;
  platform::GdiHandle bitmap = 0;
  platform::GdiHandle previousObject = 0;
  uint8_t* pixels = nullptr;
  size_t pixelBytes = 0;
  const platform::Window* window = nullptr;
  uint8_t failed = 0;
};

// The game window's client area (null without a game window, an empty area
// or a failing step). The caller owns the image (DestroyImage).
CapturedImage* CaptureDesktopNow();
CapturedImage* CaptureWindow(GdiCapture* capture, const platform::Window* window);
void ReleaseGdiCapture(GdiCapture* capture);
// The buffer size for a client area: width x height x 4 rounded up to whole
// pages; 0 when it does not fit in 64 bits.
size_t CapturePixelBytes(int32_t width, int32_t height);

}  // namespace engine
