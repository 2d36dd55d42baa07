/*
 * Turns an emitter's stored settings into the byte layouts the shaders read. BakeRunValues runs
 * after each read of a descriptor and derives both the `run` values and the loose fields;
 * PackGpuEmitterConstants, BuildColorRamp and BuildCurveTables then write those fields into memory
 * the caller provides. The other helpers fill ramp and curve rows inside larger arrays, rebuild
 * matrices and lay out collider records. Only WriteConstraintBlock hands bytes to an upload table
 * itself.
 */
#include "effects/particles/gpu_emitter_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/particles/particle_math.h"
#include "effects/particles/particle_params.h"
#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite g_unsupportedOptions(4, "particles", "GPU emitter options 3 and 4 cannot be combined");

constexpr float Word48Factor = 1.0f;
constexpr float AngleFactor = 0.0174532925f;
const Float3 DefaultDirection{0.0f, 1.0f, 0.0f};

// Offsets are in bytes; copying through memcpy keeps the writes valid whatever the alignment of
// the buffer.
void PutF(uint8_t* out, size_t offset, float value) { std::memcpy(out + offset, &value, 4); }
void PutU(uint8_t* out, size_t offset, uint32_t value) { std::memcpy(out + offset, &value, 4); }

// The first argument lands in the low 16 bits, the reverse of PackHalf2, which puts its first
// argument in the high bits.
uint32_t Halves(float low, float high) {
  return static_cast<uint32_t>(FloatToHalf(low)) | static_cast<uint32_t>(FloatToHalf(high)) << 16;
}

Float3 NormalizeOrDefault(const Float3& v, const Float3& fallback) {
  // A zero, NaN or infinite length fails this test and gives the fallback, so no division by zero
  // reaches the record.
  const float length = Length(v);
  return length > 0.0f && std::isfinite(length) ? v * (1.0f / length) : fallback;
}

void PutCurveRange(uint8_t* out, size_t offset, const FloatCurveRef& curve) {
  if (curve && curve->length > 0.0f) {
    // Stores a factor and an offset that map start..start+length onto 0..GpuCurveRangeU. Start 2
    // and length 4 give 0.25 and -0.5, so 2 maps to 0 and 6 to 1. Without a usable curve the pair
    // is 1 and 0, which changes nothing.
    PutF(out, offset, GpuCurveRangeU / curve->length);
    PutF(out, offset + 4, -curve->start * GpuCurveRangeU / curve->length);
  } else {
    PutF(out, offset, 1.0f);
    PutF(out, offset + 4, 0.0f);
  }
}

uint32_t PackColour(const Vector4& c) {
  auto channel = [](float v) {
    // The clamp comes before pow so that a negative component can't become a negative base.
    const float scaled = ColourK3 * std::pow(std::clamp(v, 0.0f, 255.0f) * ColourK1, ColourK2);
    return static_cast<uint32_t>(ClampToInt(scaled, 0, 255));  // channels clamp to 0..255 before packing
  };
  // Alpha skips the colour curve and is only clamped, so black with alpha 255 packs to 0xFF000000.
  const uint32_t a = static_cast<uint32_t>(ClampToInt(c.w, 0, 255));
  return a << 24 | channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
}

}  // namespace

const TypeKey* GpuEmitterDescriptor::GetTypeKey() const { return &GpuEmitterTypeKey(); }

EFFECT_RECORD_LEVEL_DEFINITIONS(GpuEmitterDescriptor, EmitterDescriptorBase, 0x12dd8de9u)

