// The scene's worlds advance in fixed steps whatever the frame time: slow
// frames take a bounded number of steps and drop the rest of their time,
// which the step record counts, and nothing falls through the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "engine/time.h"
#include "physics/physics_runtime.h"
#include "tests/physics/physics_fixture.h"

namespace engine {
namespace {

using testing_physics::MakeBox;
using testing_physics::PhysicsSceneTest;

class FixedStepTest : public PhysicsSceneTest {
 protected:
  // The scene's worlds made, with a fixed floor of 16 m whose top is at 0.
  phx::World* StartSceneWithGround() {
    StartScene();
    phx::World* world = Primary();
    if (world == nullptr) return nullptr;
    phx::Body* ground = MakeBox({0, -0.5f, 0}, {8, 0.5f, 8}, phx::MotionFixed, 2);
    world->AddBody(ground, 0);
    ground->RemoveReference();
    return world;
  }
};

TEST(FixedSteps, AFrameTakesTheStepsItsTimeGivesUpToTheBound) {
  struct Case {
    float time, owed;
    int32_t steps;
    float owedAfter, dropped;
  };
  const float s = FixedPhysicsStep;
  const Case cases[] = {
      {s, 0, 1, 0, 0},                        // one step exactly, however it rounds
      {0.5f * s, 0, 0, 0.5f * s, 0},          // a fast frame waits for the next
      {0.5f * s, 0.5f * s, 1, 0, 0},          // and the next takes the step
      {2.5f * s, 0, 2, 0.5f * s, 0},          // a slower one takes two
      {1.0f, 0, MaxStepsPerFrame, 0, 1.0f - MaxStepsPerFrame * s},  // a second: the bound, the rest dropped
      {0, 0.5f * s, 0, 0.5f * s, 0},          // no time, no step
      {std::numeric_limits<float>::infinity(), 0, MaxStepsPerFrame, 0, std::numeric_limits<float>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " s with " << c.owed << " owed");
    float owed = c.owed, dropped = -1;
    EXPECT_EQ(FixedStepsFor(c.time, &owed, &dropped), c.steps);
    EXPECT_NEAR(owed, c.owedAfter, 1e-6f);
    if (std::isinf(c.dropped)) {
      EXPECT_TRUE(std::isinf(dropped));
    } else {
      EXPECT_NEAR(dropped, c.dropped, 1e-5f);
    }
  }
}

// Crates dropped onto the ground come to rest on it at frames of 16 ms to
// a second; the steps are the fixed ones, and the time they could not cover
// is counted as dropped.
TEST_F(FixedStepTest, CratesRestOnTheGroundInSlowFrames) {
  for (float frame : {0.016f, 0.1f, 0.25f, 1.0f}) {
    SCOPED_TRACE(testing::Message() << "frames of " << frame * 1000 << " ms");
    phx::World* world = StartSceneWithGround();
    ASSERT_NE(world, nullptr);
    std::vector<phx::Body*> crates;
    for (int i = 0; i < 4; ++i) {
      phx::Body* crate = MakeBox({-3.0f + 2.0f * i, 2.0f + i, 0}, {0.5f, 0.5f, 0.5f}, phx::MotionDynamic, 2);
      world->AddBody(crate, 1);
      crates.push_back(crate);
      crate->RemoveReference();
    }
    const PhysicsStepRecord before = GetPhysicsStepRecord();
    const int32_t stepsBefore = world->steps;
    // Enough frames for 4 s of simulation at the bound.
    const int frames = static_cast<int>(std::ceil(4.0f / std::fmin(frame, MaxStepsPerFrame * FixedPhysicsStep)));
    float lowest = 10;
    for (int i = 0; i < frames; ++i) {
      PhysicsScene::RunPrimaryStep(frame);
      for (const phx::Body* c : crates) lowest = std::fmin(lowest, c->GetTransform().position.y);
    }
    for (const phx::Body* c : crates) EXPECT_NEAR(c->GetTransform().position.y, 0.5f, 0.01f) << "resting on the ground";
    EXPECT_GT(lowest, 0.45f) << "no crate sank through the ground at any frame";
    const PhysicsStepRecord& after = GetPhysicsStepRecord();
    const int64_t steps = after.steps - before.steps;
    EXPECT_EQ(steps, world->steps - stepsBefore) << "the record counts the world's steps";
    EXPECT_LE(after.mostSteps, MaxStepsPerFrame);
    // Every second of frame time is simulated or dropped, but for what is
    // owed to the next step.
    const double dropped = after.droppedTime - before.droppedTime;
    EXPECT_NEAR(dropped + static_cast<double>(steps) * FixedPhysicsStep, frames * static_cast<double>(frame),
                FixedPhysicsStep + 1e-3);
    if (frame > MaxStepsPerFrame * FixedPhysicsStep) {
      EXPECT_GT(dropped, 0.5 * frames * frame) << "most of a slow frame is dropped";
      EXPECT_GT(after.slowFrames - before.slowFrames, 0);
    } else {
      EXPECT_NEAR(dropped, 0, 1e-3) << "a frame the bound covers drops nothing";
    }
    PhysicsScene::OnSceneUnload();
  }
}

// A locked body is held where it is by the simulation, and falls again
// once unlocked (scripts lock a model's bodies through SetBodiesEnabled).
TEST_F(FixedStepTest, ALockedBodyHoldsStillUntilUnlocked) {
  StartScene();
  phx::World* world = Primary();
  ASSERT_NE(world, nullptr);
  phx::Body* crate = MakeBox({0, 3.0f, 0}, {0.5f, 0.5f, 0.5f}, phx::MotionDynamic, 2);
  world->AddBody(crate, 1);
  crate->locked = 1;
  for (int i = 0; i < 30; ++i) PhysicsScene::RunPrimaryStep(FixedPhysicsStep);
  EXPECT_NEAR(crate->GetTransform().position.y, 3.0f, 1e-4f) << "held while locked";
  crate->locked = 0;
  for (int i = 0; i < 30; ++i) PhysicsScene::RunPrimaryStep(FixedPhysicsStep);
  EXPECT_LT(crate->GetTransform().position.y, 2.0f) << "falls once unlocked";
  crate->RemoveReference();
}

// The frames of a slow machine as the program paces them: a first frame
// far shorter than a step (the world was just made), then frames of 200 ms,
// which the frame-time cap cuts to 100 ms. The world simulates each capped
// frame whole from the first (no growth from one step that leaves the
// start in slow motion), and the time the report calls dropped is what the
// world did not simulate of the real time that passed.
TEST_F(FixedStepTest, SlowFramesFromTheFirstStepTheWorldAndCountTheCapsCut) {
  struct Clock {
    int64_t now = 1'000'000'000;
    static int64_t Ticks(void* self) { return static_cast<Clock*>(self)->now; }
    static void Sleep(uint32_t ms, void* self) { static_cast<Clock*>(self)->now += int64_t{ms} * 1'000'000; }
  } clock;
  SetTimerSource(&Clock::Ticks, &clock);
  SetPacingSleepFunction(&Clock::Sleep, &clock);
  ResetFramePacing();
  phx::World* world = StartSceneWithGround();
  ASSERT_NE(world, nullptr);
  phx::Body* crate = MakeBox({0, 3.0f, 0}, {0.5f, 0.5f, 0.5f}, phx::MotionDynamic, 2);
  world->AddBody(crate, 1);
  const PhysicsStepRecord before = GetPhysicsStepRecord();
  const int32_t stepsBefore = world->steps;
  double wall = 0;
  auto frame = [&](int64_t ns) {
    clock.now += ns;
    PaceFrame();
    wall += MeasuredFrameTime;
    // As the physics module's step job runs it.
    PhysicsScene::RunPrimaryStep(FrameDeltaTime, FrameCappedTime);
  };
  frame(0);        // the first frame measures nothing
  frame(200'000);  // a loading frame of 0.2 ms
  for (int i = 0; i < 5; ++i) frame(200'000'000);  // one second at 5 frames a second
  const PhysicsStepRecord& after = GetPhysicsStepRecord();
  const double simulated = static_cast<double>(world->steps - stepsBefore) * FixedPhysicsStep;
  EXPECT_NEAR(simulated, 5 * 0.1, FixedPhysicsStep + 1e-3) << "each 200 ms frame simulates the cap's 100 ms";
  // Half a second of free fall from 3 m takes it down by more than a metre.
  EXPECT_LT(crate->GetTransform().position.y, 2.0f) << "the crate falls within the first second";
  const double dropped = after.droppedTime - before.droppedTime;
  EXPECT_NEAR(dropped, wall - simulated, FixedPhysicsStep + 1e-3) << "dropped is real time less simulated time";
  EXPECT_GT(dropped, 0.4) << "the cap's cut of every 200 ms frame is counted";
  crate->RemoveReference();
  PhysicsScene::OnSceneUnload();
  SetPacingSleepFunction(nullptr);
  SetTimerSource(nullptr);
  ResetFramePacing();
}

}  // namespace
}  // namespace engine
