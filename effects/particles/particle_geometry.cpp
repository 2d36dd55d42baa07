// What an emitter instance turns its settings into for drawing: the shading
// mode through the quality table, the 64-byte draw constants of its
// settings, its 32-byte emitter record, particle radii, the quad corners of
// one draw item, the cull box its proxy gets, and the appearance queries
// that repeat the per-particle rules one value at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/particles/bounds.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/particle_math.h"
#include "effects/particles/particle_render.h"
#include "effects/runtime/effect_instance.h"
#include "platform/render/device_services.h"

namespace engine {

namespace {

constexpr float One = 1.0f;
// Squared so that it can be compared with squared lengths, which leaves the square root to vectors
// that are long enough to divide by.
constexpr float Eps2 = ParticleEps * ParticleEps;
constexpr float SoftLow = 0.0f;
constexpr float SoftHigh = 1.0f;
constexpr float MirrorSize = 1.0f;
constexpr float ColourScale = 1.0f / 255.0f;
constexpr float DefaultThickness = 0.01f;
constexpr float SmallBoxHalf = 0.125f;  // a box of 0.25 lengths
constexpr int32_t EmitterProxyKind = 13;

// [quality level][lighting choice]: the shading mode. Lower levels light
// less; level 2 and up keep every choice.
constexpr int32_t QualityTable[4][5] = {
    {0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1},
    {0, 1, 2, 3, 4},
    {0, 1, 2, 3, 4},
};
// The render flags a shading mode adds to sprite particles.
constexpr uint16_t QualityFlagWords[5] = {0, 0x0100, 0x0200, 0x0400, 0x0400};

// Turns a lighting choice from the settings into the mode the current quality allows. Choice 3
// gives mode 1 at level 1 and mode 3 at level 2. A level or choice outside the table gives 0, so
// the table is never indexed out of range.
int32_t ShadingOf(int32_t choice) {
  const int32_t level = ParticleRender::Settings().particleQuality;
  if (level < 0 || level > 3 || choice < 0 || choice > 4) return 0;
  return QualityTable[level][choice];
}

uint32_t Bits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The low byte of a colour component truncated to an integer.
uint32_t ColourComponent(float k) { return static_cast<uint32_t>(ClampToInt(k, INT32_MIN / 2, INT32_MAX / 2)) & 0xffu; }

// `word` counts 4-byte words, not bytes, so word 15 is the last that fits the 64-byte block.
// Copying bytes means `out` needs no alignment.
void PutWord(uint8_t* out, int32_t word, uint32_t value) { std::memcpy(out + 4 * word, &value, 4); }

// x and y of the align reference, unit when long enough, as two halves.
uint32_t PackedAlignReference(const Float3& r) {
  float x = r.x;
  float y = r.y;
  // The length includes z although z is not stored: (3, 0, 4) has length 5 and packs 0.6 and 0. A
  // reference shorter than ParticleEps is packed unscaled.
  const float l2 = LengthSquared(r);
  if (l2 >= Eps2) {
    const float inv = One / std::sqrt(l2);
    x *= inv;
    y *= inv;
  }
  return uint32_t{FloatToHalf(x)} | uint32_t{FloatToHalf(y)} << 16;
}

}  // namespace

uint16_t QualityFlagWord(int32_t shadingMode) {
  return shadingMode >= 0 && shadingMode < 5 ? QualityFlagWords[shadingMode] : 0;
}

// ----- shading -----------------------------------------------------------------------------

bool EmitterInstance::HasOrientSwitch() const {
  // Kind 2 always counts as oriented. Kinds 0 and 1 each read their own entry of the per-kind
  // switches, the same 0/1 indexing that stretch, pivot and opacity use.
  if (settings == nullptr) return false;
  if (settings->geometryKind == 2) return true;
  return settings->orient[settings->geometryKind == 1 ? 1 : 0];
}

int32_t EmitterInstance::GetSpriteShadingMode() const { return settings != nullptr ? ShadingOf(settings->sprite.lighting) : 0; }
int32_t EmitterInstance::GetMeshShadingMode() const { return settings != nullptr ? ShadingOf(settings->meshShadingMode) : 0; }

// Kind 1 has no lighting choice and gives 0, as do missing settings, so callers may ask without
// checking either first.
int32_t EmitterInstance::GetShadingMode() const {
  if (settings == nullptr) return 0;
  if (settings->geometryKind == 0) return GetSpriteShadingMode();
  if (settings->geometryKind == 2) return GetMeshShadingMode();
  return 0;
}

bool EmitterInstance::GetSpecialPassSwitch() const {
  return settings != nullptr && ParticleRender::Settings().qualityLevel >= 2 && settings->specialPass;
}

// ----- draw constants and the emitter record ---------------------------------------------------

void EmitterInstance::GetDrawConstants(uint8_t out[64]) const {
  // Clearing the block first is what gives unwritten words a defined 0. Without settings the whole
  // block stays zero, flags included.
  std::memset(out, 0, 64);
  if (settings == nullptr) return;
  const EmitterSettings& s = *settings;
  const SpriteDrawValues& v = s.sprite;
  const int32_t kind = s.geometryKind;
  const int32_t k = kind == 1 ? 1 : 0;
  uint32_t flags = 0;
  if (GetShadingMode() == 2) flags |= 0x0001;
  if (HasOrientSwitch()) flags |= 0x1000;
  if (kind != 2 && s.stretch[k]) flags |= 0x2000;
  if (kind == 0) {
    const uint8_t features = ParticleRender::Settings().featureSwitches;
    const bool layer1 = s.layers[1].enabled;
    if (layer1) {
      PutWord(out, 0, v.layer1Value);
      PutWord(out, 8, Bits(v.layer1Extra ? One : 0.0f));
    }
    // The magnitude goes out as a reciprocal and the sign as flag 0x0200 below: a reference of -4
    // stores 0.25 and sets the flag. The lower bound ParticleEps keeps a reference of 0 from
    // dividing by zero.
    PutWord(out, 1, Bits(One / std::max(std::fabs(v.reference[0]), ParticleEps)));
    PutWord(out, 2, v.shaderValues[3]);
    for (int32_t i = 0; i < 3; ++i) PutWord(out, 4 + i, Bits(v.shaderVector[i]));
    PutWord(out, 7, v.shaderValues[2]);
    PutWord(out, 9, v.shaderValues[0]);
    PutWord(out, 10, Bits(One / std::max(v.softDepth, ParticleEps)));
    PutWord(out, 11, v.softFirst);
    PutWord(out, 14, v.shaderValues[1]);
    PutWord(out, 15, Bits(std::clamp(v.softSecond, SoftLow, SoftHigh)));
    // A layer's flag needs both the layer enabled in the settings and its bit in the renderer's
    // feature switches. For layer 1 the switch holds back only the flag; words 0 and 8 are written
    // above whenever the layer is enabled.
    if (s.layers[3].enabled && (features & 0x40) != 0) flags |= 0x0040;
    if (s.layers[2].enabled && (features & 0x08) != 0) flags |= 0x0008;
    if (layer1 && (features & 0x10) != 0) flags |= 0x0010;
    if (v.softSub) flags |= 0x0100;
    if (s.soft) flags |= 0x4000;
    if (s.colourMode == 1) flags |= 0x0020;
    if (v.reference[0] < 0.0f) flags |= 0x0200;
    // This flag is inverted: it is clear only when colourModeSwitch is on and the colour mode is
    // not 1.
    if (!(v.colourModeSwitch && s.colourMode != 1)) flags |= 0x0400;
  } else if (kind == 1) {
    PutWord(out, 1, Bits(One / std::max(std::fabs(v.reference[1]), ParticleEps)));
    if (v.reference[1] < 0.0f) flags |= 0x0200;
  }
  // Also reached for kind 2, which has no branch above, so its block holds just this word and the
  // flags.
  if (HasOrientSwitch()) PutWord(out, 3, PackedAlignReference(s.alignReference));
  PutWord(out, 12, flags);
}

void EmitterInstance::BuildEmitterRecord(uint32_t words[8]) const {
  // Only some words are written: 1 to 5 for kind 0, and 7 alone for the other kinds. The rest keep
  // what the caller put there, so the caller has to initialise all eight.
  if (settings == nullptr) return;
  const EmitterSettings& s = *settings;
  if (s.geometryKind == 0) {
    const float* r = s.sprite.record;  // a, b, c, k1, k2, k3, k4, d
    words[1] = Bits(r[0]);
    words[2] = Bits(r[7]);
    words[3] = Bits(r[1]);
    words[4] = Bits(r[2]);
    // Packs k3, k2, k1 and k4 from the low byte up. The components are truncated and not scaled,
    // so they are expected in 0..255: 0.5 becomes 0, and 300 wraps to 44.
    words[5] = ColourComponent(r[5]) | ColourComponent(r[4]) << 8 | ColourComponent(r[3]) << 16 |
               ColourComponent(r[6]) << 24;
    return;
  }
  // Light is sampled once for the whole emitter, at the middle of its bounds, so the bounds must
  // be up to date before this call. The cell fills the low half of word 7 and the low 16 bits of
  // the index fill the high half.
  Float3 centre = (boundsMin + boundsMax) * ParticleHalf;
  if ((stateFlags & EmitterLocalSpace) != 0) centre = localMatrix.TransformPoint(centre);
  uint16_t cell = 0;
  int32_t index = 0;
  platform::SampleLight(centre, &cell, &index, GetShadingMode());
  words[7] = uint32_t{cell} | static_cast<uint32_t>(index) << 16;
}

// ----- radii, corners and the cull box --------------------------------------------------------

void EmitterInstance::ComputeParticleRadius(ParticleRecord& p, bool recompute) {
  // Settings must be present here. Kind 2 gets a new radius on every call; the other kinds keep
  // the stored one unless the caller asks for it or one of the flag bits 0xc00 is set.
  const EmitterSettings& s = *settings;
  if (s.geometryKind == 2) {
    p.radius = std::max(maxParticleSize, p.size) * scale + MinExtentPad;
  } else if (recompute || (p.flags & 0xc00u) != 0) {
    const int32_t k = s.geometryKind == 1 ? 1 : 0;
    const float m = (p.flags & 0x200u) != 0 ? MirrorSize : One;
    // A pivot away from the middle moves the far edge out, hence the factor 1 + |pivot|. With size
    // 2, other factors 1 and a pivot x of 0.5, g is 3; a motion factor of 2 and a pivot y of 0.5
    // then give h = 6 * 1.5 = 9, which becomes the radius.
    const float g = (std::fabs(s.pivot[k].x) + One) * m * p.size * p.secondSize * scale;
    const float h = std::fabs(g * p.motionFactor) * (std::fabs(s.pivot[k].y) + One);
    p.radius = std::max(h, g);
  }
  // Runs even when the radius was kept, so a particle whose size did not change still counts
  // towards the bounds.
  GrowBounds(BoundsCentre(p), p.radius);
}

// ----- particle extents -------------------------------------------------------------------

float SimpleExtents(const EmitterInstance& instance, const ParticleRecord& particle) {
  return std::max(instance.maxParticleSize, particle.size) * instance.scale + MinExtentPad;
}

// The box is relative to the particle, with the three minimums first and the three maximums after
// them. OrientedExtents fills its box in the same order.
void SimpleExtents(const EmitterInstance& instance, const ParticleRecord& particle, float box[6]) {
  const float r = SimpleExtents(instance, particle);
  for (int32_t i = 0; i < 3; ++i) {
    box[i] = -r;
    box[3 + i] = r;
  }
}

namespace {

// The quad's width: the size, its second value and the emitter's scale.
float QuadWidth(const EmitterInstance& instance, const ParticleRecord& p) {
  const float m = (p.flags & 0x200u) != 0 ? MirrorSize : One;
  return p.size * p.secondSize * instance.scale * m;
}

// A unit vector across the axis: from +Z, or +X when the axis lies almost
// along +Z.
Float3 AcrossAxis(const Float3& axis) {
  // The cross product of nearly parallel vectors is close to zero and has no dependable direction,
  // so the reference changes before that happens.
  const Float3 reference = std::fabs(axis.z) > 0.99f ? Float3{1.0f, 0.0f, 0.0f} : Float3{0.0f, 0.0f, 1.0f};
  return NormalizeOr(Cross(axis, reference), Float3{1.0f, 0.0f, 0.0f});
}

}  // namespace

// The same formula as the quad branch of ComputeParticleRadius, but returned without storing a
// radius or growing the bounds. A change to one has to be made in the other, or the two will
// disagree about the same particle.
float OrientedExtents(const EmitterInstance& instance, const ParticleRecord& particle) {
  const EmitterSettings& s = *instance.settings;
  const Float2& pivot = s.pivot[s.geometryKind == 1 ? 1 : 0];
  const float size = QuadWidth(instance, particle);
  const float across = (std::fabs(pivot.x) + One) * size;
  return std::max(std::fabs(across * particle.motionFactor) * (std::fabs(pivot.y) + One), across);
}

void OrientedExtents(const EmitterInstance& instance, const ParticleRecord& p, float box[6]) {
  const float w = QuadWidth(instance, p);
  const float t = std::fabs(w * p.motionFactor);
  // Maps a stored pivot of 0..255 to -1..1. A pivot of 255 gives a = 1, so the x values below run
  // from -2w to 0 and the particle sits on the quad's right edge.
  const float a = p.pivot[0] * ColourScale * 2.0f - One;
  const float b = p.pivot[1] * ColourScale * 2.0f - One;
  // The pivot point (a, b) of the quad lies at the particle.
  float x[4];
  float y[4];
  int32_t n = 0;
  for (float u : {-1.0f, 1.0f}) {
    for (float v : {-1.0f, 1.0f}) {
      x[n] = w * (v - a);
      y[n] = t * (u - b);
      ++n;
    }
  }
  Float3 corners[4];
  // Either bit gives the quad a fixed axis in space. When both are set, 0x1000 decides, because it
  // is tested first inside.
  if ((p.flags & 0x3000u) != 0) {
    const Float3 axis = NormalizeOr(p.axis, Float3{0.0f, 0.0f, 1.0f});
    Float3 right = AcrossAxis(axis);
    Float3 up;
    if ((p.flags & 0x1000u) != 0) {
      // The quad lies across its axis, turned about it by the rotation.
      if (p.rotation != 0.0f) {
        // This is a turn of `right` about the axis. The usual third term of that formula drops out
        // because `right` is perpendicular to the axis.
        right = right * std::cos(p.rotation) + Cross(axis, right) * std::sin(p.rotation);
      }
      up = Cross(axis, right);
    } else {
      // The rotation is not applied in this case; the axis alone sets the direction of the quad's
      // height.
      up = axis;  // stretched along its axis
    }
    for (int32_t i = 0; i < 4; ++i) corners[i] = right * x[i] + up * y[i];
  } else {
    // Facing the camera: any turn about the view direction, so the box
    // holds the corners' largest distance across and their span upwards.
    const float c = std::cos(p.rotation);
    const float sn = std::sin(p.rotation);
    float reach = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    // With w = t = 1, a centred pivot and no rotation, reach is about 1.41 while the height runs
    // from -1 to 1. Reach is measured from the particle, so a pivot at an edge enlarges it.
    for (int32_t i = 0; i < 4; ++i) {
      const float turnedY = x[i] * sn + y[i] * c;
      reach = std::max(reach, std::sqrt(x[i] * x[i] + y[i] * y[i]));
      low = i == 0 ? turnedY : std::min(low, turnedY);
      high = i == 0 ? turnedY : std::max(high, turnedY);
    }
    box[0] = -reach;
    box[1] = low;
    box[2] = -reach;
    box[3] = reach;
    box[4] = high;
    box[5] = reach;
    return;
  }
  box[0] = box[3] = corners[0].x;
  box[1] = box[4] = corners[0].y;
  box[2] = box[5] = corners[0].z;
  for (int32_t i = 1; i < 4; ++i) {
    box[0] = std::min(box[0], corners[i].x);
    box[1] = std::min(box[1], corners[i].y);
    box[2] = std::min(box[2], corners[i].z);
    box[3] = std::max(box[3], corners[i].x);
    box[4] = std::max(box[4], corners[i].y);
    box[5] = std::max(box[5], corners[i].z);
  }
}

// Capsule emitters in local space (shape kind 3) use the capsule's world position, so their bounds
// are already in world space. UpdateCullBox relies on this when it leaves the local matrix out for
// that shape. A source index outside the list falls back to the particle's position.
Float3 EmitterInstance::BoundsCentre(const ParticleRecord& p) const {
  if (settings->shapeKind == 3 && (stateFlags & EmitterLocalSpace) != 0 && p.sourceIndex >= 0 &&
      static_cast<size_t>(p.sourceIndex) < capsules.size()) {
    return capsules[static_cast<size_t>(p.sourceIndex)].world.GetTranslation();
  }
  return p.position;
}

bool EmitterInstance::ComputeParticleCorners(const ParticleDrawItem& item, const ViewTransforms& view, Box3* box,
                                             Vector4* sphere, OrientedBox* obox) const {
  // The three outputs are optional and independent, though the sphere reuses whichever box was
  // asked for. False means there is no particle, no settings or no valid box; in the last case the
  // oriented box has already been written.
  const ParticleRecord* p = item.particle;
  if (p == nullptr || settings == nullptr) return false;
  const EmitterSettings& s = *settings;
  // w and t are half the width and half the height: the corners lie at plus and minus these
  // distances around the quad's middle.
  const float w = item.scale;
  const float t = std::fabs(item.scale * p->motionFactor);
  const float a = p->pivot[0] * ColourScale * 2.0f - One;
  const float b = p->pivot[1] * ColourScale * 2.0f - One;
  // The rotation word comes from the sine and cosine table: the sine in the
  // low half, the cosine in the high half.
  const float sine = HalfToFloat(static_cast<uint16_t>(item.rotation & 0xffffu));
  const float cosine = HalfToFloat(static_cast<uint16_t>(item.rotation >> 16));
  Float3 right;
  Float3 up;
  Float3 centre = p->renderPosition;
  // Quads without bit 0x1000 are built in view space, where facing the camera means lying in the
  // xy plane, and are taken to world space only by toWorld and dirToWorld. The others are in world
  // space from the start, and those two helpers leave them unchanged.
  const bool viewSpace = (p->flags & 0x1000u) == 0;
  if (!viewSpace) {
    // Perpendicular to the render axis, its up the align reference turned
    // about the axis by the item's angle.
    const Float3 axis = NormalizeOr(p->renderAxis, Float3{0.0f, 0.0f, 1.0f});
    const Float3 e1 = PerpendicularUnit(axis);
    const Float3 e2 = Cross(axis, e1);
    // The reference's x and y serve as coordinates along e1 and e2, scaled by the full length as
    // in PackedAlignReference. A reference along z leaves both at 0, and the up direction then
    // falls back to e1.
    float x = s.alignReference.x;
    float y = s.alignReference.y;
    const float l2 = x * x + y * y + s.alignReference.z * s.alignReference.z;
    if (l2 >= Eps2) {
      const float inv = One / std::sqrt(l2);
      x *= inv;
      y *= inv;
    }
    const Float3 reference = NormalizeOr(e1 * x + e2 * y, e1);
    up = NormalizeOr(reference * cosine + Cross(axis, reference) * sine, e1);
    right = NormalizeOr(Cross(up, axis), e2);
  } else {
    centre = view.worldToView.TransformPoint(p->renderPosition);
    if ((p->flags & 0x2000u) != 0) {
      Float3 velocity = view.worldToView.TransformDirection(p->renderVelocity);
      const float l2 = velocity.x * velocity.x + velocity.y * velocity.y;
      // Only the velocity's part across the view sets the direction. When that part is shorter
      // than ParticleEps it is not scaled to unit length, so the quad shrinks towards a point
      // instead of taking an arbitrary direction.
      if (l2 >= Eps2) {
        const float inv = One / std::sqrt(l2);
        velocity = Float3{velocity.x * inv, velocity.y * inv, 0.0f};
      }
      up = Float3{velocity.x, velocity.y, 0.0f};
      right = Float3{up.y, -up.x, 0.0f};
    } else {
      right = Float3{cosine, sine, 0.0f};
      up = Float3{-sine, cosine, 0.0f};
    }
  }
  Float3 corners[4];
  int32_t n = 0;
  for (float su : {-1.0f, 1.0f}) {
    for (float ss : {-1.0f, 1.0f}) corners[n++] = centre + right * (w * (ss - a)) + up * (t * (su - b));
  }
  // In the world-space case this is the render axis again, and in the view-space cases it points
  // along view z. The order of the two factors decides the sign.
  const Float3 normal = Cross(right, up);
  // A quad is flat, so the oriented box needs a depth of its own. Soft sprites take their soft
  // depth and the rest 0.01, applied to both sides, which is why the extent doubles it.
  const float thickness = s.geometryKind == 0 && s.soft ? s.sprite.softDepth : DefaultThickness;
  auto toWorld = [&](const Float3& v) { return viewSpace ? view.viewToWorld.TransformPoint(v) : v; };
  auto dirToWorld = [&](const Float3& v) { return viewSpace ? view.viewToWorld.TransformDirection(v) : v; };
  OrientedBox oriented;
  if (obox != nullptr) {
    oriented.axisX = dirToWorld(right);
    oriented.axisY = dirToWorld(up);
    oriented.axisZ = dirToWorld(normal);
    oriented.extent = Float3{2.0f * w, 2.0f * t, 2.0f * thickness};
    // The origin is a corner of the box, not its middle: the corner with both signs negative,
    // moved back by the thickness. The axes start there and the extents are full edge lengths, so
    // the middle lies half of each extent along its axis.
    oriented.origin = toWorld(centre - right * (w * (One + a)) - up * (t * (One + b)) - normal * thickness);
    *obox = oriented;
  }
  Box3 grown;
  if (box != nullptr) {
    // Each record is five floats wide with the position in the first three; the other two stay 0.
    float records[4][5] = {};
    for (int32_t i = 0; i < 4; ++i) {
      const Float3 c = toWorld(corners[i]);
      records[i][0] = c.x;
      records[i][1] = c.y;
      records[i][2] = c.z;
    }
    Box3::ExpandByPoints(grown, records, 4);
    // Leaves before `box` and `sphere` are written, so the caller's values in them stay as they
    // were.
    if (!grown.IsValid()) return false;
    *box = grown;
  }
  if (sphere != nullptr) {
    // The oriented box is preferred when there is one. Half its diagonal reaches every corner,
    // thickness included, whereas the axis-aligned box below knows only the flat corners.
    if (obox != nullptr) {
      const Float3 middle = oriented.origin + oriented.axisX * (oriented.extent.x * ParticleHalf) +
                            oriented.axisY * (oriented.extent.y * ParticleHalf) +
                            oriented.axisZ * (oriented.extent.z * ParticleHalf);
      const float r = Length(middle - oriented.origin);
      *sphere = Vector4{middle.x, middle.y, middle.z, r};
    } else if (box != nullptr) {
      const Float3 lo{grown.minX, grown.minY, grown.minZ};
      const Float3 hi{grown.maxX, grown.maxY, grown.maxZ};
      const Float3 middle = (lo + hi) * ParticleHalf;
      *sphere = Vector4{middle.x, middle.y, middle.z, Length(hi - lo) * ParticleHalf};
    } else {
      // Takes the pivot's offset back out to find the quad's middle: with a = 1 and w = 2 it lies
      // 2 units from the particle, against `right`.
      const Float3 middle = toWorld(centre - right * (a * w) - up * (b * t));
      *sphere = Vector4{middle.x, middle.y, middle.z, std::max(t, w)};
    }
  }
  return true;
}

void EmitterInstance::UpdateCullBox() {
  Float3 lo = boundsMin;
  Float3 hi = boundsMax;
  // A minimum above its maximum on any axis marks bounds that hold nothing. The proxy then gets a
  // cube of side 0.25 around their middle, so that no negative extent reaches it.
  if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) {
    const Float3 middle = (lo + hi) * ParticleHalf;
    lo = middle - Float3{SmallBoxHalf, SmallBoxHalf, SmallBoxHalf};
    hi = middle + Float3{SmallBoxHalf, SmallBoxHalf, SmallBoxHalf};
  }
  OrientedBox box;
  // Local bounds are turned into an oriented box rather than a larger axis-aligned one. The
  // matrix's scale moves into the extents: a size of 2 under a scale of 3 gives a unit axis and an
  // extent of 6.
  if ((stateFlags & EmitterLocalSpace) != 0 && settings->shapeKind != 3) {
    box.origin = localMatrix.TransformPoint(lo);
    const Float3 size = hi - lo;
    for (int32_t a = 0; a < 3; ++a) {
      const Float3 axis = a == 0 ? Float3{1, 0, 0} : a == 1 ? Float3{0, 1, 0} : Float3{0, 0, 1};
      const Float3 turned = localMatrix.TransformDirection(axis);
      const float length = Length(turned);
      box.Axis(a) = NormalizeOr(turned, axis);
      const float extent = a == 0 ? size.x : a == 1 ? size.y : size.z;
      box.Extent(a) = extent * length;
    }
  } else {
    box.origin = lo;
    box.extent = hi - lo;
  }
  cullBox = box;
  // From here on SetCullProxyBounds passes this box on instead of its starting estimate, so this
  // method has to run first for the particles' real bounds to reach the proxy.
  cullBoxSet = true;
}

