#pragma once
// The engine's shared fast sine-cosine: both values of one angle together,
// in single precision, by a polynomial after range reduction. No state, no
// table, no library call; safe from any thread. Inline so that loops over
// many angles vectorise (every step is a select, not a jump).

namespace engine {

namespace sincos_detail {

inline constexpr float kInvTwoPi = 0.159154943091895335768883763372514362f;
inline constexpr float kTwoPi = 6.28318530717958647692528676655900576f;
inline constexpr float kPi = 3.14159265358979323846264338327950288f;
inline constexpr float kInvPi = 0.318309886183790671537767526745028724f;

// Fitted on [-pi/2, pi/2]: sine y - s2 y^3 + s3 y^5 - s4 y^7 + s5 y^9 - s6 y^11,
// cosine 1 - y^2/2 + c3 y^4 - c4 y^6 + c5 y^8 - c6 y^10.
inline constexpr float kS2 = 0.16666666600372831f;
inline constexpr float kS3 = 0.008333330310168707f;
inline constexpr float kS4 = 0.00019840784868830222f;
inline constexpr float kS5 = 2.7521799279074554e-06f;
inline constexpr float kS6 = 2.3834249065713637e-08f;
inline constexpr float kC3 = 0.04166665532614388f;
inline constexpr float kC4 = 0.0013888561227350413f;
inline constexpr float kC5 = 2.4768857745521414e-05f;
inline constexpr float kC6 = 2.618575498790211e-07f;

}  // namespace sincos_detail

// Writes sin(angle) and cos(angle) (radians). Within 1e-6 of the exact
// values within a few turns of zero; very large angles lose precision in the
// reduction (no error is reported) but stay a sine and a cosine, a NaN gives
// NaNs.
inline void SinCos(float* sine, float* cosine, float angle) {
  // Qualified one by one: engine/math.h has its own kPi and kTwoPi.
  using sincos_detail::kInvTwoPi, sincos_detail::kTwoPi, sincos_detail::kPi, sincos_detail::kInvPi;
  using sincos_detail::kS2, sincos_detail::kS3, sincos_detail::kS4, sincos_detail::kS5, sincos_detail::kS6;
  using sincos_detail::kC3, sincos_detail::kC4, sincos_detail::kC5, sincos_detail::kC6;
  // Whole turns, rounded to the nearest by the float adder itself (adding and
  // taking away 1.5 x 2^23), so that -a reduces like a and nothing converts to
  // an integer. A tie is a half turn, where either neighbour folds to the
  // same outputs.
  constexpr float kRound = 12582912.0f;
  const float q = (angle * kInvTwoPi + kRound) - kRound;
  // In [-pi, pi] while the turn count is a whole float (some 8 million
  // turns); past that the reduction leaves a multiple of the angle's own
  // spacing, which the fold and the polynomials would take to infinity, so
  // it is held to a half turn (a select, and a NaN stays a NaN).
  float r = angle - q * kTwoPi;
  r = r > kPi ? kPi : r;
  r = r < -kPi ? -kPi : r;
  // Fold into [-pi/2, pi/2] (pi - r above, -pi - r below); exactly -pi/2
  // keeps the positive sign. The fold is 0 or 1, the nearest whole number
  // to |r| / pi (a tie rounds to even, 0), and weights the two forms instead
  // of choosing one by a jump, so that loops over angles vectorise.
  const float fold = (__builtin_fabsf(r) * kInvPi + kRound) - kRound;
  const float y = fold * (__builtin_copysignf(kPi, r) - r) + (1.0f - fold) * r;
  const float sign = 1.0f - 2.0f * fold;
  const float y2 = y * y;
  *sine = (((((kS5 - y2 * kS6) * y2 - kS4) * y2 + kS3) * y2 - kS2) * y2 + 1.0f) * y;
  *cosine = sign * (((((kC5 - y2 * kC6) * y2 - kC4) * y2 + kC3) * y2 - 0.5f) * y2 + 1.0f);
}

}  // namespace engine
