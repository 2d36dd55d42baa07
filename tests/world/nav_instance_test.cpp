/*
 * Steps a navigation world by hand and checks how its work is spread over frames. Tracked objects
 * are serviced in batches behind a cursor kept in NavServiceState, not in the instance; a cycle
 * opens with a prepare and closes with a finish once the cursor reaches the object count. The
 * other tests cover the choice of section, the timing marks, the order after the frame's update
 * node and loading.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_update_node.h"
#include "core/jobs/profiler_marks.h"
#include "platform/physics/middleware_runtime.h"
#include "nav_fixture.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

class Tracked : public NavTrackedObject {
 public:
  nav::NavSteppedObject* GetLibraryObject() override { return &library; }
  void BeforeStep() override { ++before; }
  void AfterStep() override { ++after; }
  nav::NavSteppedObject library;
  int32_t before = 0, after = 0;
};

// The cursor outlives any one instance, so it is reset on both sides of a test; a leftover
// position would shift the batches of the next one.
class NavInstanceStep : public ::testing::Test {
 protected:
  void SetUp() override { NavServiceState::Reset(); }
  void TearDown() override { NavServiceState::Reset(); }
};

TEST_F(NavInstanceStep, ServicesAtMostEightyObjectsAFrame) {
  NavWorldScope scope(GridResource(2));
  NavMeshInstance* instance = scope.Instance();
  std::vector<std::unique_ptr<Tracked>> objects;
  for (int i = 0; i < 200; ++i) {
    objects.push_back(std::make_unique<Tracked>());
    instance->AddTrackedObject(objects.back().get());
  }
  // With 200 objects the batches are 0..79, 80..159 and the 40 left over. The fourth frame finds
  // the cursor at the count and starts again from 0, which gives 80.
  const int32_t expected[] = {80, 160, 200, 80};
  for (int32_t frame = 0; frame < 4; ++frame) {
    instance->Step();
    EXPECT_EQ(NavServiceState::Cursor(), expected[frame]) << "frame " << frame;
  }
  EXPECT_EQ(instance->world->prepared, 2) << "a new cycle after the cursor reached the count";
  EXPECT_EQ(instance->world->finished, 1);
  EXPECT_EQ(instance->world->lastFinishObjects, 200);
  // Object 0 is in the first batch, serviced in frames 0 and 3; object 199 is in the third batch,
  // serviced in frame 2 alone.
  EXPECT_EQ(objects[0]->before, 2);
  EXPECT_EQ(objects[0]->after, 2);
  EXPECT_EQ(objects[199]->library.steps, 1);

  // A dead object is skipped; removal moves the last entry into the gap.
  objects[100].reset();
  // The second cycle stands at 80, so object 100 vanishes before its batch comes up. These two
  // steps move the cursor to 160 and 200 and close the cycle with one object fewer.
  instance->Step();
  instance->Step();
  EXPECT_EQ(instance->world->lastFinishObjects, 199);
  instance->RemoveTrackedObject(objects[0].get());
  EXPECT_EQ(ArrayAt<NavTrackedObject*>(instance->trackedObjects, 0), objects[199].get());
  // The objects are declared after the scope and so are destroyed before the world; with the count
  // at 0 the list no longer names them by then.
  instance->trackedObjects.count = 0;
}

TEST_F(NavInstanceStep, WithoutObjectsEveryFrameStartsACycle) {
  NavWorldScope scope(GridResource(2));
  for (int i = 0; i < 3; ++i) scope.Instance()->Step();
  // A cursor of 0 already equals a count of 0, so each step both opens and closes a cycle.
  EXPECT_EQ(scope.Instance()->world->prepared, 3);
  EXPECT_EQ(scope.Instance()->world->finished, 3);
  EXPECT_EQ(NavServiceState::Cursor(), 0);
}

TEST_F(NavInstanceStep, SectionRotationKeepsTheCurrentOneWhenNoneIsReady) {
  NavWorldScope scope(GridResource(2));
  NavMeshInstance* instance = scope.Instance();
  ASSERT_EQ(instance->world->sections.size(), 1u);
  nav::NavSection* only = instance->world->sections[0];
  instance->Step();
  EXPECT_EQ(instance->currentSection, only);
  EXPECT_EQ(only->stateWord, 13u);
  instance->Step();
  EXPECT_EQ(instance->currentSection, only) << "one section is picked every cycle";
  // With its only section not ready, the step has nothing to pick; the current section must stay
  // set instead of becoming null.
  only->ready = 0;
  instance->Step();
  EXPECT_EQ(instance->currentSection, only);
  EXPECT_EQ(only->stateWord, 11u);
}

// The marks go into the thread's timing stream, reached through the
// runtime's timing slot once the thread has entered the runtime.
TEST_F(NavInstanceStep, MarksGoIntoTheThreadsTimingStreamUntilItIsFull) {
  NavWorldScope scope(GridResource(1));
  // The thread may already be inside the runtime. Only an entry made here is undone at the end, so
  // the thread is left as it was found.
  const bool entered = phx::GetMiddlewareTimerStream() != nullptr;
  if (!entered) {
    scope.Instance()->Step();  // a thread outside the runtime drops its marks
    ASSERT_TRUE(phx::EnterMiddlewareThread(nullptr));
  }
  phx::MiddlewareTimerStream* stream = phx::GetMiddlewareTimerStream();
  ASSERT_NE(stream, nullptr);
  const phx::MiddlewareTimerStream saved = *stream;
  // Room for 64 bytes: the opening record takes 24 and two marks take 16 each, which makes 56. The
  // last 8 bytes are too few for another mark.
  alignas(8) uint8_t storage[24 + 16 * 2 + 8];
  stream->write = storage;
  stream->end = storage + sizeof(storage);
  scope.Instance()->Step();
  // Taken before the stream is restored, which overwrites the write pointer; without the restore
  // the thread's stream would keep pointing into this stack buffer.
  const uint8_t* written = stream->write;
  *stream = saved;
  if (!entered) phx::LeaveMiddlewareThread();
  EXPECT_EQ(written, storage + 56) << "an opening mark and two marks fit, the rest is dropped";
  EXPECT_STREQ(reinterpret_cast<ProfilerOpeningRecord*>(storage)->detail, "navigation world");
}

// The world steps after the frame's update node: a submitted instance waits
// in its queue until that node has run.
TEST_F(NavInstanceStep, StepsAfterTheFramesUpdateNode) {
  NavWorldScope scope(GridResource(2));
  NavMeshInstance* instance = scope.Instance();
  CoreJobNode* update = AcquireFrameUpdateNode();
  ASSERT_NE(update, nullptr);
  ThreadPool queue("nav step order", 0, 0, 64, -1, 0, false);
  update->Reset();
  instance->Reset();
  instance->Prepare();
  ASSERT_TRUE(queue.Submit(instance));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the update node ran";
  // Submitted second on purpose: only the dependency between the nodes, not the order of
  // submission, can make the update run first.
  ASSERT_TRUE(queue.Submit(update));
  ASSERT_TRUE(queue.WaitForNode(instance));
  EXPECT_TRUE(update->IsCompleted());
  EXPECT_EQ(instance->world->prepared, 1) << "the step ran once";
  ReleaseFrameUpdateNode();
}

TEST(NavMeshInstanceLoad, MissingBlobsLeaveTheirObjectsNull) {
  NavWorldScope scope(GridResource(2));
  EXPECT_TRUE(scope.Instance()->IsLoaded());
  EXPECT_EQ(scope.Instance()->objectTable, nullptr);
  EXPECT_NE(scope.Instance()->queryMediator, nullptr);
  const uint8_t junk[8] = {1, 2, 3};
  EXPECT_EQ(NavDataResource::FromBytes(junk, sizeof(junk)), nullptr);
}

}  // namespace
}  // namespace engine
