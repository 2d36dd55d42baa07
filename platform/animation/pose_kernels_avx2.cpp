// Built with AVX2 (cmake/AnimationKernels.cmake). Self-contained on purpose:
// an inline function of a shared header built here would be built with
// AVX2 too and might stand in for the plain one everywhere.
#include "platform/animation/pose_kernels.h"

#include <algorithm>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace engine::posemath {

namespace {

#if defined(__AVX2__)

// Eight channels' rotations (x, y, z, w each) with their components side by
// side, channels in order, and back.
inline void Load8(const float* q, __m256& x, __m256& y, __m256& z, __m256& w) {
  const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q)), _mm_loadu_ps(q + 16), 1);
  const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q + 4)), _mm_loadu_ps(q + 20), 1);
  const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q + 8)), _mm_loadu_ps(q + 24), 1);
  const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(q + 12)), _mm_loadu_ps(q + 28), 1);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
  const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
  const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
  x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  z = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  w = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

inline void Store8(float* q, __m256 x, __m256 y, __m256 z, __m256 w) {
  const __m256 t0 = _mm256_unpacklo_ps(x, y);
  const __m256 t1 = _mm256_unpacklo_ps(z, w);
  const __m256 t2 = _mm256_unpackhi_ps(x, y);
  const __m256 t3 = _mm256_unpackhi_ps(z, w);
  const __m256 r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
  _mm_storeu_ps(q, _mm256_castps256_ps128(r0));
  _mm_storeu_ps(q + 4, _mm256_castps256_ps128(r1));
  _mm_storeu_ps(q + 8, _mm256_castps256_ps128(r2));
  _mm_storeu_ps(q + 12, _mm256_castps256_ps128(r3));
  _mm_storeu_ps(q + 16, _mm256_extractf128_ps(r0, 1));
  _mm_storeu_ps(q + 20, _mm256_extractf128_ps(r1, 1));
  _mm_storeu_ps(q + 24, _mm256_extractf128_ps(r2, 1));
  _mm_storeu_ps(q + 28, _mm256_extractf128_ps(r3, 1));
}

inline __m256 Dot(__m256 ax, __m256 ay, __m256 az, __m256 aw, __m256 bx, __m256 by, __m256 bz, __m256 bw) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ax, bx), _mm256_mul_ps(ay, by)),
                       _mm256_add_ps(_mm256_mul_ps(az, bz), _mm256_mul_ps(aw, bw)));
}

// 1 / sqrt(v): the estimate refined by one Newton step (about 23 bits), as
// the SSE2 loops do.
inline __m256 InverseLength(__m256 squared) {
  const __m256 v = _mm256_max_ps(squared, _mm256_set1_ps(1e-30f));
  const __m256 guess = _mm256_rsqrt_ps(v);
  return _mm256_mul_ps(guess, _mm256_sub_ps(_mm256_set1_ps(1.5f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v),
                                                                                 _mm256_mul_ps(guess, guess))));
}

inline void Normalize(__m256& x, __m256& y, __m256& z, __m256& w) {
  const __m256 inv = InverseLength(Dot(x, y, z, w, x, y, z, w));
  x = _mm256_mul_ps(x, inv);
  y = _mm256_mul_ps(y, inv);
  z = _mm256_mul_ps(z, inv);
  w = _mm256_mul_ps(w, inv);
}

// The translations of eight channels (4 floats each, two channels to a
// register) moved by `step` with channel j's share; channels in `keep`
// stay as they are.
template <class Step>
inline void MoveTranslations8(float* t, const float* st, __m256 share, __m256 keep, Step step) {
  for (int pair = 0; pair < 4; ++pair) {
    const __m256i lanes = _mm256_setr_epi32(2 * pair, 2 * pair, 2 * pair, 2 * pair, 2 * pair + 1, 2 * pair + 1,
                                            2 * pair + 1, 2 * pair + 1);
    const __m256 by = _mm256_permutevar8x32_ps(share, lanes);
    const __m256 kept = _mm256_permutevar8x32_ps(keep, lanes);
    const __m256 at = _mm256_loadu_ps(t + pair * 8);
    _mm256_storeu_ps(t + pair * 8, _mm256_blendv_ps(step(at, _mm256_loadu_ps(st + pair * 8), by), at, kept));
  }
}

// An Override layer's rotations (q) from the pose's (o) and the sample's
// (s) by the channels' weights: normalized interpolation on the shorter arc.
inline void OverrideTurn(const __m256* o, const __m256* s, __m256 wc, __m256* q) {
  const __m256 dot = Dot(o[0], o[1], o[2], o[3], s[0], s[1], s[2], s[3]);
  const __m256 wa = _mm256_sub_ps(_mm256_set1_ps(1.0f), wc);
  const __m256 wb = _mm256_xor_ps(wc, _mm256_and_ps(dot, _mm256_set1_ps(-0.0f)));
  for (int i = 0; i < 4; ++i) q[i] = _mm256_add_ps(_mm256_mul_ps(wa, o[i]), _mm256_mul_ps(wb, s[i]));
  Normalize(q[0], q[1], q[2], q[3]);
}

