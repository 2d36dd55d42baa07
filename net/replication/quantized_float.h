#pragma once
// Floats on a step grid: a value of a known range [lo, hi] travels as its
// step index in exactly as many bits as the range's step count needs, either
// absolutely or as a delta against a baseline that both peers hold.
//
// Two grid arithmetics exist: the plain one (index = trunc((v - lo) / step))
// and the decimal-scaled one, which turns the step into a whole number by a
// power of ten and works in those integer units, rounding to the nearest
// grid point. Ranges and steps come from script data: a step that is not
// positive, or a range whose scaled bounds do not fit 32 bits, fails the
// field with its message instead of producing garbage; every float-to-integer
// conversion saturates.
#include <cmath>
#include <cstdint>

#include "engine/math.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

class BoolVariable;

// While false (the default) no delta is written; readers follow the flag
// they read either way.
extern BoolVariable DeltaFloatsEnabled;

inline constexpr uint32_t DeltaFlagKey = 0x870478ceu;

// The tolerance of the grid snapping and of the delta-range tests.
inline constexpr float kQuantizeEpsilon = 1e-4f;
// Deltas are snapped on a range widened by this many steps, so a delta
// beyond the range lands outside it and is sent absolutely instead.
inline constexpr float kDeltaMarginSteps = 1.0f;

struct QuantizedFloatRange {
  float min = 0;
  float max = 0;
  float deltaMin = 0;
  float deltaMax = 0;
  float precision = 0;
  uint8_t baselineIsQuantized = 0;  // 1: the baseline is taken as it is
};

// The power of ten, 1 to 100,000, that turns the precision into a whole
// number (0.25 -> 100, 0.5 -> 10, 15 -> 1).
float DecimalScaleOf(float precision);
// Bits of a step index for a count of n steps: 1 for 0, the bit length of
// n otherwise, 32 for n >= 2^31 (and every negative count).
int32_t BitWidthOfCount(int32_t n);

// The value snapped to the scaled grid anchored at lo, clamped into the
// range. A step that is not positive gives the value clamped.
float QuantizeValue(float lo, float hi, float precision, float value);

// The integers of a range's scaled grid: e x bound must fit 32 bits and the
// scaled step must be at least 1. Codecs that write several values of one
// range (or one precision) make it once; the answers are those of
// QuantizeValue and WriteScaledFloat.
struct ScaledGrid {
  float e;
  float s;
  int32_t ilo;
  int32_t ihi;
  int32_t is;
};
// False for a step that is not positive or a range that does not fit; the
// scale is DecimalScaleOf(precision).
bool MakeScaledGridWithScale(float lo, float hi, float precision, float scale, ScaledGrid* grid);
float QuantizeValueOnGrid(const ScaledGrid& grid, bool valid, float lo, float hi, float value);
// v (scaled units) to the nearest multiple of s, halves away from zero.
inline float SnapScaled(float v, float s) {
  if (!(std::fabs(s) >= kQuantizeEpsilon)) return v;
  if (s == 1.0f) {  // v / 1 is v: the same answer without the division
    if (v > 0) return static_cast<float>(SaturatingTrunc(v + 0.5f));
    if (v < 0) return static_cast<float>(SaturatingTrunc(v - 0.5f));
    return v;
  }
  if (v > 0) return static_cast<float>(SaturatingTrunc(v / s + 0.5f)) * s;
  if (v < 0) return static_cast<float>(SaturatingTrunc(v / s - 0.5f)) * s;
  return v;
}
// The step index a value takes on a valid grid, and the bits of an index:
// what WriteScaledFloat writes. Inline: codecs of many values call it per
// component.
inline int32_t ScaledGridIndex(const ScaledGrid& g, float value) {
  if (g.s == 1.0f && g.is == 1 && g.ilo <= g.ihi) {
    // The decimal steps: one scaled unit a step. Below 2^24 the snapped
    // value is its own float, so one truncation gives what the general
    // path's two give.
    const float x = g.e * value;
    const float y = x > 0 ? x + 0.5f : (x < 0 ? x - 0.5f : x);
    if (y > -16777216.0f && y < 16777216.0f) {
      const int32_t t = static_cast<int32_t>(y);
      const int32_t c = t < g.ilo ? g.ilo : (t > g.ihi ? g.ihi : t);
      return static_cast<int32_t>(static_cast<int64_t>(c) - g.ilo);
    }
  }
  const int64_t v = SaturatingTrunc(SnapScaled(g.e * value, g.s));
  const int64_t lo = g.ilo < g.ihi ? g.ilo : g.ihi;
  const int64_t hi = g.ilo < g.ihi ? g.ihi : g.ilo;
  const int64_t iv = v < lo ? lo : (v > hi ? hi : v);
  // A step of one scaled unit (the usual decimal steps) divides by 1.
  return static_cast<int32_t>(g.is == 1 ? iv - g.ilo : (iv - g.ilo) / g.is);
}
int32_t ScaledGridBits(const ScaledGrid& grid);
// An invalid grid fails the writer as WriteScaledFloat does.
bool WriteScaledFloatOnGrid(BitWriter* writer, FieldKey key, const ScaledGrid& grid, bool valid, float value);