void GpuEmitterDescriptor::BakeRunValues() {
  run.localSpace = switch2;
  run.rateFactor = secondFactor;
  const EmitRateParams& rate = emission.choiceMode;
  run.spawnMode = rate.mode;
  run.rateMin = rate.rateRange.min;
  run.rateMax = rate.rateRange.max;
  run.rateCurve = rate.rateCurve.curve;
  run.rateCurveRepeats = rate.rateCurve.loop;
  run.burstMin = rate.burst.countRange.x;
  run.burstMax = rate.burst.countRange.y;
  run.burstDelay = rate.burst.time;
  // Kinds are kept as read; the emitter takes any kind but 2 and 3 as the axis.
  const EmitDirectionParams& direction = emission.direction;
  run.shapeKind = direction.mode;
  run.axisChoice = direction.axisOption.axis.value;
  run.referenceVectors[0] = direction.vectorOption.directionVector;
  run.referenceVectors[1] = direction.extendedOption.directionVector;
  run.distanceCurve = visibility.paramB;
  run.childProbability = visibility.chance;
  run.cullMode = visibility.anchorMode.value;
  run.resources.enabled = entryList.flag;
  // Resizing keeps the items already there, so the loop can compare each with the name it had at
  // the last bake.
  run.resources.items.resize(entryList.entries.entries.size());
  for (size_t i = 0; i < run.resources.items.size(); ++i) {
    const EntrySettingsParams& entry = entryList.entries.entries[i].value;
    ResourceItem& item = run.resources.items[i];
    item.enabled = entry.flag;
    // An unchanged name keeps its reference and whatever was resolved in it. Matching is by
    // position, so entries that swap places start again.
    if (item.ref.name.View() != entry.nameReference.referenceName.View()) {
      item.ref = GpuResourceRef{};  // a new name starts unresolved
      item.ref.name = entry.nameReference.referenceName;
    }
  }
  // The particles' own values from the blocks the CPU emitters take them
  // from: lifetimes, the speed and size (a range, or a curve over the life
  // with the range of its factor), the acceleration and the drag.
  value4a = life.duration.x;
  value4b = life.duration.y;
  // The stored pair may come in either order: 3 and 1 still give a bound of 3.
  run.maxLifetime = std::max(life.duration.x, life.duration.y);
  // Mode 1 counts only when a curve is present; otherwise the constant range is used and the curve
  // of an earlier bake is cleared. A curve range of -0.25 to 0.5 becomes factors 0.75 to 1.5.
  auto rangeOrCurve = [](const auto& stored, Float2& range, FloatCurveRef& curve) {
    if (stored.mode == 1 && stored.curve.curve) {
      // The curve's factor is one plus a draw from the range (as on the CPU).
      range = Float2{1.0f + stored.curve.range.x, 1.0f + stored.curve.range.y};
      curve = stored.curve.curve;
    } else {
      range = stored.constant;
      curve = FloatCurveRef{};
    }
  };
  // The letters cross here: block A feeds pair1 with curveB, and block C feeds pair5 with curveA.
  // Table order and record offsets rely on this pairing.
  rangeOrCurve(emission.rangeOrCurveA, pair1, curveB);
  rangeOrCurve(life.rangeOrCurveC, pair5, curveA);
  vector3 = motion.vectorC;
  value7 = motion.valueL;
  // The stored colour is 0-1 a component; the ramp packs 0-255 values.
  const ColorOrCurveParams& colour = mainSettings.colorOrCurve;
  colourMode = colour.mode == 1 ? 1 : 0;
  constantColour = UnitColourToByteScale(colour.constant);
  colourRamp = UnitColourCurveToByteScale(colour.curve);
  run.tablesDirty = 1;
}

