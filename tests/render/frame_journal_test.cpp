/*
 * Checks how the frame journal and its target pool account for one frame at a time. A test opens a
 * frame, acquires and releases targets, opens and closes markers or enters syncs, and EndFrame
 * returns a report whose counts and Clean tell whether all of it balanced. The recorded events
 * stay readable after EndFrame, so some tests walk them or build a tree from them. The last tests
 * run pass jobs, which find the journal through the global that the fixture sets.
 */
#include "render/frame/frame_journal.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/jobs/core_job.h"
#include "render/frame/frame_record.h"

namespace engine {
namespace {

// The journal installed, as the pass jobs find it.
class FrameJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetFrameJournal(&journal); }
  // Runs before the journal member is destroyed, so the global does not keep pointing at it.
  void TearDown() override { SetFrameJournal(previous_); }

  FrameJournal journal{640, 360};
  // Refers into journal and must stay declared below it, because members are initialised in
  // declaration order.
  RenderTargetPool& pool = *journal.Pool();

 private:
  FrameJournal* previous_ = nullptr;
};

TEST_F(FrameJournalTest, OneIdGivesOneTargetWithinAFrameAndHeldTargetsStayOut) {
  journal.BeginFrame(1);
  Texture* a = pool.Acquire(1, 77, true);
  // The same flags and id within a frame give the same target with one more hold, so this pair
  // needs two releases. Other flags give another target even under the same id.
  Texture* again = pool.Acquire(1, 77, true);
  Texture* otherFlags = pool.Acquire(2, 77, true);
  // Acquired without a hold: its count stays 0 and no release is due.
  Texture* unheld = pool.Acquire(1, 43, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, again);
  EXPECT_NE(a, otherFlags);
  EXPECT_EQ(a->holdCount, 2);
  EXPECT_EQ(unheld->holdCount, 0);
  EXPECT_EQ(a->Width(), 640);
  pool.Release(a);
  pool.Release(a);
  pool.Release(otherFlags);
  FrameReport first = journal.EndFrame();
  EXPECT_TRUE(first.Clean());
  // Four acquires but three targets, as the first two share one.
  EXPECT_EQ(first.targetsUsed, 3);

  // Next frame: a free target of the same kind is reused; one still held
  // from the last frame is not handed out again.
  journal.BeginFrame(2);
  Texture* reused = pool.Acquire(1, 77, true);
  Texture* kept = pool.Acquire(2, 77, true);
  EXPECT_EQ(reused, a);
  EXPECT_EQ(kept, otherFlags);
  FrameReport second = journal.EndFrame();
  // Neither target of this frame has been released yet, so both are counted.
  EXPECT_EQ(second.heldTargets, 2);
  pool.SetRetained(kept, true);
  journal.BeginFrame(3);
  Texture* fresh = pool.Acquire(2, 77, true);
  // The kept target still has its hold from the frame before, so a request with the same flags and
  // id must be met by another one.
  EXPECT_NE(fresh, kept);
  pool.Release(fresh);
  pool.Release(reused);
  FrameReport third = journal.EndFrame();
  EXPECT_EQ(third.heldTargets, 0) << "a retained target is excepted from the report";
  pool.Release(kept);
  // Giving up the last hold also ends the retention; nobody has to clear the flag.
  EXPECT_FALSE(kept->retained);
}

TEST_F(FrameJournalTest, ReleasingATargetWithoutAHoldIsRefusedAndReported) {
  journal.BeginFrame(1);
  Texture* unheld = pool.Acquire(1, 104, false);
  pool.Release(unheld);
  pool.Release(nullptr);
  Texture* held = pool.Acquire(1, 46, true);
  pool.Release(held);
  pool.Release(held);
  const FrameReport report = journal.EndFrame();
  // One refusal for the target acquired without a hold and one for the second release of the held
  // one. The null release is not counted, and the refused release leaves the count at 0, not
  // below.
  EXPECT_EQ(report.refusedReleases, 2);
  EXPECT_EQ(held->holdCount, 0);
  EXPECT_FALSE(report.Clean());
}

