/*
 * Drives the ring containers that hold ribbon points, segments and side samples, and the noise,
 * curve, box, slot and text helpers beside them, directly and without an effect or a script. Fill
 * pushes points whose x counts up from first, so an expected x tells which push survived.
 * ExpectState compares the raw slot count, head, tail and count, which pins the wrapping as well
 * as the contents. The bare point rings give their storage back with an explicit Free at the end
 * of their tests.
 */
#include "effects/ribbons/ribbon_rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "effects/records/curves.h"
#include "effects/ribbons/ribbon_module_utils.h"
#include "engine/random.h"

namespace engine {

namespace {

RibbonPoint PointAt(float x) {
  RibbonPoint point;
  point.position = {x, 0.0f, 0.0f};
  return point;
}

void Fill(RibbonPointRing& ring, int32_t n, float first = 0.0f) {
  for (int32_t i = 0; i < n; ++i) ring.PushBack(PointAt(first + static_cast<float>(i)));
}

// size counts slots and count the live points. head is the slot of the oldest point and tail that
// of the newest.
struct RingState {
  int32_t size, head, tail, count;
};

void ExpectState(const RibbonPointRing& ring, RingState expected) {
  EXPECT_EQ(ring.Size(), expected.size);
  EXPECT_EQ(ring.head, expected.head);
  EXPECT_EQ(ring.tail, expected.tail);
  EXPECT_EQ(ring.count, expected.count);
}

}  // namespace

TEST(RibbonPointRing, GrowsToFiveHundredTwelveThenOverwritesTheOldest) {
  RibbonSegment segment;
  RibbonPointRing& ring = segment.points;
  Fill(ring, 512);
  ExpectState(ring, {512, 0, 511, 512});
  // The push into a full ring lands in slot 0, over x = 0, and moves head to 1. At(0) is therefore
  // the second point pushed, x = 1.
  ring.PushBack(PointAt(1000.0f));  // the 513th
  ExpectState(ring, {512, 1, 0, 512});
  EXPECT_EQ(ring.Slot(0).position.x, 1000.0f);
  EXPECT_EQ(ring.At(0).position.x, 1.0f);
  EXPECT_EQ(ring.At(511).position.x, 1000.0f);

  // Not full but at 512 slots: the tail wraps, nothing is dropped.
  RibbonPointRing wrap;
  Fill(wrap, 512);
  // Five pops leave 507 points with head at 5 and tail still at 511, so the next push goes to slot
  // 0 and makes 508.
  for (int32_t i = 0; i < 5; ++i) wrap.PopFront();
  wrap.PushBack(PointAt(2000.0f));
  ExpectState(wrap, {512, 5, 0, 508});
  EXPECT_EQ(wrap.At(0).position.x, 5.0f);

  // PopBack at tail 0 of a wrapped ring goes to the last slot.
  EXPECT_EQ(wrap.PopBack(), 507);
  ExpectState(wrap, {512, 5, 511, 507});
  wrap.points.Free(RibbonPointElementWord);
}

TEST(RibbonPointRing, PopsOnEmptyRingsDoNothingAndAPushAfterPopBackLandsAtTheEnd) {
  RibbonPointRing ring;
  ring.PopFront();
  EXPECT_EQ(ring.PopBack(), 0);
  // An empty ring keeps tail at -1, one before slot 0, where the first push goes.
  ExpectState(ring, {0, 0, -1, 0});

  Fill(ring, 4);
  ring.PopBack();
  ring.PushBack(PointAt(9.0f));
  ASSERT_EQ(ring.count, 4);
  EXPECT_EQ(ring.At(3).position.x, 9.0f);
  EXPECT_EQ(ring.tail, 3);

  for (int32_t i = 0; i < 4; ++i) ring.PopFront();
  // Emptying by pops rewinds head to 0 and tail to -1 but keeps the four slots in use; Clear below
  // also takes the size to 0.
  ExpectState(ring, {4, 0, -1, 0});
  ring.PushBack(PointAt(7.0f));
  EXPECT_EQ(ring.At(0).position.x, 7.0f);
  ring.Clear();
  ExpectState(ring, {0, 0, -1, 0});
  EXPECT_GE(ring.points.capacity, 4);  // the storage stays for reuse
  ring.points.Free(RibbonPointElementWord);
}

TEST(RibbonSegmentRing, AppendPopAndStripVertexCount) {
  RibbonSegmentRing ring;
  RibbonSegment two;
  Fill(two.points, 2);
  RibbonSegment one;
  Fill(one.points, 1);
  RibbonSegment five;
  Fill(five.points, 5);
  ring.Append(two);
  ring.Append(one);
  ring.Append(five);
  EXPECT_EQ(ring.count, 3);
  // Two points count 4 vertices and five count 7, which is the number of points plus 2.
  EXPECT_EQ(ring.CountStripVertices(), 4 + 7);  // the single point draws nothing
  EXPECT_EQ(ring.At(2).points.At(4).position.x, 4.0f);
  EXPECT_NE(ring.At(2).points.points.items, five.points.points.items);  // copied, not shared

  ring.PopOldest();
  EXPECT_EQ(ring.count, 2);
  EXPECT_EQ(ring.At(0).points.count, 1);
  EXPECT_EQ(ring.CountStripVertices(), 7);
  // The first two pops take the last two segments; the third meets an empty ring.
  ring.PopOldest();
  ring.PopOldest();
  ring.PopOldest();  // empty: nothing
  EXPECT_EQ(ring.count, 0);
  EXPECT_EQ(ring.head, 0);
  // Unlike an empty point ring, whose tail is -1, an empty segment ring has tail 0.
  EXPECT_EQ(ring.tail, 0);
  ring.ClearAll();
  EXPECT_EQ(ring.Size(), 0);
  EXPECT_EQ(two.ModifierState(3), nullptr);  // a fourth modifier has no state
}

TEST(RibbonSideRing, RawSamplesDropFromEitherEnd) {
  RibbonSideRing ring;
  for (int32_t i = 0; i < 4; ++i) ring.PushRaw({static_cast<float>(i), 0.0f, 0.0f});
  // Dropping x = 0 from the old end and x = 3 from the new end leaves 1 and 2.
  ring.DropOldest();
  ASSERT_EQ(ring.count, 3);
  EXPECT_EQ(ring.At(0).position.x, 1.0f);
  ring.DropNewest();
  ASSERT_EQ(ring.count, 2);
  EXPECT_EQ(ring.At(1).position.x, 2.0f);
  ring.DropNewest();
  ring.DropNewest();
  ring.DropOldest();  // empty: nothing
  EXPECT_EQ(ring.count, 0);
}

TEST(NoiseTrack, TheSignalRunsBetweenTheMiddleSamples) {
  NoiseTrack step;
  // The curve goes from sample 2 to sample 3 while phase goes from 0 to Period. Here that is 0 to
  // 1 along 3s^2 - 2s^3, so s = 0.25 gives 0.15625.
  const float samples[6] = {0, 0, 0, 1, 1, 1};
  for (int32_t i = 0; i < 6; ++i) step.samples[i] = samples[i];
  for (float s : {0.0f, 0.25f, 0.5f, 0.9f}) {
    step.phase = s * NoiseTrack::Period;
    EXPECT_NEAR(step.Evaluate(), 3 * s * s - 2 * s * s * s, 1e-6f) << s;
  }
  NoiseTrack flat;
  for (float& sample : flat.samples) sample = 0.4f;
  flat.phase = 0.7f * NoiseTrack::Period;
  EXPECT_FLOAT_EQ(flat.Evaluate(), 0.4f);

  // The cursor rotates the age order: the oldest sample is slot cursor mod 6.
  NoiseTrack rotated = step;
  rotated.cursor = 5;  // y0 = slot 5 (1), y1..y5 = slots 0..4: 1, 0, 0, 0, 1, 1
  rotated.phase = 0.0f;
  EXPECT_FLOAT_EQ(rotated.Evaluate(), 0.0f);
}

TEST(NoiseTrack, AdvanceDrawsAtMostOneSampleAndHoldsWithoutAPeriod) {
  RandomGenerator random(7);
  NoiseTrack track;
  for (int32_t i = 0; i < 6; ++i) track.samples[i] = 0.1f * static_cast<float>(i);
  track.phase = 0.5f * NoiseTrack::Period;

  NoiseTrack held = track;
  // Without a positive period there is no interval to step through: phase goes to 0, the cursor
  // stays, and the value is the sample y2.
  for (float period : {0.0f, -1.0f}) {
    held.Advance(1.0f, period, random);
    EXPECT_EQ(held.phase, 0.0f);
    EXPECT_EQ(held.cursor, 0);
  }
  EXPECT_FLOAT_EQ(held.value, 0.2f);  // y2

  const float before = track.Evaluate();
  // From phase 0.5 the step reaches 3.75 intervals. Only the fraction 0.75 is kept and the cursor
  // moves by one, not three; value is the signal from before the step.
  track.Advance(3.25f, 1.0f, random);  // three and a quarter intervals
  EXPECT_FLOAT_EQ(track.value, before);
  EXPECT_EQ(track.cursor, 1);
  EXPECT_NEAR(track.phase, 0.75f * NoiseTrack::Period, 1e-5f);
  EXPECT_GE(track.samples[0], 0.0f);  // the oldest slot took the new sample
  EXPECT_LT(track.samples[0], 1.0f);
  EXPECT_NE(track.samples[0], 0.0f);
}

TEST(RibbonMath, CurveLookupAndBoxUnion) {
  EXPECT_EQ(SampleFloatCurve(nullptr, 3.0f), 1.0f);
  FloatCurve curve;
  for (int32_t i = 0; i < FloatCurve::SampleCount; ++i) curve.samples[i] = static_cast<float>(i);
  curve.rate = 64.0f;
  curve.start = 0.0f;
  EXPECT_EQ(SampleFloatCurve(&curve, -100.0f), 0.0f);
  EXPECT_EQ(SampleFloatCurve(&curve, 100.0f), 63.0f);
  // Samples equal to their index make the result a sample position. 1/64 times the rate is 1, and
  // the lookup sits half a sample before it.
  EXPECT_FLOAT_EQ(SampleFloatCurve(&curve, 1.0f / 64.0f), 0.5f);

  BoundingBox box{{0, 0, 0}, {1, 1, 1}};
  box.Include({{-1, 0.5f, 0}, {0.5f, 2, 0.5f}});
  EXPECT_EQ(box.minimum.x, -1.0f);
  EXPECT_EQ(box.maximum.y, 2.0f);
  // An inverted box adds both corners as points.
  BoundingBox empty{{5, 5, 5}, {-5, -5, -5}};
  BoundingBox grown{{0, 0, 0}, {0, 0, 0}};
  grown.Include(empty);
  // Comparing minimum with minimum alone would leave 0 here, because 5 is not below 0.
  EXPECT_EQ(grown.minimum.x, -5.0f);
  EXPECT_EQ(grown.maximum.z, 5.0f);
}

TEST(RibbonModuleUtils, OneTypeIdForAllThreadsAndTheSlotLookupReadsOnlyEntriesInUse) {
  std::vector<int32_t> ids(8, -1);
  std::vector<std::thread> threads;
  // i is captured by value because the loop changes it while threads run. Each thread writes its
  // own element, so no lock is needed.
  for (size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&ids, i] { ids[i] = GetRibbonModuleTypeId(); });
  for (std::thread& thread : threads) thread.join();
  for (int32_t id : ids) EXPECT_EQ(id, ids[0]);

