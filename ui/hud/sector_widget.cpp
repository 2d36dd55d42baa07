/*
 * Sorts the markers around a followed object into angular sectors and distance bands and tells
 * scripts when these fill, empty or change. SectorWidget::Update drives it: BeginFrame moves the
 * last sums and ids into the previous fields, the marker loop offers markers to the centre band or
 * the sectors, ids that vanished are noted as departures, and PostEvents compares the two updates
 * and queues events. The order matters, since the comparison needs both the finished sums and the
 * previous ones. Id arrays are searched by bisection, so ids enter them through InsertId.
 */
#include "ui/hud/sector_widget.h"

#include <cmath>

#include "core/entity/transform_attachment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_thunks.h"
#include "ui/host/ui_host_helpers.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/map_sources.h"
#include "ui/ui_lookups.h"

namespace engine {

namespace {

bool Live(const ScriptRef& ref) { return ref && !ref->IsDestroyed(); }

bool NearZero(float v) { return std::fabs(v) < map_hud::MinDistance; }

// --- binding tables -------------------------------------------------------------

bool BandWeightSumThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Events run deferred, so a handler that calls this gets the sum of the latest update, while the
  // event's own argument is the sum of the update before.
  return UiMethod<SectorBand, 0>(vm, self, argc, argv,
                                 [result](SectorBand* b, ScriptArguments&) { ReturnFloat(result, b->weightSum); });
}
bool BandStateThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<SectorBand, 0>(vm, self, argc, argv,
                                 [result](SectorBand* b, ScriptArguments&) { ReturnInt(result, b->state); });
}

bool CheckFloatResult(ScriptCheckContext* context) { return CheckSignatureOf<expect::Float>(context); }
bool CheckIntResult(ScriptCheckContext* context) { return CheckSignatureOf<expect::Int>(context); }

using BandTable = ScriptBindingTableOf<5>;
using SectorTable = ScriptBindingTableOf<6>;
using WidgetTable = ScriptBindingTableOf<6>;

void BuildBandTable(BandTable& t) {
  // Three events and two methods fill the table's five rows. Post looks events up by member in
  // this same table.
  AddUiRows(t, {SectorBand::ChangedMember, SectorBand::EnteredMember, SectorBand::EmptiedMember},
            {{SectorBand::WeightSumMethod, &BandWeightSumThunk, &CheckFloatResult},
             {SectorBand::StateMethod, &BandStateThunk, &CheckIntResult}},
            {});
}

void BuildSectorTable(SectorTable& t) {
  AddUiRows(t, {MapSector::EnteredMember, MapSector::EmptiedMember}, {},
            {{0x19d6a17bu, &UiFloatFieldGet<&MapSector::startAngle>, &UiFloatFieldSet<&MapSector::startAngle>,
              ScriptPropertyPlainField},
             {0x39e2704du, &UiFloatFieldGet<&MapSector::endAngle>, &UiFloatFieldSet<&MapSector::endAngle>,
              ScriptPropertyPlainField},
             {0xa7823e9cu, &UiObjectFieldGet<&MapSector::nearBand>, &UiObjectFieldSet<&MapSector::nearBand>,
              ScriptPropertyPlainField},
             {0x7f0e9e5eu, &UiObjectFieldGet<&MapSector::farBand>, &UiObjectFieldSet<&MapSector::farBand>,
              ScriptPropertyPlainField}});
}

void BuildWidgetTable(WidgetTable& t) {
  AddUiRows(
      t, {}, {},
      {{0x9bebde0eu, &UiObjectFieldGet<&SectorWidget::sectors>, &UiObjectFieldSet<&SectorWidget::sectors>,
        ScriptPropertyPlainField},
       {0x4f5af596u, &UiFloatFieldGet<&SectorWidget::nearRadius>, &UiFloatFieldSet<&SectorWidget::nearRadius>,
        ScriptPropertyPlainField},
       {0x4db0dec4u, &UiFloatFieldGet<&SectorWidget::innerRadius>, &UiFloatFieldSet<&SectorWidget::innerRadius>,
        ScriptPropertyPlainField},
       {0x158e482cu, &UiFloatFieldGet<&SectorWidget::farLimit>, &UiFloatFieldSet<&SectorWidget::farLimit>,
        ScriptPropertyPlainField},
       {0x4b99ac0bu, &UiFloatFieldGet<&SectorWidget::heightTolerance>,
        &UiFloatFieldSet<&SectorWidget::heightTolerance>, ScriptPropertyPlainField},
       {0x326a0a02u, &UiObjectFieldGet<&SectorWidget::centreBand>, &UiObjectFieldSet<&SectorWidget::centreBand>,
        ScriptPropertyPlainField}});
}

