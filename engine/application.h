#pragma once
// The engine core's application object and its frame loop.
//
// RunEngine drives one run of the program: the hook lists of the start
// phases, the modules' init, the frames, the modules' shutdown and the hook
// lists of the end. Each frame runs the frame-begin callbacks, the frame
// function and the frame-end callbacks, then counts the frame. The loop
// itself never sleeps: pacing, when wanted, belongs to the frame function.
//
// The hook lists are not the application's own: they are the eight lists of
// the registry's HookLists service (core/startup/hook_lists.h), which the
// start paths fill before the engine runs. List n runs at HookPhase n.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

// The table of process-wide services that the start-up code builds and hands
// to every module init and shutdown; the engine core only passes it on.
struct ServiceRegistry;
// The registry's eight hook lists (core/startup/hook_lists.h).
struct HookLists;
// The program's command line (core/startup/command_line.h).
struct CommandLine;

class Application;

// What the normal start hands to the engine; copied by value.
struct StartupDescriptor {
  // Brings the modules up; false when one of them failed to start.
  Callable<bool(ServiceRegistry*)> initModules;
  // Carried along unchanged; the engine does not call them.
  Callable<void(ServiceRegistry*)> extraCallback1;
  Callable<void(ServiceRegistry*)> extraCallback2;
  // Takes the modules down; called at the end of every run, also after a
  // failed init.
  Callable<void(ServiceRegistry*)> shutdownModules;
  // Passed through unchanged for the program's own use.
  EngineString firstText;
  EngineString secondText;
  int32_t number = 0;

  // The body of the normal start (core/startup/program_entry.cpp): builds
  // the registry, creates the application, runs the engine with
  // StartModules and ShutdownModules and returns the exit code.
  int32_t Run(CommandLine* commandLine);
};

// The phases at which RunEngine runs the eight hook lists, in the order
// they come; list n of the HookLists service runs at phase n. The start
// phases run before the modules' init; the started phases only when the
// init succeeded; the end phases always.
enum class HookPhase : uint32_t {
  Configure = 0,        // first of all: folders, paths (the start-up's FolderHook)
  InstallHandlers = 1,  // process-wide handlers (the start-up's CrashHook)
  BeforeModules = 2,    // right before the modules' init
  ModulesStarted = 3,   // the init succeeded: services that need the modules
                        // (the normal start's ServicesHook)
  BeforeFrames = 4,     // right before the first frame
  AfterFrames = 5,      // right after the last frame
  BeforeShutdown = 6,   // right before the modules' shutdown
  AfterShutdown = 7,    // last of all
};
constexpr uint32_t HookPhaseCount = 8;

using HookFunction = Callable<void(ServiceRegistry*)>;
using FrameFunction = Callable<void(Application&)>;

constexpr uint64_t NoFrameLimit = ~uint64_t{0};

// Results of RunEngine; the caller decides what exit code each one becomes.
enum RunEngineResult : int {
  RunEngineOk = 0,
  RunEngineStartFailed = 1,    // initModules returned false (shutdown still ran)
  RunEngineAlreadyRunning = 2, // RunEngine was called from inside a run
};

class Application {
 public:
  // `registry` is handed to the modules and the hooks; it may be null.
  explicit Application(ServiceRegistry* registry = nullptr);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  ServiceRegistry* Registry() const { return registry_; }

  // The registry's HookLists service, looked up on each call (a start path
  // may replace it); null without a registry or without the service, and
  // then there are no hooks to run.
  HookLists* Hooks() const;
  // Appends to the phase's list of the registry's HookLists. Hooks run in
  // the order they were added; a hook added while its phase runs waits for
  // the next run of that phase. False for an empty hook, an unknown phase,
  // no HookLists service or when memory runs out.
  bool AddHook(HookPhase phase, HookFunction hook);
  size_t HookCount(HookPhase phase) const;
  void RunHooks(HookPhase phase);

  // Callbacks around every frame, keyed so their owners can remove them.
  CallbackList<void(Application&)>& FrameBeginCallbacks() { return frameBegin_; }
  CallbackList<void(Application&)>& FrameEndCallbacks() { return frameEnd_; }
  // The per-frame work between them (the job system's frame tick); empty
  // means frames do nothing but their callbacks. Set from inside the frame
  // function, the new one takes over from the next frame.
  void SetFrameFunction(FrameFunction frame);

  void SetHeadless(bool headless) { headless_ = headless; }
  bool IsHeadless() const { return headless_; }

  // The run stops after this many frames; NoFrameLimit (the default) runs
  // until a quit is requested.
  void SetFrameLimit(uint64_t frames) { frameLimit_ = frames; }
  uint64_t FrameLimit() const { return frameLimit_; }

  // Frames completed so far.
  uint64_t FrameCount() const { return frameCount_.load(std::memory_order_relaxed); }

  // Ends the run after the current frame; safe from any thread. A request
  // made before the frames start means no frame runs.
  void RequestQuit() { quitRequested_.store(true, std::memory_order_relaxed); }
  bool QuitRequested() const { return quitRequested_.load(std::memory_order_relaxed); }

  bool IsRunning() const { return running_; }

 private:
  friend int RunEngine(Application& app, const StartupDescriptor& descriptor);

  void RunFrame();

  ServiceRegistry* registry_;
  CallbackList<void(Application&)> frameBegin_;
  CallbackList<void(Application&)> frameEnd_;
  FrameFunction frame_;
  FrameFunction pendingFrame_;
  bool inFrameFunction_ = false;
  bool frameReplaced_ = false;
  bool headless_ = false;
  bool running_ = false;
  uint64_t frameLimit_ = NoFrameLimit;
  std::atomic<uint64_t> frameCount_{0};
  std::atomic<bool> quitRequested_{false};
};

// Runs the engine once (see the top of this file): the start hooks,
// initModules with the application's registry, then, when it returned true
// (or is empty), the started hooks and the frames until the frame limit or a
// quit request, and always the end hooks and shutdownModules. Returns
// RunEngineOk, or RunEngineStartFailed when initModules returned false; the
// caller turns that into its exit code.
int RunEngine(Application& app, const StartupDescriptor& descriptor);

// The program's switches: --headless, and --frames N (a whole number, the
// frame limit).
struct RunOptions {
  bool headless = false;
  bool window = false;  // --window: a window on the desktop
  uint64_t frameLimit = NoFrameLimit;
};
// Reads argv[1..argc-1]. On a bad command line returns false and writes a
// one-line message to `error` (cut to `errorSize`, always terminated).
bool ParseRunOptions(int argc, const char* const* argv, RunOptions* options, char* error,
                     size_t errorSize);

}  // namespace engine
