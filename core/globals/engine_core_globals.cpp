/*
 * Defines the engine core's process-wide objects and brings them to life in one explicit pass. The
 * definitions are constinit, so they need no dynamic initializer; BuildEngineCoreGlobals later
 * constructs or fills them in a fixed order and registers exit steps with the GlobalsRun it is
 * given. Several steps first test whether their object is already set up, so that it is not
 * initialized or registered for exit twice. The sine table, the circular node list and the
 * accelerator table also have small functions of their own here, which work on what that pass has
 * prepared.
 */
#include "core/globals/engine_core_globals.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/memory.h"
#include "engine/named_factories.h"
#include "engine/sincos.h"
#include "platform/os/time.h"

namespace engine {

// From here on the variables are only storage. Each is constructed by its run.Build call in
// BuildEngineCoreGlobals, so a new variable needs both a definition here and a call there.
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
// Zeroed until FillSineCosineTable runs; before that LookUpSineCosine yields 0 for both results.
constinit SineCosineTableData SineCosineTable{};
// Null means an empty list. Otherwise it points to the first node of a ring whose last node links
// back to it.
constinit AutoListNode* AutoListHead = nullptr;
constinit AutoListNode EngineAutoListNode;
constinit StartupGlobal<AcceleratorTable> EngineAccelerators;

constinit ModuleSentinelCopies EngineCoreSentinels[EngineCoreObjectFiles];
// Word i becomes the starting value of EngineCoreTexts[i], and word 0 is used again for the text
// triple.
const char* const EngineCoreTextWords[EngineCoreTextCount] = {
    "engine", "core", "default", "default", "default", "log", "data", "config", "user", "temp", "", ""};
constinit StartupGlobal<EngineString> EngineCoreTexts[EngineCoreTextCount];
constinit StartupGlobal<EngineCoreTextRecord> EngineCoreTextTriple;
constinit StartupGlobal<EngineString> EngineCoreEmptyTexts[5];
const char* const EngineCoreNameWords[EngineCoreNameCount] = {"root", "none", "default", "engine"};
constinit InternedString EngineCoreNames[EngineCoreNameCount];
constinit Mutex EngineCoreLocks[4];
constinit SystemLock EngineSystemLocks[PlainSystemLockCount];
constinit StartupGlobal<SystemLockRecord> EngineSystemLockRecord;
constinit StartupGlobal<ThirteenWordRecord> EngineZeroRecords[10];
constinit StartupGlobal<DocumentTable> EngineEmptyTable;
constinit StartupGlobal<FileStream> EngineClosedStream;
constinit EngineArray EngineByteTable;
// These literals last for the whole process, which EngineCoreFactory relies on because it keeps
// only the pointer.
const char* const EngineFactoryNames[3] = {"engine.defaultFactory", "engine.streamFactory", "engine.documentFactory"};
constinit UnsetRecord* EngineUnsetRecord = nullptr;
constinit CrashHookObject* CrashHookOwner = nullptr;
// Shares the object of CrashHookOwner rather than having its own, so the two must never be
// released separately.
constinit CrashHookObject* CrashHookShared = nullptr;
constinit Constant16 EngineConstants[10] = {};
constinit FloatLed16 EngineFloatLedConstants[2] = {};
constinit char EngineShortText[5] = {};
constinit char EngineEmptyBuffers[2][1] = {};
constinit StartupGlobal<EngineString> EngineLongText;
constinit uint8_t EngineFlagBytes[3] = {};
constinit int64_t EngineClockFrequency = 0;

namespace {
constexpr AcceleratorEntry kEngineAccelerators[1] = {{AcceleratorVirtualKey | AcceleratorControl, 0x41, 1}};
constexpr char kAutoListOperations = 0;  // the node's operations: none beyond its identity
// Only the address is used, as the operations pointer of the crash hook object. The value is not
// read here.
constexpr char kCrashHookOperations = 0;

// The sixteen-byte constants' fixed data.
constexpr Constant16 kConstants[10] = {
    {{0, 0, 0, 0}},
    {{0x3f800000u, 0x3f800000u, 0x3f800000u, 0x3f800000u}},
    {{0x3f800000u, 0, 0, 0}},
    {{0, 0x3f800000u, 0, 0}},
    {{0, 0, 0x3f800000u, 0}},
    {{0, 0, 0, 0x3f800000u}},
    {{0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu}},
    {{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}},
    {{0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}},
    {{0x3f000000u, 0x3f000000u, 0x3f000000u, 0x3f000000u}},
};
constexpr float kFloatLead = 0.5f;
constexpr uint8_t kFloatLedBytes[12] = {0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f};
// Four characters and the terminator fill the five bytes of EngineShortText exactly; a longer word
// would be cut.
constexpr const char* kShortTextWord = "core";

// A factory that describes one engine-core service by name only.
class EngineCoreFactory final : public NamedFactory {
 public:
  // Keeps the pointer without copying the text, so the name must outlive the factory.
  explicit EngineCoreFactory(const char* name) : name_(name) {}
  std::string_view Name() const override { return name_; }
  std::string_view Description() const override { return "an engine-core service"; }
  int32_t Version() const override { return 1; }
  std::vector<std::string> Entries() const override { return {}; }

