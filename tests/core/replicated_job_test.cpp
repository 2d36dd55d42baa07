#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/replicated_job.h"
#include "core/jobs/thread_pools.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "engine/thread.h"

namespace engine {
namespace {

// Counts every call of RunItem per index; optionally stamps the calls from
// a clock shared with other jobs.
class CountingJob : public ReplicatedJob {
 public:
  CountingJob(int32_t total, int32_t instances, std::atomic<int32_t>* clock = nullptr)
      : ReplicatedJob("counting job", instances), total_(total), hits(static_cast<size_t>(total)), clock_(clock) {
    for (auto& hit : hits) hit.store(0);
  }
  int32_t TotalCount() override { return total_; }
  void RunItem(int32_t index) override {
    hits[static_cast<size_t>(index)].fetch_add(1);
    if (clock_ != nullptr) {
      const int32_t stamp = clock_->fetch_add(1);
      int32_t seen = firstStamp.load();
      while (stamp < seen && !firstStamp.compare_exchange_weak(seen, stamp)) {}
      seen = lastStamp.load();
      while (stamp > seen && !lastStamp.compare_exchange_weak(seen, stamp)) {}
    }
  }

  int32_t total_;
  std::vector<std::atomic<int32_t>> hits;
  std::atomic<int32_t>* clock_;
  std::atomic<int32_t> firstStamp{1 << 30};
  std::atomic<int32_t> lastStamp{-1};
};

void ExpectEveryIndex(const CountingJob& job, int32_t times) {
  int32_t wrong = 0;
  for (const auto& hit : job.hits) wrong += hit.load() != times ? 1 : 0;
  EXPECT_EQ(wrong, 0) << "indices not run exactly " << times << " time(s)";
}

// Runs one round of the jobs' instances on the worker pool and waits for
// all of them. Links between the jobs are made after the reset, by `link`.
void RunRound(std::initializer_list<ReplicatedJob*> jobs, void (*link)() = nullptr) {
  CoreJobNode done;
  for (ReplicatedJob* job : jobs) {
    for (int32_t i = 0; i < job->InstanceCount(); ++i) job->Instance(i)->Reset();
  }
  if (link != nullptr) link();
  for (ReplicatedJob* job : jobs) {
    for (int32_t i = 0; i < job->InstanceCount(); ++i) CoreJobNode::AddDependency(&done, job->Instance(i));
  }
  for (ReplicatedJob* job : jobs) {
    for (int32_t i = 0; i < job->InstanceCount(); ++i) WorkerPool->Submit(job->Instance(i));
  }
  MainThreadQueue->Submit(&done);
  MainThreadQueue->WaitForNode(&done);
}

class ReplicatedJobTest : public testing::Test {
 protected:
  void SetUp() override {
    SetProcessorCountOverride(8);
    SetLogLevelLimit(4);
  }
  void TearDown() override {
    StopJobSystem();
    DestroyThreadPools();
    SetProcessorCountOverride(0);
    ReplicatedInstanceCount.SetValue(0);
    SetLogLevelLimit(logLimit_);
  }
  uint32_t logLimit_ = GetLogLevelLimit();
};

TEST_F(ReplicatedJobTest, BatchSizes) {
  struct Case {
    int32_t instances;
    int32_t batchLimit;
    int32_t total;
    int32_t done;
    int32_t batch;
  };
  const Case cases[] = {
      {4, 10, 100, 0, 10}, {4, 10, 12, 0, 3},  {4, 10, 2, 0, 1},   {4, 10, 100, 88, 3},
      {1, 10, 100, 0, 100}, {1, 10, 100, 40, 60}, {4, 0, 100, 0, 1}, {4, -5, 100, 0, 1},
      {4, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instances << " instances, limit " << c.batchLimit << ", " << c.total
                                    << " items, " << c.done << " done");
    CountingJob job(c.total, c.instances);
    job.batchLimit = c.batchLimit;
    EXPECT_EQ(job.ComputeBatchSize(c.done), c.batch);
  }
}

TEST_F(ReplicatedJobTest, EveryIndexRunsExactlyOnce) {
  CreateThreadPools();
  struct Case {
    int32_t instances;
    int32_t batchLimit;
    int32_t total;
  };
  // A batch limit below 1 can compute a batch of 0, which must still get
  // through the items.
  // More instances than workers, and fewer items than runs, leave runs no
  // worker starts in, taken by halves or claimed whole.
  for (const Case& c : {Case{-1, 10, 10007}, Case{1, 10, 500}, Case{4, 0, 3}, Case{8, -2, 1000}, Case{3, 10, 0},
                        Case{16, 10, 5003}, Case{8, 10, 5}}) {
    SCOPED_TRACE(testing::Message() << c.instances << " instances, limit " << c.batchLimit << ", " << c.total
                                    << " items");
    CountingJob job(c.total, c.instances);
    job.batchLimit = c.batchLimit;
    for (int32_t round = 1; round <= 2; ++round) {
      job.ResetCounters();
      RunRound({&job});
      ExpectEveryIndex(job, round);
      EXPECT_EQ(job.started.load(), 1) << "instances ran, also with nothing to do";
    }
  }
}

TEST_F(ReplicatedJobTest, InstanceCounts) {
  {
    CountingJob job(1, -1);
    EXPECT_EQ(job.InstanceCount(), 0) << "no worker pool yet";
  }
  JobWorkerThreads.SetValue(5);
  CreateThreadPools();
  JobWorkerThreads.SetValue(0);
  CountingJob perWorker(1, -1);
  EXPECT_EQ(perWorker.InstanceCount(), 5);
  ReplicatedInstanceCount.SetValue(2);
  CountingJob configured(1, -1);
  EXPECT_EQ(configured.InstanceCount(), 2);
  ReplicatedInstanceCount.SetValue(1 << 30);
  CountingJob bounded(1, -1);
  EXPECT_EQ(bounded.InstanceCount(), MaxPoolThreads) << "a settings file's count is held to the pool bound";
  ReplicatedInstanceCount.SetValue(2);
  CountingJob explicitCount(1, 3);
  EXPECT_EQ(explicitCount.InstanceCount(), 3) << "the setting only replaces -1";
  for (int32_t i = 0; i < explicitCount.InstanceCount(); ++i) {
    EXPECT_EQ(explicitCount.Instance(i)->index, i);
    EXPECT_EQ(explicitCount.Instance(i)->owner, &explicitCount);
    EXPECT_STREQ(explicitCount.Instance(i)->GetName(), "counting job");
  }
}

TEST_F(ReplicatedJobTest, ResizeKeepsOrRebuildsTheInstances) {
  CountingJob job(10, 3);
  job.SetQueueClassLow();
  job.RunFirstOnMainThread();
  ReplicatedJobInstance* first = job.Instance(0);
  job.Resize(3);
  EXPECT_EQ(job.Instance(0), first);
  EXPECT_EQ(job.Instance(0)->queueWord, 1u);
  EXPECT_EQ(job.Instance(1)->queueWord, 4u);

  job.Resize(2);
  ASSERT_EQ(job.InstanceCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(job.Instance(i)->queueWord, static_cast<uint32_t>(QueueClass::Worker));
    EXPECT_EQ(job.Instance(i)->index, i);
  }
  job.SetQueueClass(1);
  EXPECT_EQ(job.Instance(1)->queueWord, static_cast<uint32_t>(QueueClass::WorkerAfterMain));
}

TEST_F(ReplicatedJobTest, DependentJobRunsAfterEveryInstance) {
  CreateThreadPools();
  std::atomic<int32_t> clock{0};
  static CountingJob* first_;
  static CountingJob* second_;
  CountingJob first(2000, -1, &clock);
  CountingJob second(2000, -1, &clock);
  first_ = &first;
  second_ = &second;
  RunRound({&second, &first}, [] { second_->DependOnReplicated(*first_); });
  ExpectEveryIndex(first, 1);
  ExpectEveryIndex(second, 1);
  EXPECT_LT(first.lastStamp.load(), second.firstStamp.load());
}

// A plain node that stamps the shared clock when it runs.
class StampNode : public CoreJobNode {
 public:
  void Run() override { stamp = clock->fetch_add(1); }
  std::atomic<int32_t>* clock = nullptr;
  int32_t stamp = -1;
};

TEST_F(ReplicatedJobTest, DependencyHelpersOrderTheJobAgainstNodesAndOtherJobs) {
  CreateThreadPools();
  enum class Link { DependOnNodes, AddDependentNodes, AddDependentReplicated };
  for (Link link : {Link::DependOnNodes, Link::AddDependentNodes, Link::AddDependentReplicated}) {
    SCOPED_TRACE(static_cast<int>(link));
    std::atomic<int32_t> clock{0};
    CountingJob job(600, -1, &clock);
    CountingJob other(600, -1, &clock);
    ASSERT_GT(job.InstanceCount(), 1);
    StampNode nodes[3];
    for (StampNode& node : nodes) {
      node.clock = &clock;
      node.Reset();
    }
    for (ReplicatedJob* j : {&job, &other}) {
      for (int32_t i = 0; i < j->InstanceCount(); ++i) j->Instance(i)->Reset();
    }
    switch (link) {
      case Link::DependOnNodes:
        job.DependOnNodes(nodes, 3);
        break;
      case Link::AddDependentNodes:
        job.AddDependentNodes(nodes, 3);
        break;
      case Link::AddDependentReplicated:
        job.AddDependentReplicated(other);
        break;
    }
    CoreJobNode done;
    for (StampNode& node : nodes) CoreJobNode::AddDependency(&done, &node);
    for (ReplicatedJob* j : {&job, &other}) {
      for (int32_t i = 0; i < j->InstanceCount(); ++i) CoreJobNode::AddDependency(&done, j->Instance(i));
    }
    for (StampNode& node : nodes) WorkerPool->Submit(&node);
    for (ReplicatedJob* j : {&other, &job}) {
      for (int32_t i = 0; i < j->InstanceCount(); ++i) WorkerPool->Submit(j->Instance(i));
    }
    MainThreadQueue->Submit(&done);
    MainThreadQueue->WaitForNode(&done);

    ExpectEveryIndex(job, 1);
    ExpectEveryIndex(other, 1);
    int32_t nodesFirst = 1 << 30;
    int32_t nodesLast = -1;
    for (const StampNode& node : nodes) {
      ASSERT_GE(node.stamp, 0);
      nodesFirst = std::min(nodesFirst, node.stamp);
      nodesLast = std::max(nodesLast, node.stamp);
    }
    switch (link) {
      case Link::DependOnNodes:
        EXPECT_LT(nodesLast, job.firstStamp.load()) << "every instance runs after each node";
        break;
      case Link::AddDependentNodes:
        EXPECT_GT(nodesFirst, job.lastStamp.load()) << "each node runs after every instance";
        break;
      case Link::AddDependentReplicated:
        EXPECT_LT(job.lastStamp.load(), other.firstStamp.load()) << "the other job runs after every instance";
        break;
    }
  }
}

// Notes the priority of the thread each item runs on.
class PriorityJob : public ReplicatedJob {
 public:
  PriorityJob() : ReplicatedJob("priority job", 1) {}
  int32_t TotalCount() override { return 3; }
  void RunItem(int32_t) override { seen.push_back(Thread::GetPriority(Thread::GetCurrent())); }
  std::vector<int32_t> seen;
};

TEST_F(ReplicatedJobTest, BoostedInstanceOnTheMainThreadGivesItsPriorityBack) {
  Thread* main = Thread::GetCurrent();
  const int32_t before = Thread::GetPriority(main);
  CreateThreadPools();
  ASSERT_EQ(Thread::GetPriority(main), HighThreadPriority);
  ReplicatedBoostPriority.SetValue(3);
  PriorityJob job;
  job.boostPriority = 1;
  job.RunFirstOnMainThread();
  ReplicatedJobInstance* instance = job.Instance(0);
  instance->Reset();
  MainThreadQueue->Submit(instance);
  MainThreadQueue->WaitForNode(instance);
  ReplicatedBoostPriority.SetValue(0);
  EXPECT_EQ(job.seen, (std::vector<int32_t>{3, 3, 3}));
  EXPECT_EQ(Thread::GetPriority(main), HighThreadPriority) << "not the workers' priority";
  Thread::SetPriority(main, before);
}

// A job of one instance released alone by a thread outside the pool is
// left a moment to that thread by the worker that takes it: it still runs
// when the releaser blocks on its event instead of waiting on the pool,
// with the worker looking for work or asleep when it is released.
TEST_F(ReplicatedJobTest, SerialJobRunsHoweverItsReleaserWaits) {
  JobWorkerThreads.SetValue(1);
  StartJobSystem();
  JobWorkerThreads.SetValue(0);
  CountingJob job(500, 1);
  ASSERT_EQ(job.InstanceCount(), 1);
  ReplicatedJobInstance* instance = job.Instance(0);
  SyncEvent* ran = instance->ArmCompletion();
  ASSERT_NE(ran, nullptr);
  int32_t rounds = 0;
  for (const int64_t spinBound : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(spinBound == 0 ? "idle workers spin" : "idle workers sleep at once");
    ThreadPool::SetSpinBound(spinBound);
    for (int32_t i = 0; i < 40; ++i) {
      job.ResetCounters();
      instance->Reset();
      WorkerPool->Submit(instance);
      ran->Wait();
      // The completer sets the event before it lets the node go.
      while (!instance->IsCompleted()) std::this_thread::yield();
      job.ResetCounters();
      RunRound({&job});
      rounds += 2;
    }
  }
  ThreadPool::SetSpinBound(0);
  ExpectEveryIndex(job, rounds);
}

TEST_F(ReplicatedJobTest, ClaimFloorHoldsAboutAMicrosecondOfWork) {
  struct Case {
    int32_t items;
    int64_t nanos;
    int32_t floor;
  };
  for (const Case& c : {Case{640, 640, 1000}, Case{10, 500, 20}, Case{64, 1000, 64}, Case{10, 100000, 0},
                        Case{0, 50, 0}, Case{100, 0, 100000}, Case{100, -7, 100000},
                        Case{1 << 30, 1, ReplicatedJob::kMostClaimFloor}}) {
    SCOPED_TRACE(testing::Message() << c.items << " items in " << c.nanos << " ns");
    EXPECT_EQ(ReplicatedJob::ClaimFloor(c.items, c.nanos), c.floor);
  }
}

// Claims sized by what the items cost: cheap items are claimed in pieces of
// up to 64 batches to the end of every run, where they used to shrink to
// one batch; items of microseconds still shrink to one at the end, and no
// claim ever takes more than 64 batches.
TEST_F(ReplicatedJobTest, ClaimsFollowWhatTheItemsCost) {
  class ClaimLog : public ReplicatedJob {
   public:
    ClaimLog(int32_t total, int64_t itemNanos)
        : ReplicatedJob("claim log", 2), total_(total), itemNanos_(itemNanos) {}
    int32_t TotalCount() override { return total_; }
    // Items below `dearBelow` are dear by the job's own measure (as an
    // object list's measured costs make them): batches of one there.
    int32_t ComputeBatchSize(int32_t done) override {
      return done < dearBelow ? 1 : ReplicatedJob::ComputeBatchSize(done);
    }
    int32_t dearBelow = 0;
    // The claims are logged, not the items: free items, whatever the build.
    void RunItems(int32_t start, int32_t end) override {
      claims.emplace_back(start, end);
      if (itemNanos_ == 0) return;
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(itemNanos_ * (end - start));
      while (std::chrono::steady_clock::now() < until) {}
    }
    // Every item once: the claims, in order, tile [0, total).
    bool CoverEveryItemOnce() {
      std::sort(claims.begin(), claims.end());
      int32_t next = 0;
      for (const auto& [start, end] : claims) {
        if (start != next || end <= start) return false;
        next = end;
      }
      return next == total_;
    }
    std::vector<int32_t> Lengths() const {
      std::vector<int32_t> lengths;
      for (const auto& [start, end] : claims) lengths.push_back(end - start);
      return lengths;
    }
    int32_t total_;
    int64_t itemNanos_;
    std::vector<std::pair<int32_t, int32_t>> claims;
  };
  // One thread alone through all the runs, as when the other threads of
  // the pool are off their processors: twice, the second round with the
  // floor the first one measured.
  ClaimLog cheap(100000, 0);
  for (int32_t round = 1; round <= 2; ++round) {
    cheap.claims.clear();
    cheap.ResetCounters();
    cheap.RunClaims(cheap.InstanceCount(), cheap.TotalCount());
    EXPECT_TRUE(cheap.CoverEveryItemOnce()) << "round " << round;
  }
  EXPECT_GE(cheap.CurrentClaimFloor(), 640);
  // Batches of 10 items: the old rule took 622 claims, 44 of them of 10.
  const std::vector<int32_t> cheapLengths = cheap.Lengths();
  EXPECT_LT(cheapLengths.size(), 250u);
  EXPECT_EQ(*std::max_element(cheapLengths.begin(), cheapLengths.end()), 640);
  EXPECT_EQ(std::count(cheapLengths.begin(), cheapLengths.end(), 10), 0);

  // Where the job's batch is below its limit the job's own batches decide:
  // the floor the free items set does not apply there.
  cheap.dearBelow = 50000;
  cheap.claims.clear();
  cheap.ResetCounters();
  cheap.RunClaims(cheap.InstanceCount(), cheap.TotalCount());
  EXPECT_TRUE(cheap.CoverEveryItemOnce());
  int32_t longestDear = 0;
  int32_t shortestDear = 1 << 30;
  for (const auto& [start, end] : cheap.claims) {
    if (start >= cheap.dearBelow) continue;
    longestDear = std::max(longestDear, end - start);
    shortestDear = std::min(shortestDear, end - start);
  }
  EXPECT_EQ(longestDear, 64);
  EXPECT_EQ(shortestDear, 1);

  ClaimLog dear(3000, 2000);
  dear.batchLimit = 1;
  dear.ResetCounters();
  dear.RunClaims(dear.InstanceCount(), dear.TotalCount());
  EXPECT_TRUE(dear.CoverEveryItemOnce());
  EXPECT_EQ(dear.CurrentClaimFloor(), 0);
  const std::vector<int32_t> dearLengths = dear.Lengths();
  EXPECT_EQ(*std::max_element(dearLengths.begin(), dearLengths.end()), 64);
  EXPECT_EQ(*std::min_element(dearLengths.begin(), dearLengths.end()), 1);
}

TEST_F(ReplicatedJobTest, FrameRunnerRunsANewRoundEveryFrame) {
  JobWorkerThreads.SetValue(4);
  StartJobSystem();
  JobWorkerThreads.SetValue(0);
  CountingJob job(3001, -1);
  ASSERT_EQ(job.InstanceCount(), 4);
  for (int32_t frame = 1; frame <= 3; ++frame) {
    TickFrame();
    ExpectEveryIndex(job, frame);
  }
}

}  // namespace
}  // namespace engine
