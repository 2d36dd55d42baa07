/*
 * Pins the random generator's contract: sequences that replay from a seed or a saved state, the
 * bounds of each kind of draw, and how many steps each call takes. The statistical cases use fixed
 * seeds, so their outcome repeats from run to run and the tolerances cannot fail by chance. The
 * last two cases deal with the engine-wide instance and with generators that several threads step
 * at once; those outlive a single test, so the threaded case puts their state back.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/shared_random.h"

namespace engine {
namespace {

// Copying the bytes copies the whole generator, so it may hold no pointer or lock that a plain
// copy would break.
static_assert(std::is_trivially_copyable_v<RandomGenerator>);

// Takes the generator by value, so the caller's own one does not advance.
std::vector<uint32_t> Draws(RandomGenerator g, int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(g.Next());
  return out;
}

TEST(RandomGeneratorTest, SameSeedSameSequenceAndCopiesContinueIdentically) {
  EXPECT_EQ(Draws(RandomGenerator(1234), 64), Draws(RandomGenerator(1234), 64));
  EXPECT_NE(Draws(RandomGenerator(1234), 64), Draws(RandomGenerator(1235), 64));

  RandomGenerator g(99);
  for (int i = 0; i < 10; ++i) g.Next();
  RandomGenerator copy = g;
  RandomGenerator resumed;
  // GetState in the middle of a sequence is itself a valid seed: seeding with it continues from
  // that point instead of starting over.
  resumed.Seed(g.GetState());
  for (int i = 0; i < 100; ++i) {
    // Drawn once into a variable because each Next advances g; a second call in the next check
    // would compare different steps.
    uint32_t expected = g.Next();
    ASSERT_EQ(copy.Next(), expected);
    ASSERT_EQ(resumed.Next(), expected);
  }
  EXPECT_EQ(copy, g);

  // The sequence is a fixed function of the seed: stored seeds must replay
  // the same values in every build.
  RandomGenerator pinned(1);
  EXPECT_EQ(pinned.Next(), 0xa8beea3cu);
  EXPECT_EQ(pinned.Next(), 0x2679c518u);
}

TEST(RandomGeneratorTest, SeedZeroDoesNotGetStuck) {
  RandomGenerator g(0);
  // Seed 0 is replaced by the same starting state that a default-constructed generator has.
  EXPECT_EQ(g, RandomGenerator());
  std::set<uint32_t> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(g.Next());
  // Distinct states map to distinct outputs along the full-period cycle.
  EXPECT_EQ(seen.size(), 10000u);
  EXPECT_NE(g.GetState(), 0u);
}

TEST(RandomGeneratorTest, IntegerRangesAreInclusiveAndCovered) {
  RandomGenerator g(7);
  int hits[6] = {};
  for (int i = 0; i < 6000; ++i) {
    int32_t v = g.NextUpTo(5);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 5);
    ++hits[v];
  }
  // Each of the six values is expected 6000 / 6 = 1000 times. A bound taken as exclusive would
  // leave the last count at 0.
  for (int h : hits) EXPECT_GT(h, 800);

  int rangeHits[7] = {};
  for (int i = 0; i < 7000; ++i) {
    int32_t v = g.NextInRange(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    ++rangeHits[v + 3];
  }
  for (int h : rangeHits) EXPECT_GT(h, 800);

  // Degenerate and extreme bounds.
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(g.NextUpTo(0), 0);
    // A negative upper bound yields 0 instead of a failure, and so does the reversed range 0 to -1
    // below.
    EXPECT_EQ(g.NextUpTo(-1), 0);
    EXPECT_EQ(g.NextInRange(4, 4), 4);
    EXPECT_EQ(g.NextInRange(0, -1), 0);
    // This range holds 2^32 values, one more than a 32-bit width can express, so a width computed
    // as high - low + 1 would wrap to 0.
    int32_t wide = g.NextInRange(INT32_MIN, INT32_MAX);
    (void)wide;  // any value is in range; it must simply not overflow
    int32_t top = g.NextInRange(INT32_MAX - 1, INT32_MAX);
    EXPECT_GE(top, INT32_MAX - 1);
    int32_t big = g.NextUpTo(INT32_MAX);
    EXPECT_GE(big, 0);
  }
}

TEST(RandomGeneratorTest, FloatRangesAndChance) {
  RandomGenerator g(2024);
  double sum = 0;
  for (int i = 0; i < 20000; ++i) {
    float f = g.NextFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    sum += f;
    float up = g.NextFloatUpTo(8.0f);
    ASSERT_GE(up, 0.0f);
    ASSERT_LT(up, 8.0f);
    float r = g.NextFloatInRange(-2.0f, 3.0f);
    ASSERT_GE(r, -2.0f);
    ASSERT_LE(r, 3.0f);
    // Reversed float bounds are accepted and still give a value between the two, unlike the
    // reversed integer range, which yields 0.
    float reversed = g.NextFloatInRange(3.0f, -2.0f);
    ASSERT_GE(reversed, -2.0f);
    ASSERT_LE(reversed, 3.0f);
    float pair = g.NextFloatInRange(Float2{10.0f, 11.0f});
    ASSERT_GE(pair, 10.0f);
    ASSERT_LE(pair, 11.0f);
    float jitter = g.NextJitter(0.5f);
    ASSERT_GE(jitter, -0.5f);
    ASSERT_LE(jitter, 0.5f);
  }
  EXPECT_NEAR(sum / 20000, 0.5, 0.01);

  int yes = 0;
  for (int i = 0; i < 10000; ++i) {
    // The ends are certain: 0 never passes and 1 always does, even though NextFloat can return
    // exactly 0.
    EXPECT_FALSE(g.Chance(0.0f));
    EXPECT_TRUE(g.Chance(1.0f));
    if (g.Chance(0.25f)) ++yes;
  }
  EXPECT_NEAR(yes, 2500, 200);
}

TEST(RandomGeneratorTest, DirectionsAreUnitAndInsideTheirCone) {
  RandomGenerator g(5);
  Float3 mean{};
  for (int i = 0; i < 5000; ++i) {
    Float3 d = g.NextDirection();
    ASSERT_NEAR(Length(d), 1.0f, 1e-5f);
    mean += d;
  }
  // Unbiased unit vectors nearly cancel: the mean of 5000 has a length of about 1 / sqrt(5000) =
  // 0.014, well below the bound. A lean toward one side would add up instead.
  EXPECT_LT(Length(mean * (1.0f / 5000)), 0.05f);

  struct Cone {
    Float3 axis;
    float halfAngle;
  };
  // Some axes are not unit length, such as {3, -4, 12} with length 13, so the generator has to
  // normalize them itself. Half angles above pi / 2 cover more than a hemisphere.
  const Cone cones[] = {
      {{0, 1, 0}, 0.1f}, {{1, 0, 0}, 0.5f}, {{3, -4, 12}, 1.0f}, {{-1, 0, 0}, 2.5f}, {{0, 0, 2}, 3.0f},
  };
  for (const Cone& c : cones) {
    Float3 axis = Normalize(c.axis);
    float widest = 0;
    for (int i = 0; i < 2000; ++i) {
      Float3 d = g.NextDirectionInCone(c.axis, c.halfAngle);
      ASSERT_NEAR(Length(d), 1.0f, 1e-5f);
      // Rounding can push the dot product just past 1, where acos returns NaN, so it is clamped
      // first.
      float angle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, Dot(d, axis))));
      ASSERT_LE(angle, c.halfAngle + 1e-3f);
      widest = std::fmax(widest, angle);
    }
    // The draws reach out to the rim, not just near the axis.
    EXPECT_GT(widest, c.halfAngle * 0.9f);
  }
  // A zero half angle collapses the cone to its normalized axis. The next two lines cover an angle
  // beyond pi and an axis with no direction; both must still give unit vectors.
  EXPECT_TRUE(NearlyEqual(g.NextDirectionInCone({0, 0, 5}, 0.0f), Float3{0, 0, 1}, 1e-6f));
  EXPECT_NEAR(Length(g.NextDirectionInCone({0, 1, 0}, 4.0f)), 1.0f, 1e-5f);
  EXPECT_NEAR(Length(g.NextDirectionInCone({0, 0, 0}, 0.5f)), 1.0f, 1e-5f);

  for (const Cone& c : cones) {
    Float3 p = g.NextPerpendicular(c.axis);
    EXPECT_NEAR(Length(p), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(p, Normalize(c.axis)), 0.0f, 1e-5f);
  }
  EXPECT_NEAR(g.NextPerpendicular({0, 0, 0}).y, 0.0f, 1e-6f);
}

TEST(RandomGeneratorTest, PointsInTriangleStayInside) {
  RandomGenerator g(11);
  const Float3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 2};
  for (int i = 0; i < 2000; ++i) {
    Float3 p = g.NextPointInTriangle(a, b, c);
    ASSERT_NEAR(p.y, 0.0f, 1e-6f);
    ASSERT_GE(p.x, -1e-6f);
    ASSERT_GE(p.z, -1e-6f);
    // This is the edge from b to c: its midpoint (2, 0, 1) gives 2 / 4 + 1 / 2 = 1, and points
    // beyond it give more.
    ASSERT_LE(p.x / 4 + p.z / 2, 1.0f + 1e-5f);
  }
}

// Callers rely on a fixed number of steps per call, whatever the arguments, so
// that later draws do not shift when an argument changes.
TEST(RandomGeneratorTest, EachCallTakesAFixedNumberOfSteps) {
  struct Case {
    const char* name;
    int steps;
    std::function<void(RandomGenerator&)> call;
  };
  // The calls with a certain or degenerate result, such as Chance(1) or Cone(0), are listed
  // because an early return there would skip a step.
  const Case cases[] = {
      {"NextUpTo", 1, [](RandomGenerator& g) { g.NextUpTo(10); }},
      {"NextUpTo(-1)", 1, [](RandomGenerator& g) { g.NextUpTo(-1); }},
      {"NextInRange(0,-1)", 1, [](RandomGenerator& g) { g.NextInRange(0, -1); }},
      {"NextFloatInRange", 1, [](RandomGenerator& g) { g.NextFloatInRange(1.0f, 2.0f); }},
      {"Chance(1)", 1, [](RandomGenerator& g) { g.Chance(1.0f); }},
      {"NextJitter", 1, [](RandomGenerator& g) { g.NextJitter(1.0f); }},
      {"NextPerpendicular", 1, [](RandomGenerator& g) { g.NextPerpendicular({1, 0, 0}); }},
      {"NextDirection", 2, [](RandomGenerator& g) { g.NextDirection(); }},
      {"Cone", 2, [](RandomGenerator& g) { g.NextDirectionInCone({0, 1, 0}, 0.3f); }},
      {"Cone(0)", 2, [](RandomGenerator& g) { g.NextDirectionInCone({0, 1, 0}, 0.0f); }},
      {"Cone(sphere)", 2, [](RandomGenerator& g) { g.NextDirectionInCone({0, 1, 0}, 7.0f); }},
      {"Triangle", 2, [](RandomGenerator& g) { g.NextPointInTriangle({}, {1, 0, 0}, {0, 1, 0}); }},
  };
  for (const Case& c : cases) {
    RandomGenerator called(77);
    RandomGenerator stepped(77);
    c.call(called);
    for (int i = 0; i < c.steps; ++i) stepped.Next();
    // Equal state means equal position in the sequence, so one step too many or too few shows here
    // whatever value the call returned.
    EXPECT_EQ(called, stepped) << c.name;
  }
}

TEST(RandomGeneratorTest, GlobalGeneratorIsOneSharedInstance) {
  RandomGenerator& global = GlobalRandomGenerator();
  EXPECT_EQ(&global, &GlobalRandomGenerator());
  RandomGenerator before = global;
  global.Next();
  EXPECT_NE(before, GlobalRandomGenerator());
}

TEST(RandomGeneratorTest, SharedGeneratorStepsAreNeverLostOrSharedAcrossThreads) {
  // Particle spawns on several workers draw from the engine-wide generator
  // and from the emitters' shared one at once: together they get exactly
  // the steps one caller would.
  static RandomGenerator emitters(7u);
  ASSERT_TRUE(ShareRandomGenerator(&emitters));
  ASSERT_TRUE(ShareRandomGenerator(&emitters)) << "sharing again changes nothing";
  for (RandomGenerator* shared : {&GlobalRandomGenerator(), &emitters}) {
    const uint32_t kept = shared->GetState();
    constexpr uint32_t kSeed = 0x1234abcdu;
    constexpr int kPerThread = 20000;
    shared->Seed(kSeed);
    std::vector<uint32_t> drawn[2];
    std::vector<std::thread> threads;
    for (auto& out : drawn) {
      // Each thread fills a vector of its own, which needs no lock and is read only after the
      // joins; the generator is the only thing they share.
      threads.emplace_back([shared, &out] {
        out.reserve(kPerThread);
        for (int i = 0; i < kPerThread; ++i) out.push_back(shared->Next());
      });
    }
    for (std::thread& t : threads) t.join();
    std::vector<uint32_t> all = drawn[0];
    all.insert(all.end(), drawn[1].begin(), drawn[1].end());
    // How the threads interleave is unknown, so both sides are sorted and compared as multisets. A
    // step given to two threads would appear twice in one and be missing from the other.
    std::sort(all.begin(), all.end());
    RandomGenerator alone(kSeed);
    std::vector<uint32_t> expected(2 * kPerThread);
    for (uint32_t& v : expected) v = alone.Next();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(shared->GetState(), alone.GetState());
    // Other tests draw from the global generator too, so it gets back the state it had before the
    // seeding.
    shared->Seed(kept);
  }
}

}  // namespace
}  // namespace engine