void EmitterInstance::SetCullProxyBounds() {
  // The first call registers the proxy; later calls only replace its box.
  if (!cullProxy.IsRegistered()) cullProxy.Init(EmitterProxyKind, 0);
  OrientedBox box = cullBox;
  // No bounds have been computed yet, so a cube of side 0.25 stands where particles will start:
  // the emitter's position or, for shape kind 1, the first corner of its first triangle.
  if (!cullBoxSet) {
    Float3 at = position;
    if (settings->shapeKind == 1 && !triangles.empty()) at = triangles.front().corners[0];
    if ((stateFlags & EmitterLocalSpace) != 0) at = localMatrix.TransformPoint(at);
    box.origin = at - Float3{SmallBoxHalf, SmallBoxHalf, SmallBoxHalf};
    box.extent = Float3{2.0f * SmallBoxHalf, 2.0f * SmallBoxHalf, 2.0f * SmallBoxHalf};
    // Widens the cube to take in the whole triangle set. A cube starting at x = 1 with triangle
    // bounds from -3 ends up starting at -3.
    if (settings->shapeKind == 1 && !triangles.empty()) {
      const Float3 lo{std::min(box.origin.x, triangleBoundsMin.x), std::min(box.origin.y, triangleBoundsMin.y),
                      std::min(box.origin.z, triangleBoundsMin.z)};
      const Float3 end = box.origin + box.extent;
      const Float3 hi{std::max(end.x, triangleBoundsMax.x), std::max(end.y, triangleBoundsMax.y),
                      std::max(end.z, triangleBoundsMax.z)};
      box.origin = lo;
      box.extent = hi - lo;
    }
  }
  cullProxy.SetBox(box);
}

