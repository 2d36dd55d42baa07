/*
 * Takes an application through one run and reads the program's switches. RunEngine calls the hook
 * lists phase by phase around the modules' init, the frame loop and the shutdown, while RunFrame
 * does the work of a single frame. Hooks live in a service of the registry, so without that
 * service the phases pass with nothing to run. ParseRunOptions stands apart: it only fills a
 * RunOptions and leaves applying it to the caller.
 */
#include "engine/application.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/startup/hook_lists.h"
#include "engine/startup/service_registry.h"

namespace engine {

Application::Application(ServiceRegistry* registry) : registry_(registry) {}

Application::~Application() = default;

HookLists* Application::Hooks() const { return FindService<HookLists>(registry_); }

bool Application::AddHook(HookPhase phase, HookFunction hook) {
  HookLists* hooks = Hooks();
  return hooks != nullptr && hooks->Append(static_cast<uint32_t>(phase), std::move(hook));
}

size_t Application::HookCount(HookPhase phase) const {
  HookLists* hooks = Hooks();
  return hooks != nullptr ? static_cast<size_t>(hooks->Count(static_cast<uint32_t>(phase))) : 0;
}

void Application::RunHooks(HookPhase phase) {
  if (HookLists* hooks = Hooks()) hooks->Run(static_cast<uint32_t>(phase), registry_);
}

void Application::SetFrameFunction(FrameFunction frame) {
  if (inFrameFunction_) {
    // The running function must not be destroyed under its own call.
    pendingFrame_ = std::move(frame);
    // A flag of its own is needed because an empty function is a valid replacement: it turns the
    // frame work off. Of several calls within one frame, the last wins.
    frameReplaced_ = true;
    return;
  }
  frame_ = std::move(frame);
}

void Application::RunFrame() {
  // inFrameFunction_ is still false here, so a function set by a begin callback already runs in
  // this same frame.
  frameBegin_.Invoke(*this);
  if (frame_) {
    inFrameFunction_ = true;
    frame_(*this);
    inFrameFunction_ = false;
    if (frameReplaced_) {
      frame_ = std::move(pendingFrame_);
      // Empties the slot explicitly instead of relying on what the move left in it.
      pendingFrame_ = nullptr;
      frameReplaced_ = false;
    }
  }
  frameEnd_.Invoke(*this);
  // Counted last, so code inside the first frame still reads 0. With a limit of 3, frames run at
  // counts 0, 1 and 2.
  frameCount_.fetch_add(1, std::memory_order_relaxed);
}

int RunEngine(Application& app, const StartupDescriptor& descriptor) {
  // Refuses a call made from a hook, a module or a frame of the current run. Frame count and quit
  // request are not cleared for a later run, which therefore counts on from where this one ended.
  if (app.running_) return RunEngineAlreadyRunning;
  app.running_ = true;
  ServiceRegistry* registry = app.registry_;

  app.RunHooks(HookPhase::Configure);
  app.RunHooks(HookPhase::InstallHandlers);
  app.RunHooks(HookPhase::BeforeModules);
  // A copy, so that the descriptor may be const and the callable may keep
  // state of its own during the call.
  Callable<bool(ServiceRegistry*)> init = descriptor.initModules;
  // An empty init counts as success.
  bool started = init ? init(registry) : true;

  if (started) {
    app.RunHooks(HookPhase::ModulesStarted);
    app.RunHooks(HookPhase::BeforeFrames);
    while (!app.QuitRequested() && app.FrameCount() < app.frameLimit_) app.RunFrame();
    // Runs even if no frame did, for example when a BeforeFrames hook requested the quit.
    app.RunHooks(HookPhase::AfterFrames);
  }

  // From here on the steps also follow a failed init, so these hooks and the shutdown must cope
  // with modules that never came up.
  app.RunHooks(HookPhase::BeforeShutdown);
  Callable<void(ServiceRegistry*)> shutdown = descriptor.shutdownModules;
  if (shutdown) shutdown(registry);
  app.RunHooks(HookPhase::AfterShutdown);

  // Cleared after the last hooks, which therefore still see IsRunning as true.
  app.running_ = false;
  return started ? RunEngineOk : RunEngineStartFailed;
}

namespace {

void SetError(char* error, size_t errorSize, const char* format, const char* detail) {
  if (!error || errorSize == 0) return;
  // `format` must hold exactly one %s. snprintf cuts and terminates: a size of 8 keeps 7
  // characters.
  std::snprintf(error, errorSize, format, detail);
}

// A whole number without sign, spaces or anything after it.
bool ParseCount(const char* text, uint64_t* out) {
  if (!text || !*text) return false;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a digit 5
    // passes and gives NoFrameLimit itself, while a digit 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (NoFrameLimit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

}  // namespace

bool ParseRunOptions(int argc, const char* const* argv, RunOptions* options, char* error,
                     size_t errorSize) {
  if (error && errorSize > 0) error[0] = '\0';
  if (!options) return false;
  // Filled locally and copied out only at the end, so a bad command line leaves the caller's
  // options untouched.
  RunOptions parsed;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i] ? argv[i] : "";
    if (std::strcmp(argument, "--headless") == 0) {
      parsed.headless = true;
    } else if (std::strcmp(argument, "--window") == 0) {
      parsed.window = true;
    } else if (std::strcmp(argument, "--frames") == 0) {
      if (i + 1 >= argc || !argv[i + 1]) {
        SetError(error, errorSize, "%s needs a number of frames", argument);
        return false;
      }
      // Steps past the value so the loop does not read it as a switch. In "--frames --headless"
      // the second word is taken as the number and refused.
      const char* value = argv[++i];
      if (!ParseCount(value, &parsed.frameLimit)) {
        SetError(error, errorSize, "--frames needs a whole number of frames, got '%s'", value);
        return false;
      }
    } else {
      SetError(error, errorSize, "unknown argument '%s'", argument);
      return false;
    }
  }
  // Checked after the loop, so the order of the two switches does not matter.
  if (parsed.headless && parsed.window) {
    SetError(error, errorSize, "%s and --window exclude each other", "--headless");
    return false;
  }
  *options = parsed;
  return true;
}

}  // namespace engine
