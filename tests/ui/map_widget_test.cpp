// The map widget: defaults, placement on the disc and its edge, skipping
// still markers, the height bands, the range and height filters, the map
// image and the marker events.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/map_hud_fixture.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/map_demo.h"

namespace engine::testing_ui {
namespace {

using MapWidgetTest = MapFixture;

constexpr uint32_t Entered = MapMarker::EnteredMapMember;
constexpr uint32_t Left = MapMarker::LeftMapMember;
constexpr uint32_t Band = MapMarker::HeightBandChangedMember;

TEST_F(MapWidgetTest, DefaultsAndTheViewsUpdatedList) {
  ScriptRef widgetRef = New(widgetClass);
  MapWidget* widget = MapWidgetOf(widgetRef.Get());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->range, 30.0f);
  EXPECT_EQ(widget->radius, 100.0f);
  EXPECT_EQ(widget->scale, 1.0f);
  EXPECT_EQ(widget->heightBandThreshold, 0.5f);
  EXPECT_EQ(widget->heightThreshold, 0.0f);
  EXPECT_EQ(widget->UpdatingView(), &view);
  EXPECT_EQ(view.UpdatableCount(), 1);

  ScriptRef a = New(markerClass), b = New(markerClass);
  MapMarker* first = MapMarkerOf(a.Get());
  MapMarker* second = MapMarkerOf(b.Get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->flags, 9u);
  EXPECT_EQ(first->weight, -1.0f);
  EXPECT_EQ(first->heightBand, 1);
  EXPECT_EQ(second->id, first->id + 1);
  EXPECT_EQ(first->weakSelf.GetAs<ScriptObject>(), a.Get());

