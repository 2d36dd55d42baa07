#pragma once
// InputBridge: plugs the input system into the rest of the program. It
// hooks the game window's messages (application activation, Escape resets
// the devices' pressed states), confines the cursor to the game window once
// per frame while the game owns the mouse, puts the input work into the
// frame's job graph (the device poll, the channel updates in parallel, the
// main-thread end of frame, all before the jobs that consume input) and
// gives scripts the show-cursor function. Its state is a few module
// globals; its shutdown shuts the input system down and frees it, before
// the input module's own shutdown runs.
#include <atomic>
#include <cstdint>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/jobs/job_node.h"
#include "core/jobs/replicated_job.h"

namespace engine {

struct ServiceRegistry;
namespace platform {
class Window;
}

// The module's setting names and fatal texts.
inline constexpr const char* EscapeKeyDisabledSettingName = "EscapeKeyDisabled";
inline constexpr const char* CursorClipDisabledSettingName = "CursorClipDisabled";
inline constexpr const char* InputBridgeFatalTitle = "Input bridge";
inline constexpr const char* InputBridgeFatalText = "The input bridge could not be started.";
inline constexpr const char* InputHandlersFatalTitle = "Input handlers";
inline constexpr const char* InputHandlersFatalText = "The input handlers could not be registered.";
inline constexpr const char* InputClassesFatalTitle = "Input classes";
inline constexpr const char* InputClassesFatalText = "The input script classes could not be registered.";

// Script names.
inline constexpr uint32_t ShowCursorFunctionHash = 0xa2bd0d58;
inline constexpr uint32_t TextInputListenerClassHash = 0x1f80c4f5;

// Engine state bit that keeps Escape from resetting the devices.
inline constexpr uint32_t EngineStateEscapeIgnored = 0x400;

extern StartupVariable<BoolVariable> EscapeKeyDisabled;
extern StartupVariable<BoolVariable> CursorClipDisabled;
void BuildInputBridgeGlobals(GlobalsRun& run);

class InputPollJob : public JobNode {
 public:
  InputPollJob();
  void Run() override;
  std::atomic<uint64_t> runs{0};
};

// Runs on the main thread after every channel update; the consumers of
// input run after it.
class InputMainUpdateJob : public JobNode {
 public:
  InputMainUpdateJob();
  void Run() override;
  void Prepare() override;
  std::atomic<uint64_t> runs{0};
};

// One item per channel, up to 40 claimed at once.
class InputItemUpdateJob : public ReplicatedJob {
 public:
  InputItemUpdateJob();
  int32_t TotalCount() override;
  void RunItem(int32_t index) override;
  void PrepareFrame() override;
};

// Who runs after the main update each frame (when frame-mode flag 0x100 is
// clear): the entity update node, every instance of the shared replicated
// job and the render front end's node. Null entries are skipped. The
// defaults are the program's own; tests put in their own nodes.
struct InputConsumers {
  CoreJobNode* entityUpdate = nullptr;
  ReplicatedJob* shared = nullptr;
  CoreJobNode* frontEnd = nullptr;
};
using InputConsumerSource = InputConsumers (*)();
InputConsumerSource SetInputConsumerSource(InputConsumerSource source);

using CursorShownListener = void (*)(bool shown);

struct InputBridge {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);

  static bool Setup();
  static void Teardown();

  static void SetGameOwnsMouse(bool owns);
  static bool GameOwnsMouse();
  static bool AppActive();
  static void SetAppActive(bool active);
  static InputMainUpdateJob* GetMainUpdateJob();
  static InputPollJob* GetPollJob();
  static InputItemUpdateJob* GetItemUpdateJob();

  // Listeners hear of showing before the flags change and of hiding after.
  static void SetCursorShown(bool shown);
  static bool AddCursorShownListener(CursorShownListener listener);
  static bool RemoveCursorShownListener(CursorShownListener listener);

  // The installed callbacks.
  static void OnWindowMessage(platform::Window* window, uint32_t message, uint64_t wParam, uint64_t lParam);
  static void UpdateCursorClip();
  static void ReleaseMouse();
  static void ReleaseAll();
  static void RefreshCursorClip();
  static void OnDevicesChanged();
  static void ForwardDeviceEvent(uint64_t a, uint64_t b, uint64_t c);

  // The three watch step classes (true); unregistering first takes the
  // watch listeners out.
  static bool RegisterScriptClasses();
  static void UnregisterScriptClasses();
  // The watch steps' listeners: the action and control event lists and,
  // when there is an input system, every current device. Put in once;
  // removing takes out exactly these three.
  static void EnsureEventListeners();
  static void RemoveEventListeners();
};

}  // namespace engine
