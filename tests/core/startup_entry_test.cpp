#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/scene/scene_hooks.h"
#include "engine/startup/hook_lists.h"
#include "core/startup/module_sequence.h"
#include "core/startup/program_entry.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "core/startup/startup_hooks.h"
#include "core/startup/startup_texts.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/tools/tool_window_module.h"
#include "engine/application.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "input/input_module1.h"
#include "input/input_system.h"
#include "input/keyed_handler_lists.h"
#include "services/documents/document_state.h"
#include "startup_seam.h"
#include "world/timeline/snapshot_timeline_module.h"

namespace engine {
namespace {

// Writes a setting the way a settings file or the console does.
void WriteSetting(const char* command) { EXPECT_TRUE(GetSettings()->Execute(TextRef(command), false)) << command; }

class ProgramEntryTest : public ::testing::Test {
 protected:
  QuietLog quiet;
  LogCapture capture;
  ModuleCallRecorder recorder;
};

TEST_F(ProgramEntryTest, TheSwitchAnywhereInAnyCaseSelectsTheAlternativeStart) {
  const char* alternative[] = {"-reporter", "-REPORTER", "--frames 1 -RePorTer", "x-reporterx",
                               "\"-reporter\""};
  for (const char* line : alternative) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ProgramEntry(nullptr, nullptr, line, 0), ExitOk);
    EXPECT_EQ(GetLastProgramRun().path, ProgramRunReport::AlternativePath);
  }
  // The alternative start never touches the modules.
  EXPECT_TRUE(recorder.inits.empty());
  EXPECT_TRUE(recorder.shutdowns.empty());

  const char* normal[] = {"--frames 0", "--headless --frames 0 -repor ter"};
  for (const char* line : normal) {
    SCOPED_TRACE(line);
    ProgramEntry(nullptr, nullptr, line, 0);
    EXPECT_EQ(GetLastProgramRun().path, ProgramRunReport::NormalPath);
  }
}

TEST_F(ProgramEntryTest, AlternativeStartHandsOverTheFolderAndFailsWithoutItsServices) {
  // The folder hook ran: the data folder with the timeline's folder.
  ASSERT_EQ(ProgramEntry(nullptr, nullptr, "-reporter", 0), ExitOk);
  const std::string formatted = std::string(DataFolderText) + "/" +
                                std::string(SnapshotTimelineModule::FolderSetting().View());
  EXPECT_EQ(GetLastProgramRun().alternativeFolder, formatted);

  // The crash folder setting wins when it is set.
  WriteSetting("set crash.folder dumps");
  EXPECT_EQ(ProgramEntry(nullptr, nullptr, "-reporter", 0), ExitOk);
  EXPECT_EQ(GetLastProgramRun().alternativeFolder, "dumps");
  WriteSetting("set crash.folder \"\"");

  // Without ApplicationInfo (its allocation failed) the services cannot
  // start: exit code 1, and nothing leaks.
  const int64_t liveBefore = GetAllocationStats().liveBlocks;
  SetAllocationFailureHook([](size_t size, void*) { return size == sizeof(ApplicationInfo); }, nullptr);
  const int32_t exitCode = ProgramEntry(nullptr, nullptr, "-reporter", 0);
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(exitCode, ExitStartFailed);
  EXPECT_EQ(GetLastProgramRun().exitCode, ExitStartFailed);
  EXPECT_TRUE(GetLastProgramRun().alternativeFolder.Empty());
  EXPECT_EQ(GetAllocationStats().liveBlocks, liveBefore);
}

// What the normal start's registry holds while the modules go down.
struct RegistryView {
  bool seen = false;
  std::string text2, text4, firstArgument, connectionName;
  int32_t launchTexts = 0;
  int32_t hooks[HookLists::ListCount] = {};
  bool documentStateIsCurrent = false;
  bool handlerBoundToState = false;
  int32_t protocolId = 0, protocolVersion = 0;
  int32_t refreshesFromToolWindow = 0;
  bool activeProgram = false;
  // At each wait step: the inits called so far and the frames run.
  std::vector<int32_t> initsBeforeWait;
  std::vector<uint64_t> framesBeforeWait;
  // The program's one script environment, with the global functions bound.
  bool environmentBound = false;
  // The runs of the scene's end and shutdown lists by the first shutdown.
  int32_t sceneEndRuns = 0;
  int32_t shutdownPhaseRuns = 0;
};
RegistryView g_view;
ModuleCallRecorder* g_recorder = nullptr;

