/*
 * Exercises the update job's list: posting changes, applying them, running entries and working out
 * batch sizes from measured costs. Posted adds and removals wait for ApplyPending, while those
 * passed true act at once. With measureCost on, a run's time feeds the entry's cost, and the
 * rebalance orders the entries and sets their batches from these costs. Timed tests install a fake
 * timer for the length of a run and then take it out, since the timer source is shared by the
 * process.
 */
#include "core/jobs/object_list_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/jobs/frame_scheduler.h"
#include "engine/time.h"

namespace engine {
namespace {

struct Item {
  int32_t runs = 0;
  void Step() { ++runs; }
};

void StepItem(Item* item) { ++item->runs; }

// Records the notifications in order.
class Recording : public ObjectRegistry<Item> {
 public:
  // The number of instances is the number of workers that the batch sizes are worked out for.
  explicit Recording(int32_t instances = 1) : ObjectRegistry<Item>(&StepItem, "", instances) {}
  void OnAdded(void* object) override {
    // Logs the object's index in the array at base, so "+1" stands for adding items[1]. The
    // numbers mean something only for objects of that array.
    log += std::string("+").append(std::to_string(static_cast<Item*>(object) - base));
  }
  void OnRemoved(void* object) override {
    log += std::string("-").append(std::to_string(static_cast<Item*>(object) - base));
  }
  std::string log;
  Item* base = nullptr;
};

TEST(ObjectListJob, ChangesTakeEffectInPostingOrderAtTheApply) {
  Item items[3];
  Recording job;
  job.base = items;
  job.Add(&items[0]);
  job.Add(&items[1]);
  job.Remove(&items[1]);
  job.Remove(&items[2]);  // never listed: the list stays, the removal is told
  EXPECT_EQ(job.GetCount(), 0) << "nothing before the apply";
  job.ApplyPending();
  EXPECT_EQ(job.log, "+0+1-1-2");
  ASSERT_EQ(job.GetCount(), 1);
  EXPECT_EQ(job.EntryAt(0).object, &items[0]);
  // A negative cost marks an entry that has not been measured yet.
  EXPECT_LT(job.EntryAt(0).cost, 0.0f);
  job.RunItem(0);
  EXPECT_EQ(items[0].runs, 1);
  job.Remove(&items[0], true);
  EXPECT_EQ(job.GetCount(), 0);
  job.Remove(&items[0], true);
  EXPECT_EQ(job.log, "+0+1-1-2-0-0") << "an immediate removal of an unlisted object is told too";
  EXPECT_EQ(job.GetCount(), 0);
}

TEST(ObjectListJob, MemberUpdatesRunThroughTheObject) {
  Item item;
  ObjectRegistry<Item> job(&Item::Step, "", 1);
  job.Add(&item, true);
  job.RunItem(0);
  job.RunItem(0);
  EXPECT_EQ(item.runs, 2);
}

TEST(ObjectListJob, UnmeasuredBatchesGrowTowardsTheFront) {
  std::vector<Item> items(15);
  Recording job;
  job.measureCost = 1;
  for (Item& item : items) job.Add(&item);
  job.ApplyPending();
  ASSERT_EQ(job.GetCount(), 15);
  for (int32_t i = 0; i < 15; ++i) {
    // A batch is the number of entries from here to the end, at most 10: entry 14 has 1, entry 13
    // has 2, entry 5 reaches 10, and those before it stay there.
    const int32_t expected = i >= 5 ? 15 - i : 10;
    EXPECT_EQ(job.EntryAt(i).batch, expected) << i;
    EXPECT_EQ(job.ComputeBatchSize(i), expected) << i;
  }
  // An immediate add goes to the front with one more than its successor.
  Item front;
  job.Add(&front, true);
  EXPECT_EQ(job.EntryAt(0).object, &front);
  // The successor already stands at 10, so one more is cut back to the limit.
  EXPECT_EQ(job.EntryAt(0).batch, 10);
  Recording alone;
  alone.measureCost = 1;
  alone.Add(&front, true);
  // With no successor to count from, a lone entry gets the whole limit.
  EXPECT_EQ(alone.EntryAt(0).batch, alone.batchLimit);
}

TEST(ObjectListJob, CostsRiseQuicklyDecaySlowlyAndDropOutliers) {
  Item item;
  Recording job;
  job.measureCost = 1;
  job.Add(&item, true);
  struct Step {
    float sample, expected;
  };
  // The first sample is taken whole. A higher one moves the cost by 0.7 of the difference, 1 + 0.7
  // * 1 = 1.7; a lower one by 0.2 of it, 1.7 - 0.2 * 0.7 = 1.56. A sample over BatchTimeLimit
  // changes nothing.
  const Step steps[] = {{1.0f, 1.0f}, {2.0f, 1.7f}, {1.0f, 1.56f}, {ObjectListJob::BatchTimeLimit + 1, 1.56f}};
  for (const Step& s : steps) {
    job.ReportBatchTime(0, s.sample);
    EXPECT_NEAR(job.EntryAt(0).cost, s.expected, 1e-5f) << s.sample;
  }
  Recording decay;
  decay.measureCost = 1;
  decay.Add(&item, true);
  decay.ReportBatchTime(0, 1.0f);
  decay.ReportBatchTime(0, 0.5f);
  EXPECT_NEAR(decay.EntryAt(0).cost, 0.9f, 1e-6f);
  decay.measureCost = 0;
  decay.ReportBatchTime(0, 5.0f);
  EXPECT_NEAR(decay.EntryAt(0).cost, 0.9f, 1e-6f) << "measurement off drops the sample";
}

// Never set back between tests; only the difference between two readings counts.
int64_t g_fakeTicks = 0;
int64_t FakeTimer(void*) { return g_fakeTicks += 2'000'000; }  // 2 ms a reading

TEST(ObjectListJob, MeasuredRunsSortByCostAndCheapListsBatchByTheLimit) {
  std::vector<Item> items(4);
  Recording job(2);
  job.measureCost = 1;
  for (Item& item : items) job.Add(&item);
  job.ApplyPending();
  SetTimerSource(&FakeTimer, nullptr);
  // The run reads the timer once before and once after the update, so its length is one step of
  // the fake timer, 2 ms.
  job.RunItem(2);
  SetTimerSource(nullptr, nullptr);
  EXPECT_NEAR(job.EntryAt(2).cost, 2.0f, 1e-4f) << "the first sample is kept";
  // Nothing is posted at this point; the apply is called for the reordering by cost that it also
  // does.
  job.ApplyPending();
  EXPECT_EQ(job.EntryAt(3).object, &items[2]) << "unmeasured first, the measured one last";

  Recording cheap(2);
  cheap.measureCost = 1;
  std::vector<Item> many(25);
  for (Item& item : many) cheap.Add(&item, true);
  // Ten of these cost 0.01 ms together, too little for the cost rule to cut a batch.
  for (int32_t i = 0; i < 25; ++i) cheap.ReportBatchTime(i, 0.001f);
  cheap.Rebalance();
  EXPECT_EQ(cheap.EntryAt(0).batch, 10);
  EXPECT_EQ(cheap.EntryAt(24).batch, 1);
  // Eleven entries remain from here, and the limit makes that 10.
  EXPECT_EQ(cheap.EntryAt(14).batch, 10) << "cut by the limit alone";
}

TEST(ObjectListJob, UnmeasuredRunsCountUpToTheLimitAndNotANumberIsUnmeasured) {
  std::vector<Item> items(25);
  Recording job;
  job.measureCost = 1;
  for (Item& item : items) job.Add(&item);
  job.ApplyPending();
  // Entry 15 is the last with ten entries left, itself included; from there the batch shrinks to 9
  // at entry 16 and 1 at entry 24.
  for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(job.EntryAt(i).batch, i < 16 ? 10 : 25 - i) << i;

  // A cost that became not-a-number stays at the front with the unmeasured
  // ones and is replaced by the next sample instead of poisoning the sums.
  Recording mixed(2);
  mixed.measureCost = 1;
  std::vector<Item> few(4);
  for (Item& item : few) mixed.Add(&item, true);
  for (int32_t i = 0; i < 4; ++i) mixed.ReportBatchTime(i, 1.0f + static_cast<float>(i));
  mixed.ReportBatchTime(0, std::nanf(""));
  mixed.Rebalance();
  EXPECT_TRUE(std::isnan(mixed.EntryAt(0).cost));
  EXPECT_EQ(mixed.EntryAt(0).batch, mixed.EntryAt(1).batch + 1);
  for (int32_t i = 1; i < 4; ++i) EXPECT_GE(mixed.EntryAt(i).batch, 1) << i;
  // The entry that had cost 1 is now the unmeasured one in front, so the others follow as 4, 3, 2.
  EXPECT_GT(mixed.EntryAt(1).cost, mixed.EntryAt(3).cost);
  // Taken whole, as a first sample would be, because blending with not-a-number would give
  // not-a-number again.
  mixed.ReportBatchTime(0, 0.5f);
  EXPECT_FLOAT_EQ(mixed.EntryAt(0).cost, 0.5f);
}

TEST(ObjectListJob, OneInstanceWithoutMeasurementTakesAll) {
  std::vector<Item> items(12);
  Recording job(1);
  for (Item& item : items) job.Add(&item);
  job.ApplyPending();
  // The batch runs to the end of the list, here 12 and from entry 5 on 12 - 5 = 7; the limit of 10
  // does not apply in this mode.
  EXPECT_EQ(job.ComputeBatchSize(0), 12);
  EXPECT_EQ(job.ComputeBatchSize(5), 7);
}

TEST(ObjectListJob, ARecordReleasedDuringARunIsFreedOnlyAfterTheApply) {
  static std::atomic<int32_t> released;
  released = 0;  // a static the release function can reach without a capture; zeroed for each run
  Item* item = new Item();
  Recording job;
  job.Add(item);
  job.ApplyPending();
  // The job is running the item when its owner lets it go.
  job.RunItem(0);
  // Posts the removal together with the function that frees the object, which the apply calls once
  // the entry is gone.
  job.RemoveAndRelease(item, [](void* object) {
    ++released;
    delete static_cast<Item*>(object);
  });
  EXPECT_EQ(released.load(), 0);
  job.RunItem(0);  // the running job still reads a live object
  // The last use of item, since the next apply deletes it.
  EXPECT_EQ(item->runs, 2);
  job.ApplyPending();
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(job.GetCount(), 0);
}

TEST(ObjectListJob, ARemovalAppliedInAFrameGraphReleasesAfterTheGraph) {
  // The preparation that applies removals runs on a worker while the
  // script thread goes on: what the release drops must wait for the
  // graph's end.
  static std::atomic<int32_t> released;
  released = 0;
  Item* item = new Item();
  Recording job;
  job.Add(item);
  job.ApplyPending();
  job.RemoveAndRelease(item, [](void* object) {
    ++released;
    delete static_cast<Item*>(object);
  });
  // Until the matching End call releases are held back, so the apply below takes the item off the
  // list without deleting it.
  BeginFrameGraphRetirement();
  job.ApplyPending();
  EXPECT_EQ(job.GetCount(), 0) << "the removal itself is applied in the preparation";
  EXPECT_EQ(released.load(), 0);
  EndFrameGraphRetirement();
  EXPECT_EQ(released.load(), 1);
}

TEST(ObjectListJob, AReleasedObjectThatNeverJoinedIsToldAndFreedAndTheListStays) {
  static std::atomic<int32_t> released;
  released = 0;  // a static the release function can reach without a capture; zeroed for each run
  Item listed;
  Recording job;
  job.base = &listed;
  BalancedUpdateJob& balanced = job;
  balanced.Add(&listed);
  balanced.ApplyPending();
  balanced.RemoveAndRelease(new Item(), [](void* object) {
    ++released;
    delete static_cast<Item*>(object);
  });
  balanced.ApplyPending();
  EXPECT_EQ(released.load(), 1);
  // The released item lies outside the array at base, so the number after the minus is not fixed
  // and only the start of the log is compared.
  EXPECT_EQ(job.log.rfind("+0-", 0), 0u) << job.log;
  ASSERT_EQ(balanced.GetCount(), 1);
  EXPECT_EQ(balanced.EntryAt(0).object, &listed);
}

TEST(ObjectListJob, PostsFromOtherThreadsDuringTheApplyAreKept) {
  constexpr int32_t PerThread = 2000;
  std::vector<Item> items(PerThread * 2);
  Recording job;
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int32_t t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      // Holds each thread until both exist, so that their posts overlap with the applies below.
      while (!go.load()) {
      }
      // Each thread posts its own half of the array, so every item is added exactly once.
      for (int32_t i = 0; i < PerThread; ++i) job.Add(&items[static_cast<size_t>(t * PerThread + i)]);
    });
  }
  go = true;
  for (int32_t round = 0; round < 200; ++round) job.ApplyPending();
  for (std::thread& t : posters) t.join();
  // Posts made after the last of the 200 rounds are still pending; with both threads joined, this
  // apply takes in the remainder.
  job.ApplyPending();
  EXPECT_EQ(job.GetCount(), PerThread * 2);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

