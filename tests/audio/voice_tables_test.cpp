/*
 * Checks the sorted key table, the pointer array ordered by a key inside its objects, the ring
 * queue of talker references and the reservation of id blocks. The tests compare returned indices
 * as well as the contents left behind, because a refused insertion has to leave its container
 * unchanged. Two helpers build a wrapped ring by hand and drain it in order, which lets growth be
 * checked slot by slot. The id test goes through a small session whose virtual methods forward to
 * an id range table.
 */
#include "audio/voice/voice_tables.h"

#include "net/session/message_ids.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

struct Keyed {
  uint32_t key = 0;
  int tag = 0;
};

std::vector<Keyed> Items(const Keyed* items, int32_t count) { return std::vector<Keyed>(items, items + count); }

TEST(VoiceTablesTest, SortedInsertFollowsItsDuplicatePolicy) {
  auto keyOf = [](const Keyed& k) { return k.key; };
  struct Case {
    int32_t policy;
    int32_t result;
    std::vector<int> tags;  // tags in table order afterwards
  } cases[] = {
      {0, 1, {1, 9, 3}},     // replaced
      {1, 1, {1, 2, 3}},     // kept, its index answered
      {2, 1, {1, 9, 2, 3}},  // in front of the equal one
      {3, -1, {1, 2, 3}},    // refused, unchanged
      {-1, -1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh table, since policies 0 and 2 change it. The new entry shares key 20
    // with tag 2 but carries tag 9, so the tags show whether the old entry was replaced, kept or
    // moved back.
    Keyed items[VoiceTableCapacity] = {{10, 1}, {20, 2}, {30, 3}};
    int32_t count = 3;
    EXPECT_EQ(SortedFixedInsert(items, &count, VoiceTableCapacity, Keyed{20, 9}, c.policy, keyOf), c.result)
        << c.policy;
    std::vector<int> tags;
    for (const Keyed& k : Items(items, count)) tags.push_back(k.tag);
    EXPECT_EQ(tags, c.tags) << c.policy;
  }

  VoiceKeyTable table;
  EXPECT_EQ(table.SortedInsert(5, 1), 0);  // empty table: index 0
  EXPECT_EQ(table.SortedInsert(0xffffffffu, 1), 1);  // largest (unsigned) last
  // As a signed value 0x80000000 would sort before 5; index 1 proves that the keys compare
  // unsigned.
  EXPECT_EQ(table.SortedInsert(0x80000000u, 1), 1);
  EXPECT_EQ(table.SortedInsert(1, 1), 0);
  EXPECT_EQ(std::vector<uint32_t>(table.keys, table.keys + table.count),
            (std::vector<uint32_t>{1, 5, 0x80000000u, 0xffffffffu}));
}

// The pointer array orders its objects by the signed key at their fourth
// word: a negative key goes first, and the policies act as in the tables.
TEST(VoiceTablesTest, PointerArrayOrdersBySignedKeyInItsObjects) {
  struct Object {
    // Three 8-byte words put the key at byte offset 24, where the array's ordering reads it.
    uint64_t words[3] = {};
    int64_t key = 0;
  };
  Object objects[5];
  const int64_t keys[] = {10, -5, 30, 10, 0};
  for (int i = 0; i < 5; ++i) objects[i].key = keys[i];
  EngineArray array;
  for (int i = 0; i < 3; ++i) {
    // The elements are themselves pointers, so the insertion takes the address of a pointer
    // variable, not of the object.
    void* element = &objects[i];
    EXPECT_GE(VoicePointerInsert(&array, &element, 1), 0);
  }
  void* duplicate = &objects[3];
  EXPECT_EQ(VoicePointerInsert(&array, &duplicate, 1), 1) << "kept";
  EXPECT_EQ(VoicePointerInsert(&array, &duplicate, 3), -1);
  EXPECT_EQ(array.count, 3);
  EXPECT_EQ(VoicePointerInsert(&array, &duplicate, 2), 1) << "in front of the equal one";
  void* zero = &objects[4];
  // With no equal key present, policy 0 is a plain insertion: key 0 goes between -5 and the two
  // 10s.
  EXPECT_EQ(VoicePointerInsert(&array, &zero, 0), 1);
  std::vector<void*> order(static_cast<void**>(array.items), static_cast<void**>(array.items) + array.count);
  EXPECT_EQ(order, (std::vector<void*>{&objects[1], &objects[4], &objects[3], &objects[0], &objects[2]}));
  const int64_t thirty = 30, missing = 7;
  EXPECT_EQ(VoicePointerFind(array, &thirty), 4);
  EXPECT_EQ(VoicePointerFind(array, &missing), -1);
  array.Free();
}

TEST(VoiceTablesTest, AFullTableRefusesAnInsertion) {
  VoiceKeyTable table;
  // Even keys only: key 2 * k sits at index k, and every odd key is absent.
  for (uint32_t k = 0; k < VoiceTableCapacity; ++k) ASSERT_EQ(table.SortedInsert(2 * k, 1), static_cast<int32_t>(k));
  const VoiceKeyTable before = table;
  EXPECT_EQ(table.SortedInsert(7, 1), -1);
  // Policy 2 needs a new slot even though key 6 is present, so a full table refuses it.
  EXPECT_EQ(table.SortedInsert(6, 2), -1);
  EXPECT_EQ(table.SortedInsert(6, 1), 3);  // an equal key kept needs no room
  EXPECT_EQ(table.count, VoiceTableCapacity);
  EXPECT_EQ(std::vector<uint32_t>(table.keys, table.keys + table.count),
            std::vector<uint32_t>(before.keys, before.keys + before.count));
  EXPECT_TRUE(table.Remove(0));
  // Remove takes a key, not an index: the second call fails although key 2 has moved into slot 0.
  EXPECT_FALSE(table.Remove(0));
  EXPECT_EQ(table.Find(2), 0);
  EXPECT_EQ(table.count, VoiceTableCapacity - 1);
}

// A queue of length 8 holding four entries from `head`, wrapping.
void MakeWrapped(TalkerRefQueue* q, int32_t head) {
  const TalkerRef empty{0, 0xffffffffu};
  // A failing ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(q->slots.ResizeFilled(8, ElementWordOf<TalkerRef>(), &empty));
  for (int32_t i = 0; i < 4; ++i) ArrayAt<TalkerRef>(q->slots, (head + i) % 8) = TalkerRef{1, 100u + i};
  q->head = head;
  // The tail is the last occupied slot, not the one after it: head 5 gives (5 + 3) % 8 = 0.
  q->tail = (head + 3) % 8;
  q->count = 4;
}

std::vector<uint32_t> Drain(TalkerRefQueue* q) {
  std::vector<uint32_t> ids;
  while (q->count > 0) ids.push_back(q->Pop().id);
  return ids;
}

TEST(VoiceTablesTest, ReserveMovesTheShorterWrappedRun) {
  const std::vector<uint32_t> order{100, 101, 102, 103};
  {
    TalkerRefQueue q;
    MakeWrapped(&q, 5);  // run [5, 8) and slot 0
    ASSERT_TRUE(q.Reserve(9));
    EXPECT_EQ(q.Length(), 13);
    // One wrapped entry against three at the head: slot 0 moves to slot 8, and the ring runs
    // unbroken from 5 to 8.
    EXPECT_EQ(ArrayAt<TalkerRef>(q.slots, 8).id, 103u);
    EXPECT_EQ(q.tail, 8);
    EXPECT_EQ(q.head, 5);
    EXPECT_EQ(Drain(&q), order);
  }
  {
    TalkerRefQueue q;
    MakeWrapped(&q, 6);  // run [6, 8) and [0, 1]
    ASSERT_TRUE(q.Reserve(9));
    EXPECT_EQ(q.Length(), 13);
    // With two entries on each side the head run moves to the end of the new storage, 6 and 7
    // becoming 11 and 12, and the ring still wraps.
    EXPECT_EQ(q.head, 11);
    EXPECT_EQ(ArrayAt<TalkerRef>(q.slots, 11).id, 100u);
    EXPECT_EQ(ArrayAt<TalkerRef>(q.slots, 12).id, 101u);
    EXPECT_EQ(q.tail, 1);
    EXPECT_EQ(Drain(&q), order);
  }
  {
    TalkerRefQueue q;
    MakeWrapped(&q, 6);
    ASSERT_TRUE(q.Reserve(8));  // not above the length: nothing
    EXPECT_EQ(q.Length(), 8);
    EXPECT_EQ(q.head, 6);
    EXPECT_EQ(q.tail, 1);
  }
}

TEST(VoiceTablesTest, QueueKeepsItsOrderAcrossGrowthAndWrap) {
  TalkerRefQueue q;
  std::vector<uint32_t> expected;
  uint32_t next = 0;
  // Interleaved pushes and pops make the ring wrap before it grows.
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(q.Push(TalkerRef{1, next}));
      expected.push_back(next++);
    }
    const TalkerRef oldest = q.Pop();
    EXPECT_EQ(oldest.id, expected.front());
    expected.erase(expected.begin());
    ASSERT_LE(q.count, q.Length());
  }
  EXPECT_EQ(Drain(&q), expected);
  // Draining brings both ends back to slot 0, and a further Pop answers the empty id instead of
  // failing.
  EXPECT_EQ(q.head, 0);
  EXPECT_EQ(q.tail, 0);
  EXPECT_EQ(q.Pop().id, 0xffffffffu);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// An owner whose ids come from a session's id range table.