// An Additive layer's: the pose's rotations turned by the weights' part of
// the sample's turns.
inline void AddTurn(const __m256* o, const __m256* s, __m256 wc, __m256* q) {
  // The part of the turn, from no turn (whose dot with the turn is its w).
  const __m256 wb = _mm256_xor_ps(wc, _mm256_and_ps(s[3], _mm256_set1_ps(-0.0f)));
  __m256 mx = _mm256_mul_ps(wb, s[0]), my = _mm256_mul_ps(wb, s[1]), mz = _mm256_mul_ps(wb, s[2]);
  __m256 mw = _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), wc), _mm256_mul_ps(wb, s[3]));
  Normalize(mx, my, mz, mw);
  // The pose's rotation then that part.
  const __m256 ox = o[0], oy = o[1], oz = o[2], ow = o[3];
  q[0] = _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ow, mx), _mm256_mul_ps(ox, mw)), _mm256_mul_ps(oy, mz)),
                       _mm256_mul_ps(oz, my));
  q[1] = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(ow, my), _mm256_mul_ps(ox, mz)), _mm256_mul_ps(oy, mw)),
                       _mm256_mul_ps(oz, mx));
  q[2] = _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(ow, mz), _mm256_mul_ps(ox, my)), _mm256_mul_ps(oy, mx)),
                       _mm256_mul_ps(oz, mw));
  q[3] = _mm256_sub_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(ow, mw), _mm256_mul_ps(ox, mx)), _mm256_mul_ps(oy, my)),
                       _mm256_mul_ps(oz, mz));
}

uint32_t NlerpRotations8(uint32_t n, const float* a, const float* b, float t, float* out, bool* close) {
  const __m256 ta = _mm256_set1_ps(1.0f - t), tb = _mm256_set1_ps(t);
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  // The cosine above which normalized interpolation stays close to the
  // spherical one (pose_math.h's NlerpCosine).
  const __m256 limit = _mm256_set1_ps(0.9975f);
  __m256 far = _mm256_setzero_ps();
  uint32_t c = 0;
  for (; c + 8 <= n; c += 8) {
    __m256 ax, ay, az, aw, bx, by, bz, bw;
    Load8(a + c * 4, ax, ay, az, aw);
    Load8(b + c * 4, bx, by, bz, bw);
    const __m256 dot = Dot(ax, ay, az, aw, bx, by, bz, bw);
    far = _mm256_or_ps(far, _mm256_cmp_ps(_mm256_andnot_ps(signBit, dot), limit, _CMP_LT_OQ));
    const __m256 wb = _mm256_xor_ps(tb, _mm256_and_ps(dot, signBit));
    __m256 x = _mm256_add_ps(_mm256_mul_ps(ta, ax), _mm256_mul_ps(wb, bx));
    __m256 y = _mm256_add_ps(_mm256_mul_ps(ta, ay), _mm256_mul_ps(wb, by));
    __m256 z = _mm256_add_ps(_mm256_mul_ps(ta, az), _mm256_mul_ps(wb, bz));
    __m256 w = _mm256_add_ps(_mm256_mul_ps(ta, aw), _mm256_mul_ps(wb, bw));
    Normalize(x, y, z, w);
    Store8(out + c * 4, x, y, z, w);
  }
  *close = _mm256_movemask_ps(far) == 0;
  return c;
}

// The loop of an Override or Additive layer: eight channels a step, those
// of share 0 left exactly as they are. `turn` makes the new rotations
// (q) from the pose's (o), the sample's (s) and the channels' weights;
// `move` a translation from the pose's, the sample's and the weight.
template <class Turn, class Move>
uint32_t OverLayer8(uint32_t n, float w, const float* share, const float* sampleRotations,
                    const float* sampleTranslations, float* rotations, float* translations, Turn turn, Move move) {
  const __m256 weight = _mm256_set1_ps(w);
  const __m256 zero = _mm256_setzero_ps();
  uint32_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m256 wc = _mm256_mul_ps(weight, _mm256_loadu_ps(share + c));
    const __m256 keep = _mm256_cmp_ps(wc, zero, _CMP_EQ_OQ);
    if (_mm256_movemask_ps(keep) == 0xff) continue;
    __m256 o[4], s[4], q[4];
    Load8(rotations + c * 4, o[0], o[1], o[2], o[3]);
    Load8(sampleRotations + c * 4, s[0], s[1], s[2], s[3]);
    turn(o, s, wc, q);
    Store8(rotations + c * 4, _mm256_blendv_ps(q[0], o[0], keep), _mm256_blendv_ps(q[1], o[1], keep),
           _mm256_blendv_ps(q[2], o[2], keep), _mm256_blendv_ps(q[3], o[3], keep));
    MoveTranslations8(translations + c * 4, sampleTranslations + c * 4, wc, keep, move);
  }
  return c;
}

uint32_t OverrideChannels8(uint32_t n, float w, const float* share, const float* sampleRotations,
                           const float* sampleTranslations, float* rotations, float* translations) {
  const auto move = [](__m256 at, __m256 to, __m256 by) {
    return _mm256_add_ps(at, _mm256_mul_ps(_mm256_sub_ps(to, at), by));
  };
  return OverLayer8(n, w, share, sampleRotations, sampleTranslations, rotations, translations, OverrideTurn, move);
}

