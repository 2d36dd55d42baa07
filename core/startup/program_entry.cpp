#include "core/entity/entity_demo.h"
#include "core/bootstrap/cluster_demo.h"
#include "core/entity/motion_demo.h"
#include "core/jobs/frame_tick.h"
#include "core/objects/object_demo.h"
#include "core/startup/program_entry.h"

#include <utility>
#include <vector>

#include "core/startup/command_line.h"
#include "engine/startup/hook_lists.h"
#include "core/startup/module_entry_points.h"
#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/program_options.h"
#include "core/startup/program_window.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "core/startup/deferred_calls.h"
#include "core/startup/startup_hooks.h"
#include "core/startup/startup_texts.h"
#include "core/startup/string_items.h"
#include "engine/application.h"
#include "engine/log.h"

namespace engine {

namespace {

void* g_programInstance = nullptr;
Application* g_currentApplication = nullptr;
ProgramObject* g_activeProgram = nullptr;
ProgramRunReport g_lastRun;

ProgramObject& StaticProgram() {
  static ProgramObject program;
  return program;
}

// The callable of the normal start: it owns a copy of the descriptor made
// with the engine allocator (copying the callable copies the descriptor,
// moving hands the pointer over, destroying destroys and frees it) and runs
// StartupDescriptor::Run on it.
class NormalStart {
 public:
  using TriviallyRelocatable = void;  // only a pointer

  explicit NormalStart(const StartupDescriptor& descriptor)
      : descriptor_(NewService<StartupDescriptor>(descriptor)) {}
  NormalStart(const NormalStart& other)
      : descriptor_(other.descriptor_ != nullptr ? NewService<StartupDescriptor>(*other.descriptor_)
                                                 : nullptr) {}
  NormalStart(NormalStart&& other) noexcept : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  NormalStart& operator=(const NormalStart&) = delete;
  NormalStart& operator=(NormalStart&&) = delete;
  ~NormalStart() { DestroyService<StartupDescriptor>(descriptor_); }

  int32_t operator()(CommandLine* commandLine) const {
    return descriptor_ != nullptr ? descriptor_->Run(commandLine) : ExitOutOfMemory;
  }