class TableSession : public MessageSession {
 public:
  void GetPeerFlagByte(uint8_t* out, int32_t) override { *out = 0; }
  uint8_t* MessageBuffer(int32_t) override { return nullptr; }
  int32_t IdEntryCount() const override { return ids.EntryCount(); }
  int32_t IdEntryKey(int32_t id) const override { return static_cast<int32_t>(ids.EntryAt(id).key); }
  int32_t AcquireIds(uint32_t key, int32_t count) override { return ids.Acquire(key, count); }
  IdRangeTable ids;
};

TEST(VoiceTablesTest, AnIdBlockIsReservedInItsOwnersTableAndRecorded) {
  TableSession owner;
  owner.ids.Acquire(0x1111, 3);
  IdBlock record;
  // Neither a possible id nor the -1 of a refusal, so the checks below prove that the call wrote
  // it.
  int32_t first = -7;
  EXPECT_EQ(ReserveIdBlock(&record, &first, 0x2222, 4, &owner), 3);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(record.session, &owner);
  EXPECT_EQ(record.key, 0x2222);
  EXPECT_EQ(record.count, 4);
  // The block covers ids 3 to 6, so this is its last one.
  EXPECT_EQ(owner.IdEntryKey(6), 0x2222);
  // Past the 32 addressable ids the owner refuses and nothing is kept.
  IdBlock refused;
  EXPECT_EQ(ReserveIdBlock(&refused, &first, 0x3333, 40, &owner), -1);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(refused.session, nullptr);
  EXPECT_EQ(ReserveIdBlock(&refused, &first, 0x3333, 1, nullptr), -1) << "no owner";
}

}  // namespace
}  // namespace engine