uint32_t AddChannels8(uint32_t n, float w, const float* share, const float* sampleRotations,
                      const float* sampleTranslations, float* rotations, float* translations) {
  const auto move = [](__m256 at, __m256 by, __m256 part) { return _mm256_add_ps(at, _mm256_mul_ps(by, part)); };
  return OverLayer8(n, w, share, sampleRotations, sampleTranslations, rotations, translations, AddTurn, move);
}

uint32_t LerpValues8(uint32_t n, const float* a, const float* b, float t, float* out) {
  const __m256 by = _mm256_set1_ps(t);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 from = _mm256_loadu_ps(a + i);
    _mm256_storeu_ps(out + i, _mm256_add_ps(from, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b + i), from), by)));
  }
  return i;
}


// --- The step in blocks of eight channels ---------------------------------
// Rotations and translations go through the layers apart: together they
// would need more registers than there are.

#define POSE_INLINE inline __attribute__((always_inline))

// Lanes of a bit in `bits` (lane j bit 1 << j) all ones.
POSE_INLINE __m256 LaneMask(uint32_t bits) {
  const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), lane);
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(set, lane));
}

POSE_INLINE bool Copies(const BlockSample& s) { return s.t <= 0.0f || s.a == s.b; }

// Whether the step's usual blocks can take a sample: one that copies a
// frame, or whose signs are not known, takes the checked path.
POSE_INLINE bool Usual(const BlockSample& s) { return !Copies(s) && s.signs != nullptr; }

// x . y summed in the order of the one-channel arithmetic (pose_math.h's
// Dot4), so that the lanes round as it does.
POSE_INLINE __m256 OrderedDot(const __m256* x, const __m256* y) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x[0], y[0]), _mm256_mul_ps(x[1], y[1])),
                                     _mm256_mul_ps(x[2], y[2])),
                       _mm256_mul_ps(x[3], y[3]));
}

// q / |q| where |q| > 0, exactly as Normalize4 does it.
POSE_INLINE void OrderedNormalize(__m256* q) {
  const __m256 n = OrderedDot(q, q);
  const __m256 positive = _mm256_cmp_ps(n, _mm256_setzero_ps(), _CMP_GT_OQ);
  const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(n));
  for (int i = 0; i < 4; ++i) q[i] = _mm256_blendv_ps(q[i], _mm256_mul_ps(q[i], inv), positive);
}

// The far pairs (lanes of `far`) of block a to b redone spherically, by
// InterpolateRotation's halving of the arc eight lanes at a time, with its
// roundings.
__attribute__((noinline)) void RedoFar(__m256 far, const float* a, const float* b, float t, __m256* q) {
  __m256 lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = _mm256_loadu_ps(a + 8 * i);
    hi[i] = _mm256_loadu_ps(b + 8 * i);
  }
  const __m256 flip = _mm256_and_ps(_mm256_cmp_ps(OrderedDot(lo, hi), _mm256_setzero_ps(), _CMP_LT_OQ),
                                    _mm256_set1_ps(-0.0f));
  for (int i = 0; i < 4; ++i) hi[i] = _mm256_xor_ps(hi[i], flip);
  const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f), two = _mm256_set1_ps(2.0f);
  __m256 at = _mm256_set1_ps(t);
  __m256 active = far;
  for (int level = 0; level < 8; ++level) {
    const __m256 la = OrderedDot(lo, lo), lb = OrderedDot(hi, hi);
    const __m256 sound = _mm256_and_ps(_mm256_cmp_ps(la, zero, _CMP_GT_OQ), _mm256_cmp_ps(lb, zero, _CMP_GT_OQ));
    const __m256 close = _mm256_cmp_ps(OrderedDot(lo, hi),
                                       _mm256_mul_ps(_mm256_set1_ps(0.9975f), _mm256_sqrt_ps(_mm256_mul_ps(la, lb))),
                                       _CMP_GE_OQ);
    active = _mm256_andnot_ps(close, _mm256_and_ps(active, sound));
    if (_mm256_movemask_ps(active) == 0) break;
    __m256 mid[4];
    for (int i = 0; i < 4; ++i) mid[i] = _mm256_add_ps(lo[i], hi[i]);
    OrderedNormalize(mid);
    const __m256 low = _mm256_cmp_ps(at, half, _CMP_LT_OQ);
    const __m256 moveHi = _mm256_and_ps(active, low), moveLo = _mm256_andnot_ps(low, active);
    for (int i = 0; i < 4; ++i) {
      hi[i] = _mm256_blendv_ps(hi[i], mid[i], moveHi);
      lo[i] = _mm256_blendv_ps(lo[i], mid[i], moveLo);
    }
    const __m256 doubled = _mm256_mul_ps(at, two);
    const __m256 next = _mm256_blendv_ps(_mm256_sub_ps(doubled, _mm256_set1_ps(1.0f)), doubled, low);
    at = _mm256_blendv_ps(at, next, active);
  }
  const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), at);
  __m256 out[4];
  for (int i = 0; i < 4; ++i) out[i] = _mm256_add_ps(_mm256_mul_ps(keep, lo[i]), _mm256_mul_ps(at, hi[i]));
  OrderedNormalize(out);
  for (int i = 0; i < 4; ++i) q[i] = _mm256_blendv_ps(q[i], out[i], far);
}

