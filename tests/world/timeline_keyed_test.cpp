/*
 * Checks that timeline snapshots, movers, curves and gates survive being written to a bit stream
 * and read back, and that damaged or hostile streams make the read return false. Most tests build
 * a value, usually from Sample, write it through the writer inside Stream, then take a reader over
 * the same bytes and compare the result with what the format can hold. The mode byte chosen for a
 * Stream governs both sides, so writer and reader agree on tagging. Field order matters
 * throughout, and streams built by hand must follow the order that Read expects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "script/bitstream/bit_stream.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {
namespace {

// Owns the bytes that its writer fills and its readers scan, so keep it alive while a reader is in
// use. Error text is reached through free functions rather than through a reader, and the
// destructor clears it, so look at the text before the Stream leaves scope.
struct Stream {
  std::vector<uint8_t> bytes;
  BitWriter writer;
  // The size is in bytes while the attached range is in bits: the default 65536 bytes give 524288
  // bits. Zero filling makes the unwritten tail predictable, which lets two streams be compared as
  // whole buffers.
  explicit Stream(uint8_t mode, int32_t size = 1 << 16) : bytes(size, 0) {
    writer.Init(mode);
    BitBufferView view{bytes.data(), size};
    writer.AttachBuffer(&view, 0, size * 8);
  }
  ~Stream() {
    writer.ReleaseErrorText();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // A reader over the first `bits` written bits (all of them by default).
  BitReader Reader(int32_t bits = -1) {
    BitReader reader;
    reader.Init(writer.modeByte);
    ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    reader.AttachBuffer(&view, 0, bits < 0 ? writer.BitsWritten() : bits);
    return reader;
  }
};

// Two gates with a link, and movers in the states whose fields differ.
TimelineSnapshot Sample() {
  TimelineSnapshot s;
  s.AddGate(7, {0, 0, 0}, {4, 0, 0}, 3);
  s.AddGate(7, {0, 0, 2}, {4, 0, 2}, 5);
  s.AddLink(0, 1, true);
  s.gates[1].name = "north";
  s.gates[1].userValue = 42;
  // Mover 0 is left at its defaults to cover the vacant case; movers 1 to 5 are filled in, which
  // matches the live count of 5 set below.
  s.movers.resize(6);
  Mover& onGraph = s.movers[1];
  onGraph.index = 1;
  onGraph.free = 0;
  onGraph.state = 2;
  onGraph.fromGate = 0;
  onGraph.toGate = 1;
  onGraph.pathSet = 7;  // no host, not on a path: stays out of the stream
  onGraph.curve.points[2] = {1.5f, -2.0f};
  Mover& hosted = s.movers[2];
  hosted.index = 2;
  hosted.free = 0;
  hosted.state = 6;
  hosted.hostKind = 1;
  hosted.hostIndex = -1;
  // Deliberately too big for the 5-bit field, whose largest value is 31.
  hosted.hostCounter = 40;
  hosted.hostVector = {1, 2, 3};
  hosted.variant = -1;
  Mover& linear = s.movers[3];
  linear.index = 3;
  linear.free = 0;
  linear.state = 3;
  linear.moveDirection = {0, 0, 1};
  linear.moveSpeed = 2.5f;
  linear.fromGate = 70000;
  Mover& path = s.movers[4];
  path.index = 4;
  path.free = 0;
  path.state = 4;
  path.pathSet = -1;
  path.pathIndex = 9;
  path.pathAxisA = {1, 0, 0};
  Mover& flying = s.movers[5];
  flying.index = 5;
  flying.free = 0;
  flying.state = 5;
  flying.velocity = {0, 3, 0};
  flying.disturbance = 0.25f;
  // Not a multiple of eight, so a partial byte is covered: 8 bits of 0xa5 plus the five low bits
  // set in 0x1f make 13.
  s.scriptStateBitCount = 13;
  s.scriptStateBits[0] = 0xa5;
  s.scriptStateBits[1] = 0x1f;
  s.random = 0xdeadbeefu;
  s.liveMoverCount = 5;
  return s;
}

TEST(TimelineKeyedForm, SnapshotsRoundTripInEveryTagMode) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    const TimelineSnapshot original = Sample();
    Stream out(mode);
    original.Write(&out.writer);
    ASSERT_FALSE(out.writer.errorFlag) << int(mode);
    BitReader reader = out.Reader();
    TimelineSnapshot copy;
    ASSERT_TRUE(copy.Read(&reader)) << int(mode) << GetReaderErrorText();
    EXPECT_EQ(reader.BitsLeft(), 0);
    TimelineSnapshot expected = original;
    // The value saturates rather than wraps: 70000 cut to its low 16 bits would be 4464. This is
    // the sole field patched, although pathSet, hostIndex and hostCounter also change in transit,
    // so SameSimulatedState is expected to accept those differences.
    expected.movers[3].fromGate = 65535;  // gate indices travel in 16 bits
    EXPECT_TRUE(SameSimulatedState(expected, copy)) << int(mode);
    // Written again, the copy gives the same bits.
    Stream again(mode);
    copy.Write(&again.writer);
    ASSERT_EQ(again.writer.BitsWritten(), out.writer.BitsWritten());
    // Compares the full buffers, unused tail included; this works because both streams have the
    // same size and start zeroed.
    EXPECT_EQ(again.bytes, out.bytes);

    EXPECT_EQ(copy.gates[1].name, "north");
    EXPECT_EQ(copy.gates[1].userValue, 42);
    EXPECT_EQ(copy.gates[1].incoming, std::vector<int32_t>{0});
    EXPECT_EQ(copy.movers[0].index, -1) << "vacant";
    EXPECT_EQ(copy.movers[1].pathSet, -1) << "no path block without a path or host";
    EXPECT_EQ(copy.movers[1].curve.points[2].y, -2.0f);
    EXPECT_EQ(copy.movers[2].hostIndex, 255) << "no grid clamps to the 8-bit range";
    // Clamped from 40; dropping the high bits would have given 8.
    EXPECT_EQ(copy.movers[2].hostCounter, 31);
    EXPECT_EQ(copy.movers[2].hostVector.z, 3.0f);
    EXPECT_EQ(copy.movers[2].variant, -1);
    EXPECT_EQ(copy.movers[3].fromGate, 65535);
    EXPECT_EQ(copy.movers[3].toGate, -1);
    EXPECT_EQ(copy.movers[3].moveSpeed, 2.5f);
    EXPECT_EQ(copy.movers[4].pathSet, -1);
    // Unlike mover 1, this one is in state 4, so its path fields are written even though its
    // pathSet is -1.
    EXPECT_EQ(copy.movers[4].pathIndex, 9);
    EXPECT_EQ(copy.movers[4].pathAxisA.x, 1.0f);
    EXPECT_EQ(copy.movers[5].velocity.y, 3.0f);
    EXPECT_EQ(copy.movers[5].disturbance, 0.25f);
  }
}

// The curve's six fields by hand, the progress under `progressKey`.
void WriteCurveByHand(BitWriter* w, uint32_t progressKey, float progress) {
  // Each key is written twice, once per component of a two-float point, so the curve is 4 * 2 + 2
  // = 10 floats.
  for (uint32_t key : {0x66719d6du, 0x3b9b4731u, 0x9aa4884eu, 0x371fc012u}) {
    w->WriteFloat(FieldKey::Make(key), 32, 1.0f);
    w->WriteFloat(FieldKey::Make(key), 32, 2.0f);
  }
  w->WriteFloat(FieldKey::Make(0xe8aa6762u), 32, 8.0f);
  w->WriteFloat(FieldKey::Make(progressKey), 32, progress);
}

// The first half reads the fields one by one to pin down the key that Write uses; the second feeds
// Read both keys. Mode 0 writes no tags, so there the two keys produce identical bits and the
// difference shows only where tags are present.
TEST(TimelineKeyedForm, CurveProgressTravelsUnderThePositionKeyAndOlderStreamsStillRead) {
  constexpr uint32_t kPositionKey = 0xdddeb565u, kOlderKey = 0x05ec5c3cu;
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int(mode));
    // Written now: the progress under the position's key.
    MoverCurve curve;
    curve.curveLength = 8.0f;
    curve.curveProgress = 3.0f;
    Stream out(mode);
    curve.Write(&out.writer);
    BitReader reader = out.Reader();
    float value = 0;
    for (uint32_t key : {0x66719d6du, 0x3b9b4731u, 0x9aa4884eu, 0x371fc012u})
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(reader.ReadFloat(FieldKey::Make(key), 32, &value));
    ASSERT_TRUE(reader.ReadFloat(FieldKey::Make(0xe8aa6762u), 32, &value));
    ASSERT_TRUE(reader.ReadFloat(FieldKey::Make(kPositionKey), 32, &value)) << GetReaderErrorText();
    EXPECT_EQ(value, 3.0f);
    // Both forms read back.
    for (uint32_t key : {kPositionKey, kOlderKey}) {
      Stream old(mode);
      WriteCurveByHand(&old.writer, key, 5.0f);
      BitReader in = old.Reader();
      MoverCurve copy;
      ASSERT_TRUE(copy.Read(&in)) << key << GetReaderErrorText();
      EXPECT_EQ(copy.curveProgress, 5.0f);
      EXPECT_EQ(copy.curveLength, 8.0f);
      EXPECT_EQ(in.BitsLeft(), 0);
    }
  }
}

TEST(TimelineKeyedForm, VacantMoverIsOneFlagAndEmptySnapshotRoundTrips) {
  Stream out(0);
  Mover vacant;
  // A default Mover counts as vacant, so Write emits the vacant flag and stops. Mode 0 adds no
  // tag, which is why the total is exactly one bit.
  vacant.Write(&out.writer, false);
  EXPECT_EQ(out.writer.BitsWritten(), 1);

  Stream empty(1);
  TimelineSnapshot nothing;
  nothing.random = 9;
  nothing.Write(&empty.writer);
  BitReader reader = empty.Reader();
  TimelineSnapshot copy;
  ASSERT_TRUE(copy.Read(&reader));
  EXPECT_TRUE(SameSimulatedState(nothing, copy));
}

// Each block breaks a stream in one way and expects Read to return false. A failed read can leave
// the target partly filled, so callers must check the result before using it.
TEST(TimelineKeyedForm, BadStreamsAreRefused) {
  const TimelineSnapshot original = Sample();
  Stream out(1);
  original.Write(&out.writer);
  // Without its last field the snapshot reads as false, arrays filled.
  {
    // One missing bit is enough to fail the final field. The movers come earlier in the stream, so
    // all six are already in place by then.
    BitReader reader = out.Reader(out.writer.BitsWritten() - 1);
    TimelineSnapshot copy;
    EXPECT_FALSE(copy.Read(&reader));
    EXPECT_EQ(copy.movers.size(), 6u);
  }
  // A count far beyond the stream sizes nothing.
  struct Case {
    const char* what;
    uint32_t key;
    int32_t value;
  } cases[] = {{"mover count", 0x75967979u, 0x7fffffff}, {"negative count", 0x75967979u, -3},
               {"mover count past the cap", 0x75967979u, 70000}};
  for (const Case& c : cases) {
    Stream bad(0);
    bad.writer.WriteInt32(FieldKey::Make(c.key), 32, c.value);
    // Puts real data behind the count, so the stream does not simply end there. At one bit per
    // flag it holds 32 + 9000 = 9032 bits, far fewer than 70000 movers would need.
    for (int i = 0; i < 9000; ++i) bad.writer.WriteBool(FieldKey::Make(0x38f7efe2u), true);
    BitReader reader = bad.Reader();
    TimelineSnapshot copy;
    EXPECT_FALSE(copy.Read(&reader)) << c.what;
    EXPECT_TRUE(copy.movers.empty()) << c.what;
  }
  // More script state bits than the buffer holds.
  {
    Stream bad(0);
    // These four zeros fill the places ahead of the script state bit count, in reading order, so
    // that the read gets as far as the count under test.
    for (uint32_t key : {0x75967979u, 0x8b7995e6u, 0x66edd0a9u, 0xfc51b04eu}) bad.writer.WriteInt32(FieldKey::Make(key), 32, 0);
    // One past the limit is the smallest count that must be refused; the check below shows that it
    // is not stored either.
    bad.writer.WriteInt32(FieldKey::Make(0xa506d20bu), 32, kScriptStateBits + 1);
    BitReader reader = bad.Reader();
    TimelineSnapshot copy;
    EXPECT_FALSE(copy.Read(&reader));
    EXPECT_EQ(copy.scriptStateBitCount, 0);
  }
  // A peer's value that is no number would reach every mover stepped from it.
  for (int field = 0; field < 4; ++field) {
    // Even rounds use NaN and odd ones infinity; rounds 0 and 1 put it in a mover's host vector, 2
    // and 3 in a gate's end point. Both kinds of value are thus tried in both places.
    const float bad = field % 2 == 0 ? std::nanf("") : std::numeric_limits<float>::infinity();
    TimelineSnapshot poisoned = Sample();
    if (field < 2) {
      poisoned.movers[2].hostVector = {1, bad, 3};
    } else {
      poisoned.gates[1].endB.y = bad;
    }
    Stream stream(1);
    poisoned.Write(&stream.writer);
    BitReader reader = stream.Reader();
    TimelineSnapshot copy;
    EXPECT_FALSE(copy.Read(&reader)) << field;
  }
  // A gate read over one with more links keeps exactly the links read.
  {
    // Starts with more links than the stream carries, so a Read that only grew the array would
    // leave a stale third link.
    Gate three;
    three.links.resize(3);
    Gate two;
    two.links.resize(2);
    two.links[1].target = 4;
    Stream gate(0);
    two.Write(&gate.writer);
    BitReader reader = gate.Reader();
    ASSERT_TRUE(three.Read(&reader));
    ASSERT_EQ(three.links.size(), 2u);
    EXPECT_EQ(three.links[1].target, 4);
  }
}

TEST(TimelineKeyedForm, ACutHostCounterFailsAsARangedFieldAndKeepsItsOldValue) {
  // Copied by value because the snapshot is a temporary, and its movers are destroyed at the end
  // of this statement.
  Mover hosted = Sample().movers[2];
  Stream out(0);
  hosted.Write(&out.writer, false);
  // Untagged: vacant 1, host kind 2, host index 8, slot 16, variant 16,
  // two landing flags and the host flag, then the 5-bit counter.
  constexpr int32_t kBeforeCounter = 1 + 2 + 8 + 16 + 16 + 3;
  // The sum is 46 bits, so the reader ends at bit 49, with three of the counter's five bits
  // available.
  BitReader reader = out.Reader(kBeforeCounter + 3);
  Mover copy;
  // A marker that differs from the 31 a full read would give, so an overwrite by a partial value
  // would show. Fields before the cut, such as hostKind, do take their new values.
  copy.hostCounter = 9;
  EXPECT_FALSE(copy.Read(&reader, 2));
  EXPECT_EQ(copy.hostCounter, 9);
  EXPECT_EQ(copy.hostKind, 1);
  const std::string text = GetReaderErrorText();
  const size_t ranged = text.find("ranged integer");
  const size_t own = text.find("the mover field hostCounter could not be read");
  ASSERT_NE(ranged, std::string::npos) << text;
  ASSERT_NE(own, std::string::npos) << text;
  // The bit reader's own message comes first and the mover adds the field name after it, so the
  // text runs from cause to context.
  EXPECT_LT(ranged, own);
}

TEST(TimelineKeyedForm, AFullWriterFailsEveryFieldItCannotHold) {
  // 64 bytes is 512 bits, too few for the sample. The error flag is still set once Write has
  // finished, so one check at the end is enough to notice the failure.
  Stream small(0, 64);
  Sample().Write(&small.writer);
  EXPECT_TRUE(small.writer.errorFlag);
  EXPECT_NE(std::string(GetWriterErrorText()).find("could not be written"), std::string::npos);
}

}  // namespace
}  // namespace engine
