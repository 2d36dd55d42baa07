// The program: hands its command line to the program entry, which starts
// the modules, runs the frames and shuts the modules down (or runs the
// alternative start), then says what it did.
//
// Switches of the normal start: --headless, and --frames N (stop after N
// frames; without it the engine runs until it is asked to quit).
//
// GAME_SETTINGS, when set, names a file of settings commands ("set
// <name> <value>" lines) run before the start.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "engine/files.h"

#include "app/codec_report.h"
#include "diagnostics/http/http_report.h"
#include "diagnostics/servicescript/script_types_report.h"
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
#include "core/startup/startup_texts.h"
#include "core/objects/attachment_demo.h"
#include "effects/gameplay/effect_table_demo.h"
#include "core/objects/volumes/volume_demo.h"
#include "engine/string.h"
#include "gameobjects/objects_demo.h"
#include "gameobjects/components/components_demo.h"
#include "gameobjects/components/scene_assets_demo.h"
#include "gameobjects/script/bone_scripts_demo.h"
#include "gameobjects/script/scripts_demo.h"
#include "gameobjects/bones/secondary_motion.h"
#include "gameobjects/world/world_demo.h"
#include "middleware/middleware_report.h"
#include "net/replication/class_table_report.h"
#include "net/replication/replica_report.h"
#include "net/replication/snapshot_report.h"
#include "net/support/script/net_script_report.h"