// ----- appearance queries ------------------------------------------------------------------------

float EmitterInstance::GetNoiseAmount() const {
  if (settings == nullptr || settings->shapeKind < 0 || settings->shapeKind > 3) return 0.0f;
  return settings->noiseAmount[settings->shapeKind];
}

void EmitterInstance::EvaluateColour(float out[4], float age) const {
  // Colour keeps its second entry for kind 2, while opacity, pivot and motion keep theirs for kind
  // 1. The index expressions are not interchangeable.
  const Color c = settings != nullptr ? settings->colour[settings->geometryKind == 2 ? 1 : 0].At(age)
                                      : ColourParam{}.constant;
  out[0] = c.x;
  out[1] = c.y;
  out[2] = c.z;
  out[3] = c.w;
}

float EmitterInstance::EvaluateOpacity(float age, float offset, float constant) const {
  const FloatParam& opacity = settings->opacity[settings->geometryKind == 1 ? 1 : 0];
  return opacity.UsesCurve() ? std::max(SampleCurve(*opacity.curve.Get(), age) + offset, 0.0f) : constant;
}

// Unlike EvaluateOpacity this adds no offset and does not clamp. Without a curve it returns the
// range's minimum, so all particles of the emitter share one value.
float EvaluateKind1AlphaOf(const EmitterSettings& s, float age) {
  const FloatParam& alpha = s.opacity[1];
  return alpha.UsesCurve() ? SampleCurve(*alpha.curve.Get(), age) : alpha.min;
}

