#include <gtest/gtest.h>

#include <atomic>

#include "core/components/animated_model.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/replicated_job.h"
#include "core/jobs/object_list_job.h"
#include "physics/physics_runtime.h"
#include "startup_seam.h"
#include "tests/support/program_modules.h"

namespace engine {
namespace {

// What the physics step saw of the shared job when it started.
struct StepProbe {
  static inline std::atomic<int> steps{0};
  static inline std::atomic<int> openInstances{0};
  static inline PhysicsStepHook chained = nullptr;

  static void BeforeStep(float dt) {
    steps.fetch_add(1);
    if (ReplicatedJob* shared = GetSharedReplicatedJob()) {
      for (int32_t i = 0; i < shared->InstanceCount(); ++i) {
        if (!shared->Instance(i)->IsCompleted()) openInstances.fetch_add(1);
      }
    }
    if (chained != nullptr) chained(dt);
  }
};

// The modules started as a run starts them publish the animated models'
// update job as the engine's shared job, and the physics step of each frame
// starts only once every instance of it has run; shutdown takes it back.
TEST(SharedReplicatedJob, TheProgramPublishesItAndThePhysicsStepRunsAfterIt) {
  QuietLog quiet;
  testing::ProgramModules program;
  ASSERT_TRUE(program.StartEnvironment());
  ASSERT_TRUE(program.StartAllModules());
  ReplicatedJob* shared = GetSharedReplicatedJob();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, GetAnimatedModelJob());
  EXPECT_GT(shared->InstanceCount(), 0);

  PhysicsRuntime& runtime = GetPhysicsRuntime();
  StepProbe::steps = 0;
  StepProbe::openInstances = 0;
  StepProbe::chained = runtime.beforeStepHook;
  runtime.beforeStepHook = &StepProbe::BeforeStep;
  const float fixedBefore = FixedFrameTime;
  SetFixedFrameTime(1.0f / 60.0f);  // every frame steps
  for (int frame = 0; frame < 4; ++frame) TickFrame();
  SetFixedFrameTime(fixedBefore);
  runtime.beforeStepHook = StepProbe::chained;

  EXPECT_EQ(StepProbe::steps.load(), 4) << "one step a frame";
  EXPECT_EQ(StepProbe::openInstances.load(), 0) << "shared instances not yet run when the step started";

  program.Stop();
  EXPECT_EQ(GetSharedReplicatedJob(), nullptr);
  EXPECT_EQ(GetAnimatedModelJob(), nullptr);
}

}  // namespace
}  // namespace engine