void LookAtTheRegistry(ModuleCall call, int32_t position) {
  if (call == ModuleCall::Wait) {
    g_view.initsBeforeWait.push_back(static_cast<int32_t>(g_recorder->inits.size()));
    g_view.framesBeforeWait.push_back(GetCurrentApplication()->FrameCount());
    return;
  }
  // The first shutdown: every start phase has run, the registry still lives.
  if (call != ModuleCall::Shutdown || position != ModuleCount) return;
  ServiceRegistry* registry = GetCurrentApplication()->Registry();
  RegistryView& view = g_view;
  view.seen = true;
  const ApplicationInfo* info = registry->Get<ApplicationInfo>();
  view.text2 = info->text2.View();
  view.text4 = info->text4.View();
  if (info->arguments.count > 0) view.firstArgument = ArrayAt<EngineString>(info->arguments, 0).View();
  view.launchTexts = registry->Get<LaunchTexts>() != nullptr ? LaunchTexts::TextCount : 0;
  view.environmentBound = GetScriptEnvironment() != nullptr && GetScriptEnvironment()->GlobalFunctionsBound();
  view.sceneEndRuns = SceneHookRuns(SceneHookList::SceneEnd);
  view.shutdownPhaseRuns = SceneHookRuns(SceneHookList::ShutdownPhase);
  for (uint32_t i = 0; i < HookLists::ListCount; ++i) view.hooks[i] = registry->Get<HookLists>()->Count(i);
  DocumentState* state = registry->Get<DocumentState>();
  view.documentStateIsCurrent = state != nullptr && state == GetCurrentDocumentState();
  const ServiceConnection* connection = registry->Get<ServiceConnection>();
  view.connectionName = connection->name.View();
  view.protocolId = connection->protocol->id;
  view.protocolVersion = connection->protocol->version;
  view.handlerBoundToState = static_cast<DocumentHandler*>(connection->handler)->State() == state;
  ToolWindowModule::RunFunctions();
  view.refreshesFromToolWindow = state != nullptr ? state->RefreshCount() : 0;
  view.activeProgram = GetActiveProgram() != nullptr;
}

