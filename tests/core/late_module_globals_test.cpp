/*
 * Checks the state that shared global objects hold before a module uses them: slot tables with
 * free keys, a named type registry filled in table order, empty texts, arrays with room but no
 * elements, and cleared blocks. The tests only read those globals, so they do not disturb each
 * other. The test that fills a registry to its limit builds its own.
 */
#include "core/globals/late_module_globals.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// A template because the slot types differ while the table head and the slot's key are common to
// them. It looks at each slot, so a single key left otherwise by a constructor fails.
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
  // At least, not exactly: entries registered later may follow the program's own, and the loop
  // reads just the first ProgramNamedTypeCount.
  ASSERT_GE(registry->Count(), ProgramNamedTypeCount);
  for (int32_t i = 0; i < ProgramNamedTypeCount; ++i) {
    const NamedTypeEntry* entry = registry->At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name.View(), ProgramNamedTypes[i].name);
    EXPECT_EQ(entry->tag, 1);
    EXPECT_EQ(entry->first, ProgramNamedTypes[i].first) << i;
    EXPECT_EQ(entry->second, ProgramNamedTypes[i].second) << i;
  }
  // Literal numbers, because the loop above compares the registry with the very table it was
  // filled from and would not notice a changed table.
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
  // The refused null took no slot, so one entry is held here and Capacity - 1 fillers fit. They
  // share one name: a duplicate is accepted.
  for (int32_t i = registry.Count(); i < NamedTypeRegistry::Capacity; ++i)
    ASSERT_TRUE(RegisterNamedType(&registry, "Filler", 1, 0));
  EXPECT_FALSE(RegisterNamedType(&registry, "One too many", 1, 0));
  EXPECT_EQ(registry.Count(), NamedTypeRegistry::Capacity);
  EXPECT_EQ(registry.At(NamedTypeRegistry::Capacity), nullptr);
}

TEST(LateModuleGlobalsTest, RecordsTextsAndReservedArraysAreReadyAtStart) {
  EXPECT_TRUE(LateLockedTexts->lock.IsInitialized());
  for (const EngineString& text : LateLockedTexts->texts) EXPECT_TRUE(text.View().empty());
  EXPECT_EQ(LateTextPair->flag, 0);
  EXPECT_EQ(LateTextFive->value, 0u);
  EXPECT_EQ(LateFixedTextA->View(), LateFixedText);
  EXPECT_EQ(LateFixedTextB->View(), LateFixedTextA->View());

  const NamedRecordTable& table = *LateNamedRecords;
  EXPECT_TRUE(table.name.View().empty());
  EXPECT_EQ(table.used, 0);
  for (const NamedRecordTable::Record& record : table.records) EXPECT_TRUE(record.text.View().empty());

  // Reserved, not filled: the modules add their elements without a regrowth
  // up to 2,048.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(LateReservedArrays[i].count, 0) << i;
    EXPECT_EQ(LateReservedArrays[i].capacity, LateReservedCapacity) << i;
    EXPECT_NE(LateReservedArrays[i].items, nullptr) << i;
  }
  // One element word packs both size and alignment; this one gives 160 bytes aligned to 8.
  EXPECT_EQ(ElementSizeOf(LateReservedElementWords[1]), 0xa0u);
  EXPECT_EQ(ElementAlignmentOf(LateReservedElementWords[1]), 8u);

  EXPECT_EQ(LateTableBound->table, LateFixedTable);
  EXPECT_EQ(LateTableBound->flag, 0);
  EXPECT_EQ(LateHeadedMember->member.count, 0);
  EXPECT_EQ(LateLoneMember->next, 0);

  for (const ModuleSentinelCopies& copies : LateModuleSentinels) {
    EXPECT_EQ(copies.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
    EXPECT_EQ(copies.secondValue, g_processSentinels.secondValue);
  }

  for (uint64_t word : LateClearedA.words) EXPECT_EQ(word, 0u);
  for (uint64_t word : LateClearedB->block.words) EXPECT_EQ(word, 0u);
  EXPECT_EQ(LateClearedC.field, 0);
  for (uint64_t word : LateClearedC.block.words) EXPECT_EQ(word, 0u);
}

}  // namespace
}  // namespace engine