TEST_F(FrameJournalTest, SizeKeysSelectTheSizeOfTheTargetsAcquiredUnderThem) {
  const uint64_t key = RenderTargetPool::MakeKey(256, 128);
  pool.AddKey(key);
  EXPECT_TRUE(pool.HasKey(key));
  journal.BeginFrame(1);
  // The pushed key decides the size until PopKey. Flags and id are the same for both acquires, so
  // the size alone keeps the two targets apart.
  pool.PushKey(key);
  Texture* keyed = pool.Acquire(4, 41, true);
  pool.PopKey();
  Texture* base = pool.Acquire(4, 41, true);
  EXPECT_NE(keyed, base);
  EXPECT_EQ(keyed->Width(), 256);
  EXPECT_EQ(keyed->Height(), 128);
  EXPECT_EQ(base->Width(), 640);
  pool.Release(keyed);
  pool.Release(base);
  pool.PushKey(~uint64_t{0});
  // Taken without a hold, so the frame still ends clean although nothing releases it.
  EXPECT_EQ(pool.Acquire(4, 41, false), base) << "-1 selects the base size";
  pool.PopKey();
  EXPECT_TRUE(journal.EndFrame().Clean());
  pool.RemoveKey(key);
  EXPECT_FALSE(pool.HasKey(key));
}

TEST_F(FrameJournalTest, TheFrameReadsBackAsATreeOfMarkersWithTheTargetsInside) {
  journal.BeginFrame(7);
  Texture* outer = pool.Acquire(1, 77, true);
  journal.BeginMarker(124);
  journal.BeginMarker(9);
  // Acquired under marker 9 and released under 74. A hold may cross markers; the tree lists the
  // two events where each happened.
  Texture* inner = pool.Acquire(0x4000002, 70, true);
  journal.EndMarker(9);
  journal.BeginMarker(74);
  pool.Release(inner);
  journal.EndMarker(74);
  journal.EndMarker(124);
  journal.BeginMarker(123);
  journal.EndMarker(123);
  pool.Release(outer);
  const FrameReport report = journal.EndFrame();
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.markers, 4);
  EXPECT_EQ(report.frame, 7u);

  const FrameTree tree = BuildFrameTree(journal);
  // Braces enclose the children of a marker and commas separate siblings.
  EXPECT_EQ(FormatMarkers(tree.roots), "124{9,74},123");
  const MarkerNode* nine = FindMarker(tree.roots, 9);
  ASSERT_NE(nine, nullptr);
  ASSERT_EQ(nine->targets.size(), 1u);
  EXPECT_TRUE(nine->targets[0].acquire);
  EXPECT_EQ(nine->targets[0].targetId, 70u);
  const MarkerNode* release = FindMarker(tree.roots, 74);
  ASSERT_EQ(release->targets.size(), 1u);
  EXPECT_FALSE(release->targets[0].acquire);
  // The acquire and the release of the outer target both lie outside any marker, and each is an
  // entry of its own.
  EXPECT_EQ(tree.outside.size(), 2u);
}

TEST_F(FrameJournalTest, UnbalancedMarkersAndHeldTargetsAreReportedAtTheEndOfTheFrame) {
  journal.BeginFrame(1);
  journal.EndMarker(5);  // no begin
  journal.BeginMarker(46);
  journal.BeginMarker(6);  // closed by nobody
  journal.EndMarker(46);
  journal.BeginMarker(42);  // never ended
  pool.Acquire(1, 47, true);
  const FrameReport report = journal.EndFrame();
  // The end without a begin, marker 6 closed by the end of 46 around it, and 42 still open at the
  // end of the frame make three. The tree below counts just the first kind as a stray end.
  EXPECT_EQ(report.unbalancedMarkers, 3);
  EXPECT_EQ(report.heldTargets, 1);
  EXPECT_FALSE(report.Clean());
  EXPECT_EQ(BuildFrameTree(journal).strayEnds, 1);
}

