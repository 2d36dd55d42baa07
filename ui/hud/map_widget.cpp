#include "ui/hud/map_widget.h"

#include <algorithm>
#include <cmath>

#include "core/entity/transform_attachment.h"
#include "core/objects/script/part_script.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_thunks.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/map_sources.h"
#include "ui/hud/marker_icon.h"

namespace engine {

namespace {

using MarkerTable = ScriptBindingTableOf<8>;

bool HeightDifferenceGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<MapMarker>(vm, self, argc, value,
                             [](MapMarker* m, ScriptValue* v) { ReturnFloat(v, m->heightDifference); });
}
bool HeightBandGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<MapMarker>(vm, self, argc, value, [](MapMarker* m, ScriptValue* v) { ReturnInt(v, m->heightBand); });
}

// Properties first, then the script members, in slot order.
void BuildMarkerTable(MarkerTable& t) {
  t.AddProperty(0xa89e716eu, &UiObjectFieldGet<&MapMarker::link>, &UiObjectFieldSet<&MapMarker::link>,
                ScriptPropertyPlainField, t.Slot(0));
  t.AddProperty(0x77317089u, &UiObjectFieldGet<&MapMarker::icon>, &UiObjectFieldSet<&MapMarker::icon>,
                ScriptPropertyPlainField, t.Slot(1));
  t.AddProperty(0x12f984bfu, &UiFloatFieldGet<&MapMarker::weight>, &UiFloatFieldSet<&MapMarker::weight>,
                ScriptPropertyPlainField, t.Slot(2));
  t.AddProperty(0x9ed1c082u, &HeightDifferenceGet, &RejectPropertyWrite, ScriptPropertyReadOnly, t.Slot(3));
  t.AddProperty(0x0c76328du, &HeightBandGet, &RejectPropertyWrite, ScriptPropertyReadOnly, t.Slot(4));
  t.AddMember(MapMarker::EnteredMapMember, t.Slot(5));
  t.AddMember(MapMarker::LeftMapMember, t.Slot(6));
  t.AddMember(MapMarker::HeightBandChangedMember, t.Slot(7));
}

template <auto Field>
constexpr UiPropertyRow FloatRow(uint32_t hash) {
  return {hash, &UiFloatFieldGet<Field>, &UiFloatFieldSet<Field>, ScriptPropertyPlainField};
}
template <auto Field>
constexpr UiPropertyRow ObjectRow(uint32_t hash) {
  return {hash, &UiObjectFieldGet<Field>, &UiObjectFieldSet<Field>, ScriptPropertyPlainField};
}

using WidgetTable = ScriptBindingTableOf<11>;
void BuildWidgetTable(WidgetTable& t) {
  AddUiRows(t, {}, {},
            {FloatRow<&MapWidget::range>(0x5a0c58fdu), FloatRow<&MapWidget::heightThreshold>(0xc638ca72u),
             FloatRow<&MapWidget::radius>(0xaa513dceu), ObjectRow<&MapWidget::markers>(0x578ab1a3u),
             ObjectRow<&MapWidget::followedLink>(0x160517cfu), ObjectRow<&MapWidget::headingSource>(0x38517703u),
             ObjectRow<&MapWidget::viewSource>(0x9ba595bbu), FloatRow<&MapWidget::scale>(0x198bae52u),
             FloatRow<&MapWidget::heightBandThreshold>(0x56aab529u), ObjectRow<&MapWidget::mapImage>(0x04193ea0u),
             ObjectRow<&MapWidget::rotatingElement>(0x7d7e3b4au)});
}

ScriptBindingTable* GetMarkerTable() {
  static MarkerTable table(&BuildMarkerTable);
  return &table;
}

}  // namespace

ScriptBindingTable* GetMapWidgetTable() {
  static WidgetTable table(&BuildWidgetTable);
  return &table;
}
ScriptBindingTable* GetMapMarkerTable() { return GetMarkerTable(); }

namespace {

// The handle the class registration left for a member of the table; the
// invalid handle before the class exists.
uint32_t MarkerMemberHandle(uint32_t member) {
  ScriptBindingTable* table = GetMarkerTable();
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    ScriptBindingEntry* entry = table->EntryAt(i);
    if (entry->Kind() == ScriptEntryKind::Member && entry->MemberHash() == member) {
      return table->HandleAt(entry->SlotOffset());
    }
  }
  return InvalidMemberHandle;
}

using MarkerScript = NativeScriptClass<UiCountedClassTraits<MapMarker, MapMarker::ClassHash, &GetMarkerTable, true>>;
using WidgetScript =
    NativeScriptClass<UiCountedClassTraits<MapWidget, MapWidget::ClassHash, &GetMapWidgetTable, false>>;

