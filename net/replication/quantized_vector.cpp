/*
 * Carries 3D vectors through a bit stream on top of the float codecs: as three steps inside a box,
 * as a box delta against a baseline, or as a length and two angles. Fields open with the key's
 * tag, components follow in a fixed order, and the first failure stops the rest. The reading side
 * makes its grids anew from the box and step it is given, so those must match on both peers.
 * Writers can reuse grids; BoxedVector3Writer does so, packs short fields into one store and
 * leaves doubtful cases to the general writer.
 */
#include "net/replication/quantized_vector.h"

#include <cmath>

#include "core/globals/config_variable.h"
#include "engine/sincos.h"
#include "script/bitstream/bit_packer.h"

namespace engine {

namespace {

BitStreamMessage kWriteBoxXFailed{
    "WriteBoxedVector3: the x component of a boxed vector could not be written (the stream is full, the "
    "box's step is not positive or the box does not fit 32-bit scaled units); the y and z components "
    "were not written either, and a reader cannot rebuild this vector or anything that follows it",
    -1};
BitStreamMessage kReadBoxXFailed{
    "ReadBoxedVector3: the x component of a boxed vector could not be read (the stream ended, its tag "
    "did not match, the box's step is not positive or the box does not fit 32-bit scaled units); the y "
    "and z components were not read, and this vector and what follows will be lost to the reader",
    -1};
BitStreamMessage kWriteBoxYFailed{"WriteBoxedVector3: the y component of a boxed vector could not be written", -1};
BitStreamMessage kWriteBoxZFailed{"WriteBoxedVector3: the z component of a boxed vector could not be written", -1};
BitStreamMessage kReadBoxYFailed{"ReadBoxedVector3: the y component of a boxed vector could not be read", -1};
BitStreamMessage kReadBoxZFailed{"ReadBoxedVector3: the z component of a boxed vector could not be read", -1};
BitStreamMessage kWriteVectorDeltaFailed{"WriteQuantizedVector3: the delta of a quantized vector could not be written",
                                         -1};
BitStreamMessage kWriteVectorAbsoluteFailed{
    "WriteQuantizedVector3: the absolute value of a quantized vector could not be written", -1};
BitStreamMessage kReadVectorDeltaFailed{"ReadQuantizedVector3: the delta of a quantized vector could not be read", -1};
BitStreamMessage kReadVectorAbsoluteFailed{
    "ReadQuantizedVector3: the absolute value of a quantized vector could not be read", -1};
BitStreamMessage kWriteLengthFailed{
    "WriteSphericalVector3: the length of a spherical vector field could not be written (the stream is "
    "full or its length range is empty); both angles were not written and the vector is lost.",
    -1};
BitStreamMessage kReadLengthFailed{
    "ReadSphericalVector3: the length of a spherical vector field could not be read (the stream is "
    "short); its two angles were not read and the vector is lost.",
    -1};
BitStreamMessage kWritePolarFailed{"WriteSphericalVector3: the polar angle of a spherical vector could not be written",
                                   -1};
BitStreamMessage kWriteAzimuthFailed{"WriteSphericalVector3: the azimuth of a spherical vector could not be written",
                                     -1};
BitStreamMessage kReadPolarFailed{"ReadSphericalVector3: the polar angle of a spherical vector could not be read", -1};
BitStreamMessage kReadAzimuthFailed{"ReadSphericalVector3: the azimuth of a spherical vector could not be read", -1};

float VectorLength(const Float3& v) { return std::sqrt((v.y * v.y + v.x * v.x) + v.z * v.z); }

struct Spherical {
  float length = 0;
  float polar = 0;    // degrees
  float azimuth = 0;  // degrees
};

// Polar is measured from the z axis, 0 to 180, and azimuth from x towards y, -180 to 180. (0, 2,
// 0) gives length 2, polar 90 and azimuth 90.
Spherical SphericalForm(const Float3& v) {
  Spherical s;
  s.length = VectorLength(v);
  // Up to this length the angles stay 0, which avoids dividing by zero and gives tiny vectors one
  // fixed direction.
  if (s.length > kQuantizeEpsilon) {
    float c = v.z / s.length;
    // Rounding can push the ratio just past 1, where acos returns NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    s.polar = std::acos(c) * kRadiansToDegrees;
    s.azimuth = std::atan2(v.y, v.x) * kRadiansToDegrees;
  }
  return s;
}

// The one rebuild both sides run: angles in degrees on the grid, one
// degree-to-radian factor, the shared sine and cosine.
Float3 FromSpherical(float length, float polarDegrees, float azimuthDegrees) {
  float sp, cp, sa, ca;
  SinCos(&sp, &cp, polarDegrees * kDegreesToRadians);
  SinCos(&sa, &ca, azimuthDegrees * kDegreesToRadians);
  // The length of the part in the x-y plane. Length 2 with both angles 90 gives u = 2 and about
  // (0, 2, 0).
  const float u = sp * length;
  return {ca * u, sa * u, cp * length};
}

float Axis(const Float3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
float& Axis(Float3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

Float3 QuantizeInBox(const Float3& boxMin, const Float3& boxMax, float precision, const Float3& v) {
  Float3 out;
  for (int i = 0; i < 3; ++i) Axis(out, i) = QuantizeValue(Axis(boxMin, i), Axis(boxMax, i), precision, Axis(v, i));
  return out;
}

constexpr uint32_t kBoxKeys[3] = {BoxedXKey, BoxedYKey, BoxedZKey};

}  // namespace

// The axes share the step and so the scale, but validity is kept per axis: a bound too large on z
// leaves x and y usable.
BoxGrids::BoxGrids(const Float3& boxMin, const Float3& boxMax, float precision, float scale) {
  for (int i = 0; i < 3; ++i)
    valid[i] = MakeScaledGridWithScale(Axis(boxMin, i), Axis(boxMax, i), precision, scale, &axis[i]);
}

// The box must be the one the grids were made from. It matters for an axis without a valid grid,
// where the value is just clamped to these bounds.
Float3 BoxGrids::Quantize(const Float3& boxMin, const Float3& boxMax, const Float3& v) const {
  Float3 out;
  for (int i = 0; i < 3; ++i)
    Axis(out, i) = QuantizeValueOnGrid(axis[i], valid[i], Axis(boxMin, i), Axis(boxMax, i), Axis(v, i));
  return out;
}

void MakeDeltaBoxGrids(const QuantizedBox3& q, DeltaBoxGrids* out) {
  const float p = q.precision;
  const float scale = p > 0.0f && std::isfinite(p) ? DecimalScaleOf(p) : 1.0f;
  const float m = p * kDeltaMarginSteps;
  out->source = q;
  out->wideMin = {q.deltaMin.x - m, q.deltaMin.y - m, q.deltaMin.z - m};
  out->wideMax = {q.deltaMax.x + m, q.deltaMax.y + m, q.deltaMax.z + m};
  out->value = BoxGrids(q.min, q.max, p, scale);
  out->margin = BoxGrids(out->wideMin, out->wideMax, p, scale);
  out->delta = BoxGrids(q.deltaMin, q.deltaMax, p, scale);
}


namespace {

// WriteBoxedVector3 on grids made already.
bool WriteBoxedOnGrids(BitWriter* writer, FieldKey key, const BoxGrids& grids, const Float3& value) {
  // Writes the key's tag again although WriteQuantizedVector3OnGrids has already put one at the
  // head of its field. ReadBoxedVector3 checks this second one, so it cannot be dropped on one
  // side.
  if (!WriteDeltaFieldTag(writer, key)) return false;
  BitStreamMessage* messages[3] = {&kWriteBoxXFailed, &kWriteBoxYFailed, &kWriteBoxZFailed};
  for (int i = 0; i < 3; ++i) {
    if (!WriteScaledFloatOnGrid(writer, FieldKey::Make(kBoxKeys[i]), grids.axis[i], grids.valid[i], Axis(value, i))) {
      writer->Fail(messages[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteBoxedVector3(BitWriter* writer, FieldKey key, const Float3& boxMin, const Float3& boxMax, float precision,
                       const Float3& value) {
  if (!WriteDeltaFieldTag(writer, key)) return false;
  static constexpr uint32_t kKeys[3] = {BoxedXKey, BoxedYKey, BoxedZKey};
  BitStreamMessage* messages[3] = {&kWriteBoxXFailed, &kWriteBoxYFailed, &kWriteBoxZFailed};
  for (int i = 0; i < 3; ++i) {
    if (!WriteScaledFloat(writer, FieldKey::Make(kKeys[i]), Axis(boxMin, i), Axis(boxMax, i), precision,
                          Axis(value, i))) {
      writer->Fail(messages[i]);
      return false;
    }
  }
  return true;
}

BoxedVector3Writer::BoxedVector3Writer(const Float3& boxMin, const Float3& boxMax, float precision)
    : min_(boxMin), max_(boxMax), precision_(precision) {
  const bool stepValid = precision > 0.0f && std::isfinite(precision);
  grids_ = BoxGrids(boxMin, boxMax, precision, stepValid ? DecimalScaleOf(precision) : 1.0f);
  // One bad axis turns the fast path off for the whole box. The widths are then not filled in, so
  // Write has to test valid_ before it uses them.
  valid_ = stepValid && grids_.valid[0] && grids_.valid[1] && grids_.valid[2];
  for (int i = 0; i < 3 && valid_; ++i) bits_[i] = ScaledGridBits(grids_.axis[i]);
}

bool BoxedVector3Writer::Write(BitWriter* writer, FieldKey key, const Float3& value) const {
  // Whatever could fail (a bad box, a short stream, Text tags, a writer in
  // error) takes the general codec, which fails as it always did.
  const int32_t tag = writer->Mode() == TagMode::Hashed ? kFieldTagBits : 0;
  // Room for the whole field is checked up front: four tags, one for the key and one per
  // component, plus the three indices. The stores below report no failure, so nothing that could
  // fail may get past this test.
  if (!valid_ || writer->Mode() == TagMode::Text || writer->errorFlag != 0 ||
      BitsLeftOf(*writer) < 4 * tag + bits_[0] + bits_[1] + bits_[2]) {
    return WriteBoxedVector3(writer, key, min_, max_, precision_, value);
  }
  uint32_t index[3];
  for (int i = 0; i < 3; ++i) index[i] = static_cast<uint32_t>(ScaledGridIndex(grids_.axis[i], Axis(value, i)));
  const int32_t total = 4 * tag + bits_[0] + bits_[1] + bits_[2];
  // Three 32-bit indices alone make 96 bits, more than a 64-bit word holds, so long fields go out
  // piece by piece, with tags and indices in the same order.
  if (total > 57) {
    BitPacker packer(writer);
    packer.Tag(key);
    for (int i = 0; i < 3; ++i) packer.Int(FieldKey::Make(kBoxKeys[i]), bits_[i], index[i]);
    return true;
  }
  // The tags and the three indices in one word, stored at once.
  uint64_t word = tag != 0 ? HashedTagValue(key) : 0;
  // The word fills from its low end in stream order and must match the layout of
  // WriteBoxedVector3, since ReadBoxedVector3 decodes both. Without tags and with 7 bits an axis,
  // x sits at bit 0, y at 7 and z at 14, for a total of 21.
  int32_t at = tag;
  for (int i = 0; i < 3; ++i) {
    if (tag != 0) {
      word |= static_cast<uint64_t>(HashedTagValue(FieldKey::Make(kBoxKeys[i]))) << at;
      at += tag;
    }
    // The mask keeps an index inside its own bits, so that no stray high bit reaches the next
    // component. Widths go up to 32, hence the 64-bit one in the shift.
    word |= (static_cast<uint64_t>(index[i]) & ((1ull << bits_[i]) - 1u)) << at;
    at += bits_[i];
  }
  bitstream_detail::PutBitsShort(writer->buffer, writer->byteCapacity, writer->cursorBit, word, total);
  writer->cursorBit += total;
  return true;
}

bool ReadBoxedVector3(BitReader* reader, FieldKey key, const Float3& boxMin, const Float3& boxMax, float precision,
                      Float3* out) {
  if (!ReadDeltaFieldTag(reader, key)) return false;
  static constexpr uint32_t kKeys[3] = {BoxedXKey, BoxedYKey, BoxedZKey};
  BitStreamMessage* messages[3] = {&kReadBoxXFailed, &kReadBoxYFailed, &kReadBoxZFailed};
  for (int i = 0; i < 3; ++i) {
    // Components go straight into out, so when y fails x has already changed. A caller must drop
    // the vector on false.
    if (!ReadScaledFloat(reader, FieldKey::Make(kKeys[i]), Axis(boxMin, i), Axis(boxMax, i), precision,
                         &Axis(*out, i))) {
      reader->Fail(messages[i]);
      return false;
    }
  }
  return true;
}

bool WriteQuantizedVector3(BitWriter* writer, FieldKey key, const QuantizedBox3& q, Float3* b, Float3* v,
                           Float3* outQ, bool* outUsedDelta) {
  DeltaBoxGrids grids;
  MakeDeltaBoxGrids(q, &grids);
  return WriteQuantizedVector3OnGrids(writer, key, q, grids, b, v, outQ, outUsedDelta);
}

bool WriteQuantizedVector3OnGrids(BitWriter* writer, FieldKey key, const QuantizedBox3& q, const DeltaBoxGrids& g,
                                  Float3* b, Float3* v, Float3* outQ, bool* outUsedDelta) {
  if (!WriteDeltaFieldTag(writer, key)) return false;
  // Both b and v are changed in place: the caller is left with the snapped vectors even if a later
  // write fails. A baseline marked as quantized stays untouched.
  if (q.baselineIsQuantized == 0) *b = g.value.Quantize(q.min, q.max, *b);
  *v = g.value.Quantize(q.min, q.max, *v);
  if (outQ) *outQ = *v;
  // One flag covers the whole vector. With a delta box of -1 to 1 and step 0.25, a difference of
  // (0.5, 0, 3) becomes (0.5, 0, 1.25); z is past 1 by more than the tolerance, so all three
  // components go absolutely.
  const Float3 d = g.margin.Quantize(g.wideMin, g.wideMax, *v - *b);
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    inside = inside && Axis(d, i) >= Axis(q.deltaMin, i) - kQuantizeEpsilon &&
             Axis(d, i) <= Axis(q.deltaMax, i) + kQuantizeEpsilon;
  }
  const bool useDelta = inside && DeltaFloatsEnabled.Value();
  if (!WriteDeltaFlag(writer, useDelta)) return false;
  // The payload must follow the flag just written, since the reader picks its box, and with it the
  // index widths, from that flag.
  const bool ok = useDelta ? WriteBoxedOnGrids(writer, key, g.delta, d) : WriteBoxedOnGrids(writer, key, g.value, *v);
  if (!ok) {
    writer->Fail(useDelta ? &kWriteVectorDeltaFailed : &kWriteVectorAbsoluteFailed);
    return false;
  }
  if (outUsedDelta) *outUsedDelta = useDelta;
  return true;
}

bool ReadQuantizedVector3(BitReader* reader, FieldKey key, const QuantizedBox3& q, const Float3& b, Float3* out) {
  bool delta = false;
  if (!ReadDeltaFieldHead(reader, key, &delta)) return false;
  if (delta) {
    // Read into a local, then added to the baseline as given, which should be the snapped one the
    // writer subtracted. The sum is snapped and clamped to the value box.
    Float3 d;
    if (!ReadBoxedVector3(reader, key, q.deltaMin, q.deltaMax, q.precision, &d)) {
      reader->Fail(&kReadVectorDeltaFailed);
      return false;
    }
    *out = QuantizeInBox(q.min, q.max, q.precision, b + d);
    return true;
  }
  if (!ReadBoxedVector3(reader, key, q.min, q.max, q.precision, out)) {
    reader->Fail(&kReadVectorAbsoluteFailed);
    return false;
  }
  return true;
}

bool WriteSphericalVector3(BitWriter* writer, FieldKey key, const QuantizedFloatRange& lr,
                           const QuantizedFloatRange& ar, const Float3& baseline, const Float3& value,
                           bool* outAllDelta) {
  if (!WriteDeltaFieldTag(writer, key)) return false;
  const Spherical v = SphericalForm(value);
  const Spherical b = SphericalForm(baseline);
  bool f0 = false, f1 = false, f2 = false;
  // The three parts choose between delta and absolute one by one. Each WriteDeltaFloat writes the
  // key's tag and a flag of its own, after the outer tag.
  if (!WriteDeltaFloat(writer, key, lr, b.length, v.length, nullptr, &f0)) {
    writer->Fail(&kWriteLengthFailed);
    return false;
  }
  if (!WriteDeltaFloat(writer, key, ar, b.polar, v.polar, nullptr, &f1)) {
    writer->Fail(&kWritePolarFailed);
    return false;
  }
  // Azimuths are subtracted without wrapping: from 179 to -179 degrees is a difference of -358,
  // which a narrow delta range sends as an absolute value.
  if (!WriteDeltaFloat(writer, key, ar, b.azimuth, v.azimuth, nullptr, &f2)) {
    writer->Fail(&kWriteAzimuthFailed);
    return false;
  }
  if (outAllDelta) *outAllDelta = f0 && f1 && f2;
  return true;
}

bool ReadSphericalVector3(BitReader* reader, FieldKey key, const QuantizedFloatRange& lr,
                          const QuantizedFloatRange& ar, const Float3& baseline, Float3* out) {
  if (!ReadDeltaFieldTag(reader, key)) return false;
  const Spherical b = SphericalForm(baseline);
  // Kept in locals until all three are read, so out changes on success alone.
  float length = 0, polar = 0, azimuth = 0;
  if (!ReadDeltaFloat(reader, key, lr, b.length, &length)) {
    reader->Fail(&kReadLengthFailed);
    return false;
  }
  if (!ReadDeltaFloat(reader, key, ar, b.polar, &polar)) {
    reader->Fail(&kReadPolarFailed);
    return false;
  }
  if (!ReadDeltaFloat(reader, key, ar, b.azimuth, &azimuth)) {
    reader->Fail(&kReadAzimuthFailed);
    return false;
  }
  *out = FromSpherical(length, polar, azimuth);
  return true;
}

Float3 QuantizeSphericalVector(float maxLength, float lengthPrecision, float anglePrecision, const Float3& value) {
  const Spherical s = SphericalForm(value);
  // Negated so that a NaN length also ends here.
  if (!(s.length > kQuantizeEpsilon)) return {};
  // A length beyond maxLength is cut to it: 12 with a limit of 10 and step 0.5 gives 10. To
  // predict the reader's rebuild, the limit and both steps must be those of the ranges the field
  // is written with.
  const float length = QuantizeValue(0.0f, maxLength, lengthPrecision, s.length);
  // Both angles on the grid the readers' direction range anchors (its lower
  // bound), so the prediction lands where the reader's rebuild lands.
  const float polar = QuantizeValue(kSphericalAngleMin, kSphericalAngleMax, anglePrecision, s.polar);
  const float azimuth = QuantizeValue(kSphericalAngleMin, kSphericalAngleMax, anglePrecision, s.azimuth);
  return FromSpherical(length, polar, azimuth);
}

}  // namespace engine
