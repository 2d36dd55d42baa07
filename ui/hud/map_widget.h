#pragma once
// The map widget: a heading-up minimap around a followed transform link. It
// moves, turns and zooms a map image under the followed object, turns a
// second element against the heading, and places one icon per tracked
// marker on the map disc: a marker beyond the range sits on the disc's edge
// at its bearing, markers are filtered by distance (through their icon) and
// height, and a marker's script object hears, as deferred calls, when the
// marker leaves or enters the disc and when its height band changes.
//
// Work is skipped when nothing moved: the widget remembers the centre and
// heading of its last accepted change and each marker its ground position,
// and a marker none of which moved beyond the change threshold is not
// placed again.
#include <atomic>
#include <cstdint>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "ui/elements/ui_widget.h"
#include "ui/hud/map_constants.h"

namespace engine {

class MarkerIcon;
class TransformAttachment;

class alignas(64) MapMarker {
 public:
  static constexpr uint32_t ClassHash = 0x8ef498ccu;
  // Script-implemented members the widget calls.
  static constexpr uint32_t EnteredMapMember = 0x32607c87u;
  static constexpr uint32_t LeftMapMember = 0x900ae57du;
  static constexpr uint32_t HeightBandChangedMember = 0xfda70a00u;
  // Flag bits.
  static constexpr uint32_t ShownBit = 0x1, OutOfRangeBit = 0x2, OffDiscBit = 0x4, DirtyBit = 0x8;
  enum HeightBand : int32_t { Below = 0, Level = 1, Above = 2 };

  MapMarker();
  MapMarker(const MapMarker&) = delete;
  MapMarker& operator=(const MapMarker&) = delete;

  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the marker when the count falls below 1.
  static void Release(MapMarker* marker);

  // The link is live, attached and its attachment valid.
  bool IsTracking() const;
  // The evaluated attachment's translation; false when it cannot be evaluated.
  bool GetPosition(Float3* out) const;
  // True when the ground position moved beyond the threshold (and is
  // stored), else the dirty bit.
  bool RefreshGroundPosition();
  // The same with the position the widget evaluated this update (inline:
  // it is the whole per-marker work of a still map).
  bool RefreshGroundPosition(const Float3& position) {
    if (groundPosition.y != 0.0f) groundPosition.y = 0.0f;  // no store to a still marker's line
    const float dx = position.x - groundPosition.x, dz = position.z - groundPosition.z;
    if (dx * dx + dz * dz > map_hud::ChangeThreshold) {
      groundPosition = {position.x, 0.0f, position.z};
      return true;
    }
    return (flags & DirtyBit) != 0;
  }
  void Show();
  void Hide();
  // Clears the dirty bit with a refresh of the icon, then places the icon.
  void ApplyPlacement(const Float2& placement, bool placed);
  void PostEnteredMap();
  void PostLeftMap();
  // Stores the difference and, when the band changes, posts the change.
  void SetHeightDifference(float difference, float threshold);
  // True when the marker is to be skipped: out of range or too far in height.
  bool CheckRange(float distance, bool heightFar);
  // The marker's icon, null when its object is no icon.
  MarkerIcon* Icon() const;

  // What every update reads comes first: one cache line for a still marker.
  uint32_t flags = ShownBit | DirtyBit;
  Float3 groundPosition;
  ScriptRef link;
  ScriptRef icon;
  std::atomic<int32_t> refCount{1};
  float weight = -1.0f;
  float heightDifference = 0.0f;
  int32_t heightBand = Level;
  WeakRef weakSelf;  // the marker's own script object: the target of its events
  int32_t id;

 private:
  // Releases the icon, the link and the weak self-reference, in this order.
  ~MapMarker();
  TransformAttachment* Attachment() const;
  void Post(uint32_t member, const float* difference, int32_t band);
};

class MapWidget : public UiWidget {
 public:
  static constexpr uint32_t ClassHash = 0x21cc483eu;

  MapWidget();
  ~MapWidget() override;

  void Update() override;
  // The widget's placement rule: true when the marker lies inside the disc.
  // `placement` holds the default placement on entry and is left as it is
  // when the bearing cannot be measured.
  virtual bool ComputePlacement(float distance, const Float3& heading, const Float3& centre,
                                const Float3& markerPosition, Float2* placement);
  // The heading and centre of this frame; false without a live view source
  // or heading source (the widget then has no frame to show).
  bool GetFrame(Float3* heading, Float3* position) const;
  // Steps 3 to 10 of a marker that moved or is dirty, with its evaluated
  // position and the centre on the ground (its height cy apart).
  void UpdateMarker(MapMarker* marker, Float3 position, const Float3& heading, const Float3& centre, float cy);

  float range = 30.0f;
  float heightThreshold = 0.0f;
  float radius = 100.0f;
  ScriptRef markers;
  ScriptRef followedLink;
  ScriptRef headingSource;
  ScriptRef viewSource;
  ScriptRef mapImage;
  ScriptRef rotatingElement;
  float scale = 1.0f;
  float heightBandThreshold = 0.5f;
  Float3 lastPosition;
  Float3 lastHeading;
};

// The marker behind an object of the marker class; null for every other
// object.
MapMarker* MapMarkerOf(ScriptObject* object);
MapWidget* MapWidgetOf(ScriptObject* object);

// How many marker events were posted since start.
int64_t MapMarkerEventsPosted();

// The classes' registration (least binders: native parts, the instance hook
// and, for the marker, its three script members) and release.
void LoadMapWidgetClass(ScriptClass* scriptClass);
void LoadMapMarkerClass(ScriptClass* scriptClass);
void ReleaseMapWidgetClass();
void ReleaseMapMarkerClass();
ClassRef MapWidgetClass();
ClassRef MapMarkerClass();
struct ScriptBindingTable;
ScriptBindingTable* GetMapWidgetTable();
ScriptBindingTable* GetMapMarkerTable();

}  // namespace engine
