#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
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

// Claims sized by what the items cost, fed here as the timed claims would
// report it: cheap items are claimed in pieces of up to 64 batches to the
// end of every run, where they used to shrink to one batch; where a claim
// found the items dear the claims shrink again at once; a job's own
// smaller batches keep their tails; no claim takes more than 64 batches.
TEST_F(ReplicatedJobTest, ClaimsFollowWhatTheItemsCost) {
  class ClaimLog : public ReplicatedJob {
   public:
    explicit ClaimLog(int32_t total) : ReplicatedJob("claim log", 2), total_(total) {}
    int32_t TotalCount() override { return total_; }
    // Items below `dearBelow` are dear by the job's own measure (as an
    // object list's measured costs make them): batches of one there.
    int32_t ComputeBatchSize(int32_t done) override {
      return done < dearBelow ? 1 : ReplicatedJob::ComputeBatchSize(done);
    }
    void RunItems(int32_t start, int32_t end) override { claims.emplace_back(start, end); }
    // One thread alone through all the runs, as when the pool's other
    // threads are off their processors; the claims, in order, must tile
    // [0, total).
    bool RunAlone() {
      claims.clear();
      RunClaims(InstanceCount(), total_);
      std::vector<std::pair<int32_t, int32_t>> sorted = claims;
      std::sort(sorted.begin(), sorted.end());
      int32_t next = 0;
      for (const auto& [start, end] : sorted) {
        if (start != next || end <= start) return false;
        next = end;
      }
      return next == total_;
    }
    int32_t Count(int32_t length, int32_t below = INT32_MAX) const {
      return static_cast<int32_t>(std::count_if(claims.begin(), claims.end(), [&](const auto& claim) {
        return claim.first < below && claim.second - claim.first == length;
      }));
    }
    int32_t Longest() const {
      int32_t longest = 0;
      for (const auto& [start, end] : claims) longest = std::max(longest, end - start);
      return longest;
    }
    int32_t total_;
    int32_t dearBelow = 0;
    std::vector<std::pair<int32_t, int32_t>> claims;
  };
  ClaimLog job(100000);  // batches of 10
  ASSERT_TRUE(job.RunAlone());
  const size_t unfloored = job.claims.size();
  EXPECT_GT(job.Count(10), 20) << "without a floor the runs' tails shrink to one batch";

  // A claim's cost takes effect from the next round on.
  job.NoteClaimCost(640, 100);
  EXPECT_EQ(job.CurrentClaimFloor(), 0);
  job.ResetCounters();
  EXPECT_EQ(job.CurrentClaimFloor(), 6400);
  ASSERT_TRUE(job.RunAlone());
  EXPECT_LT(job.claims.size() * 3, unfloored);
  EXPECT_EQ(job.Longest(), 640);
  EXPECT_EQ(job.Count(10), 0);

  // The job's own batches below its limit keep their tails of one.
  job.dearBelow = 50000;
  job.ResetCounters();
  ASSERT_TRUE(job.RunAlone());
  EXPECT_GE(job.Count(1, job.dearBelow), 4);
  for (const auto& [start, end] : job.claims) {
    if (start < job.dearBelow) {
      EXPECT_LE(end - start, 64) << "at " << start;
    }
  }
  job.dearBelow = 0;
  // Nor does it apply to a job whose limit is one item.
  job.batchLimit = 1;
  job.ResetCounters();
  ASSERT_TRUE(job.RunAlone());
  EXPECT_GE(job.Count(1), 4);
  job.batchLimit = 10;

  // A round without a timed claim leaves the floor as it was; a dear
  // claim lowers it at once, and the lowest of a round is the next one's.
  job.ResetCounters();
  EXPECT_EQ(job.CurrentClaimFloor(), 6400);
  job.NoteClaimCost(64, 640000);
  job.NoteClaimCost(640, 100);
  EXPECT_EQ(job.CurrentClaimFloor(), 0);
  ASSERT_TRUE(job.RunAlone());
  EXPECT_GT(job.Count(10), 20);
  job.ResetCounters();
  EXPECT_EQ(job.CurrentClaimFloor(), 0);
}

// Through the pool, each instance times its first claim: items that cost
// nothing (a claim only counts its items, whatever the build) set a floor
// within a few rounds (a round in which a timed claim lost its processor
// sets none).
TEST_F(ReplicatedJobTest, InstancesTimeTheirFirstClaim) {
  CreateThreadPools();
  class FreeItems : public ReplicatedJob {
   public:
    FreeItems() : ReplicatedJob("free items", -1) {}
    int32_t TotalCount() override { return 100000; }
    void RunItems(int32_t start, int32_t end) override { ran.fetch_add(end - start); }
    std::atomic<int64_t> ran{0};
  };
  FreeItems job;
  ASSERT_GT(job.InstanceCount(), 1);
  int32_t rounds = 0;
  while (job.CurrentClaimFloor() == 0 && rounds < 50) {
    job.ResetCounters();
    RunRound({&job});
    ++rounds;
  }
  EXPECT_GT(job.CurrentClaimFloor(), 0) << "after " << rounds << " rounds";
  EXPECT_EQ(job.ran.load(), int64_t{100000} * rounds);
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
