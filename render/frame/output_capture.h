#pragma once
// Getting rendered pixels out to a client: one capture of a texture into an
// image for a registered callback (a view's output, or the back buffer at
// the end of a frame), and the per-frame output stream that copies the back
// buffer, reduces it by an integer factor and hands the read-back pixels to
// a callback. Screenshot requests from scripts arm a capture whose
// completion ends it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

class Renderer;

struct ImageDesc {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;  // the device's pixel format
  int32_t levels = 1;
};

// Pixels of mip 0, rows packed (rowPitch = width x bytes per pixel).
struct CapturedImage {
  ImageDesc desc;
  int32_t rowPitch = 0;
  uint8_t* pixels = nullptr;
  size_t bytes = 0;
};

// Null for a size that is not positive, an unknown format or sizes whose
// bytes overflow or cannot be allocated.
CapturedImage* CreateImageFromDesc(const ImageDesc& desc);
// The same over pixels the caller made with EngineAlloc (at least the
// desc's bytes), which the image takes over; on null they stay the caller's.
CapturedImage* AdoptImagePixels(const ImageDesc& desc, uint8_t* pixels);
void DestroyImage(CapturedImage* image);
// Sets the alpha byte of every pixel of a four-byte format; other formats
// have no alpha and stay as they are.
void FillAlpha(CapturedImage* image, uint8_t alpha);

using CaptureCallback = Callable<void(CapturedImage* image)>;
// The mapped pixels of one streamed frame and their row pitch; width and
// height are those of the stream's reduced size.
using StreamCallback = Callable<void(const uint8_t* pixels, int32_t rowPitch, int32_t width, int32_t height)>;
// Asked once, at the stream's first frame, for its reduction factor.
using StreamScaleCallback = Callable<int32_t()>;

// A screenshot asked for by a script.
struct CaptureRequest {
  int32_t mode = 0;
  EngineString path;
  int32_t format = 0;
};

// Ends the capture the request armed: the image is saved and/or handed to
// the second output as the request's mode says (render/frame/capture_files.h),
// then the pending callable is emptied, so the next arming stops capturing.
void CompleteCapture(Renderer* renderer, const CaptureRequest& request, CapturedImage* image);

// What the last completed screenshot captured (0 x 0 before any).
struct CompletedCapture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mode = 0;
  int32_t format = 0;
  int32_t count = 0;
};
CompletedCapture LastCompletedCapture();

// Arms a capture on `renderer` for the request; false without a renderer.
bool RequestScreenshot(Renderer* renderer, int32_t mode, std::string_view path, bool atFrameEnd, int32_t format);

// The global script function 0x7ADC5EA0 (mode, path, at frame end, format)
// on the scene module's renderer. True; nothing without an environment.
inline constexpr uint32_t RequestScreenshotHash = 0x7ADC5EA0u;
bool RegisterScreenshotHandler();
void UnregisterScreenshotHandler();

}  // namespace engine
