#pragma once
// Steered particle motion and the small numeric routines the particle
// runtime shares: table-driven rotation about an axis, rejection from an
// axis, saturation, the 16-bit float (no infinities or NaN: exponent 31 is
// ordinary, so 0x7fff is 131008) and row-vector transforms.
#include <cstdint>

#include "effects/records/curves.h"
#include "engine/math.h"

namespace engine {

struct ParticleRecord;

struct SteeringSettings {
  float speed = 0.0f;
  FloatCurveRef speedCurve;
  int32_t speedMode = 0;  // 1: the curve
  Float3 twistRates;      // about forward, up and right
};

inline constexpr float SteerSpeedMin = 0.01f;
inline constexpr float SteerAngleScale = 1.0f;

// Rotates `point` about the line through `pivot` along the unit `axis`.
Float3 RotateAboutAxis(const Float3& pivot, const Float3& axis, float angle, const Float3& point);
// The rotation's fine table: 4,096 {sine, cosine} pairs of one eighth of a
// turn, filled once; the eight coarse steps complete the turn.
const float* FineSinCosTable();
// v without its part along the unit axis; `z` receives the result's third
// component when given.
Float3 RejectFromAxis(const Float3& v, const Float3& axis, float* z = nullptr);
// 0 below 0 and for NaN, 1 from 1 on.
float Saturate(float x);

uint16_t FloatToHalf(float x);
float HalfToFloat(uint16_t h);

// point x matrix with the translation row (the fourth column is not read).
Float3 TransformPointRows(const Matrix4& m, const Float3& p);
Vector4 TransformVector4(const Matrix4& m, const Vector4& v);

// What NearestViewDistance answers without any view: past every fade edge.
inline constexpr float NoViewDistance = 1e9f;
// The distance to the nearest of the view positions (NoViewDistance
// without any); ties keep the earlier view.
float NearestViewDistance(const Float3& point, const Float3* viewPositions, int32_t count);
// Selector 0..5: the first, second or third axis, plain or negated; any
// other selector leaves `out` as it was.
void SelectSignedAxis(Float3* out, int32_t selector, const Float3 axes[3]);
// Four ones when a <= b, else four zeros.
Vector4 StepMask(float a, float b);
// Normalizes d in place, then n without its part along d; a result nearly
// at right angles to the reference becomes a perpendicular of d.
Float3 ProjectOntoPlane(Float3* d, const Float3& n);

// One steering step toward `target` over `dt` (see the source).
void SteerParticle(ParticleRecord& particle, const SteeringSettings& settings, const Float3& target, float dt);
// The particle's frame from its axis and three drawn twist phases, then one
// steering step.
void InitParticleFrame(ParticleRecord& particle, const SteeringSettings& settings, float dt, float phases[3]);

// v made unit length, or `fallback` when v is zero within EPS in every
// component (or not finite).
Float3 NormalizeOr(const Float3& v, const Float3& fallback);
// A unit vector perpendicular to the unit vector d.
Float3 PerpendicularUnit(const Float3& d);

}  // namespace engine