TEST_F(ProgramEntryTest, NormalStartRunsAllModulesAndFramesThenCleansUp) {
  static int instance;
  g_view = RegistryView{};
  g_recorder = &recorder;
  recorder.also = &LookAtTheRegistry;
  ASSERT_EQ(ProgramEntry(&instance, nullptr, "--headless --frames 3", 0), ExitOk);  // warm-up
  recorder.ClearCalls();
  g_view = RegistryView{};

  const int32_t phaseRuns = SceneHookRuns(SceneHookList::ScenePhase);
  const int32_t endRuns = SceneHookRuns(SceneHookList::SceneEnd);
  const int32_t shutdownRuns = SceneHookRuns(SceneHookList::ShutdownPhase);
  const int64_t liveBefore = GetAllocationStats().liveBlocks;
  EXPECT_EQ(ProgramEntry(&instance, nullptr, "--headless --frames 3", 0), ExitOk);
  const ProgramRunReport& run = GetLastProgramRun();
  // The scene lists of the program's phases ran once each, the end and
  // shutdown lists before the modules went.
  EXPECT_EQ(SceneHookRuns(SceneHookList::ScenePhase), phaseRuns + 1);
  EXPECT_EQ(g_view.sceneEndRuns, endRuns + 1);
  EXPECT_EQ(g_view.shutdownPhaseRuns, shutdownRuns + 1);
  EXPECT_EQ(SceneHookRuns(SceneHookList::ShutdownPhase), shutdownRuns + 1);
  EXPECT_EQ(run.path, ProgramRunReport::NormalPath);
  EXPECT_TRUE(run.modulesStarted);
  EXPECT_EQ(run.initsSucceeded, ModuleCount);
  EXPECT_EQ(run.shutdownsCalled, ModuleCount);
  EXPECT_EQ(run.frames, 3u);
  EXPECT_TRUE(run.headless);
  // The texture request made before the frames completes in the frame its
  // last texture loaded: the engine's update list runs at each frame's end.
  const std::vector<std::string> report = TakeRunReport();
  EXPECT_NE(std::find_if(report.begin(), report.end(),
                         [](const std::string& line) { return line.find("3 textures in frame 3") != std::string::npos; }),
            report.end());
  EXPECT_EQ(recorder.inits, PositionRange(1, ModuleCount));
  EXPECT_EQ(recorder.shutdowns, PositionRange(ModuleCount, 1));
  // The tool-window module's wait step ran once, after every init and
  // before the first frame.
  EXPECT_EQ(recorder.waits, std::vector<int32_t>{16});
  EXPECT_EQ(g_view.initsBeforeWait, std::vector<int32_t>{ModuleCount});
  EXPECT_EQ(g_view.framesBeforeWait, std::vector<uint64_t>{0});
  EXPECT_TRUE(FatalMessages(capture).empty());
  EXPECT_EQ(GetProgramInstance(), &instance);

  ASSERT_TRUE(g_view.seen);
  EXPECT_EQ(g_view.text2, std::string(DataFolderText) + "/" +
                              std::string(SnapshotTimelineModule::FolderSetting().View()));
  EXPECT_EQ(g_view.text4, "--headless --frames 3");
  EXPECT_EQ(g_view.firstArgument, "--headless");
  EXPECT_EQ(g_view.launchTexts, LaunchTexts::TextCount);
  // FolderHook, CrashHook, ModuleWaitsHook, ServicesHook, DeferredCallsHook and the script environment's
  // binding and report (after the start and after shutdown), the scene lists of the frames' start
  // and of the shutdown, each in its list; the entity,
  // motion, object, camera view, scene query, scene hooks, sound, voice, animation, effect, decal, effect classes, effect request, surface, effect module, UI and video scenes and the texture request (before and after the frames), the editable mesh, the stored records, the sensors and the frames' vignette (before the frames); the
  // input scene (its devices first, then before and after the frames, and
  // its devices emptied after the shutdown) and
  // its script classes' scene (before and after the frames); the
  // application services' run (before and after the frames); the
  // component and view preset scene, the beam and exposure demo and the
  // frame tick's summary (after the frames), its job-system stop and the script surface report (after
  // shutdown); the UI scene's script VM released before the shutdown; the
  // start world (before and after the frames, its menu's report after them,
  // and after the shutdown).
  const int32_t hooks[HookLists::ListCount] = {2, 1, 0, 4, 27, 27, 2, 5};
  for (uint32_t i = 0; i < HookLists::ListCount; ++i) EXPECT_EQ(g_view.hooks[i], hooks[i]) << i;
  EXPECT_TRUE(g_view.documentStateIsCurrent);
  EXPECT_TRUE(g_view.handlerBoundToState);
  EXPECT_EQ(g_view.connectionName, ServiceConnectionName);
  EXPECT_EQ(g_view.protocolId, 103);
  EXPECT_EQ(g_view.protocolVersion, 2);
  EXPECT_EQ(g_view.refreshesFromToolWindow, 1);
  EXPECT_TRUE(g_view.activeProgram);
  // The modules registered with the one environment: the navigation module
  // its 33 classes and 21 function binders.
  EXPECT_TRUE(g_view.environmentBound);
  EXPECT_EQ(GetModuleScriptRegistrations(46).classes, 33);
  EXPECT_EQ(GetModuleScriptRegistrations(46).binders, 21);
  EXPECT_EQ(GetScriptEnvironment(), nullptr) << "the environment goes with the run";

  // Afterwards: no application, no active program, and the document state
  // went with the registry, so the refresh finds nothing to call.
  EXPECT_EQ(GetCurrentApplication(), nullptr);
  EXPECT_EQ(GetActiveProgram(), nullptr);
  EXPECT_EQ(GetCurrentDocumentState(), nullptr);
  RefreshDocumentState();
  EXPECT_EQ(GetAllocationStats().liveBlocks, liveBefore);
}

