/*
 * Drives the shared view slots through SetView and checks what their readers see: counts, lookups,
 * the view job, model visibility, the render front end and screen picking. Slot 0 is the main
 * view, with a counted flag and a pending list; slots 1 to 15 form a list that grows when a higher
 * slot is set. Camera components take slots through UpdateViewAssignments, which also frees the
 * views that deleted components leave behind. The slots outlive a single test, so the fixture
 * empties them and restarts the module around each of its tests. The last test needs neither, as
 * it works on a lone View.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_node.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_registries.h"
#include "engine/hook_directory.h"
#include "views/camera_services.h"
#include "views/view_registry.h"
#include "engine/log_capture.h"
#include "script/curves/curve.h"
#include "platform/os/window.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_module.h"
#include "script/utility/picking.h"
#include "views_fixture.h"
#include "tests/core/model_test_support.h"

namespace engine {
namespace {

using viewtest::ClearViewSlots;
using viewtest::CurveObject;

class ViewRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearViewSlots();
    ASSERT_TRUE(ViewModule::Init(nullptr));
    baseCount = GetViewCount();
  }
  void TearDown() override {
    ClearViewSlots();
    ViewModule::Shutdown(nullptr);
    // A global that outlives the fixture: left in reduced mode, it would hold back the slot
    // requests of later tests.
    FrameModeFlags = 0;
  }
  // View count once the slots are empty and the module runs. Tests compare against it rather than
  // against zero, so views counted from elsewhere don't upset them.
  int32_t baseCount = 0;
};

// Two counts are told apart here: CountViews stays 0 with only slot 3 filled and becomes 1 with
// slot 0, while GetViewCount rises by both views and the job's count must match it.
TEST_F(ViewRegistryTest, MainViewAloneIsCounted) {
  View main, numbered;
  ASSERT_TRUE(SetView(3, &numbered, true));
  EXPECT_EQ(CountViews(), 0);
  EXPECT_EQ(GetMainView(), nullptr);
  ASSERT_TRUE(SetView(0, &main, true));
  EXPECT_EQ(CountViews(), 1);
  EXPECT_EQ(GetView(0), &main);
  EXPECT_EQ(GetMainViewB(), &main);
  EXPECT_EQ(GetMainViewC(), &main);
  EXPECT_EQ(main.viewIndex, 0);
  EXPECT_EQ(GetView(3), &numbered);
  EXPECT_EQ(GetView(-1), nullptr);
  EXPECT_EQ(GetViewCount(), baseCount + 2);
  EXPECT_EQ(GetViewJob()->count, baseCount + 2);
  EXPECT_EQ(JobNodeAt(GetFrameJobNodes(), 0), GetViewJob());  // first of the frame's nodes
  ClearViewSlots();  // before the views go
}

TEST_F(ViewRegistryTest, NumberedSlotsGrowWithEmptyEntries) {
  // Start from at least three numbered slots; the registry never shrinks.
  const int32_t c = std::max(NumberedViewCount(), 3);
  // Setting a null view still extends the list, which fixes its length at exactly c whatever
  // earlier tests left.
  ASSERT_TRUE(SetView(c, nullptr, true));
  ASSERT_EQ(NumberedViewCount(), c);
  EXPECT_EQ(GetView(c + 2), nullptr);
  View v;
  // Skipping a slot creates the one between: with c = 3, filling slot 5 also makes slot 4, with a
  // null view and the value -1.
  ASSERT_TRUE(SetView(c + 2, &v, false));  // the counted flag is not read for numbered slots
  ASSERT_EQ(NumberedViewCount(), c + 2);
  EXPECT_EQ(GetNumberedViewSlot(c + 1)->view, nullptr);
  EXPECT_EQ(GetNumberedViewSlot(c + 1)->value, -1);
  EXPECT_EQ(GetNumberedViewSlot(c + 2)->view, &v);
  EXPECT_EQ(GetNumberedViewSlot(c + 2)->value, -1);
  EXPECT_EQ(v.viewIndex, c + 2);
  EXPECT_EQ(GetViewCount(), baseCount + 1);

  // Replacing a view resets the old one's slot.
  View w;
  // One view leaves as another enters, so the count must not move.
  ASSERT_TRUE(SetView(c + 2, &w, true));
  EXPECT_EQ(v.viewIndex, -1);
  EXPECT_EQ(GetViewCount(), baseCount + 1);
  ASSERT_TRUE(SetViewValue(c + 2, 7));
  EXPECT_EQ(GetNumberedViewSlot(c + 2)->value, 7);
  EXPECT_EQ(GetNumberedViews().count, c + 2);
  // The array starts at slot 1, so a slot sits one index lower: with c = 3, slot 5 is element 4.
  EXPECT_EQ(ArrayAt<NumberedViewSlot>(GetNumberedViews(), c + 1).view, &w);
  ClearViewSlots();
}

// The module's start makes the view matrix the identity again; the view
// values keep what their setters stored, and each setter answers it.
TEST_F(ViewRegistryTest, TheViewMatrixStartsAsTheIdentityAndTheViewValuesKeepTheirSettings) {
  Matrix4 moved = Matrix4::Identity();
  moved.SetTranslation({1.0f, 2.0f, 3.0f});
  SetViewMatrix(moved);
  EXPECT_EQ(GetViewMatrix()->GetTranslation().y, 2.0f);
  ViewModule::Shutdown(nullptr);
  ASSERT_TRUE(ViewModule::Init(nullptr));
  EXPECT_EQ(GetViewMatrix()->GetTranslation().y, 0.0f);
  EXPECT_EQ(GetViewMatrix()->m[2][2], 1.0f);
  EXPECT_EQ(SetViewSettingA(0.25f), 0.25f);
  EXPECT_EQ(SetViewSettingB(-4.0f), -4.0f);
  EXPECT_EQ(GetViewSettingA(), 0.25f);
  EXPECT_EQ(GetViewSettingB(), -4.0f);
}

TEST_F(ViewRegistryTest, UncountedMainViewsWaitInThePendingList) {
  View a, b;
  ASSERT_TRUE(SetView(0, &a, false));
  // The repeated call must not list the same view twice, hence a pending count of 1.
  ASSERT_TRUE(SetView(0, &a, false));
  EXPECT_EQ(PendingMainViewCount(), 1);
  EXPECT_EQ(GetViewCount(), baseCount);
  // A counted main view empties the pending list. The waiting view never held the slot, so its
  // index is still -1.
  ASSERT_TRUE(SetView(0, &b, true));
  EXPECT_EQ(PendingMainViewCount(), 0);
  EXPECT_EQ(GetViewCount(), baseCount + 1);
  EXPECT_EQ(a.viewIndex, -1);
  ASSERT_TRUE(SetView(0, nullptr, true));
  EXPECT_EQ(GetViewCount(), baseCount);
}

TEST_F(ViewRegistryTest, SlotsOutsideTheSetAreRefused) {
  LogCapture log;
  View v;
  // The first two values lie just outside each end of the range; the third shows that a huge slot
  // is refused before the list grows to reach it.
  for (int32_t slot : {-1, 16, 1000000}) {
    EXPECT_FALSE(SetView(slot, &v, true)) << slot;
    EXPECT_FALSE(SetViewValue(slot, 1)) << slot;
  }
  EXPECT_EQ(v.viewIndex, -1);
  EXPECT_LE(NumberedViewCount(), 15);
  EXPECT_TRUE(log.Contains("outside 0..15"));
  EXPECT_TRUE(SetView(15, &v, true));
  EXPECT_EQ(GetView(15), &v);
  ClearViewSlots();
}

// Deleting a component empties its slot at once but only moves its view to the spare list. The
// pointer can be read until the next UpdateViewAssignments, which frees it.
TEST_F(ViewRegistryTest, DestroyedComponentLeavesItsViewForTheNextUpkeep) {
  auto* component = new CameraComponent();
  component->requestedViewIndex = 2;
  UpdateViewAssignments();
  View* view = GetOwnerView(component);
  ASSERT_EQ(GetView(2), view);
  const int32_t count = GetViewCount();
  delete component;
  EXPECT_EQ(GetView(2), nullptr);
  EXPECT_EQ(GetViewCount(), count - 1);
  ASSERT_EQ(SpareViewCount(), 1);
  EXPECT_EQ(view->viewIndex, -1);  // still readable
  UpdateViewAssignments();
  EXPECT_EQ(SpareViewCount(), 0);
}

TEST_F(ViewRegistryTest, ShutdownFreesTheSpareViews) {
  // A component owns a view from construction, so deleting one that never asked for a slot still
  // leaves a spare.
  delete new CameraComponent();
  ASSERT_EQ(SpareViewCount(), 1);
  ViewModule::Shutdown(nullptr);
  EXPECT_EQ(SpareViewCount(), 0);
  EXPECT_EQ(GetViewJob(), nullptr);
  // Started again so that the fixture's Shutdown finds a running module.
  ASSERT_TRUE(ViewModule::Init(nullptr));
}

// In reduced mode the request stays in the component unserved, and the first upkeep after the flag
// clears fills the slot. A request of -1 gives the slot up.
TEST_F(ViewRegistryTest, RequestedSlotsWaitWhileTheReducedFrameModeIsSet) {
  CameraComponent component;
  component.requestedViewIndex = 1;
  FrameModeFlags = FrameModeReduced;
  UpdateViewAssignments();
  EXPECT_EQ(GetView(1), nullptr);
  FrameModeFlags = 0;
  UpdateViewAssignments();
  EXPECT_EQ(GetView(1), component.OwnedView());
  component.requestedViewIndex = 3;  // moves: the old slot empties
  UpdateViewAssignments();
  EXPECT_EQ(GetView(1), nullptr);
  EXPECT_EQ(GetView(3), component.OwnedView());
  component.requestedViewIndex = -1;
  UpdateViewAssignments();
  EXPECT_EQ(GetView(3), nullptr);
}

TEST_F(ViewRegistryTest, FieldOfViewAddsTheDriverAndClamps) {
  CameraComponent component;
  // Without a driver the raw value, also outside the clamp range.
  for (float raw : {0.25f, 60.0f, 400.0f}) {
    component.fieldOfView = raw;
    EXPECT_EQ(component.GetEffectiveFieldOfView(), raw);
  }
  Curve driver;
  ASSERT_TRUE(driver.AddKey(0.0f, 0.0f));
  ASSERT_TRUE(driver.AddKey(1.0f, 100.0f));
  CurveObject object(&driver);
  component.fovDriver = object.Ref();
  // The curve yields 100 times the parameter, and the sum is clamped to 1..FovMax: 60 + 50 = 110
  // passes, 100 + 100 is cut to FovMax, and -80 + 50 = -30 is raised to 1.
  struct Case {
    float base, parameter, expected;
  } cases[] = {{60.0f, 0.5f, 110.0f}, {100.0f, 1.0f, FovMax}, {-80.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    component.fieldOfView = c.base;
    component.driverParameter = c.parameter;
    EXPECT_FLOAT_EQ(component.GetEffectiveFieldOfView(), c.expected) << c.base << " " << c.parameter;
  }
  // A destroyed driver counts as none.
  object.header.flags |= ScriptObject::DestroyedFlag;
  // A value above the clamp range comes back unchanged only if the driver is ignored.
  component.fieldOfView = 400.0f;
  EXPECT_EQ(component.GetEffectiveFieldOfView(), 400.0f);
  // The component was declared before the curve object and is destroyed after it, so the reference
  // is dropped while its target still exists.
  component.fovDriver.Reset();
}

TEST_F(ViewRegistryTest, ModelsMeasureFromTheMainViewWhileTheModuleRuns) {
  Float3 at{9, 9, 9};
  EXPECT_FALSE(ReadMainViewPosition(&at));  // no main view
  View main;
  main.SetFrame({1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(SetView(0, &main, true));
  ASSERT_TRUE(ReadMainViewPosition(&at));
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.y, 2.0f);
  EXPECT_EQ(at.z, 3.0f);
  ViewModule::Shutdown(nullptr);
  // The position is read through a hook that exists only between Init and Shutdown, so the read
  // fails afterwards.
  EXPECT_FALSE(ReadMainViewPosition(&at));
  EXPECT_FALSE(FindHookSlot("MainViewPositionSource")->installed());
  ASSERT_TRUE(ViewModule::Init(nullptr));
  ClearViewSlots();
}

TEST_F(ViewRegistryTest, AModelObjectsNodeIsSeenByAViewInRangeThatLooksAtIt) {
  DeclareTypedRecordTypes();
  AddResource("test/lamp");
  ModelFixture::DeclareType("lamp", "test/lamp");
  // The lamp's bulb is at (0, 1, 7) with the lamp at (0, 0, 5).
  CompositeObject* lamp = ModelFixture::Spawn("lamp", Matrix4::Translation({0, 0, 5}));
  ASSERT_NE(lamp, nullptr);
  ModelObject* part = ModelFixture::PartOf(lamp);
  const EngineString bulb("bulb");
  EXPECT_FALSE(part->IsNodeSeen(bulb, 100.0f));  // no view
  // Seen from the origin the bulb is sqrt(1 + 49), about 7.07, away: inside a range of 100,
  // outside 5. The last case is in range but looks the other way.
  const struct {
    float forward;  // the view's look along z
    float range;
    bool seen;
  } cases[] = {{1, 100, true}, {1, 5, false}, {-1, 100, false}};
  View main;
  ASSERT_TRUE(SetView(0, &main, true));
  for (const auto& c : cases) {
    // The side vector flips with the look direction, so the cross product of up and side still
    // equals forward.
    main.SetFrame({0, 0, 0}, {0, 1, 0}, {-c.forward, 0, 0}, {0, 0, c.forward});
    EXPECT_EQ(part->IsNodeSeen(bulb, c.range), c.seen) << c.forward << " " << c.range;
  }
  ClearViewSlots();
  DestroyObject(lamp);
}

TEST_F(ViewRegistryTest, TheRenderFrontEndDrawsTheMainViewAndViewOneBesideIt) {
  ASSERT_TRUE(SceneModule::Init(nullptr));
  struct Stop {
    ~Stop() {
      ClearViewSlots();
      SceneModule::Shutdown(nullptr);
    }
  } stop;
  Renderer* renderer = GetSceneFrontEnd()->renderer;
  ASSERT_NE(renderer, nullptr);
  View main, second, third;
  ASSERT_TRUE(SetView(0, &main, true));
  ASSERT_TRUE(SetView(2, &third, true));
  // The renderer's cameras follow SetView directly; no frame or upkeep runs in between.
  EXPECT_EQ(renderer->activeCamera, &main);
  EXPECT_EQ(renderer->secondCamera, nullptr);  // slot 2 is not view 1
  ASSERT_TRUE(SetView(1, &second, true));
  EXPECT_EQ(renderer->secondCamera, &second);
  ASSERT_TRUE(SetView(1, nullptr, true));
  EXPECT_EQ(renderer->secondCamera, nullptr);
}

TEST_F(ViewRegistryTest, PickingProjectsThroughTheMainView) {
  EXPECT_EQ(script::ProjectToScreen({0, 0, 5}).x, script::kDefaultScreenVector.x);  // no main view
  View main;
  main.SetFrame({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(SetView(0, &main, true));
  const Float3 ahead = script::ProjectToScreen({0, 0, 5});
  const Float2 expected = main.ProjectRelative({0, 0, 5});
  EXPECT_EQ(ahead.x, expected.x);
  EXPECT_EQ(ahead.y, expected.y);
  EXPECT_EQ(script::ProjectToScreen({0, 0, -5}).x, script::kDefaultScreenVector.x);  // behind
  // A sphere straight ahead of a pointer at the viewport's centre.
  platform::SetCursorPosition({main.viewportWidth / 2, main.viewportHeight / 2});
  const Float3 pointer = script::GetPointerPosition();
  EXPECT_EQ(pointer.x, static_cast<float>(main.viewportWidth / 2));
  // The centre lies 10 units along the view direction from the world point under the pointer, so
  // the pointer's ray runs through the middle of the sphere.
  EXPECT_TRUE(script::IsPointerOverSphere(main.ScreenToWorld({pointer.x, pointer.y}) + Float3{0, 0, 10}, 1));
  // The cursor position set above is shared state and would otherwise reach later tests.
  platform::Window::ResetCursorState();
  ClearViewSlots();
}

TEST(View, RefusesFieldOfViewAnglesOutsideTheOpenRange) {
  View v;
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {std::nanf(""), inf, -inf, 0.0f, -10.0f, 180.0f, 200.0f}) {
    EXPECT_FALSE(v.SetVerticalFov(bad)) << bad;
    EXPECT_FALSE(v.SetHorizontalFov(bad)) << bad;
  }
  // A refused angle leaves the previous one in place, here the initial 60 degrees.
  EXPECT_EQ(v.verticalFovDegrees, 60.0f);
  EXPECT_TRUE(std::isfinite(v.fieldOfView));
  EXPECT_TRUE(v.SetVerticalFov(90.0f));
  EXPECT_FLOAT_EQ(v.fieldOfView, 3.14159265f / 2.0f);
  // 90 degrees across a view twice as wide as high: 2 atan(0.5) high.
  ASSERT_TRUE(v.SetAspect(0.5f));
  // Aspect is height over width, so half the height is tan(45 degrees) * 0.5 = 0.5, which gives a
  // vertical angle of about 0.927 radians, or 53 degrees.
  ASSERT_TRUE(v.SetHorizontalFov(90.0f));
  EXPECT_NEAR(v.fieldOfView, 2.0f * std::atan(0.5f), 1e-5f);
  EXPECT_FALSE(v.SetAspect(0.0f));
}

}  // namespace
}  // namespace engine
