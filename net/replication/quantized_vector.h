#pragma once
// 3D vectors on step grids: a boxed vector (three scaled floats inside a
// box), a point field sent absolutely or as a delta against the receiver's
// baseline, and a spherical field (length, polar angle and azimuth in
// degrees, each a delta-coded float). QuantizeSphericalVector predicts on
// the sending side what a reader rebuilds from a spherical field: both use
// the same grid, the same degree-to-radian factor and the same sine and
// cosine, so the two sides keep equal baselines bit for bit.
#include <cstdint>

#include "engine/math.h"
#include "net/replication/quantized_float.h"

namespace engine {

inline constexpr uint32_t BoxedXKey = 0xc80904b0u;
inline constexpr uint32_t BoxedYKey = 0xfe55f4a1u;
inline constexpr uint32_t BoxedZKey = 0x0e188e7eu;

// The lower and upper bound of the spherical angles (the direction
// quantizers' range).
inline constexpr float kSphericalAngleMin = -180.0f;
inline constexpr float kSphericalAngleMax = 180.0f;

struct QuantizedBox3 {
  Float3 min;
  Float3 max;
  Float3 deltaMin;
  Float3 deltaMax;
  float precision = 0;
  uint8_t baselineIsQuantized = 0;
};

bool WriteBoxedVector3(BitWriter* writer, FieldKey key, const Float3& boxMin, const Float3& boxMax, float precision,
                       const Float3& value);

// The grids of a box's three axes at one scale (DecimalScaleOf of the
// precision).
struct BoxGrids {
  BoxGrids() = default;
  BoxGrids(const Float3& boxMin, const Float3& boxMax, float precision, float scale);
  // QuantizeValue per axis.
  Float3 Quantize(const Float3& boxMin, const Float3& boxMax, const Float3& v) const;
  ScaledGrid axis[3]{};
  bool valid[3] = {false, false, false};
};
// A boxed vector field written often with one box and precision: the
// grids are made once and the three indices packed in one go. Write gives
// the bits, values and failures of WriteBoxedVector3 with the same box.
class BoxedVector3Writer {
 public:
  BoxedVector3Writer(const Float3& boxMin, const Float3& boxMax, float precision);
  bool Write(BitWriter* writer, FieldKey key, const Float3& value) const;

 private:
  Float3 min_;
  Float3 max_;
  float precision_;
  BoxGrids grids_;
  int32_t bits_[3] = {0, 0, 0};
  bool valid_ = false;
};

// The grids of a delta-coded vector field, made once for a box whose fields
// stay as they are; writing on them gives the bits and values of
// WriteQuantizedVector3.
struct DeltaBoxGrids {
  QuantizedBox3 source;  // the box they were made for
  Float3 wideMin, wideMax;
  BoxGrids value, margin, delta;
};
void MakeDeltaBoxGrids(const QuantizedBox3& box, DeltaBoxGrids* out);
bool ReadBoxedVector3(BitReader* reader, FieldKey key, const Float3& boxMin, const Float3& boxMax, float precision,
                      Float3* out);

// baseline and value are replaced by their snapped forms (the baseline only
// when the box's baselineIsQuantized is 0); outQ receives the snapped value.
bool WriteQuantizedVector3(BitWriter* writer, FieldKey key, const QuantizedBox3& box, Float3* baseline,
                           Float3* value, Float3* outQ, bool* outUsedDelta);
bool WriteQuantizedVector3OnGrids(BitWriter* writer, FieldKey key, const QuantizedBox3& box,
                                  const DeltaBoxGrids& grids, Float3* baseline, Float3* value, Float3* outQ,
                                  bool* outUsedDelta);
bool ReadQuantizedVector3(BitReader* reader, FieldKey key, const QuantizedBox3& box, const Float3& baseline,
                          Float3* out);

bool WriteSphericalVector3(BitWriter* writer, FieldKey key, const QuantizedFloatRange& length,
                           const QuantizedFloatRange& angle, const Float3& baseline, const Float3& value,
                           bool* outAllDelta);
bool ReadSphericalVector3(BitReader* reader, FieldKey key, const QuantizedFloatRange& length,
                          const QuantizedFloatRange& angle, const Float3& baseline, Float3* out);

Float3 QuantizeSphericalVector(float maxLength, float lengthPrecision, float anglePrecision, const Float3& value);

}  // namespace engine
