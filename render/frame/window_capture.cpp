/*
 * Copies a window's client area into an image through GDI. CaptureWindow records every handle and
 * buffer in a GdiCapture as soon as it has it, so that ReleaseGdiCapture can undo a capture
 * stopped at any step. Failing steps leave through Fail, which releases and logs; success passes
 * the pixel buffer to the image and then releases the rest. CaptureDesktopNow does this for the
 * game window with a GdiCapture of its own.
 */
#include "render/frame/window_capture.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/log.h"
#include "engine/memory.h"

namespace engine {

namespace {

// One message per failing step, so the log alone shows how far a capture got.
constinit LogSite kNoClientRect(5, "capture", "window capture: the client area could not be read");
constinit LogSite kNoWindowDc(5, "capture", "window capture: the window's device context could not be had");
constinit LogSite kNoMemoryDc(5, "capture", "window capture: no memory device context");
constinit LogSite kNoBitmap(5, "capture", "window capture: no bitmap of the client size");
constinit LogSite kNoCopy(5, "capture", "window capture: the client area could not be copied");
constinit LogSite kNoDescription(5, "capture", "window capture: the bitmap could not be described");
constinit LogSite kNoPixels(5, "capture", "window capture: no memory for the pixels");
constinit LogSite kNoRows(5, "capture", "window capture: the pixels could not be read back");
constinit LogSite kNoImage(5, "capture", "window capture: no image could be made");

// Returns null so that a failing step can release, log and leave in one statement. The failed flag
// is set after the release, which does not touch it.
CapturedImage* Fail(GdiCapture* capture, const LogSite& message) {
  ReleaseGdiCapture(capture);
  capture->failed = 1;
  message.Log();
  return nullptr;
}

}  // namespace

// For 1920 x 1080 the pixels take 8294400 bytes, a little over 126.5 units of 65536, so the result
// is 127 units or 8323072 bytes. Zero also stands for an empty or negative size, which
// CaptureWindow treats like a failed allocation.
size_t CapturePixelBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  // Both are below 2^31, so the product of the three fits in 64 bits; the
  // rounding is what could overflow.
  const uint64_t bytes = w * h * 4;
  if (bytes > std::numeric_limits<uint64_t>::max() - (kCapturePageBytes - 1)) return 0;
  const uint64_t rounded = (bytes + kCapturePageBytes - 1) / kCapturePageBytes * kCapturePageBytes;
  // Matters where size_t is narrower than 64 bits: the cast below would silently cut the size
  // short.
  if (rounded > std::numeric_limits<size_t>::max()) return 0;
  return static_cast<size_t>(rounded);
}

// Accepts a capture at any stage, since it skips what was not taken and clears what it releases; a
// second call does nothing. The window field must still name the window that the device context
// came from.
void ReleaseGdiCapture(GdiCapture* capture) {
  if (capture->pixels != nullptr) {
    EngineFree(capture->pixels);
    capture->pixels = nullptr;
    capture->pixelBytes = 0;
  }
  if (capture->previousObject != 0) {
    // GDI does not delete a bitmap while it is selected into a device context, so the old object
    // goes back in before the context and the bitmap are deleted.
    platform::GdiSelectObject(capture->memoryDc, capture->previousObject);
    capture->previousObject = 0;
  }
  if (capture->memoryDc != 0) {
    platform::GdiDeleteDc(capture->memoryDc);
    capture->memoryDc = 0;
  }
  if (capture->bitmap != 0) {
    platform::GdiDeleteObject(capture->bitmap);
    capture->bitmap = 0;
  }
  if (capture->windowDc != 0) {
    platform::GdiReleaseDc(capture->window, capture->windowDc);
    capture->windowDc = 0;
  }
}