// The far pairs of block a to b redone spherically: those done after one
// halving from their midpoints, the rest by RedoFar.
__attribute__((noinline)) void FixFar(const FarBlock& f, const float* mids, const float* a, const float* b, float t,
                                      __m256* q) {
  const bool low = t < 0.5f;
  const uint32_t once = f.far & (low ? f.low : f.high);
  if (once != 0) {
    const float* m = mids + static_cast<size_t>(f.mid) * 4 * BlockChannels;
    const __m256 flip = _mm256_and_ps(LaneMask(f.flip), _mm256_set1_ps(-0.0f));
    // The half holding t, and t within it (InterpolateRotation's steps).
    const float within = low ? t * 2.0f : t * 2.0f - 1.0f;
    const __m256 keep = _mm256_set1_ps(1.0f - within), by = _mm256_set1_ps(within);
    __m256 out[4];
    for (int i = 0; i < 4; ++i) {
      const __m256 lo = low ? _mm256_loadu_ps(a + 8 * i) : _mm256_loadu_ps(m + 8 * i);
      const __m256 hi = low ? _mm256_loadu_ps(m + 8 * i) : _mm256_xor_ps(_mm256_loadu_ps(b + 8 * i), flip);
      out[i] = _mm256_add_ps(_mm256_mul_ps(keep, lo), _mm256_mul_ps(by, hi));
    }
    OrderedNormalize(out);
    const __m256 lanes = LaneMask(once);
    for (int i = 0; i < 4; ++i) q[i] = _mm256_blendv_ps(q[i], out[i], lanes);
  }
  if (const uint32_t rest = f.far & ~once; rest != 0) RedoFar(LaneMask(rest), a, b, t, q);
}

// Block g's rotations of a sample, as NlerpRotations8 makes them, far pairs
// redone spherically and still channels given their defaults.
POSE_INLINE void SampleTurns(const BlockSample& s, size_t at, __m256* q) {
  const float* a = s.a + at;
  if (Copies(s)) {
    for (int i = 0; i < 4; ++i) q[i] = _mm256_loadu_ps(a + 8 * i);
  } else {
    const float* b = s.b + at;
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 dot = Dot(_mm256_loadu_ps(a), _mm256_loadu_ps(a + 8), _mm256_loadu_ps(a + 16), _mm256_loadu_ps(a + 24),
                           _mm256_loadu_ps(b), _mm256_loadu_ps(b + 8), _mm256_loadu_ps(b + 16), _mm256_loadu_ps(b + 24));
    const __m256 ta = _mm256_set1_ps(1.0f - s.t);
    const __m256 wb = _mm256_xor_ps(_mm256_set1_ps(s.t), _mm256_and_ps(dot, signBit));
    for (int i = 0; i < 4; ++i) {
      q[i] = _mm256_add_ps(_mm256_mul_ps(ta, _mm256_loadu_ps(a + 8 * i)), _mm256_mul_ps(wb, _mm256_loadu_ps(b + 8 * i)));
    }
    Normalize(q[0], q[1], q[2], q[3]);
    const FarBlock* far = s.far != nullptr ? s.far + at / BlockFloats : nullptr;
    if (far != nullptr && far->far != 0) FixFar(*far, s.mids, a, b, s.t, q);
  }
  if (s.still != nullptr && s.still[at / BlockFloats] != 0) {
    const __m256 still = LaneMask(s.still[at / BlockFloats]);
    for (int i = 0; i < 4; ++i) q[i] = _mm256_blendv_ps(q[i], _mm256_loadu_ps(s.defaults + at + 8 * i), still);
  }
}

// Block g's translations of a sample, as LerpValues8 makes them.
POSE_INLINE void SampleMoves(const BlockSample& s, size_t at, __m256* t) {
  const float* a = s.a + at + 32;
  if (Copies(s)) {
    for (int i = 0; i < 3; ++i) t[i] = _mm256_loadu_ps(a + 8 * i);
  } else {
    const float* b = s.b + at + 32;
    const __m256 by = _mm256_set1_ps(s.t);
    for (int i = 0; i < 3; ++i) {
      const __m256 from = _mm256_loadu_ps(a + 8 * i);
      t[i] = _mm256_add_ps(from, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b + 8 * i), from), by));
    }
  }
  if (s.still != nullptr && s.still[at / BlockFloats] != 0) {
    const __m256 still = LaneMask(s.still[at / BlockFloats]);
    for (int i = 0; i < 3; ++i) t[i] = _mm256_blendv_ps(t[i], _mm256_loadu_ps(s.defaults + at + 32 + 8 * i), still);
  }
}

