#pragma once
// The drawn frames in the program's window: while a window is open
// (platform/os/system_window.h), the drawing device's own swapchain on it
// (platform/render/vulkan/window_presenter.h) takes each frame's composed
// image as the frame's last work; the window's size, at the start and on
// each change, goes straight to the drawn frames (the size listener), and
// resets the recording device to it for the front end's own targets.
#include <cstdint>
#include <functional>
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
// open; the recorder is the device the resizes reset, and `outputSize`
// (empty: none) hears the window's drawable size at the start and after
// each change. False when there is no window (nothing to do).
using WindowSizeListener = std::function<void(int32_t width, int32_t height)>;
bool StartWindowFrames(platform::RenderDevice* recorder, platform::gpu::Device* device,
                       WindowSizeListener outputSize = {});
// Inside the device's frame, after the last pass drawing into `output`:
// the image goes to the window when the frame ends. Nothing for another
// device than the one presenting.
void PresentWindowFrame(platform::gpu::Device* device, platform::gpu::Image* output);
// Before the drawing device goes.
void StopWindowFrames();
const WindowFrameReport& WindowFrames();

}  // namespace engine
