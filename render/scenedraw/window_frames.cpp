#include "render/scenedraw/window_frames.h"

#include <memory>
#include <string>
#include <utility>

#include "core/events/engine_hooks.h"
#include "engine/log.h"
#include "platform/os/system_window.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "platform/render/vulkan/window_presenter.h"

namespace engine {

namespace {

struct WindowFramesState {
  platform::gpu::Device* device = nullptr;
  std::unique_ptr<platform::gpu::WindowPresenter> presenter;
  WindowSizeListener outputSize;
  WindowFrameReport report;
  bool failureLogged = false;
  // The first failure to show a frame, told once it is known whether the
  // window was closing: a window the user or the display server closes
  // loses its surface before the pump hears of the close.
  std::string pendingFailure;
};

void TellPendingFailure(WindowFramesState& s) {
  if (s.pendingFailure.empty()) return;
  if (platform::SystemWindowCloseRequested() || platform::SystemWindowDestroyed()) {
    LogDirect(0, 2, "render", "PresentWindowFrame", "the window closed while a frame was shown: %s",
              s.pendingFailure.c_str());
  } else {
    LogDirect(0, 4, "render", "PresentWindowFrame", "a frame was not shown in the window: %s",
              s.pendingFailure.c_str());
  }
  s.pendingFailure.clear();
}

WindowFramesState& State() {
  static WindowFramesState state;
  return state;
}

// The window's new size becomes the front end's output size, which the
// drawn frames take, and the output's listeners hear of it.
void OnWindowResized(int32_t width, int32_t height) {
  WindowFramesState& s = State();
  ++s.report.resizes;
  if (s.presenter != nullptr) s.presenter->Resize();
  if (width <= 0 || height <= 0 || !s.outputSize) return;
  if (!s.outputSize(width, height)) {
    LogDirect(0, 4, "render", "OnWindowResized", "the output did not take the window's size %dx%d", width, height);
    return;
  }
  RunOutputChangedFunctions();
}

}  // namespace

bool StartWindowFrames(platform::gpu::Device* device, WindowSizeListener outputSize) {
  WindowFramesState& s = State();
  s = WindowFramesState{};
  if (!platform::SystemWindowOpen()) return false;
  s.device = device;
  s.outputSize = std::move(outputSize);
  std::string why;
  s.presenter = platform::gpu::WindowPresenter::Create(device, &why);
  if (s.presenter == nullptr) {
    s.report.presenter = "no presenting device (" + why + ")";
    LogDirect(0, 4, "render", "StartWindowFrames", "the window shows nothing: %s", why.c_str());
  } else {
    s.report.presenting = true;
    s.report.presenter = "the swapchain of " + s.presenter->DeviceName() + ", " + s.presenter->PresentMode();
  }
  // The window's size is the output's from the first frame on.
  int32_t width = 0, height = 0;
  platform::SystemWindowDrawableSize(&width, &height);
  if (width > 0 && height > 0 && s.outputSize) s.outputSize(width, height);
  platform::SetSystemWindowResizeHook(&OnWindowResized);
  return true;
}

void PresentWindowFrame(platform::gpu::Device* device, platform::gpu::Image* output) {
  WindowFramesState& s = State();
  if (s.presenter == nullptr || device == nullptr || device != s.device || output == nullptr) return;
  // The last frame's failure is told now, after the pump between the two.
  TellPendingFailure(s);
  if (!s.presenter->Present(output)) {
    if (!s.failureLogged) {
      s.pendingFailure = s.presenter->LastError();
      if (s.pendingFailure.empty()) s.pendingFailure = "no reason given";
      s.failureLogged = true;
    }
    return;
  }
  s.report.presented = s.presenter->Presented();
  s.report.width = s.presenter->Width();
  s.report.height = s.presenter->Height();
}

void StopWindowFrames() {
  WindowFramesState& s = State();
  platform::SetSystemWindowResizeHook(nullptr);
  TellPendingFailure(s);
  if (s.presenter != nullptr) s.report.presented = s.presenter->Presented();
  s.presenter.reset();
  s.outputSize = nullptr;
  s.device = nullptr;
}

const WindowFrameReport& WindowFrames() {
  WindowFramesState& s = State();
  // Frames count as shown once their frame has ended.
  if (s.presenter != nullptr) s.report.presented = s.presenter->Presented();
  return s.report;
}

}  // namespace engine
