#include "core/globals/late_module_globals.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

template <class Slot>
void ExpectFreshTable(const FixedSlotTable<Slot>& table) {
  EXPECT_EQ(table.head.state, 3);
  for (const Slot& slot : table.slots) EXPECT_EQ(slot.key, FreeSlotKey);
}

TEST(LateModuleGlobalsTest, EveryFixedSlotTableStartsWithFreeSlots) {
  for (auto& table : SmallSlotTables) ExpectFreshTable(*table);
  for (auto& table : VectorSlotTables) ExpectFreshTable(*table);
  for (auto& table : PointerSlotTables) ExpectFreshTable(*table);
  for (auto& table : BlockSlotTables) ExpectFreshTable(*table);
  // A table built anywhere else starts the same, whatever its slots' own
  // constructors wrote.
  ExpectFreshTable(FixedSlotTable<BlockSlot>());
}

TEST(LateModuleGlobalsTest, NamedTypesAreRegisteredInOrderWithTheirNumbers) {
  const NamedTypeRegistry* registry = GetNamedTypeRegistry();
  ASSERT_GE(registry->Count(), ProgramNamedTypeCount);
  for (int32_t i = 0; i < ProgramNamedTypeCount; ++i) {
    const NamedTypeEntry* entry = registry->At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name.View(), ProgramNamedTypes[i].name);
    EXPECT_EQ(entry->tag, 1);
    EXPECT_EQ(entry->first, ProgramNamedTypes[i].first) << i;
    EXPECT_EQ(entry->second, ProgramNamedTypes[i].second) << i;
  }
  EXPECT_EQ(registry->Find("Terrain")->first, 29u);
  EXPECT_EQ(registry->Find("Terrain")->second, 23u);
}

TEST(LateModuleGlobalsTest, RegistryCopiesEntriesAndRefusesWhenFull) {
  NamedTypeRegistry registry;
  {
    EngineString name("Transient");
    NamedTypeEntry entry;
    entry.name.Assign(name.View());
    entry.first = 4;
    ASSERT_TRUE(registry.Register(&entry));
  }  // the caller's entry is gone; the copy stays
  EXPECT_EQ(registry.Find("Transient")->first, 4u);
  EXPECT_FALSE(registry.Register(nullptr));
  for (int32_t i = registry.Count(); i < NamedTypeRegistry::Capacity; ++i)
    ASSERT_TRUE(RegisterNamedType(&registry, "Filler", 1, 0));
  EXPECT_FALSE(RegisterNamedType(&registry, "One too many", 1, 0));
  EXPECT_EQ(registry.Count(), NamedTypeRegistry::Capacity);
  EXPECT_EQ(registry.At(NamedTypeRegistry::Capacity), nullptr);
}

}  // namespace
}  // namespace engine
