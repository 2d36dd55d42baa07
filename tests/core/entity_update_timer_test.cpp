/*
 * Drives entity update timers by hand at a fixed frame time and checks when they fire, which time
 * step they report and how they join and leave the scheduler. RunFrame stands in for one frame:
 * queued joins and removals are applied first, then the members run and reach their components'
 * Update. Some tests skip the scheduler and call Tick or RunScheduledEntity directly, with timer
 * fields written by hand so that the due time is known. The frame time and the scheduler are
 * globals, so the fixture sets both up before a test and undoes them afterwards in reverse order.
 */
#include <gtest/gtest.h>

#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/update_timer.h"
#include "core/jobs/frame_pacing.h"
#include "entity_test_support.h"

namespace engine {
namespace {

// Counts its updates and keeps the time step seen in the last one; `answer` is what Update hands
// back to the caller.
class CountingComponent : public EntityComponent {
 public:
  // The tests declare a component after its entity, so it is destroyed first and Detach runs while
  // the entity still exists.
  ~CountingComponent() override { Detach(); }
  bool Update() override {
    ++updates;
    lastDelta = GetEntity()->GetUpdateDeltaTime();
    return answer;
  }
  int32_t updates = 0;
  float lastDelta = 0.0f;
  bool answer = true;
};

// The worlds and the scheduler, run by hand at a fixed frame time.
class UpdateTimerTest : public EntityWorldsTest {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    ASSERT_TRUE(CreateEntityUpdateScheduler());
    savedDelta_ = FrameDeltaTime;
    FrameDeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override {
    FrameDeltaTime = savedDelta_;
    DestroyEntityUpdateScheduler();
    EntityWorldsTest::TearDown();
  }
  static EntityUpdateScheduler& Scheduler() { return *EntityUpdateSchedulerInstance; }
  // One frame of the scheduler: its preparation, then every member.
  static void RunFrame() {
    // Must come before the loop: an entity that got its frequency since the last frame is only
    // queued and becomes a member here.
    Scheduler().ApplyPending();
    for (int32_t i = 0; i < Scheduler().MemberCount(); ++i) Scheduler().RunMember(i);
  }

