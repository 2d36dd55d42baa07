#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/jobs/core_job.h"
#include "engine/jobs/parallel_ranges.h"

namespace engine {
namespace {

// Every index runs once, in a range of at most `grain` (one range without
// workers), whether run by For or by Begin and Finish, and no two ranges
// share a slot at once (a slot's scratch is unguarded), with and without
// workers, for counts below, at and above the slots.
TEST(ParallelRangesTest, EveryIndexRunsOnceAndASlotRunsOneRangeAtATime) {
  ThreadPool pool("ranges", 4, 0, 64, -1, 0, false);
  struct Case {
    ThreadPool* pool;
    int32_t count;
    int32_t grain;
  };
  const Case cases[] = {{&pool, 1, 1}, {&pool, 3, 1}, {&pool, 1000, 7}, {&pool, 5, 100}, {&pool, 0, 1},
                        {nullptr, 50, 4}};
  ParallelRanges ranges;
  for (int round = 0; round < 20; ++round) {
    for (const Case& c : cases) {
      ranges.SetPool(c.pool);
      std::vector<std::atomic<int32_t>> seen(static_cast<size_t>(c.count));
      std::vector<std::atomic<int32_t>> busy(static_cast<size_t>(ranges.Slots()) + 1);  // Begin: one more
      std::atomic<bool> overlap{false};
      std::atomic<bool> tooLong{false};
      const auto work = [&](int32_t slot, int32_t begin, int32_t end) {
        if (busy[static_cast<size_t>(slot)].fetch_add(1) != 0) overlap = true;
        if (c.pool != nullptr && end - begin > c.grain) tooLong = true;
        for (int32_t i = begin; i < end; ++i) seen[static_cast<size_t>(i)].fetch_add(1);
        busy[static_cast<size_t>(slot)].fetch_sub(1);
      };
      // Every other round in two halves, the calling thread busy between.
      if (round % 2 == 0) {
        ranges.For(c.count, c.grain, work);
      } else {
        ranges.Begin(c.count, c.grain, work);
        volatile int32_t spin = 0;
        for (int32_t k = 0; k < 1000; ++k) spin = spin + k;
        ranges.Finish();
      }
      for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << c.count << " " << i;
      EXPECT_FALSE(overlap.load());
      EXPECT_FALSE(tooLong.load());
    }
  }
  }

}  // namespace
}  // namespace engine