// A layer's weights per channel of a block and the lanes it leaves alone;
// false when it leaves them all.
POSE_INLINE bool LayerShares(const BlockLayer& layer, uint32_t first, __m256& wc, __m256& keep) {
  wc = _mm256_mul_ps(_mm256_set1_ps(layer.weight), _mm256_loadu_ps(layer.shares + first));
  keep = _mm256_cmp_ps(wc, _mm256_setzero_ps(), _CMP_EQ_OQ);
  return _mm256_movemask_ps(keep) != 0xff;
}

// As MixStates: the rotations q from the pose faded from (f) by the
// state's share (`by`, `keep` its 1 - by).
POSE_INLINE void FadeTurns(const __m256* f, __m256 keep, __m256 by, __m256* q) {
  const __m256 dot = Dot(f[0], f[1], f[2], f[3], q[0], q[1], q[2], q[3]);
  const __m256 wb = _mm256_xor_ps(by, _mm256_and_ps(dot, _mm256_set1_ps(-0.0f)));
  for (int i = 0; i < 4; ++i) q[i] = _mm256_add_ps(_mm256_mul_ps(keep, f[i]), _mm256_mul_ps(wb, q[i]));
  Normalize(q[0], q[1], q[2], q[3]);
}

// The same for translations.
POSE_INLINE void FadeMoves(const __m256* f, __m256 by, __m256* t) {
  for (int i = 0; i < 3; ++i) t[i] = _mm256_add_ps(f[i], _mm256_mul_ps(_mm256_sub_ps(t[i], f[i]), by));
}

// A layer's sample s put over the rotations q by the channels' weights
// wc, the lanes of `keep` left as they are.
POSE_INLINE void LayerTurns(bool additive, const __m256* s, __m256 wc, __m256 keep, __m256* q) {
  __m256 turned[4];
  if (additive) {
    AddTurn(q, s, wc, turned);
  } else {
    OverrideTurn(q, s, wc, turned);
  }
  for (int i = 0; i < 4; ++i) q[i] = _mm256_blendv_ps(turned[i], q[i], keep);
}

// The same for translations.
POSE_INLINE void LayerMoves(bool additive, const __m256* s, __m256 wc, __m256 keep, __m256* t) {
  for (int i = 0; i < 3; ++i) {
    const __m256 moved = additive ? _mm256_add_ps(t[i], _mm256_mul_ps(s[i], wc))
                                  : _mm256_add_ps(t[i], _mm256_mul_ps(_mm256_sub_ps(s[i], t[i]), wc));
    t[i] = _mm256_blendv_ps(moved, t[i], keep);
  }
}

// The rotations of a block through the step.
POSE_INLINE void StepTurns(const BlockStep& step, uint32_t g) {
  const size_t at = static_cast<size_t>(g) * BlockFloats;
  const uint32_t first = g * BlockChannels;
  __m256 q[4];
  SampleTurns(step.state, at, q);
  if (step.fade) {
    __m256 f[4];
    if (step.fromRotations != nullptr) {
      Load8(step.fromRotations + first * 4, f[0], f[1], f[2], f[3]);
    } else {
      SampleTurns(step.from, at, f);
    }
    FadeTurns(f, _mm256_set1_ps(1.0f - step.fadeWeight), _mm256_set1_ps(step.fadeWeight), q);
  }
  for (uint32_t l = 0; l < step.layerCount; ++l) {
    const BlockLayer& layer = step.layers[l];
    __m256 wc, keep;
    if (!LayerShares(layer, first, wc, keep)) continue;
    __m256 s[4];
    SampleTurns(layer.sample, at, s);
    LayerTurns(layer.additive, s, wc, keep, q);
  }
  Store8(step.rotations + first * 4, q[0], q[1], q[2], q[3]);
}

// The translations of a block through the step.
POSE_INLINE void StepMoves(const BlockStep& step, uint32_t g) {
  const size_t at = static_cast<size_t>(g) * BlockFloats;
  const uint32_t first = g * BlockChannels;
  __m256 t[3];
  SampleMoves(step.state, at, t);
  if (step.fade) {
    __m256 f[3];
    if (step.fromRotations != nullptr) {
      __m256 unused;
      Load8(step.fromTranslations + first * 4, f[0], f[1], f[2], unused);
    } else {
      SampleMoves(step.from, at, f);
    }
    FadeMoves(f, _mm256_set1_ps(step.fadeWeight), t);
  }
  for (uint32_t l = 0; l < step.layerCount; ++l) {
    const BlockLayer& layer = step.layers[l];
    __m256 wc, keep;
    if (!LayerShares(layer, first, wc, keep)) continue;
    __m256 s[3];
    SampleMoves(layer.sample, at, s);
    LayerMoves(layer.additive, s, wc, keep, t);
  }
  Store8(step.translations + first * 4, t[0], t[1], t[2], _mm256_setzero_ps());
}

// --- The usual block, its checks made once a step ---------------------------
// Most blocks of a step have no still channel and no sample that copies a
// frame: those checks of SampleTurns and SampleMoves are made once a step
// for all blocks (a bit per block), and such blocks go through the same
// arithmetic without them, the step's constants held ready.

// A sample's frames and its fraction, ready as vectors.
struct ReadySample {
  const float* a;
  const float* b;
  const float* signs;
  __m256 keep;  // 1 - t
  __m256 by;    // t
  const FarBlock* far;
  const float* mids;
  float t;
  // FixFar's half of the arc holding t (that of a when low) and t within
  // it.
  bool low;
  __m256 keepWithin;
  __m256 byWithin;
};

