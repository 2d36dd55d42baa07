/*
 * Checks the render device's bookkeeping: when query results appear, how textures keep and version
 * their pixels, which sizes a reset accepts and which context calls leave an event. The fixture
 * installs its own device as the current one before a test body and puts the previous one back
 * afterwards. Frames are driven by hand with BeginFrame and EndFrame, because query results come
 * out at the end of a frame.
 */
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/jobs/core_job.h"
#include "platform/render/device_services.h"

namespace engine::platform {
namespace {

// The device is a member, so it is built before SetUp and destroyed after TearDown; the pointer
// installed for the test does not outlive it.
class RenderDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetRenderDevice(&device); }
  void TearDown() override { SetRenderDevice(previous_); }

  RenderDevice device{640, 360};

 private:
  RenderDevice* previous_ = nullptr;
};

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
  // Ending a query is not enough: its result becomes usable at EndFrame. The counts are of context
  // operations, so the outer query sees 1 + 2 + 1 = 4 and the timer just the two draws.
  EXPECT_FALSE(samples->IsUsable());
  device.EndFrame();
  ASSERT_TRUE(samples->IsUsable());
  EXPECT_EQ(samples->GetResult(), 4u) << "two draws, the timer's begin and end";
  EXPECT_EQ(timer->GetResult(), 2u);
  // Neither query runs in this frame, and that must not clear the old result.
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
  // A width of 0 and a format of 99 are refused, and no storage is made.
  EXPECT_FALSE(texture->SetStorage(3, 0, 4, 1));
  EXPECT_FALSE(texture->SetStorage(99, 4, 4, 1));
  const uint8_t pixels[8 * 4] = {1, 2, 3};
  ASSERT_TRUE(texture->SetStorage(3, 8, 4, 2, pixels));
  // One byte a texel: level 0 takes 8 * 4 = 32 bytes and level 1, half as large each way, 4 * 2 =
  // 8.
  EXPECT_EQ(texture->StorageBytes(), 8u * 4u + 4u * 2u);
  int32_t pitch = 0;
  uint8_t* level0 = static_cast<uint8_t*>(texture->Map(0, &pitch));
  ASSERT_NE(level0, nullptr);
  EXPECT_EQ(pitch, 8);
  EXPECT_EQ(level0[2], 3);
  EXPECT_EQ(texture->Map(1, &pitch), nullptr) << "already mapped";
  EXPECT_TRUE(texture->Unmap());
  EXPECT_FALSE(texture->Unmap());
  // The levels lie back to back in one block, so level 1 starts 32 bytes after level 0.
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

TEST_F(RenderDeviceTest, ResetKeepsASizeGivenAsMinusOneAndRefusesBadSizes) {
  EXPECT_TRUE(device.Reset(800, -1, 4, nullptr, false));
  EXPECT_EQ(device.OutputWidth(), 800);
  EXPECT_EQ(device.OutputHeight(), 360);
  EXPECT_EQ(device.OutputMode(), 4);
  // A refused reset changes neither the size nor the count, which stays at 1 from the call above.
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
  // The three accepted calls record one event each, at before, before + 1 and before + 2.
  ASSERT_EQ(device.EventCount(), before + 3) << "refused calls record nothing";
  EXPECT_EQ(device.Events()[before].op, ContextOp::SetTargetLevel);
  EXPECT_EQ(device.Events()[before + 2].a, 3u);
  context->SetRenderTargets(texture, nullptr);
  EXPECT_EQ(context->TargetLevel(), 0);
  device.EndFrame();

  // These counts belong to no device, so they are read first and compared by difference.
  const int32_t kind14 = VisibilityRegistrationCount(14);
  const int32_t all = VisibilityRegistrationCount();
  VisibilityHandle a, b;
  RegisterVisibility(&a, 14, 0);
  RegisterVisibility(&b, 99, 0);  // a kind beyond the table counts only in the total
  EXPECT_EQ(VisibilityRegistrationCount(14), kind14 + 1);
  EXPECT_EQ(VisibilityRegistrationCount(), all + 2);
  ReleaseVisibility(&a);
  ReleaseVisibility(&b);
  // The first release set the index to -1; without that mark this one would bring the count below
  // kind14.
  ReleaseVisibility(&a);  // once only
  EXPECT_EQ(VisibilityRegistrationCount(14), kind14);
  EXPECT_EQ(VisibilityRegistrationCount(), all);
  EXPECT_EQ(a.index, -1);
}

}  // namespace
}  // namespace engine::platform
