#pragma once
// Start-up globals of the engine core that the rest of the program reads:
// its configuration variables, the lock of the script VM's handle table, the fine sine and cosine table,
// the circular list of auto-list nodes and the one-entry keyboard
// accelerator table (Ctrl+A). The engine core's run is the last of the
// program's runs.
#include <cstdint>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "engine/sync.h"

namespace engine {

// The engine core's forty configuration variables, in declaration order
// (the constructor form; 30 of them with the flag argument set).
extern StartupGlobal<DocumentVariable> CoreCoreOverrides;  // 1
extern StartupGlobal<BoolVariable> CoreUiSkipIntro;  // 2
extern StartupGlobal<StringVariable> CoreCoreBuildLabel;  // 3
extern StartupGlobal<BoolVariable> CoreCoreSafeMode;  // 4
extern StartupGlobal<BoolVariable> CoreCoreDeveloperMode;  // 5
extern StartupGlobal<BoolVariable> CoreCoreTraceJobs;  // 6
extern StartupGlobal<BoolVariable> CoreCoreTraceAllocations;  // 7
extern StartupGlobal<StringVariable> CoreCoreDataFolder;  // 8
extern StartupGlobal<DocumentVariable> CoreCoreLaunchOptions;  // 9
extern StartupGlobal<StringVariable> CoreCoreStorageFolder;  // 10
extern StartupGlobal<StringVariable> CoreCoreGameName;  // 11
extern StartupGlobal<StringVariable> CoreCoreOrganisation;  // 12
extern StartupGlobal<BoolVariable> CoreCoreNoSplash;  // 13
extern StartupGlobal<BoolVariable> CoreScriptStrictMode;  // 14
extern StartupGlobal<BoolVariable> CoreCoreDeterministic;  // 15
extern StartupGlobal<BoolVariable> CoreCoreUnattended;  // 16
extern StartupGlobal<StringVariable> CoreCoreUserFolder;  // 17
extern StartupGlobal<StringVariable> CoreCoreScreenshotFolder;  // 18
extern StartupGlobal<StringVariable> CoreCoreReplayFolder;  // 19
extern StartupGlobal<StringVariable> CoreDebugGraphFolder;  // 20
extern StartupGlobal<StringVariable> CoreCoreModFolder;  // 21
extern StartupGlobal<StringVariable> CoreCorePatchFolder;  // 22
extern StartupGlobal<StringVariable> CoreCoreTempFolder;  // 23
extern StartupGlobal<IntVariable> CoreCoreAutosaveSeconds;  // 24
extern StartupGlobal<StringVariable> CoreCoreStartMap;  // 25
extern StartupGlobal<StringVariable> CoreCoreStartMode;  // 26
extern StartupGlobal<BoolVariable> CoreCoreBenchmark;  // 27
extern StartupGlobal<BoolVariable> CoreCoreMuteOnStart;  // 28
extern StartupGlobal<BoolVariable> CoreCoreAllowConsole;  // 29
extern StartupGlobal<BoolVariable> CoreToolsShowWindows;  // 30
extern StartupGlobal<BoolVariable> CoreNetSimulateLatency;  // 31
extern StartupGlobal<StringVariable> CoreCoreCommandFile;  // 32
extern StartupGlobal<StringVariable> CoreToolsLayoutFile;  // 33
extern StartupGlobal<BoolVariable> CoreCorePrintVersion;  // 34
extern StartupGlobal<StringVariable> CoreCoreBranch;  // 35
extern StartupGlobal<StringVariable> CoreCoreRevision;  // 36
extern StartupGlobal<StringVariable> CoreCoreBuildHost;  // 37
extern StartupGlobal<StringVariable> CoreCoreBuildTime;  // 38
extern StartupGlobal<StringVariable> CoreCorePlatformTag;  // 39
extern StartupGlobal<BoolVariable> CoreServicesOffline;  // 40

// Taken around every access to the script VM's handle table.
extern Mutex VmHandleTableLock;

// {sine, cosine} of i x SineCosineStep for i in 0..4095: the fine table of a
// two-level lookup whose coarse table has 8 entries, so the step is a full
// turn / 32,768, not / 4,096.
struct SineCosineEntry {
  float sine;
  float cosine;
};
inline constexpr int32_t SineCosineEntries = 4096;
inline constexpr float SineCosineStep = 6.28318530717958647692f / 32768.0f;
struct SineCosineTableData {
  SineCosineEntry entries[SineCosineEntries];
  uint8_t flag;  // cleared once the table is filled
};
extern SineCosineTableData SineCosineTable;
void FillSineCosineTable(SineCosineTableData& table);

// A node of a circular doubly linked list whose first node `head` points to.
struct AutoListNode {
  const void* operations = nullptr;
  AutoListNode* next = nullptr;
  AutoListNode* previous = nullptr;
};
// Links the node in as the last one (a lone node is its own next and
// previous and becomes the head).
void LinkAutoListNode(AutoListNode*& head, AutoListNode* node);
// Takes the node out again; the head moves on when it was the head, and
// becomes null with the last node.
void UnlinkAutoListNode(AutoListNode*& head, AutoListNode* node);
// The program's list and its node.
extern AutoListNode* AutoListHead;
extern AutoListNode EngineAutoListNode;

// Keyboard accelerators: modifier flags, key and command. The program's table
// holds one: Ctrl+A gives command 1. (A stand-in: nothing translates window
// messages through it yet.)
enum : uint8_t { AcceleratorVirtualKey = 0x01, AcceleratorControl = 0x08 };
struct AcceleratorEntry {
  uint8_t flags;
  uint16_t key;
  uint16_t command;
};
struct AcceleratorTable {
  const AcceleratorEntry* entries = nullptr;
  int32_t count = 0;
  // The command of the key with these modifiers, 0 when none.
  uint16_t Translate(uint16_t key, uint8_t flags) const;
};
extern StartupGlobal<AcceleratorTable> EngineAccelerators;

void BuildEngineCoreGlobals(GlobalsRun& run);

}  // namespace engine
