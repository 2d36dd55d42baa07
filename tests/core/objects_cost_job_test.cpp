#include <gtest/gtest.h>

#include <vector>

#include "core/objects/cost_balanced_job.h"

namespace engine {
namespace {

struct CountingJob : CostBalancedJob {
  using CostBalancedJob::CostBalancedJob;
  std::vector<void*> added;
  std::vector<void*> removed;
  void OnItemAdded(void* item) override { added.push_back(item); }
  void OnItemRemoved(void* item) override { removed.push_back(item); }
};

void Touch(void* item) { ++*static_cast<int*>(item); }

std::vector<int32_t> Batches(const CostBalancedJob& job) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < job.ItemCount(); ++i) out.push_back(job.ItemAt(i).batchCount);
  return out;
}

TEST(CostBalancedJobTest, ImmediateAndDeferredRegistration) {
  CountingJob job("test cost job", {&Touch, 0}, 1);
  EXPECT_EQ(job.batchLimit, 10);
  job.sorted = true;
  int a = 0, b = 0, c = 0;
  job.AddItem(&a, true);
  ASSERT_EQ(job.ItemCount(), 1);
  EXPECT_EQ(job.ItemAt(0).batchCount, 10);  // alone: the full limit
  job.AddItem(&b, true);
  EXPECT_EQ(job.ItemAt(0).item, &b);  // new immediate items go first
  EXPECT_EQ(job.ItemAt(0).batchCount, 10);  // min(10 + 1, 10)
  job.AddItem(&c, false);
  EXPECT_EQ(job.ItemCount(), 2);
  EXPECT_EQ(job.added.size(), 2u);  // nothing for the deferred one yet
  job.RemoveItem(&a, false);
  job.ApplyPending();
  EXPECT_EQ(job.ItemCount(), 2);
  EXPECT_EQ(job.FindItem(&a), -1);
  EXPECT_EQ(job.added.back(), &c);
  EXPECT_EQ(job.removed, std::vector<void*>{&a});
  // Removing what is not there still tells the job.
  job.RemoveItem(&a, true);
  EXPECT_EQ(job.removed.size(), 2u);
}

TEST(CostBalancedJobTest, RebalanceCountsAndCosts) {
  CountingJob job("test cost job", {&Touch, 0}, 1);
  job.sorted = true;
  job.batchLimit = 3;
  int items[5] = {};
  for (int& item : items) job.AddItem(&item, false);
  job.ApplyPending();
  EXPECT_EQ(Batches(job), (std::vector<int32_t>{3, 3, 3, 2, 1}));  // unmeasured: 1, 2, 3 from the last, capped
  for (int32_t i = 0; i < 5; ++i) job.RecordCost(i, 0.0f);
  job.Rebalance();
  EXPECT_EQ(Batches(job), (std::vector<int32_t>{3, 3, 3, 2, 1}));  // zero costs: a window holds at most 3

  // A single measured entry runs alone.
  CountingJob single("single", {&Touch, 0}, 1);
  single.sorted = true;
  single.AddItem(&items[0], false);
  single.ApplyPending();
  single.RecordCost(0, 2.0f);
  single.Rebalance();
  EXPECT_EQ(Batches(single), std::vector<int32_t>{1});

  // Smoothing: an equal cost takes the falling branch; a rise moves halfway.
  single.RecordCost(0, 2.0f);
  EXPECT_FLOAT_EQ(single.ItemAt(0).cost, 2.0f);
  single.RecordCost(0, 4.0f);
  EXPECT_FLOAT_EQ(single.ItemAt(0).cost, 3.0f);
  single.RecordCost(0, 1e9f);  // above the ceiling: dropped
  EXPECT_FLOAT_EQ(single.ItemAt(0).cost, 3.0f);

  // Running an item calls the work and measures it.
  single.RunItem(0);
  EXPECT_EQ(items[0], 1);
  EXPECT_GE(single.ItemAt(0).cost, 0.0f);
}

TEST(CostBalancedJobTest, UnsortedJobsUseTheBaseBatches) {
  CountingJob job("plain", {&Touch, 0}, 1);
  int items[4] = {};
  for (int& item : items) job.AddItem(&item, true);
  EXPECT_EQ(job.ComputeBatchSize(0), 4);  // one instance takes what remains
  job.RecordCost(0, 5.0f);
  EXPECT_LT(job.ItemAt(0).cost, 0.0f);
  for (int32_t i = 0; i < 4; ++i) job.RunItem(i);
  for (int item : items) EXPECT_EQ(item, 1);
}

}  // namespace
}  // namespace engine
