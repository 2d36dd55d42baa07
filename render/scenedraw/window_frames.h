#pragma once
// The drawn frames in the program's window: while a window is open
// (platform/os/system_window.h), the drawing device's own swapchain on it
// (platform/render/vulkan/window_presenter.h) takes each frame's composed
// image as the frame's last work; a change of the window's size resets the
// recording device to it, so that the front end and the scene renderer take
// the new output size from the next frame on.
#include <cstdint>
#include <string>

namespace engine {

namespace platform {
class RenderDevice;
namespace gpu {
class Device;
struct Image;
}  // namespace gpu
}  // namespace platform

struct WindowFrameReport {
  bool presenting = false;
  std::string presenter;  // the presenting device and mode, or why there is none
  int64_t presented = 0;
  int32_t resizes = 0;
  int32_t width = 0, height = 0;
};

// Starts presenting through `device` (the drawing device) when a window is
// open; the recorder is the device the resizes reset. False when there is
// no window (nothing to do).
bool StartWindowFrames(platform::RenderDevice* recorder, platform::gpu::Device* device);
// Inside the device's frame, after the last pass drawing into `output`:
// the image goes to the window when the frame ends. Nothing for another
// device than the one presenting.
void PresentWindowFrame(platform::gpu::Device* device, platform::gpu::Image* output);
// Before the drawing device goes.
void StopWindowFrames();
const WindowFrameReport& WindowFrames();

}  // namespace engine
