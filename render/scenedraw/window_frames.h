#pragma once
// The drawn frames in the program's window: while a window is open
// (platform/os/system_window.h), the drawing device's own swapchain on it
// (platform/render/vulkan/window_presenter.h) takes each frame's composed
// image as the frame's last work; the window's size, at the start and on
// each change, goes straight to the front end's output size (the size
// listener), which the drawn frames' render graph takes.
#include <cstdint>
#include <functional>
#include <string>

namespace engine {

namespace platform {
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
// open; `outputSize` (empty: none), the front end's output size, hears the
// window's drawable size at the start and after each change, and the
// output's listeners (RunOutputChangedFunctions) after each change it
// took. False when there is no window (nothing to do).
using WindowSizeListener = std::function<bool(int32_t width, int32_t height)>;
bool StartWindowFrames(platform::gpu::Device* device, WindowSizeListener outputSize = {});
// Inside the device's frame, after the last pass drawing into `output`:
// the image goes to the window when the frame ends. Nothing for another
// device than the one presenting.
void PresentWindowFrame(platform::gpu::Device* device, platform::gpu::Image* output);
// Before the drawing device goes.
void StopWindowFrames();
const WindowFrameReport& WindowFrames();

}  // namespace engine
