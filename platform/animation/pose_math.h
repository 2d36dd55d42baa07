#pragma once
// The runtime's pose arithmetic: quaternion interpolation and products,
// fractions of a turn, and the per-channel loops that sample frames and
// mix poses. Quaternions are x, y, z, w; translations lie 4 floats per
// channel (the last unused). Inline: the loops run per channel.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/animation/pose_kernels.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace engine::posemath {

// Above this cosine of the half-angle between two unit rotations,
// normalized interpolation stays within 6e-6 of the spherical one (the
// half-angle is below 0.0707 rad).
inline constexpr float NlerpCosine = 0.9975f;

inline void Normalize4(float* q) {
  const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (n > 0.0f) {
    const float inv = 1.0f / std::sqrt(n);
    for (int i = 0; i < 4; ++i) q[i] *= inv;
  }
}

inline float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// a to b by t on the shorter arc, as the spherical interpolation of unit
// rotations: the arc is halved (its normalized midpoint lies on it) until
// the part holding t is short enough for normalized interpolation, at
// most 8 times (a half-turn's quarter-arc needs 5).
inline void InterpolateRotation(const float* a, const float* b, float t, float* out) {
  float lo[4], hi[4];
  const float sign = Dot4(a, b) < 0.0f ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) {
    lo[i] = a[i];
    hi[i] = b[i] * sign;
  }
  for (int level = 0; level < 8; ++level) {
    const float la = Dot4(lo, lo), lb = Dot4(hi, hi);
    if (!(la > 0.0f && lb > 0.0f) || Dot4(lo, hi) >= NlerpCosine * std::sqrt(la * lb)) break;
    float mid[4];
    for (int i = 0; i < 4; ++i) mid[i] = lo[i] + hi[i];
    Normalize4(mid);
    float* moved = t < 0.5f ? hi : lo;
    std::memcpy(moved, mid, sizeof mid);
    t = t < 0.5f ? t * 2.0f : t * 2.0f - 1.0f;
  }
  for (int i = 0; i < 4; ++i) out[i] = (1.0f - t) * lo[i] + t * hi[i];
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

// One rotation mixed towards another by a layer weight: normalized
// interpolation on the shorter arc (weights need no constant speed).
inline void MixRotation(const float* a, const float* b, float t, float* out) {
  const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  const float wb = dot < 0.0f ? -t : t;
  const float wa = 1.0f - t;
  for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * b[i];
  Normalize4(out);
}

