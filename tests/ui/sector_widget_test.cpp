// The sector indicator: the sector angle test across 0, the distance
// bands, the centre band, ignored weights, arrivals and departures with
// their events, and the radius of the icon placement.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/ui/map_hud_fixture.h"
#include "ui/hud/sector_widget.h"
#include "ui/ui_lookups.h"

namespace engine::testing_ui {
namespace {

// One callback heard by a script object: who heard it, which member ran and its first argument as
// a float. The defaulted comparison lets a whole list of events be checked at once, in order and
// with exact floats, so the tests use weights a float holds exactly.
struct SectorEvent {
  ScriptObject* target;
  uint32_t member;
  float argument;
  friend bool operator==(const SectorEvent&, const SectorEvent&) = default;
};

// Adds the band, sector and sector widget classes to the map fixture and records the script events
// of the bands and sectors. A test fills a widget, calls Update and then pumps the queue to see
// what was posted.
struct SectorWidgetTest : MapFixture {
  ClassRef bandClass, sectorClass, sectorWidgetClass;
  std::vector<SectorEvent> sectorEvents;

  void SetUp() override {
    MapFixture::SetUp();
    bandClass = vm.CreateClass("SectorBand");
    LoadSectorBandClass(bandClass.Get());
    sectorClass = vm.CreateClass("MapSector");
    LoadMapSectorClass(sectorClass.Get());
    sectorWidgetClass = vm.CreateClass("SectorWidget");
    LoadSectorWidgetClass(sectorWidgetClass.Get());
    for (uint32_t member : {SectorBand::ChangedMember, SectorBand::EnteredMember, SectorBand::EmptiedMember}) {
      Record(bandClass, member);
    }
    for (uint32_t member : {MapSector::EnteredMember, MapSector::EmptiedMember}) Record(sectorClass, member);
  }
  // The objects kept by the fixture go first, then the native class registrations in the reverse
  // of their loading, then the class references. The base fixture comes last because its teardown
  // must not find any of these still held here.
  void TearDown() override {
    keep.clear();
    ReleaseSectorWidgetClass();
    ReleaseMapSectorClass();
    ReleaseSectorBandClass();
    sectorWidgetClass = ClassRef();
    sectorClass = ClassRef();
    bandClass = ClassRef();
    MapFixture::TearDown();
  }
  // Gives the member a native body that logs the call. An event without an argument is logged as
  // 0, so it looks the same as one that carries 0.
  void Record(const ClassRef& scriptClass, uint32_t member) {
    vm.ImplementMember(scriptClass->Scope(), member,
                       [this, member](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         sectorEvents.push_back({self, member, argc > 0 ? argv[0].AsFloat() : 0.0f});
                         return false;
                       });
  }
  // Delivers what is queued and returns just the events of this pump; the log is cleared first, so
  // earlier rounds never leak into an expectation.
  std::vector<SectorEvent> PumpSectors() {
    sectorEvents.clear();
    vm.EventQueue().Pump();
    return sectorEvents;
  }
  // The caller must keep the reference in out for as long as it uses the returned pointer, which
  // owns nothing. The result is null when the object has no native widget.
  SectorWidget* NewSectorWidget(ScriptRef* out) {
    *out = New(sectorWidgetClass);
    SectorWidget* widget = SectorWidgetOf(out->Get());
    if (widget == nullptr) return nullptr;
    // The followed link stands at the origin and the heading is +z. So a marker on +z is at angle
    // 0 and one on +x at 90 degrees, which the sectors of the later tests rely on.
    widget->followedLink = NewLink({});
    widget->headingSource = NewViewOwner({0, 0, 1});
    ScriptRef markerArray, sectorArray;
    EXPECT_TRUE(NewScriptArray(&markerArray, ScriptType::Object("MapMarker")));
    EXPECT_TRUE(NewScriptArray(&sectorArray, ScriptType::Object("MapSector")));
    widget->markers = markerArray;
    widget->sectors = sectorArray;
    return widget;
  }
  // Angles are in degrees, clockwise from the heading when seen with +x on the right. The sector
  // joins the widget's array here, after its angles are set.
  MapSector* AddSector(SectorWidget* widget, float start, float end, ScriptRef* out) {
    *out = New(sectorClass);
    MapSector* sector = MapSectorOf(out->Get());
    sector->startAngle = start;
    sector->endAngle = end;
    GetScriptArray(widget->sectors)->PushBack(ScriptValue::FromObject(out->Get()));
    return sector;
  }
  // The weight is set before the marker joins the widget, so no update can see the marker with its
  // default weight.
  MapMarker* AddWeighted(SectorWidget* widget, const Float3& at, float weight, ScriptRef* out) {
    MapMarker* marker = NewMarker(out, at);
    marker->weight = weight;
    Add(widget, *out);
    return marker;
  }
};

TEST_F(SectorWidgetTest, DefaultsAndOwnBands) {
  ScriptRef ref;
  SectorWidget* widget = NewSectorWidget(&ref);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->nearRadius, 7.5f);
  EXPECT_EQ(widget->farLimit, 60.0f);
  ASSERT_NE(widget->Centre(), nullptr);
  // A new band starts at -1, which tells it apart from a band that was updated and found nothing:
  // that one has a sum of 0, as the front sector's far band shows further down.
  EXPECT_EQ(widget->Centre()->weightSum, -1.0f);
  ScriptRef sectorRef;
  MapSector* sector = AddSector(widget, -45, 45, &sectorRef);
  ASSERT_NE(sector->Near(), nullptr);
  ASSERT_NE(sector->Far(), nullptr);
  EXPECT_NE(sector->Near(), sector->Far());
  // The sector brought two bands of its own and the widget a centre band, yet the band class still
  // counts a single finalize, and the widget class none.
  EXPECT_EQ(sectorClass->FinalizeCount(), 1);
  EXPECT_EQ(bandClass->FinalizeCount(), 1);
  EXPECT_EQ(sectorWidgetClass->FinalizeCount(), 0);
}

TEST_F(SectorWidgetTest, SectorAngleAndBandTests) {
  ScriptRef ref;
  MapSector* sector = MapSectorOf((ref = New(sectorClass)).Get());
  ASSERT_NE(sector, nullptr);
  sector->bandStart = 7.5f;
  sector->bandEnd = 30.0f;
  sector->outerLimit = 60.0f;
  // {start, end, angle, distance, near sum, far sum}
  const std::tuple<float, float, float, float, bool, bool> cases[] = {
      {315, 45, 316, 10, true, false},  {315, 45, 45, 10, true, false},  {315, 45, 315, 10, false, false},
      {315, 45, 46, 10, false, false},  {315, 45, 10, 10, true, false},  {-45, 45, 10, 10, true, false},
      {-45, 45, 45, 10, true, false},   {-45, 45, 350, 10, false, false}, {-45, 45, 0, 30, false, true},
      {-45, 45, 0, 59.9f, false, true}, {-45, 45, 0, 60, false, false},
  };
  int32_t id = 0;
  for (const auto& [start, end, angle, distance, inNear, inFar] : cases) {
    sector->startAngle = start;
    sector->endAngle = end;
    // Starts the bands afresh for each case; without it the id counts below would add up over the
    // cases.
    sector->BeginFrame();
    const bool accepted = sector->Add(++id, angle, distance, 1.0f, 0.0f, 0.0f, true);
    EXPECT_EQ(accepted, inNear || inFar) << start << ".." << end << " at " << angle << ", " << distance;
    EXPECT_EQ(sector->Near()->ids.count, inNear ? 1 : 0) << angle << ", " << distance;
    EXPECT_EQ(sector->Far()->ids.count, inFar ? 1 : 0) << angle << ", " << distance;
  }
  // A negative weight is never counted.
  sector->BeginFrame();
  EXPECT_FALSE(sector->Add(99, 0, 10, -1.0f, 0, 0, true));
}

// Each round is one update: BeginFrame clears the sums, Add gathers markers and PostEvents settles
// the state that is then read.
TEST_F(SectorWidgetTest, BandStatesFromHeights) {
  ScriptRef ref;
  SectorBand* band = SectorBandOf((ref = New(bandClass)).Get());
  ASSERT_NE(band, nullptr);
  band->BeginFrame();
  band->Add(1, 1.0f, 2.0f, 0.5f, true);
  band->PostEvents();
  EXPECT_EQ(band->state, SectorBand::Above);
  band->BeginFrame();
  band->Add(1, 1.0f, -2.0f, 0.5f, false);
  band->PostEvents();
  EXPECT_EQ(band->state, SectorBand::Below);
  // Level once: level for the rest of the update.
  band->BeginFrame();
  band->Add(1, 1.0f, 0.0f, 0.0f, false);
  band->Add(2, 1.0f, 5.0f, 0.0f, true);
  band->PostEvents();
  EXPECT_EQ(band->state, SectorBand::Level);
  band->BeginFrame();
  band->PostEvents();
  EXPECT_EQ(band->state, SectorBand::Empty);
  // Sums below the map's minimum distance count as none: a weight that
  // small leaves the band empty, a height sum that small is not above.
  band->BeginFrame();
  band->Add(1, 5e-4f, 0.0f, 0.5f, false);
  band->PostEvents();
  EXPECT_EQ(band->state, SectorBand::Empty);
  band->BeginFrame();
  band->Add(1, 1.0f, 5e-4f, 0.0f, false);
  band->PostEvents();
  // A height of 5e-4 is positive but too small to be above, and it is not level either, so the
  // state falls through to below.
  EXPECT_EQ(band->state, SectorBand::Below);
}

// Runs three updates over one set of markers: all arrive, nothing changes, then one leaves. The
// second is what proves that events come from changes and not from mere presence.
TEST_F(SectorWidgetTest, MarkersArriveCountAndLeave) {
  ScriptRef ref;
  SectorWidget* widget = NewSectorWidget(&ref);
  ASSERT_NE(widget, nullptr);
  ScriptRef frontRef, rightRef;
  MapSector* front = AddSector(widget, -45, 45, &frontRef);
  MapSector* right = AddSector(widget, 45, 135, &rightRef);
  ScriptRef aRef, bRef, cRef, dRef;
  MapMarker* a = AddWeighted(widget, {0, 0, 20}, 2.0f, &aRef);   // front, near band
  AddWeighted(widget, {40, 0, 0}, 3.0f, &bRef);                  // right, far band
  AddWeighted(widget, {1, 0, 1}, 5.0f, &cRef);                   // centre only
  AddWeighted(widget, {0, 0, 10}, -1.0f, &dRef);                 // ignored weight
  widget->Update();
  // Marker a at distance 20 falls in the near band, b at 40 in the far one, and c at about 1.4
  // lies inside the near radius of 7.5, so no sector sees it. A sector's own sum covers both its
  // bands: 2 + 0 for the front.
  EXPECT_EQ(front->Near()->weightSum, 2.0f);
  EXPECT_EQ(front->Far()->weightSum, 0.0f);
  EXPECT_EQ(right->Far()->weightSum, 3.0f);
  EXPECT_EQ(widget->Centre()->weightSum, 5.0f);
  EXPECT_EQ(front->weightSum, 2.0f);
  // Three of the four markers are tracked; d lies in front at distance 10 but its negative weight
  // keeps it out.
  EXPECT_EQ(widget->currentIds.count, 3);
  const std::vector<SectorEvent> first = PumpSectors();
  // The centre band, the front sector's near band and the sector, the right
  // sector's far band and the sector heard an arrival.
  int entered = 0;
  // One comparison counts bands and sectors alike, which works because both classes use the same
  // id for their entered member.
  for (const SectorEvent& e : first) entered += e.member == SectorBand::EnteredMember ? 1 : 0;
  EXPECT_EQ(entered, 5);

  // Still: nothing new, nothing changed.
  widget->Update();
  EXPECT_TRUE(PumpSectors().empty());

  // The front's last marker goes: its band is emptied once, then changed;
  // the sector is emptied.
  Move(a->link, {0, 0, 200});
  // The marker is now 200 away, past the far limit of 60. It is still in the widget's array:
  // leaving by distance alone must produce the departure events.
  widget->Update();
  ScriptObject* nearBand = front->nearBand.Get();
  // The order matters: the band before its sector, and emptied before changed. Emptied carries the
  // weight that was lost, 2, while changed carries the new sum, 0.
  EXPECT_EQ(PumpSectors(), (std::vector<SectorEvent>{{nearBand, SectorBand::EmptiedMember, 2.0f},
                                                     {nearBand, SectorBand::ChangedMember, 0.0f},
                                                     {frontRef.Get(), MapSector::EmptiedMember, 2.0f}}));
  EXPECT_EQ(front->Near()->state, SectorBand::Empty);
  widget->Update();
  EXPECT_TRUE(PumpSectors().empty());
}

// The distance maps to the icon's radius in two straight pieces. From 0 to 7.5 it runs from 0 to
// the inner radius 20, so 3.75 gives 10. From 7.5 to 30 it runs from 20 to 100: 18.75 is 11.25 of
// 22.5 along, half way, hence 60. From 30 on the radius stays at 100 and the call answers false.
// Straight ahead is negative y.
TEST_F(SectorWidgetTest, PlacementRadiusHasAnInnerZone) {
  ScriptRef ref;
  SectorWidget* widget = NewSectorWidget(&ref);
  widget->innerRadius = 20.0f;  // radius 100, near radius 7.5, range 30
  const Float3 heading{0, 0, 1}, centre{};
  const std::tuple<float, float, bool> cases[] = {
      {3.75f, -10.0f, true}, {7.5f, -20.0f, true}, {18.75f, -60.0f, true}, {30.0f, -100.0f, false},
      {90.0f, -100.0f, false}};
  for (const auto& [distance, y, inside] : cases) {
    Float2 placement{};
    EXPECT_EQ(widget->ComputePlacement(distance, heading, centre, {0, 0, distance}, &placement), inside) << distance;
    EXPECT_NEAR(placement.x, 0.0f, 1e-4) << distance;
    EXPECT_NEAR(placement.y, y, 1e-3) << distance;
  }
  Float2 placement{};
  // At distance 0 there is no direction to place the icon in, so the default placement is used,
  // and the point still counts as inside.
  EXPECT_TRUE(widget->ComputePlacement(0.0f, heading, centre, centre, &placement));
  EXPECT_EQ(placement.x, map_hud::DefaultPlacement.x);
  // The arguments pair each key with its value: key 10 has value 1 and key 0 has value 0, so
  // position 5 reads 0.5 although the larger key is given first.
  EXPECT_EQ(KeyLerp(10, 1, 0, 0, 5, 1e-4f), 0.5f);  // keys ordered ascending
  EXPECT_EQ(KeyLerp(1, 3, 1, 9, 5, 1e-4f), 3.0f);   // a zero span gives the lower value
}

}  // namespace
}  // namespace engine::testing_ui
