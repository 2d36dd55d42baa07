/*
 * Drives the jobs that run around a frame: rendering under the journal's lock, the scene update
 * and its finish, the value fade, and small device, world and periodic jobs. Tests fill a job's
 * public fields and function pointers by hand and mostly call Run on the test thread, so results
 * can be read as soon as it returns; the link test goes through a thread pool instead. The
 * callbacks capture nothing, so they report through a context pointer, statics or globals that the
 * tests clear first. Several tests also swap process-wide state, such as the view settings, the
 * fade, the mode flags or the installed journal, and put the earlier value back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "engine/jobs/core_job.h"
#include "render/scene/frame_jobs.h"
#include "render/viewsettings/render_services.h"
#include "render/viewsettings/view_settings_stack.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class RenderFrameJobTest : public RenderFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the raw renderer pointer is read from its owner
    // just below.
    RenderFixture::SetUp();
    job.device = &device;
    job.renderer = renderer.get();
    job.scene = &scene;
    // The lambda captures nothing, so the fixture reaches it through prepareContext. Clearing the
    // set first lets a second Run start from no views instead of adding to those of the run
    // before.
    job.prepareViews = [](void* context) {
      auto* self = static_cast<RenderFrameJobTest*>(context);
      self->views.Clear();
      self->renderer->SetupViews(&self->views, false);
    };
    job.prepareContext = this;
  }

  RenderFrameJob job;
  SceneFrameState scene;
};

TEST_F(RenderFrameJobTest, TheRenderFrameJobRendersTheFrameUnderTheRenderLock) {
  EXPECT_EQ(job.queueWord, 2u);
  EXPECT_EQ(job.priority, 2);
  job.optionalPassWord = 1;
  job.Run();
  // The job notes during the run whether the lock was held, since afterwards the test can see only
  // that it is free again.
  EXPECT_TRUE(job.renderedUnderLock);
  EXPECT_FALSE(journal.RenderLock()->IsHeld());
  EXPECT_EQ(job.rendering, 0);
  EXPECT_EQ(job.frameCounter, 1u);
  const FrameReport& report = journal.LastReport();
  EXPECT_EQ(report.frame, 1u);
  // A loose lower bound that proves the ordinary passes ran; the video path in a later test leaves
  // 0 markers.
  EXPECT_GT(report.markers, 30);
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(job.alternativeFrame, 0);
}

// The colour grading of the global view settings (a change of the frame's
// row) is applied by the frame, not before it.
TEST_F(RenderFrameJobTest, TheFrameAppliesTheViewSettingsOfItsRow) {
  render::ViewSettingsStack* previous = render::GlobalViewSettings;
  // A stack of the test's own keeps the preset and the pushed change away from whatever stack was
  // installed before; that pointer is put back at the end.
  render::GlobalViewSettings = new render::ViewSettingsStack();
  render::ColorGradingService::Global().Reset();
  DocumentTable grade;
  grade.SetChild("kind", DocumentNode::FromString("ColorGrading"));
  grade.SetChild("curves", DocumentNode::FromBool(true));
  ASSERT_NE(render::GlobalViewSettings->RegisterPreset("grade", grade), nullptr);
  ASSERT_TRUE(render::GlobalViewSettings->Push("grade", 0.0f, 0));
  // Push only queues the change: one is pending while the grading service still reads disabled.
  // What is seen enabled after Run must therefore have been applied by the frame.
  EXPECT_EQ(render::GlobalViewSettings->PendingChanges(1).size(), 1u);
  EXPECT_FALSE(render::ColorGradingService::Global().Last(0).enabled);
  job.Run();
  EXPECT_TRUE(render::GlobalViewSettings->PendingChanges(1).empty());
  EXPECT_TRUE(render::ColorGradingService::Global().Last(0).enabled);
  EXPECT_EQ(render::ColorGradingService::Global().Last(0).presetId, render::ViewSettingsStack::PresetIdOfName("grade"));
  render::GlobalViewSettings->Release();
  render::GlobalViewSettings = previous;
  // The service is global and outlives the test, so the applied grade is cleared again.
  render::ColorGradingService::Global().Reset();
}

// A source that never ends and counts its decodes, enough to tell that the video path ran once.
class FakeVideo : public VideoFrameSource {
 public:
  bool Finished() const override { return false; }
  bool Stopped() const override { return false; }
  void Stop() override {}
  void DecodeFrame(platform::CommandContext*, uint32_t, VideoPlane* const[4], const float[2]) override { ++decoded; }
  int decoded = 0;
};

TEST_F(RenderFrameJobTest, TheAlternativeWordRunsTheVideoRendererInstead) {
  FakeVideo video;
  renderer->videoPlayer = &video;
  job.alternativeWord = 1;
  job.Run();
  EXPECT_EQ(video.decoded, 1);
  EXPECT_EQ(job.alternativeFrame, 1);
  // No marker at all shows that the scene passes were skipped, not run in addition to the video.
  EXPECT_EQ(journal.LastReport().markers, 0);
}

// Writes its release and its destruction to one log, so their order can be compared. The log must
// outlive the object because the destructor writes to it too.
class Released : public ReleasedObject {
 public:
  Released(bool remove, std::vector<std::string>* log) : remove_(remove), log_(log) {}
  ~Released() override { log_->push_back("deleted"); }
  bool ShouldDelete() const override { return remove_; }
  void ReleaseObject() override { log_->push_back(remove_ ? "release doomed" : "release kept"); }

 private:
  bool remove_;
  std::vector<std::string>* log_;
};

TEST_F(RenderFrameJobTest, ObjectsReleasedDuringTheFrameAreReleasedAndDeletedWhenAsked) {
  std::vector<std::string> log;
  // Ownership differs between the two objects. The doomed one is deleted by the frame and must not
  // be touched after Run; this one is released but not deleted, so the test keeps the pointer and
  // deletes it itself.
  Released* kept = new Released(false, &log);
  ASSERT_TRUE(scene.AddReleased(new Released(true, &log)));
  ASSERT_TRUE(scene.AddReleased(kept));
  scene.perFrameFlag = 1;
  job.Run();
  // Objects are handled in the order they were added, and the first is deleted before the second
  // is released.
  EXPECT_EQ(log, (std::vector<std::string>{"release doomed", "deleted", "release kept"}));
  EXPECT_EQ(scene.released.count, 0);
  EXPECT_EQ(scene.perFrameFlag, 0);
  // Deleting adds one more "deleted" to the log, so this has to stay below the comparison.
  delete kept;
}

TEST_F(RenderFrameJobTest, ARemovedObjectIsNotReleasedAndRemovingAnAbsentOneChangesNothing) {
  std::vector<std::string> log;
  // Objects on the stack are possible here because ShouldDelete answers false, so the frame does
  // not try to delete them.
  Released first(false, &log);
  Released second(false, &log);
  ASSERT_TRUE(scene.AddReleased(&first));
  ASSERT_TRUE(scene.AddReleased(&second));
  EXPECT_TRUE(scene.RemoveReleased(&first));
  EXPECT_FALSE(scene.RemoveReleased(&first));
  EXPECT_EQ(scene.released.count, 1);
  // The remaining object moves down to index 0; the list keeps no gap.
  EXPECT_EQ(ArrayAt<ReleasedObject*>(scene.released, 0), &second);
  scene.perFrameFlag = 1;
  job.Run();
  // Both objects would log the same text, so it is the single entry, together with the slot check
  // above, that shows the second was released and the first was not.
  EXPECT_EQ(log, (std::vector<std::string>{"release kept"}));
}

TEST(RenderFrameJobLinkTest, TheJobWaitsForTheFrameStartNodeUnlessFrameModeBit256IsSet) {
  ThreadPool pool("render link test", 1, 0, 16, -1, 0, false);
  CountedJobNode frameStart;
  RenderFrameJob job;  // no device: its run does nothing
  job.frameStartNode = &frameStart;
  // With expected at 1, the single submission further down is enough to complete this node.
  frameStart.expected = 1;
  const uint32_t savedMode = FrameModeFlags;

  // The flag is set before Reset and Prepare so that the whole cycle sees it. The frame-start node
  // has not been submitted at this point, so a link to it would keep the job from completing.
  FrameModeFlags = savedMode | FrameModeReduced;
  job.Reset();
  job.Prepare();
  ASSERT_TRUE(pool.Submit(&job));
  EXPECT_TRUE(pool.WaitForNode(&job)) << "no link while bit 256 is set";

  FrameModeFlags = savedMode & ~FrameModeReduced;
  job.Reset();
  // Both nodes are reset before the second Prepare, since the job is still completed from the
  // first round and the new link needs a node that has yet to complete.
  frameStart.Reset();
  job.Prepare();
  ASSERT_TRUE(pool.Submit(&job));
  EXPECT_FALSE(job.IsCompleted()) << "waits for the frame-start node";
  ASSERT_TRUE(pool.Submit(&frameStart));
  EXPECT_TRUE(pool.WaitForNode(&job));
  FrameModeFlags = savedMode;
}

TEST(ValueFadeTest, AFadeMovesLinearlyAndLandsExactlyOnItsTarget) {
  ValueFade fade;
  fade.currentValue = 2.0f;
  // The arguments are start time, duration and target. From 2 towards 6 over 4 units, time 11 is a
  // quarter of the way: 2 + (6 - 2) * 1/4 = 3.
  fade.Start(10.0f, 4.0f, 6.0f);
  fade.Advance(9.0f);
  EXPECT_FLOAT_EQ(fade.currentValue, 2.0f) << "before the start";
  fade.Advance(11.0f);
  EXPECT_FLOAT_EQ(fade.currentValue, 3.0f);
  EXPECT_EQ(fade.active, 1);
  fade.Advance(14.0f);
  // Compared exactly, unlike the step before: at 10 + 4 = 14 the value is the target itself, with
  // no rounding left over from the interpolation.
  EXPECT_EQ(fade.currentValue, 6.0f);
  EXPECT_EQ(fade.active, 0);
  fade.Advance(20.0f);
  EXPECT_EQ(fade.currentValue, 6.0f);
  // A zero duration lands inside Start, without an Advance.
  fade.Start(20.0f, 0.0f, 1.0f);
  EXPECT_EQ(fade.currentValue, 1.0f);
}

TEST(ValueFadeTest, TheFadeServiceLimitsItsTargetAndLandsANegativeDurationAtTheNextStep) {
  // The service works on one global fade, so a copy is taken here and written back through the
  // returned reference at the end.
  const ValueFade saved = GetValueFade();
  GetValueFade() = ValueFade{};
  // The rows are chosen so that a missing limit would show: unlimited, the first would give 1.5,
  // the second 1.5 * 1/2 = 0.75 and the third -3. The last steps at the start time itself, where a
  // negative duration already counts as over.
  const struct {
    float target, duration, stepAt, value;
  } cases[] = {
      {1.5f, 2.0f, 12.0f, 1.0f},   // limited to 1, landed after the duration
      {1.5f, 2.0f, 11.0f, 0.5f},   // half way from 0
      {-3.0f, 1.0f, 20.0f, 0.0f},  // a target not positive is 0
      {0.25f, -1.0f, 10.0f, 0.25f},
  };
  for (const auto& c : cases) {
    // A fade begins at the current value, so the result of the previous row would otherwise carry
    // over into this one.
    GetValueFade().currentValue = 0.0f;
    // Target comes before duration here, the reverse of ValueFade::Start. Even a negative duration
    // waits for StepFade, whereas a zero duration given to Start lands at once.
    StartFade(10.0f, c.target, c.duration);
    EXPECT_EQ(GetFadeValue(), 0.0f) << "nothing moves before a step";
    StepFade(c.stepAt);
    EXPECT_FLOAT_EQ(GetFadeValue(), c.value) << c.target << " " << c.duration;
  }
  EXPECT_EQ(GetValueFade().active, 0);
  GetValueFade() = saved;
}

// At namespace scope because the step callbacks capture nothing; a test clears it before
// recording.
std::vector<std::string> g_steps;

TEST(SceneUpdateJobTest, ARunTakesItsStepsInOrderAndFinishPublishesThenSignals) {
  g_steps.clear();
  platform::RenderDevice device(320, 200);
  SceneUpdateJob job;
  job.device = &device;
  SceneUpdateServices& s = job.services;
  s.deltaTime = [](void*) { return 0.5f; };
  s.advanceScene = [](void*, float) { g_steps.push_back("advance"); };
  s.firstView = [](void*, float* fov, float* aspect) {
    *fov = 1.0f;
    *aspect = 2.0f;
    return true;
  };
  s.setProjection = [](void*, float) { g_steps.push_back("projection"); };
  // Answers true for index 0 alone, so two views are visited but viewsUpdated ends at 1.
  s.updateView = [](void*, int32_t index) {
    g_steps.push_back("view " + std::to_string(index));
    return index == 0;
  };
  s.sceneGraphUpdate = [](void*) { g_steps.push_back("graph"); };
  s.storeFrameData = [](void*, SceneFrameContext*) { g_steps.push_back("store"); };
  s.modeStep = [](void*, uint32_t, float) -> uint32_t {
    g_steps.push_back("mode");
    return 0;
  };
  s.objectListUpdate = [](void*, float) { g_steps.push_back("objects"); };
  s.emitterShapeStep = [](void*) { g_steps.push_back("emitters"); };
  s.effectRegistryStep = [](void*) { g_steps.push_back("effects"); };
  // The count is raised together with the slot, as it tells the run how many entries to call. Both
  // functions are registered last yet run in the middle: the frame function before the graph, the
  // contributor between graph and store.
  job.frameFunctions[job.frameFunctionCount++] = [](void*) { g_steps.push_back("frame function"); };
  job.contributors[job.contributorCount++] = [](SceneFrameContext*) { g_steps.push_back("contributor"); };
  // An empty body is enough, since the test looks only at which of the two members holds a
  // callable: the run moves it from pending to active.
  job.pendingCallable = [] {};
  job.deviceFrameBlock[1] = 3.0f;

  job.Run();
  const std::vector<std::string> expected = {"advance", "projection", "view 0", "view 1", "frame function", "graph",
                                             "contributor", "store", "mode", "objects", "emitters", "effects"};
  EXPECT_EQ(g_steps, expected);
  EXPECT_FLOAT_EQ(job.frameContext.deltaTime, 0.5f);
  // The stored angle is widened by the aspect. With 1.0 and 2.0 from firstView, tan(0.5) is about
  // 0.546, doubled 1.093, and twice its arc tangent is about 1.659.
  EXPECT_FLOAT_EQ(job.frameContext.fieldOfView, 2.0f * std::atan(std::tan(0.5f) * 2.0f));
  EXPECT_EQ(job.frameContext.viewsUpdated, 1);
  EXPECT_FLOAT_EQ(platform::GetTextureRegister()->lastDeltaTime, 0.5f);
  EXPECT_EQ(device.frameBlock[1], 3.0f);
  EXPECT_FALSE(static_cast<bool>(job.pendingCallable));
  EXPECT_TRUE(static_cast<bool>(job.activeCallable));
  // A wait of 0 returns at once, so it serves as a test of the signal: unset after Run, set after
  // Finish.
  EXPECT_FALSE(job.completion.Wait(0)) << "reset by the run";

  g_steps.clear();
  s.sceneExists = [](void*) { return true; };
  s.publish = [](void*, SceneFrameContext*, uint32_t, const float*) { g_steps.push_back("publish"); };
  job.Finish();
  EXPECT_EQ(g_steps, std::vector<std::string>{"publish"});
  EXPECT_TRUE(job.completion.Wait(0));
  EXPECT_EQ(job.finished, 1u);
}

TEST(EngineObjectUpdateJobTest, EveryObjectIsUpdatedOnceWithTheFrameDelta) {
  // Static so that the callback can use it without a capture; it survives a repeated run and is
  // cleared for that reason.
  static std::vector<int32_t> updated;
  updated.clear();
  EngineObjectUpdateJob job(1);
  job.count = [](void*) { return 25; };
  job.update = [](void*, int32_t index, float delta) {
    EXPECT_FLOAT_EQ(delta, 0.25f);
    updated.push_back(index);
  };
  job.deltaTime = 0.25f;
  job.LinkDependencies();
  ASSERT_EQ(job.InstanceCount(), 1);
  job.Instance(0)->Run();
  // Asserted before the loop so that the indexing below stays within the vector.
  ASSERT_EQ(updated.size(), 25u);
  for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(updated[static_cast<size_t>(i)], i);
}

// The render lock is the front end's journal's, not the device's.
TEST(SmallFrameJobTest, DeviceJobsRunUnderTheRenderLockAndThePausedWorldStandsStill) {
  static FrameJournal* lockedJournal = nullptr;
  static bool heldInside = false;
  platform::RenderDevice device(64, 64);
  FrameJournal journal(64, 64);
  // The call returns the journal installed before, which is put back before this local one is
  // destroyed.
  FrameJournal* previous = SetFrameJournal(&journal);
  lockedJournal = &journal;
  SceneUpdateJob update;
  SubmitFrameContextJob submit;
  submit.device = &device;
  submit.sceneUpdate = &update;
  // Samples the lock from inside the job, the one moment at which it should be held.
  submit.viewConsumer = [](SceneFrameContext*) { heldInside = lockedJournal->RenderLock()->IsHeld(); };
  submit.Run();
  EXPECT_TRUE(heldInside);
  EXPECT_FALSE(journal.RenderLock()->IsHeld());
  LockedDeviceStepJob step;
  step.device = &device;
  step.Run();
  EXPECT_EQ(device.maintenanceSteps, 1);
  EXPECT_FALSE(journal.RenderLock()->IsHeld());
  SetFrameJournal(previous);

  static int steps = 0;
  steps = 0;  // repeated runs count afresh
  uint8_t paused = 1;
  AdvanceWorldJob world;
  // The job keeps a pointer to the flag, so changing the local between two runs is enough to
  // resume the world.
  world.paused = &paused;
  world.stepWorld = [](float) { ++steps; };
  world.Run();
  EXPECT_EQ(steps, 0);
  paused = 0;
  world.Run();
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

int32_t g_periodicCalls = 0;
void CountPeriodic() { ++g_periodicCalls; }

TEST(PeriodicRenderNodeTest, RunsItsTableOnceEveryIntervalOfFrames) {
  g_periodicCalls = 0;
  PeriodicRenderNode node(RenderPeriodicInterval);
  node.functions[node.functionCount++] = &CountPeriodic;
  // The node counts the frames itself, one for each Run; 45 calls reach the table twice.
  for (int32_t frame = 0; frame < 45; ++frame) node.Run();
  EXPECT_EQ(node.runs, 2);
  EXPECT_EQ(g_periodicCalls, 2);
  // An interval of 0 switches the node off instead of running it in each frame.
  PeriodicRenderNode never(0);
  never.Run();
  EXPECT_EQ(never.runs, 0);
}

}  // namespace
}  // namespace engine::testing