// Normalized interpolation of n rotations from a to b by t on the shorter
// arc; true when every pair lay close enough for it (otherwise the caller
// redoes the far pairs spherically, see InterpolateRotations). `out` may
// be a or b: each rotation is read before it is written.
inline bool NlerpRotations(uint32_t n, const float* a, const float* b, float t, float* out) {
  uint32_t c = 0;
  bool close = true;
  if (const WideKernels* wide = ActiveWideKernels()) c = wide->nlerpRotations(n, a, b, t, out, &close);
#if defined(__SSE2__)
  // Four channels at a time, their components side by side.
  const __m128 ta = _mm_set1_ps(1.0f - t);
  const __m128 tb = _mm_set1_ps(t);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 limit = _mm_set1_ps(NlerpCosine);
  const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
  const __m128 tiny = _mm_set1_ps(1e-30f);
  __m128 far = _mm_setzero_ps();
  for (; c + 4 <= n; c += 4) {
    __m128 ax = _mm_loadu_ps(a + c * 4), ay = _mm_loadu_ps(a + c * 4 + 4);
    __m128 az = _mm_loadu_ps(a + c * 4 + 8), aw = _mm_loadu_ps(a + c * 4 + 12);
    _MM_TRANSPOSE4_PS(ax, ay, az, aw);
    __m128 bx = _mm_loadu_ps(b + c * 4), by = _mm_loadu_ps(b + c * 4 + 4);
    __m128 bz = _mm_loadu_ps(b + c * 4 + 8), bw = _mm_loadu_ps(b + c * 4 + 12);
    _MM_TRANSPOSE4_PS(bx, by, bz, bw);
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)),
                                  _mm_add_ps(_mm_mul_ps(az, bz), _mm_mul_ps(aw, bw)));
    const __m128 sign = _mm_and_ps(dot, signBit);
    far = _mm_or_ps(far, _mm_cmplt_ps(_mm_andnot_ps(signBit, dot), limit));
    const __m128 wb = _mm_xor_ps(tb, sign);
    __m128 x = _mm_add_ps(_mm_mul_ps(ta, ax), _mm_mul_ps(wb, bx));
    __m128 y = _mm_add_ps(_mm_mul_ps(ta, ay), _mm_mul_ps(wb, by));
    __m128 z = _mm_add_ps(_mm_mul_ps(ta, az), _mm_mul_ps(wb, bz));
    __m128 w = _mm_add_ps(_mm_mul_ps(ta, aw), _mm_mul_ps(wb, bw));
    const __m128 length = _mm_max_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)),
                                                _mm_add_ps(_mm_mul_ps(z, z), _mm_mul_ps(w, w))),
                                     tiny);
    // The estimate of 1 / sqrt refined by one Newton step (about 23 bits).
    const __m128 guess = _mm_rsqrt_ps(length);
    const __m128 inv = _mm_mul_ps(guess, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, length),
                                                                            _mm_mul_ps(guess, guess))));
    x = _mm_mul_ps(x, inv);
    y = _mm_mul_ps(y, inv);
    z = _mm_mul_ps(z, inv);
    w = _mm_mul_ps(w, inv);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    _mm_storeu_ps(out + c * 4, x);
    _mm_storeu_ps(out + c * 4 + 4, y);
    _mm_storeu_ps(out + c * 4 + 8, z);
    _mm_storeu_ps(out + c * 4 + 12, w);
  }
  close = close && _mm_movemask_ps(far) == 0;
#endif
  for (; c < n; ++c) {
    const float* qa = a + c * 4;
    const float* qb = b + c * 4;
    const float dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    close = close && std::fabs(dot) >= NlerpCosine;
    MixRotation(qa, qb, t, out + c * 4);
  }
  return close;
}

#if defined(__SSE2__)
namespace detail {
// Four channels' rotations, their components side by side, and back.
inline void LoadRotations(const float* q, __m128& x, __m128& y, __m128& z, __m128& w) {
  x = _mm_loadu_ps(q);
  y = _mm_loadu_ps(q + 4);
  z = _mm_loadu_ps(q + 8);
  w = _mm_loadu_ps(q + 12);
  _MM_TRANSPOSE4_PS(x, y, z, w);
}
inline void StoreRotations(float* q, __m128 x, __m128 y, __m128 z, __m128 w) {
  _MM_TRANSPOSE4_PS(x, y, z, w);
  _mm_storeu_ps(q, x);
  _mm_storeu_ps(q + 4, y);
  _mm_storeu_ps(q + 8, z);
  _mm_storeu_ps(q + 12, w);
}
// 1 / sqrt(v): the estimate refined by one Newton step (about 23 bits).
inline __m128 InverseLength(__m128 squared) {
  const __m128 v = _mm_max_ps(squared, _mm_set1_ps(1e-30f));
  const __m128 guess = _mm_rsqrt_ps(v);
  return _mm_mul_ps(guess, _mm_sub_ps(_mm_set1_ps(1.5f),
                                      _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), v), _mm_mul_ps(guess, guess))));
}
inline __m128 Select(__m128 keep, __m128 kept, __m128 other) {
  return _mm_or_ps(_mm_and_ps(keep, kept), _mm_andnot_ps(keep, other));
}
// The translations of four channels (4 floats each) moved by `step`, lane
// j of `share` the share of channel j; channels in `keep` stay as they are.
template <class Step>
inline void MoveTranslations(float* t, const float* st, __m128 share, __m128 keep, Step step) {
  alignas(16) float shares[4];
  alignas(16) uint32_t kept[4];
  _mm_store_ps(shares, share);
  _mm_store_ps(reinterpret_cast<float*>(kept), keep);
  for (int j = 0; j < 4; ++j) {
    if (kept[j] != 0) continue;
    const __m128 at = _mm_loadu_ps(t + j * 4);
    _mm_storeu_ps(t + j * 4, step(at, _mm_loadu_ps(st + j * 4), _mm_set1_ps(shares[j])));
  }
}
// The loop of an Override or Additive layer from channel c on: four
// channels a step, those of share 0 left exactly as they are; the channel
// where it stopped. `turn` makes the new rotations (q) from the pose's
// (o), the sample's (s) and the channels' weights; `move` a translation
// from the pose's, the sample's and the weight.
template <class Turn, class Move>
inline uint32_t OverLayer4(uint32_t c, uint32_t n, float w, const float* share, const float* sampleRotations,
                           const float* sampleTranslations, float* rotations, float* translations, Turn turn,
                           Move move) {
  const __m128 weight = _mm_set1_ps(w);
  const __m128 zero = _mm_setzero_ps();
  for (; c + 4 <= n; c += 4) {
    const __m128 wc = _mm_mul_ps(weight, _mm_loadu_ps(share + c));
    const __m128 keep = _mm_cmpeq_ps(wc, zero);
    if (_mm_movemask_ps(keep) == 0xf) continue;
    __m128 o[4], s[4], q[4];
    LoadRotations(rotations + c * 4, o[0], o[1], o[2], o[3]);
    LoadRotations(sampleRotations + c * 4, s[0], s[1], s[2], s[3]);
    turn(o, s, wc, q);
    StoreRotations(rotations + c * 4, Select(keep, o[0], q[0]), Select(keep, o[1], q[1]), Select(keep, o[2], q[2]),
                   Select(keep, o[3], q[3]));
    MoveTranslations(translations + c * 4, sampleTranslations + c * 4, wc, keep, move);
  }
  return c;
}

