#pragma once
// Shows finished frames in the program's window (platform/os/system_window.h)
// through a Vulkan swapchain on the window's surface. A frame is handed over
// as RGBA8 rows; it is copied into a staging image and blitted, scaled to
// the window's size, onto the swapchain's next image, which is then
// presented. The presenter keeps a Vulkan instance and device of its own:
// the drawing device needs no surface or swapchain, runs the same without a
// window, and the frame it finished is what the window shows.
//
// The swapchain is made anew when the window's size changes or the surface
// says it is out of date. One frame is in flight at a time.
//
// One thread at a time drives a presenter.
#include <cstdint>
#include <memory>
#include <string>

namespace engine::platform::gpu {

class WindowPresenter {
 public:
  // Null, with the reason, when no window is open or no device can present
  // to its surface.
  static std::unique_ptr<WindowPresenter> Create(std::string* why);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Shows one frame of `width` x `height` RGBA8 pixels, rows top first.
  // False when it could not be shown (the reason in LastError); a window
  // of size 0 (minimised) shows nothing and answers true.
  bool Present(const uint8_t* rgba, int32_t width, int32_t height);
  // The window's size changed: the next present makes the swapchain anew.
  void Resize();

  int64_t Presented() const { return presented_; }
  int32_t SwapchainsMade() const { return swapchainsMade_; }
  // "mailbox" or "fifo": how the swapchain waits for the display.
  const char* PresentMode() const;
  int32_t Width() const;
  int32_t Height() const;
  const std::string& DeviceName() const { return deviceName_; }
  const std::string& LastError() const { return lastError_; }

  struct State;

 private:
  WindowPresenter();
  bool MakeSwapchain();
  void DropSwapchain();
  bool Fail(const std::string& what, int32_t result);

  std::unique_ptr<State> s_;
  std::string deviceName_;
  std::string lastError_;
  int64_t presented_ = 0;
  int32_t swapchainsMade_ = 0;
  bool stale_ = true;
};

}  // namespace engine::platform::gpu