  // The object's death takes the widget out of the list.
  keep.clear();
  widgetRef.Reset();
  EXPECT_EQ(view.UpdatableCount(), 0);
}

TEST_F(MapWidgetTest, TheViewRunsTheUpdateAndAViewThatGoesFirstLetsItsWidgetsGo) {
  ScriptRef widgetRef;
  MapWidget* widget = NewWidget(&widgetRef, {0, 0, 0});
  ScriptRef markerRef;
  MarkerIcon* icon = nullptr;
  NewMarker(&markerRef, {0, 0, 15}, &icon);
  Add(widget, markerRef);
  view.Update(1.0f / 60);
  EXPECT_NEAR(icon->GetY(), -50.0f, 1e-3);

  auto* other = new UiView();
  other->AddUpdatable(widget);  // moves over from the fixture's view
  EXPECT_EQ(view.UpdatableCount(), 0);
  delete other;
  EXPECT_EQ(widget->UpdatingView(), nullptr);
}

struct PlacementCase {
  const char* name;
  Float3 heading;
  Float3 marker;
  float x, y;
  bool inside;
};

TEST_F(MapWidgetTest, MarkersArePlacedByBearingAndClampedToTheEdge) {
  const PlacementCase cases[] = {
      // At the centre: the default placement times the radius, y negated.
      {"centre", {0, 0, 1}, {0, 0, 0}, map_hud::DefaultPlacement.x * 100, -map_hud::DefaultPlacement.y * 100, true},
      {"ahead at half range", {0, 0, 1}, {0, 0, 15}, 0, -50, true},
      {"right at half range", {0, 0, 1}, {15, 0, 0}, 50, 0, true},
      {"behind", {0, 0, 1}, {0, 0, -15}, 0, 50, true},
      {"ahead, heading turned right", {1, 0, 0}, {15, 0, 0}, 0, -50, true},
      {"at the range: on the edge", {0, 0, 1}, {0, 0, 30}, 0, -100, false},
      {"far beyond, on the diagonal", {0, 0, 1}, {300, 0, 300}, 70.7107f, -70.7107f, false},
      {"height does not count", {0, 0, 1}, {0, 40, 15}, 0, -50, true},
  };
  for (const PlacementCase& c : cases) {
    auto [widgetRef, markerRef, widget, marker, icon] = NewTracked(c.marker, {}, c.heading);
    widget->Update();
    EXPECT_NEAR(icon->GetX(), c.x, 1e-3) << c.name;
    EXPECT_NEAR(icon->GetY(), c.y, 1e-3) << c.name;
    EXPECT_EQ(icon->placed != 0, c.inside) << c.name;
    EXPECT_EQ((marker->flags & MapMarker::OffDiscBit) != 0, !c.inside) << c.name;
    EXPECT_EQ(marker->flags & MapMarker::DirtyBit, 0u) << c.name;
    // Only a first placement outside posts, and only OnLeftMap.
    const std::vector<MarkerEvent> expected =
        c.inside ? std::vector<MarkerEvent>{} : std::vector<MarkerEvent>{{markerRef.Get(), Left, 0.0f, -1}};
    if (c.marker.y == 0) EXPECT_EQ(Pump(), expected) << c.name;
    else Pump();
  }
}

TEST_F(MapWidgetTest, LeavingAndEnteringPostOnceAndStillMarkersAreSkipped) {
  auto [widgetRef, markerRef, widget, marker, icon] = NewTracked({0, 0, 10});
  widget->Update();
  EXPECT_TRUE(Pump().empty());  // a first placement inside

  // Nothing moved: no placement at all (the icon's position is not written).
  icon->SetX(777);
  widget->Update();
  EXPECT_EQ(icon->GetX(), 777);
  EXPECT_TRUE(Pump().empty());

  // Out, further out, back in.
  Move(marker->link, {0, 0, 40});
  widget->Update();
  Move(marker->link, {0, 0, 50});
  widget->Update();
  EXPECT_EQ(Pump(), (std::vector<MarkerEvent>{{markerRef.Get(), Left, 0.0f, -1}}));
  Move(marker->link, {0, 0, 5});
  widget->Update();
  EXPECT_EQ(Pump(), (std::vector<MarkerEvent>{{markerRef.Get(), Entered, 0.0f, -1}}));
  EXPECT_NEAR(icon->GetY(), -5.0f / 30.0f * 100.0f, 1e-3);

  // A change below the threshold counts as still.
  icon->SetX(777);
  Move(marker->link, {0.001f, 0, 5});
  widget->Update();
  EXPECT_EQ(icon->GetX(), 777);

  // The centre moving places every marker again.
  Move(widget->followedLink, {1, 0, 0});
  widget->Update();
  EXPECT_NEAR(icon->GetX(), (0.001f - 1.0f) / 30.0f * 100.0f, 1e-2);
}

TEST_F(MapWidgetTest, LongMarkerListsAreUpdatedInFullAcrossBlocks) {
  ScriptRef widgetRef;
  MapWidget* widget = NewWidget(&widgetRef, {0, 0, 0});
  std::vector<ScriptRef> refs;
  std::vector<MarkerIcon*> icons;
  // 40 markers ahead at 1..40 world units, with other values between them.
  for (int32_t i = 0; i < 40; ++i) {
    ScriptRef ref;
    MarkerIcon* icon = nullptr;
    NewMarker(&ref, {0, 0, static_cast<float>(i + 1)}, &icon);
    if (i % 7 == 3) Add(widget, ScriptValue::FromInt(i));
    Add(widget, ref);
    refs.push_back(ref);
    icons.push_back(icon);
  }
  // The 6th marker is hidden, and listed a second time at the end.
  MapMarkerOf(refs[5].Get())->Hide();
  Add(widget, refs[5]);
  widget->Update();
  for (int32_t i = 0; i < 40; ++i) {
    const float expected = -std::fmin(static_cast<float>(i + 1) / 30.0f, 1.0f) * 100.0f;
    if (i == 5) {
      EXPECT_EQ(icons[i]->GetY(), 0.0f);
      continue;
    }
    EXPECT_NEAR(icons[i]->GetY(), expected, 1e-3) << i;
    EXPECT_EQ(icons[i]->placed != 0, i + 1 < 30) << i;
  }
  // Markers 30 to 40 left the map, once each.
  EXPECT_EQ(Pump().size(), 11u);

  // One marker in a later block moves; the others stay still.
  icons[2]->SetX(777);
  Move(MapMarkerOf(refs[33].Get())->link, {0, 0, 3});
  widget->Update();
  EXPECT_EQ(icons[2]->GetX(), 777);
  EXPECT_NEAR(icons[33]->GetY(), -10.0f, 1e-3);
  EXPECT_EQ(Pump(), (std::vector<MarkerEvent>{{refs[33].Get(), Entered, 0.0f, -1}}));
}

struct BandCase {
  float difference;
  int32_t band;
};

TEST_F(MapWidgetTest, HeightBandsAtTheThresholdAndTheirEvents) {
  ScriptRef markerRef;
  MapMarker* marker = NewMarker(&markerRef, {0, 0, 0});
  const BandCase cases[] = {{0.5f, 1}, {0.51f, 2}, {-0.5f, 1}, {-0.51f, 0}, {-3.0f, 0}, {0.0f, 1}};
  int32_t previous = marker->heightBand;
  for (const BandCase& c : cases) {
    marker->SetHeightDifference(c.difference, 0.5f);
    EXPECT_EQ(marker->heightBand, c.band) << c.difference;
    EXPECT_EQ(marker->heightDifference, c.difference);
    const std::vector<MarkerEvent> expected =
        c.band == previous ? std::vector<MarkerEvent>{}
                           : std::vector<MarkerEvent>{{markerRef.Get(), Band, c.difference, c.band}};
    EXPECT_EQ(Pump(), expected) << c.difference;
    previous = c.band;
  }

  // Through the widget: the difference is the marker's height minus the centre's.
  ScriptRef widgetRef;
  MapWidget* widget = NewWidget(&widgetRef, {0, 2, 0});
  Move(marker->link, {0, 5, 3});
  Add(widget, markerRef);
  widget->Update();
  EXPECT_EQ(Pump(), (std::vector<MarkerEvent>{{markerRef.Get(), Band, 3.0f, 2}}));
}

TEST_F(MapWidgetTest, RangeAndHeightFiltersHideTheIconAndSkipTheMarker) {
  auto [widgetRef, markerRef, widget, marker, icon] = NewTracked({0, 0, 5});
  icon->range = 10;
  widget->Update();
  EXPECT_TRUE(icon->IsVisible());

  // Out of the icon's range: hidden, flagged, not placed again.
  Move(marker->link, {0, 0, 12});
  widget->Update();
  EXPECT_FALSE(icon->IsVisible());
  EXPECT_NE(marker->flags & MapMarker::OutOfRangeBit, 0u);
  EXPECT_NEAR(icon->GetY(), -5.0f / 30.0f * 100.0f, 1e-3);
  EXPECT_TRUE(Pump().empty());

  // A hidden marker out of range is still visited and comes back.
  marker->Hide();
  Move(marker->link, {0, 0, 6});
  widget->Update();
  EXPECT_EQ(marker->flags & MapMarker::OutOfRangeBit, 0u);
  EXPECT_FALSE(icon->IsVisible());  // hidden by script
  marker->Show();
  EXPECT_TRUE(icon->IsVisible());

  // Too far in height (only with a threshold above zero); the icon's range off.
  icon->range = 0;
  widget->heightThreshold = 2;
  Move(marker->link, {0, 3, 7});
  widget->Update();
  EXPECT_FALSE(icon->IsVisible());
  EXPECT_NE(marker->flags & MapMarker::OutOfRangeBit, 0u);
  // With the height test off again the icon, which has no range test of
  // its own, comes back rather than staying filtered for good.
  widget->heightThreshold = 0;
  Move(marker->link, {0, 3, 8});
  widget->Update();
  EXPECT_TRUE(icon->IsVisible());
}

TEST_F(MapWidgetTest, TheMapImageAndTheRotatingElementFollowTheHeading) {
  ScriptRef widgetRef;
  MapWidget* widget = NewWidget(&widgetRef, {4, 1, 6}, {1, 0, 0});
  ScriptRef image = NewElement(), rotating = NewElement();
  UiElement* imageElement = UiElementOf(image.Get());
  UiElement* rotatingElement = UiElementOf(rotating.Get());
  imageElement->Load(EngineString("Panel"));
  widget->mapImage = image;
  widget->rotatingElement = rotating;
  widget->scale = 2;
  widget->Update();
  // Heading +x is 90 degrees about the up axis from +z.
  EXPECT_NEAR(rotatingElement->rotation, -90.0f, 1e-3);
  EXPECT_NEAR(imageElement->rotation, map_hud::MapRotationOffset - 90.0f, 1e-3);
  EXPECT_EQ(imageElement->GetX(), 8.0f);
  EXPECT_EQ(imageElement->GetY(), 12.0f);
  EXPECT_NEAR(imageElement->scale[0], map_hud::Zoom / 60.0f, 1e-3);
  EXPECT_NEAR(NodeOf(imageElement)->display.rotation, map_hud::MapRotationOffset - 90.0f, 1e-3);
  EXPECT_NEAR(NodeOf(imageElement)->display.yScale, map_hud::Zoom / 60.0f, 1e-3);

  // A zero range has no zoom: the image keeps its scale, and markers off the
  // centre sit on the edge.
  widget->range = 0;
  ScriptRef markerRef;
  MarkerIcon* icon = nullptr;
  NewMarker(&markerRef, {4, 1, 7}, &icon);
  Add(widget, markerRef);
  Move(widget->followedLink, {4, 1, 6.5f});
  widget->Update();
  EXPECT_NEAR(imageElement->scale[0], map_hud::Zoom / 60.0f, 1e-3);
  EXPECT_NEAR(icon->GetX(), -100.0f, 1e-3);  // heading +x: +z lies to the left
  EXPECT_FALSE(icon->placed);
}

TEST_F(MapWidgetTest, ObjectsOfOtherClassesDeadSourcesAndDeadMarkersAreSkipped) {
  ScriptRef widgetRef, markerRef;
  MapWidget* widget = NewWidget(&widgetRef, {0, 0, 0});
  MarkerIcon* icon = nullptr;
  NewMarker(&markerRef, {0, 0, 40}, &icon);
  ScriptRef iconObject;
  NewIcon(&iconObject);
  // Elements of any class, and values that are no objects, come first.
  Add(widget, ScriptValue::FromObject(New(thingClass).Get()));
  Add(widget, ScriptValue::FromObject(iconObject.Get()));
  Add(widget, ScriptValue::FromInt(7));
  Add(widget, ScriptValue());
  Add(widget, markerRef);

  // No view source and no heading source: no frame, nothing placed.
  ScriptRef heading = widget->headingSource;
  widget->headingSource = ScriptRef();
  widget->Update();
  EXPECT_EQ(icon->GetY(), 0.0f);
  // A dead followed link: nothing either.
  widget->headingSource = heading;
  vm.KillObject(widget->followedLink.Get());
  widget->Update();
  EXPECT_EQ(icon->GetY(), 0.0f);

  // A view source gives both heading and position.
  widget->followedLink = NewLink({0, 0, 0});
  widget->viewSource = NewViewOwner({0, 0, 1}, {0, 0, 20});
  widget->Update();
  EXPECT_NEAR(icon->GetY(), -20.0f / 30.0f * 100.0f, 1e-3);

  // The marker's event waits for the queue; its object dies before it runs.
  Move(widget->followedLink, {0, 0, 0});
  widget->viewSource = ScriptRef();
  widget->Update();  // 40 away from the link's position now: off the disc
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1);
  vm.KillObject(markerRef.Get());
  EXPECT_TRUE(Pump().empty());
}