std::atomic<int32_t> g_nextMarkerId{0};
std::atomic<int64_t> g_eventsPosted{0};

bool Live(const ScriptRef& ref) { return ref && !ref->IsDestroyed(); }

float Square(float v) { return v * v; }

// The bytes of an attachment that every evaluation reads: its table, the
// weak reference to what it follows, its count and its flags.
constexpr size_t AttachmentHeadBytes = 24;

// Asks for an object's header and the line after it, where the native
// part of a VM object lies (behind the VM's own object record).
void PrefetchScriptObject(const ScriptObject* object) {
  const char* bytes = reinterpret_cast<const char*>(object);
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + 64);
}

Float3 HeadingOf(const Matrix4& view) { return {view.m[2][0], view.m[2][1], view.m[2][2]}; }

// The attachment of a live link that can be evaluated now, else null.
TransformAttachment* ValidAttachment(const ScriptRef& link) {
  if (!Live(link)) return nullptr;
  TransformAttachment* attachment = GetLinkAttachment(link.Get());
  return attachment != nullptr && attachment->IsValid() ? attachment : nullptr;
}

bool EvaluateTranslation(TransformAttachment* attachment, Float3* out) {
  return attachment != nullptr && attachment->EvaluateTranslation(out);
}

}  // namespace

MapMarker* MapMarkerOf(ScriptObject* object) { return CountedNativeOf<MapMarker>(object); }
MapWidget* MapWidgetOf(ScriptObject* object) { return CountedNativeOf<MapWidget>(object); }
int64_t MapMarkerEventsPosted() { return g_eventsPosted.load(std::memory_order_relaxed); }

void LoadMapWidgetClass(ScriptClass* scriptClass) { WidgetScript::Register(scriptClass); }
void LoadMapMarkerClass(ScriptClass* scriptClass) { MarkerScript::Register(scriptClass); }
void ReleaseMapWidgetClass() { WidgetScript::Release(); }
void ReleaseMapMarkerClass() { MarkerScript::Release(); }
ClassRef MapWidgetClass() { return WidgetScript::Handle().Get(); }
ClassRef MapMarkerClass() { return MarkerScript::Handle().Get(); }

// --- MapMarker ------------------------------------------------------------------

MapMarker::MapMarker() : id(g_nextMarkerId.fetch_add(1, std::memory_order_relaxed)) {}

MapMarker::~MapMarker() {
  icon.Reset();
  link.Reset();
  weakSelf.Release();
}

void MapMarker::Release(MapMarker* marker) {
  if (marker != nullptr && marker->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete marker;
}

TransformAttachment* MapMarker::Attachment() const { return ValidAttachment(link); }

MarkerIcon* MapMarker::Icon() const { return MarkerIconOf(icon.Get()); }

bool MapMarker::IsTracking() const { return Attachment() != nullptr; }

bool MapMarker::GetPosition(Float3* out) const { return EvaluateTranslation(Attachment(), out); }

bool MapMarker::RefreshGroundPosition() {
  Float3 p;
  if (!GetPosition(&p)) {
    groundPosition.y = 0.0f;
    return (flags & DirtyBit) != 0;
  }
  return RefreshGroundPosition(p);
}


void MapMarker::Show() {
  if ((flags & ShownBit) != 0) return;
  flags |= ShownBit;
  if (MarkerIcon* i = Icon()) i->SetHidden(false);
}

void MapMarker::Hide() {
  if ((flags & ShownBit) == 0) return;
  flags &= ~ShownBit;
  if (MarkerIcon* i = Icon()) i->SetHidden(true);
}

void MapMarker::ApplyPlacement(const Float2& placement, bool placed) {
  MarkerIcon* i = Icon();
  if ((flags & DirtyBit) != 0) {
    flags &= ~DirtyBit;
    if (i != nullptr) i->Refresh(false);
  }
  if (i != nullptr) i->SetPlacement(placement, placed);
}

void MapMarker::Post(uint32_t member, const float* difference, int32_t band) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  // The event holds its target weakly and resolves it when it runs: a
  // marker object that died meanwhile drops the call.
  ScriptObject* self = weakSelf.GetAs<ScriptObject>();
  const uint32_t handle = MarkerMemberHandle(member);
  const bool posted = difference != nullptr
                          ? PostScriptEventFloatInt(&vm->EventQueue(), self, handle, *difference, band)
                          : PostScriptEvent(&vm->EventQueue(), self, handle);
  if (posted) g_eventsPosted.fetch_add(1, std::memory_order_relaxed);
}