CapturedImage* CaptureWindow(GdiCapture* capture, const platform::Window* window) {
  // Set before anything is acquired, because the release hands the window's device context back
  // with it.
  capture->window = window;
  platform::WindowRect rect;
  if (!platform::GdiGetClientRect(window, &rect)) return Fail(capture, kNoClientRect);
  // A client rectangle starts at 0, 0, so its right and bottom edges are the width and height.
  const int32_t width = rect.right, height = rect.bottom;
  // Nothing has been acquired at this point, so a plain return leaks nothing, and the failed flag
  // keeps its value.
  if (width <= 0 || height <= 0) return nullptr;
  capture->windowDc = platform::GdiGetDc(window);
  if (capture->windowDc == 0) return Fail(capture, kNoWindowDc);
  capture->memoryDc = platform::GdiCreateCompatibleDc(capture->windowDc);
  if (capture->memoryDc == 0) return Fail(capture, kNoMemoryDc);
  // Made from the window's context and not the memory one: a new memory context holds a monochrome
  // bitmap, and a bitmap compatible with it would be monochrome too.
  capture->bitmap = platform::GdiCreateCompatibleBitmap(capture->windowDc, width, height);
  if (capture->bitmap == 0) return Fail(capture, kNoBitmap);
  capture->previousObject = platform::GdiSelectObject(capture->memoryDc, capture->bitmap);
  if (platform::GdiBitBlt(capture->memoryDc, 0, 0, width, height, capture->windowDc, 0, 0,
                          platform::GdiSourceCopy) == 0)
    return Fail(capture, kNoCopy);
  platform::GdiBitmapInfo info;
  if (platform::GdiGetObject(capture->bitmap, 32, &info) == 0) return Fail(capture, kNoDescription);
  platform::GdiBitmapHeader header;
  header.width = info.width;
  // A negative height asks GDI for rows from top to bottom; a positive one would deliver the image
  // upside down.
  header.height = -info.height;
  header.planes = 1;
  // At 32 bits a pixel the rows need no padding, so the pixels can be walked below as one run of
  // width x height words.
  header.bitCount = 32;
  const size_t bytes = CapturePixelBytes(info.width, info.height);
  capture->pixels = bytes != 0 ? static_cast<uint8_t*>(EngineAlloc(bytes, 16)) : nullptr;
  if (capture->pixels == nullptr) return Fail(capture, kNoPixels);
  capture->pixelBytes = bytes;
  const int32_t rows = platform::GdiGetDiBits(capture->memoryDc, capture->bitmap, 0, static_cast<uint32_t>(info.height),
                                              capture->pixels, &header, 0);
  // The call returns the number of rows it copied, so a partial read counts as a failure as well.
  if (rows != info.height) return Fail(capture, kNoRows);
  // Blue, green, red and a spare byte become red, green, blue and an opaque
  // alpha, a word at a time, in place: the image takes the buffer over.
  const size_t count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  uint8_t* words = capture->pixels;
  for (size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, words + i * 4, 4);
    // Green stays in place while red and blue swap. The bytes 11 22 33 00 load as 0x00332211 on a
    // little-endian machine, become 0xff112233 and are stored as 33 22 11 ff.
    word = (word & 0x0000ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16) | 0xff000000u;
    std::memcpy(words + i * 4, &word, 4);
  }
  ImageDesc desc;
  desc.width = info.width;
  desc.height = info.height;
  desc.format = kWindowCaptureFormat;
  CapturedImage* image = AdoptImagePixels(desc, capture->pixels);
  // The capture still holds the buffer here, so Fail frees it.
  if (image == nullptr) return Fail(capture, kNoImage);
  // The image now owns the pixels; without clearing the pointer, the release below would free them
  // under it.
  capture->pixels = nullptr;
  capture->pixelBytes = 0;
  ReleaseGdiCapture(capture);
  return image;
}

// The local capture needs no clean-up here, because CaptureWindow leaves no handle or buffer in it
// on any path. Its failed flag is lost with it, so a caller sees just the null image.
CapturedImage* CaptureDesktopNow() {
  GdiCapture capture;
  const platform::Window* window = platform::GetGameWindow();
  if (window == nullptr) return nullptr;
  return CaptureWindow(&capture, window);
}

}  // namespace engine
