/*
 * Opens the desktop window for a run, services it at the start of each frame and closes it once
 * the engine has returned. Opening, the frame callback and closing share one static state, whose
 * model is set exactly while the window is open. When no display can be reached, the run continues
 * headless.
 */
#include "core/startup/program_window.h"

#include <memory>
#include <string>

#include "core/globals/config_variable.h"
#include "core/jobs/frame_tick.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/run_report.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"

namespace engine {

namespace {

StringVariable WindowModeSetting("window.mode", "headless");
IntVariable WindowWidthSetting("window.width", 1280);
IntVariable WindowHeightSetting("window.height", 720);

struct ProgramWindow {
  std::unique_ptr<platform::Window> model;
  platform::Window* previousGameWindow = nullptr;
  bool open = false;
  int32_t frames = 0;
};

ProgramWindow& State() {
  static ProgramWindow state;
  return state;
}

int g_frameKey;

}  // namespace

bool WindowModeWanted() { return WindowModeSetting.Value().View() == "window"; }

bool OpenProgramWindow(Application& app, bool wanted) {
  ProgramWindow& s = State();
  // A second call while open reports true and makes no other window.
  if (!wanted || s.open) return s.open;
  // Zero or negative sizes fall back to the default: a width of 0 opens at 1280.
  const int32_t width = WindowWidthSetting.Value() > 0 ? WindowWidthSetting.Value() : 1280;
  const int32_t height = WindowHeightSetting.Value() > 0 ? WindowHeightSetting.Value() : 720;
  // Held locally until the system window opens, so a failure frees it and leaves the shared state
  // untouched.
  auto model = std::make_unique<platform::Window>("game", width, height);
  std::string why;
  if (!platform::OpenSystemWindow(model.get(), &why)) {
    LogDirect(0, 4, "startup", "OpenProgramWindow", "no window: no display is reachable (%s); the run goes on headless",
              why.c_str());
    app.SetHeadless(true);
    return false;
  }
  // Saved before it is replaced, so that closing can put it back.
  s.previousGameWindow = platform::GetGameWindow();
  platform::SetGameWindow(model.get());
  platform::SetForegroundWindow(model.get());
  model->SetFocused(true);
  // Moves only the ownership; the window object keeps its address, so the pointers registered
  // above remain valid.
  s.model = std::move(model);
  s.open = true;
  s.frames = 0;
  app.SetHeadless(false);
  // Each frame starts with the window's events; a close ends the run
  // through its shutdown, as a quit signal does.
  app.FrameBeginCallbacks().Add(&g_frameKey, [](Application& running) {
    // Pumped first, so the focus and close checks below see this frame's events.
    platform::PumpSystemWindow();
    ++State().frames;
    // A window without the focus is in the background: the frame pacing
    // that follows caps it at the background frame rate.
    if (State().model->HasFocus()) {
      ClearFlags(&EngineStateFlags, EngineStateCheckWindow);
    } else {
      SetFlags(&EngineStateFlags, EngineStateCheckWindow);
    }
    if (platform::SystemWindowCloseRequested()) running.RequestQuit();
  });
  return true;
}

void CloseProgramWindow() {
  ProgramWindow& s = State();
  // The start path closes unconditionally, also when no window was wanted or opening failed.
  if (!s.open) return;
  int32_t width = 0, height = 0;
  // Size and counts are read for the report while the system window still exists.
  platform::SystemWindowDrawableSize(&width, &height);
  const platform::SystemWindowCounts counts = platform::GetSystemWindowCounts();
  AddRunReportF("window", "window: %dx%d on the display for %d frames, %d resizes, %d focus changes, %s", width, height,
                s.frames, counts.resizes, counts.focusChanges,
                platform::SystemWindowDestroyed()        ? "destroyed by the display server"
                : platform::SystemWindowCloseRequested() ? "closed by the user"
                                                         : "closed by the run's end");
  platform::CloseSystemWindow();
  // A window closed without focus would otherwise leave the background frame rate cap set.
  ClearFlags(&EngineStateFlags, EngineStateCheckWindow);
  // Pointers that someone else has since changed are left alone; ours must go before the reset
  // below destroys the model, or they would dangle.
  if (platform::GetGameWindow() == s.model.get()) platform::SetGameWindow(s.previousGameWindow);
  if (platform::GetForegroundWindow() == s.model.get()) platform::SetForegroundWindow(nullptr);
  s = ProgramWindow{};
}

}  // namespace engine