 private:
  const char* name_;
};

// Sets up a lock at most once. The flag is set only when pthread_mutex_init succeeds, so a failed
// lock gets no exit step and a later call tries again.
void InitSystemLock(GlobalsRun& run, SystemLock& lock) {
  if (lock.initialized) return;
  lock.initialized = pthread_mutex_init(&lock.lock, nullptr) == 0;
  if (!lock.initialized) return;
  // The lambda captures nothing and receives the lock's address as its argument, so the lock must
  // still exist when the exit steps run.
  run.AtExit(
      [](void* object) {
        auto* held = static_cast<SystemLock*>(object);
        if (held->initialized) pthread_mutex_destroy(&held->lock);
        // Clearing the flag keeps a second call from destroying the mutex again and lets
        // InitSystemLock set the lock up anew.
        held->initialized = false;
      },
      &lock);
}

// Copies `text` into `buffer` of `size` characters, cut to fit and always
// terminated (an empty buffer gets nothing).
void BoundedCopy(char* buffer, size_t size, const char* text) {
  // Has to come first, because size - 1 would wrap round to a huge value for a size of 0.
  if (size == 0) return;
  // One character is reserved for the terminator: with size 5, "core" is copied whole, while
  // "engine" becomes "engi".
  const size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// The engine core's further globals, in the order of their kinds.
void BuildFurtherGlobals(GlobalsRun& run) {
  for (int32_t i = 0; i < EngineCoreTextCount; ++i) run.Build(EngineCoreTexts[i], EngineCoreTextWords[i]);
  // The test covers the assignments as well as the build; without it a repeated run would put
  // these two texts back over later changes. texts[0] stays as the record's constructor left it.
  if (!EngineCoreTextTriple.IsBuilt()) {
    EngineCoreTextRecord& triple = run.Build(EngineCoreTextTriple);
    triple.texts[1].Assign(EngineCoreTextWords[0]);
    triple.texts[2].Assign("settings");
  }
  for (auto& text : EngineCoreEmptyTexts) run.Build(text);
  for (int32_t i = 0; i < EngineCoreNameCount; ++i) EngineCoreNames[i] = InternedString::FromCString(EngineCoreNameWords[i]);
  for (Mutex& lock : EngineCoreLocks) {
    // A mutex that is already initialized may be in use, so it is left alone.
    if (!lock.IsInitialized()) run.InitMutex(lock);
  }
  for (SystemLock& lock : EngineSystemLocks) InitSystemLock(run, lock);
  // The lock sits inside the record, so the record has to be built before its lock can be
  // initialized.
  if (!EngineSystemLockRecord.IsBuilt()) InitSystemLock(run, run.Build(EngineSystemLockRecord).lock);
  for (auto& record : EngineZeroRecords) run.Build(record);
  run.Build(EngineEmptyTable);
  run.Build(EngineClosedStream);
  // The null test comes first, so an array that already has items is not constructed again. Free
  // is registered only when construction succeeded in this run, which gives one exit step per
  // allocation.
  if (EngineByteTable.items == nullptr && EngineByteTable.ConstructFrom(9, MakeElementWord(1, 8), EngineByteTableSource)) {
    run.AtExit([](void* array) { static_cast<EngineArray*>(array)->Free(); }, &EngineByteTable);
  }
  // A failed allocation hands the registry null, which it refuses.
  for (const char* name : EngineFactoryNames) {
    // Looks the name up before allocating, so a name that is already registered costs no new
    // object. The nothrow form gives null instead of an exception when memory runs out.
    if (FindNamedFactory(name) == nullptr) RegisterNamedFactory(name, new (std::nothrow) EngineCoreFactory(name));
  }
  // The pool every weak reference takes its block from.
  GetSmallBlockPool();
  if (EngineUnsetRecord == nullptr) {
    void* block = EngineAlloc(sizeof(UnsetRecord), alignof(UnsetRecord));
    // Constructs the record in place in the engine block. After a failed allocation the pointer
    // stays null, and because of the test above a later run tries again.
    EngineUnsetRecord = block != nullptr ? new (block) UnsetRecord() : nullptr;
  }
  if (CrashHookOwner == nullptr) {
    // Comes from the secondary allocator, unlike the unset record above, so it must be released
    // through the matching call.
    void* block = EngineAllocSecondary(sizeof(CrashHookObject), alignof(CrashHookObject));
    if (block != nullptr) {
      CrashHookOwner = new (block) CrashHookObject{&kCrashHookOperations, 0};
      // Set together with the owner: either both point to the one object or, after a failed
      // allocation, this step leaves both as they were.
      CrashHookShared = CrashHookOwner;
    }
  }
  // Copied on every run without a test, so a repeated run restores the fixed values. The bound
  // must match the length of both arrays.
  for (int32_t i = 0; i < 10; ++i) EngineConstants[i] = kConstants[i];
  for (FloatLed16& value : EngineFloatLedConstants) {
    value.lead = kFloatLead;
    // The length comes from the destination, so kFloatLedBytes must hold at least as many bytes as
    // the bytes member.
    std::memcpy(value.bytes, kFloatLedBytes, sizeof(value.bytes));
  }
  BoundedCopy(EngineShortText, sizeof(EngineShortText), kShortTextWord);
  // Each buffer has room for one character, so the copy writes nothing but the terminator.
  for (auto& buffer : EngineEmptyBuffers) BoundedCopy(buffer, sizeof(buffer), "");
  run.Build(EngineLongText, EngineLongTextWord);
  // These three lines set the two lowest bits of the bytes to 0, 1 and 2 and keep the upper six.
  // From 0xff they give 0xfc, 0xfd and 0xfe; from 0 they give 0, 1 and 2.
  EngineFlagBytes[0] = static_cast<uint8_t>(EngineFlagBytes[0] & ~0x03u);
  EngineFlagBytes[1] = static_cast<uint8_t>((EngineFlagBytes[1] & ~0x02u) | 0x01u);
  EngineFlagBytes[2] = static_cast<uint8_t>((EngineFlagBytes[2] & ~0x01u) | 0x02u);
  EngineClockFrequency = platform::GetMonotonicFrequency();
}

}  // namespace

// Entry i holds the sine and cosine of i steps. LookUpSineCosine reads 4096 entries as one eighth
// of a turn, so the step has to be a full turn divided by 32768 for the two to agree.
void FillSineCosineTable(SineCosineTableData& table) {
  for (int32_t i = 0; i < SineCosineEntries; ++i)
    SinCos(&table.entries[i].sine, &table.entries[i].cosine, static_cast<float>(i) * SineCosineStep);
  table.flag = 0;
}

// Splits the angle into whole eighth turns and a remainder, then joins them with the sum formulas
// for sine and cosine. This way a table for one eighth of a turn serves the full circle. A turn is
// 32768 index units.
void LookUpSineCosine(int32_t index, float* sine, float* cosine) {
  // The coarse table: the sine and cosine of k eighth turns.
  constexpr float kHalfRoot = 0.70710678118654752f;
  static constexpr SineCosineEntry kEighths[8] = {
      {0.0f, 1.0f},  {kHalfRoot, kHalfRoot},   {1.0f, 0.0f},  {kHalfRoot, -kHalfRoot},
      {0.0f, -1.0f}, {-kHalfRoot, -kHalfRoot}, {-1.0f, 0.0f}, {-kHalfRoot, kHalfRoot}};
  // Keeping the low 15 bits wraps any index into one turn, negative ones included: 32768 becomes 0
  // and -1 becomes 32767.
  const uint32_t i = static_cast<uint32_t>(index) & 0x7fffu;
  // The top three of the 15 bits pick the eighth. Index 8192 gives entry 2, a quarter turn, with
  // remainder 0, so the sine is 1 and the cosine 0.
  const SineCosineEntry& coarse = kEighths[i >> 12];
  // The low 12 bits are the remainder within the eighth, from 0 to 4095. Index 4097 combines
  // coarse entry 1 with fine entry 1.
  const SineCosineEntry& fine = SineCosineTable.entries[i & 0xfffu];
  *sine = coarse.sine * fine.cosine + coarse.cosine * fine.sine;
  *cosine = coarse.cosine * fine.cosine - coarse.sine * fine.sine;
}

// Adds the node at the end of the ring, just before the head, so walking from the head meets nodes
// in the order they were linked. The node must not be in a list already, because its own links are
// overwritten.
void LinkAutoListNode(AutoListNode*& head, AutoListNode* node) {
  if (node == nullptr) return;
  if (head == nullptr) {
    // A lone node is its own neighbour on both sides, so the code that links or unlinks further
    // nodes never meets a null link.
    node->next = node;
    node->previous = node;
    head = node;
    return;
  }
  node->next = head;
  node->previous = head->previous;
  // Reaches the old last node through head->previous, so it has to run before the next line
  // replaces that link. With A alone, adding B makes A and B each other's next and previous.
  head->previous->next = node;
  head->previous = node;
}

// Takes a node out of the ring. A null next link marks a node that is in no list, so unlinking it
// twice does nothing.
void UnlinkAutoListNode(AutoListNode*& head, AutoListNode* node) {
  if (node == nullptr || node->next == nullptr) return;
  // The only node of its ring has no neighbours to join, so the list simply becomes empty.
  if (node->next == node) {
    if (head == node) head = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    // Removing the first node makes its successor the head; removing another node leaves the head
    // unchanged.
    if (head == node) head = node->next;
  }
  // Clearing the links restores the unlinked mark that the first test looks for.
  node->next = nullptr;
  node->previous = nullptr;
}

// Searches in order and returns the command of the first entry whose key and flags both match
// exactly; an additional flag bit prevents a match. The result 0 stands for no match, so an entry
// with command 0 could not be told apart from a miss.
uint16_t AcceleratorTable::Translate(uint16_t key, uint8_t flags) const {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].key == key && entries[i].flags == flags) return entries[i].command;
  return 0;
}