TEST_F(ProgramEntryTest, AFailedStartGivesANonZeroExitCode) {
  // A null command line takes the normal start; the failure stops it before
  // any frame (so it needs no frame limit), and every module still goes down.
  for (int32_t failing : {1, 30, ModuleCount}) {
    SCOPED_TRACE(failing);
    recorder.ClearFaults();
    recorder.ClearCalls();
    capture.Clear();
    recorder.Fail(failing, ModuleFault::InitFails);
    EXPECT_EQ(ProgramEntry(nullptr, nullptr, nullptr, 0), ExitStartFailed);
    const ProgramRunReport& run = GetLastProgramRun();
    EXPECT_EQ(run.path, ProgramRunReport::NormalPath);
    EXPECT_FALSE(run.modulesStarted);
    EXPECT_EQ(run.failedPosition, failing);
    EXPECT_EQ(run.frames, 0u);
    EXPECT_EQ(recorder.shutdowns, PositionRange(ModuleCount, 1));
    EXPECT_TRUE(recorder.waits.empty()) << "no wait step after a failed start";
    EXPECT_EQ(FatalMessages(capture).size(), 1u);
  }
}

TEST_F(ProgramEntryTest, UnknownSwitchesStopTheNormalStartBeforeTheModules) {
  EXPECT_EQ(ProgramEntry(nullptr, nullptr, "--frames 2 --bogus", 0), ExitBadCommandLine);
  EXPECT_NE(GetLastProgramRun().commandLineError.Find("--bogus"), -1);
  EXPECT_TRUE(recorder.inits.empty());
  EXPECT_TRUE(recorder.shutdowns.empty());
  EXPECT_EQ(ProgramEntry(nullptr, nullptr, "--frames", 0), ExitBadCommandLine);
}

TEST(StartupHooksTest, FolderHookFormatsTheFolderAndWiresTheInputHandlers) {
  InputModule1::Shutdown(nullptr);  // start from empty handler lists
  ServiceRegistry registry;
  ApplicationInfo* info = NewService<ApplicationInfo>();
  info->text2 = DataFolderText;
  registry.Set(info);
  WriteSetting("set timeline.folder replays");
  FolderHook(&registry);
  WriteSetting("set timeline.folder timeline");
  EXPECT_EQ(info->text2, std::string(DataFolderText) + "/replays");
  ASSERT_EQ(InputKeyedHandlerCount(0), 1);
  ASSERT_EQ(InputKeyedHandlerCount(1), 1);

  // Without the input singleton the handlers do nothing; with it, the second
  // disables input (a counted request) and the first gives it back.
  RunInputKeyedHandlers(0);
  RunInputKeyedHandlers(1);
  ResetInputSystem(NewService<InputSystem>());
  InputSystem* input = GetInputSystem();
  RunInputKeyedHandlers(1);
  EXPECT_FALSE(input->IsEnabled());
  EXPECT_EQ(input->DisableCount(), 1);
  RunInputKeyedHandlers(0);
  EXPECT_TRUE(input->IsEnabled());
  EXPECT_EQ(input->DisableCount(), 0);

  // The input module's shutdown takes the singleton and the handlers down.
  InputModule1::Shutdown(&registry);
  EXPECT_EQ(GetInputSystem(), nullptr);
  EXPECT_EQ(InputKeyedHandlerCount(0), 0);
  EXPECT_EQ(InputKeyedHandlerCount(1), 0);
  FolderHook(nullptr);  // no registry: only the handlers
  EXPECT_EQ(InputKeyedHandlerCount(0), 1);
  InputModule1::Shutdown(nullptr);
}

TEST(StartupHooksTest, CrashHookInstallsTheHandlerOnceAndOnlyWhenEnabled) {
  // The handler lives for the rest of the process once it is made, so a
  // repeated test finds it already there.
  ASSERT_FALSE(IsCrashReportingEnabled());
  CrashHandler* before = GetCrashHandler();
  CrashHook(nullptr);
  EXPECT_EQ(GetCrashHandler(), before);  // off: nothing is made
  WriteSetting("set crash.reportingEnabled true");
  CrashHook(nullptr);
  CrashHandler* handler = GetCrashHandler();
  ASSERT_NE(handler, nullptr);
  if (before != nullptr) {
    EXPECT_EQ(handler, before);
  }
  CrashHook(nullptr);
  EXPECT_EQ(GetCrashHandler(), handler);  // made once
  WriteSetting("set crash.reportingEnabled false");
}

}  // namespace
}  // namespace engine