float EmitterInstance::EvaluateKind1Alpha(float age) const { return EvaluateKind1AlphaOf(*settings, age); }

namespace {

constexpr float BlendMax = 1.0f;
constexpr float BlendByte = 255.0f;

// A value that is no number gives 0, as the shared saturation does.
uint8_t UnitByte(float v) { return static_cast<uint8_t>(Saturate(v) * ByteScale + ParticleHalf); }
// Adding a half before the cast rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
uint8_t BlendByteOf(float v) {
  return static_cast<uint8_t>(std::clamp(v, 0.0f, BlendMax) * BlendByte + ParticleHalf);
}

// In curve mode the particle's offset byte is added as a fraction: 51 adds 0.2, so a curve value
// of 0.5 gives 0.7. Mode 2 ignores both bytes and ramps with age, upwards for subMode 0 and
// downwards otherwise. Any other case, curve mode without a curve included, returns the stored
// value.
uint8_t AppearanceByte(const AppearanceValue& a, float age, uint8_t offset, uint8_t value) {
  float v = value * ColourScale;
  if (a.mode == 1 && a.curve) {
    v = SampleCurve(*a.curve.Get(), age) + offset * ColourScale;
  } else if (a.mode == 2) {
    v = a.subMode == 0 ? Saturate(age) : One - Saturate(age);
  }
  return UnitByte(v);
}

}  // namespace

