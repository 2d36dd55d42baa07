#include "core/globals/engine_core_globals.h"

#include "engine/sincos.h"

namespace engine {

constinit StartupGlobal<DocumentVariable> CoreCoreOverrides;
constinit StartupGlobal<BoolVariable> CoreUiSkipIntro;
constinit StartupGlobal<StringVariable> CoreCoreBuildLabel;
constinit StartupGlobal<BoolVariable> CoreCoreSafeMode;
constinit StartupGlobal<BoolVariable> CoreCoreDeveloperMode;
constinit StartupGlobal<BoolVariable> CoreCoreTraceJobs;
constinit StartupGlobal<BoolVariable> CoreCoreTraceAllocations;
constinit StartupGlobal<StringVariable> CoreCoreDataFolder;
constinit StartupGlobal<DocumentVariable> CoreCoreLaunchOptions;
constinit StartupGlobal<StringVariable> CoreCoreStorageFolder;
constinit StartupGlobal<StringVariable> CoreCoreGameName;
constinit StartupGlobal<StringVariable> CoreCoreOrganisation;
constinit StartupGlobal<BoolVariable> CoreCoreNoSplash;
constinit StartupGlobal<BoolVariable> CoreScriptStrictMode;
constinit StartupGlobal<BoolVariable> CoreCoreDeterministic;
constinit StartupGlobal<BoolVariable> CoreCoreUnattended;
constinit StartupGlobal<StringVariable> CoreCoreUserFolder;
constinit StartupGlobal<StringVariable> CoreCoreScreenshotFolder;
constinit StartupGlobal<StringVariable> CoreCoreReplayFolder;
constinit StartupGlobal<StringVariable> CoreDebugGraphFolder;
constinit StartupGlobal<StringVariable> CoreCoreModFolder;
constinit StartupGlobal<StringVariable> CoreCorePatchFolder;
constinit StartupGlobal<StringVariable> CoreCoreTempFolder;
constinit StartupGlobal<IntVariable> CoreCoreAutosaveSeconds;
constinit StartupGlobal<StringVariable> CoreCoreStartMap;
constinit StartupGlobal<StringVariable> CoreCoreStartMode;
constinit StartupGlobal<BoolVariable> CoreCoreBenchmark;
constinit StartupGlobal<BoolVariable> CoreCoreMuteOnStart;
constinit StartupGlobal<BoolVariable> CoreCoreAllowConsole;
constinit StartupGlobal<BoolVariable> CoreToolsShowWindows;
constinit StartupGlobal<BoolVariable> CoreNetSimulateLatency;
constinit StartupGlobal<StringVariable> CoreCoreCommandFile;
constinit StartupGlobal<StringVariable> CoreToolsLayoutFile;
constinit StartupGlobal<BoolVariable> CoreCorePrintVersion;
constinit StartupGlobal<StringVariable> CoreCoreBranch;
constinit StartupGlobal<StringVariable> CoreCoreRevision;
constinit StartupGlobal<StringVariable> CoreCoreBuildHost;
constinit StartupGlobal<StringVariable> CoreCoreBuildTime;
constinit StartupGlobal<StringVariable> CoreCorePlatformTag;
constinit StartupGlobal<BoolVariable> CoreServicesOffline;
constinit Mutex VmHandleTableLock;
constinit SineCosineTableData SineCosineTable{};
constinit AutoListNode* AutoListHead = nullptr;
constinit AutoListNode EngineAutoListNode;
constinit StartupGlobal<AcceleratorTable> EngineAccelerators;

namespace {
constexpr AcceleratorEntry kEngineAccelerators[1] = {{AcceleratorVirtualKey | AcceleratorControl, 0x41, 1}};
constexpr char kAutoListOperations = 0;  // the node's operations: none beyond its identity
}  // namespace

void FillSineCosineTable(SineCosineTableData& table) {
  for (int32_t i = 0; i < SineCosineEntries; ++i)
    SinCos(&table.entries[i].sine, &table.entries[i].cosine, static_cast<float>(i) * SineCosineStep);
  table.flag = 0;
}

void LinkAutoListNode(AutoListNode*& head, AutoListNode* node) {
  if (node == nullptr) return;
  if (head == nullptr) {
    node->next = node;
    node->previous = node;
    head = node;
    return;
  }
  node->next = head;
  node->previous = head->previous;
  head->previous->next = node;
  head->previous = node;
}

void UnlinkAutoListNode(AutoListNode*& head, AutoListNode* node) {
  if (node == nullptr || node->next == nullptr) return;
  if (node->next == node) {
    if (head == node) head = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    if (head == node) head = node->next;
  }
  node->next = nullptr;
  node->previous = nullptr;
}

uint16_t AcceleratorTable::Translate(uint16_t key, uint8_t flags) const {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].key == key && entries[i].flags == flags) return entries[i].command;
  return 0;
}

