#include <gtest/gtest.h>

#include <cstdint>

#include "core/time_units.h"
#include "render/frame/pass_statistics.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

using platform::RenderDevice;

class PassStatisticsTest : public RenderFixture {
 protected:
  void TearDown() override {
    ReleasePassStatisticsSlots(slots, &device);
    RenderFixture::TearDown();
  }

  // One measured step: sample slot, then timer, `draws` draws, closed in
  // reverse. On the recording device the sample query counts the timer's
  // two events too, and the timer one tick per draw.
  void Measure(int32_t step, int32_t pixels, int32_t draws) {
    ASSERT_TRUE(OpenSampleSlot(slots.samples[step], &device, pixels));
    ASSERT_TRUE(OpenTimerSlot(slots.timers[step], &device, device.GetGpuTicksPerSecond()));
    for (int32_t i = 0; i < draws; ++i) device.Context()->DrawFullscreen();
    CloseSlot(slots.timers[step]);
    CloseSlot(slots.samples[step]);
  }

  PassStatisticsSlots slots;
};

TEST_F(PassStatisticsTest, GatherSumsTheFourStepsFromTheLastFrameAndKeepsSkippedSteps) {
  EXPECT_EQ(GatherPassStatistics(slots).passCoverage, 0.0f) << "no queries yet";
  BeginFrame(1);
  // draws per step give samples draws + 2: 2, 3, 4, 6 samples over 2 pixels.
  const int32_t draws[MeasuredStepCount] = {0, 1, 2, 4};
  for (int32_t step = 0; step < MeasuredStepCount; ++step) Measure(step, 2, draws[step]);
  PassStatistics same = GatherPassStatistics(slots);
  EXPECT_EQ(same.passCoverage, 0.0f) << "results arrive a frame late";
  EndFrame();

  PassStatistics first = GatherPassStatistics(slots);
  EXPECT_FLOAT_EQ(first.passCoverage, 1.0f + 1.5f + 2.0f + 3.0f);
  EXPECT_EQ(GetPassCoverage(), first.passCoverage);
  const float tick = core::TimeUnitsPerSecond / static_cast<float>(device.GetGpuTicksPerSecond());
  EXPECT_FLOAT_EQ(first.passGpuTime, 7.0f * tick);

  // The next frame measures step 3 alone, at a larger target: the others
  // keep their last results and divisors.
  BeginFrame(2);
  Measure(3, 12, 4);
  EndFrame();
  PassStatistics second = GatherPassStatistics(slots);
  EXPECT_FLOAT_EQ(second.passCoverage, 1.0f + 1.5f + 2.0f + 0.5f);
  EXPECT_FLOAT_EQ(second.passGpuTime, first.passGpuTime);
}

TEST_F(PassStatisticsTest, SlotsStayClosedWithoutDeviceOrWhileTheQueryIsInFlight) {
  SampleCountSlot sample;
  EXPECT_FALSE(OpenSampleSlot(sample, nullptr, 100));
  EXPECT_EQ(sample.query, nullptr);
  EXPECT_EQ(sample.open, 0);
  CloseSlot(sample);  // never opened: nothing to end

  BeginFrame(1);
  Measure(1, 4, 1);
  // Until the frame ends, the query's result is in flight: no new opening,
  // and the divisor stays that of the opening that counted.
  EXPECT_FALSE(OpenSampleSlot(slots.samples[1], &device, 1000));
  EXPECT_EQ(slots.samples[1].open, 0);
  EXPECT_EQ(slots.samples[1].pixelCount, 4);
  EndFrame();
  EXPECT_FLOAT_EQ(GatherPassStatistics(slots).passCoverage, 3.0f / 4.0f);

  ReleaseQuerySlot(slots.samples[1], &device);
  EXPECT_EQ(slots.samples[1].query, nullptr);
  EXPECT_EQ(GatherPassStatistics(slots).passCoverage, 0.0f) << "a released slot reads 0";
  ASSERT_TRUE(OpenSampleSlot(slots.samples[1], &device, 4)) << "a new query at the next opening";
  EXPECT_NE(slots.samples[1].query, nullptr);
  CloseSlot(slots.samples[1]);
}

TEST_F(PassStatisticsTest, ZeroDivisorsContributeNothingAndTopBitFrequenciesStayPositive) {
  BeginFrame(1);
  Measure(0, 0, 3);
  Measure(2, 1, 3);
  EndFrame();
  slots.timers[2].ticksPerSecond = uint64_t{1} << 63;
  slots.timers[0].ticksPerSecond = 0;
  const PassStatistics s = GatherPassStatistics(slots);
  EXPECT_FLOAT_EQ(s.passCoverage, 5.0f) << "step 0's zero pixel count gives 0";
  EXPECT_GT(s.passGpuTime, 0.0f);
  EXPECT_LT(s.passGpuTime, 1e-9f);
}

TEST_F(PassStatisticsTest, TheFrameGathersWhileRenderingSlotZeroAndBudgetsTheNextFrame) {
  PassStatisticsSlots& global = GetPassStatisticsSlots();
  BeginFrame(100);
  ASSERT_TRUE(OpenSampleSlot(global.samples[1], &device, 1));
  ASSERT_TRUE(OpenTimerSlot(global.timers[1], &device, device.GetGpuTicksPerSecond()));
  for (int32_t i = 0; i < 8; ++i) device.Context()->DrawFullscreen();
  CloseSlot(global.timers[1]);
  CloseSlot(global.samples[1]);
  EndFrame();

  Frame(1);
  EXPECT_FLOAT_EQ(renderer->passCoverage, 10.0f);
  EXPECT_EQ(GetPassCoverage(), renderer->passCoverage);
  EXPECT_GT(renderer->passGpuTime, 0.0f);
  ReleasePassStatisticsSlots(global, &device);
}

}  // namespace
}  // namespace engine::testing