// The counterpart of InitBlendBytes: the offset byte drawn there at birth is added to the curve
// here at each age. Both test for the same mode and curve, and the tests have to stay alike, or an
// offset would be stored and then not used.
uint8_t EmitterInstance::EvaluateBlendByte(float age, uint8_t offset, uint8_t value) const {
  const LayerLook& look = settings->look;
  if (!settings->layers[2].enabled || look.blendMode != 1 || !look.blendCurve) return value;
  return BlendByteOf(SampleCurve(*look.blendCurve.Get(), age) + offset * ColourScale);
}

uint8_t EmitterInstance::EvaluateAppearanceByte0(float age, uint8_t offset, uint8_t value) const {
  if (!settings->layers[1].enabled) return value;
  return AppearanceByte(settings->look.appearance[0], age, offset, value);
}

uint8_t EmitterInstance::EvaluateAppearanceByte1(float age, uint8_t offset, uint8_t value) const {
  if (!settings->layers[1].enabled) return value;
  return AppearanceByte(settings->look.appearance[1], age, offset, value);
}

uint8_t EmitterInstance::EvaluateFadeByte(float age) const {
  const LayerLook& look = settings->look;
  const float v = look.fadeMode == 1 && look.fadeCurve ? SampleCurve(*look.fadeCurve.Get(), age) : look.fadeConstant;
  return UnitByte(v);
}

