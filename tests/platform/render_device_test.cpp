#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/jobs/core_job.h"
#include "platform/render/device_services.h"
#include "platform/render/frame_record.h"

namespace engine::platform {
namespace {

class RenderDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetRenderDevice(&device); }
  void TearDown() override { SetRenderDevice(previous_); }

  RenderDevice device{640, 360};
  RenderTargetPool& pool = *device.Pool();

 private:
  RenderDevice* previous_ = nullptr;
};

TEST_F(RenderDeviceTest, OneIdGivesOneTargetWithinAFrameAndHeldTargetsStayOut) {
  device.BeginFrame(1);
  Texture* a = pool.Acquire(1, 77, true);
  Texture* again = pool.Acquire(1, 77, true);
  Texture* otherFlags = pool.Acquire(2, 77, true);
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
  FrameReport first = device.EndFrame();
  EXPECT_TRUE(first.Clean());
  EXPECT_EQ(first.targetsUsed, 3);

  // Next frame: a free target of the same kind is reused; one still held
  // from the last frame is not handed out again.
  device.BeginFrame(2);
  Texture* reused = pool.Acquire(1, 77, true);
  Texture* kept = pool.Acquire(2, 77, true);
  EXPECT_EQ(reused, a);
  EXPECT_EQ(kept, otherFlags);
  FrameReport second = device.EndFrame();
  EXPECT_EQ(second.heldTargets, 2);
  pool.SetRetained(kept, true);
  device.BeginFrame(3);
  Texture* fresh = pool.Acquire(2, 77, true);
  EXPECT_NE(fresh, kept);
  pool.Release(fresh);
  pool.Release(reused);
  FrameReport third = device.EndFrame();
  EXPECT_EQ(third.heldTargets, 0) << "a retained target is excepted from the report";
  pool.Release(kept);
  EXPECT_FALSE(kept->retained);
}

TEST_F(RenderDeviceTest, ReleasingATargetWithoutAHoldIsRefusedAndReported) {
  device.BeginFrame(1);
  Texture* unheld = pool.Acquire(1, 104, false);
  pool.Release(unheld);
  pool.Release(nullptr);
  Texture* held = pool.Acquire(1, 46, true);
  pool.Release(held);
  pool.Release(held);
  const FrameReport report = device.EndFrame();
  EXPECT_EQ(report.refusedReleases, 2);
  EXPECT_EQ(held->holdCount, 0);
  EXPECT_FALSE(report.Clean());
}

TEST_F(RenderDeviceTest, SizeKeysSelectTheSizeOfTheTargetsAcquiredUnderThem) {
  const uint64_t key = RenderTargetPool::MakeKey(256, 128);
  pool.AddKey(key);
  EXPECT_TRUE(pool.HasKey(key));
  device.BeginFrame(1);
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
  EXPECT_EQ(pool.Acquire(4, 41, false), base) << "-1 selects the base size";
  pool.PopKey();
  EXPECT_TRUE(device.EndFrame().Clean());
  pool.RemoveKey(key);
  EXPECT_FALSE(pool.HasKey(key));
}

TEST_F(RenderDeviceTest, TheFrameReadsBackAsATreeOfMarkersWithTheTargetsInside) {
  device.BeginFrame(7);
  CommandContext* context = device.Context();
  Texture* outer = pool.Acquire(1, 77, true);
  device.BeginMarker(context, 124);
  device.BeginMarker(context, 9);
  Texture* inner = pool.Acquire(0x4000002, 70, true);
  device.EndMarker(context, 9);
  device.BeginMarker(context, 74);
  pool.Release(inner);
  device.EndMarker(context, 74);
  device.EndMarker(context, 124);
  device.BeginMarker(context, 123);
  device.EndMarker(context, 123);
  pool.Release(outer);
  const FrameReport report = device.EndFrame();
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.markers, 4);
  EXPECT_EQ(report.frame, 7u);

  const FrameTree tree = BuildFrameTree(device);
  EXPECT_EQ(FormatMarkers(tree.roots), "124{9,74},123");
  const MarkerNode* nine = FindMarker(tree.roots, 9);
  ASSERT_NE(nine, nullptr);
  ASSERT_EQ(nine->targets.size(), 1u);
  EXPECT_TRUE(nine->targets[0].acquire);
  EXPECT_EQ(nine->targets[0].targetId, 70u);
  const MarkerNode* release = FindMarker(tree.roots, 74);
  ASSERT_EQ(release->targets.size(), 1u);
  EXPECT_FALSE(release->targets[0].acquire);
  EXPECT_EQ(tree.outside.size(), 2u);
}