void MapMarker::PostEnteredMap() { Post(EnteredMapMember, nullptr, 0); }
void MapMarker::PostLeftMap() { Post(LeftMapMember, nullptr, 0); }

void MapMarker::SetHeightDifference(float difference, float threshold) {
  heightDifference = difference;
  const int32_t band = difference > threshold ? Above : difference >= -threshold ? Level : Below;
  if (band == heightBand) return;
  heightBand = band;
  Post(HeightBandChangedMember, &difference, band);
}

bool MapMarker::CheckRange(float distance, bool heightFar) {
  MarkerIcon* i = Icon();
  if (!heightFar && (i == nullptr || !i->UsesRange())) {
    // No range test applies. A marker that an earlier height test filtered
    // is let back in: left as it was it would stay hidden for good.
    if ((flags & OutOfRangeBit) != 0) {
      flags &= ~OutOfRangeBit;
      if (i != nullptr) i->UpdateRange(distance, false);
    }
    return false;
  }
  bool out = heightFar;
  if (i != nullptr) {
    i->UpdateRange(distance, heightFar);
    out = i->outOfRange != 0;
  }
  flags = out ? (flags | OutOfRangeBit) : (flags & ~OutOfRangeBit);
  return out;
}

// --- MapWidget ------------------------------------------------------------------

MapWidget::MapWidget() : lastPosition(map_hud::Origin), lastHeading(map_hud::ReferenceHeading) {}

MapWidget::~MapWidget() {
  // Released in reverse order of the members.
  rotatingElement.Reset();
  mapImage.Reset();
  viewSource.Reset();
  headingSource.Reset();
  followedLink.Reset();
  markers.Reset();
}

bool MapWidget::GetFrame(Float3* heading, Float3* position) const {
  Matrix4 view;
  if (Live(viewSource) && GetOwnerViewMatrix(viewSource.Get(), &view)) {
    *position = view.GetTranslation();
    *heading = HeadingOf(view);
    return true;
  }
  if (Live(headingSource) && GetOwnerViewMatrix(headingSource.Get(), &view)) {
    *heading = HeadingOf(view);
    return EvaluateTranslation(ValidAttachment(followedLink), position);
  }
  return false;
}

bool MapWidget::ComputePlacement(float distance, const Float3& heading, const Float3& centre,
                                 const Float3& markerPosition, Float2* placement) {
  const Float3 v = markerPosition - centre;
  const float lengthSquared = LengthSquared(v);
  float x = map_hud::DefaultPlacement.x, y = map_hud::DefaultPlacement.y;
  if (lengthSquared >= map_hud::MinOffsetSquared) {
    const Float3 n = v * (map_hud::UnitRadius / std::sqrt(lengthSquared));
    float bearing = 0.0f;
    if (!SignedAngleAboutAxis(n, heading, map_hud::UpAxis, &bearing)) return false;
    // A range of zero would divide by zero: every marker off the centre then
    // lies beyond it, on the edge.
    const float r = distance / std::fmax(range, map_hud::MinDistance);
    const float b = bearing * map_hud::AngleToRadians * map_hud::AngleSign;
    x = r * std::sin(b);
    y = r * std::cos(b);
  }
  const float lengthSq = x * x + y * y;
  const bool inside = lengthSq < map_hud::UnitRadius;
  const float length = std::sqrt(lengthSq);
  if (!inside && length >= map_hud::MinDistance) {
    x /= length;
    y /= length;
  }
  *placement = {x * radius, -(y * radius)};
  return inside;
}