// The tag and delta-flag failure texts the float and vector codecs share.
extern BitStreamMessage kQuantizedWriteTagFailed;
extern BitStreamMessage kQuantizedReadTagFailed;
extern BitStreamMessage kQuantizedWriteFlagFailed;
extern BitStreamMessage kQuantizedReadFlagFailed;

// The head of a delta-coded field, shared by the float and vector codecs:
// the key's tag, then (reader) the delta flag field. False, with the
// stream failed and its message appended, when either does not work out.
bool WriteDeltaFieldTag(BitWriter* writer, FieldKey key);
bool WriteDeltaFlag(BitWriter* writer, bool useDelta);
bool ReadDeltaFieldTag(BitReader* reader, FieldKey key);
bool ReadDeltaFieldHead(BitReader* reader, FieldKey key, bool* delta);

bool WriteQuantizedFloat(BitWriter* writer, FieldKey key, float lo, float hi, float precision, float value);
bool ReadQuantizedFloat(BitReader* reader, FieldKey key, float lo, float hi, float precision, float* out);
bool WriteScaledFloat(BitWriter* writer, FieldKey key, float lo, float hi, float precision, float value);
bool ReadScaledFloat(BitReader* reader, FieldKey key, float lo, float hi, float precision, float* out);

// The key's tag, the delta flag field, then the index under the key.
// outValue receives the value as the reader rebuilds it, outUsedDelta the
// flag (either may be null).
bool WriteDeltaFloat(BitWriter* writer, FieldKey key, const QuantizedFloatRange& range, float baseline, float value,
                     float* outValue, bool* outUsedDelta);
// The grids of a delta-coded field (value, widened delta, delta), made once
// for a range whose fields stay as they are; writing on them gives the
// bits and values of WriteDeltaFloat.
struct DeltaFloatGrids {
  QuantizedFloatRange source;  // the range they were made for
  ScaledGrid value{};
  ScaledGrid margin{};
  ScaledGrid delta{};
  float marginLo = 0;
  float marginHi = 0;
  bool valueValid = false;
  bool marginValid = false;
  bool deltaValid = false;
};
void MakeDeltaFloatGrids(const QuantizedFloatRange& range, DeltaFloatGrids* out);
bool WriteDeltaFloatOnGrids(BitWriter* writer, FieldKey key, const QuantizedFloatRange& range,
                            const DeltaFloatGrids& grids, float baseline, float value, float* outValue,
                            bool* outUsedDelta);
bool ReadDeltaFloat(BitReader* reader, FieldKey key, const QuantizedFloatRange& range, float baseline, float* out);

}  // namespace engine
