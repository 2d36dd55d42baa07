/*
 * Runs quantized floats, vectors and spherical vectors through an in-memory bit stream and
 * compares decoded values, bit counts and error texts. A BitPipe owns the buffer and writer; its
 * Read() hands out a reader that starts at the first bit, and both sides must be given the same
 * key, range and baseline. Where a field can be written in one call or on grids made beforehand,
 * both forms must leave identical streams. Error texts live outside the streams and accumulate, so
 * a test clears them before it measures a message, and DeltaFloatsScope sets whether deltas may be
 * sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "net/replication/quantized_float.h"
#include "net/replication/quantized_vector.h"
#include "net/replication/transform_settings.h"
#include "tests/net/replication_test_support.h"

namespace engine {
namespace {

using testing_support::BitPipe;
using testing_support::DeltaFloatsScope;

const FieldKey kKey = FieldKey::Make(0x1234u);

TEST(QuantizedFloatTest, DecimalScaleAndBitWidths) {
  const struct {
    float precision;
    // The smallest power of ten that makes the step a whole number: 0.25 * 10 = 2.5 is not whole
    // but 0.25 * 100 = 25 is, so 100. Whole steps keep 1.
    float scale;
  } scales[] = {{0.01f, 100}, {0.5f, 10},  {0.1f, 10},       {0.3f, 10}, {0.25f, 100}, {0.123f, 1000},
                {0.00001f, 100000},        {1.0f, 1},        {15.0f, 1}, {100.0f, 1},  {2.0f, 1}};
  for (const auto& c : scales) EXPECT_EQ(DecimalScaleOf(c.precision), c.scale) << c.precision;
  // Below the smallest step the scale still ends, within 1..100,000.
  const float tiny = DecimalScaleOf(1e-7f);
  EXPECT_GE(tiny, 1.0f);
  EXPECT_LE(tiny, 100000.0f);

  const struct {
    int32_t count;
    // Bits that hold each index from 0 to count, both ends included: 7 fits in 3 bits, 8 is binary
    // 1000 and needs 4. A count of 0 still takes one bit, and -1 is measured as its unsigned
    // pattern.
    int32_t bits;
  } widths[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {1024, 11}, {-1, 32}, {0x40000000, 31}};
  for (const auto& c : widths) EXPECT_EQ(BitWidthOfCount(c.count), c.bits) << c.count;
}

TEST(QuantizedFloatTest, RangeCodecsRoundTripWithTheirWidthsAndClamps) {
  // {lo, hi, precision, value, quantized decodes to, scaled decodes to, bits of the index}
  const struct {
    // The two codecs differ in how they reach an index: -179.4 lies 0.6 steps above -180, which
    // truncates to index 0 (-180) but rounds to index 1 (-179).
    float lo, hi, precision, value, quantized, scaled;
    // Follows from the step count: 100 / 0.25 = 400 steps need 9 bits, 10 steps need 4.
    int32_t bits;
  } cases[] = {
      {0, 10, 1, 3.7f, 3, 4, 4},       // quantized truncates, scaled rounds
      {0, 8, 1, 8, 8, 8, 4},           // 2^3 steps need 4 bits
      {5, 5, 0.5f, 9, 5, 5, 1},        // lo = hi: 1 bit, always lo
      {0, 100, 0.25f, 200, 100, 100, 9},
      {-180, 180, 1, -179.4f, -180, -179, 9},
  };
  for (const auto& c : cases) {
    // Mode 0 writes no tags, so the count below is the index alone.
    BitPipe pipe(0);
    ASSERT_TRUE(WriteQuantizedFloat(&pipe.writer, kKey, c.lo, c.hi, c.precision, c.value));
    // Must be checked before the scaled write, which appends to the same stream.
    EXPECT_EQ(pipe.writer.BitsWritten(), c.bits) << c.value;
    ASSERT_TRUE(WriteScaledFloat(&pipe.writer, kKey, c.lo, c.hi, c.precision, c.value));
    // One reader serves both reads, in the order of the writes; a second Read() would start over
    // at the first field.
    BitReader& in = pipe.Read();
    float q = -1, s = -1;
    ASSERT_TRUE(ReadQuantizedFloat(&in, kKey, c.lo, c.hi, c.precision, &q));
    ASSERT_TRUE(ReadScaledFloat(&in, kKey, c.lo, c.hi, c.precision, &s));
    EXPECT_FLOAT_EQ(q, c.quantized) << c.value;
    EXPECT_FLOAT_EQ(s, c.scaled) << c.value;
  }
  // lo > hi: clamped into [hi, lo], the grid anchored at the first bound.
  EXPECT_FLOAT_EQ(QuantizeValue(10, 0, 1, 20), 10);
  EXPECT_FLOAT_EQ(QuantizeValue(10, 0, 1, -3), 0);
  BitPipe pipe(1);
  // Reversed bounds must survive the stream too: 4 lies six steps from the first bound, 10, and
  // comes back only if the reader gets the bounds in the same order.
  ASSERT_TRUE(WriteScaledFloat(&pipe.writer, kKey, 10, 0, 1, 4));
  float out = 0;
  ASSERT_TRUE(ReadScaledFloat(&pipe.Read(), kKey, 10, 0, 1, &out));
  EXPECT_FLOAT_EQ(out, 4);
}

TEST(QuantizedFloatTest, UnusableRangesFailTheFieldInsteadOfDividingByZero) {
  // Settings are script data: a step of 0 or less, or bounds beyond 32-bit
  // scaled units, fail with the codec's message.
  const struct {
    // The third row reaches 1e9 * 100 = 1e11 scaled units, far beyond 32 bits. In the last, the
    // scale stops by 100,000, so 1e-9 becomes at most 0.0001 units, which is no whole step.
    float lo, hi, precision;
  } bad[] = {{0, 10, 0}, {0, 10, -1}, {-1e9f, 1e9f, 0.01f}, {0, 10, 1e-9f}};
  for (const auto& c : bad) {
    BitPipe pipe(1);
    EXPECT_FALSE(WriteScaledFloat(&pipe.writer, kKey, c.lo, c.hi, c.precision, 1));
    EXPECT_TRUE(pipe.writer.errorFlag);
    ClearReaderErrorText();
    float out = 0;
    EXPECT_FALSE(ReadScaledFloat(&pipe.Read(), kKey, c.lo, c.hi, c.precision, &out));
    // An exact length, unlike the lower bounds used for empty streams: the unusable range is the
    // only thing reported, with no text from the stream in front of it.
    EXPECT_EQ(GetReaderErrorTextLength(), 174);
  }
  BitPipe pipe(1);
  EXPECT_FALSE(WriteQuantizedFloat(&pipe.writer, kKey, 0, 10, 0, 1));
  float out = 0;
  ClearReaderErrorText();
  EXPECT_FALSE(ReadQuantizedFloat(&pipe.Read(), kKey, 0, 10, 0, &out));
  EXPECT_EQ(GetReaderErrorTextLength(), 178);
  // The value conversions saturate instead of overflowing.
  EXPECT_EQ(SaturatingTrunc(1e20), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(SaturatingTrunc(-1e20), -2147483647 - 1);
  EXPECT_EQ(SaturatingTrunc(0.0 / 0.0), 0);
}

TEST(QuantizedFloatTest, DeltaFloatsFollowTheSettingAndTheRange) {
  // Absolute bounds, delta bounds, then the step. The delta span of 20 steps takes 5 bits and the
  // full 360 steps take 9, so a field is 8 + 9 + 8 + 5 = 30 bits as a delta and 34 otherwise.
  const QuantizedFloatRange r{-180, 180, -10, 10, 1, 1};
  // {deltas enabled, baseline, value, delta used, decoded}
  const struct {
    bool enabled;
    float baseline, value;
    bool delta;
    float decoded;
  } cases[] = {
      {true, 20, 25.4f, true, 25},  {true, 20, 30, true, 30},  // exactly deltaMax is a delta
      {true, 20, 31, false, 31},    {true, 20, 60, false, 60}, {false, 20, 21, false, 21},
  };
  for (const auto& c : cases) {
    DeltaFloatsScope deltas(c.enabled);
    BitPipe pipe(1);
    float q = 0;
    // Starts as the opposite of the expected answer, so a writer that never sets it fails the
    // check.
    bool used = !c.delta;
    ASSERT_TRUE(WriteDeltaFloat(&pipe.writer, kKey, r, c.baseline, c.value, &q, &used));
    EXPECT_EQ(used, c.delta) << c.value;
    EXPECT_FLOAT_EQ(q, c.decoded);
    // tag, flag (tag + bit), index (tag + 5 or 9 bits)
    EXPECT_EQ(pipe.writer.BitsWritten(), 8 + 9 + 8 + (c.delta ? 5 : 9)) << c.value;
    float out = 0;
    ASSERT_TRUE(ReadDeltaFloat(&pipe.Read(), kKey, r, c.baseline, &out));
    // Compared bit for bit, since the writer's value and the reader's serve as the next baseline;
    // a difference in the last bit would carry on into later deltas.
    EXPECT_EQ(std::memcmp(&out, &q, sizeof(float)), 0) << c.value;
  }
}

TEST(QuantizedFloatTest, WritesOnGridsMadeOnceEqualTheOneCallForms) {
  DeltaFloatsScope deltas(true);
  const QuantizedFloatRange ranges[] = {{-180, 180, -10, 10, 1, 0}, {-180, 180, -10, 10, 0.3f, 1},
                                        {0, 1000, -5, 5, 0.01f, 0},  {-1, 1, -0.5f, 0.5f, 0.25f, 0},
                                        {0, 10, -1, 1, 0, 0} /* no step: fails alike */};
  // Baseline and value: in the first range a small move, one past deltaMax, a jump across the
  // range, two values around half of a 0.01 step, one above the maximum, and no move.
  const float pairs[][2] = {{20, 25.4f}, {20, 31}, {-179.9f, 179.9f}, {0.004f, 0.006f}, {999, 1200}, {-3, -3}};
  for (const QuantizedFloatRange& r : ranges) {
    DeltaFloatGrids grids;
    MakeDeltaFloatGrids(r, &grids);
    for (const auto& p : pairs) {
      BitPipe one(1), made(1);
      // The outputs start out different, so a form that leaves its output unset cannot match by
      // chance.
      float q1 = -1, q2 = -2;
      bool d1 = false, d2 = true;
      const bool ok1 = WriteDeltaFloat(&one.writer, kKey, r, p[0], p[1], &q1, &d1);
      const bool ok2 = WriteDeltaFloatOnGrids(&made.writer, kKey, r, grids, p[0], p[1], &q2, &d2);
      ASSERT_EQ(ok1, ok2) << r.precision << " " << p[1];
      // Checked after failures too: the range without a step must leave both streams at the same
      // bit with the same bytes.
      EXPECT_EQ(one.writer.cursorBit, made.writer.cursorBit);
      EXPECT_EQ(one.buffer, made.buffer);
      if (ok1) {
        EXPECT_EQ(std::memcmp(&q1, &q2, sizeof q1), 0);
        EXPECT_EQ(d1, d2);
      }
    }
  }
  const QuantizedBox3 box{{-100, -100, -100}, {100, 100, 100}, {-5, -5, -5}, {5, 5, 5}, 0.01f, 1};
  DeltaBoxGrids boxGrids;
  MakeDeltaBoxGrids(box, &boxGrids);
  // The first move stays within 5 on each axis and fits a delta; the second leaves the delta box
  // in x and z; the third also exceeds the absolute maximum of 100.
  const Float3 values[][2] = {{{0, 0, 0}, {1.234f, -2.5f, 4.999f}}, {{0, 0, 0}, {50, 0, -99}}, {{1, 1, 1}, {300, 1, 1}}};
  for (const auto& v : values) {
    BitPipe one(1), made(1);
    // Each form gets its own copies because the writer may snap the baseline and the value in
    // place; sharing them would hand the second call inputs that are already snapped.
    Float3 b1 = v[0], b2 = v[0], x1 = v[1], x2 = v[1], q1, q2;
    ASSERT_TRUE(WriteQuantizedVector3(&one.writer, kKey, box, &b1, &x1, &q1, nullptr));
    ASSERT_TRUE(WriteQuantizedVector3OnGrids(&made.writer, kKey, box, boxGrids, &b2, &x2, &q2, nullptr));
    EXPECT_EQ(one.writer.cursorBit, made.writer.cursorBit);
    EXPECT_EQ(one.buffer, made.buffer);
    EXPECT_EQ(std::memcmp(&q1, &q2, sizeof q1), 0);
  }
}