 private:
  float savedDelta_ = 0.0f;
};

TEST_F(UpdateTimerTest, OnlyEntitiesWithAFrequencyAreMembersAndUpdateAtThatRate) {
  OwnedEntity plain;
  CountingComponent idle;
  idle.SetEntity(plain.get());
  idle.Register();

  OwnedEntity timed;
  CountingComponent counted;
  counted.SetEntity(timed.get());
  counted.Register();
  timed->updateTimer.SetFrequency(10);
  EXPECT_EQ(timed->updateTimer.registered, 1);
  EXPECT_EQ(Scheduler().MemberCount(), 0) << "joining is deferred to the frame preparation";

  const int32_t frames = 600;  // ten seconds at 60 Hz
  float covered = 0.0f;
  for (int32_t f = 0; f < frames; ++f) {
    // lastDelta is fresh only in a frame where the count went up; without this check the sum would
    // add one step again for each frame in between.
    const int32_t before = counted.updates;
    RunFrame();
    if (counted.updates != before) covered += counted.lastDelta;
  }
  EXPECT_EQ(Scheduler().MemberCount(), 1);
  EXPECT_EQ(Scheduler().CountMemberEntries(plain.get()), 0);
  EXPECT_EQ(idle.updates, 0);
  // Ten updates a second over 600 / 60 = 10 seconds make 100; 88 to 112 are accepted.
  EXPECT_NEAR(counted.updates, 100, 12);
  // The updates together cover about the whole time that passed.
  EXPECT_NEAR(covered, frames / 60.0f, 0.5f);
  EXPECT_FLOAT_EQ(timed->updateTimer.period, 0.1f);

  // Clearing the frequency and resetting leaves the scheduler.
  timed->updateTimer.ClearFrequencyFunction();
  // Both sources of a rate are taken away before Reset. With the frequency function still set the
  // timer would stay registered, as the inactive-tick test below shows.
  timed->updateTimer.period = -1.0f;
  timed->updateTimer.Reset();
  EXPECT_EQ(timed->updateTimer.registered, 0);
  // `registered` drops at once, but the member entry goes only when the next frame applies the
  // queued removal.
  RunFrame();
  EXPECT_EQ(Scheduler().MemberCount(), 0);
}

// Ten ticks are tried so that a timer that merely fires late would also be caught.
TEST_F(UpdateTimerTest, NonPositiveFrequencyGivesNoPeriod) {
  for (int32_t frequency : {0, -5}) {
    OwnedEntity e;
    e->updateTimer.SetFrequency(frequency);
    for (int32_t f = 0; f < 10; ++f) EXPECT_FALSE(e->updateTimer.Tick()) << frequency;
    EXPECT_FALSE(e->updateTimer.HasPeriod());
    EXPECT_FLOAT_EQ(e->GetUpdateDeltaTime(), FrameDeltaTime) << "no period: the frame's time";
  }
}

TEST_F(UpdateTimerTest, InactiveTickIsFalseAndResetsARunningTimer) {
  OwnedEntity e;
  UpdateTimer& timer = e->updateTimer;
  timer.SetFrequency(30);
  // An inactive timer without a period stays as it is.
  e->SetActive(false);
  EXPECT_FALSE(timer.Tick());
  // A reset leaves stepTime at -1, as the end of this test shows, so 0 here proves that the
  // inactive tick did not reset the timer.
  EXPECT_FLOAT_EQ(timer.stepTime, 0.0f);

  e->SetActive(true);
  // The period is not there right after SetFrequency; ticking lets the timer take it from the
  // frequency.
  for (int32_t f = 0; f < 5; ++f) timer.Tick();
  ASSERT_TRUE(timer.HasPeriod());
  // Set to a value other than zero so that clearing it can be seen below.
  timer.carry = 0.01f;
  e->SetActive(false);
  EXPECT_FALSE(timer.Tick());
  EXPECT_FLOAT_EQ(timer.stepTime, -1.0f);
  EXPECT_FLOAT_EQ(timer.interval, 0.0f);
  EXPECT_FLOAT_EQ(timer.accumulated, 0.0f);
  EXPECT_FLOAT_EQ(timer.carry, 0.0f);
  EXPECT_EQ(timer.registered, 1) << "the frequency function keeps it a member";
}

TEST_F(UpdateTimerTest, ForcedTickFiresEarlyAndCarriesTheTimeTaken) {
  OwnedEntity e;
  UpdateTimer& timer = e->updateTimer;
  timer.SetFrequency(2);  // half a second per update
  // Period and interval are written directly, so the first due time is exactly half a second away.
  timer.period = 0.5f;
  timer.interval = 0.5f;
  timer.accumulated = 0.0f;

  EXPECT_FALSE(timer.Tick()) << "not due";
  timer.forceNext = 1;
  EXPECT_TRUE(timer.Tick());
  // The refused tick and the forced one each add a frame of 1/60 s, so the forced update covers
  // 2/60 s.
  const float taken = 2.0f / 60.0f;
  EXPECT_EQ(timer.lagging, 1);
  EXPECT_NEAR(timer.stepTime, taken, 1e-6f);
  EXPECT_NEAR(timer.carry, taken, 1e-6f);
  EXPECT_NEAR(timer.accumulated, 0.0f, 1e-6f);
  EXPECT_EQ(timer.forceNext, 0);
  EXPECT_FLOAT_EQ(timer.interval, 0.5f) << "a forced update keeps the interval";
  EXPECT_NEAR(e->GetUpdateDeltaTime(), taken, 1e-6f);

  // The carry shortens the next due time: due at 0.5 - 2/60 of new time.
  int32_t frames = 0;
  while (!timer.Tick()) ++frames;
  // The tick that fires ends the loop without being counted, so 27 refusals plus that one make 28.
  EXPECT_EQ(frames + 1, 28);  // 28 x 1/60 > 0.5 - 2/60 > 27 x 1/60
  EXPECT_EQ(timer.lagging, 0);
  EXPECT_FLOAT_EQ(timer.carry, 0.0f);
}

TEST_F(UpdateTimerTest, SchedulerRunReturnsTheLastComponentsAnswer) {
  OwnedEntity e;
  CountingComponent first;
  CountingComponent last;
  for (CountingComponent* c : {&first, &last}) {
    c->SetEntity(e.get());
    c->Register();
  }
  last.answer = false;
  e->updateTimer.SetFrequency(1000);  // due every frame
  // A period of 1 ms is far below the 16.7 ms frame, and an interval of 0 makes the very first
  // tick due.
  e->updateTimer.period = 0.001f;
  e->updateTimer.interval = 0.0f;
  // The components answer true and then false, and the result is false; both must still have run.
  EXPECT_FALSE(RunScheduledEntity(e.get()));
  EXPECT_EQ(first.updates, 1);
  EXPECT_EQ(last.updates, 1);
  last.answer = true;
  EXPECT_TRUE(RunScheduledEntity(e.get()));
}

TEST_F(UpdateTimerTest, ReleasedEntityLeavesTheScheduler) {
  auto* e = Entity::Create("timed");
  e->updateTimer.SetFrequency(10);
  RunFrame();
  ASSERT_EQ(Scheduler().MemberCount(), 1);
  e->Release();
  RunFrame();  // the torn-down entry is not run, then taken out
  EXPECT_EQ(Scheduler().MemberCount(), 0);

  // An entity still queued when the scheduler goes is let go with it.
  auto* queued = Entity::Create("queued");
  queued->updateTimer.SetFrequency(10);
  DestroyEntityUpdateScheduler();
  // No frame ran since SetFrequency, so the entity was only in the queue and not yet a member.
  EXPECT_EQ(queued->updateTimer.registered, 0);
  queued->Release();
  // Puts back the state that SetUp left, which TearDown then takes apart.
  ASSERT_TRUE(CreateEntityUpdateScheduler());
}

}  // namespace
}  // namespace engine
