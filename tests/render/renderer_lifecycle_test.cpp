/*
 * Drives the renderer through initialization, start, activation, device reset, stop and
 * deactivation, and checks what each stage leaves behind. The device task made during
 * initialization is waited for by activation, which reports progress through an installed sink.
 * Other tests compare the exact order of module steps recorded for a stage, count the textures
 * streaming makes, and follow the mirror view's slot. Stages are called in the order the renderer
 * expects, and the recorded steps are read before the next frame starts a new list.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "render_fixture.h"

namespace engine::testing {
namespace {

// Keeps the reports in order and counts the ends, so a missing, repeated or extra call shows up in
// the comparison.
struct RecordedProgress : DeviceTaskProgress {
  std::vector<std::pair<int32_t, int32_t>> reports;
  int32_t ends = 0;
  void Report(int32_t done, int32_t total) override { reports.emplace_back(done, total); }
  void End() override { ++ends; }
};

class RendererLifecycleTest : public RenderFixture {};

TEST_F(RendererLifecycleTest, ActivationWaitsForTheDeviceTaskReportingProgress) {
  DeviceChangeRequests requests;
  RecordedProgress progress;
  renderer->changeRequests = &requests;
  renderer->taskProgress = &progress;
  // A task of three steps needs three waits. The first two time out and report 1 of 3 and 2 of 3;
  // the third finishes and gives the end instead of a report.
  renderer->deviceTaskSteps = 3;
  ASSERT_TRUE(renderer->Initialize(true));
  ASSERT_NE(renderer->PendingDeviceTask(), nullptr);

  EXPECT_TRUE(renderer->Activate());
  EXPECT_EQ(renderer->auxMode, 2);
  EXPECT_EQ(requests.syncCheckPending, 1);
  EXPECT_EQ(requests.displayChangePending, 1);
  // One step a wait: two waits that did not finish are reported, then the end.
  EXPECT_EQ(progress.reports, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}}));
  EXPECT_EQ(progress.ends, 1);
  EXPECT_EQ(renderer->PendingDeviceTask(), nullptr);
  renderer->WaitForDeviceTask();  // nothing left to wait for
  EXPECT_EQ(progress.ends, 1);

  // A failed reset changes nothing; a good one waits and makes a new task.
  EXPECT_FALSE(renderer->OnDeviceReset(false));
  EXPECT_EQ(renderer->PendingDeviceTask(), nullptr);
  const uint32_t frames = device.FrameCounter();
  EXPECT_TRUE(renderer->OnDeviceReset(true));
  EXPECT_NE(renderer->PendingDeviceTask(), nullptr);
  EXPECT_EQ(device.FrameCounter(), frames + 1);  // the empty frame
  renderer->Deinitialize();
  EXPECT_EQ(renderer->PendingDeviceTask(), nullptr);
  // Both objects are locals of this test, while the renderer belongs to the fixture and outlives
  // them, so its pointers are cleared before they dangle.
  renderer->changeRequests = nullptr;
  renderer->taskProgress = nullptr;
}

TEST_F(RendererLifecycleTest, WithoutRenderingThereIsNoTaskAndStopReleasesTheStreamsTextures) {
  ASSERT_TRUE(renderer->Initialize(false));
  EXPECT_EQ(renderer->PendingDeviceTask(), nullptr);
  EXPECT_TRUE(renderer->Activate());  // no task: no wait

  // Serves as a distinct non-null address to compare. There is no ThreadPool behind it, so the
  // test holds only while Start and Stop do not reach through the pointer.
  ThreadPool* pool = reinterpret_cast<ThreadPool*>(&device);
  EXPECT_TRUE(renderer->Start(pool));
  EXPECT_EQ(renderer->StartedWorkers(), pool);
  platform::Texture* back = device.BackBuffer();
  // The back buffer needs a real size before it can be streamed; the copies are made from it.
  ASSERT_TRUE(back->SetStorage(1, 4, 4, 1));
  renderer->SetStreamCallbacks([](const uint8_t*, int32_t, int32_t, int32_t) {}, [] { return 2; });
  const int32_t before = platform::GetTextureRegister()->TextureCount();
  renderer->StreamOutput(back, true);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), before + 3);  // the copy, the reduced target, the staging
  renderer->Stop();
  // Stop must give back all three streaming textures, which returns the register to its earlier
  // count.
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), before);
  EXPECT_EQ(renderer->StartedWorkers(), nullptr);
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(RendererLifecycleTest, TheLifecycleStartsAndStopsTheModulesThatDrawThroughTheDevice) {
  using S = RenderStep;
  BeginFrame(1);  // a fresh event list for each stage
  ASSERT_TRUE(renderer->Initialize(false));
  EXPECT_EQ(Steps(), (std::vector<S>{S::TextureFrameHook, S::CompanionRegister}));
  EndFrame();
  BeginFrame(2);
  ASSERT_TRUE(renderer->Start(nullptr));
  EXPECT_EQ(Steps(), (std::vector<S>{S::EffectDeviceAcquire, S::ParticleStart, S::EffectHelpersStart}));
  EndFrame();
  BeginFrame(3);
  // The flag is used up by activation: set to 1 here, it must read 0 afterwards.
  renderer->activationFlag = 1;
  ASSERT_TRUE(renderer->Activate());
  EXPECT_EQ(Steps(), (std::vector<S>{S::SceneActivation, S::SceneActivation, S::SceneActivation, S::CompanionReset}));
  EXPECT_EQ(renderer->activationFlag, 0);
  EndFrame();
  renderer->Stop();  // its empty frame starts the event list anew
  // The order matters as much as the set: the comparison fails if, say, the effect device were
  // released before the helpers stop.
  EXPECT_EQ(Steps(), (std::vector<S>{S::ParticleStop, S::EffectHelpersStop, S::EffectDeviceRelease,
                                     S::RenderDataReset, S::EffectSystemClear}));

  // A good device reset resumes the device under the device lock.
  const int32_t resumes = device.resumes;
  EXPECT_TRUE(renderer->OnDeviceReset(true));
  EXPECT_EQ(device.resumes, resumes + 1);
  EXPECT_FALSE(journal.DeviceLock()->IsHeld());
  renderer->Deinitialize();
}

TEST_F(RendererLifecycleTest, TheMirrorViewKeepsOneSlotUntilTheRendererDeactivates) {
  ViewSet set;
  renderer->activeCamera = nullptr;
  EXPECT_EQ(renderer->SetupMirrorView(&set), -1) << "no camera, no view";
  renderer->activeCamera = &camera;
  // The mirror texture follows this size: 640 wide gives the 320 expected below, a scale of one
  // half.
  ASSERT_TRUE(renderer->SetOutputSize(640, 400));
  const int32_t index = renderer->SetupMirrorView(&set);
  ASSERT_GE(index, 0);
  const ViewRecord* view = set.View(index);
  EXPECT_EQ(view->viewFlags, 0x130063u);
  EXPECT_EQ(view->secondFlags & 2u, 2u);
  const int32_t slot = renderer->MirrorSlot();
  ASSERT_GE(slot, 0);
  EXPECT_EQ(view->renderTextureIndex, slot);
  Texture* texture = renderer->GetRenderTexture(slot);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->Width(), 320) << "the output's size times the mirror scale";
  EXPECT_EQ(view->camera.nearDistance, Renderer::MirrorNear);

  // Clearing the set drops the view but not the slot, which the renderer holds. The second setup
  // must therefore find the slot and make no other.
  set.Clear();
  renderer->SetupMirrorView(&set);
  EXPECT_EQ(renderer->MirrorSlot(), slot) << "made once";
  const int32_t frames = static_cast<int32_t>(device.FrameCounter());
  renderer->Deactivate();
  EXPECT_EQ(renderer->MirrorSlot(), -1);
  // Deactivation forgets the slot at once but only requests its release, so the slot can still be
  // looked up here. The call at the end of the test frees it.
  EXPECT_EQ(renderer->renderTextureSlots.At(slot)->releaseRequested, 1);
  EXPECT_EQ(static_cast<int32_t>(device.FrameCounter()), frames) << "no empty frame outside output mode 4";
  // The slot is already given up, so this second deactivation isolates the effect of the output
  // mode: one more frame.
  device.SetOutputMode(4);
  renderer->Deactivate();
  EXPECT_EQ(static_cast<int32_t>(device.FrameCounter()), frames + 1);
  renderer->ReleaseAllRenderTextureSlots();
}

}  // namespace
}  // namespace engine::testing
