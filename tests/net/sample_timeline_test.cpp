/*
 * Exercises the timelines that keep timed samples in a ring and rebuild a value for a query time,
 * and the interpolation between transform samples. A capture stores the current `value` under a
 * time; an evaluation finds the samples around the query, leaves their times and the fraction in
 * the timeline and overwrites `value`. Each sample also carries the time from which it may be
 * used: single timelines take it from the net clock at capture, while sets wait for `MarkUsable`.
 * The net clock, the speed limit and the log threshold are shared by all tests, so tests set what
 * they depend on and put the last two back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/globals/config_variable.h"
#include "net/replication/sample_timeline.h"
#include "net/replication/transform_interpolation.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"

namespace engine {
namespace {

// Builds a timeline by setting `value` before each capture, as `Capture` takes only the time.
// `Configure` has to come first, because an unbound timeline records nothing.
FloatTimeline FloatsAt(std::initializer_list<std::pair<uint32_t, float>> samples, int32_t capacity) {
  FloatTimeline t;
  t.Configure(1, capacity);
  for (const auto& [time, value] : samples) {
    t.value = value;
    t.Capture(time);
  }
  return t;
}

TEST(SampleTimelineTest, RingsKeepTheNewestSamplesAndBracketQueries) {
  // Makes the samples usable from 1, well below the 100 that the evaluations pass as their limit.
  SetNetClock(1);
  // Four samples for three slots: 10 is overwritten and 20, 30 and 40 remain.
  FloatTimeline t = FloatsAt({{10, 1}, {20, 2}, {30, 3}, {40, 4}}, 3);
  ASSERT_EQ(t.ring.count, 3);
  EXPECT_EQ(t.ring.times[static_cast<size_t>(t.ring.OldestSlot())], 20u);
  // For the first case the fraction is (25 - 20) / (30 - 20) = 0.5 and the value 2 + 0.5 * (3 - 2)
  // = 2.5. With a single sample there is no newer time and the fraction is 0.
  struct Case {
    uint32_t query;
    uint32_t older, newer;
    float fraction, value;
  } cases[] = {
      {25, 20, 30, 0.5f, 2.5f},
      {5, 20, kNoSampleTime, 0, 2},   // before every sample: the oldest alone
      {50, 40, kNoSampleTime, 0, 4},  // after every sample: the newest alone
      {30, 30, kNoSampleTime, 0, 3},  // exactly on a sample: that one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(t.Evaluate(c.query, 100));
    EXPECT_EQ(t.olderTime, c.older);
    EXPECT_EQ(t.newerTime, c.newer);
    EXPECT_FLOAT_EQ(t.fraction, c.fraction);
    EXPECT_FLOAT_EQ(t.value, c.value);
  }
  // Times only grow: 20 again (or anything not after the newest) is refused.
  EXPECT_EQ(t.ring.Push(40), -1);
  FloatTimeline twice = FloatsAt({{20, 1}, {20, 2}}, 4);
  // The second capture at 20 is dropped whole, so the first value stays and is not replaced.
  EXPECT_EQ(twice.ring.count, 1);
  EXPECT_FLOAT_EQ(twice.values[0], 1);
  // Unbound or capacity-less timelines record nothing.
  FloatTimeline unbound;
  unbound.Capture(10);
  EXPECT_EQ(unbound.ring.count, 0);
  EXPECT_FALSE(unbound.Evaluate(10, 100));
  TimelineRing empty;
  EXPECT_EQ(empty.Push(5), -1);
}

// The walk as the rule states it, to hold the ring's faster search to.
TimelineBracket ReferenceBracket(const TimelineRing& r, uint32_t t, uint32_t v) {
  TimelineBracket out;
  for (int32_t k = 0; k < r.count; ++k) {
    // The k-th oldest sample, wrapped round the ring: with head 3 and capacity 8, k = 6 is slot 1.
    const size_t s = static_cast<size_t>((r.head + k) % r.capacity);
    // The walk ends at the first sample not usable at `v`, even if later ones would be.
    if (r.usableFrom[s] > v) break;
    // The oldest sample can never be the newer end: a query before it falls through and takes it
    // alone.
    if (k > 0 && t < r.times[s]) {
      out.newer = static_cast<int32_t>(s);
      break;
    }
    out.older = static_cast<int32_t>(s);
    // An exact hit ends the walk before a newer sample is looked for.
    if (t <= r.times[s]) break;
  }
  // A newer sample is set only when `t` lies strictly between the two times, so the unsigned
  // differences cannot wrap and the divisor is not zero.
  if (out.newer >= 0)
    out.fraction = static_cast<float>(static_cast<double>(t - r.times[static_cast<size_t>(out.older)]) /
                                      static_cast<double>(r.times[static_cast<size_t>(out.newer)] -
                                                          r.times[static_cast<size_t>(out.older)]));
  return out;
}

TEST(SampleTimelineTest, SearchesAgreeWithTheWalkInAndOutOfUsableOrder) {
  for (bool sorted : {true, false}) {
    TimelineRing ring;
    ring.Reset(8);
    for (uint32_t i = 0; i < 11; ++i) {  // wraps: holds times 30..100
      const int32_t slot = ring.Push(10 * i);
      // Out of order, the kept samples 30 to 100 are usable from 1, 3, 0, 2, 4, 1, 3, 0. At `v` =
      // 2 only 30 counts, because 40 needs 3 and stops the walk, though 50 needs 0.
      ring.SetUsableFrom(slot, sorted ? i : (i * 7) % 5);
    }
    for (uint32_t v = 0; v <= 12; ++v) {
      // Steps of 5 reach every sample time, every midpoint and both sides outside the ring; `v`
      // runs from nothing usable in the sorted case to everything usable.
      for (uint32_t t = 0; t <= 110; t += 5) {
        TimelineBracket got;
        ring.Bracket(&got, t, v);
        const TimelineBracket want = ReferenceBracket(ring, t, v);
        ASSERT_EQ(got.older, want.older) << sorted << " t " << t << " v " << v;
        ASSERT_EQ(got.newer, want.newer) << sorted << " t " << t << " v " << v;
        ASSERT_FLOAT_EQ(got.fraction, want.fraction);
      }
    }
  }
}

TEST(SampleTimelineTest, UsableTimesLimitSinglesAndSetsSkipPendingSamples) {
  FloatTimeline t;
  t.Configure(1, 8);
  for (uint32_t i = 1; i <= 3; ++i) {
    SetNetClock(static_cast<int32_t>(i));  // usable from 1, 2, 3
    t.value = static_cast<float>(i * 10);
    t.Capture(i * 100);
  }
  // The sample at 300 is usable from 3, above the limit of 2, so 200 is the newest one left for a
  // query at 1000.
  ASSERT_TRUE(t.Evaluate(1000, 2));
  EXPECT_EQ(t.olderTime, 200u);  // never looks past the second sample
  EXPECT_EQ(t.newerTime, kNoSampleTime);

  TimelineSet<float> set;
  set.Configure(1, 8);
  const PeerRef peer{1, 33};
  set.AddPeer(peer);
  for (uint32_t i = 1; i <= 3; ++i) {
    set.value = static_cast<float>(i * 10);
    // Raised by hand so that the 0 afterwards shows that `Capture` cleared it.
    set.dirty = 1;
    EXPECT_GE(set.Capture(peer, i * 100), 0);
    EXPECT_EQ(set.dirty, 0);
  }
  // A high limit does not help: samples captured in a set stay pending until they are marked.
  EXPECT_FALSE(set.Evaluate(peer, 150, 100));  // all pending
  ASSERT_TRUE(set.MarkUsable(peer, 100, 1));
  ASSERT_TRUE(set.MarkUsable(peer, 300, 2));
  set.value = 0;
  // Between 100 and 300 the value is 10 + 0.5 * (30 - 10) = 20. The pending sample holds 20 as
  // well, so it is the two times below that prove the skip.
  ASSERT_TRUE(set.Evaluate(peer, 200, 100));  // the pending 200 is skipped
  EXPECT_EQ(set.entries[0].olderTime, 100u);
  EXPECT_EQ(set.entries[0].newerTime, 300u);
  EXPECT_FLOAT_EQ(set.value, 20);
  EXPECT_FALSE(set.Evaluate(PeerRef{1, 34}, 200, 100));
}

TEST(SampleTimelineTest, BytesStepFloatsIgnoreNaNAndPeersMoveUpOnRemoval) {
  // Samples are usable from the clock at capture: the evaluations at 100
  // need it below that, whatever an earlier test left.
  SetNetClock(1);
  ByteTimeline b;
  b.Configure(1, 4);
  b.value = 1;
  b.Capture(0);
  b.value = 2;
  // The long span lets whole-number times come very close to the newer sample: 9999995 / 10000000
  // is 0.9999995. Bytes are not blended but step from 1 to 2 somewhere above 0.999.
  b.Capture(10000000);
  ASSERT_TRUE(b.Evaluate(9990000, 100));  // fraction 0.999
  EXPECT_EQ(b.value, 1);
  ASSERT_TRUE(b.Evaluate(9999995, 100));  // fraction 0.9999995
  EXPECT_EQ(b.value, 2);

  FloatTimeline f;
  f.Configure(1, 4);
  int32_t changes = 0;
  f.onChanged = [&changes] { ++changes; };
  f.value = std::numeric_limits<float>::quiet_NaN();
  f.Capture(10);
  f.value = 1;
  // NaN compares unequal to everything, itself included, so a plain inequality test would report a
  // change here.
  f.Advance(10, 100);  // 1 -> NaN: not a change
  EXPECT_EQ(changes, 0);
  f.value = 0;
  f.Capture(20);
  f.value = 5;
  f.Advance(20, 100);  // 5 -> 0
  EXPECT_EQ(changes, 1);

  TimelineSet<uint8_t> set;
  set.Configure(1, 2);
  const PeerRef a{1, 1}, b2{1, 2}, c{0, 3};
  set.AddPeer(a);
  set.AddPeer(b2);
  set.AddPeer(c);
  set.value = 7;
  set.Capture(c, 5);
  // The last peer fills the gap: `c` lands in slot 0 ahead of `b2`, and its samples move with it.
  // Indices into `peers` and `entries` therefore do not survive a removal.
  set.RemovePeer(a);
  ASSERT_EQ(set.peers.size(), 2u);
  EXPECT_TRUE(SamePeer(set.peers[0], c));
  EXPECT_EQ(set.entries[0].ring.count, 1);
  EXPECT_EQ(set.entries[0].values[0], 7);
  // Removing a peer that was never added leaves the set as it is.
  set.RemovePeer(PeerRef{1, 9});
  EXPECT_EQ(set.peers.size(), 2u);
}

TEST(SampleTimelineTest, ValueTableBoolsStepWhereBytesDoAndFloatsRunLinearly) {
  const struct {
    float t;
    bool newer;
  } cases[] = {{0.0f, false}, {0.5f, false}, {0.999f, false}, {0.9999995f, true}, {1.0f, true}, {1.5f, true}};
  for (const auto& c : cases) {
    // Starts as true, so a false result must have been written by the call.
    bool out = true;
    InterpolateBoolValue(false, true, c.t, &out);
    EXPECT_EQ(out, c.newer) << c.t;
    uint8_t step = 0;
    TimelineValue<uint8_t>::Interpolate(0, 3, 9, c.t, 0, &step);
    EXPECT_EQ(step, c.newer ? 9 : 3) << c.t;
  }
  float f = 0;
  // 2 + 0.25 * (6 - 2) = 3. The fraction is not clamped, so 1.5 gives 2 + 1.5 * 4 = 8.
  InterpolateFloatValue(2.0f, 6.0f, 0.25f, &f);
  EXPECT_FLOAT_EQ(f, 3.0f);
  InterpolateFloatValue(2.0f, 6.0f, 1.5f, &f);  // past the newer sample it runs on
  EXPECT_FLOAT_EQ(f, 8.0f);
}

TEST(TransformInterpolationTest, TurningPointCurveAndItsBounds) {
  // va 2, vb -2: the motion turns at the middle and is symmetric about it.
  EXPECT_NEAR(TurningPointCurveScalar(0, 0, 2, -2, 0.25f, 1), 0.375f, 1e-6f);
  // A velocity that falls evenly from 2 to -2 gives the position 2t - 2t * t: 0.5 - 0.125 at 0.25
  // and 1.5 - 1.125 at 0.75, both 0.375.
  EXPECT_NEAR(TurningPointCurveScalar(0, 0, 2, -2, 0.75f, 1), 0.375f, 1e-6f);
  // Both ends are 0, so the line is flat and a result of 0 can be told from the curve's 0.375.
  EXPECT_NEAR(TurningPointCurveScalar(0, 0, 2, -2, 0.25f, 0.1f), 0, 1e-6f);  // beyond va x span: the line
  // Same signs or equal velocities: the straight line.
  EXPECT_FLOAT_EQ(TurningPointCurveScalar(0, 4, 1, 3, 0.25f, 1), 1);
  EXPECT_FLOAT_EQ(TurningPointCurveScalar(0, 4, 2, 2, 0.5f, 1), 2);
  // A negative older velocity never keeps the curve.
  EXPECT_FLOAT_EQ(TurningPointCurveScalar(0, 4, -2, 2, 0.5f, 1), 2);
}

TEST(TransformInterpolationTest, SpeedLimitModesAndZeroSpans) {
  TransformSample older, newer, out;
  older.transform.SetTranslation({0, 0, 0});
  newer.transform.SetTranslation({2, 0, 0});
  newer.velocity = {5, 0, 0};
  newer.rotation = Quaternion::FromEulerAngles({0, 90, 0});
  // The limit is a global setting, so it is kept here and restored at the end of the test.
  const float saved = MaxInterpolationSpeed.Value();
  MaxInterpolationSpeed.SetValue(0);
  TransformInterpolate(0, older, newer, 0.5f, 1, &out);
  EXPECT_FLOAT_EQ(out.transform.GetTranslation().x, 2);  // moving pairs take the newer
  EXPECT_FLOAT_EQ(out.velocity.x, 5);
  // Linear mode is not cut short by the limit of 0, and its velocity is the distance over the
  // span, 2 / 1, in place of the newer sample's 5.
  TransformInterpolate(kInterpolateLinear, older, newer, 0.5f, 1, &out);
  EXPECT_FLOAT_EQ(out.velocity.x, 2);
  EXPECT_TRUE(Quaternion::NearlyEquals(out.rotation, Quaternion::FromEulerAngles({0, 45, 0}), 1e-5f));

  TransformSample still = older;
  // Distance over span would be 0 / 0 here, which is NaN; the result has to stay a number.
  TransformInterpolate(0, older, still, 0.5f, 0, &out);  // equal positions, zero span
  EXPECT_FLOAT_EQ(out.velocity.x, 0);
  EXPECT_FALSE(std::isnan(out.transform.GetTranslation().x));

  MaxInterpolationSpeed.SetValue(100);
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);  // with the trace records written
  TransformInterpolate(0, older, newer, 0.5f, 1, &out);
  SetNetLogThreshold(threshold);
  EXPECT_FLOAT_EQ(out.transform.GetTranslation().x, 1);  // velocities 0 and 5: no turn, the line
  TransformInterpolate(kInterpolateLinear, older, newer, 0.25f, 1, &out);
  EXPECT_FLOAT_EQ(out.transform.GetTranslation().x, 0.5f);
  TransformInterpolate(kInterpolateBlendVelocity, older, newer, 0.5f, 1, &out);
  // Blending takes the velocity from the two samples, halfway between 0 and 5, and not from the
  // distance covered.
  EXPECT_FLOAT_EQ(out.velocity.x, 2.5f);
  MaxInterpolationSpeed.SetValue(saved);
}

TEST(TransformInterpolationTest, SampleHistories) {
  PositionSampleHistory positions;
  Float3 p;
  EXPECT_FALSE(positions.SampleNewest(0, &p));
  positions.Push(10, {1, 0, 0}, {});
  positions.Push(10, {2, 0, 0}, {3, 0, 0});  // same time: replaces
  EXPECT_EQ(positions.Count(), 1);
  ASSERT_TRUE(positions.SampleNewest(5, &p));
  EXPECT_FLOAT_EQ(p.x, 2);
  EXPECT_FLOAT_EQ(positions.LastAuxiliary().x, 3);
  positions.Push(20, {5, 0, 0}, {});
  // From x 2 to x 5; had the replaced sample with x 1 survived, the distance would not be 3.
  EXPECT_FLOAT_EQ(positions.DistanceToNewest(), 3);
  // More samples than the history can hold: the count stops at the capacity.
  for (uint32_t i = 0; i < 300; ++i) positions.Push(100 + i, {}, {});
  EXPECT_EQ(positions.Count(), PositionSampleHistory::kCapacity);

  RotationSampleHistory rotations;
  // Times 10 to 50 with angles of 0 to 40 degrees, one step of 10 each.
  for (uint32_t i = 0; i < 5; ++i) rotations.Push(i * 10 + 10, Quaternion::FromEulerAngles({0, 10.0f * i, 0}));
  Quaternion q;
  ASSERT_TRUE(rotations.Sample(0, &q));  // before every sample: the newest
  EXPECT_TRUE(Quaternion::NearlyEquals(q, Quaternion::FromEulerAngles({0, 40, 0}), 1e-4f));
  EXPECT_EQ(rotations.Count(), 5);
  // 35 is halfway between 30 at 20 degrees and 40 at 30 degrees, hence 25.
  ASSERT_TRUE(rotations.Sample(35, &q));  // between samples 2 and 3
  EXPECT_TRUE(Quaternion::NearlyEquals(q, Quaternion::FromEulerAngles({0, 25, 0}), 1e-4f));
  // Sampling also trims: 10 and 20 lie before the pair in use and are dropped, so queries have to
  // move forward in time. The query at 0 dropped nothing.
  EXPECT_EQ(rotations.Count(), 3);
  EXPECT_EQ(rotations.At(0).time, 30u);
}

TEST(TransformSampleTest, DifferencesAtTheirTolerances) {
  TransformSample a, b;
  EXPECT_FALSE(TransformSample::DiffersFrom(a, b));
  // The tolerance itself already counts as a difference; half of it does not.
  b.velocity.y = kSampleTolerance;
  EXPECT_TRUE(TransformSample::DiffersFrom(a, b));
  b.velocity.y = kSampleTolerance * 0.5f;
  EXPECT_FALSE(TransformSample::DiffersFrom(a, b));
  // Clears the velocity difference, so that only the translation decides below.
  b = a;
  b.transform.SetTranslation({0.0005f, 0, 0});  // squared 2.5e-7: below
  EXPECT_FALSE(TransformSample::DiffersFrom(a, b));
  b.transform.SetTranslation({0.002f, 0, 0});
  EXPECT_TRUE(TransformSample::DiffersFrom(a, b));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(TimelineCommitTest, ExactTimesAreStampedAndSlotsAppendUntilFull) {
  // Stays in scope for the whole test, because the stamp made by `MarkUsable` is compared with a
  // later reading of the transport time.
  FrozenTransportStep frozen;
  TimelineSet<float> set;
  set.Configure(1, 4);
  const PeerRef peer{1, 40};
  set.AddPeer(peer);
  for (uint32_t t : {100u, 200u}) ASSERT_GE(set.Capture(peer, t), 0);
  EXPECT_EQ(set.MarkUsable(peer, 150), -1);  // between two samples: nothing stamped
  // A pending sample carries 0 as its usable time, and the failed call has left it so.
  EXPECT_EQ(set.entries[0].ring.usableFrom[0], 0u);
  EXPECT_EQ(set.MarkUsable(peer, 200), 1);
  EXPECT_EQ(set.entries[0].ring.usableFrom[1], static_cast<uint32_t>(GetTransportTimeMs()));
  set.RemovePeer(peer);
  EXPECT_EQ(set.MarkUsable(peer, 200), -1);

  TimelineRing ring;
  ring.Reset(4);
  // Slots 3 and 0 are taken, so the next is (3 + 2) % 4 = 1 and then 2. On a full ring
  // `AppendSlot` refuses, where `Push` overwrites the oldest sample.
  ring.head = 3;
  ring.count = 2;
  EXPECT_EQ(ring.AppendSlot(), 1);
  EXPECT_EQ(ring.count, 3);
  EXPECT_EQ(ring.AppendSlot(), 2);
  EXPECT_EQ(ring.AppendSlot(), -1);  // full: nothing reserved
  EXPECT_EQ(ring.count, 4);
}

}  // namespace
}  // namespace engine