// The entry point for all globals of this file. It reads g_processSentinels, so those values must
// be in place before the call.
void BuildEngineCoreGlobals(GlobalsRun& run) {
  for (int32_t i = 0; i < EngineCoreObjectFiles; ++i) {
    GlobalsRun::Copy(EngineCoreSentinels[i].invalidLogMessageId, g_processSentinels.invalidLogMessageId);
    GlobalsRun::Copy(EngineCoreSentinels[i].secondValue, g_processSentinels.secondValue);
    // Only the first three sentinel sets receive the script handle; in the others that member is
    // not written here.
    if (i < 3) GlobalsRun::Copy(EngineCoreSentinels[i].invalidScriptHandle, g_processSentinels.invalidScriptHandle);
  }
  // The argument list depends on the variable's type. Between the name and the final text, a
  // document variable takes one bool, a bool variable two, a string variable a text and a bool,
  // and the int variable a number and a bool. Swapping the two bools of a bool variable compiles
  // without complaint.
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
  BuildFurtherGlobals(run);
  FillSineCosineTable(SineCosineTable);  // never destroyed
  LinkAutoListNode(AutoListHead, &EngineAutoListNode);
  EngineAutoListNode.operations = &kAutoListOperations;
  // The step works on the globals directly, so it needs no object. Unlinking also repairs the
  // neighbours and the head if other nodes have joined the ring by then.
  run.AtExit([](void*) { UnlinkAutoListNode(AutoListHead, &EngineAutoListNode); }, nullptr);
  // The count must equal the length of kEngineAccelerators, since it is the only bound on the loop
  // in Translate.
  run.Build(EngineAccelerators, AcceleratorTable{kEngineAccelerators, 1});
  // A full fence after the last write keeps the stores above from being reordered past later ones.
  // Another thread can rely on this only through an atomic operation that it shares with this one.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace engine