// Written in place: a copy of the ready vectors would cost more than
// making them.
POSE_INLINE void Ready(const BlockSample& s, ReadySample& out) {
  out.a = s.a;
  out.b = s.b;
  out.signs = s.signs;
  out.keep = _mm256_set1_ps(1.0f - s.t);
  out.by = _mm256_set1_ps(s.t);
  out.far = s.far;
  out.mids = s.mids;
  out.t = s.t;
  out.low = s.t < 0.5f;
  const float within = out.low ? s.t * 2.0f : s.t * 2.0f - 1.0f;
  out.keepWithin = _mm256_set1_ps(1.0f - within);
  out.byWithin = _mm256_set1_ps(within);
}

// FixFar's pairs done after one halving, `lanes` of them: from the
// midpoint to the frame on the side of t.
POSE_INLINE void FarOnce(const ReadySample& s, const FarBlock& f, const float* a, const float* b, __m256* out) {
  const float* m = s.mids + static_cast<size_t>(f.mid) * 4 * BlockChannels;
  if (s.low) {
    for (int i = 0; i < 4; ++i) {
      out[i] = _mm256_add_ps(_mm256_mul_ps(s.keepWithin, _mm256_loadu_ps(a + 8 * i)),
                             _mm256_mul_ps(s.byWithin, _mm256_loadu_ps(m + 8 * i)));
    }
  } else {
    const __m256 flip = _mm256_and_ps(LaneMask(f.flip), _mm256_set1_ps(-0.0f));
    for (int i = 0; i < 4; ++i) {
      out[i] = _mm256_add_ps(_mm256_mul_ps(s.keepWithin, _mm256_loadu_ps(m + 8 * i)),
                             _mm256_mul_ps(s.byWithin, _mm256_xor_ps(_mm256_loadu_ps(b + 8 * i), flip)));
    }
  }
  OrderedNormalize(out);
}

struct ReadyLayer {
  ReadySample sample;
  __m256 weight;
  const float* shares;
  bool additive;
};

// Past this many layers over the state the step takes the checked path.
constexpr uint32_t MaxReadyLayers = 8;

struct ReadyStep {
  ReadySample state;
  ReadySample from;
  __m256 fadeKeep;  // 1 - fadeWeight
  __m256 fadeBy;    // fadeWeight
  ReadyLayer layers[MaxReadyLayers];
  uint32_t layerCount;
};

// LayerShares of a ready layer.
POSE_INLINE bool ReadyShares(const ReadyLayer& layer, uint32_t first, __m256& wc, __m256& keep) {
  wc = _mm256_mul_ps(layer.weight, _mm256_loadu_ps(layer.shares + first));
  keep = _mm256_cmp_ps(wc, _mm256_setzero_ps(), _CMP_EQ_OQ);
  return _mm256_movemask_ps(keep) != 0xff;
}

// SampleTurns of a sample without a still channel that does not copy and
// whose signs are known.
// Without `Far` no sample of the step has a far pair in the block.
template <bool Far>
POSE_INLINE void PlainTurns(const ReadySample& s, size_t at, __m256* q) {
  const float* a = s.a + at;
  const float* b = s.b + at;
  const FarBlock* far =
      Far && s.far != nullptr && s.far[at / BlockFloats].far != 0 ? &s.far[at / BlockFloats] : nullptr;
  const uint32_t once = far != nullptr ? far->far & (s.low ? far->low : far->high) : 0;
  if (once == 0xff) {
    // Every lane is redone: the normalized interpolation would be lost.
    FarOnce(s, *far, a, b, q);
    return;
  }
  const __m256 ax = _mm256_loadu_ps(a), ay = _mm256_loadu_ps(a + 8), az = _mm256_loadu_ps(a + 16),
               aw = _mm256_loadu_ps(a + 24);
  const __m256 bx = _mm256_loadu_ps(b), by = _mm256_loadu_ps(b + 8), bz = _mm256_loadu_ps(b + 16),
               bw = _mm256_loadu_ps(b + 24);
  // The shorter arc's sign, known with the frames.
  const __m256 wb = _mm256_xor_ps(s.by, _mm256_loadu_ps(s.signs + at / BlockFloats * BlockChannels));
  q[0] = _mm256_add_ps(_mm256_mul_ps(s.keep, ax), _mm256_mul_ps(wb, bx));
  q[1] = _mm256_add_ps(_mm256_mul_ps(s.keep, ay), _mm256_mul_ps(wb, by));
  q[2] = _mm256_add_ps(_mm256_mul_ps(s.keep, az), _mm256_mul_ps(wb, bz));
  q[3] = _mm256_add_ps(_mm256_mul_ps(s.keep, aw), _mm256_mul_ps(wb, bw));
  Normalize(q[0], q[1], q[2], q[3]);
  if (far == nullptr) return;
  if (once != 0) {
    __m256 out[4];
    FarOnce(s, *far, a, b, out);
    const __m256 lanes = LaneMask(once);
    for (int i = 0; i < 4; ++i) q[i] = _mm256_blendv_ps(q[i], out[i], lanes);
  }
  if (const uint32_t rest = far->far & ~once; rest != 0) {
    // A copy of its own, so that q stays in registers on the usual path.
    __m256 fixed[4] = {q[0], q[1], q[2], q[3]};
    RedoFar(LaneMask(rest), a, b, s.t, fixed);
    for (int i = 0; i < 4; ++i) q[i] = fixed[i];
  }
}

