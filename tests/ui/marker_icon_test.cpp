// Marker icons: when an icon shows, the range test, labels, and the edge
// arrow in its three modes.
#include <gtest/gtest.h>

#include "tests/ui/map_hud_fixture.h"
#include "ui/hud/map_constants.h"

namespace engine::testing_ui {
namespace {

using MarkerIconTest = MapFixture;

struct DisplayCase {
  bool placed, hidden, outOfRange, shown, displayed;
};

TEST_F(MarkerIconTest, ShownOnlyWhilePlacedNotHiddenInRangeAndSwitchedOn) {
  const DisplayCase cases[] = {
      {true, false, false, true, true},   {false, false, false, true, false}, {true, true, false, true, false},
      {true, false, true, true, false},   {true, false, false, false, false}, {false, true, true, false, false},
  };
  for (const DisplayCase& c : cases) {
    ScriptRef ref;
    MarkerIcon* icon = NewIcon(&ref);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->isRoot, 1);
    icon->placed = c.placed;
    icon->hiddenByScript = c.hidden;
    icon->outOfRange = c.outOfRange;
    icon->SetShown(c.shown);
    EXPECT_EQ(icon->IsVisible(), c.displayed);
    EXPECT_EQ(NodeOf(icon)->display.visible, c.displayed);
  }
}

TEST_F(MarkerIconTest, HidingByScriptAndTheRangeTest) {
  ScriptRef ref;
  MarkerIcon* icon = NewIcon(&ref);
  icon->SetPlacement({3, 4}, true);
  EXPECT_TRUE(icon->IsVisible());
  EXPECT_EQ(NodeOf(icon)->display.x, 3);
  EXPECT_EQ(NodeOf(icon)->display.y, 4);

  // The same hidden flag again writes nothing.
  const int32_t pushes = NodeOf(icon)->displayPushes;
  icon->SetHidden(false);
  icon->Refresh(false);
  EXPECT_EQ(NodeOf(icon)->displayPushes, pushes);
  icon->Refresh(true);
  EXPECT_EQ(NodeOf(icon)->displayPushes, pushes + 1);

  // Hidden by script stays hidden while in range; showing it needs no new test.
  icon->SetHidden(true);
  icon->range = 10;
  icon->UpdateRange(5, false);
  EXPECT_FALSE(icon->IsVisible());
  icon->SetHidden(false);
  EXPECT_TRUE(icon->IsVisible());
  // Out of range, then too far in height.
  icon->UpdateRange(10, false);
  EXPECT_TRUE(icon->outOfRange);
  icon->UpdateRange(9.99f, false);
  EXPECT_FALSE(icon->outOfRange);
  icon->UpdateRange(1, true);
  EXPECT_TRUE(icon->outOfRange);
  EXPECT_FALSE(icon->IsVisible());
  // Range 0: never out of range.
  icon->range = 0;
  EXPECT_FALSE(icon->UsesRange());
  icon->UpdateRange(1e6f, false);
  EXPECT_FALSE(icon->outOfRange);
  // Unplaced: hidden whatever else holds.
  icon->SetPlacement({0, 0}, false);
  EXPECT_FALSE(icon->IsVisible());
}

TEST_F(MarkerIconTest, ALabelWaitsForTheDisplayObject) {
  ScriptRef ref;
  MarkerIcon* icon = NewIcon(&ref, false, false);
  icon->SetLabel("north");
  EXPECT_EQ(icon->label, "north");
  icon->SetPlacement({7, 8}, true);
  icon->Load(EngineString("Panel"));
  ASSERT_TRUE(icon->IsAttached());
  EXPECT_EQ(NodeOf(icon)->text, "north");
  EXPECT_EQ(NodeOf(icon)->display.x, 7);
  EXPECT_TRUE(NodeOf(icon)->display.visible);
  icon->SetLabel("south");
  EXPECT_EQ(NodeOf(icon)->text, "south");
}

struct ArrowCase {
  int32_t mode;
  bool arrowPlaced;
  bool usesArrowRange;  // the icon's range test is the arrow's
  bool neverOut;
};

TEST_F(MarkerIconTest, TheArrowTakesOverOffTheDiscByItsMode) {
  const ArrowCase cases[] = {{0, false, false, false}, {1, true, true, false}, {2, true, false, true}};
  for (const ArrowCase& c : cases) {
    ScriptRef iconRef, arrowRef;
    auto* icon = static_cast<MarkerIconWithArrow*>(NewIcon(&iconRef, true));
    MarkerIcon* arrow = NewIcon(&arrowRef);
    ASSERT_TRUE(icon->SetArrow(arrowRef.Get()));
    icon->arrowMode = c.mode;
    icon->range = 50;
    arrow->range = 5;

    // Inside the disc the icon shows and the arrow does not.
    icon->SetPlacement({10, -10}, true);
    EXPECT_TRUE(icon->IsVisible()) << c.mode;
    EXPECT_FALSE(arrow->IsVisible()) << c.mode;
    // Off the disc: the icon hides, the arrow is placed on the edge by mode,
    // turned from the screen's up axis towards the marker.
    icon->SetPlacement({100, 0}, false);
    EXPECT_FALSE(icon->IsVisible()) << c.mode;
    EXPECT_EQ(arrow->IsVisible(), c.arrowPlaced) << c.mode;
    EXPECT_EQ(NodeOf(arrow)->display.x, 100) << c.mode;
    if (c.arrowPlaced) {
      EXPECT_NEAR(arrow->rotation, 90.0f, 1e-3) << c.mode;
    }

    EXPECT_EQ(icon->UsesRange(), !c.neverOut) << c.mode;
    EXPECT_EQ(icon->DistanceTest(20), c.usesArrowRange) << c.mode;  // beyond 5, within 50
    EXPECT_EQ(icon->DistanceTest(60), !c.neverOut) << c.mode;
    // The label goes to the arrow while the icon is off the disc.
    icon->SetLabel("far");
    EXPECT_EQ(NodeOf(arrow)->text, "far") << c.mode;
    EXPECT_NE(NodeOf(icon)->text, "far") << c.mode;
    // Hiding reaches the arrow.
    icon->SetHidden(true);
    EXPECT_TRUE(arrow->hiddenByScript) << c.mode;
  }
}

TEST_F(MarkerIconTest, ArrowsThatLeadBackAndArrowsOfOtherClassesAreRefused) {
  ScriptRef aRef, bRef, cRef;
  auto* a = static_cast<MarkerIconWithArrow*>(NewIcon(&aRef, true));
  auto* b = static_cast<MarkerIconWithArrow*>(NewIcon(&bRef, true));
  auto* c = static_cast<MarkerIconWithArrow*>(NewIcon(&cRef, true));
  EXPECT_FALSE(a->SetArrow(aRef.Get()));
  ASSERT_TRUE(a->SetArrow(bRef.Get()));
  ASSERT_TRUE(b->SetArrow(cRef.Get()));
  EXPECT_FALSE(c->SetArrow(aRef.Get()));
  EXPECT_TRUE(c->arrow == ScriptRef());
  // A loop made behind the icon's back (a field written directly) is seen at
  // use: no recursion, the own test.
  c->arrow = aRef;
  a->arrowMode = b->arrowMode = c->arrowMode = MarkerIconWithArrow::ArrowRange;
  a->range = 3;
  EXPECT_EQ(a->Arrow(), nullptr);
  EXPECT_TRUE(a->UsesRange());
  EXPECT_TRUE(a->DistanceTest(4));

  // Any object: one of another class is no arrow.
  ScriptRef thing = New(thingClass);
  ASSERT_TRUE(a->SetArrow(thing.Get()));
  EXPECT_EQ(a->Arrow(), nullptr);
  a->SetPlacement({0, 50}, false);
  a->SetHidden(true);
  EXPECT_FALSE(a->IsVisible());
}

// The element lookup of script objects does not resolve the icons' kinds, yet
// an icon (a child) caches a pointer into its parent element: each side has
// to let go of the other whichever goes first.
TEST_F(MarkerIconTest, AnIconAndItsParentElementGoInEitherOrder) {
  for (const bool withArrow : {false, true}) {
    for (const bool parentFirst : {true, false}) {
      SCOPED_TRACE(testing::Message() << "arrow " << withArrow << ", parent first " << parentFirst);
      ScriptRef parentRef = NewElement();
      UiElement* parent = UiElementOf(parentRef.Get());
      parent->Load(EngineString("Panel"));
      ScriptRef iconRef;
      vm.CreateObject(environment.ObjectAllocator(), withArrow ? arrowIconClass : iconClass, &iconRef);
      MarkerIcon* icon = MarkerIconOf(iconRef.Get());
      ASSERT_NE(icon, nullptr);
      icon->Load(EngineString("Panel"));
      icon->SetParent(parentRef.Get());
      ASSERT_EQ(parent->children.size(), 1u);
      ASSERT_EQ(icon->parentDisplay, &parent->displayValue);
      ASSERT_EQ(NodeOf(icon)->parent, NodeOf(parent));
      if (parentFirst) {
        parentRef = ScriptRef();  // the parent's native half goes with it
        EXPECT_EQ(icon->parentDisplay, nullptr);
        EXPECT_FALSE(icon->parentElement.IsAlive());
        iconRef = ScriptRef();  // reads nothing of the parent
      } else {
        vm.KillObject(iconRef.Get());  // the parent's count of it does not keep it
        EXPECT_TRUE(parent->children.empty());
        EXPECT_EQ(parent->displayValue.Node()->children.size(), 0u);
        parentRef = ScriptRef();  // touches nothing of the icon
      }
    }
  }
}

}  // namespace
}  // namespace engine::testing_ui