// Writes at most one of the two bytes: the value in mode 0, the offset in mode 1, neither in mode
// 2. The result says only that the layer is on, so the caller must give both bytes a starting
// value.
bool EmitterInstance::InitAppearanceByte0(uint8_t* value, uint8_t* offset) {
  if (!settings->layers[1].enabled) return false;
  const AppearanceValue& a = settings->look.appearance[0];
  if (a.mode == 0) {
    *value = UnitByte(randomGenerator->NextFloatInRange(a.valueRange));
  } else if (a.mode == 1) {
    *offset = UnitByte(randomGenerator->NextFloatInRange(a.offsetRange));
  }
  return true;
}

// Follows the rule of InitAppearanceByte0 for the first two bytes. The third is written in every
// mode as long as the layer is on.
bool EmitterInstance::InitAppearanceByte1(uint8_t* value, uint8_t* offset, uint8_t* third) {
  if (!settings->layers[1].enabled) return false;
  const AppearanceValue& a = settings->look.appearance[1];
  if (a.mode == 0) {
    *value = UnitByte(randomGenerator->NextFloatInRange(a.valueRange));
  } else if (a.mode == 1) {
    *offset = UnitByte(randomGenerator->NextFloatInRange(a.offsetRange));
  }
  *third = UnitByte(settings->look.appearanceThird);
  return true;
}