// SampleMoves of such a sample.
POSE_INLINE void PlainMoves(const ReadySample& s, size_t at, __m256* t) {
  const float* a = s.a + at + 32;
  const float* b = s.b + at + 32;
  for (int i = 0; i < 3; ++i) {
    const __m256 from = _mm256_loadu_ps(a + 8 * i);
    t[i] = _mm256_add_ps(from, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b + 8 * i), from), s.by));
  }
}

// A number of layers over the state a step's loops are built for, or any.
constexpr uint32_t AnyLayers = ~0u;

// StepTurns of a usual block; `Fade` as the step's fade, `FromPose` as its
// fromRotations, `Layers` its layer count.
template <bool Fade, bool FromPose, uint32_t Layers, bool Far>
POSE_INLINE void PlainBlockTurns(const BlockStep& step, const ReadyStep& ready, uint32_t g) {
  const size_t at = static_cast<size_t>(g) * BlockFloats;
  const uint32_t first = g * BlockChannels;
  __m256 q[4];
  PlainTurns<Far>(ready.state, at, q);
  if constexpr (Fade) {
    __m256 f[4];
    if constexpr (FromPose) {
      Load8(step.fromRotations + first * 4, f[0], f[1], f[2], f[3]);
    } else {
      PlainTurns<Far>(ready.from, at, f);
    }
    FadeTurns(f, ready.fadeKeep, ready.fadeBy, q);
  }
  const uint32_t layers = Layers == AnyLayers ? ready.layerCount : Layers;
#pragma GCC unroll 2
  for (uint32_t l = 0; l < layers; ++l) {
    const ReadyLayer& layer = ready.layers[l];
    __m256 wc, keep;
    if (!ReadyShares(layer, first, wc, keep)) continue;
    __m256 s[4];
    PlainTurns<Far>(layer.sample, at, s);
    LayerTurns(layer.additive, s, wc, keep, q);
  }
  Store8(step.rotations + first * 4, q[0], q[1], q[2], q[3]);
}

// StepMoves of a usual block.
template <bool Fade, bool FromPose, uint32_t Layers>
POSE_INLINE void PlainBlockMoves(const BlockStep& step, const ReadyStep& ready, uint32_t g) {
  const size_t at = static_cast<size_t>(g) * BlockFloats;
  const uint32_t first = g * BlockChannels;
  __m256 t[3];
  PlainMoves(ready.state, at, t);
  if constexpr (Fade) {
    __m256 f[3];
    if constexpr (FromPose) {
      __m256 unused;
      Load8(step.fromTranslations + first * 4, f[0], f[1], f[2], unused);
    } else {
      PlainMoves(ready.from, at, f);
    }
    FadeMoves(f, ready.fadeBy, t);
  }
  const uint32_t layers = Layers == AnyLayers ? ready.layerCount : Layers;
#pragma GCC unroll 2
  for (uint32_t l = 0; l < layers; ++l) {
    const ReadyLayer& layer = ready.layers[l];
    __m256 wc, keep;
    if (!ReadyShares(layer, first, wc, keep)) continue;
    __m256 s[3];
    PlainMoves(layer.sample, at, s);
    LayerMoves(layer.additive, s, wc, keep, t);
  }
  Store8(step.translations + first * 4, t[0], t[1], t[2], _mm256_setzero_ps());
}

// Of blocks [first, end) (at most 64), those (bit g - first) where a
// sample has a far pair.
uint64_t FarBlocksOf(const BlockSample& s, uint32_t first, uint32_t end) {
  uint64_t far = 0;
  if (s.far == nullptr) return far;
  for (uint32_t g = first; g < end; ++g) {
    if (s.far[g].far != 0) far |= uint64_t{1} << (g - first);
  }
  return far;
}

// Those where it has a still channel.
uint64_t CheckedBlocks(const BlockSample& s, uint32_t first, uint32_t end) {
  uint64_t checked = 0;
  if (s.still == nullptr) return checked;
  for (uint32_t g = first; g < end; ++g) {
    if (s.still[g] != 0) checked |= uint64_t{1} << (g - first);
  }
  return checked;
}