// The grid index's shortcut for one-unit steps against the general
// snapping (two truncations, the clamp in 64 bits).
TEST(QuantizedFloatTest, GridIndexShortcutEqualsTheGeneralSnap) {
  // Low bound, high bound, step. Steps such as 0.01 scale to one unit and take the shortcut; 0.5
  // and 0.25 scale to 5 and 25 units and keep the division covered.
  const float ranges[][3] = {{-64, 64, 0.01f}, {-8, 8, 0.01f}, {0, 100, 1},      {-1e6f, 1e6f, 0.1f},
                             {-20000, 30000, 0.001f}, {5, 9, 0.5f}, {-1, 1, 0.25f}, {-2e4f, 2e4f, 0.0001f}};
  // Signed zeros, halves of a step and just under, values outside the bounds, numbers near 2^24
  // where a float runs out of whole units, and non-finite input.
  const float values[] = {0.0f,     -0.0f,    0.005f,  -0.005f,   0.0049999f, 63.995f,  -64.0f,  1e9f,
                          -1e9f,    12.345f,  167772.15f, -167772.16f, 1e30f, 0.25f, 7.75f, 16777216.0f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  for (const auto& r : ranges) {
    ScaledGrid g;
    ASSERT_TRUE(MakeScaledGridWithScale(r[0], r[1], r[2], DecimalScaleOf(r[2]), &g));
    for (float v : values) {
      // The factors push the listed values off their round decimals, to both sides of a rounding
      // edge.
      for (float scale : {1.0f, 0.999f, 1.001f, 3.3f}) {
        const float x = v * scale;
        const int64_t snapped = SaturatingTrunc(SnapScaled(g.e * x, g.s));
        // min and max are taken because ilo is the first bound, not necessarily the lower one.
        // With {5, 9, 0.5} the bounds are 50 and 90 units, so 1e9 clamps to 90 and its index is
        // (90 - 50) / 5 = 8.
        const int64_t iv = std::clamp<int64_t>(snapped, std::min(g.ilo, g.ihi), std::max(g.ilo, g.ihi));
        const int32_t expected = static_cast<int32_t>(g.is == 1 ? iv - g.ilo : (iv - g.ilo) / g.is);
        EXPECT_EQ(ScaledGridIndex(g, x), expected) << r[2] << " " << x;
      }
    }
  }
}

TEST(QuantizedVectorTest, BoxedWriterMadeOnceEqualsTheOneCallForm) {
  struct Box {
    Float3 min, max;
    float precision;
  };
  const Box boxes[] = {{{-64, -8, -64}, {64, 8, 64}, 0.01f},
                       {{0, 0, 0}, {100, 100, 100}, 1},
                       {{-1, -1, -1}, {1, 1, 1}, 0.3f},
                       {{0, 0, 0}, {10, 10, 10}, 0} /* no step: fails alike */};
  const Float3 values[] = {{1.234f, -2.5f, 4.999f}, {-64, 8, 63.995f}, {500, -500, 0}, {0.005f, -0.005f, 0.015f}};
  for (const Box& box : boxes) {
    // A box without a step can still be constructed; the failure shows up in Write, where it must
    // match the one-call form.
    const BoxedVector3Writer made(box.min, box.max, box.precision);
    for (uint8_t mode : {0, 1, 2}) {
      // Room for all of it, and streams that end inside each component.
      for (int32_t bytes : {64, 1, 2, 3, 5, 7}) {
        // In mode 0 the first box needs 14 + 11 + 14 = 39 bits: one byte ends inside x, two or
        // three inside y, and five hold the whole vector.
        for (const Float3& v : values) {
          BitPipe one(mode, bytes), twice(mode, bytes);
          ClearWriterErrorText();
          const bool ok1 = WriteBoxedVector3(&one.writer, kKey, box.min, box.max, box.precision, v);
          // Copied out before the next clear empties the shared text.
          const std::string text1 = GetWriterErrorText();
          ClearWriterErrorText();
          const bool ok2 = made.Write(&twice.writer, kKey, v);
          ASSERT_EQ(ok1, ok2) << box.precision << " " << int(mode) << " " << bytes;
          // After a failure both forms must have stopped at the same bit, with the same flag,
          // bytes and text.
          EXPECT_EQ(one.writer.cursorBit, twice.writer.cursorBit);
          EXPECT_EQ(one.writer.errorFlag, twice.writer.errorFlag);
          EXPECT_EQ(one.buffer, twice.buffer);
          EXPECT_EQ(text1, GetWriterErrorText());
        }
      }
    }
  }
}

TEST(QuantizedFloatTest, DeltaFloatFailuresCarryTheirFixedMessages) {
  const QuantizedFloatRange r{0, 100, -5, 5, 1, 1};
  // No bytes at all with tags on, so the leading tag is what fails.
  BitWriter w = testing_support::WriterOver(nullptr, 0, 1);
  ClearWriterErrorText();
  EXPECT_FALSE(WriteDeltaFloat(&w, kKey, r, 0, 1, nullptr, nullptr));
  EXPECT_EQ(GetWriterErrorTextLength(), 135);
  ClearWriterErrorText();

  // Room for the tag only: the flag field fails with its own message.
  uint8_t byte = 0;
  BitWriter w2 = testing_support::WriterOver(&byte, 1, 1);
  EXPECT_FALSE(WriteDeltaFloat(&w2, kKey, r, 0, 1, nullptr, nullptr));
  const std::string text = GetWriterErrorText();
  EXPECT_NE(text.find("delta flag"), std::string::npos);
  ClearWriterErrorText();

  BitReader in = testing_support::ReaderOver(nullptr, 0, 0, 1);
  ClearReaderErrorText();
  float out = 0;
  EXPECT_FALSE(ReadDeltaFloat(&in, kKey, r, 0, &out));
  // A lower bound, because the stream may put its own text before the codec's 134 characters.
  EXPECT_GE(GetReaderErrorTextLength(), 134);
  ClearReaderErrorText();
}

TEST(QuantizedVectorTest, BoxedAndQuantizedVectorLayouts) {
  BitPipe pipe(1);
  ASSERT_TRUE(WriteBoxedVector3(&pipe.writer, kKey, {0, 0, 0}, {100, 100, 100}, 1, {1, 50, 99}));
  // One tag for the vector, then a tag and a 7-bit index (100 steps) per axis: 8 + 3 * (8 + 7) =
  // 53.
  EXPECT_EQ(pipe.writer.BitsWritten(), 53);
  Float3 out;
  ASSERT_TRUE(ReadBoxedVector3(&pipe.Read(), kKey, {0, 0, 0}, {100, 100, 100}, 1, &out));
  EXPECT_FLOAT_EQ(out.y, 50);

  // The quantized field carries its key's tag twice: before the flag and at
  // the head of the boxed vector.
  DeltaFloatsScope deltas(true);
  QuantizedBox3 box{{-100, -100, -100}, {100, 100, 100}, {-5, -5, -5}, {5, 5, 5}, 1, 0};
  BitPipe field(1);
  Float3 baseline{10.4f, 0, 0};
  Float3 value{12.2f, 1, -1};
  Float3 q;
  bool used = false;
  ASSERT_TRUE(WriteQuantizedVector3(&field.writer, kKey, box, &baseline, &value, &q, &used));
  // From the snapped baseline the moves are 2, 1 and -1, all inside the delta box of -5 to 5.
  EXPECT_TRUE(used);
  EXPECT_FLOAT_EQ(baseline.x, 10);  // snapped in place (baselineIsQuantized 0)
  EXPECT_FLOAT_EQ(value.x, 12);
  // The delta span of 10 steps takes 4 bits per axis, which makes 61 bits in all.
  EXPECT_EQ(field.writer.BitsWritten(), 8 + 9 + 8 + 3 * (8 + 4));
  BitReader& in = field.Read();
  EXPECT_TRUE(in.CheckTag(kKey, 8));
  // Steps over the flag's own 8-bit tag and its single bit.
  in.Skip(9);
  EXPECT_TRUE(in.CheckTag(kKey, 8));
  // Read() starts again at the first bit. The baseline passed is the one the writer snapped to 10,
  // so the delta of 2 gives 12; the original 10.4 would not.
  ASSERT_TRUE(ReadQuantizedVector3(&field.Read(), kKey, box, baseline, &out));
  EXPECT_FLOAT_EQ(out.x, 12);
  EXPECT_FLOAT_EQ(out.z, -1);

  // A delta outside the box on one axis sends the whole vector absolutely.
  BitPipe far(1);
  Float3 b2{0, 0, 0}, v2{1, 1, 50};
  ASSERT_TRUE(WriteQuantizedVector3(&far.writer, kKey, box, &b2, &v2, nullptr, &used));
  EXPECT_FALSE(used);
  ASSERT_TRUE(ReadQuantizedVector3(&far.Read(), kKey, box, b2, &out));
  EXPECT_FLOAT_EQ(out.z, 50);
}

TEST(QuantizedVectorTest, SphericalPredictionEqualsTheReadersRebuild) {
  const Float3 up = QuantizeSphericalVector(10, 1, 1, {0, 0, 5});
  // EXPECT_FLOAT_EQ allows only a few units in the last place, so around zero this is nearly
  // exact: the tiny cosine that float maths gives for 90 degrees, scaled by the length, would fail
  // here.
  EXPECT_FLOAT_EQ(up.x, 0);
  EXPECT_FLOAT_EQ(up.y, 0);
  EXPECT_FLOAT_EQ(up.z, 5);
  // A length far below half a step quantizes to 0, and the result must then be the zero vector
  // whatever its direction.
  const Float3 zero = QuantizeSphericalVector(10, 1, 1, {0, 0, 1e-6f});
  EXPECT_EQ(zero.x + zero.y + zero.z, 0);

  const QuantizedFloatRange length{0, 1000, -5, 5, 0.01f, 1};
  const QuantizedFloatRange angle{-180, 180, -10, 10, 1, 1};
  for (bool deltas : {false, true}) {
    DeltaFloatsScope scope(deltas);
    Float3 baseline{};
    const Float3 moves[] = {{3, 4, 0}, {3.2f, 4.1f, 0.3f}, {-7, 0.5f, 2}, {-7.1f, 0.4f, 2.2f}, {0, 0, 0}};
    for (const Float3& v : moves) {
      BitPipe pipe(1);
      ASSERT_TRUE(WriteSphericalVector3(&pipe.writer, kKey, length, angle, baseline, v, nullptr));
      // The prediction takes neither the baseline nor the delta setting, so the reader must
      // rebuild the same bits whether the field travelled as deltas or absolutely.
      const Float3 predicted = QuantizeSphericalVector(length.max, length.precision, angle.precision, v);
      Float3 read;
      ASSERT_TRUE(ReadSphericalVector3(&pipe.Read(), kKey, length, angle, baseline, &read));
      EXPECT_EQ(std::memcmp(&predicted, &read, sizeof(Float3)), 0) << v.x << " deltas " << deltas;
      baseline = read;  // both sides keep the rebuilt vector
    }
  }
}

TEST(QuantizedVectorTest, VectorFailuresCarryTheirFixedMessages) {
  // No room and no tags: the x component is the first thing that fails.
  BitWriter w = testing_support::WriterOver(nullptr, 0, 0);
  ClearWriterErrorText();
  EXPECT_FALSE(WriteBoxedVector3(&w, kKey, {0, 0, 0}, {100, 100, 100}, 1, {1, 2, 3}));
  const std::string text = GetWriterErrorText();
  EXPECT_GE(text.size(), 287u);
  EXPECT_NE(text.find("x component"), std::string::npos);
  ClearWriterErrorText();

  // Only the length is unusable; the angle range is valid and the pipe has room, so the message
  // must name the length.
  const QuantizedFloatRange length{0, 10, -1, 1, 0.0f, 1};  // unusable: step 0
  const QuantizedFloatRange angle{-180, 180, -10, 10, 1, 1};
  BitPipe pipe(0);
  EXPECT_FALSE(WriteSphericalVector3(&pipe.writer, kKey, length, angle, {}, {1, 0, 0}, nullptr));
  EXPECT_NE(std::string(GetWriterErrorText()).find("length of a spherical"), std::string::npos);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The last `length` characters of an error text begin with `start`: the
// codec's fixed message came last, after what the stream itself appended.
::testing::AssertionResult EndsWithMessage(const std::string& text, size_t length, const char* start) {
  // Without this check text.size() - length would wrap around for a short text.
  if (text.size() < length) return ::testing::AssertionFailure() << "text of " << text.size() << ": " << text;
  // Compares just the head of the tail. For a text of 300 and a length of 257 it looks at position
  // 43, so a message that grows or shrinks fails even if its opening words are unchanged.
  if (text.compare(text.size() - length, std::strlen(start), start) != 0)
    return ::testing::AssertionFailure() << "tail: " << text.substr(text.size() - length);
  return ::testing::AssertionSuccess();
}

// With tags on, a read from it fails at the tag; in mode 0 it fails at the first value.
BitReader EmptyReader(uint8_t mode) {
  BitReader in = testing_support::ReaderOver(nullptr, 0, 0, mode);
  return in;
}

TEST(QuantizedFieldMessagesTest, EachFailureEndsWithItsFixedMessage) {
  const FieldKey key = FieldKey::Make(0x4321u);
  const QuantizedFloatRange r{0, 100, -5, 5, 1, 1};
  const QuantizedBox3 box{{0, 0, 0}, {100, 100, 100}, {-5, -5, -5}, {5, 5, 5}, 1, 1};
  ClearWriterErrorText();
  ClearReaderErrorText();
  {  // room for the tag only: the delta flag cannot follow
    uint8_t byte = 0;
    // One byte is exactly the 8-bit tag, so the next bit has nowhere to go.
    BitWriter w = testing_support::WriterOver(&byte, 1, 1);
    EXPECT_FALSE(WriteDeltaFloat(&w, key, r, 0, 1, nullptr, nullptr));
    EXPECT_TRUE(EndsWithMessage(GetWriterErrorText(), 257, "Quantized field writer: the delta flag"));
    // The reader of the same byte finds the tag, then no flag.
    BitReader in = testing_support::ReaderOver(&byte, 1, 8, 1);
    float out = 0;
    EXPECT_FALSE(ReadDeltaFloat(&in, key, r, 0, &out));
    EXPECT_TRUE(EndsWithMessage(GetReaderErrorText(), 256, "Quantized field reader: the delta flag"));
  }
  ClearWriterErrorText();
  ClearReaderErrorText();
  {
    BitReader in = EmptyReader(1);
    float out = 0;
    EXPECT_FALSE(ReadDeltaFloat(&in, key, r, 0, &out));
    EXPECT_TRUE(EndsWithMessage(GetReaderErrorText(), 134, "Quantized field reader: the tag"));
  }
  ClearReaderErrorText();
  {
    BitWriter w = testing_support::WriterOver(nullptr, 0, 0);
    EXPECT_FALSE(WriteBoxedVector3(&w, key, box.min, box.max, 1, {1, 2, 3}));
    EXPECT_TRUE(EndsWithMessage(GetWriterErrorText(), 287, "WriteBoxedVector3: the x component"));
    BitReader in = EmptyReader(0);
    Float3 out;
    EXPECT_FALSE(ReadBoxedVector3(&in, key, box.min, box.max, 1, &out));
    EXPECT_TRUE(EndsWithMessage(GetReaderErrorText(), 286, "ReadBoxedVector3: the x component"));
  }
  ClearWriterErrorText();
  ClearReaderErrorText();
  {
    const QuantizedFloatRange unusable{0, 10, -1, 1, 0.0f, 1};
    BitPipe pipe(0);
    EXPECT_FALSE(WriteSphericalVector3(&pipe.writer, key, unusable, r, {}, {1, 0, 0}, nullptr));
    EXPECT_TRUE(EndsWithMessage(GetWriterErrorText(), 186, "WriteSphericalVector3: the length"));
    BitReader in = EmptyReader(0);
    Float3 out;
    // Both ranges are usable here, unlike in the writer's case above, so it is the empty stream
    // that makes the length fail.
    EXPECT_FALSE(ReadSphericalVector3(&in, key, r, r, {}, &out));
    EXPECT_TRUE(EndsWithMessage(GetReaderErrorText(), 154, "ReadSphericalVector3: the length"));
  }
  // Leaves no text behind for whichever test runs next.
  ClearWriterErrorText();
  ClearReaderErrorText();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(TransformSettingsGridsTest, TheWritersGridsFollowTheirQuantizers) {
  TransformReplicationSettings s;
  s.PrepareQuantizers();
  // `source` is the range the grids were built from, which shows whether they are up to date.
  EXPECT_EQ(s.angleGrids.source.precision, s.angleQuantizer.precision);
  s.angleQuantizer.precision = 0.5f;  // changed behind the settings' back
  s.boundedPosition = 1;              // the box follows positionRange
  // Has to be called again after a quantizer or setting changes; the grids do not follow by
  // themselves.
  s.PrepareQuantizers();
  EXPECT_EQ(s.angleGrids.source.precision, 0.5f);
  EXPECT_EQ(s.positionGrids.source.max.x, 200.0f);
  EXPECT_EQ(s.positionGrids.source.min.z, -200.0f);
}

}  // namespace
}  // namespace engine