float PackHalf2(float a, float b) {
  // The float only carries bits; arithmetic on it would destroy both halves.
  const uint32_t bits = static_cast<uint32_t>(FloatToHalf(a)) << 16 | FloatToHalf(b);
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

void PackGpuEmitterConstants(uint8_t out[GpuEmitterConstantsSize], const GpuEmitterDescriptor& d, float scale,
                             float time) {
  if (d.option3 && d.option4) g_unsupportedOptions.Log();
  // Values multiplied by s follow the emitter's size; lifetimes, angles and directions are written
  // without it.
  const float s = scale * d.scaleFactor;
  uint32_t flags = 0;
  if (d.option1) flags |= 1u;
  if (d.option2) flags |= 2u;
  // Option 4 wins when both are set. The next two bits are inverted, so a descriptor with all five
  // options off packs to 8 + 16 = 24.
  if (d.option3 && !d.option4) flags |= 4u;
  if (!d.option5) flags |= 8u;
  if (!d.option4) flags |= 16u;
  PutU(out, 0, flags);
  PutF(out, 4, s * d.pair1.x);
  PutF(out, 8, s * d.pair1.y);
  PutF(out, 12, s * d.value2);
  PutF(out, 16, s * d.vector3.x);
  PutF(out, 20, s * d.vector3.y);
  PutF(out, 24, s * d.vector3.z);
  PutU(out, 28, Halves(d.value4a, d.value4b));
  PutF(out, 32, s * d.pair5.x);
  PutF(out, 36, s * d.pair5.y);
  PutU(out, 40, Halves(d.value6a, d.value6b));
  // A time below ParticleEps means none was given, and value6a takes its place.
  PutF(out, 44, time >= ParticleEps ? time : d.value6a);
  PutF(out, 48, std::fabs(d.value7) * Word48Factor);
  const Float2 pair8 = (d.selector8 == 0 ? d.pair8First : d.pair8Second) * s;
  // The swapped arguments put x in the high half, as PackHalf2(x, y) would.
  PutU(out, 52, Halves(pair8.y, pair8.x));
  PutU(out, 60, d.value9);
  PutF(out, 64, s * d.vector10.x);
  PutF(out, 68, s * d.vector10.y);
  PutF(out, 72, s * d.vector10.z);
  PutU(out, 76, d.value11);
  // Bytes 80 to 119 are shared by the shapes. Type 1 writes 8 of them and type 2 writes 24; the
  // rest keep what the buffer held.
  switch (d.shapeType) {
    case 1:
      // Centre 3 and half width 1 at s = 2 give the bounds 4 and 8.
      PutF(out, 80, s * (d.centre - d.halfWidth));
      PutF(out, 84, s * (d.centre + d.halfWidth));
      break;
    case 2: {
      const Float3 direction = NormalizeOrDefault(d.shapeDirection, DefaultDirection);
      PutF(out, 80, direction.x);
      PutF(out, 84, direction.y);
      PutF(out, 88, direction.z);
      PutF(out, 92, s * d.shapeA);
      PutF(out, 96, s * d.shapeB);
      PutF(out, 100, s * d.shapeC);
      break;
    }
    case 3: {
      Float3 second = LengthSquared(d.secondDirection) < ParticleEps ? Float3{0, 1, 0} : d.secondDirection;
      second = NormalizeOrDefault(NormalizeOrDefault(second, DefaultDirection), DefaultDirection);
      PutF(out, 80, second.x);
      PutF(out, 84, second.y);
      PutF(out, 88, second.z);
      PutF(out, 92, s * d.valueD);
      PutF(out, 96, s * d.valueE);
      PutF(out, 100, s * d.valueF);
      // Divided where its neighbours are multiplied, so its product with a scaled value doesn't
      // depend on s: 6 at s = 2 is stored as 3. A zero scale stores 0.
      PutF(out, 104, s != 0.0f ? d.valueG / s : 0.0f);
      PutF(out, 108, s * d.valueH);
      // Degrees become radians: 90 is stored as about 1.571.
      PutF(out, 112, d.valueI * AngleFactor);
      PutU(out, 116, d.valueJ);
      break;
    }
    default:
      break;
  }
  // The device's passes find the emitter's shape and its ramp and curve
  // records here.
  PutU(out, 56, static_cast<uint32_t>(d.shapeType));
  // These are slot indices as they stand now, so the slots must be assigned before packing, and a
  // slot that changes needs the record packed again.
  PutU(out, 120, d.rampBlock.Index());
  PutU(out, 124, d.run.rowBlockB.Index());
  PutCurveRange(out, 128, d.curveA);
  PutCurveRange(out, 136, d.curveB);
  // Stored as the complement of the clamped value: 0.25 gives 0.75, and anything above 1 gives 0.
  PutF(out, 144, GpuCurveRangeU - std::min(std::max(d.value12, 0.0f), GpuCurveRangeU));
  PutU(out, 148, d.value13);
}

void BuildColorRamp(uint32_t out[256], const GpuEmitterDescriptor& d) {
  if (d.colourMode == 0) {
    const uint32_t packed = PackColour(d.constantColour);
    for (int i = 0; i < 256; ++i) out[i] = packed;
    return;
  }
  if (!d.colourRamp) return;
  for (int i = 0; i < 256; ++i) out[i] = PackColour(d.colourRamp->entries[i]);
}

void BuildCurveTables(float out[4][64], const GpuEmitterDescriptor& d) {
  auto fill = [](float* table, const FloatCurveRef& curve, bool useCurve, float otherwise) {
    // A curve that is selected but null falls back to the constant, so each of the 64 entries is
    // written in every case.
    for (int i = 0; i < 64; ++i) table[i] = useCurve && curve ? curve->samples[i] : otherwise;
  };
  fill(out[0], d.curve0, d.curve0Switch == 1, d.curve0Constant);
  // Ones are the neutral factor: without a curve the ranges in pair5 and pair1 apply unchanged
  // over the life.
  fill(out[1], d.curveA, true, 1.0f);
  fill(out[2], d.curveB, true, 1.0f);
  fill(out[3], d.curve3, d.selector8 == 1, 0.0f);
}

void FillColorRampAt(uint32_t* tables, int32_t index, const ColourSource& source) {
  if (tables == nullptr || index < 0) return;
  // Widened before multiplying so a large index can't overflow 32 bits; index 3 starts at entry
  // 768. The upper end isn't checked, so the caller must provide room.
  uint32_t* out = tables + static_cast<size_t>(index) * 256;
  if (!source.hasRampPointer) {
    const uint32_t packed = PackColour(source.constant);
    for (int i = 0; i < 256; ++i) out[i] = packed;
    return;
  }
  // Ramp mode with a null ramp leaves the slot's old contents in place.
  if (source.ramp == nullptr) return;
  for (int i = 0; i < 256; ++i) out[i] = PackColour(source.ramp->entries[i]);
}

void CopyCurveTable(float (*tables)[64], int32_t index, const FloatCurveRef& curve) {
  if (tables == nullptr || index < 0 || !curve) return;
  // The size comes from the curve's own array, which must not exceed the 64 floats of a row or the
  // next row is overwritten.
  std::memcpy(tables[index], curve->samples, sizeof(curve->samples));
}

void FillCurveTable(float (*tables)[64], int32_t index, float value) {
  if (tables == nullptr || index < 0) return;
  for (int i = 0; i < 64; ++i) tables[index][i] = value;
}

void CopyCurveOrConstant(float (*tables)[64], int32_t index, bool curveMode, const FloatCurveRef& curve,
                         float constant) {
  if (curveMode && curve) {
    CopyCurveTable(tables, index, curve);
  } else {
    FillCurveTable(tables, index, constant);
  }
}

void CopyCurveOrZero(float (*tables)[64], int32_t index, int32_t mode, const FloatCurveRef& curve) {
  if (mode == 1 && curve) {
    CopyCurveTable(tables, index, curve);
  } else {
    FillCurveTable(tables, index, 0.0f);
  }
}

Matrix4 MatrixFromRows(const float rows[12]) {
  Matrix4 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r * 4 + c];
  }
  // Overwrites the fourth float just copied from each row, so a row of 1, 2, 3, 7 ends as 1, 2, 3,
  // 0.
  for (int r = 0; r < 3; ++r) m.m[r][3] = 0.0f;  // the affine finish
  m.m[3][3] = 1.0f;
  return m;
}