  int value = 0;
  TypedSlotTable table;
  table.entries[0].typeId = ids[0] + 1;
  table.entries[2] = {ids[0], &value};
  table.count = 3;
  EXPECT_EQ(FindTypedSlot(table), &value);
  // The matching entry is still in slot 2, but a count of 0 puts it out of use.
  table.count = 0;
  EXPECT_EQ(FindTypedSlot(table), nullptr);
  table.count = 1000;  // bounded by the table
  EXPECT_EQ(FindTypedSlot(table), &value);
}

TEST(RibbonModuleUtils, IntegerFormattingFillsNumberedPlaceholdersInArgumentOrder) {
  const int32_t three = 3;
  const int32_t four = 4;
  const int32_t negative = -12;
  EngineString out("old");
  // The number in a placeholder picks the argument, so %2 gives 4 first. The old text is replaced.
  EXPECT_EQ(FormatWithInts(&out, "%2-%1", &three, &four), &out);
  EXPECT_EQ(out, "4-3");
  // With one argument, %2 has nothing to fill it and stays as written.
  EXPECT_EQ(*FormatWithInt(&out, "slot %1 of %2", &negative), "slot -12 of %2");
  FixedTextBuffer buffer;
  EXPECT_EQ(buffer.length, 0);
}

}  // namespace engine
