/*
 * Turns floats of a known range into step indices and back, and moves them through a bit stream
 * absolutely or as a delta. The plain codec works in floats; the scaled one makes a ScaledGrid of
 * integers, from which value, index and bit width follow, so writer and reader must pass the same
 * range and step. A delta-coded field has a fixed order: key tag, delta flag, then the index on
 * the grid the flag selects. A failure ends the field, and outer calls add their message after the
 * inner one.
 */
#include "net/replication/quantized_float.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/globals/config_variable.h"

namespace engine {

BoolVariable DeltaFloatsEnabled("net.deltaFloatsEnabled", false, true);

// Shared by the float and the vector codecs.
BitStreamMessage kQuantizedWriteTagFailed{
    "Quantized field writer: the tag of a quantized field did not fit in the stream; nothing of the "
    "field was written and the message fails.",
    -1};
BitStreamMessage kQuantizedReadTagFailed{
    "Quantized field reader: the tag of a quantized field did not match or could not be read; the stream "
    "does not hold a field of this key.",
    -1};
BitStreamMessage kQuantizedWriteFlagFailed{
    "Quantized field writer: the delta flag of a delta-coded field could not be written (the stream is "
    "full or failed); the reader could not tell a delta from an absolute value, so this field and every "
    "field after it in the message are lost to the peer for good.",
    -1};
BitStreamMessage kQuantizedReadFlagFailed{
    "Quantized field reader: the delta flag of a delta-coded field could not be read (the stream ended "
    "or its tag did not match); neither a delta nor an absolute value can follow, so the field and the "
    "rest of this message are lost to the receiving peer for good",
    -1};

namespace {

// The fixed failure texts; their lengths are part of what peers and logs see.
BitStreamMessage kReadQuantizedFailed{
    "ReadQuantizedFloat: the step index of a quantized float field could not be read (the stream ran "
    "out, its tag did not match or the range's step is not positive); its value is lost",
    -1};
BitStreamMessage kReadScaledFailed{
    "ReadScaledFloat: the step index of a scaled float field could not be read (the stream is short, its "
    "tag did not match or the range does not fit 32-bit scaled units); no value",
    -1};
BitStreamMessage kWriteDeltaValueFailed{
    "WriteDeltaFloat: the delta of a delta-coded float field could not be written", -1};
BitStreamMessage kWriteAbsoluteValueFailed{
    "WriteDeltaFloat: the absolute value of a delta-coded float field could not be written", -1};
BitStreamMessage kReadDeltaValueFailed{"ReadDeltaFloat: the delta of a delta-coded float field could not be read",
                                       -1};
BitStreamMessage kReadAbsoluteValueFailed{
    "ReadDeltaFloat: the absolute value of a delta-coded float field could not be read", -1};
BitStreamMessage kWriteQuantizedInvalid{
    "WriteQuantizedFloat: the range's step is not positive or its step count does not fit 32 bits", -1};
BitStreamMessage kWriteScaledInvalid{
    "WriteScaledFloat: the step is not positive or the range does not fit 32-bit scaled units", -1};


// Both comparisons are false for NaN, so a NaN product or quotient is refused as well.
bool FitsInt32(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// The grid for a scale e = DecimalScaleOf(precision) worked out already.
bool MakeScaledGridAt(float lo, float hi, float precision, float e, ScaledGrid* grid) {
  // For -10 to 10 with step 0.25 and e = 100 the grid becomes ilo = -1000, ihi = 1000, s = 25 and
  // is = 25, which makes 80 steps.
  const double elo = static_cast<double>(e * lo);
  const double ehi = static_cast<double>(e * hi);
  // This exit leaves the grid unwritten, so a caller must not read the fields of a refused grid.
  if (!FitsInt32(elo) || !FitsInt32(ehi)) return false;
  grid->e = e;
  grid->s = e * precision;
  grid->ilo = SaturatingTrunc(elo);
  grid->ihi = SaturatingTrunc(ehi);
  grid->is = SaturatingTrunc(grid->s);
  // A scaled step that truncates to 0 is refused, since remainders and indices divide by it.
  return grid->is >= 1;
}

bool MakeScaledGrid(float lo, float hi, float precision, ScaledGrid* grid) {
  if (!(precision > 0.0f) || !std::isfinite(precision)) return false;
  return MakeScaledGridAt(lo, hi, precision, DecimalScaleOf(precision), grid);
}

int64_t Clamp64(int64_t v, int64_t a, int64_t b) {
  const int64_t lo = a < b ? a : b;
  const int64_t hi = a < b ? b : a;
  return v < lo ? lo : (v > hi ? hi : v);
}

float ClampFloat(float v, float a, float b) {
  const float lo = a < b ? a : b;
  const float hi = a < b ? b : a;
  if (!(v >= lo)) return lo;  // NaN clamps to the low bound
  return v > hi ? hi : v;
}

}  // namespace

// Takes the precision in units of 0.00001 and lowers the scale tenfold for each trailing zero.
// 0.25 gives v = 25000 and w = 2500; two more zeros go while r falls to 1000, then r becomes 100
// and w = 25 stops the loop, so the scale is 100.
float DecimalScaleOf(float precision) {
  // Every field of a message asks for the scale of one of a few steps: the
  // last answer is kept, precision and scale packed in one word so no
  // thread reads a pair of two different answers.
  static std::atomic<uint64_t> last{0x3f8000003f800000ull};  // 1 -> 1
  uint32_t bits;
  std::memcpy(&bits, &precision, sizeof bits);
  const uint64_t cached = last.load(std::memory_order_relaxed);
  // Compared by bits, so a hit needs the very same precision. Relaxed ordering is enough because
  // the one word carries the whole answer.
  if (static_cast<uint32_t>(cached >> 32) == bits) {
    const uint32_t scaleBits = static_cast<uint32_t>(cached);
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return scale;
  }
  const int32_t v = SaturatingTrunc(static_cast<double>(precision * 100000.0f));
  if (v % 10 != 0) return 100000.0f;
  int32_t w = v / 10;
  int32_t r = 100000;
  // v = 0 (a precision below the smallest step) would loop on zeros for
  // ever; the r = 1 stop ends it.
  for (;;) {
    if (r == 1) break;
    r /= 10;
    if (w % 10 != 0) break;
    w /= 10;
  }
  const float scale = static_cast<float>(r);
  uint32_t scaleBits;
  std::memcpy(&scaleBits, &scale, sizeof scaleBits);
  last.store(static_cast<uint64_t>(bits) << 32 | scaleBits, std::memory_order_relaxed);
  return scale;
}

// 80 steps need 7 bits, since the indices run from 0 to 80. Zero is taken out first because
// __builtin_clz has no defined result for it.
int32_t BitWidthOfCount(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  if (u == 0) return 1;
  if (u >= 0x80000000u) return 32;
  return 32 - __builtin_clz(u);
}

namespace {

// QuantizeValue on a grid made already (or not: `valid` false).
float QuantizeOnGrid(const ScaledGrid& g, bool valid, float lo, float hi, float value) {
  // Must come before any use of g, because a refused grid may hold indeterminate values.
  if (!valid) return ClampFloat(value, lo, hi);
  // Snapping counts multiples of s from zero; the remainder step below then lowers the result onto
  // the points counted from ilo. With e = 100, s = 25 and ilo = -1000, 1.3 becomes 130, snaps to
  // 125 and gives 1.25. With ilo = 10, 0.5 becomes 50, leaves remainder 40 % 25 = 15 and ends at
  // 35, giving 0.35.
  const float v = SnapScaled(g.e * value, g.s);
  int64_t iv = Clamp64(SaturatingTrunc(v), g.ilo, g.ihi);
  // A step of one scaled unit (the usual decimal steps) is already on it.
  if (g.is != 1) {
    const int64_t d = iv - g.ilo;
    iv = g.ilo + d - (d % g.is);
  }
  iv = Clamp64(iv, g.ilo, g.ihi);
  // Divided as doubles, which hold any 32-bit integer exactly. ReadScaledFloat uses the same
  // expression, so equal grid integers give equal floats on both sides.
  return static_cast<float>(static_cast<double>(iv) / static_cast<double>(g.e));
}

// WriteScaledFloat on a valid grid.
bool WriteOnGrid(BitWriter* writer, FieldKey key, const ScaledGrid& g, float value) {
  return writer->WriteInt32(key, ScaledGridBits(g), ScaledGridIndex(g, value));
}

}  // namespace

int32_t ScaledGridBits(const ScaledGrid& g) {
  // Taken in 64 bits because two 32-bit bounds can lie up to 2^32 - 1 apart. If the cast back
  // turns negative, BitWidthOfCount answers 32.
  const int64_t span = static_cast<int64_t>(g.ihi) - g.ilo;
  return BitWidthOfCount(static_cast<int32_t>(g.is == 1 ? span : span / g.is));
}

bool MakeScaledGridWithScale(float lo, float hi, float precision, float scale, ScaledGrid* grid) {
  if (!(precision > 0.0f) || !std::isfinite(precision)) return false;
  return MakeScaledGridAt(lo, hi, precision, scale, grid);
}

float QuantizeValueOnGrid(const ScaledGrid& grid, bool valid, float lo, float hi, float value) {
  return QuantizeOnGrid(grid, valid, lo, hi, value);
}

bool WriteScaledFloatOnGrid(BitWriter* writer, FieldKey key, const ScaledGrid& grid, bool valid, float value) {
  if (!valid) {
    writer->Fail(&kWriteScaledInvalid);
    return false;
  }
  return WriteOnGrid(writer, key, grid, value);
}

float QuantizeValue(float lo, float hi, float precision, float value) {
  ScaledGrid g;
  const bool valid = MakeScaledGrid(lo, hi, precision, &g);
  return QuantizeOnGrid(g, valid, lo, hi, value);
}

bool WriteQuantizedFloat(BitWriter* writer, FieldKey key, float lo, float hi, float precision, float value) {
  if (!(precision > 0.0f) || !FitsInt32(static_cast<double>(hi - lo) / precision)) {
    writer->Fail(&kWriteQuantizedInvalid);
    return false;
  }
  const float inv = 1.0f / precision;
  const int32_t n = SaturatingTrunc((hi - lo) * inv);
  const float c = ClampFloat(value, lo, hi);
  // Truncates instead of rounding: for 0 to 10 with step 0.5, n = 20 takes 5 bits and 3.3 gives
  // index 6, which reads back as 3.0. Clamping first keeps the index from falling below zero.
  const int32_t index = SaturatingTrunc((c - lo) * inv);
  return writer->WriteInt32(key, BitWidthOfCount(n), index);
}

bool ReadQuantizedFloat(BitReader* reader, FieldKey key, float lo, float hi, float precision, float* out) {
  int32_t index = 0;
  if (!(precision > 0.0f) || !FitsInt32(static_cast<double>(hi - lo) / precision) ||
      !reader->ReadInt32(key, BitWidthOfCount(SaturatingTrunc((hi - lo) / precision)), &index)) {
    reader->Fail(&kReadQuantizedFailed);
    return false;
  }
  *out = ClampFloat(static_cast<float>(index) * precision + lo, lo, hi);
  return true;
}

bool WriteScaledFloat(BitWriter* writer, FieldKey key, float lo, float hi, float precision, float value) {
  ScaledGrid g;
  if (!MakeScaledGrid(lo, hi, precision, &g)) {
    writer->Fail(&kWriteScaledInvalid);
    return false;
  }
  return WriteOnGrid(writer, key, g, value);
}

bool ReadScaledFloat(BitReader* reader, FieldKey key, float lo, float hi, float precision, float* out) {
  ScaledGrid g;
  int32_t index = 0;
  // The division by g.is is reached after the grid is accepted, which guarantees is >= 1. The
  // width must equal that of ScaledGridBits on the writing side, or later fields would be read
  // from the wrong position.
  if (!MakeScaledGrid(lo, hi, precision, &g) ||
      !reader->ReadInt32(key, BitWidthOfCount(static_cast<int32_t>((static_cast<int64_t>(g.ihi) - g.ilo) / g.is)),
                         &index)) {
    reader->Fail(&kReadScaledFailed);
    return false;
  }
  // The bits can hold more than the range has steps: 80 steps travel in 7 bits, which reach 127.
  // Index 127 would land on 127 * 25 - 1000 = 2175 and is pulled back to 1000, that is 10.0.
  const int64_t v = Clamp64(static_cast<int64_t>(index) * g.is + g.ilo, g.ilo, g.ihi);
  *out = static_cast<float>(static_cast<double>(v) / static_cast<double>(g.e));
  return true;
}

bool WriteDeltaFieldTag(BitWriter* writer, FieldKey key) {
  if (!writer->WriteTag(key, kFieldTagBits)) writer->Fail(&kQuantizedWriteTagFailed);
  // Answers from errorFlag rather than from WriteTag, so a writer that had failed before this
  // field stops here too.
  return !writer->errorFlag;
}

bool WriteDeltaFlag(BitWriter* writer, bool useDelta) {
  if (writer->WriteBool(FieldKey::Make(DeltaFlagKey), useDelta)) return true;
  writer->Fail(&kQuantizedWriteFlagFailed);
  return false;
}

bool ReadDeltaFieldTag(BitReader* reader, FieldKey key) {
  if (!reader->CheckTag(key, kFieldTagBits)) reader->Fail(&kQuantizedReadTagFailed);
  return !reader->errorFlag;
}

bool ReadDeltaFieldHead(BitReader* reader, FieldKey key, bool* delta) {
  if (!ReadDeltaFieldTag(reader, key)) return false;
  *delta = false;
  if (reader->ReadBool(FieldKey::Make(DeltaFlagKey), delta)) return true;
  reader->Fail(&kQuantizedReadFlagFailed);
  return false;
}

void MakeDeltaFloatGrids(const QuantizedFloatRange& r, DeltaFloatGrids* out) {
  // One scale serves the three grids of the precision.
  const bool stepValid = r.precision > 0.0f && std::isfinite(r.precision);
  const float e = stepValid ? DecimalScaleOf(r.precision) : 1.0f;
  const float m = r.precision * kDeltaMarginSteps;
  out->source = r;
  out->marginLo = r.deltaMin - m;
  out->marginHi = r.deltaMax + m;
  out->valueValid = stepValid && MakeScaledGridAt(r.min, r.max, r.precision, e, &out->value);
  out->marginValid = stepValid && MakeScaledGridAt(out->marginLo, out->marginHi, r.precision, e, &out->margin);
  out->deltaValid = stepValid && MakeScaledGridAt(r.deltaMin, r.deltaMax, r.precision, e, &out->delta);
}

bool WriteDeltaFloat(BitWriter* writer, FieldKey key, const QuantizedFloatRange& r, float baseline, float value,
                     float* outValue, bool* outUsedDelta) {
  DeltaFloatGrids grids;
  MakeDeltaFloatGrids(r, &grids);
  return WriteDeltaFloatOnGrids(writer, key, r, grids, baseline, value, outValue, outUsedDelta);
}

bool WriteDeltaFloatOnGrids(BitWriter* writer, FieldKey key, const QuantizedFloatRange& r, const DeltaFloatGrids& g,
                            float baseline, float value, float* outValue, bool* outUsedDelta) {
  if (!WriteDeltaFieldTag(writer, key)) return false;
  // Any setting other than 1 snaps the baseline to the value grid. ReadDeltaFloat adds the delta
  // to the baseline as it is given, so the peer needs to hold the same number that is subtracted
  // here.
  const float b = r.baselineIsQuantized == 1 ? baseline : QuantizeOnGrid(g.value, g.valueValid, r.min, r.max, baseline);
  const float q = QuantizeOnGrid(g.value, g.valueValid, r.min, r.max, value);
  if (outValue) *outValue = q;
  // With deltas from -1 to 1 and step 0.25, a difference of 3 is clamped to the widened bound
  // 1.25, fails the test below and goes absolutely. Clamped to the plain range it would become 1
  // and pass as a delta that rebuilds the wrong value.
  const float d = QuantizeOnGrid(g.margin, g.marginValid, g.marginLo, g.marginHi, q - b);
  const bool useDelta =
      d >= r.deltaMin - kQuantizeEpsilon && d <= r.deltaMax + kQuantizeEpsilon && DeltaFloatsEnabled.Value();
  if (!WriteDeltaFlag(writer, useDelta)) return false;
  // Validity is judged for the chosen grid alone, so a bad delta grid does not hinder an absolute
  // value. Values from -10 to 10 take 7 bits at step 0.25, deltas from -1 to 1 take 4.
  const bool valid = useDelta ? g.deltaValid : g.valueValid;
  BitStreamMessage* failed = useDelta ? &kWriteDeltaValueFailed : &kWriteAbsoluteValueFailed;
  if (!valid) {
    writer->Fail(&kWriteScaledInvalid);
    writer->Fail(failed);
    return false;
  }
  if (!WriteOnGrid(writer, key, useDelta ? g.delta : g.value, useDelta ? d : q)) {
    writer->Fail(failed);
    return false;
  }
  // Set on success alone, whereas outValue is filled before the flag and index are written.
  if (outUsedDelta) *outUsedDelta = useDelta;
  return true;
}

bool ReadDeltaFloat(BitReader* reader, FieldKey key, const QuantizedFloatRange& r, float baseline, float* out) {
  bool delta = false;
  if (!ReadDeltaFieldHead(reader, key, &delta)) return false;
  if (delta) {
    float d = 0;
    if (!ReadScaledFloat(reader, key, r.deltaMin, r.deltaMax, r.precision, &d)) {
      reader->Fail(&kReadDeltaValueFailed);
      return false;
    }
    *out = QuantizeValue(r.min, r.max, r.precision, baseline + d);
    return true;
  }
  if (!ReadScaledFloat(reader, key, r.min, r.max, r.precision, out)) {
    reader->Fail(&kReadAbsoluteValueFailed);
    return false;
  }
  return true;
}

}  // namespace engine
