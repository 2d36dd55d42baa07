#pragma once
// Shows a drawing device's frames in the program's window
// (platform/os/system_window.h) through a swapchain of that device on the
// window's surface: no second device, no copy through the host. As the
// frame's last work the frame's image is blitted, scaled to the window's
// size, onto the swapchain's next image; the device's EndFrame submits the
// frame waiting for that image and presents it once the frame's commands
// have run, each swapchain image with a semaphore of its own.
//
// The swapchain is made anew when the window's size changes or the surface
// says it is out of date.
//
// Driven by the thread that drives its device; destroyed before the device
// and outside its frames.
#include <cstdint>
#include <memory>
#include <string>

namespace engine::platform::gpu {

class Device;
class VulkanDevice;
struct Image;

class WindowPresenter {
 public:
  // Null, with the reason, when no window is open or the device cannot
  // present to its surface (a device of another back end than Vulkan
  // cannot).
  static std::unique_ptr<WindowPresenter> Create(Device* device, std::string* why);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Inside the device's frame, between passes, after the last pass that
  // draws into `frame` (a colour image of the device): the image is scaled
  // onto the swapchain's next image, shown at the frame's end. False when
  // it cannot be (the reason in LastError): outside a frame or inside a
  // pass, a second present in one frame, no image. A window of size 0
  // (minimised) shows nothing and answers true.
  bool Present(Image* frame);
  // The window's size changed: the next present makes the swapchain anew.
  void Resize();

  // Frames the device's queue took for the window (counted at each frame's
  // end).
  int64_t Presented() const;
  int32_t SwapchainsMade() const { return swapchainsMade_; }
  // "mailbox" or "fifo": how the swapchain waits for the display.
  const char* PresentMode() const;
  int32_t Width() const;
  int32_t Height() const;
  const std::string& DeviceName() const { return deviceName_; }
  const std::string& LastError() const { return lastError_; }

  struct State;

 private:
  explicit WindowPresenter(VulkanDevice* device);
  bool MakeSwapchain();
  void DropSwapchain();
  bool Fail(const std::string& what, int32_t result);

  VulkanDevice* device_;
  std::unique_ptr<State> s_;
  std::string deviceName_;
  std::string lastError_;
  int64_t shownBefore_ = 0;  // the device's presents before this presenter's
  int32_t swapchainsMade_ = 0;
  bool stale_ = true;
};

}  // namespace engine::platform::gpu