 private:
  StartupDescriptor* descriptor_;
};

int32_t AlternativeStartEntry(CommandLine* commandLine) { return AlternativeStart(commandLine); }

// The engine core reads its own switches (--headless, --frames N) from the
// parsed arguments.
bool ApplyRunOptions(Application* app, const CommandLine* commandLine, EngineString* error, bool* window) {
  std::vector<const char*> argv;
  argv.push_back("");
  const int32_t count = commandLine != nullptr ? commandLine->ArgumentCount() : 0;
  for (int32_t i = 0; i < count; ++i) argv.push_back(commandLine->Argument(i).CStr());
  RunOptions options;
  char message[256];
  if (!ParseRunOptions(static_cast<int>(argv.size()), argv.data(), &options, message, sizeof(message))) {
    *error = message;
    return false;
  }
  app->SetHeadless(options.headless);
  app->SetFrameLimit(options.frameLimit);
  // The switch, or the setting unless the command line asks for headless.
  *window = options.window || (!options.headless && WindowModeWanted());
  return true;
}

}  // namespace

ProgramObject::~ProgramObject() = default;

bool HasAlternativeStartSwitch(const EngineString& commandLine) {
  return commandLine.Find(AlternativeStartSwitch, 0) >= 0;
}

int32_t ProgramEntry(void* instance, void*, const char* commandLine, int32_t) {
  CommandLine cmd(commandLine);
  g_lastRun = ProgramRunReport{};

  if (HasAlternativeStartSwitch(cmd.text)) {
    // The instance handle is not stored on this path.
    ApplicationCallable app = &AlternativeStartEntry;
    return RunApplication(&app, &cmd);
  }

  cmd.Parse();
  StartupDescriptor descriptor;
  descriptor.firstText = StartupDescriptorText;
  descriptor.secondText = StartupDescriptorText;
  descriptor.number = StartupDescriptorNumber;
  g_programInstance = instance;
  ApplicationCallable app = NormalStart(descriptor);
  const int32_t exitCode = RunApplication(&app, &cmd);
  return exitCode;  // the descriptor, then the command line, go out of scope here
}

int32_t StartupDescriptor::Run(CommandLine* commandLine) {
  ProgramRunReport& report = g_lastRun;
  report = ProgramRunReport{};
  report.path = ProgramRunReport::NormalPath;

  // The one script environment, before anything that registers with it and
  // after everything that unregisters (the registry's services included).
  StartProgramScriptEnvironment();
  ServiceRegistry registry;
  BuildServiceRegistry(&registry, commandLine);
  InstallUserStorage(&registry);
  if (HookLists* hooks = registry.Get<HookLists>()) {
    // The modules wait for what their inits started before anything uses them.
    hooks->Append(static_cast<uint32_t>(HookPhase::ModulesStarted), &ModuleWaitsHook);
    hooks->Append(static_cast<uint32_t>(HookPhase::ModulesStarted), &ServicesHook);
    // What the module inits left for after the start-up.
    hooks->Append(static_cast<uint32_t>(HookPhase::ModulesStarted), &DeferredCallsHook);
    // Every module and what it left for after the start has registered.
    hooks->Append(static_cast<uint32_t>(HookPhase::ModulesStarted), &BindScriptEnvironmentHook);
    hooks->Append(static_cast<uint32_t>(HookPhase::AfterShutdown), &ScriptEnvironmentReportHook);
    // The scene hook lists at the program's phases.
    hooks->Append(static_cast<uint32_t>(HookPhase::BeforeFrames), &ScenePhaseHook);
    hooks->Append(static_cast<uint32_t>(HookPhase::BeforeShutdown), &SceneEndHook);
  }

  Application* app = NewService<Application>(&registry);
  if (app == nullptr) {
    LogFatal("Start-up", "The application object could not be created.");
    report.exitCode = ExitOutOfMemory;
    registry.DestroyAll();
    StopProgramScriptEnvironment();
    return report.exitCode;
  }
  g_currentApplication = app;
  InstallFrameTick(*app);
  InstallQuitOnSignal(*app);
  InstallStartWorld(*app);
  InstallEntityDemo(*app);
  InstallMotionDemo(*app);
  InstallClusterDemo(*app);
  InstallViewDemo(*app);
  InstallViewSettingsDemo(*app);
  // Before the query demo: its request is made before the demo's script VM
  // starts and let go before it stops (its promise would outlive the VM).
  InstallTextureRequestDemo(*app);
  InstallQueryDemo(*app);
  InstallScriptSurfaceReport(*app);
  InstallMeshDemo(*app);
  InstallSensorDemo(*app);
  InstallSceneHooksDemo(*app);
  InstallObjectDemo(*app);
  InstallAudioDemo(*app);
  InstallInputDemo(*app);
  InstallInputScriptsDemo(*app);
  InstallAppServicesDemo(*app);
  InstallAnimationDemo(*app);
  InstallVoiceDemo(*app);
  InstallUiDemo(*app);
  InstallVideoDemo(*app);

  int32_t exitCode = ExitOk;
  bool window = false;
  if (!ApplyRunOptions(app, commandLine, &report.commandLineError, &window)) {
    LogDirect(0, 5, "startup", "", "bad command line: %s", report.commandLineError.CStr());
    exitCode = ExitBadCommandLine;
  } else {
    initModules = nullptr;
    initModules = &StartModules;
    shutdownModules = nullptr;
    shutdownModules = &ShutdownModules;

    SetActiveProgram();
    // Before the modules: the render device presents into the window.
    OpenProgramWindow(*app, window);
    const int result = RunEngine(*app, *this);
    CloseProgramWindow();
    ClearActiveProgram();

    const ModuleSequenceStats stats = GetModuleSequenceStats();
    report.modulesStarted = result == RunEngineOk;
    report.initsSucceeded = stats.initsSucceeded;
    report.failedPosition = stats.failedPosition;
    report.shutdownsCalled = stats.shutdownsCalled;
    report.frames = app->FrameCount();
    report.headless = app->IsHeadless();
    // A failed start is a failure of the program, not a success.
    exitCode = result == RunEngineOk ? ExitOk : ExitStartFailed;
  }

  // The application refers to the registry on this stack frame: it goes
  // with it instead of outliving it.
  g_currentApplication = nullptr;
  DestroyService<Application>(app);
  registry.DestroyAll();
  StopProgramScriptEnvironment();
  report.exitCode = exitCode;
  return exitCode;
}

int32_t AlternativeStart(CommandLine* commandLine) {
  ProgramRunReport& report = g_lastRun;
  report = ProgramRunReport{};
  report.path = ProgramRunReport::AlternativePath;

  ServiceRegistry registry;
  BuildServiceRegistry(&registry, commandLine);
  if (!StartAlternativeServices(&registry)) {
    registry.DestroyAll();
    report.exitCode = ExitStartFailed;
    return report.exitCode;
  }

  ApplicationInfo* info = registry.Get<ApplicationInfo>();
  EngineString folder;
  GetCrashFolderText(&folder, info != nullptr ? &info->text2 : nullptr);
  const TextRef folderText = folder.GetView();
  AlternativeMain(&folderText);

  StopAlternativeServices(&registry);
  registry.DestroyAll();
  report.exitCode = ExitOk;
  return report.exitCode;
}

void BuildServiceRegistry(ServiceRegistry* out, const CommandLine* commandLine) {
  if (out == nullptr) return;

  ApplicationInfo* info = NewService<ApplicationInfo>();
  if (info != nullptr) {
    info->text0 = ApplicationNameText;
    info->text1 = ApplicationVersionText;
    info->text2 = DataFolderText;
    info->text3 = ApplicationNameText;
    if (commandLine != nullptr) {
      info->text4 = commandLine->text;
      CopyStringItems(info->arguments, commandLine->arguments);
    }
  }
  out->Set<ApplicationInfo>(info);

  LaunchTexts* launch = NewService<LaunchTexts>();
  if (launch != nullptr) {
    for (int32_t i = 0; i < LaunchTexts::TextCount; ++i) launch->texts[i] = LaunchTextValues[i];
  }
  out->Set<LaunchTexts>(launch);

  HookLists* hooks = NewService<HookLists>();
  out->Set<HookLists>(hooks);
  if (hooks != nullptr) {
    hooks->Append(static_cast<uint32_t>(HookPhase::Configure), &FolderHook);
    hooks->Append(static_cast<uint32_t>(HookPhase::InstallHandlers), &CrashHook);
  }
}

bool StartAlternativeServices(ServiceRegistry* registry) {
  if (FindService<ApplicationInfo>(registry) == nullptr) return false;
  if (HookLists* hooks = FindService<HookLists>(registry)) {
    hooks->Run(static_cast<uint32_t>(HookPhase::Configure), registry);
    hooks->Run(static_cast<uint32_t>(HookPhase::InstallHandlers), registry);
  }
  return true;
}

void AlternativeMain(const TextRef* folder) {
  const std::string_view text = folder != nullptr ? folder->View() : std::string_view();
  g_lastRun.alternativeFolder = text;
  LogDirect(0, 4, "startup", "", "alternative start in folder '%.*s'", static_cast<int>(text.size()),
            text.data());
}

void StopAlternativeServices(ServiceRegistry*) {}

bool SetActiveProgram() {
  g_activeProgram = &StaticProgram();
  return true;
}

void ClearActiveProgram() { g_activeProgram = nullptr; }

ProgramObject* GetActiveProgram() { return g_activeProgram; }

void* GetProgramInstance() { return g_programInstance; }

Application* GetCurrentApplication() { return g_currentApplication; }

const ProgramRunReport& GetLastProgramRun() { return g_lastRun; }

}  // namespace engine
