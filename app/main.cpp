// The program: hands its command line to the program entry, which starts
// the modules, runs the frames and shuts the modules down (or runs the
// alternative start), then prints its report: the modules started, one line
// per subsystem with what it did, the frame times, the shutdown.
//
// The report goes to standard output, the log to standard error. Switches:
// see ProgramUsage (core/startup/program_options.h) or `game --help`.
//
// GAME_SETTINGS, when set, names a file of settings commands ("set
// <name> <value>" lines) run before the start; --set NAME VALUE runs one
// more after it.
#include <csignal>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log_capture.h"

#include "app/codec_report.h"
#include "app/dedicated_host.h"
#include "diagnostics/http/http_report.h"
#include "services/script/script_types_report.h"
#include "diagnostics/sysinfo/system_info.h"
#include "diagnostics/tools/tool_windows_report.h"
#include "services/client/service_client_report.h"
#include "services/documents/document_report.h"
#include "services/session/online_report.h"
#include "app/physics_report.h"
#include "app/step_report.h"
#include "world/timeline/cell_grid_demo.h"
#include "world/timeline/support_demo.h"
#include "world/timeline/timeline_demo.h"
#include "world/timeline/timeline_script_classes.h"
#include "core/startup/program_entry.h"
#include "core/startup/program_options.h"
#include "core/startup/program_script.h"
#include "core/startup/run_data.h"
#include "core/startup/run_outputs.h"
#include "core/startup/run_summary.h"
#include "core/startup/startup_texts.h"
#include "core/objects/attachment_demo.h"
#include "effects/gameplay/effect_table_demo.h"
#include "engine/run_report.h"
#include "engine/string.h"
#include "gameobjects/objects_demo.h"
#include "gameobjects/components/components_demo.h"
#include "gameobjects/components/scene_assets_demo.h"
#include "gameobjects/script/bone_scripts_demo.h"
#include "gameobjects/script/scripts_demo.h"
#include "render/scenedraw/run_frames.h"
#include "gameobjects/bones/secondary_motion.h"
#include "gameobjects/world/world_demo.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/start_world_check.h"
#include "core/jobs/job_globals.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/world/world_report.h"
#include "gameobjects/world/world_session.h"
#include "middleware/middleware_report.h"
#include "net/replication/class_table_report.h"
#include "net/replication/replica_report.h"
#include "net/replication/snapshot_report.h"
#include "net/session/session_manager.h"
#include "net/support/script/net_script_report.h"

namespace {

// The arguments as one command line, each argument quoted when it holds a
// separator or a quote, so that the entry's parser gives them back as they
// were.
engine::EngineString JoinArguments(const std::vector<std::string>& arguments) {
  engine::EngineString line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (i > 0) line.Append(' ');
    const bool quote = argument.empty() || argument.find_first_of(" \t\r\n\"") != std::string_view::npos;
    if (quote) line.Append('"');
    for (char c : argument) {
      if (c == '"') line.Append('\\');
      line.Append(c);
    }
    if (quote) line.Append('"');
  }
  return line;
}

// Runs the commands of the settings file named by GAME_SETTINGS; false (the
// reason printed) when the file cannot be used or yields no valid setting.
bool ApplySettingsFile() {
  const char* path = std::getenv("GAME_SETTINGS");
  if (path == nullptr || *path == 0) return true;
  const char* what = "the settings file (GAME_SETTINGS)";
  engine::EnsureStartupGlobals();
  const engine::SettingsFileResult result = engine::ExecuteSettingsFile(path);
  if (!result.readable) {
    const std::string missing = engine::DescribeMissingPath(what, path, false);
    if (!engine::FileExists(path) && !missing.empty()) {
      std::fprintf(stderr, "game: %s\n", missing.c_str());
    } else {
      std::fprintf(stderr, "game: %s %s\n", what, result.error.c_str());
    }
    return false;
  }
  if (result.applied == 0) {
    std::fprintf(stderr, "game: %s %s holds no valid setting (%d commands refused)\n", what, path, result.refused);
    return false;
  }
  return true;
}

