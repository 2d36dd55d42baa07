/*
 * Steers particles along a frame of three axes that each particle carries, and holds the
 * table-driven rotation, 16-bit float packing and vector helpers kept beside it. InitParticleFrame
 * builds the frame and copies the twist phases, then runs one SteerParticle step; later steps read
 * and rewrite that same state, so the frame has to be set up first. The sine and cosine tables are
 * the one thing shared between calls, and they are only read once built.
 */
#include "effects/particles/particle_math.h"

#include <cmath>
#include <cstring>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/particle_params.h"

namespace engine {

namespace {

constexpr float TwoPi = 6.28318530718f;
// A whole turn is 32768 steps, so a quarter turn is step 8192: coarse row 2, fine entry 0.
constexpr float AngleTableScale = 32768.0f / TwoPi;

struct SinCos {
  float s, c;
};

// 4,096 fine steps of one eighth of a turn, and the eight eighths.
struct AngleTables {
  SinCos fine[4096];
  float coarse[8][4];
  AngleTables() {
    for (int i = 0; i < 4096; ++i) {
      const double a = static_cast<double>(i) * TwoPi / 32768.0;
      fine[i] = SinCos{static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))};
    }
    for (int j = 0; j < 8; ++j) {
      const double a = static_cast<double>(j) * TwoPi / 8.0;
      const float s = static_cast<float>(std::sin(a));
      const float c = static_cast<float>(std::cos(a));
      // Cosine, sine, minus sine, cosine: the order in which RotateAboutAxis multiplies them by a
      // fine pair to add the two angles.
      coarse[j][0] = c;
      coarse[j][1] = s;
      coarse[j][2] = -s;
      coarse[j][3] = c;
    }
  }
};

const AngleTables& Tables() {
  static const AngleTables tables;
  return tables;
}

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

float FromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

}  // namespace

const float* FineSinCosTable() { return &Tables().fine[0].s; }

Float3 RotateAboutAxis(const Float3& pivot, const Float3& n, float angle, const Float3& p) {
  const AngleTables& t = Tables();
  const float scaled = angle * AngleTableScale;
  // The remainder is taken over 32 whole turns, which keeps the cast in range without changing the
  // direction. An angle that is not finite turns nothing.
  const int64_t steps = std::isfinite(scaled) ? static_cast<int64_t>(std::fmod(scaled, 1048576.0f)) : 0;
  // The mask also wraps negative steps: -1 becomes 32767, just short of a full turn.
  const uint32_t i = static_cast<uint32_t>(steps) & 0x7fffu;
  const float* coarse = t.coarse[i >> 12];
  const SinCos& fine = t.fine[i & 0xfffu];
  const float c = fine.s * coarse[2] + fine.c * coarse[3];
  const float s = fine.s * coarse[0] + fine.c * coarse[1];
  const Float3 v = p - pivot;
  // Only the part across n turns; the part along it is added back unchanged. This holds only for
  // an n of unit length.
  const float k = Dot(n, v);
  const Float3 w = v - n * k;
  return pivot + w * c + Cross(n, w) * s + n * k;
}

Float3 RejectFromAxis(const Float3& v, const Float3& axis, float* z) {
  const Float3 out = v - axis * Dot(axis, v);
  if (z != nullptr) *z = out.z;
  return out;
}

float Saturate(float x) {
  // Written as a negated comparison so that NaN lands here too.
  if (!(x > 0.0f)) return 0.0f;
  return x >= 1.0f ? 1.0f : x;
}

uint16_t FloatToHalf(float x) {
  const uint32_t bits = Bits(x);
  const uint32_t a = bits & 0x7fffffffu;
  const uint32_t sign = (bits >> 16) & 0x8000u;
  // From 131040 on, halfway between the largest half 131008 and the next step, everything becomes
  // the signed largest value, infinities and NaN included.
  if (a > 0x47ffefffu) return static_cast<uint16_t>(sign | 0x7fffu);
  uint32_t m;
  if (a > 0x387fffffu) {
    // Moves the exponent bias from 127 to 15: 1.0 is 0x3f800000, leaves 0x07800000 here and ends
    // as 0x3c00.
    m = a - 0x38000000u;
  } else {
    // Too small for a normal half: the implicit leading one is written out and shifted down. 2^-15
    // has exponent 112, shifts by 1 and ends as 0x200.
    const uint32_t exponent = a >> 23;
    const uint32_t shift = 113u - exponent;
    // Shifts of 32 or more would be undefined: such magnitudes are zero.
    m = shift < 32u ? ((a & 0x7fffffu) | 0x800000u) >> shift : 0u;
  }
  // Rounds to nearest, ties to even: an exact half carries only when the lowest kept bit is set. A
  // carry out of the mantissa correctly raises the exponent.
  m = (m + 0xfffu + ((m >> 13) & 1u)) >> 13;
  return static_cast<uint16_t>(sign | (m & 0x7fffu));
}

float HalfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t e = (h >> 10) & 0x1fu;
  uint32_t mantissa = h & 0x3ffu;
  if (e != 0) return FromBits(sign | ((e + 112u) << 23) | (mantissa << 13));
  if (mantissa == 0) return FromBits(sign);
  // A subnormal is normalized by shifting its leading one up to bit 10, each shift lowering the
  // exponent by one; 0x200 takes one shift and gives 2^-15.
  int shifts = 0;
  while ((mantissa & 0x400u) == 0) {
    mantissa <<= 1;
    ++shifts;
  }
  return FromBits(sign | ((113u - static_cast<uint32_t>(shifts)) << 23) | ((mantissa & 0x3ffu) << 13));
}

Float3 TransformPointRows(const Matrix4& m, const Float3& p) {
  return Float3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Vector4 TransformVector4(const Matrix4& m, const Vector4& v) {
  Vector4 out;
  float* o = &out.x;
  for (int c = 0; c < 4; ++c) o[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
  return out;
}

float NearestViewDistance(const Float3& point, const Float3* views, int32_t count) {
  // A distance that is NaN or beyond this start value never replaces it.
  float nearest = NoViewDistance;
  for (int32_t i = 0; i < count; ++i) {
    const float d = Distance(point, views[i]);
    if (d < nearest) nearest = d;
  }
  return nearest;
}

void SelectSignedAxis(Float3* out, int32_t selector, const Float3 axes[3]) {
  if (selector < 0 || selector > 5) return;
  // Half the selector picks the axis and its low bit the sign: 3 is the second axis negated.
  const Float3& axis = axes[selector / 2];
  *out = (selector & 1) != 0 ? Float3{-axis.x, -axis.y, -axis.z} : axis;
}

Vector4 StepMask(float a, float b) {
  const float v = a <= b ? 1.0f : 0.0f;
  return Vector4{v, v, v, v};
}

Float3 ProjectOntoPlane(Float3* d, const Float3& n) {
  const float length = Length(*d);
  if (length > 0.0f) *d = *d * (1.0f / length);
  Float3 out = n - *d * Dot(n, *d);
  const Float3 reference{1.0f, 1.0f, 1.0f};
  // Taken when n lies along d and nothing is left of it: d and n both (1, 0, 0) give (0, 0, 1).
  // Only this substitute is normalized; otherwise the result keeps its projected length.
  if (std::fabs(Dot(out, reference)) < 1e-6f && LengthSquared(out) < 1e-12f) {
    const Float3 other = std::fabs(d->x) > 0.5f ? Float3{0, 1, 0} : Float3{1, 0, 0};
    out = Cross(*d, other);
    if (LengthSquared(out) > 0.0f) out = Normalize(out);
  }
  return out;
}

void SteerParticle(ParticleRecord& p, const SteeringSettings& s, const Float3& target, float dt) {
  // Stored before the speed check, so a particle too slow to move still refreshes its previous
  // position.
  p.steerPrevious = p.position;
  p.steerFlags |= 1u;
  float speed = s.speedMode == 1 && s.speedCurve ? SampleCurve(*s.speedCurve.Get(), p.age) : s.speed;
  // Negative and NaN speeds stop here as well; speeds from EPS up to the minimum are raised to it.
  if (!(speed >= ParticleEps)) return;
  if (speed <= SteerSpeedMin) speed = SteerSpeedMin;
  Float3& forward = p.steerFrame[0];
  Float3& up = p.steerFrame[1];
  Float3& right = p.steerFrame[2];
  if (LengthSquared(p.velocity) >= ParticleEps * ParticleEps) {
    forward = Normalize(p.velocity);
    // When forward comes within 60 degrees of up, the old right vector replaces up, so that the
    // projection below does not start from a nearly parallel vector.
    if (std::fabs(Dot(forward, up)) > ParticleHalf) up = right;
    up = up - forward * Dot(forward, up);
    if (LengthSquared(up) > 0.0f) up = Normalize(up);
    right = Cross(forward, up);
  }
  const Float3 origin{};
  Float3 d{};
  bool twisted = false;
  const float rates[3] = {s.twistRates.x, s.twistRates.y, s.twistRates.z};
  const Float3 axes[3] = {forward, up, right};
  const Float3 starts[3] = {up, right, forward};
  // The first active twist turns the next frame vector in the cycle, and later ones turn the
  // result so far. With only the second rate set, right is turned about up.
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(rates[k]) > ParticleEps)) continue;
    // Phases add up on the particle, so the twist carries on from step to step.
    p.steerPhases[k] += rates[k] * SteerAngleScale * dt;
    d = RotateAboutAxis(origin, axes[k], p.steerPhases[k], twisted ? d : starts[k]);
    twisted = true;
  }
  // Without a twist the particle moves along its forward vector.
  if (!twisted || LengthSquared(d) <= 0.0f) d = forward;
  const float length = Length(d);
  if (length > 0.0f) p.position += d * (speed / length);
  if (!(dt > 0.0f)) {
    p.steerTurn = Float3{};
    return;  // a non-positive divisor turns nothing
  }
  // A target on the line of the move makes the cross product zero and leaves the velocity as it
  // was.
  const Float3 a = (target - p.steerPrevious) * (1.0f / speed);
  const Float3 b = (p.position - p.steerPrevious) * (1.0f / speed);
  const Float3 omega = Cross(a, b) * (1.0f / dt);
  p.steerTurn = Cross(omega, p.position - p.steerPrevious);
  p.velocity += p.steerTurn;
}