using BandScript = NativeScriptClass<UiCountedClassTraits<SectorBand, SectorBand::ClassHash, &GetSectorBandTable, true>>;
using SectorScript = NativeScriptClass<UiCountedClassTraits<MapSector, MapSector::ClassHash, &GetMapSectorTable, true>>;
using WidgetScript =
    NativeScriptClass<UiCountedClassTraits<SectorWidget, SectorWidget::ClassHash, &GetSectorWidgetTable, false>>;

std::atomic<int64_t> g_eventsPosted{0};

// A deferred call on the object's script object: none without a VM; the
// event drops itself when the object is gone when it runs.
void Post(const WeakRef& self, ScriptBindingTable* table, uint32_t member, const float* argument) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptObject* target = self.GetAs<ScriptObject>();
  const uint32_t handle = DeclaredMemberHandle(table, member);
  const bool posted = argument != nullptr ? PostScriptEventFloat(&vm->EventQueue(), target, handle, *argument)
                                          : PostScriptEvent(&vm->EventQueue(), target, handle);
  if (posted) g_eventsPosted.fetch_add(1, std::memory_order_relaxed);
}

void SwapArrays(EngineArray& a, EngineArray& b) {
  const EngineArray t = a;
  a = b;
  b = t;
}

void FreeIds(EngineArray& ids) {
  ids.count = 0;
  ids.Free(UiIdArrayWord);
}

}  // namespace

int64_t SectorEventsPosted() { return g_eventsPosted.load(std::memory_order_relaxed); }

// Keys closer together than minSpan define no usable line, so an end value is returned instead: v0
// when the keys ascend or are equal, v1 when they descend. Keys 10 and 10 with the values 0 and 5
// give 0 for whatever x.
float KeyLerp(float k0, float v0, float k1, float v1, float x, float minSpan) {
  // The UI host's line through two keyed values; only the map's own
  // minimum span is decided here.
  if (std::fabs(k1 - k0) < minSpan) return k0 <= k1 ? v0 : v1;
  return RemapLinear(v0, v1, k0, k1, x);
}

ScriptBindingTable* GetSectorBandTable() {
  static BandTable table(&BuildBandTable);
  return &table;
}
ScriptBindingTable* GetMapSectorTable() {
  static SectorTable table(&BuildSectorTable);
  return &table;
}
ScriptBindingTable* GetSectorWidgetTable() {
  static WidgetTable table(&BuildWidgetTable);
  return &table;
}

SectorBand* SectorBandOf(ScriptObject* object) { return CountedNativeOf<SectorBand>(object); }
MapSector* MapSectorOf(ScriptObject* object) { return CountedNativeOf<MapSector>(object); }
SectorWidget* SectorWidgetOf(ScriptObject* object) { return CountedNativeOf<SectorWidget>(object); }

void LoadSectorBandClass(ScriptClass* scriptClass) { BandScript::Register(scriptClass); }
void LoadMapSectorClass(ScriptClass* scriptClass) { SectorScript::Register(scriptClass); }
void LoadSectorWidgetClass(ScriptClass* scriptClass) { WidgetScript::Register(scriptClass); }
void ReleaseSectorBandClass() { BandScript::Release(); }
void ReleaseMapSectorClass() { SectorScript::Release(); }
void ReleaseSectorWidgetClass() { WidgetScript::Release(); }
ClassRef SectorBandClass() { return BandScript::Handle().Get(); }
ClassRef MapSectorClass() { return SectorScript::Handle().Get(); }
ClassRef SectorWidgetClass() { return WidgetScript::Handle().Get(); }

// --- SectorBand -------------------------------------------------------------------