// The marker's script object going takes its native part along: the marker
// lets go of its icon, its link and its weak reference to that object.
TEST_F(MapWidgetTest, AMarkerWhoseObjectGoesReleasesItsIconAndLink) {
  ScriptRef markerRef;
  MapMarker* marker = NewMarker(&markerRef, {0, 0, 40});
  ASSERT_NE(marker, nullptr);
  ScriptObject* icon = marker->icon.Get();
  ScriptObject* link = marker->link.Get();
  WeakRef self = marker->weakSelf;
  ASSERT_EQ(self.GetAs<ScriptObject>(), markerRef.Get());
  const int32_t iconCount = icon->refCount, linkCount = link->refCount, selfCount = self.Block()->count;

  vm.KillObject(markerRef.Get());
  EXPECT_EQ(MapMarkerOf(markerRef.Get()), nullptr);
  EXPECT_EQ(icon->refCount, iconCount - 1);
  EXPECT_EQ(link->refCount, linkCount - 1);
  EXPECT_EQ(self.Block()->count, selfCount - 1);
}

// The map sample answers for its own links and views while it runs; the
// program's markers keep resolving through the program's functions, which
// are back once the sample stops.
TEST_F(MapWidgetTest, TheMapSampleLeavesTheProgramsMarkersToTheProgramsFunctions) {
  auto [widgetRef, markerRef, widget, marker, icon] = NewTracked({15, 0, 0});
  const LinkAttachmentFunction programLinks = GetLinkAttachmentFunction();
  StartMapDemo();
  EXPECT_NE(GetLinkAttachmentFunction(), programLinks) << "the sample's own function is installed";
  EXPECT_TRUE(marker->IsTracking());
  Move(marker->link, {0, 0, 15});
  widget->Update();
  EXPECT_NEAR(icon->GetX(), 0.0f, 1e-3);
  EXPECT_NEAR(icon->GetY(), -50.0f, 1e-3) << "placed with the program's heading and link";
  StopMapDemo();
  EXPECT_EQ(GetLinkAttachmentFunction(), programLinks);
  EXPECT_TRUE(marker->IsTracking());
}

}  // namespace
}  // namespace engine::testing_ui