TEST_F(RenderDeviceTest, UnbalancedMarkersAndHeldTargetsAreReportedAtTheEndOfTheFrame) {
  device.BeginFrame(1);
  CommandContext* context = device.Context();
  device.EndMarker(context, 5);  // no begin
  device.BeginMarker(context, 46);
  device.BeginMarker(context, 6);  // closed by nobody
  device.EndMarker(context, 46);
  device.BeginMarker(context, 42);  // never ended
  pool.Acquire(1, 47, true);
  const FrameReport report = device.EndFrame();
  EXPECT_EQ(report.unbalancedMarkers, 3);
  EXPECT_EQ(report.heldTargets, 1);
  EXPECT_FALSE(report.Clean());
  EXPECT_EQ(BuildFrameTree(device).strayEnds, 1);
}

TEST_F(RenderDeviceTest, QueueSyncsAreRecordedAsTheyComeWithoutPairing) {
  device.BeginFrame(1);
  device.SyncEnd(0, 0, 10);
  device.SyncBegin(0, 1, 10);
  device.SyncEnd(0, 0, 8);
  const FrameReport report = device.EndFrame();
  EXPECT_EQ(report.syncs, 3);
  EXPECT_TRUE(report.Clean());
  const RenderEvent* events = device.Events();
  int32_t found = 0;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    if (events[i].kind == RenderEventKind::SyncEnd && events[i].c == 10) ++found;
  }
  EXPECT_EQ(found, 1);
}

class TaggedJob : public RenderPassJob {
 public:
  explicit TaggedJob(uint32_t tag) : RenderPassJob(tag) {}
};

TEST_F(RenderDeviceTest, PassJobsEnterTheirWorkInFinishOrderWhateverOrderTheyRecorded) {
  ThreadPool workers("render test workers", 3, 0, 64, -1, 0, false);
  TaggedJob jobs[4] = {TaggedJob(1), TaggedJob(2), TaggedJob(3), TaggedJob(4)};
  for (int32_t round = 0; round < 20; ++round) {
    device.BeginFrame(static_cast<uint32_t>(round + 1));
    for (int32_t i = 0; i < 4; ++i) {
      jobs[i].Prepare(i, nullptr, nullptr);
      ASSERT_TRUE(jobs[i].Submit(&workers, static_cast<uint8_t>(i == 0 ? 0 : 1), nullptr));
    }
    const int32_t order[4] = {2, 0, 3, 1};
    for (int32_t i : order) ASSERT_TRUE(jobs[i].Finish());
    device.EndFrame();
    std::vector<uint32_t> work;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      if (device.Events()[i].kind == RenderEventKind::JobWork) work.push_back(device.Events()[i].a);
    }
    ASSERT_EQ(work, (std::vector<uint32_t>{3, 1, 4, 2})) << "round " << round;
  }
}

TEST_F(RenderDeviceTest, AJobRunsOnlyWhenPreparedAndFinishesOnlyWhenSubmitted) {
  TaggedJob job(9);
  device.BeginFrame(1);
  EXPECT_FALSE(job.Submit(nullptr, 0, nullptr));
  EXPECT_FALSE(job.Finish());
  job.PrepareCascade(true, 0x06, nullptr, 2, nullptr);
  EXPECT_TRUE(job.Submit(nullptr, 1, nullptr));
  EXPECT_FALSE(job.Submit(nullptr, 1, nullptr)) << "already pending";
  EXPECT_TRUE(job.Finish());
  EXPECT_FALSE(job.Finish());
  EXPECT_EQ(job.mask, 0x06u);
  device.EndFrame();
}

