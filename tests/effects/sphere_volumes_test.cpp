/*
 * Tests the set of effect sphere volumes: how much of a segment lies inside them, and which
 * volumes stay registered. Volumes are registered by raw pointer, and Update then rebuilds the
 * snapshot of copies that the checks read. The last test covers the start-up and shutdown of the
 * set reached through GetSphereVolumeSet.
 */
#include "effects/modules/sphere_volumes.h"

#include <gtest/gtest.h>

#include <memory>

#include "effects/modules/effect_modules.h"

namespace engine {

namespace {

struct Sphere {
  Float3 centre;
  float radius;
};

float LengthThrough(std::initializer_list<Sphere> spheres, const Float3& a, const Float3& b) {
  SphereVolumeSet set;
  std::vector<std::unique_ptr<EffectSphereVolume>> volumes;
  for (const Sphere& s : spheres) {
    // Each volume has its own heap allocation, so the pointer given to the set stays valid when
    // the vector grows.
    volumes.push_back(std::make_unique<EffectSphereVolume>());
    volumes.back()->SetCentre(s.centre);
    volumes.back()->SetRadius(s.radius);
    set.Register(volumes.back().get());
  }
  set.Update();
  return set.SegmentLengthInside(a, b);
}

}  // namespace

// Lengths are summed sphere by sphere, so twin spheres of radius 2 give 4 + 4 = 8. Off centre, the
// expected length is 2 x (2 - 1) = 2, which is the set's own measure and not the geometric chord
// of about 3.46.
TEST(SphereVolumes, SegmentLengthInsideFollowsEachSphereOnItsOwn) {
  struct Case {
    const char* what;
    std::initializer_list<Sphere> spheres;
    Float3 a, b;
    float expected;
  };
  const Float3 o{0, 0, 0};
  const Case cases[] = {
      {"both ends inside: the whole segment", {{o, 5.0f}}, {-1, 0, 0}, {2, 0, 0}, 3.0f},
      {"through the centre: the diameter", {{o, 2.0f}}, {-5, 0, 0}, {5, 0, 0}, 4.0f},
      {"through off centre: 2(r - dist)", {{{0, 1, 0}, 2.0f}}, {-5, 0, 0}, {5, 0, 0}, 2.0f},
      {"touching: nothing", {{{0, 2, 0}, 2.0f}}, {-5, 0, 0}, {5, 0, 0}, 0.0f},
      {"start inside: from a to the exit", {{o, 2.0f}}, {0, 0, 0}, {5, 0, 0}, 2.0f},
      {"twin spheres count twice", {{o, 2.0f}, {o, 2.0f}}, {-5, 0, 0}, {5, 0, 0}, 8.0f},
      {"radius 0 is skipped", {{o, 0.0f}}, {-5, 0, 0}, {5, 0, 0}, 0.0f},
      {"a negative radius reaches no segment", {{o, -2.0f}}, {-5, 0, 0}, {5, 0, 0}, 0.0f},
      {"a = b gives 0", {{o, 5.0f}}, {1, 0, 0}, {1, 0, 0}, 0.0f},
      {"a miss adds nothing", {{{0, 9, 0}, 2.0f}}, {-5, 0, 0}, {5, 0, 0}, 0.0f},
      {"no spheres", {}, {-5, 0, 0}, {5, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(LengthThrough(c.spheres, c.a, c.b), c.expected, 1e-4f) << c.what;
}

TEST(SphereVolumes, UpdateDropsDeadAndNullEntriesInOrderAndCopiesAreNotRegistered) {
  SphereVolumeSet set;
  auto first = std::make_unique<EffectSphereVolume>();
  auto dying = std::make_unique<EffectSphereVolume>();
  auto last = std::make_unique<EffectSphereVolume>();
  first->SetRadius(1.0f);
  dying->SetRadius(2.0f);
  last->SetRadius(3.0f);
  set.Register(first.get());
  set.Register(dying.get());
  set.Register(nullptr);
  set.Register(last.get());
  set.Register(first.get());  // twice: two entries
  const EffectSphereVolume copy(*first);
  EXPECT_EQ(copy.weakBlock, nullptr);
  EXPECT_EQ(copy.GetRadius(), 1.0f);
  set.Update();
  // Of the five registrations only the null one is dropped, since the doubled volume counts twice.
  EXPECT_EQ(set.RegisteredCount(), 4);
  dying.reset();
  // Until the next update the snapshot still holds the dead volume's copy.
  ASSERT_EQ(set.Snapshot().size(), 4u);
  set.Update();
  ASSERT_EQ(set.RegisteredCount(), 3);
  // The order of registration survives the removal: first, last, then first again.
  const float radii[] = {1.0f, 3.0f, 1.0f};
  ASSERT_EQ(set.Snapshot().size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(set.Snapshot()[i].GetRadius(), radii[i]) << i;
}

TEST(SphereVolumes, TheStartUpMakesTheSetAndTheShutdownDestroysIt) {
  ASSERT_TRUE(InitEffectModules());
  EXPECT_NE(GetSphereVolumeSet(), nullptr);
  ShutdownEffectModules();
  EXPECT_EQ(GetSphereVolumeSet(), nullptr);
}

}  // namespace engine