std::atomic<bool> g_running{false};
std::atomic<bool> g_release{false};
std::atomic<bool> g_finished{false};

// Stays inside the update until the test sets g_release. The run is counted before g_finished is
// set, so whoever sees the flag also sees the count.
void BlockingStep(Item* item) {
  g_running = true;
  while (!g_release.load()) std::this_thread::yield();
  ++item->runs;
  g_finished = true;
}

TEST(ObjectListJob, ImmediateChangesWaitForTheRunningInstance) {
  g_running = g_release = g_finished = false;
  ObjectRegistry<Item> job(&BlockingStep, "", 1);
  Item items[2];
  job.Add(&items[0], true);
  std::thread worker([&] {
    // Marks an instance as running until EndInstanceRun; immediate adds and removals wait for that
    // end.
    job.BeginInstanceRun();
    job.RunItem(0);
    job.EndInstanceRun();
  });
  while (!g_running.load()) std::this_thread::yield();
  std::atomic<bool> sawFinished{false};
  std::thread changer([&] {
    job.Add(&items[1], true);  // waits while the instance runs
    job.Remove(&items[0], true);
    // Read after both changes have returned, so true means that they did not come back before the
    // item's update had ended.
    sawFinished = g_finished.load();
  });
  g_release = true;
  worker.join();
  changer.join();
  EXPECT_TRUE(sawFinished.load());
  EXPECT_EQ(items[0].runs, 1);
  ASSERT_EQ(job.GetCount(), 1);
  EXPECT_EQ(job.EntryAt(0).object, &items[1]);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(ObjectListJob, ForgetDropsPostedChangesAndEveryEntryOfTheObject) {
  Item items[2];
  Recording job;
  job.base = items;
  job.Add(&items[0], true);
  // Adding an object twice gives two entries; duplicates are not merged.
  job.Add(&items[0], true);
  job.Add(&items[1], true);
  job.Add(&items[0]);
  job.Remove(&items[0]);
  job.log.clear();
  job.Forget(&items[0]);
  // One removal is told for each of the two listed entries. The posted add and removal are dropped
  // without any notification.
  EXPECT_EQ(job.log, "-0-0");
  EXPECT_EQ(job.IndexOf(&items[0]), -1);
  EXPECT_EQ(job.IndexOf(&items[1]), 0);
  EXPECT_EQ(job.pending.count, 0);
  // The posted adds are counted separately, and this count has to drop along with the posts
  // themselves.
  EXPECT_EQ(job.pendingAdds, 0);
  job.ApplyPending();
  EXPECT_EQ(job.GetCount(), 1) << "nothing posted for the forgotten object came back";
}

TEST(ObjectListJob, TheRebalanceSortsUnmeasuredFirstThenDearestFirst) {
  std::vector<Item> items(4);
  Recording job(2);
  job.measureCost = 1;
  for (Item& item : items) job.Add(&item, true);
  const float costs[] = {3.0f, -1.0f, 7.0f, 5.0f};
  for (int32_t i = 0; i < 4; ++i) {
    // Immediate adds go to the front, so the items stand in reverse order and each index is looked
    // up by object.
    const int32_t at = job.IndexOf(&items[i]);
    if (costs[i] >= 0.0f) job.ReportBatchTime(at, costs[i]);
  }
  job.Rebalance();
  const float expected[] = {-1.0f, 7.0f, 5.0f, 3.0f};
  for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(job.EntryAt(i).cost, expected[i]) << i;
}

TEST(ObjectListJob, AMeasuredBatchIsCutOnceItCostsMoreThanItsShareOfTheRest) {
  // One worker, limit 10: a window past 0.05 ms is cut where four times its
  // cost exceeds the cost of the entries from its first one to the end.
  std::vector<Item> items(5);
  Recording job(1);
  job.measureCost = 1;
  for (Item& item : items) job.Add(&item, true);
  const float costs[] = {0.02f, 0.02f, 4.0f, 0.02f, 0.02f};
  for (int32_t i = 0; i < 5; ++i) job.ReportBatchTime(job.IndexOf(&items[i]), costs[i]);
  job.Rebalance();
  // Sorted, the costs are 4 and four times 0.02. The first window has 4 * 4 = 16 against 4.08 in
  // all and is cut to the minimum of one. From entry 1, two cost 0.04, within 0.05; a third makes
  // 0.06, and 4 * 0.06 = 0.24 exceeds the remaining 0.08, so the batch is 2.
  const int32_t batches[] = {1, 2, 2, 2, 1};
  EXPECT_FLOAT_EQ(job.EntryAt(0).cost, 4.0f);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(job.EntryAt(i).batch, batches[i]) << i;
}

// A timed run's sample is kept only while measurement stays on and the run
// stays under the time limit; otherwise the entry keeps the cost it had.
ObjectListJob* g_timedJob = nullptr;
int64_t g_tickStep = 0;
// A timed run reads the timer twice, so g_tickStep is the length that the run appears to take.
int64_t SteppedTimer(void*) { return g_fakeTicks += g_tickStep; }
// An update gets only its item, so the job is reached through g_timedJob, which must be set before
// the run.
void StopMeasuring(Item* item) {
  ++item->runs;
  g_timedJob->measureCost = 0;
}

TEST(ObjectListJob, ATimedRunDropsItsSampleWhenMeasurementStopsOrTheRunIsTooLong) {
  struct Case {
    ObjectRegistry<Item>::Function update;
    int64_t ticksPerRead;
    bool kept;
    const char* what;
  };
  // A million ticks make a millisecond: 3'000'000 gives a cost of 3.0, and the last case appears
  // to run for twice BatchTimeLimit.
  const Case cases[] = {
      {&StepItem, 3'000'000, true, "an ordinary run keeps its sample"},
      {&StopMeasuring, 3'000'000, false, "measurement switched off during the update"},
      {&StepItem, static_cast<int64_t>(ObjectListJob::BatchTimeLimit * 2'000'000), false, "a run over the limit"},
  };
  for (const Case& c : cases) {
    Item item;
    ObjectRegistry<Item> job(c.update, "", 1);
    job.measureCost = 1;
    job.Add(&item, true);
    g_timedJob = &job;
    g_tickStep = c.ticksPerRead;
    SetTimerSource(&SteppedTimer, nullptr);
    job.RunItem(0);
    SetTimerSource(nullptr, nullptr);
    g_timedJob = nullptr;
    // The update itself runs in every case; only the sample may be dropped.
    EXPECT_EQ(item.runs, 1) << c.what;
    if (c.kept) {
      EXPECT_NEAR(job.EntryAt(0).cost, 3.0f, 1e-4f) << c.what;
    } else {
      EXPECT_LT(job.EntryAt(0).cost, 0.0f) << c.what << ": the entry stays unmeasured";
    }
  }
}

}  // namespace
}  // namespace engine