TEST_F(RenderDeviceTest, QueryResultsArriveOneFrameLater) {
  GpuQuery* samples = device.CreateSampleQuery();
  GpuQuery* timer = device.CreateTimerQuery();
  device.BeginFrame(1);
  samples->Begin();
  timer->Begin();
  device.Context()->DrawFullscreen();
  device.Context()->DrawFullscreen();
  timer->End();
  samples->End();
  EXPECT_FALSE(samples->IsUsable());
  device.EndFrame();
  ASSERT_TRUE(samples->IsUsable());
  EXPECT_EQ(samples->GetResult(), 4u) << "two draws, the timer's begin and end";
  EXPECT_EQ(timer->GetResult(), 2u);
  device.BeginFrame(2);
  device.EndFrame();
  EXPECT_EQ(samples->GetResult(), 4u) << "the latest result stays";
  device.ReleaseQuery(samples);
  device.ReleaseQuery(timer);
}

TEST_F(RenderDeviceTest, TexturesKeepCpuMemoryThatMapsByLevel) {
  TextureRegister textures;
  Texture* texture = textures.CreateTexture("plane", 0x10410, 1, nullptr);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->Map(0, nullptr), nullptr) << "no storage yet";
  EXPECT_FALSE(texture->SetStorage(3, 0, 4, 1));
  EXPECT_FALSE(texture->SetStorage(99, 4, 4, 1));
  const uint8_t pixels[8 * 4] = {1, 2, 3};
  ASSERT_TRUE(texture->SetStorage(3, 8, 4, 2, pixels));
  EXPECT_EQ(texture->StorageBytes(), 8u * 4u + 4u * 2u);
  int32_t pitch = 0;
  uint8_t* level0 = static_cast<uint8_t*>(texture->Map(0, &pitch));
  ASSERT_NE(level0, nullptr);
  EXPECT_EQ(pitch, 8);
  EXPECT_EQ(level0[2], 3);
  EXPECT_EQ(texture->Map(1, &pitch), nullptr) << "already mapped";
  EXPECT_TRUE(texture->Unmap());
  EXPECT_FALSE(texture->Unmap());
  uint8_t* level1 = static_cast<uint8_t*>(texture->Map(1, &pitch));
  EXPECT_EQ(level1, level0 + 32);
  EXPECT_EQ(pitch, 4);
  texture->Unmap();
  EXPECT_EQ(texture->Map(2, &pitch), nullptr);
  // A copy kept elsewhere knows the pixels changed by the version: new
  // storage and every map (a write) take a new one, reading takes none.
  const uint64_t mapped = texture->Version();
  int32_t readPitch = 0;
  EXPECT_EQ(texture->Pixels(&readPitch), level0);
  EXPECT_EQ(readPitch, 8);
  EXPECT_EQ(texture->Version(), mapped);
  ASSERT_NE(texture->Map(0, &pitch), nullptr);
  texture->Unmap();
  EXPECT_GT(texture->Version(), mapped);
  const uint64_t written = texture->Version();
  ASSERT_TRUE(texture->SetStorage(3, 8, 4, 1, pixels));
  EXPECT_GT(texture->Version(), written);
  EXPECT_TRUE(textures.SetTextureRequested("plane", true));
  EXPECT_TRUE(texture->requested);
  EXPECT_FALSE(textures.SetTextureRequested("missing", true));
  EXPECT_TRUE(textures.DestroyTexture(texture));
  EXPECT_FALSE(textures.DestroyTexture(texture));
  EXPECT_NE(textures.DefaultTexture(0), textures.DefaultTexture(1));
}

