#pragma once
// Start-up objects of the modules linked after the middleware: 32 fixed-slot
// tables, 19 named-type registrations and the plain records, texts, name
// table and reserved arrays those modules keep from start to exit.
#include <cstdint>

#include "core/globals/process_sentinels.h"
#include "core/globals/startup_globals.h"
#include "engine/array.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

// The copies of the process-wide sentinels (the log message id and the
// second value), one record per object file of these modules, taken first.
inline constexpr int32_t LateModuleObjectFiles = 38;
extern ModuleSentinelCopies LateModuleSentinels[LateModuleObjectFiles];

// ----- fixed-slot tables ----------------------------------------------------

struct FixedSlotHead {
  uint16_t state = 0;  // 3 once the table is built
  uint16_t used = 0;
};
struct FixedSlotMember {
  int32_t count = 0;
  int32_t next = 0;
};
// Slot element classes; each begins with its key. Their constructors leave
// the key at 0: the table marks every slot free (-1) after building them.
struct SmallSlot {
  int32_t key = 0;
  int32_t value = 0;
};
struct VectorSlot {
  int32_t key = 0;
  float value[3] = {};
};
struct PointerSlot {
  int32_t key = 0;
  void* values[3] = {};
};
struct BlockSlot {
  int32_t key = 0;
  uint8_t bytes[60] = {};
};

inline constexpr int32_t FixedSlotCount = 16;
inline constexpr int32_t FreeSlotKey = -1;

template <class Slot>
struct FixedSlotTable {
  FixedSlotHead head;
  FixedSlotMember members[2];
  Slot slots[FixedSlotCount];

  FixedSlotTable() {
    for (Slot& slot : slots) slot.key = FreeSlotKey;
    head.state = 3;
  }
};

// The program's 32 tables: 24 of the smallest element class.
extern StartupGlobal<FixedSlotTable<SmallSlot>> SmallSlotTables[24];
extern StartupGlobal<FixedSlotTable<VectorSlot>> VectorSlotTables[4];
extern StartupGlobal<FixedSlotTable<PointerSlot>> PointerSlotTables[2];
extern StartupGlobal<FixedSlotTable<BlockSlot>> BlockSlotTables[2];

// ----- named types ----------------------------------------------------------

struct NamedTypeEntry {
  int32_t tag = 1;
  EngineString name;
  uint32_t first = 0;
  uint32_t second = 0;
};

// Keeps a copy of each registered entry, in registration order.
class NamedTypeRegistry {
 public:
  static constexpr int32_t Capacity = 64;
  // False (nothing kept) for a null entry, a full registry or when the name
  // cannot be copied.
  bool Register(const NamedTypeEntry* entry);
  int32_t Count() const { return count_; }
  const NamedTypeEntry* At(int32_t index) const;
  const NamedTypeEntry* Find(std::string_view name) const;

 private:
  NamedTypeEntry entries_[Capacity];
  int32_t count_ = 0;
};
NamedTypeRegistry* GetNamedTypeRegistry();

// Registers `name` with its numbers: the entry is built with its name first
// and the numbers after it.
bool RegisterNamedType(NamedTypeRegistry* registry, const char* name, uint32_t first, uint32_t second);

// The program's 19 registrations, in order.
struct NamedTypeRegistration {
  const char* name;
  uint32_t first;
  uint32_t second;
};
inline constexpr int32_t ProgramNamedTypeCount = 19;
extern const NamedTypeRegistration ProgramNamedTypes[ProgramNamedTypeCount];

// ----- plain records -------------------------------------------------------

// The leading member several of the records begin with.
struct LateRecordHead {
  int32_t id = 0;
  uint32_t flags = 0;
};
// Six texts behind a lock (the lock is initialised by the run).
struct LockedTextRecord {
  LateRecordHead head;
  EngineString texts[6];
  Mutex lock;
};
struct TextPairRecord {
  EngineString texts[2];
  uint8_t flag = 0;
};
struct TextTripleRecord {
  LateRecordHead head;
  EngineString texts[3];
};
struct TextFiveRecord {
  EngineString texts[5];
  uint64_t value = 0;
};
extern StartupGlobal<LockedTextRecord> LateLockedTexts;
extern StartupGlobal<TextPairRecord> LateTextPair;
extern StartupGlobal<TextTripleRecord> LateTextTriple;
extern StartupGlobal<TextFiveRecord> LateTextFive;

// Two texts built from the same fixed text.
inline constexpr const char* LateFixedText = "default";
extern StartupGlobal<EngineString> LateFixedTextA;
extern StartupGlobal<EngineString> LateFixedTextB;

// A named table of 128 records, each an empty text and a member, with its
// used count (0) after the table.
struct NamedRecordTable {
  static constexpr int32_t Capacity = 128;
  struct Record {
    EngineString text;
    LateRecordHead member;
  };
  EngineString name;
  Record records[Capacity];
  int32_t used = 0;
};
extern StartupGlobal<NamedRecordTable> LateNamedRecords;

// Four arrays reserved at start for 2,048 elements each (none added), with
// their element words; their storage is freed at exit.
inline constexpr int32_t LateReservedCapacity = 2048;
inline constexpr uint32_t LateReservedElementWords[4] = {0x8000038u, 0x80000a0u, 0x8000058u, 0x8000038u};
extern constinit EngineArray LateReservedArrays[4];

// Three records cleared to zero at start: the first alone, the second after
// its leading member, the third after a field (0) and a member. The first
// and third need no destruction.
struct ClearedBlock {
  uint64_t words[8] = {};
};
struct MemberClearedRecord {
  LateRecordHead head;
  ClearedBlock block;
};
struct FieldMemberClearedRecord {
  int32_t field = 0;
  LateRecordHead head;
  ClearedBlock block;
};
// A record pointed at its fixed table (set after its own construction),
// with a cleared byte.
struct TableBoundRecord {
  LateRecordHead head;
  const int32_t* table = nullptr;
  uint8_t flag = 0;
};
inline constexpr int32_t LateFixedTableSize = 4;
extern const int32_t LateFixedTable[LateFixedTableSize];
extern StartupGlobal<TableBoundRecord> LateTableBound;
// A record whose second part is a fixed-slot table's member, and one such
// member alone.
struct HeadedSlotMember {
  LateRecordHead head;
  FixedSlotMember member;
};
extern StartupGlobal<HeadedSlotMember> LateHeadedMember;
extern StartupGlobal<FixedSlotMember> LateLoneMember;

extern constinit ClearedBlock LateClearedA;
extern StartupGlobal<MemberClearedRecord> LateClearedB;
extern constinit FieldMemberClearedRecord LateClearedC;

void BuildLateModuleGlobals(GlobalsRun& run);

}  // namespace engine