namespace {

// The arguments as one command line, each argument quoted when it holds a
// separator or a quote, so that the entry's parser gives them back as they
// were.
engine::EngineString JoinArguments(int argc, char** argv) {
  engine::EngineString line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (i > 1) line.Append(' ');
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

// Runs the commands of the settings file named by GAME_SETTINGS; false when
// the file cannot be read.
bool ApplySettingsFile() {
  const char* path = std::getenv("GAME_SETTINGS");
  if (path == nullptr || *path == 0) return true;
  std::vector<uint8_t> bytes;
  if (!engine::ReadWholeFile(path, &bytes)) {
    std::fprintf(stderr, "game: cannot read the settings file %s\n", path);
    return false;
  }
  engine::EnsureStartupGlobals();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  engine::GetSettings()->Execute(engine::TextRef(text), false);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The report shares the terminal or file with the log on the other stream:
  // whole lines keep the two from splitting each other's lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!ApplySettingsFile()) return 1;
  const engine::EngineString commandLine = JoinArguments(argc, argv);
  static int instance;  // the program's instance handle
  const int exitCode = engine::ProgramEntry(&instance, nullptr, commandLine.CStr(), 0);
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
    std::fprintf(stderr, "game: %s\nusage: game [--headless] [--frames N]\n", run.commandLineError.CStr());
    return exitCode;
  }

  if (run.modulesStarted) {
    std::printf("started %d modules\n", run.initsSucceeded);
  } else if (const engine::ModulePositionTexts* failed = engine::GetModulePositionTexts(run.failedPosition)) {
    std::printf("start failed at module %d of %d (%s) after %d modules\n", run.failedPosition,
                engine::ModuleCount, failed->shortText, run.initsSucceeded);
  } else {
    std::printf("start failed\n");
  }
  std::printf("ran %llu frames%s\n", static_cast<unsigned long long>(run.frames),
              run.headless ? " (headless)" : "");
  std::printf("stopped %d modules\n", run.shutdownsCalled);
  engine::PrintCodecReport();
  engine::PrintHttpReport(stdout);
  engine::PrintOnlineReport(stdout);
  engine::PrintSessionFlowReport(stdout);
  engine::PrintServiceDocumentsReport(stdout);
  engine::PrintServiceScriptsReport(stdout);
  engine::PrintServiceClientReport(stdout);
  engine::PrintScriptTypesReport(stdout);
  engine::PrintMachineFactsReport(stdout);
  engine::PrintToolWindowsReport(stdout);
  engine::PrintPhysicsReport();
  engine::PrintStepSequenceReport(run.frames);
  engine::PrintVolumeReport(stdout);
  engine::PrintAttachmentReport(stdout);
  engine::PrintMiddlewareReport(stdout);
  engine::PrintReplicaReport(stdout);
  engine::PrintClassTableReport(stdout);
  engine::PrintSnapshotReport(stdout);
  engine::PrintNetScriptReport(stdout);
  engine::gameplay::PrintEffectTableForms("run/effects/impacts");
  const engine::GameObjectsDemoResult objects = engine::RunGameObjectsDemo("data/types/objects.json");
  if (objects.loaded) {
    std::printf("game objects: %d types, %d objects with %d components\n", objects.types, objects.objects,
                objects.components);
  }
  const engine::GameObjectScriptsDemoResult objectScripts = engine::RunGameObjectScriptsDemo();
  if (objectScripts.ran) {
    std::printf("game-object scripts: %d objects spawned by script, names [%s], node timing cycle %s\n",
                objectScripts.spawned, objectScripts.names.CStr(), objectScripts.cycleDone ? "done" : "not done");
  }
  const engine::ComponentsDemoResult components = engine::RunComponentsDemo();
  if (components.ran) {
    std::printf("components: timer fired %d then %s, %d list names, %d requests settled, %d of %d points in the cone\n",
                components.timerFired, components.timerFinished ? "finished" : "running", components.listNames,
                components.requestsSettled, components.pointsInCone, components.points);
  }
  const engine::gameobjects::SceneAssetsDemoResult assets = engine::gameobjects::RunSceneAssetsDemo();
  if (assets.ran) {
    std::printf("scene assets: %d types, %d sources queued, entry list of %d entries, companion %s\n", assets.types,
                assets.sourcesQueued, assets.entries, assets.companionReady ? "ready" : "missing");
  }
  const engine::BoneDynamicsDemoResult bones =
      engine::RunBoneDynamicsDemo(static_cast<int32_t>(std::min<uint64_t>(run.frames, 3600)));
  std::printf("bone dynamics: a cloth of %d bones and a spring set of %d nodes moved their model's bones over %d frames "
              "(cloth %.3f, springs %.3f from the animated pose)\n",
              bones.clothParticles, bones.springNodes, bones.frames, bones.clothOffset, bones.springOffset);
  const engine::BoneScriptsDemoResult boneScripts = engine::RunBoneScriptsDemo();
  if (boneScripts.ran) {
    std::printf("bone scripts: a script-made cloth of %d bones and spring set of %d nodes on a model; a %.1f s track "
                "played to its end in %d steps (value %.2f, %s)\n",
                boneScripts.clothParticles, boneScripts.springNodes, boneScripts.trackEnd, boneScripts.trackSteps,
                boneScripts.trackValue, boneScripts.trackStopped ? "stopped" : "playing");
  }
  const engine::TimelineDemoResult timeline = engine::RunTimelineDemo(static_cast<int32_t>(std::min<uint64_t>(run.frames, 3600)));
  std::printf("timeline: step %d, %d movers, %d rewinds, %s\n", timeline.confirmedSteps, timeline.movers,
              timeline.rewinds, timeline.equal ? "equal" : "not equal");
  std::printf("timeline checksums: step %d local %08x remote %08x (%s); saved %08x restored %08x (%s)\n",
              timeline.checksumStep, timeline.localChecksum, timeline.remoteChecksum,
              timeline.localChecksum == timeline.remoteChecksum ? "equal" : "not equal", timeline.savedChecksum,
              timeline.restoredChecksum, timeline.savedChecksum == timeline.restoredChecksum ? "equal" : "not equal");
  std::printf("timeline followers: largest gap between the two sides' entities of one mover %.3f\n",
              timeline.largestShownGap);
  const engine::TimelineClassesDemoResult timelineClasses = engine::RunTimelineClassesDemo();
  std::printf("timeline classes: %d classes bound, %d objects made\n", timelineClasses.classes,
              timelineClasses.objects);
  const engine::TimelineSupportDemoResult support = engine::RunTimelineSupportDemo();
  std::printf("timeline support: the sight probe reports body %d of %d; the bit channel sent %zu values and got back "
              "%zu through two hubs (%s)\n",
              support.probeFound, support.bodies, support.written.size(), support.echoed.size(),
              support.echoed == support.written ? "equal" : "not equal");
  const engine::CellGridDemoResult grid = engine::RunCellGridDemo(20, 600);
  std::printf("cell grid: %d movers, %d hosted at most, highest row %d, %d exits over gate C\n", grid.movers,
              grid.maxHosted, grid.highestRow, grid.exits);
  const engine::WorldDemoResult world = engine::RunWorldDemo();
  if (world.attempted) {
    std::printf("world: %s, %d of %d objects built, %d started\n", world.loaded ? "loaded" : "not loaded",
                world.built, world.records, world.started);
  }
  return exitCode;
}
