#pragma once
// The runtime's pose arithmetic: quaternion interpolation and products,
// fractions of a turn, and the per-channel loops that sample frames and
// mix poses. Quaternions are x, y, z, w; translations lie 4 floats per
// channel (the last unused). Inline: the loops run per channel.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine::posemath {

// Above this cosine of the half-angle between two rotations, normalized
// interpolation stays within 6e-6 of the spherical one (the half-angle is
// below 0.0707 rad); below it the spherical form is used.
inline constexpr float NlerpCosine = 0.9975f;

inline void Normalize4(float* q) {
  const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (n > 0.0f) {
    const float inv = 1.0f / std::sqrt(n);
    for (int i = 0; i < 4; ++i) q[i] *= inv;
  }
}

// a to b by t on the shorter arc.
inline void InterpolateRotation(const float* a, const float* b, float t, float* out) {
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  const float sign = dot < 0.0f ? -1.0f : 1.0f;
  dot *= sign;
  float wa = 1.0f - t;
  float wb = t * sign;
  if (dot < NlerpCosine) {
    const float lengths = std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]) *
                                    (b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3]));
    const float cosine = lengths > 0.0f ? dot / lengths : 1.0f;
    if (cosine < NlerpCosine) {
      const float angle = std::acos(cosine < 1.0f ? cosine : 1.0f);
      const float inv = 1.0f / std::sin(angle);
      wa = std::sin((1.0f - t) * angle) * inv;
      wb = std::sin(t * angle) * inv * sign;
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * b[i];
  Normalize4(out);
}

// a then b (b in a's frame): the Hamilton product a * b.
inline void Multiply(const float* a, const float* b, float* out) {
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

// conj(a) * b: the turn from a to b in a's frame.
inline void Difference(const float* a, const float* b, float* out) {
  const float c[4] = {-a[0], -a[1], -a[2], a[3]};
  Multiply(c, b, out);
}

// The fraction k (any real) of the turn q, on its shorter arc.
inline void Power(const float* q, double k, float* out) {
  float s = q[3] < 0.0f ? -1.0f : 1.0f;
  const double x = q[0] * s, y = q[1] * s, z = q[2] * s, w = q[3] * s;
  const double axis = std::sqrt(x * x + y * y + z * z);
  if (axis < 1e-12) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  const double angle = std::atan2(axis, w) * k;
  const double scale = std::sin(angle) / axis;
  out[0] = static_cast<float>(x * scale);
  out[1] = static_cast<float>(y * scale);
  out[2] = static_cast<float>(z * scale);
  out[3] = static_cast<float>(std::cos(angle));
}

inline bool BitOf(const uint32_t* bits, uint32_t i) { return (bits[i / 32] & (0x80000000u >> (i % 32))) != 0; }
inline void SetBitOf(uint32_t* bits, uint32_t i) { bits[i / 32] |= 0x80000000u >> (i % 32); }

// Channels [0, n) of a pose sampled between frames a and b by t (t 0:
// frame a copied as it is).
inline void SampleChannels(uint32_t n, const float* rotA, const float* rotB, const float* transA,
                           const float* transB, float t, float* rotations, float* translations) {
  if (t <= 0.0f || rotA == rotB) {
    std::memcpy(rotations, rotA, sizeof(float) * 4 * n);
    std::memcpy(translations, transA, sizeof(float) * 4 * n);
    return;
  }
  for (uint32_t c = 0; c < n; ++c) InterpolateRotation(rotA + c * 4, rotB + c * 4, t, rotations + c * 4);
  for (uint32_t i = 0; i < n * 4; ++i) translations[i] = transA[i] + (transB[i] - transA[i]) * t;
}

inline void LerpValues(uint32_t n, const float* a, const float* b, float t, float* out) {
  if (t <= 0.0f || a == b) {
    std::memcpy(out, a, sizeof(float) * n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

}  // namespace engine::posemath
