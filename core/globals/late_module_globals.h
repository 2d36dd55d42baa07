#pragma once
// Start-up objects of the modules linked after the middleware: 32 fixed-slot
// tables and 19 named-type registrations.
#include <cstdint>

#include "core/globals/startup_globals.h"
#include "engine/string.h"

namespace engine {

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

void BuildLateModuleGlobals(GlobalsRun& run);

}  // namespace engine
