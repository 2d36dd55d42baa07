/*
 * Checks picking, projection and the pointer test against a hand-written view, so that each
 * expected value can be worked out on paper. The fixture installs the table of view functions on
 * top of the physics world of its base, and the picks cast into that world. Tests alter the view
 * through two globals or by swapping the table, and SetUp puts all of these back.
 */
#include <gtest/gtest.h>

#include "platform/physics/physics_engine.h"
#include "query_test_support.h"
#include "script/utility/global_functions.h"
#include "script/utility/picking.h"

namespace engine {
namespace {

// A view at the origin looking along +z: a screen point (x, y) is the ray
// from (x, y, 0) straight ahead; projection shifts by (100, 200); the
// pointer values put the pointer at (5 - 1 * 2, (3 + 1) * 2 + 0) = (3, 8).
int g_view = 0;
bool g_hasView = true;
Float3 g_direction{0, 0, 1};
// The functions capture nothing and read the globals at call time, so a test changes the view by
// plain assignment while the table stays installed.
const script::PickingViewOps kOps{
    [] { return g_hasView ? static_cast<const void*>(&g_view) : nullptr; },
    [](const void*, float x, float y) { return Float3{x, y, 0}; },
    [](const void*, float, float) { return g_direction; },
    [](const void*, const Float3& r, float* x, float* y) {
      // On failure x and y stay unwritten, so a caller has to supply its own answer.
      if (r.z <= 0) return false;
      *x = r.x + 100;
      *y = r.y + 200;
      return true;
    },
    [](const void*) { return Float3{0, 0, 0}; },
    [](const void*, float out[7]) {
      const float p[7] = {5, 1, 2, 3, 1, 2, 0};
      for (int i = 0; i < 7; ++i) out[i] = p[i];
    },
};

struct PickingFixture : querytest::QueryFixture {
  // The globals outlive a test, and one test leaves g_hasView false and another a zero direction,
  // so both are set again here.
  void SetUp() override {
    QueryFixture::SetUp();
    g_hasView = true;
    g_direction = {0, 0, 1};
    script::SetPickingViewOps(&kOps);
  }
  void TearDown() override {
    script::SetPickingViewOps(nullptr);
    QueryFixture::TearDown();
  }
};

bool Same(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST_F(PickingFixture, WithoutAMainViewNothingIsPickedOrProjected) {
  // The sphere lies on the ray of (0, 0), so the null pick below comes from the absent view and
  // not from an empty world.
  phx::AddStaticSphere(&world, {0, 0, 10}, 2);
  script::SetPickingViewOps(nullptr);
  EXPECT_EQ(script::PickObjectAt(0, 0), nullptr);
  EXPECT_TRUE(Same(script::ProjectToScreen({1, 2, 3}), script::kDefaultScreenVector));
  EXPECT_TRUE(Same(script::GetPointerPosition(), script::kDefaultScreenVector));
  EXPECT_FALSE(script::IsPointerOverSphere({3, 8, 0}, 5));
  script::SetPickingViewOps(&kOps);
  g_hasView = false;
  // With a view this would hit: the ray starts at the centre (3, 8, 0) and leaves the sphere at z
  // = 5.
  EXPECT_FALSE(script::IsPointerOverSphere({3, 8, 0}, 5));
  EXPECT_TRUE(Same(script::GetPointerPosition(), script::kDefaultScreenVector));
}

TEST_F(PickingFixture, ProjectionAndPointerFollowTheView) {
  EXPECT_TRUE(Same(script::ProjectToScreen({1, 2, 3}), Float3{101, 202, 0}));
  EXPECT_TRUE(Same(script::ProjectToScreen({1, 2, -3}), script::kDefaultScreenVector));  // behind
  EXPECT_TRUE(Same(script::GetPointerPosition(), Float3{3, 8, 0}));
}

// Along the ray, "ahead" is crossed at z = 4 and 6 and "origin inside" at -0.5 and 1.5. "Start on
// the sphere" is crossed at 0 and 2 and counts as a miss. "Beside the ray" passes 3 from the
// centre with radius 1.
TEST_F(PickingFixture, ThePointerSphereTestTakesTheNearestHitInFront) {
  struct Case {
    const char* what;
    Float3 center;
    float radius;
    bool over;
  } cases[] = {
      {"ahead", {3, 8, 5}, 1, true},
      {"origin inside", {3, 8, 0.5f}, 1, true},
      {"behind", {3, 8, -5}, 1, false},
      {"start on the sphere", {3, 8, 1}, 1, false},
      {"beside the ray", {6, 8, 5}, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(script::IsPointerOverSphere(c.center, c.radius), c.over) << c.what;
  g_direction = {0, 0, 0};  // no direction: no ray
  EXPECT_FALSE(script::IsPointerOverSphere({3, 8, 5}, 1));
}

TEST_F(PickingFixture, APickCastsASegmentWithThePickFilterAndGivesTheOwner) {
  phx::QueryFilter filter;
  script::InitPickFilter(&filter);
  EXPECT_EQ(filter.group, 0);
  EXPECT_EQ(filter.mask, 0xffffffu);
  EXPECT_EQ(filter.flags, 0x6000u | 0x18000u | 0x1ebfu);

  ScriptRef owner = Vector(0, 0, 0);  // any script object
  phx::Body* body = phx::AddStaticSphere(&world, {3, 8, 10}, 1);
  body->ownerObject = owner.Get();
  EXPECT_EQ(script::PickObjectAt(3, 8), owner.Get());
  EXPECT_EQ(script::PickObjectAt(30, 8), nullptr);
  phx::AddStaticSphere(&world, {30, 8, 10}, 1);  // no owner
  EXPECT_EQ(script::PickObjectAt(30, 8), nullptr);
  phx::AddStaticSphere(&world, {50, 8, script::kPickDistance + 10}, 1);  // beyond the pick distance
  EXPECT_EQ(script::PickObjectAt(50, 8), nullptr);

  // Through the script function: x and y of the vector.
  ASSERT_TRUE(script::RegisterGlobalUtilityFunctions());
  environment.BindGlobalFunctions();
  // The temporary reference ends with this statement, so the value itself keeps the vector alive
  // for the call.
  ScriptValue argv[1] = {ScriptValue::FromObject(Vector(3, 8, 99).Get())};
  ScriptValue result;
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0x20487128u, 1, argv, &result));
  EXPECT_EQ(result.AsObject(), owner.Get());
  ScriptValue none[1];
  // The call itself still succeeds; the bad argument shows in the VM's error state, which
  // ErrorRaised reads and clears.
  ASSERT_TRUE(vm.InvokeByHash(nullptr, 0x20487128u, 1, none, &result));
  EXPECT_TRUE(ErrorRaised());  // a null vector is an argument error
  // The body stays in the world until TearDown, longer than the local owner reference, so the link
  // is cut here.
  body->ownerObject = nullptr;
}

}  // namespace
}  // namespace engine