inline void Normalize(__m128& x, __m128& y, __m128& z, __m128& w) {
  const __m128 inv = InverseLength(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)),
                                              _mm_add_ps(_mm_mul_ps(z, z), _mm_mul_ps(w, w))));
  x = _mm_mul_ps(x, inv);
  y = _mm_mul_ps(y, inv);
  z = _mm_mul_ps(z, inv);
  w = _mm_mul_ps(w, inv);
}
}  // namespace detail
#endif

// An Override layer over n channels of a pose: channel c's rotation mixed
// towards the sample's by w * share[c] (normalized interpolation on the
// shorter arc) and its translation moved by as much; a channel whose share
// is 0 is left exactly as it is.
inline void OverrideChannels(uint32_t n, float w, const float* share, const float* sampleRotations,
                             const float* sampleTranslations, float* rotations, float* translations) {
  uint32_t c = 0;
  if (const WideKernels* wide = ActiveWideKernels()) {
    c = wide->overrideChannels(n, w, share, sampleRotations, sampleTranslations, rotations, translations);
  }
#if defined(__SSE2__)
  const auto turn = [](const __m128* o, const __m128* s, __m128 wc, __m128* q) {
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(o[0], s[0]), _mm_mul_ps(o[1], s[1])),
                                  _mm_add_ps(_mm_mul_ps(o[2], s[2]), _mm_mul_ps(o[3], s[3])));
    const __m128 wa = _mm_sub_ps(_mm_set1_ps(1.0f), wc);
    const __m128 wb = _mm_xor_ps(wc, _mm_and_ps(dot, _mm_set1_ps(-0.0f)));
    for (int i = 0; i < 4; ++i) q[i] = _mm_add_ps(_mm_mul_ps(wa, o[i]), _mm_mul_ps(wb, s[i]));
    detail::Normalize(q[0], q[1], q[2], q[3]);
  };
  const auto move = [](__m128 at, __m128 to, __m128 by) { return _mm_add_ps(at, _mm_mul_ps(_mm_sub_ps(to, at), by)); };
  c = detail::OverLayer4(c, n, w, share, sampleRotations, sampleTranslations, rotations, translations, turn, move);
#endif
  for (; c < n; ++c) {
    const float wc = w * share[c];
    if (wc == 0.0f) continue;
    MixRotation(rotations + c * 4, sampleRotations + c * 4, wc, rotations + c * 4);
    float* t = translations + c * 4;
    const float* st = sampleTranslations + c * 4;
    for (int i = 0; i < 3; ++i) t[i] += (st[i] - t[i]) * wc;
  }
}

