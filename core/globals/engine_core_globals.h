#pragma once
// Start-up globals of the engine core that the rest of the program reads:
// its configuration variables, the lock of the script VM's handle table, the fine sine and cosine table,
// the circular list of auto-list nodes and the one-entry keyboard
// accelerator table (Ctrl+A). The engine core's run is the last of the
// program's runs.
#include <pthread.h>

#include <cstdint>

#include "core/globals/config_variable.h"
#include "core/globals/process_sentinels.h"
#include "core/globals/startup_globals.h"
#include "engine/array.h"
#include "engine/document/document_node.h"
#include "engine/stream.h"
#include "engine/string.h"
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
// The sine and cosine of index x SineCosineStep for a 15-bit angle index
// (masked with 0x7fff, so a negative index counts back from a full turn):
// the eighth turn of its top three bits composed with the fine table's
// entry of its low twelve.
void LookUpSineCosine(int32_t index, float* sine, float* cosine);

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

// ----- the engine core's further globals ------------------------------------
// Built by the same run, in this order of their kinds; the program keeps
// them from start to exit (nothing outside the engine core reads them but
// where noted).

// The copies of the process-wide sentinels, one record per object file of
// the engine core (the script handle only in the first three).
inline constexpr int32_t EngineCoreObjectFiles = 12;
extern ModuleSentinelCopies EngineCoreSentinels[EngineCoreObjectFiles];

// Ten texts of fixed words (three of them the same word) and two empty ones.
inline constexpr int32_t EngineCoreTextCount = 12;
extern const char* const EngineCoreTextWords[EngineCoreTextCount];
extern StartupGlobal<EngineString> EngineCoreTexts[EngineCoreTextCount];
// The empty text and two fixed texts (the first of them one of the twelve).
struct EngineCoreTextRecord {
  EngineString texts[3];
};
extern StartupGlobal<EngineCoreTextRecord> EngineCoreTextTriple;
extern StartupGlobal<EngineString> EngineCoreEmptyTexts[5];
// Four interned names (interned names live for good: no destruction).
inline constexpr int32_t EngineCoreNameCount = 4;
extern const char* const EngineCoreNameWords[EngineCoreNameCount];
extern InternedString EngineCoreNames[EngineCoreNameCount];
// Four locks beside VmHandleTableLock (the first of them the object
// model's).
extern Mutex EngineCoreLocks[4];

// Seven locks of the system's own, one of them inside a record with an
// engine-core member and two cleared fields; each initialised with one
// system call and destroyed at exit.
struct SystemLock {
  pthread_mutex_t lock;
  bool initialized = false;
};
struct SystemLockRecord {
  void* member = nullptr;  // the engine-core member, unset
  SystemLock lock;
  uint64_t cleared[2] = {};
};
inline constexpr int32_t PlainSystemLockCount = 6;
extern SystemLock EngineSystemLocks[PlainSystemLockCount];
extern StartupGlobal<SystemLockRecord> EngineSystemLockRecord;

// Ten records of thirteen 32-bit words, all zero.
struct ThirteenWordRecord {
  uint32_t words[13] = {};
};
extern StartupGlobal<ThirteenWordRecord> EngineZeroRecords[10];
// An empty document view, a closed file stream and a copy of a fixed
// 9-byte table.
extern StartupGlobal<DocumentTable> EngineEmptyTable;
extern StartupGlobal<FileStream> EngineClosedStream;
inline constexpr uint8_t EngineByteTableSource[9] = {1, 2, 3, 5, 8, 13, 21, 34, 55};
extern EngineArray EngineByteTable;  // 9 bytes, element word 0x8000001
// The names under which the run registers its three factories.
extern const char* const EngineFactoryNames[3];

// A record of -1 fields, allocated at start (null when that failed); never
// destroyed.
struct UnsetRecord {
  int64_t id = -1;
  int32_t index = -1;
  uint64_t cleared[2] = {};
};
extern UnsetRecord* EngineUnsetRecord;
// The crash reporter's hook object: made at start only when its owner's
// pointer is still null, then held by the owner's pointer and a second one.
struct CrashHookObject {
  const void* operations = nullptr;
  uint64_t cleared = 0;
};
extern CrashHookObject* CrashHookOwner;
extern CrashHookObject* CrashHookShared;

// Sixteen-byte constants: ten copied from fixed data, then two made of one
// fixed float and twelve fixed bytes.
struct Constant16 {
  uint32_t words[4];
};
extern Constant16 EngineConstants[10];
struct FloatLed16 {
  float lead;
  uint8_t bytes[12];
};
extern FloatLed16 EngineFloatLedConstants[2];
// Texts copied with a bounded copy: a fixed text of at most four characters
// into five, the empty text into two one-character buffers, and a
// 24-character text.
extern char EngineShortText[5];
extern char EngineEmptyBuffers[2][1];
inline constexpr const char* EngineLongTextWord = "engine-core-start-up-run";  // 24 characters
extern StartupGlobal<EngineString> EngineLongText;
// Three flag bytes: the run clears bits 0 and 1 of the first, clears bit 1
// and sets bit 0 of the second, clears bit 0 and sets bit 1 of the third;
// their other bits are kept.
extern uint8_t EngineFlagBytes[3];
// The system's clock ticks per second, read once at start.
extern int64_t EngineClockFrequency;

void BuildEngineCoreGlobals(GlobalsRun& run);

}  // namespace engine