void MapWidget::Update() {
  if (ValidAttachment(followedLink) == nullptr) return;
  Float3 heading, centre;
  if (!GetFrame(&heading, &centre)) return;

  bool moved = false;
  if (LengthSquared(lastPosition - centre) > map_hud::ChangeThreshold) {
    lastPosition = centre;
    moved = true;
  }
  if (std::fabs(AngleBetweenVectors(heading, lastHeading)) > map_hud::ChangeThreshold) {
    lastHeading = heading;
    moved = true;
  }
  float angle = 0.0f;
  if (!SignedAngleAboutAxis(heading, map_hud::ReferenceHeading, map_hud::UpAxis, &angle)) angle = 0.0f;

  if (Live(rotatingElement)) {
    if (UiElement* element = MapElementOf(rotatingElement.Get())) element->SetRotation(-angle);
  }
  if (Live(mapImage)) {
    if (UiElement* image = MapElementOf(mapImage.Get())) {
      image->SetRotation(map_hud::MapRotationOffset - angle);
      image->SetX(centre.x * scale);
      image->SetY(centre.z * scale);
      const float zoomBase = range * scale;
      // A zero range or scale has no finite zoom: the image keeps its scale.
      if (std::fabs(zoomBase) >= map_hud::MinDistance) {
        const float s = map_hud::Zoom / zoomBase;
        image->SetScaleX(s);
        image->SetScaleY(s);
      }
    }
  }

  if (!Live(markers)) return;
  const float cy = centre.y;
  centre.y = 0.0f;
  // The array object stays held by `markers` through the loop (no script
  // runs during it, so no marker, link or attachment goes away either); its
  // count is read again for every marker.
  ScriptArrayPayload* array = GetScriptArray(markers);
  if (array == nullptr) return;
  // Markers are taken a block at a time: first the block's markers and
  // their links' attachments are looked up (each lookup a walk of three
  // objects, independent of the others', so the walks overlap in memory),
  // then the markers are updated in index order.
  constexpr int32_t Block = 16;
  const LinkAttachmentFunction linkAttachment = GetLinkAttachmentFunction();
  MapMarker* blockMarkers[Block];
  TransformAttachment* blockAttachments[Block];
  for (int32_t start = 0; start < array->Count(); start += Block) {
    const int32_t end = std::min(array->Count(), start + Block);
    // The next block's script objects come in while this block runs.
    for (int32_t index = end; index < std::min(array->Count(), end + Block); ++index) {
      if (const ScriptObject* ahead = array->At(index).AsObject()) PrefetchScriptObject(ahead);
    }
    // Records first, their flags after: each record's line is asked for
    // before any of them is read.
    for (int32_t index = start; index < end; ++index) {
      MapMarker* marker = CountedNativeOf<MapMarker>(array->At(index).AsObject());
      if (marker != nullptr) __builtin_prefetch(marker);
      blockMarkers[index - start] = marker;
    }
    for (int32_t index = start; index < end; ++index) {
      MapMarker*& marker = blockMarkers[index - start];
      if (marker != nullptr && (marker->flags & (MapMarker::ShownBit | MapMarker::OutOfRangeBit)) == 0) {
        marker = nullptr;
      }
      if (marker != nullptr && marker->link) PrefetchScriptObject(marker->link.Get());
    }
    for (int32_t index = start; index < end; ++index) {
      MapMarker* marker = blockMarkers[index - start];
      TransformAttachment* attachment =
          marker != nullptr && linkAttachment != nullptr && Live(marker->link) ? linkAttachment(marker->link.Get())
                                                                             : nullptr;
      if (attachment != nullptr) {
        // Its table and flags and the first line of the kind's own state,
        // which begins after the base's offset matrices: each asked for at
        // both ends, since where the lines split depends on where the
        // attachment was allocated.
        const char* bytes = reinterpret_cast<const char*>(attachment);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + AttachmentHeadBytes - 1);
        __builtin_prefetch(bytes + sizeof(TransformAttachment));
        __builtin_prefetch(bytes + sizeof(TransformAttachment) + 63);
      }
      blockAttachments[index - start] = attachment;
    }
    for (int32_t index = start; index < end && index < array->Count(); ++index) {
      MapMarker* marker = blockMarkers[index - start];
      // One evaluation serves the tracking test (its first step is the
      // validity test), the ground-position check and the placement.
      // The flags again: a marker listed twice may have changed them.
      Float3 p;
      if (marker == nullptr || (marker->flags & (MapMarker::ShownBit | MapMarker::OutOfRangeBit)) == 0 ||
          !EvaluateTranslation(blockAttachments[index - start], &p)) {
        continue;
      }
      if (!moved && !marker->RefreshGroundPosition(p)) continue;
      UpdateMarker(marker, p, heading, centre, cy);
    }
  }
}

void MapWidget::UpdateMarker(MapMarker* marker, Float3 p, const Float3& heading, const Float3& centre, float cy) {
  Float2 placement = map_hud::DefaultPlacement;
  const float my = p.y;
  p.y = 0.0f;
  const float d = std::sqrt(Square(centre.x - p.x) + Square(centre.z - p.z));
  const bool heightFar = heightThreshold > map_hud::MinDistance && std::fabs(my - cy) > heightThreshold;
  if (marker->CheckRange(d, heightFar)) return;
  const bool placed = ComputePlacement(d, heading, centre, p, &placement);
  marker->ApplyPlacement(placement, placed);
  marker->SetHeightDifference(my - cy, heightBandThreshold);
  if (placed && (marker->flags & MapMarker::OffDiscBit) != 0) {
    marker->flags &= ~MapMarker::OffDiscBit;
    marker->PostEnteredMap();
  } else if (!placed && (marker->flags & MapMarker::OffDiscBit) == 0) {
    marker->flags |= MapMarker::OffDiscBit;
    marker->PostLeftMap();
  }
}

}  // namespace engine