Matrix4 MatrixFromSecondRows(const float rows[24]) { return MatrixFromRows(rows + 12); }

namespace {

// An affine matrix as the shaders take it: its three columns, each of four
// floats (the fourth column is always 0, 0, 0, 1, so it is left out).
void PutAffineColumns(uint8_t* out, const Matrix4& m) {
  // Element [3][0], the x translation, lands at byte 12, and [0][1] starts the second column at
  // byte 16.
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) PutF(out, static_cast<size_t>((c * 4 + r) * 4), m.m[r][c]);
  }
}

}  // namespace

void BuildColliderTransforms(uint8_t out[2][144], const GpuColliderList& list) {
  const int32_t count = std::clamp(list.count, 0, 2);
  for (int32_t i = 0; i < 2; ++i) {
    // Cleared first so that the gaps, such as byte 111 and the bytes from 124 on, have a fixed
    // value.
    std::memset(out[i], 0, 144);
    if (i >= count) {
      const int32_t none = -1;
      std::memcpy(out[i] + ColliderTypeOffset, &none, 4);  // a record the shaders skip
      continue;
    }
    const GpuCollider& c = list.colliders[i];
    Matrix4 m;
    // The order matters: scale to the box's size, rotate, translate, then apply the frame. Extents
    // of 1 to 4 give a scale of 3; only their difference is used, so the position comes from the
    // translation.
    m.Scale(c.extentMax - c.extentMin, MatrixOrder::Local);
    m.Rotate(c.rotation, MatrixOrder::World);
    m.Translate(c.translation, MatrixOrder::World);
    m = m * c.frame;
    Matrix4 inverse;
    // A box with no thickness on one axis has a zero scale and no inverse; a default matrix is
    // stored in its place.
    if (!Matrix4::Invert(&inverse, m)) inverse = Matrix4{};
    PutAffineColumns(out[i], m);
    PutAffineColumns(out[i] + 48, inverse);
    std::memcpy(out[i] + ColliderTypeOffset, &c.type, 4);
    std::memcpy(out[i] + 100, c.parameters, 8);
    std::memcpy(out[i] + 108, c.flags, 3);
    PutF(out[i], 112, c.pair.x);
    PutF(out[i], 116, c.pair.y);
    PutF(out[i], 120, c.last);
  }
}

bool WriteConstraintBlock(ParticleUploadTable& table, ParticleTableHandle handle, const uint8_t source[288]) {
  // The kind is checked before the handle is used. The 288 in the parameter isn't enforced by the
  // language, so the caller must pass at least that many bytes.
  if (table.Kind() != TableKind::A) return false;
  return table.Write(handle, source, 288);
}

}  // namespace engine