// The --set commands, after the settings file; false when one of them was
// refused (the log says why).
bool ApplySettingCommands(const std::vector<std::string>& commands) {
  if (commands.empty()) return true;
  engine::EnsureStartupGlobals();
  bool ok = true;
  for (const std::string& command : commands) {
    if (!engine::GetSettings()->Execute(engine::TextRef(std::string_view(command)), false)) {
      std::fprintf(stderr, "game: '%s' was refused\n", command.c_str());
      ok = false;
    }
  }
  return ok;
}

// The files and folders the run reads besides the start world: named by
// their settings, or fixed.
const std::vector<engine::RunDataNeed>& RunDataNeeds() {
  static const std::vector<engine::RunDataNeed> needs = {
      {"the UI demo movie (UiDemoMovie)", "UiDemoMovie", nullptr, ".uimovie|.uimovb", false},
      {"the physics assets (physics.assetFolder)", "physics.assetFolder", nullptr, "", true},
      {"the game object types", nullptr, "data/types/objects.json", "", false},
      {"the models", nullptr, "data/models", "", true},
      {"the effect assets", nullptr, "run/effects", "", true},
      {"the sample video", nullptr, "data/videos/intro.webm", "", false},
  };
  return needs;
}

// What a report function writes to a stream, as fragments of the
// subsystem's line.
template <class Print>
void ReportPrinted(const char* subsystem, Print print) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  if (stream == nullptr) {
    print(stdout);  // unmerged, but not lost
    return;
  }
  print(stream);
  std::fclose(stream);
  engine::AddRunReportLines(subsystem, std::string_view(text, size));
  std::free(text);
}

// Lines of the form "<subsystem>: <what it did>", each joining its
// subsystem's line of the report.
void ReportBySubsystem(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) {
      engine::AddRunReport("world", line);
    } else {
      const std::string_view subsystem = std::string_view(line).substr(0, colon);
      const std::string_view fragment = std::string_view(line).substr(colon + 2);
      if (subsystem == engine::WorldScriptsReportSubsystem) {
        engine::AddRunReportLead(subsystem, fragment);
      } else {
        engine::AddRunReport(subsystem, fragment);
      }
    }
  }
}

// The log's warnings and errors of the run, for the report's first line.
class LogCounter : public engine::LogSink {
 public:
  LogCounter() { engine::AddLogSink(this); }
  ~LogCounter() override { engine::RemoveLogSink(this); }
  LogCounter(const LogCounter&) = delete;
  LogCounter& operator=(const LogCounter&) = delete;
  void Write(const engine::LogEntry& entry) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (entry.level >= 5) {
      if (errors_++ == 0) {
        // The line without its "[6 critical] " level mark.
        const size_t mark = entry.text.rfind("] ", entry.text.size() > 0 && entry.text[0] == '[' ? 16 : 0);
        firstError_ = entry.text[0] == '[' && mark != std::string::npos ? entry.text.substr(mark + 2) : entry.text;
      }
    } else if (entry.level == 4) {
      ++warnings_;
    }
  }
  void Fill(engine::RunSummary* summary) const {
    std::lock_guard<std::mutex> hold(lock_);
    summary->errorLines = errors_;
    summary->warningLines = warnings_;
    summary->firstError = firstError_.size() <= 80 ? firstError_ : firstError_.substr(0, 77) + "...";
  }

 private:
  mutable std::mutex lock_;
  int64_t errors_ = 0;
  int64_t warnings_ = 0;
  std::string firstError_;
};

// The rate of a headless run's fixed steps.
int HeadlessFrameRate() { return static_cast<int>(1.0f / engine::HeadlessStepSeconds + 0.5f); }

// Start-up stages at which GAME_RAISE_AT=<stage> makes the program send
// itself SIGTERM, so that a test can check that a quit signal at any moment
// of the start ends the run through its shutdown: before the libraries'
// initializers (preinit), at the top of main, after the settings, after the
// data checks, and just before the program entry starts the modules.
enum class StartStage { Preinit, Main, Settings, Data, Entry };
constexpr const char* StartStageNames[] = {"preinit", "main", "settings", "data", "entry"};

// Read once from the environment handed to the preinit function (the
// process's own environment is not set up for every caller then).
int g_raiseAt = -1;

void ReadRaiseStage(char** environment) {
  static constexpr std::string_view key = "GAME_RAISE_AT=";
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.substr(0, key.size()) != key) continue;
    for (int i = 0; i < static_cast<int>(std::size(StartStageNames)); ++i) {
      if (text.substr(key.size()) == StartStageNames[i]) g_raiseAt = i;
    }
  }
}

