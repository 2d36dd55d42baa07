/*
 * Checks the state that the engine core's globals hold once the core's own start has run: config
 * variables, the sine and cosine table, the node list, accelerators, locks, texts and names. The
 * cases read process-wide objects that they do not build themselves, so a failure can point to the
 * start order as well as to a wrong value. Shared state is left as it was found: each lock taken
 * is released again, and the list functions work on a local head and local nodes.
 */
#include "core/globals/engine_core_globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "core/globals/command_registry.h"
#include "engine/named_factories.h"
#include "engine/sincos.h"

namespace engine {
namespace {

TEST(EngineCoreGlobalsTest, FortyVariablesInOrderWithTheirFlagsAndDefaults) {
  CommandRegistry* registry = GetSettings();
  // The block's position in the registry is looked up, since other variables may come before it.
  // The value stays -1 if the first variable was never registered, and the assertion below stops
  // the test before -1 is used as an index.
  int32_t first = -1;
  for (int32_t k = 0; k < registry->VariableCount(); ++k)
    if (registry->VariableAt(k) == CoreCoreOverrides.Object()) first = k;
  ASSERT_GE(first, 0);
  // Both ends of the block are pinned: with the first variable at index 5, the fortieth must sit
  // at 44. This also proves the range valid before the loop below reads it.
  ASSERT_EQ(registry->VariableAt(first + 39), CoreServicesOffline.Object());
  int flagged = 0;
  for (int32_t k = first; k < first + 40; ++k)
    if (registry->VariableAt(k)->Flags() & ConfigVariableDeclaredFlag) ++flagged;
  EXPECT_EQ(flagged, 30);
  EXPECT_EQ(CoreCoreAutosaveSeconds->Value(), 300);  // #24
  EXPECT_EQ(CoreCoreBuildLabel->Value().View(), "dev");
  EXPECT_FALSE(CoreCoreDeveloperMode->Value());
  EXPECT_TRUE(CoreCoreBranch->Value().View().empty());
}

TEST(EngineCoreGlobalsTest, SineCosineTableHoldsSinCosOfEachStep) {
  ASSERT_TRUE(EngineAccelerators.IsBuilt());  // the engine core's run has run
  float s = 0, c = 0;
  SinCos(&s, &c, 0.0f);
  EXPECT_EQ(SineCosineTable.entries[0].sine, s);
  EXPECT_EQ(SineCosineTable.entries[0].cosine, c);
  // The comparison is exact, so each entry must come from the same multiplication, index times
  // step, as here. A table filled by adding the step repeatedly would gather rounding error and
  // fail at the higher indices.
  for (int32_t i : {1, 7, 1024, 4095}) {
    SinCos(&s, &c, static_cast<float>(i) * SineCosineStep);
    EXPECT_EQ(SineCosineTable.entries[i].sine, s) << i;
    EXPECT_EQ(SineCosineTable.entries[i].cosine, c) << i;
  }
  // The last entry is an eighth of a turn less one step, not a full turn.
  EXPECT_NEAR(SineCosineTable.entries[4095].sine, 0.70699f, 1e-4f);
  EXPECT_EQ(SineCosineTable.flag, 0);
}

// The 15-bit lookup composes an eighth turn with the fine table: each index
// gives the sine and cosine of its angle, a negative one or one past a full
// turn masked back into it.
TEST(EngineCoreGlobalsTest, SineCosineLookUpCoversAFullTurnOfFifteenBits) {
  // 12345 is three eighths of a turn (3 * 4096 = 12288) plus fine entry 57, so it needs both
  // halves of the lookup. -1 masked to 15 bits is 32767, and 32773 is 5.
  const struct {
    int32_t index;
    int32_t angleIndex;  // the index's angle, in steps
  } cases[] = {{0, 0},         {1, 1},         {4095, 4095}, {4096, 4096}, {8192, 8192},
               {12345, 12345}, {20000, 20000}, {32767, 32767}, {-1, 32767}, {32768 + 5, 5}};
  for (const auto& c : cases) {
    float s = 0, cs = 0, es = 0, ec = 0;
    LookUpSineCosine(c.index, &s, &cs);
    SinCos(&es, &ec, static_cast<float>(c.angleIndex) * SineCosineStep);
    // A tolerance is needed here, unlike for the table itself: composing two angles rounds
    // differently from taking the sine of their sum directly.
    EXPECT_NEAR(s, es, 1e-6f) << c.index;
    EXPECT_NEAR(cs, ec, 1e-6f) << c.index;
  }
}

TEST(EngineCoreGlobalsTest, AutoListLinksCircularlyAndUnlinks) {
  AutoListNode* head = nullptr;
  AutoListNode a, b, c;
  LinkAutoListNode(head, &a);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.next, &a);
  EXPECT_EQ(a.previous, &a);
  // A new node goes in at the tail, just before the head, so the head stays on a.
  LinkAutoListNode(head, &b);
  LinkAutoListNode(head, &c);  // a -> b -> c -> a
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.next, &a);
  EXPECT_EQ(a.previous, &c);
  EXPECT_EQ(c.previous, &b);

  UnlinkAutoListNode(head, &a);  // the head moves on
  EXPECT_EQ(head, &b);
  EXPECT_EQ(b.previous, &c);
  EXPECT_EQ(c.next, &b);
  UnlinkAutoListNode(head, &a);  // twice does nothing
  // With c gone b is alone in the ring, and taking out the last node must set the head to null and
  // not leave it on b.
  UnlinkAutoListNode(head, &c);
  UnlinkAutoListNode(head, &b);
  EXPECT_EQ(head, nullptr);

