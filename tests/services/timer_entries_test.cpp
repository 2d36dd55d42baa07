/*
 * Checks the array of timer entries that is kept sorted by due time, plus small helpers for
 * integer arrays. Insert() on the fixture builds an entry whose callback counts into fired_, so a
 * test can tell the entries by id and see whether a stored callback still works.
 */
#include "services/session/timer_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

class TimerEntriesTest : public ::testing::Test {
 protected:
  // Entries hold callables, so they need a proper destroy and not just freed memory.
  void TearDown() override { TimerEntryArray::Destroy(&array_); }
  int32_t Insert(float due, int32_t id, int32_t mode) {
    TimerEntry entry;
    entry.due = due;
    entry.id = id;
    int32_t* counter = &fired_;
    entry.callback = Callable<void()>([counter] { ++*counter; });
    // Returns the index of the new or matching entry, or -1 when refused. The entry is a local, so
    // the array has to keep its own copy.
    return TimerEntryArray::InsertByDue(&array_, entry, mode);
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < array_.count; ++i) ids.push_back(TimerEntryArray::At(array_, i)->id);
    return ids;
  }
  EngineArray array_;
  int32_t fired_ = 0;
};

TEST_F(TimerEntriesTest, InsertByDueComparesDueTimesAsFloats) {
  EXPECT_EQ(Insert(3.0f, 3, 2), 0);  // an empty array takes it at 0
  EXPECT_EQ(Insert(1.0f, 1, 2), 0);
  // As whole numbers 1.5 and 1.0 would tie, and the new entry would land before 1.
  EXPECT_EQ(Insert(1.5f, 15, 2), 1);  // between 1.0 and 3.0, not before 1.0
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 15, 3}));

  struct Case {
    int32_t mode;
    int32_t answer;
    std::vector<int32_t> ids;
  };
  // Each case inserts id 30, due 3.0, into entries 1, 15 and 3, where 3 has the same due time. The
  // index is 2 in all the accepted modes, so only the ids show what happened. Mode 7 is unknown
  // and changes nothing.
  const Case equal[] = {
      {1, 2, {1, 15, 3}},      // keep
      {0, 2, {1, 15, 30}},     // replace
      {2, 2, {1, 15, 30, 3}},  // insert before the equal one
      {7, -1, {1, 15, 3}},
  };
  for (const Case& c : equal) {
    TimerEntryArray::Destroy(&array_);
    Insert(1.0f, 1, 2);
    Insert(1.5f, 15, 2);
    Insert(3.0f, 3, 2);
    EXPECT_EQ(Insert(3.0f, 30, c.mode), c.answer) << c.mode;
    EXPECT_EQ(Ids(), c.ids) << c.mode;
  }
  // NaN compares false with every due time, so it has no place in a sorted array and is refused.
  EXPECT_EQ(Insert(std::nanf(""), 9, 2), -1);

  // Copies keep working callables.
  TimerEntryArray::At(array_, 0)->callback();
  EXPECT_EQ(fired_, 1);
}

TEST_F(TimerEntriesTest, FindIdAndIntegerHelpers) {
  Insert(1.0f, 4, 2);
  Insert(2.0f, 5, 2);
  // The result is the position in the array, not the id.
  EXPECT_EQ(TimerEntryArray::FindId(TimerEntryArray::At(array_, 0), array_.count, 5), 1);
  EXPECT_EQ(TimerEntryArray::FindId(nullptr, 0, 5), -1);  // count 0 reads nothing

  struct Case {
    std::vector<int32_t> in;
    std::vector<int32_t> out;
    int32_t removed;
  };
  // Only neighbours are compared: the first case drops one 1 and two 2s, three in all, while {2,
  // 1, 2} keeps both 2s.
  const Case cases[] = {{{1, 1, 2, 2, 2, 3}, {1, 2, 3}, 3}, {{2, 1, 2}, {2, 1, 2}, 0}, {{}, {}, 0}};
  for (const Case& c : cases) {
    EngineArray ints;
    ints.ConstructFrom(static_cast<int32_t>(c.in.size()), ElementWordOf<int32_t>(), c.in.empty() ? nullptr : c.in.data());
    EXPECT_EQ(RemoveAdjacentDuplicates(&ints), c.removed);
    EXPECT_EQ(std::vector<int32_t>(static_cast<int32_t*>(ints.items), static_cast<int32_t*>(ints.items) + ints.count),
              c.out);
    ints.Free();
  }
  const std::vector<int32_t> sorted = {1, 3, 5};
  EngineArray ints;
  // The lookup relies on ascending order, so the input is sorted. A value that falls between two
  // elements, such as 4, gives -1.
  ints.ConstructFrom(3, ElementWordOf<int32_t>(), sorted.data());
  EXPECT_EQ(SortedIntIndexOf(ints, 3), 1);
  EXPECT_EQ(SortedIntIndexOf(ints, 4), -1);
  ints.Free();
}

}  // namespace
}  // namespace engine
