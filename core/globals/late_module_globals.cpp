/*
 * Gives the late modules' start-up objects their storage and builds them in a fixed sequence:
 * sentinel copies, slot tables, named types, then the records, texts and arrays. The StartupGlobal
 * objects are constant-initialised holders whose contents exist only once BuildLateModuleGlobals
 * has passed them to the run. Named types take another path: each row of ProgramNamedTypes becomes
 * a temporary entry, which the registry copies into its own array. The lock and the reserved
 * arrays need an exit step of their own, registered right after they are set up.
 */
#include "core/globals/late_module_globals.h"

namespace engine {

constinit ModuleSentinelCopies LateModuleSentinels[LateModuleObjectFiles];
constinit StartupGlobal<FixedSlotTable<SmallSlot>> SmallSlotTables[24];
constinit StartupGlobal<FixedSlotTable<VectorSlot>> VectorSlotTables[4];
constinit StartupGlobal<FixedSlotTable<PointerSlot>> PointerSlotTables[2];
constinit StartupGlobal<FixedSlotTable<BlockSlot>> BlockSlotTables[2];

constinit StartupGlobal<LockedTextRecord> LateLockedTexts;
constinit StartupGlobal<TextPairRecord> LateTextPair;
constinit StartupGlobal<TextTripleRecord> LateTextTriple;
constinit StartupGlobal<TextFiveRecord> LateTextFive;
constinit StartupGlobal<EngineString> LateFixedTextA;
constinit StartupGlobal<EngineString> LateFixedTextB;
constinit StartupGlobal<NamedRecordTable> LateNamedRecords;
constinit EngineArray LateReservedArrays[4];
// Constant data with static lifetime, so the pointer that LateTableBound keeps to it stays valid
// until exit.
const int32_t LateFixedTable[LateFixedTableSize] = {1, 2, 4, 8};
constinit StartupGlobal<TableBoundRecord> LateTableBound;
constinit StartupGlobal<HeadedSlotMember> LateHeadedMember;
constinit StartupGlobal<FixedSlotMember> LateLoneMember;
constinit ClearedBlock LateClearedA;
constinit StartupGlobal<MemberClearedRecord> LateClearedB;
constinit FieldMemberClearedRecord LateClearedC;

namespace {

void DestroyLockedTexts(void* lock) { static_cast<Mutex*>(lock)->Destroy(); }
void FreeReservedArray(void* array) { static_cast<EngineArray*>(array)->Free(); }

}  // namespace

const NamedTypeRegistration ProgramNamedTypes[ProgramNamedTypeCount] = {
    {"Geometry", 5, 5}, {"Material", 2, 3}, {"Skin", 11, 6},   {"Light", 4, 7},     {"Camera", 1, 0},
    {"Decal", 1, 9},    {"Probe", 1, 0},    {"Trigger", 1, 2}, {"Spline", 7, 0},    {"Volume", 12, 10},
    {"Marker", 1, 0},   {"Portal", 6, 2},   {"Emitter", 5, 9}, {"Terrain", 29, 23}, {"Foliage", 1, 4},
    {"Water", 1, 0},    {"Sky", 1, 3},      {"Fog", 8, 5},     {"Sound", 5, 1},
};

// Fills the first unused slot and raises the count last, so a failed name copy leaves the slot
// uncounted and the next call reuses it. Names are not compared with earlier ones: a duplicate
// takes its own slot, and Find returns the earlier one. After 19 successful registrations, 45 of
// the 64 slots are left.
bool NamedTypeRegistry::Register(const NamedTypeEntry* entry) {
  if (entry == nullptr || count_ >= Capacity) return false;
  NamedTypeEntry& slot = entries_[count_];
  if (!slot.name.Assign(entry->name.View())) return false;
  slot.tag = entry->tag;
  slot.first = entry->first;
  slot.second = entry->second;
  ++count_;
  return true;
}

// The pointer leads into the registry's fixed array, which never moves, so later registrations do
// not invalidate it.
const NamedTypeEntry* NamedTypeRegistry::At(int32_t index) const {
  return index >= 0 && index < count_ ? &entries_[index] : nullptr;
}

const NamedTypeEntry* NamedTypeRegistry::Find(std::string_view name) const {
  for (int32_t i = 0; i < count_; ++i)
    if (entries_[i].name.View() == name) return &entries_[i];
  return nullptr;
}

NamedTypeRegistry* GetNamedTypeRegistry() {
  // Constructed on the first call, so a caller need not wait for a start-up run before using it.
  static NamedTypeRegistry registry;
  return &registry;
}

// A null name is registered as an empty text. The entry is local and ends with the call, which is
// why the registry has to copy it; its tag keeps the default of 1.
bool RegisterNamedType(NamedTypeRegistry* registry, const char* name, uint32_t first, uint32_t second) {
  if (registry == nullptr) return false;
  const EngineString text(name != nullptr ? name : "");
  NamedTypeEntry entry;
  if (!entry.name.Assign(text.View())) return false;
  entry.first = first;
  entry.second = second;
  return registry->Register(&entry);
}

void BuildLateModuleGlobals(GlobalsRun& run) {
  // Only two of the four fields are copied. The script and resource handle fields stay 0 here, not
  // -1, so they cannot serve as invalid-handle values.
  for (ModuleSentinelCopies& copies : LateModuleSentinels) {
    GlobalsRun::Copy(copies.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
    GlobalsRun::Copy(copies.secondValue, g_processSentinels.secondValue);
  }
  for (auto& table : SmallSlotTables) run.Build(table);
  for (auto& table : VectorSlotTables) run.Build(table);
  for (auto& table : PointerSlotTables) run.Build(table);
  for (auto& table : BlockSlotTables) run.Build(table);
  for (const NamedTypeRegistration& type : ProgramNamedTypes)
    RegisterNamedType(GetNamedTypeRegistry(), type.name, type.first, type.second);

  // The records; the lock goes before the record that holds it.
  if (!LateLockedTexts.IsBuilt()) {
    // The check above keeps a repeated run from initialising the lock again or registering its
    // exit step twice.
    LockedTextRecord& locked = run.Build(LateLockedTexts);
    locked.lock.Init();
    run.AtExit(&DestroyLockedTexts, &locked.lock);
  }
  run.Build(LateTextPair);
  run.Build(LateTextTriple);
  run.Build(LateTextFive);
  run.Build(LateFixedTextA, LateFixedText);
  run.Build(LateFixedTextB, LateFixedText);
  run.Build(LateNamedRecords);
  for (int32_t i = 0; i < 4; ++i) {
    // An array whose memory cannot be had starts empty and grows on use.
    if (LateReservedArrays[i].capacity == 0) {
      LateReservedArrays[i].Reserve(LateReservedCapacity, LateReservedElementWords[i]);
      // Registered whatever Reserve achieved, so that storage gained by later growth is freed at
      // exit too.
      run.AtExit(&FreeReservedArray, &LateReservedArrays[i]);
    }
  }
  if (!LateTableBound.IsBuilt()) {
    TableBoundRecord& bound = run.Build(LateTableBound);
    bound.table = LateFixedTable;
    bound.flag = 0;
  }
  run.Build(LateHeadedMember);
  run.Build(LateLoneMember);
  // The built state of LateClearedB stands for all three records, since the other two are plain
  // objects with no such state. Clearing them outside this check would wipe their contents on a
  // repeated run.
  if (!LateClearedB.IsBuilt()) {
    LateClearedA = ClearedBlock{};
    run.Build(LateClearedB);
    LateClearedC = FieldMemberClearedRecord{};
  }
}

}  // namespace engine