void RaiseAtStage(StartStage stage) {
  if (g_raiseAt == static_cast<int>(stage)) std::raise(SIGTERM);
}

// The quit handlers go in before anything else of the program runs: the
// shared libraries' initializers take most of the first 60 ms, and a signal
// then would end the process without its shutdown and report.
void InstallQuitHandlersFirst(int, char**, char** environment) {
  ReadRaiseStage(environment);
  engine::InstallQuitSignalHandlers();
  RaiseAtStage(StartStage::Preinit);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const g_installQuitHandlersFirst)(int, char**, char**) =
    &InstallQuitHandlersFirst;

}  // namespace

int main(int argc, char** argv) {
  // Installed before the libraries' initializers already (see the start-up
  // stages above); here for a loader that skipped them. A signal that came
  // meanwhile left the default action for a second one, as it should.
  if (engine::QuitSignal() == 0) engine::InstallQuitSignalHandlers();
  RaiseAtStage(StartStage::Main);
  // The report shares the terminal or file with the log on the other stream:
  // whole lines keep the two from splitting each other's lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const engine::ProgramOptions options = engine::ReadProgramOptions(argc, argv);
  if (options.help) {
    std::fputs(engine::ProgramUsage(), stdout);
    return engine::ExitOk;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "game: %s\n%s", options.error.c_str(), engine::ProgramUsage());
    return engine::ExitBadCommandLine;
  }
  const engine::EngineString commandLine = JoinArguments(options.entryArguments);
  const bool alternative = engine::HasAlternativeStartSwitch(commandLine);
  // The entry's own switches are checked here, once, before anything runs.
  engine::RunOptions runOptions;
  if (!alternative) {
    std::vector<const char*> entryArgv = {argv[0]};
    for (const std::string& argument : options.entryArguments) entryArgv.push_back(argument.c_str());
    char error[256];
    if (!engine::ParseRunOptions(static_cast<int>(entryArgv.size()), entryArgv.data(), &runOptions, error,
                                 sizeof(error))) {
      std::fprintf(stderr, "game: %s\n%s", error, engine::ProgramUsage());
      return engine::ExitBadCommandLine;
    }
  }
  if (!ApplySettingsFile()) return engine::ExitStartFailed;
  if (!ApplySettingCommands(options.settingCommands)) return engine::ExitBadCommandLine;
  // A session asked for with settings it cannot use would play alone, or
  // with nobody: refused before anything starts.
  if (const std::string why = engine::CheckSessionSettings(); !why.empty() && !alternative) {
    std::fprintf(stderr, "game: %s\n", why.c_str());
    return engine::ExitBadCommandLine;
  }
  // A headless run without a frame count runs until it is asked to quit: its
  // frames step a fixed time, so they follow the wall clock at that rate
  // instead of spinning a processor (unless MaxFrameRate says otherwise).
  const bool pacedHeadless = !alternative && runOptions.headless && runOptions.frameLimit == engine::NoFrameLimit &&
                             engine::MaxFrameRate.Value() <= 0.0f;
  if (pacedHeadless) {
    const std::string pace = "set MaxFrameRate " + std::to_string(HeadlessFrameRate());
    engine::GetSettings()->Execute(engine::TextRef(std::string_view(pace)), false);
  }
  RaiseAtStage(StartStage::Settings);
  LogCounter logCounter;
  // Another run from this tree keeps the shared output folder: this one's
  // report, mix and frames go to a folder of its own (said in the log).
  if (!alternative) engine::ClaimRunOutputs();
  // A run without its data would only report empty results: name what is
  // missing and where it was looked for instead. The alternative start
  // reads none of it.
  if (!alternative) {
    std::vector<std::string> missing = engine::FindMissingRunData(RunDataNeeds());
    if (std::string world = engine::DescribeMissingStartWorld(); !world.empty()) {
      missing.insert(missing.begin(), world);
    } else if (engine::StartWorldSetting.Value().Empty() && !engine::WorldArchiveSwitch.Value() &&
               !engine::WorldNamedResourceSwitch.Value()) {
      missing.insert(missing.begin(),
                     "the start world (StartWorld) is not set (GAME_SETTINGS names a settings file that sets it, "
                     "such as run/settings.txt; --set StartWorld PATH sets it alone)");
    }
    for (const std::string& line : missing) std::fprintf(stderr, "game: %s\n", line.c_str());
    if (!missing.empty()) return engine::ExitStartFailed;
  }
  RaiseAtStage(StartStage::Data);
  // The quality policy at the render device's start reads the adapter the
  // frames are drawn on.
  if (!alternative) engine::DetectGraphicsAdapter();

  // Ctrl-C and SIGTERM end the run after its current frame, through the
  // normal shutdown, and the report is still printed; one that came before
  // the frames ends the run at its first frame.
  static int instance;  // the program's instance handle
  // The one script environment of the process: the modules register with it
  // during the run, and the samples below, which run after the modules
  // stopped, use it too.
  struct ProgramScript {
    ProgramScript() { engine::StartProgramScriptEnvironment(); }
    ~ProgramScript() { engine::StopProgramScriptEnvironment(); }
  } script;
  // The modules' shutdown ends the network session; one still up on any
  // way out of here (a start that failed half-way, a sample that made one)
  // goes before the script environment it registered with.
  struct SessionEnd {
    ~SessionEnd() { engine::SessionManager::Destroy(); }
  } sessionEnd;
  RaiseAtStage(StartStage::Entry);
  const bool sessionPaced = engine::StartSessionPacing(options.entryArguments);
  int exitCode = engine::ProgramEntry(&instance, nullptr, commandLine.CStr(), 0);
  if (sessionPaced) engine::StopSessionPacing();
  const engine::ProgramRunReport& run = engine::GetLastProgramRun();

  if (run.path == engine::ProgramRunReport::AlternativePath) {
    if (exitCode == engine::ExitOk) {
      std::printf("alternative start in folder %s\n", run.alternativeFolder.CStr());
    } else {
      std::printf("alternative start failed\n");
    }
    return exitCode;
  }

  if (!run.commandLineError.Empty()) {
    std::fprintf(stderr, "game: %s\n%s", run.commandLineError.CStr(), engine::ProgramUsage());
    return exitCode;
  }

  // The report is printed at the end, behind its summary line; its lines
  // are gathered here.
  std::vector<std::string> printed;
  engine::RunSummary summary;
  summary.started = run.modulesStarted;
  summary.modulesStarted = run.initsSucceeded;
  if (run.modulesStarted) {
    printed.push_back("started " + std::to_string(run.initsSucceeded) + " modules");
  } else if (const engine::ModulePositionTexts* failed = engine::GetModulePositionTexts(run.failedPosition)) {
    const std::string text = "start failed at module " + std::to_string(run.failedPosition) + " of " +
                             std::to_string(engine::ModuleCount) + " (" + failed->shortText + ") after " +
                             std::to_string(run.initsSucceeded) + " modules";
    printed.push_back(text);
    summary.failures.push_back(text);
  } else {
    printed.push_back("start failed");
    summary.failures.push_back("the start");
  }

  // The samples the program runs itself after the run, each a fragment of
  // its subsystem's line; the modules added theirs during the run.
  ReportPrinted("codecs", [](std::FILE* out) { engine::PrintCodecReport(out); });
  ReportPrinted("services", [](std::FILE* out) {
    engine::PrintHttpReport(out);
    engine::PrintOnlineReport(out);
    engine::PrintSessionFlowReport(out);
    engine::PrintServiceDocumentsReport(out);
    engine::PrintServiceScriptsReport(out);
    engine::PrintServiceClientReport(out);
  });
  ReportPrinted("diagnostics", [](std::FILE* out) {
    engine::PrintScriptTypesReport(out);
    engine::PrintMachineFactsReport(out);
    engine::PrintToolWindowsReport(out);
  });
  ReportPrinted("physics", [](std::FILE* out) { engine::PrintPhysicsReport(out); });
  ReportPrinted("script", [&run](std::FILE* out) { engine::PrintStepSequenceReport(out, run.frames); });
  ReportPrinted("objects", [](std::FILE* out) {
    engine::PrintAttachmentReport(out);
  });
  ReportPrinted("middleware", [](std::FILE* out) { engine::PrintMiddlewareReport(out); });
  ReportPrinted("net", [](std::FILE* out) {
    // The session owns the timed loop while it runs.
    const engine::SessionManager::TimedLoopRuns timed = engine::SessionManager::TimedLoopCounts();
    if (timed.stepped + timed.leftToFrames > 0) {
      std::fprintf(out, "session: timed loop due %llu times, %llu stepped the connections, %llu left to the frames\n",
                   static_cast<unsigned long long>(timed.stepped + timed.leftToFrames),
                   static_cast<unsigned long long>(timed.stepped),
                   static_cast<unsigned long long>(timed.leftToFrames));
    }
    engine::PrintReplicaReport(out);
    engine::PrintClassTableReport(out);
    engine::PrintSnapshotReport(out);
    engine::PrintNetScriptReport(out);
  });
  engine::gameplay::PrintEffectTableForms("run/effects/impacts");
  const engine::GameObjectsDemoResult objects = engine::RunGameObjectsDemo("data/types/objects.json");
  if (objects.loaded) {
    engine::AddRunReportF("game objects", "%d types, %d objects with %d components", objects.types, objects.objects,
                          objects.components);
  }
  const engine::GameObjectScriptsDemoResult objectScripts = engine::RunGameObjectScriptsDemo();
  if (objectScripts.ran) {
    engine::AddRunReportF("game objects", "scripts spawned %d objects [%s], node timing cycle %s",
                          objectScripts.spawned, objectScripts.names.CStr(),
                          objectScripts.cycleDone ? "done" : "not done");
  }
  const engine::ComponentsDemoResult components = engine::RunComponentsDemo();
  if (components.ran) {
    engine::AddRunReportF("game objects",
                          "components (a sample's own ticks): timer fired %d then %s, %d list names, %d requests "
                          "settled, %d of %d points in the cone",
                          components.timerFired, components.timerFinished ? "finished" : "running",
                          components.listNames, components.requestsSettled, components.pointsInCone,
                          components.points);
  }
  const engine::gameobjects::SceneAssetsDemoResult assets = engine::gameobjects::RunSceneAssetsDemo();
  if (assets.ran) {
    engine::AddRunReportF("game objects",
                          "scene assets: %d types, %d sources queued, %d document objects made, named references "
                          "%d of %d resolved, %d entries, companion %s",
                          assets.types, assets.sourcesQueued, assets.documentObjects, assets.namedRefsResolved,
                          assets.namedRefs, assets.entries, assets.companionReady ? "ready" : "missing");
  }
  const engine::BoneDynamicsDemoResult bones =
      engine::RunBoneDynamicsDemo(static_cast<int32_t>(std::min<uint64_t>(run.frames, 3600)));
  engine::AddRunReportF("game objects",
                        "bones: cloth of %d and %d spring nodes over %d frames (cloth %.3f, springs %.3f off the "
                        "pose)",
                        bones.clothParticles, bones.springNodes, bones.frames, bones.clothOffset, bones.springOffset);
  const engine::BoneScriptsDemoResult boneScripts = engine::RunBoneScriptsDemo();
  if (boneScripts.ran) {
    engine::AddRunReportF("game objects",
                          "bone scripts: cloth of %d and %d spring nodes, a %.1f s track ended in %d steps of its "
                          "own (%.2f, %s)",
                          boneScripts.clothParticles, boneScripts.springNodes, boneScripts.trackEnd,
                          boneScripts.trackSteps, boneScripts.trackValue,
                          boneScripts.trackStopped ? "stopped" : "playing");
  }
  const engine::TimelineDemoResult timeline =
      engine::RunTimelineDemo(static_cast<int32_t>(std::min<uint64_t>(run.frames, 3600)));
  engine::AddRunReportF("timeline", "step %d, %d movers, %d rewinds, %s", timeline.confirmedSteps, timeline.movers,
                        timeline.rewinds, timeline.equal ? "equal" : "not equal");
  engine::AddRunReportF("timeline", "checksums at step %d %08x/%08x (%s), saved/restored %08x/%08x (%s)",
                        timeline.checksumStep, timeline.localChecksum, timeline.remoteChecksum,
                        timeline.localChecksum == timeline.remoteChecksum ? "equal" : "not equal",
                        timeline.savedChecksum, timeline.restoredChecksum,
                        timeline.savedChecksum == timeline.restoredChecksum ? "equal" : "not equal");
  engine::AddRunReportF("timeline", "largest gap between the sides %.3f",
                        timeline.largestShownGap);
  const engine::TimelineClassesDemoResult timelineClasses = engine::RunTimelineClassesDemo();
  engine::AddRunReportF("timeline", "%d classes bound, %d objects made", timelineClasses.classes,
                        timelineClasses.objects);
  const engine::TimelineSupportDemoResult support = engine::RunTimelineSupportDemo();
  engine::AddRunReportF("timeline",
                        "sight probe body %d of %d, bit channel %zu values sent, %zu back through two hubs (%s)",
                        support.probeFound, support.bodies, support.written.size(), support.echoed.size(),
                        support.echoed == support.written ? "equal" : "not equal");
  constexpr int32_t CellGridSteps = 600;
  const engine::CellGridDemoResult grid = engine::RunCellGridDemo(20, CellGridSteps);
  engine::AddRunReportF("timeline",
                        "cell grid (a sample's own %d steps): %d movers, %d hosted at most, highest row %d, %d exits "
                        "over gate C",
                        CellGridSteps, grid.movers, grid.maxHosted, grid.highestRow, grid.exits);
  const engine::WorldDemoResult world = engine::RunWorldDemo();
  // The start world's report below says what it built and ran.

  // The start world's own lines, one per subsystem ("<subsystem>: <what it
  // did in the world>"), each joining its subsystem's line.
  std::vector<std::string> worldLines;
  engine::CollectWorldReport(&worldLines);
  ReportBySubsystem(worldLines);

  // The subsystems' lines, then the frame times, then the shutdown.
  std::string frames;
  for (const std::string& line : engine::TakeRunReport()) {
    if (line.rfind("frames: ", 0) == 0) {
      frames = line;
    } else {
      printed.push_back(line);
    }
  }
  if (!frames.empty()) printed.push_back(frames);
  const int quitSignal = engine::QuitSignal();
  const std::string paced = " (headless, paced to " + std::to_string(HeadlessFrameRate()) + " frames a second)";
  printed.push_back("ran " + std::to_string(run.frames) + " frames" +
                    (!run.headless ? "" : (pacedHeadless ? paced : std::string(" (headless)"))) +
                    (quitSignal == 0 ? "" : (quitSignal == SIGINT ? ", ended by SIGINT" : ", ended by SIGTERM")));
  printed.push_back("stopped " + std::to_string(run.shutdownsCalled) + " modules");
  if (world.attempted && !world.loaded) {
    std::fprintf(stderr, "game: the start world '%s' did not load\n", engine::StartWorldSetting.Value().CStr());
    summary.failures.push_back("the start world did not load");
    if (exitCode == engine::ExitOk) exitCode = engine::ExitStartFailed;
  }
  if (const std::string& failed = engine::WorldSessionFailure(); !failed.empty()) {
    std::fprintf(stderr, "game: %s\n", failed.c_str());
    summary.failures.push_back(failed);
    if (exitCode == engine::ExitOk) exitCode = engine::ExitSessionFailed;
  }
  summary.frames = run.frames;
  summary.headless = run.headless;
  summary.modulesStopped = run.shutdownsCalled;
  if (summary.failures.empty() && exitCode != engine::ExitOk) {
    summary.failures.push_back("exit code " + std::to_string(exitCode));
  }
  logCounter.Fill(&summary);
  // The whole report to its file; the printed one fitted to its width.
  std::string reportFile = engine::ReportFilePath();
  if (!reportFile.empty()) {
    std::string text = engine::SummaryLine(summary) + "\n";
    for (const std::string& line : printed) text += line + "\n";
    engine::MakeDirectory(std::string(engine::GetDirectoryPart(reportFile)));
    if (!engine::WriteWholeFile(reportFile, text.data(), text.size())) reportFile.clear();
  }
  std::printf("%s\n", engine::SummaryLine(summary).c_str());
  const bool verbose = engine::ReportVerbose();
  const std::vector<std::string> fitted = engine::FitReportLines(printed, verbose);
  for (const std::string& line : fitted) std::printf("%s\n", line.c_str());
  if (!verbose && fitted != printed && !reportFile.empty()) {
    std::printf("the whole report: %s (or --set report.verbose true)\n", reportFile.c_str());
  }
  return exitCode;
}