TEST_F(RenderDeviceTest, TasksCompleteOnWaitAndLocksRecordWhoHoldsThem) {
  DeviceTask* task = device.CreateTask(3);
  int32_t done = -1;
  int32_t total = -1;
  EXPECT_FALSE(task->Wait(0));
  EXPECT_FALSE(task->Step());
  task->Progress(&done, &total);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(total, 3);
  EXPECT_FALSE(task->Wait(100));  // one step per wait
  EXPECT_TRUE(task->Wait(1000));
  task->AddRef();
  EXPECT_EQ(task->Release(), 1);
  EXPECT_EQ(task->Release(), 0);

  NamedLock* lock = device.RenderLock();
  EXPECT_FALSE(lock->IsHeld());
  lock->Lock();
  EXPECT_TRUE(lock->IsHeld());
  lock->Unlock();
  SyncEvent event(true, true);
  EXPECT_TRUE(device.JobLock()->WaitForEvent(&event, "test wait"));
  EXPECT_STREQ(device.JobLock()->lastWait, "test wait");
}

TEST_F(RenderDeviceTest, ResetKeepsASizeGivenAsMinusOneAndRefusesBadSizes) {
  EXPECT_TRUE(device.Reset(800, -1, 4, nullptr, false));
  EXPECT_EQ(device.OutputWidth(), 800);
  EXPECT_EQ(device.OutputHeight(), 360);
  EXPECT_EQ(device.OutputMode(), 4);
  EXPECT_EQ(pool.GetBaseSize().width, 800);
  EXPECT_FALSE(device.Reset(0, 100, 0, nullptr, false));
  EXPECT_EQ(device.OutputWidth(), 800);
  EXPECT_EQ(device.ResetCount(), 1);
}

TEST_F(RenderDeviceTest, MipLevelsBindInsideTheTextureAndVisibilityCountsByKind) {
  Texture* texture = platform::GetTextureRegister()->CreateTexture("levels", 1, 3, nullptr);
  CommandContext* context = device.Context();
  device.BeginFrame(1);
  EXPECT_FALSE(context->SetTargetLevel(texture, 3));
  EXPECT_FALSE(context->SetTargetLevel(texture, -1));
  EXPECT_FALSE(context->SelectSourceLevel(nullptr, 0));
  const int32_t before = device.EventCount();
  EXPECT_TRUE(context->SetTargetLevel(texture, 2));
  EXPECT_EQ(context->TargetLevel(), 2);
  EXPECT_EQ(context->CurrentTargets().colours[0], texture);
  EXPECT_TRUE(context->SelectSourceLevel(texture, 1));
  context->RestoreLevels(texture);
  ASSERT_EQ(device.EventCount(), before + 3) << "refused calls record nothing";
  EXPECT_EQ(device.Events()[before].op, ContextOp::SetTargetLevel);
  EXPECT_EQ(device.Events()[before + 2].a, 3u);
  context->SetRenderTargets(texture, nullptr);
  EXPECT_EQ(context->TargetLevel(), 0);
  device.EndFrame();

  const int32_t kind14 = VisibilityRegistrationCount(14);
  const int32_t all = VisibilityRegistrationCount();
  VisibilityHandle a, b;
  RegisterVisibility(&a, 14, 0);
  RegisterVisibility(&b, 99, 0);  // a kind beyond the table counts only in the total
  EXPECT_EQ(VisibilityRegistrationCount(14), kind14 + 1);
  EXPECT_EQ(VisibilityRegistrationCount(), all + 2);
  ReleaseVisibility(&a);
  ReleaseVisibility(&b);
  ReleaseVisibility(&a);  // once only
  EXPECT_EQ(VisibilityRegistrationCount(14), kind14);
  EXPECT_EQ(VisibilityRegistrationCount(), all);
  EXPECT_EQ(a.index, -1);
}

}  // namespace
}  // namespace engine::platform
