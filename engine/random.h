#pragma once
// Deterministic pseudo-random numbers. The whole generator is its 32-bit
// state, so records and snapshots can keep it as a plain word and a copy
// continues exactly where the original stands.
#include <cstdint>

#include "engine/math.h"

namespace engine {

// The state advances as a full-period 32-bit linear congruential step
// (state * 747796405 + 2891336453; every state, 0 included, lies on the one
// cycle of length 2^32), and each output is the new state passed through a
// xorshift-multiply permutation that hides the weak low bits of the step.
//
// Every call consumes a fixed number of steps whatever its arguments (one,
// unless a comment says otherwise), so the sequence seen by later callers
// depends only on the order of calls.
class RandomGenerator {
 public:
  constexpr RandomGenerator() = default;
  constexpr explicit RandomGenerator(uint32_t seed) : state_(seed) {}

  // The state is the seed: Seed(GetState()) resumes the sequence.
  void Seed(uint32_t seed) { state_ = seed; }
  uint32_t GetState() const { return state_; }

  uint32_t Next();
  // Integer in [0, max], max included; max <= 0 gives 0.
  int32_t NextUpTo(int32_t max);
  // Integer in [lo, hi], both included; hi < lo gives lo.
  int32_t NextInRange(int32_t lo, int32_t hi);

  // Float in [0, 1) with 24 random bits.
  float NextFloat();
  // NextFloat() * bound: between 0 and bound.
  float NextFloatUpTo(float bound);
  // lo + (hi - lo) * NextFloat(): between lo and hi (either order).
  float NextFloatInRange(float lo, float hi);
  float NextFloatInRange(const Float2& range) { return NextFloatInRange(range.x, range.y); }
  // A value in [-spread, spread], to add to a base value.
  float NextJitter(float spread) { return NextFloatInRange(-spread, spread); }
  // True with probability p: NextFloat() < p (always for p >= 1, never for
  // p <= 0).
  bool Chance(float p);

  // Unit vector uniform over the sphere. Two steps.
  Float3 NextDirection();
  // Unit vector uniform over the cone of directions within `halfAngle`
  // radians of `axis`. halfAngle >= pi (the whole sphere) or a zero axis give
  // NextDirection(); halfAngle <= 0 gives the normalised axis. Two steps.
  Float3 NextDirectionInCone(const Float3& axis, float halfAngle);
  // Unit vector perpendicular to `direction` at a uniform random angle about
  // it; a zero direction is taken as +Y. One step.
  Float3 NextPerpendicular(const Float3& direction);
  // Point uniform over the triangle a, b, c. Two steps.
  Float3 NextPointInTriangle(const Float3& a, const Float3& b, const Float3& c);

  bool operator==(const RandomGenerator&) const = default;

 private:
  uint32_t state_ = 0;
};

static_assert(sizeof(RandomGenerator) == 4, "the generator is stored as a 32-bit word");

// The engine-wide generator. Callers share it from every thread (the frame,
// particle spawns on workers): each of its steps is one atomic exchange of
// the state, so callers never get the same step, and one caller alone sees
// the sequence a plain generator with its state gives. Seed and GetState
// are plain: set it before the threads use it.
RandomGenerator& GlobalRandomGenerator();

// The draw of the engine-wide generator at or above which a random pick
// between two candidates takes the second.
inline constexpr float RandomPickThreshold = 0.5f;

}  // namespace engine