// An Additive layer over n channels of a pose, its sample holding each
// channel's turn and move from the layer's default pose: channel c turned
// (in its own frame) by the w * share[c] part of the sample's turn
// (normalized interpolation from no turn, on the shorter arc) and moved by
// that part of the sample's move; a channel whose share is 0 is left
// exactly as it is.
inline void AddChannels(uint32_t n, float w, const float* share, const float* sampleRotations,
                        const float* sampleTranslations, float* rotations, float* translations) {
  uint32_t c = 0;
  if (const WideKernels* wide = ActiveWideKernels()) {
    c = wide->addChannels(n, w, share, sampleRotations, sampleTranslations, rotations, translations);
  }
#if defined(__SSE2__)
  const auto turn = [](const __m128* o, const __m128* s, __m128 wc, __m128* q) {
    // The part of the turn: from (0, 0, 0, 1), whose dot with the turn is
    // its w.
    const __m128 wb = _mm_xor_ps(wc, _mm_and_ps(s[3], _mm_set1_ps(-0.0f)));
    __m128 mx = _mm_mul_ps(wb, s[0]), my = _mm_mul_ps(wb, s[1]), mz = _mm_mul_ps(wb, s[2]);
    __m128 mw = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(1.0f), wc), _mm_mul_ps(wb, s[3]));
    detail::Normalize(mx, my, mz, mw);
    // The pose's rotation then that part (Multiply, four at a time).
    const __m128 ox = o[0], oy = o[1], oz = o[2], ow = o[3];
    q[0] = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ow, mx), _mm_mul_ps(ox, mw)), _mm_mul_ps(oy, mz)),
                      _mm_mul_ps(oz, my));
    q[1] = _mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(ow, my), _mm_mul_ps(ox, mz)), _mm_mul_ps(oy, mw)),
                      _mm_mul_ps(oz, mx));
    q[2] = _mm_add_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(ow, mz), _mm_mul_ps(ox, my)), _mm_mul_ps(oy, mx)),
                      _mm_mul_ps(oz, mw));
    q[3] = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(ow, mw), _mm_mul_ps(ox, mx)), _mm_mul_ps(oy, my)),
                      _mm_mul_ps(oz, mz));
  };
  const auto move = [](__m128 at, __m128 by, __m128 part) { return _mm_add_ps(at, _mm_mul_ps(by, part)); };
  c = detail::OverLayer4(c, n, w, share, sampleRotations, sampleTranslations, rotations, translations, turn, move);
#endif
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (; c < n; ++c) {
    const float wc = w * share[c];
    if (wc == 0.0f) continue;
    float part[4], turned[4];
    MixRotation(identity, sampleRotations + c * 4, wc, part);
    Multiply(rotations + c * 4, part, turned);
    std::memcpy(rotations + c * 4, turned, sizeof turned);
    float* t = translations + c * 4;
    const float* st = sampleTranslations + c * 4;
    for (int i = 0; i < 3; ++i) t[i] += st[i] * wc;
  }
}