void SectorBand::Release(SectorBand* band) {
  if (band != nullptr && band->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete band;
}

SectorBand::~SectorBand() {
  FreeIds(previousIds);
  FreeIds(ids);
  weakSelf.Release();
}

// Has to run once per update, before the first Add. PostEvents compares with the previous fields,
// and a second run would overwrite them with the zeroes set here.
void SectorBand::BeginFrame() {
  previousWeightSum = weightSum;
  previousState = state;
  previousEnteredCount = enteredCount;
  enteredCount = 0;
  weightSum = 0.0f;
  state = Empty;
  heightSum = 0.0f;
  leftCount = 0;
  SwapArrays(ids, previousIds);
  ids.count = 0;
}

bool SectorBand::Add(int32_t id, float weight, float heightDifference, float tolerance, bool isNew) {
  if (weight < 0.0f) return false;
  // One marker within the tolerance makes the band Level for the rest of the update. Otherwise the
  // height differences add up and PostEvents goes by the sum: with a tolerance of 2, differences
  // of 5 and -3 sum to 2, which is Above when it exceeds MinDistance, while a third difference of
  // 1 makes the band Level.
  if (state != Level) {
    if (heightDifference > tolerance || heightDifference < -tolerance) {
      heightSum += heightDifference;
    } else {
      state = Level;
    }
  }
  weightSum += weight;
  enteredCount += isNew ? 1 : 0;
  InsertId(&ids, id);
  return true;
}

bool SectorBand::NoteLeft(int32_t id) {
  // Searches the ids of the update before, so a departure counts just in a band that held the
  // marker then.
  if (BinarySearchId(previousIds, id) < 0) return false;
  ++leftCount;
  return true;
}

void SectorBand::PostEvents() {
  // A sum near zero overrides Level, which a marker of weight 0 may have set.
  if (NearZero(weightSum)) {
    state = Empty;
  } else if (state != Level) {
    state = heightSum > map_hud::MinDistance ? Above : Below;
  }
  ScriptBindingTable* table = GetSectorBandTable();
  // Entered needs more newcomers than the update before had: after an update with 2, one with 1
  // does not post it and one with 3 does.
  if (enteredCount > previousEnteredCount) {
    Post(weakSelf, table, EnteredMember, &previousWeightSum);
  } else if (NearZero(weightSum) && leftCount > 0) {
    // An empty sum alone does not lead here: a marker that moved on to another band has not left
    // the widget, so the band it emptied can post Changed but not Emptied.
    Post(weakSelf, table, EmptiedMember, &previousWeightSum);
  }
  // The comparison reaches back one update, so while the state holds, a drift smaller than
  // MinDistance per update posts nothing, however far it adds up.
  if (std::fabs(weightSum - previousWeightSum) >= map_hud::MinDistance || state != previousState) {
    Post(weakSelf, table, ChangedMember, nullptr);
  }
}

// --- MapSector --------------------------------------------------------------------

MapSector::MapSector() {
  const ClassRef bandClass = SectorBandClass();
  NewUiInstance(&nearBand, bandClass);
  NewUiInstance(&farBand, bandClass);
}

MapSector::~MapSector() {
  farBand.Reset();
  nearBand.Reset();
  weakSelf.Release();
}

void MapSector::Release(MapSector* sector) {
  if (sector != nullptr && sector->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete sector;
}

// Looked up anew on each call, because scripts can replace the reference. Null means that it holds
// no live band, and the callers test for that.
SectorBand* MapSector::Near() const { return SectorBandOf(nearBand.Get()); }
SectorBand* MapSector::Far() const { return SectorBandOf(farBand.Get()); }

void MapSector::BeginFrame() {
  if (SectorBand* band = Near()) band->BeginFrame();
  if (SectorBand* band = Far()) band->BeginFrame();
  previousEnteredCount = enteredCount;
  enteredCount = 0;
  // The sector's events carry the sum of the update before, as the bands'
  // do (a first update carries the unset sum).
  previousWeightSum = weightSum;
  weightSum = 0.0f;
  leftCount = 0;
}

bool MapSector::Add(int32_t id, float angle, float distance, float weight, float heightDifference, float tolerance,
                    bool isNew) {
  if (weight < 0.0f) return false;
  // The start is exclusive and the end inclusive, so two sectors that meet at a border do not both
  // take a marker on it. An end that is not above the start wraps through zero: from 300 to 60,
  // the angles 330 and 30 are inside and 90 is not. An equal start and end take in the whole turn.
  const bool inside = endAngle > startAngle ? (angle > startAngle && angle <= endAngle)
                                            : (angle > startAngle || angle <= endAngle);
  if (!inside) return false;
  SectorBand* band = nullptr;
  // Update sends distances below bandStart to the centre band, so what fails this test lies at or
  // past bandEnd and goes to the far band up to outerLimit. With a near band from 10 to 50 and a
  // limit of 80, a distance of 50 is far and 80 is dropped.
  if (distance >= bandStart && distance < bandEnd) {
    band = Near();
  } else if (distance < outerLimit) {
    band = Far();
  } else {
    return false;
  }
  // A sector whose band reference is no live band counts nothing there.
  const bool accepted = band != nullptr && band->Add(id, weight, heightDifference, tolerance, isNew);
  if (accepted) {
    weightSum += weight;
    enteredCount += isNew ? 1 : 0;
  }
  return accepted;
}

bool MapSector::NoteLeft(int32_t id) {
  SectorBand* nearOne = Near();
  SectorBand* farOne = Far();
  if ((nearOne != nullptr && nearOne->NoteLeft(id)) || (farOne != nullptr && farOne->NoteLeft(id))) {
    ++leftCount;
    return true;
  }
  return false;
}

void MapSector::PostEvents() {
  if (SectorBand* band = Near()) band->PostEvents();
  if (SectorBand* band = Far()) band->PostEvents();
  ScriptBindingTable* table = GetMapSectorTable();
  // Unlike in a band, the two tests are independent and both events can go out in one update, for
  // example when a newcomer of weight 0 arrives as the last other marker leaves.
  if (enteredCount > previousEnteredCount) Post(weakSelf, table, EnteredMember, &previousWeightSum);
  if (NearZero(weightSum) && leftCount > 0) Post(weakSelf, table, EmptiedMember, &previousWeightSum);
}

// --- SectorWidget -----------------------------------------------------------------

SectorWidget::SectorWidget() { NewUiInstance(&centreBand, SectorBandClass()); }

SectorWidget::~SectorWidget() {
  FreeIds(previousIds);
  FreeIds(currentIds);
  live_.count = 0;
  live_.Free(0x8000008u);
  centreBand.Reset();
  sectors.Reset();
}

SectorBand* SectorWidget::Centre() const { return SectorBandOf(centreBand.Get()); }

void SectorWidget::CollectSectors() {
  // The list holds plain pointers without references, so it is rebuilt at the start of an update
  // and used just within it.
  live_.count = 0;
  ScriptArrayPayload* array = Live(sectors) ? GetScriptArray(sectors) : nullptr;
  for (int32_t i = 0; array != nullptr && i < array->Count(); ++i) {
    // Elements that are no live sectors are passed over.
    if (MapSector* sector = MapSectorOf(array->At(i).AsObject())) {
      void* slot = live_.Grow(0x8000008u);
      if (slot != nullptr) *static_cast<MapSector**>(slot) = sector;
    }
  }
}

void SectorWidget::BeginFrame() {
  SwapArrays(currentIds, previousIds);
  currentIds.count = 0;
  CollectSectors();
  for (int32_t i = 0; i < live_.count; ++i) {
    MapSector* sector = ArrayAt<MapSector*>(live_, i);
    sector->bandStart = nearRadius;
    sector->bandEnd = range;
    sector->outerLimit = farLimit;
    sector->BeginFrame();
  }
  if (SectorBand* band = Centre()) band->BeginFrame();
}

void SectorWidget::PostEvents() {
  if (SectorBand* band = Centre()) band->PostEvents();
  for (int32_t i = 0; i < live_.count; ++i) ArrayAt<MapSector*>(live_, i)->PostEvents();
}

void SectorWidget::Update() {
  MapWidget::Update();
  // This return and the two below come before BeginFrame, so without a followed object or sectors
  // the sums and ids stay as they were and no event is posted.
  if (!Live(followedLink)) return;
  TransformAttachment* attachment = GetLinkAttachment(followedLink.Get());
  if (attachment == nullptr || !attachment->IsValid()) return;
  ScriptArrayPayload* sectorArray = Live(sectors) ? GetScriptArray(sectors) : nullptr;
  if (sectorArray == nullptr || sectorArray->Count() < 1) return;
  BeginFrame();
  ScriptArrayPayload* markerArray = Live(markers) ? GetScriptArray(markers) : nullptr;
  Float3 heading, centre;
  // When the markers or the frame are missing, the bands stay empty and no departure is noted, so
  // PostEvents can report Changed but not Emptied.
  if (markerArray != nullptr && GetFrame(&heading, &centre)) {
    SectorBand* centreOne = Centre();
    MapSector* const* live = ArrayItems<MapSector*>(live_);
    for (int32_t i = 0; i < markerArray->Count(); ++i) {
      MapMarker* marker = MapMarkerOf(markerArray->At(i).AsObject());
      // Either flag lets a marker through; one with neither is skipped. A marker dropped here or
      // further down does not reach currentIds and counts as departed if it was accepted in the
      // update before.
      if (marker == nullptr || marker->weight < 0.0f ||
          (marker->flags & (MapMarker::ShownBit | MapMarker::OutOfRangeBit)) == 0) {
        continue;
      }
      Float3 p;
      if (!marker->GetPosition(&p)) continue;  // also the tracking test
      const Float3 v = {p.x - centre.x, 0.0f, p.z - centre.z};
      const float heightDifference = p.y - centre.y;
      float angle = 0.0f;
      if (!SignedAngleAboutAxis(v, heading, map_hud::UpAxis, &angle)) continue;
      // Sector angles are compared without a sign, so minus a quarter turn becomes three quarters
      // of a turn.
      if (angle < 0.0f) angle += map_hud::FullTurn;
      const float distance = std::sqrt(v.x * v.x + v.z * v.z);
      // Newness is judged for the whole widget, so a marker that crosses from one sector to
      // another does not count as entering.
      const bool isNew = BinarySearchId(previousIds, marker->id) < 0;
      bool accepted = false;
      if (distance < nearRadius) {
        accepted = centreOne != nullptr &&
                   centreOne->Add(marker->id, marker->weight, heightDifference, heightTolerance, isNew);
      } else {
        for (int32_t s = 0; s < live_.count; ++s) {
          // The compound assignment does not short-circuit, so every sector is offered the marker
          // and overlapping sectors both count it.
          accepted |= live[s]->Add(marker->id, angle, distance, marker->weight, heightDifference, heightTolerance,
                                   isNew);
        }
      }
      if (accepted) InsertId(&currentIds, marker->id);
    }
    // Departures, in ascending id order.
    const int32_t* previous = ArrayItems<int32_t>(previousIds);
    for (int32_t i = 0; i < previousIds.count; ++i) {
      const int32_t id = previous[i];
      if (BinarySearchId(currentIds, id) >= 0) continue;
      if (centreOne != nullptr) centreOne->NoteLeft(id);
      for (int32_t s = 0; s < live_.count; ++s) live[s]->NoteLeft(id);
    }
  }
  PostEvents();
}

bool SectorWidget::ComputePlacement(float distance, const Float3& heading, const Float3& centre,
                                    const Float3& markerPosition, Float2* placement) {
  const Float3 v = markerPosition - centre;
  const float lengthSquared = LengthSquared(v);
  if (lengthSquared < map_hud::MinOffsetSquared) {
    *placement = map_hud::DefaultPlacement;
    return true;
  }
  const Float3 n = v * (map_hud::UnitRadius / std::sqrt(lengthSquared));
  float a = 0.0f;
  if (!SignedAngleAboutAxis(n, heading, map_hud::UpAxis, &a)) return false;
  float r = radius;
  bool inside = false;
  // The distance is scaled in two parts: with nearRadius 10, innerRadius 20, range 50 and radius
  // 100, a distance of 5 gives r = 10 and one of 30 gives 60. From range on, r stays at the full
  // radius and the result is false, though the placement on the rim is still written.
  if (distance < nearRadius) {
    r = KeyLerp(0.0f, 0.0f, nearRadius, innerRadius, distance, map_hud::MinDistance);
    inside = true;
  } else if (distance < range) {
    r = KeyLerp(nearRadius, innerRadius, range, radius, distance, map_hud::MinDistance);
    inside = true;
  }
  // An angle of 0, a marker straight along the heading, ends up at (0, -r).
  const float b = a * map_hud::AngleToRadians * map_hud::AngleSign;
  *placement = {std::sin(b) * r, -(std::cos(b) * r)};
  return inside;
}

}  // namespace engine