template <bool Fade, bool FromPose, uint32_t Layers>
void StepReady(const BlockStep& step, const ReadyStep& ready, uint32_t blocks) {
  for (uint32_t first = 0; first < blocks; first += 64) {
    const uint32_t end = std::min(blocks, first + 64);
    uint64_t checked = CheckedBlocks(step.state, first, end);
    uint64_t far = FarBlocksOf(step.state, first, end);
    if constexpr (Fade && !FromPose) {
      checked |= CheckedBlocks(step.from, first, end);
      far |= FarBlocksOf(step.from, first, end);
    }
    for (uint32_t l = 0; l < step.layerCount; ++l) {
      checked |= CheckedBlocks(step.layers[l].sample, first, end);
      far |= FarBlocksOf(step.layers[l].sample, first, end);
    }
    // Rotations and translations apart: together they would need more
    // registers than there are.
    for (uint32_t g = first; g < end; ++g) {
      if ((checked >> (g - first)) & 1) {
        StepTurns(step, g);
      } else if ((far >> (g - first)) & 1) {
        PlainBlockTurns<Fade, FromPose, Layers, true>(step, ready, g);
      } else {
        PlainBlockTurns<Fade, FromPose, Layers, false>(step, ready, g);
      }
    }
    for (uint32_t g = first; g < end; ++g) {
      if ((checked >> (g - first)) & 1) {
        StepMoves(step, g);
      } else {
        PlainBlockMoves<Fade, FromPose, Layers>(step, ready, g);
      }
    }
  }
}

// Up to two layers the loops over them are unrolled, so that the pose
// stays in registers from one layer to the next.
template <bool Fade, bool FromPose>
void StepWithLayers(const BlockStep& step, const ReadyStep& ready, uint32_t blocks) {
  switch (ready.layerCount) {
    case 0: return StepReady<Fade, FromPose, 0>(step, ready, blocks);
    case 1: return StepReady<Fade, FromPose, 1>(step, ready, blocks);
    case 2: return StepReady<Fade, FromPose, 2>(step, ready, blocks);
    default: return StepReady<Fade, FromPose, AnyLayers>(step, ready, blocks);
  }
}

void StepBlocks8(const BlockStep& step) {
  const uint32_t blocks = BlockCount(step.channels);
  // A sample that is not usual, or more layers than are held ready, take
  // the checked path for every block.
  bool checkedOnly = !Usual(step.state) || (step.fade && step.fromRotations == nullptr && !Usual(step.from)) ||
                     step.layerCount > MaxReadyLayers;
  for (uint32_t l = 0; !checkedOnly && l < step.layerCount; ++l) checkedOnly = !Usual(step.layers[l].sample);
  if (checkedOnly) {
    for (uint32_t g = 0; g < blocks; ++g) {
      StepTurns(step, g);
      StepMoves(step, g);
    }
    return;
  }
  ReadyStep ready;
  Ready(step.state, ready.state);
  if (step.fade && step.fromRotations == nullptr) Ready(step.from, ready.from);
  ready.fadeKeep = _mm256_set1_ps(1.0f - step.fadeWeight);
  ready.fadeBy = _mm256_set1_ps(step.fadeWeight);
  ready.layerCount = step.layerCount;
  for (uint32_t l = 0; l < step.layerCount; ++l) {
    const BlockLayer& layer = step.layers[l];
    ReadyLayer& to = ready.layers[l];
    Ready(layer.sample, to.sample);
    to.weight = _mm256_set1_ps(layer.weight);
    to.shares = layer.shares;
    to.additive = layer.additive;
  }
  if (!step.fade) {
    StepWithLayers<false, false>(step, ready, blocks);
  } else if (step.fromRotations != nullptr) {
    StepWithLayers<true, true>(step, ready, blocks);
  } else {
    StepWithLayers<true, false>(step, ready, blocks);
  }
}

void PairSigns8(uint32_t blocks, const float* a, const float* b, float* signs) {
  for (uint32_t g = 0; g < blocks; ++g) {
    const float* x = a + static_cast<size_t>(g) * BlockFloats;
    const float* y = b + static_cast<size_t>(g) * BlockFloats;
    // The dot product as SampleTurns forms it, so that its sign is the same.
    const __m256 dot = Dot(_mm256_loadu_ps(x), _mm256_loadu_ps(x + 8), _mm256_loadu_ps(x + 16), _mm256_loadu_ps(x + 24),
                           _mm256_loadu_ps(y), _mm256_loadu_ps(y + 8), _mm256_loadu_ps(y + 16), _mm256_loadu_ps(y + 24));
    _mm256_storeu_ps(signs + static_cast<size_t>(g) * BlockChannels, _mm256_and_ps(dot, _mm256_set1_ps(-0.0f)));
  }
}

#undef POSE_INLINE

#else

void StepBlocks8(const BlockStep&) {}
void PairSigns8(uint32_t, const float*, const float*, float*) {}
uint32_t LerpValues8(uint32_t, const float*, const float*, float, float*) { return 0; }
uint32_t NlerpRotations8(uint32_t, const float*, const float*, float, float*, bool* close) {
  *close = true;
  return 0;
}
uint32_t OverrideChannels8(uint32_t, float, const float*, const float*, const float*, float*, float*) { return 0; }
uint32_t AddChannels8(uint32_t, float, const float*, const float*, const float*, float*, float*) { return 0; }

#endif

}  // namespace

const WideKernels& Avx2Kernels() {
  static const WideKernels kernels{&NlerpRotations8, &OverrideChannels8, &AddChannels8,
                                   &LerpValues8,     &StepBlocks8,       &PairSigns8};
  return kernels;
}

}  // namespace engine::posemath