void BuildEngineCoreGlobals(GlobalsRun& run) {
  run.Build(CoreCoreOverrides, TextRef("core.overrides"), false, TextRef("", 0));
  run.Build(CoreUiSkipIntro, TextRef("ui.skipIntro"), false, false, TextRef("", 0));
  run.Build(CoreCoreBuildLabel, TextRef("core.buildLabel"), TextRef("dev"), true, TextRef("", 0));
  run.Build(CoreCoreSafeMode, TextRef("core.safeMode"), false, true, TextRef("", 0));
  run.Build(CoreCoreDeveloperMode, TextRef("core.developerMode"), false, true, TextRef("", 0));
  run.Build(CoreCoreTraceJobs, TextRef("core.traceJobs"), false, true, TextRef("", 0));
  run.Build(CoreCoreTraceAllocations, TextRef("core.traceAllocations"), false, true, TextRef("", 0));
  run.Build(CoreCoreDataFolder, TextRef("core.dataFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreLaunchOptions, TextRef("core.launchOptions"), true, TextRef("", 0));
  run.Build(CoreCoreStorageFolder, TextRef("core.storageFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreGameName, TextRef("core.gameName"), TextRef("game"), true, TextRef("", 0));
  run.Build(CoreCoreOrganisation, TextRef("core.organisation"), TextRef("studio"), true, TextRef("", 0));
  run.Build(CoreCoreNoSplash, TextRef("core.noSplash"), false, true, TextRef("", 0));
  run.Build(CoreScriptStrictMode, TextRef("script.strictMode"), false, true, TextRef("", 0));
  run.Build(CoreCoreDeterministic, TextRef("core.deterministic"), false, true, TextRef("", 0));
  run.Build(CoreCoreUnattended, TextRef("core.unattended"), false, true, TextRef("", 0));
  run.Build(CoreCoreUserFolder, TextRef("core.userFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreScreenshotFolder, TextRef("core.screenshotFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreReplayFolder, TextRef("core.replayFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreDebugGraphFolder, TextRef("debug.graphFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreModFolder, TextRef("core.modFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCorePatchFolder, TextRef("core.patchFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreTempFolder, TextRef("core.tempFolder"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreAutosaveSeconds, TextRef("core.autosaveSeconds"), 300, true, TextRef("", 0));
  run.Build(CoreCoreStartMap, TextRef("core.startMap"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreStartMode, TextRef("core.startMode"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCoreBenchmark, TextRef("core.benchmark"), false, false, TextRef("", 0));
  run.Build(CoreCoreMuteOnStart, TextRef("core.muteOnStart"), false, true, TextRef("", 0));
  run.Build(CoreCoreAllowConsole, TextRef("core.allowConsole"), false, true, TextRef("", 0));
  run.Build(CoreToolsShowWindows, TextRef("tools.showWindows"), false, true, TextRef("", 0));
  run.Build(CoreNetSimulateLatency, TextRef("net.simulateLatency"), false, true, TextRef("", 0));
  run.Build(CoreCoreCommandFile, TextRef("core.commandFile"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreToolsLayoutFile, TextRef("tools.layoutFile"), TextRef(""), true, TextRef("", 0));
  run.Build(CoreCorePrintVersion, TextRef("core.printVersion"), false, false, TextRef("", 0));
  run.Build(CoreCoreBranch, TextRef("core.branch"), TextRef(""), false, TextRef("", 0));
  run.Build(CoreCoreRevision, TextRef("core.revision"), TextRef(""), false, TextRef("", 0));
  run.Build(CoreCoreBuildHost, TextRef("core.buildHost"), TextRef(""), false, TextRef("", 0));
  run.Build(CoreCoreBuildTime, TextRef("core.buildTime"), TextRef(""), false, TextRef("", 0));
  run.Build(CoreCorePlatformTag, TextRef("core.platformTag"), TextRef(""), false, TextRef("", 0));
  run.Build(CoreServicesOffline, TextRef("services.offline"), false, false, TextRef("", 0));
  run.InitMutex(VmHandleTableLock);
  FillSineCosineTable(SineCosineTable);  // never destroyed
  LinkAutoListNode(AutoListHead, &EngineAutoListNode);
  EngineAutoListNode.operations = &kAutoListOperations;
  run.AtExit([](void*) { UnlinkAutoListNode(AutoListHead, &EngineAutoListNode); }, nullptr);
  run.Build(EngineAccelerators, AcceleratorTable{kEngineAccelerators, 1});
}

}  // namespace engine
