#include "engine/random.h"

#include <cmath>

#include "engine/shared_random.h"
#include "engine/sync.h"

namespace engine {

namespace {

constexpr uint32_t kMultiplier = 747796405u;
constexpr uint32_t kIncrement = 2891336453u;  // odd, so the period is 2^32

// Any fixed value works; a non-trivial one keeps the first draws of a fresh
// program from looking patterned.
constinit RandomGenerator g_globalGenerator{0x2545f491u};

// Scales a 32-bit draw to [0, count) without a division (count <= 2^32).
uint32_t Reduce(uint32_t draw, uint64_t count) {
  return static_cast<uint32_t>((static_cast<uint64_t>(draw) * count) >> 32);
}

// Two unit vectors that complete `n` (unit) to an orthonormal frame.
void Basis(const Float3& n, Float3* t1, Float3* t2) {
  Float3 helper = std::fabs(n.x) < 0.9f ? Float3{1, 0, 0} : Float3{0, 1, 0};
  *t1 = Normalize(Cross(n, helper));
  *t2 = Cross(n, *t1);
}

uint32_t Permute(uint32_t state) {
  const uint32_t word = ((state >> ((state >> 28) + 4u)) ^ state) * 277803737u;
  return (word >> 22) ^ word;
}

// The generators besides the engine-wide one that threads share.
constexpr int32_t kMaxShared = 4;
RandomGenerator* g_shared[kMaxShared] = {};
int32_t g_sharedCount = 0;

bool IsShared(const RandomGenerator* generator) {
  const int32_t count = __atomic_load_n(&g_sharedCount, __ATOMIC_ACQUIRE);
  for (int32_t i = 0; i < count; ++i) {
    if (__atomic_load_n(&g_shared[i], __ATOMIC_RELAXED) == generator) return true;
  }
  return false;
}

}  // namespace

bool ShareRandomGenerator(RandomGenerator* generator) {
  if (generator == nullptr) return false;
  if (generator == &g_globalGenerator) return true;
  static Mutex lock;  // constant-initialized
  MutexLock hold(lock);
  if (IsShared(generator)) return true;
  const int32_t count = __atomic_load_n(&g_sharedCount, __ATOMIC_RELAXED);
  if (count >= kMaxShared) return false;
  __atomic_store_n(&g_shared[count], generator, __ATOMIC_RELAXED);
  __atomic_store_n(&g_sharedCount, count + 1, __ATOMIC_RELEASE);
  return true;
}

uint32_t RandomGenerator::Next() {
  if (this == &g_globalGenerator || IsShared(this)) {
    // The engine-wide generator (and any other shared one) is stepped from
    // workers too (particle spawns, effects): each step is one atomic
    // exchange of the state, so no two callers get the same step and a
    // single caller sees the same sequence as before.
    uint32_t seen = __atomic_load_n(&state_, __ATOMIC_RELAXED);
    uint32_t next;
    do {
      next = seen * kMultiplier + kIncrement;
    } while (!__atomic_compare_exchange_n(&state_, &seen, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    return Permute(next);
  }
  state_ = state_ * kMultiplier + kIncrement;
  return Permute(state_);
}

int32_t RandomGenerator::NextUpTo(int32_t max) {
  uint32_t draw = Next();
  if (max <= 0) return 0;
  return static_cast<int32_t>(Reduce(draw, static_cast<uint64_t>(max) + 1));
}

int32_t RandomGenerator::NextInRange(int32_t lo, int32_t hi) {
  uint32_t draw = Next();
  if (hi <= lo) return lo;
  uint64_t count = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
  return static_cast<int32_t>(static_cast<int64_t>(lo) + Reduce(draw, count));
}

float RandomGenerator::NextFloat() {
  return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
}

float RandomGenerator::NextFloatUpTo(float bound) { return NextFloat() * bound; }

float RandomGenerator::NextFloatInRange(float lo, float hi) {
  return lo + (hi - lo) * NextFloat();
}

bool RandomGenerator::Chance(float p) { return NextFloat() < p; }

Float3 RandomGenerator::NextDirection() {
  float z = 1.0f - 2.0f * NextFloat();
  float phi = NextFloat() * kTwoPi;
  float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
  return {r * std::cos(phi), r * std::sin(phi), z};
}

Float3 RandomGenerator::NextDirectionInCone(const Float3& axis, float halfAngle) {
  Float3 n = Normalize(axis);
  if (halfAngle >= kPi || LengthSquared(n) == 0.0f) return NextDirection();
  float u = NextFloat();
  float phi = NextFloat() * kTwoPi;
  if (!(halfAngle > 0.0f)) return n;
  // Uniform over the spherical cap: cos(theta) uniform in [cos(halfAngle), 1].
  float cosTheta = 1.0f - u * (1.0f - std::cos(halfAngle));
  float sinTheta = std::sqrt(std::fmax(0.0f, 1.0f - cosTheta * cosTheta));
  Float3 t1;
  Float3 t2;
  Basis(n, &t1, &t2);
  return Normalize(n * cosTheta + (t1 * std::cos(phi) + t2 * std::sin(phi)) * sinTheta);
}

Float3 RandomGenerator::NextPerpendicular(const Float3& direction) {
  Float3 n = Normalize(direction);
  if (LengthSquared(n) == 0.0f) n = {0, 1, 0};
  float phi = NextFloat() * kTwoPi;
  Float3 t1;
  Float3 t2;
  Basis(n, &t1, &t2);
  return Normalize(t1 * std::cos(phi) + t2 * std::sin(phi));
}

Float3 RandomGenerator::NextPointInTriangle(const Float3& a, const Float3& b, const Float3& c) {
  float u = NextFloat();
  float v = NextFloat();
  if (u + v > 1.0f) {
    // Fold the far half of the parallelogram back onto the triangle.
    u = 1.0f - u;
    v = 1.0f - v;
  }
  return a + (b - a) * u + (c - a) * v;
}

RandomGenerator& GlobalRandomGenerator() { return g_globalGenerator; }

}  // namespace engine
