// The physics object-list jobs: the callback forms and the queued changes
// of objects made and destroyed within one frame.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "physics/character_controller.h"
#include "physics/physics_object_jobs.h"

namespace engine {

bool RegisterCharacterControllerModule();
void UnregisterCharacterControllerModule();

namespace {

std::vector<void*> g_seen;
void Record(void* target) { g_seen.push_back(target); }

struct Item {
  int32_t head = 0;
  int32_t step = 0;
};

class RecordingJob : public PhysicsMemberFormJob {
 public:
  using PhysicsMemberFormJob::PhysicsMemberFormJob;
  void OnAdded(void* object) override { events.push_back({object, true}); }
  void OnRemoved(void* object) override { events.push_back({object, false}); }
  void StepObject(void* object) override { stepped.push_back(object); }
  struct Event {
    void* object;
    bool added;
  };
  std::vector<Event> events;
  std::vector<void*> stepped;
};

// The member form hands the callback the object plus its offset, or runs
// its own step without a callback; the plain form hands the object itself.
TEST(PhysicsObjectJobs, TheFormsCallWithTheObjectOrItsMember) {
  Item item;
  g_seen.clear();
  RecordingJob member({&Record, static_cast<int32_t>(offsetof(Item, step))});
  RecordingJob empty(PhysicsMemberCallback{});
  PhysicsPlainFormJob plain(&Record);
  for (ObjectListJob* job : {static_cast<ObjectListJob*>(&member), static_cast<ObjectListJob*>(&empty),
                             static_cast<ObjectListJob*>(&plain)}) {
    job->Add(&item);
    job->ApplyPending();
    ASSERT_EQ(job->TotalCount(), 1);
    job->RunItem(0);
  }
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0], &item.step);
  EXPECT_EQ(g_seen[1], &item);
  ASSERT_EQ(empty.stepped.size(), 1u);
  EXPECT_EQ(empty.stepped[0], &item);
}

// An object added and removed before the frame's preparation is added and
// removed by the same ApplyPending, in that order.
TEST(PhysicsObjectJobs, AnObjectMadeAndGoneInOneFrameIsAddedThenRemoved) {
  RecordingJob job({&Record, 0});
  Item item;
  job.Add(&item);
  job.Remove(&item);
  job.ApplyPending();
  ASSERT_EQ(job.events.size(), 2u);
  EXPECT_TRUE(job.events[0].added);
  EXPECT_FALSE(job.events[1].added);
  EXPECT_EQ(job.GetCount(), 0);

  ASSERT_TRUE(RegisterCharacterControllerModule());
  ObjectListJob* controllers = GetControllerSystem();
  ASSERT_NE(controllers, nullptr);
  delete new CharacterControllerComponent();
  EXPECT_EQ(controllers->pending.count, 2) << "an addition and a removal queued";
  controllers->ApplyPending();
  EXPECT_EQ(controllers->GetCount(), 0);
  UnregisterCharacterControllerModule();
}

}  // namespace
}  // namespace engine
