#pragma once
// The sector indicator: a map widget that also sorts its tracked markers
// into angular sectors around the map's centre. Each update sums, per
// sector and per distance band (near, far, and one centre band for markers
// closer than the near radius), the weights of the markers inside it, notes
// which markers are new and which left, classifies each band as empty,
// present below, level or above, and posts the bands' and sectors' events
// as deferred calls: something entered, the last marker left, a band's sum
// or state changed. Icons are placed with a distance-dependent radius that
// has an inner zone around the centre.
//
// Sectors and bands are script objects; scripts make the sectors and put
// them in the widget's sector array, the widget makes its centre band.
#include <atomic>
#include <cstdint>

#include "engine/array.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"
#include "ui/hud/map_widget.h"

namespace engine {

struct ScriptBindingTable;

// Interpolation between two keys (ordered ascending, each keeping its
// value), without clamping; the lower key's value when the keys are closer
// than `minSpan`.
float KeyLerp(float k0, float v0, float k1, float v1, float x, float minSpan);

class SectorBand {
 public:
  static constexpr uint32_t ClassHash = 0xd34bacb7u;
  static constexpr uint32_t ChangedMember = 0xa4eaaf6bu;
  static constexpr uint32_t EnteredMember = 0xf6a1c952u;
  static constexpr uint32_t EmptiedMember = 0x478df8beu;
  static constexpr uint32_t WeightSumMethod = 0xa60ad181u;
  static constexpr uint32_t StateMethod = 0xa7efba5bu;
  enum State : int32_t { Empty = 0, Below = 1, Level = 2, Above = 3 };

  SectorBand() = default;
  SectorBand(const SectorBand&) = delete;
  SectorBand& operator=(const SectorBand&) = delete;
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(SectorBand* band);

  void BeginFrame();
  bool Add(int32_t id, float weight, float heightDifference, float tolerance, bool isNew);
  bool NoteLeft(int32_t id);
  void PostEvents();

  std::atomic<int32_t> refCount{1};
  WeakRef weakSelf;
  float weightSum = map_hud::UnsetWeightSum;
  float previousWeightSum = map_hud::UnsetWeightSum;
  int32_t state = Empty;
  int32_t previousState = Empty;
  float heightSum = 0.0f;
  int32_t enteredCount = 0;
  int32_t previousEnteredCount = 0;
  EngineArray ids;  // ascending i32
  EngineArray previousIds;
  int32_t leftCount = 0;

 private:
  ~SectorBand();
};

class MapSector {
 public:
  static constexpr uint32_t ClassHash = 0x5feb43f4u;
  static constexpr uint32_t EnteredMember = 0xf6a1c952u;
  static constexpr uint32_t EmptiedMember = 0x826c0392u;

  // Makes its two bands (none while the band class is not declared).
  MapSector();
  MapSector(const MapSector&) = delete;
  MapSector& operator=(const MapSector&) = delete;
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(MapSector* sector);

  void BeginFrame();
  bool Add(int32_t id, float angle, float distance, float weight, float heightDifference, float tolerance,
           bool isNew);
  bool NoteLeft(int32_t id);
  void PostEvents();
  // The bands behind the references; null when they are no live bands.
  SectorBand* Near() const;
  SectorBand* Far() const;

  std::atomic<int32_t> refCount{1};
  WeakRef weakSelf;
  float startAngle = map_hud::SectorStartAngle;
  float endAngle = map_hud::SectorEndAngle;
  float bandStart = 0.0f;
  float bandEnd = 0.0f;
  float outerLimit = 0.0f;
  ScriptRef nearBand;
  ScriptRef farBand;
  int32_t enteredCount = 0;
  int32_t previousEnteredCount = 0;
  float weightSum = map_hud::UnsetWeightSum;
  float previousWeightSum = map_hud::UnsetWeightSum;
  int32_t leftCount = 0;

 private:
  ~MapSector();
};

class SectorWidget : public MapWidget {
 public:
  static constexpr uint32_t ClassHash = 0x21f9a60bu;

  SectorWidget();
  ~SectorWidget() override;

  void Update() override;
  bool ComputePlacement(float distance, const Float3& heading, const Float3& centre, const Float3& markerPosition,
                        Float2* placement) override;
  // The live sectors of the array, in order (the scratch list is reused).
  void BeginFrame();
  void PostEvents();
  SectorBand* Centre() const;

  ScriptRef sectors;
  float nearRadius = map_hud::SectorNearRadius;
  float innerRadius = 0.0f;
  float farLimit = map_hud::SectorFarLimit;
  float heightTolerance = 0.0f;
  ScriptRef centreBand;
  EngineArray currentIds;  // ascending i32
  EngineArray previousIds;

 private:
  void CollectSectors();
  EngineArray live_;  // MapSector*, this update's
};

// How many band and sector events were posted since start.
int64_t SectorEventsPosted();

SectorBand* SectorBandOf(ScriptObject* object);
MapSector* MapSectorOf(ScriptObject* object);
SectorWidget* SectorWidgetOf(ScriptObject* object);

// The classes' registration and release; the band and the sector are
// finalized by their binders.
void LoadSectorBandClass(ScriptClass* scriptClass);
void LoadMapSectorClass(ScriptClass* scriptClass);
void LoadSectorWidgetClass(ScriptClass* scriptClass);
void ReleaseSectorBandClass();
void ReleaseMapSectorClass();
void ReleaseSectorWidgetClass();
ClassRef SectorBandClass();
ClassRef MapSectorClass();
ClassRef SectorWidgetClass();
ScriptBindingTable* GetSectorBandTable();
ScriptBindingTable* GetMapSectorTable();
ScriptBindingTable* GetSectorWidgetTable();

}  // namespace engine