TEST_F(FrameJournalTest, QueueSyncsAreRecordedAsTheyComeWithoutPairing) {
  journal.BeginFrame(1);
  journal.SyncEnd(0, 0, 10);
  journal.SyncBegin(0, 1, 10);
  journal.SyncEnd(0, 0, 8);
  const FrameReport report = journal.EndFrame();
  EXPECT_EQ(report.syncs, 3);
  EXPECT_TRUE(report.Clean());
  const RenderEvent* events = journal.Events();
  int32_t found = 0;
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    // Two ends and one begin were entered, and the third argument arrives as c. Kind and number
    // together leave one match: the begin also carries 10, and the other end carries 8.
    if (events[i].kind == RenderEventKind::SyncEnd && events[i].c == 10) ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(FrameJournalTest, TheOpenMarkerIsTheInnermostUnclosedOne) {
  journal.BeginFrame(1);
  EXPECT_EQ(journal.OpenMarker(), 0u);
  journal.BeginMarker(50);
  journal.BeginMarker(54);
  EXPECT_EQ(journal.OpenMarker(), 54u);
  journal.EndMarker(54);
  EXPECT_EQ(journal.OpenMarker(), 50u);
  journal.BeginMarker(55);
  journal.BeginMarker(8);
  journal.EndMarker(8);
  // Once 8 is closed, the marker around it is the open one again. An answer of 0 means that none
  // is open.
  EXPECT_EQ(journal.OpenMarker(), 55u);
  journal.EndMarker(55);
  journal.EndMarker(50);
  EXPECT_EQ(journal.OpenMarker(), 0u);
  EXPECT_TRUE(journal.EndFrame().Clean());
}

// Adds nothing but a tag, which the journal's work events carry in their field a.
class TaggedJob : public RenderPassJob {
 public:
  explicit TaggedJob(uint32_t tag) : RenderPassJob(tag) {}
};

TEST_F(FrameJournalTest, PassJobsEnterTheirWorkInFinishOrderWhateverOrderTheyRecorded) {
  ThreadPool workers("render test workers", 3, 0, 64, -1, 0, false);
  TaggedJob jobs[4] = {TaggedJob(1), TaggedJob(2), TaggedJob(3), TaggedJob(4)};
  // Repeated because the timing of the workers differs between rounds, and a dependence on it
  // might not show in a single one.
  for (int32_t round = 0; round < 20; ++round) {
    journal.BeginFrame(static_cast<uint32_t>(round + 1));
    for (int32_t i = 0; i < 4; ++i) {
      jobs[i].Prepare(i, nullptr, nullptr);
      ASSERT_TRUE(jobs[i].Submit(&workers, static_cast<uint8_t>(i == 0 ? 0 : 1), nullptr));
    }
    // Indices, not tags: tags are one higher, so finishing 2, 0, 3, 1 must enter the work as 3, 1,
    // 4, 2.
    const int32_t order[4] = {2, 0, 3, 1};
    for (int32_t i : order) ASSERT_TRUE(jobs[i].Finish());
    journal.EndFrame();
    std::vector<uint32_t> work;
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      if (journal.Events()[i].kind == RenderEventKind::JobWork) work.push_back(journal.Events()[i].a);
    }
    ASSERT_EQ(work, (std::vector<uint32_t>{3, 1, 4, 2})) << "round " << round;
  }
}

TEST_F(FrameJournalTest, AJobRunsOnlyWhenPreparedAndFinishesOnlyWhenSubmitted) {
  TaggedJob job(9);
  journal.BeginFrame(1);
  // Submit before a prepare and Finish before a submit are refused with false and leave the job
  // usable, as the steps below show.
  EXPECT_FALSE(job.Submit(nullptr, 0, nullptr));
  EXPECT_FALSE(job.Finish());
  job.PrepareCascade(true, 0x06, nullptr, 2, nullptr);
  // Either kind of prepare makes the job ready, and it can be submitted without a thread pool. One
  // submit allows one Finish; the next is refused.
  EXPECT_TRUE(job.Submit(nullptr, 1, nullptr));
  EXPECT_FALSE(job.Submit(nullptr, 1, nullptr)) << "already pending";
  EXPECT_TRUE(job.Finish());
  EXPECT_FALSE(job.Finish());
  EXPECT_EQ(job.mask, 0x06u);
  journal.EndFrame();
}

}  // namespace
}  // namespace engine