void InitParticleFrame(ParticleRecord& p, const SteeringSettings& s, float dt, float phases[3]) {
  for (int k = 0; k < 3; ++k) p.steerPhases[k] = phases[k];
  const Float3 axis = LengthSquared(p.axis) > 0.0f ? Normalize(p.axis) : Float3{0, 1, 0};
  p.steerFrame[0] = axis;
  // Picks a reference at least about 45 degrees off the axis, so the cross product cannot vanish.
  // The default axis (0, 1, 0) uses X and gives (0, 0, -1), then (-1, 0, 0).
  const Float3 r = std::fabs(Dot(axis, Float3{1, 0, 0})) >= ParticleHalf ? Float3{0, 1, 0} : Float3{1, 0, 0};
  Float3 p1 = Cross(axis, r);
  p1 = LengthSquared(p1) > 0.0f ? Normalize(p1) : Float3{0, 0, 1};
  Float3 p2 = Cross(axis, p1);
  p2 = LengthSquared(p2) > 0.0f ? Normalize(p2) : Float3{0, 0, 1};
  p.steerFrame[1] = p1;
  p.steerFrame[2] = p2;
  // The target refers to the particle's own position, which has already moved when the turn is
  // computed: this first step moves the particle but does not bend its velocity.
  SteerParticle(p, s, p.position, dt);
}

Float3 NormalizeOr(const Float3& v, const Float3& fallback) {
  if (std::fabs(v.x) <= ParticleEps && std::fabs(v.y) <= ParticleEps && std::fabs(v.z) <= ParticleEps) return fallback;
  const float length = Length(v);
  return length > 0.0f && std::isfinite(length) ? v * (1.0f / length) : fallback;
}

Float3 PerpendicularUnit(const Float3& d) {
  // A d within about 26 degrees of Y is crossed with X instead, which keeps the product well away
  // from zero.
  const Float3 other = std::fabs(d.y) < 0.9f ? Float3{0.0f, 1.0f, 0.0f} : Float3{1.0f, 0.0f, 0.0f};
  return NormalizeOr(Cross(d, other), Float3{1.0f, 0.0f, 0.0f});
}

}  // namespace engine