// out[i] = a[i] + (b[i] - a[i]) * t for n values; out may be a or b.
inline void MixValues(uint32_t n, const float* a, const float* b, float t, float* out) {
  uint32_t i = 0;
  if (const WideKernels* wide = ActiveWideKernels()) i = wide->lerpValues(n, a, b, t, out);
  for (; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

// Frame interpolation of n rotations: normalized, and spherical for the
// pairs that lie far apart. `out` may not alias a or b.
inline void InterpolateRotations(uint32_t n, const float* a, const float* b, float t, float* out) {
  if (NlerpRotations(n, a, b, t, out)) return;
  for (uint32_t c = 0; c < n; ++c) {
    const float* qa = a + c * 4;
    const float* qb = b + c * 4;
    const float dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (std::fabs(dot) < NlerpCosine) InterpolateRotation(qa, qb, t, out + c * 4);
  }
}

// Channels [0, n) of a pose sampled between frames a and b by t (t 0:
// frame a copied as it is).
inline void SampleChannels(uint32_t n, const float* rotA, const float* rotB, const float* transA,
                           const float* transB, float t, float* rotations, float* translations) {
  if (t <= 0.0f || rotA == rotB) {
    std::memcpy(rotations, rotA, sizeof(float) * 4 * n);
    std::memcpy(translations, transA, sizeof(float) * 4 * n);
    return;
  }
  InterpolateRotations(n, rotA, rotB, t, rotations);
  MixValues(n * 4, transA, transB, t, translations);
}

// n channels' rotations and translations (4 floats each) laid out in blocks
// (BlockCount(n) * BlockFloats floats at `blocks`); the channels past n of
// the last block hold no turn and no move.
inline void PackBlocks(uint32_t n, const float* rotations, const float* translations, float* blocks) {
  for (uint32_t c = 0; c < BlockCount(n) * BlockChannels; ++c) {
    float* block = blocks + static_cast<size_t>(c / BlockChannels) * BlockFloats + c % BlockChannels;
    for (uint32_t i = 0; i < 4; ++i) block[i * BlockChannels] = c < n ? rotations[c * 4 + i] : (i == 3 ? 1.0f : 0.0f);
    for (uint32_t i = 0; i < 3; ++i) block[(4 + i) * BlockChannels] = c < n ? translations[c * 4 + i] : 0.0f;
  }
}

// Whether InterpolateRotation stops before halving the arc from lo to hi.
inline bool ArcClose(const float* lo, const float* hi) {
  const float la = Dot4(lo, lo), lb = Dot4(hi, hi);
  return !(la > 0.0f && lb > 0.0f) || Dot4(lo, hi) >= NlerpCosine * std::sqrt(la * lb);
}

// The FarBlock of each block of n channels' rotation pairs a to b (4 floats
// each), their midpoints appended to `mids`; false when no pair lies far.
inline bool FarBlocks(uint32_t n, const float* a, const float* b, FarBlock* blocks, std::vector<float>& mids) {
  bool any = false;
  for (uint32_t g = 0; g < BlockCount(n); ++g) {
    FarBlock block;
    float mid[4][BlockChannels] = {};
    for (uint32_t j = 0; j < BlockChannels && g * BlockChannels + j < n; ++j) {
      const float* qa = a + (g * BlockChannels + j) * 4;
      const float* qb = b + (g * BlockChannels + j) * 4;
      // The wide loops' sum of the dot first, then InterpolateRotations'.
      const float wide = (qa[0] * qb[0] + qa[1] * qb[1]) + (qa[2] * qb[2] + qa[3] * qb[3]);
      if (!(std::fabs(wide) < NlerpCosine) || !(std::fabs(Dot4(qa, qb)) < NlerpCosine)) continue;
      const uint8_t bit = static_cast<uint8_t>(1u << j);
      block.far |= bit;
      const float sign = Dot4(qa, qb) < 0.0f ? -1.0f : 1.0f;
      if (sign < 0.0f) block.flip |= bit;
      float hi[4], m[4];
      for (int i = 0; i < 4; ++i) hi[i] = qb[i] * sign;
      if (ArcClose(qa, hi)) continue;  // not halved at all
      for (int i = 0; i < 4; ++i) m[i] = qa[i] + hi[i];
      Normalize4(m);
      for (int i = 0; i < 4; ++i) mid[i][j] = m[i];
      if (ArcClose(qa, m)) block.low |= bit;
      if (ArcClose(m, hi)) block.high |= bit;
    }
    if (block.far != 0) {
      any = true;
      block.mid = static_cast<uint32_t>(mids.size() / (4 * BlockChannels));
      for (int i = 0; i < 4; ++i) mids.insert(mids.end(), mid[i], mid[i] + BlockChannels);
    }
    blocks[g] = block;
  }
  return any;
}

inline void LerpValues(uint32_t n, const float* a, const float* b, float t, float* out) {
  if (t <= 0.0f || a == b) {
    std::memcpy(out, a, sizeof(float) * n);
    return;
  }
  MixValues(n, a, b, t, out);
}

}  // namespace engine::posemath