  EXPECT_EQ(AutoListHead, &EngineAutoListNode);  // the program's own node
}

TEST(EngineCoreGlobalsTest, CtrlAGivesCommandOne) {
  // Key and modifier flags must both match: 0x41 is the virtual key of A, which without Control
  // gives 0, as does B with Control.
  const struct {
    uint16_t key;
    uint8_t flags;
    uint16_t command;
  } cases[] = {{0x41, AcceleratorVirtualKey | AcceleratorControl, 1},
               {0x41, AcceleratorVirtualKey, 0},
               {0x42, AcceleratorVirtualKey | AcceleratorControl, 0}};
  for (const auto& k : cases) EXPECT_EQ(EngineAccelerators->Translate(k.key, k.flags), k.command) << k.key;
}

TEST(EngineCoreGlobalsTest, VmHandleTableLockIsUsable) {
  VmHandleTableLock.Lock();
  // A lock that is not recursive would hang here instead of failing. Each Lock needs its own
  // Unlock.
  VmHandleTableLock.Lock();  // re-entrant
  VmHandleTableLock.Unlock();
  VmHandleTableLock.Unlock();
}

TEST(EngineCoreGlobalsTest, FurtherGlobalsAreReadyAtTheEntry) {
  for (const ModuleSentinelCopies& copies : EngineCoreSentinels) {
    EXPECT_EQ(copies.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
    EXPECT_EQ(copies.secondValue, g_processSentinels.secondValue);
  }
  EXPECT_EQ(EngineCoreSentinels[2].invalidScriptHandle, g_processSentinels.invalidScriptHandle);
  EXPECT_EQ(EngineCoreSentinels[3].invalidScriptHandle, 0) << "only three object files copy the script handle";

  for (int32_t i = 0; i < EngineCoreTextCount; ++i) EXPECT_EQ(EngineCoreTexts[i]->View(), EngineCoreTextWords[i]);
  EXPECT_TRUE(EngineCoreTextTriple->texts[0].View().empty());
  EXPECT_EQ(EngineCoreTextTriple->texts[1].View(), EngineCoreTexts[0]->View());
  for (auto& text : EngineCoreEmptyTexts) EXPECT_TRUE(text->View().empty());
  for (int32_t i = 0; i < EngineCoreNameCount; ++i)
    EXPECT_EQ(EngineCoreNames[i], InternedString::FromCString(EngineCoreNameWords[i])) << i;

  for (Mutex& lock : EngineCoreLocks) {
    // TryLock shows that the lock is constructed and that nobody holds it, without the risk of
    // blocking the run.
    ASSERT_TRUE(lock.TryLock());
    lock.Unlock();
  }
  for (SystemLock& lock : EngineSystemLocks) {
    ASSERT_TRUE(lock.initialized);
    ASSERT_EQ(pthread_mutex_trylock(&lock.lock), 0);
    pthread_mutex_unlock(&lock.lock);
  }
  EXPECT_TRUE(EngineSystemLockRecord->lock.initialized);
  // The two words are joined with OR, so the result is zero only if both are.
  EXPECT_EQ(EngineSystemLockRecord->cleared[0] | EngineSystemLockRecord->cleared[1], 0u);

  for (auto& record : EngineZeroRecords)
    for (uint32_t word : record->words) EXPECT_EQ(word, 0u);
  EXPECT_EQ(EngineEmptyTable->GetCount(), 0);
  EXPECT_FALSE(EngineClosedStream->IsOpen());
  // The count is asserted first because the comparison below reads nine bytes from the table.
  ASSERT_EQ(EngineByteTable.count, 9);
  EXPECT_EQ(std::memcmp(EngineByteTable.items, EngineByteTableSource, 9), 0);
  for (const char* name : EngineFactoryNames) {
    const NamedFactory* factory = FindNamedFactory(name);
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_EQ(factory->Name(), name);
  }

  ASSERT_NE(EngineUnsetRecord, nullptr);
  EXPECT_EQ(EngineUnsetRecord->id, -1);
  EXPECT_EQ(EngineUnsetRecord->index, -1);
  ASSERT_NE(CrashHookOwner, nullptr);
  EXPECT_EQ(CrashHookShared, CrashHookOwner);
  EXPECT_EQ(CrashHookOwner->cleared, 0u);

  // 0x3f800000 is the bit pattern of 1.0f.
  EXPECT_EQ(EngineConstants[1].words[3], 0x3f800000u);
  for (const FloatLed16& value : EngineFloatLedConstants) EXPECT_EQ(value.lead, 0.5f);
  EXPECT_EQ(std::string_view(EngineShortText), "core");
  EXPECT_EQ(EngineEmptyBuffers[0][0], '\0');
  EXPECT_EQ(EngineLongText->View().size(), 24u);
  // Only the low two bits are compared; they hold 0, 1 and 2 in turn, and the other bits of each
  // byte are left open.
  EXPECT_EQ(EngineFlagBytes[0] & 0x03, 0x00);
  EXPECT_EQ(EngineFlagBytes[1] & 0x03, 0x01);
  EXPECT_EQ(EngineFlagBytes[2] & 0x03, 0x02);
  EXPECT_GT(EngineClockFrequency, 0);
}

}  // namespace
}  // namespace engine