bool EmitterInstance::InitBlendBytes(uint8_t* blend, uint8_t* offset) {
  if (!settings->layers[2].enabled) return false;
  const LayerLook& look = settings->look;
  // The first blend byte is the curve at age 0 plus the particle's offset. An offset of 0.25 and a
  // curve value of 0.5 store 191 and 64. Without a curve the offset stays 0 and the blend is drawn
  // from its range.
  float o = 0.0f;
  float c = 0.0f;
  if (look.blendMode == 1 && look.blendCurve) {
    o = std::clamp(randomGenerator->NextFloatInRange(look.blendOffsetRange), 0.0f, BlendMax);
    c = SampleCurve(*look.blendCurve.Get(), 0.0f);
  } else {
    c = randomGenerator->NextFloatInRange(look.blendRange);
  }
  *blend = BlendByteOf(o + c);
  *offset = BlendByteOf(o);
  return true;
}

bool EmitterInstance::InitOpacity(float* opacity, float* offset) {
  // Only one of the two outputs is written, so the caller has to preset both. Mode 1 draws the
  // offset that EvaluateOpacity later adds to the curve; otherwise the particle gets a fixed
  // opacity.
  const FloatParam& p = settings->opacity[settings->geometryKind == 1 ? 1 : 0];
  if (p.mode == 1) {
    *offset = randomGenerator->NextFloatInRange(p.variationMin, p.variationMax);
  } else {
    *opacity = randomGenerator->NextFloatInRange(p.min, p.max);
  }
  return true;
}

bool EmitterInstance::InitMotionBase(float* base, float* offset) {
  const FloatParam& p = settings->motion[settings->geometryKind == 1 ? 1 : 0].parameter;
  // In mode 1 the offset is half the width of the variation range and uses no random number: -1..3
  // gives 2. As in InitOpacity, the other output is left alone.
  if (p.mode == 1) {
    *offset = (p.variationMax - p.variationMin) * ParticleHalf;
  } else {
    *base = randomGenerator->NextFloatInRange(p.min, p.max);
  }
  return true;
}

void EmitterInstance::Describe(char* text, int32_t capacity) const {
  if (text == nullptr || capacity <= 0) return;
  // Emptied before the owner is checked, so an instance without an owner gives an empty text. An
  // owner without a descriptor gives just ": " and the emitter's name.
  text[0] = '\0';
  if (owner == nullptr) return;
  char description[260];
  const CatalogueDescriptor* d = owner->descriptor.Get();
  FormatStringN(description, sizeof(description), "%s", d != nullptr ? d->name.CStr() : "");
  FormatStringN(text, capacity, "%s: %s", description, name.CStr());
}

}  // namespace engine
