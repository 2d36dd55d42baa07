#pragma once
// Small value operations of the gameplay module's parameter and shape
// values: a parameter pair {a, b} read as a base and a range, an oriented
// box's centre, the boxing of one of two vectors, a setter that refuses
// values above a limit, and the lookup of a pointer in a list of pairs.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"

namespace engine::gameplay {

struct EffectRequest;

// The factor of the midpoint and of the box's half extents.
inline constexpr float ValueMidFactor = 0.5f;
// The two constant answers.
inline constexpr float ValueConstantOne = 1.0f;
inline constexpr float ValueConstantTwo = 2.0f;
// The largest value a thresholded setter stores.
inline constexpr float ThresholdedValueLimit = 1.0e6f;

// Two consecutive floats of a parameter: a base and a range.
struct ParamValue {
  float a = 0.0f;
  float b = 0.0f;
};

// a + b x ValueMidFactor.
float ParamMid(const ParamValue& p);
// a x the other parameter's a.
float ParamScale(const ParamValue& p, const ParamValue& other);
// b x the other parameter's a.
float ParamScaleRange(const ParamValue& p, const ParamValue& other);
// a.
float ParamBase(const ParamValue& p);
inline float ConstantOne() { return ValueConstantOne; }
inline float ConstantTwo() { return ValueConstantTwo; }
template <class T>
T PassThrough(T value) {
  return value;
}

// A box from a corner: origin, three axes and the extent along each.
struct OrientedBox {
  Float3 origin{0.0f, 0.0f, 0.0f};
  Float3 axisX{1.0f, 0.0f, 0.0f};
  Float3 axisY{0.0f, 1.0f, 0.0f};
  Float3 axisZ{0.0f, 0.0f, 1.0f};
  float hx = 0.0f;
  float hy = 0.0f;
  float hz = 0.0f;
};
// origin + axisX x (hx x c) + axisY x (hy x c) + axisZ x (hz x c), c the
// midpoint factor.
void OrientedBoxCenter(const OrientedBox& box, Float3* out);

// The request's vector.
void RequestVectorOf(const EffectRequest& request, Float3* out);

// One of two vectors, chosen by the leading byte.
struct VectorSource {
  uint8_t useFirst = 0;
  Float3 first{0.0f, 0.0f, 0.0f};
  Float3 second{0.0f, 0.0f, 0.0f};
};
// A new boxed vector of the first vector when useFirst is set, else of the
// second; out is cleared first.
void BoxVectorSource(const VectorSource& source, ScriptRef* out);

// Values stored only while enabled and never above the limit.
struct ThresholdedValues {
  static constexpr int32_t Capacity = 8;
  uint8_t enabled = 0;
  float values[Capacity] = {};
};
// Stores x at index when enabled, x is not above ThresholdedValueLimit and
// index is inside the values; true when stored.
bool SetThresholded(ThresholdedValues* values, int32_t index, float x);

// The index of the first entry {pointer; word} of `pairs` whose first word
// is `pointer`, else -1.
int32_t FindPointerIndex(const EngineArray& pairs, const void* pointer);

}  // namespace engine::gameplay
