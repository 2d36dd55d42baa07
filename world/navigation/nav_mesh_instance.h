#pragma once
// The loaded navigation mesh: a job node that owns the library objects built
// from one data resource and steps the library world once per frame, picking
// the next world section at the start of each service cycle and servicing at
// most 80 tracked objects a frame. The queries read it from the module's
// world record (its current mesh).
#include <cstdint>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/sync.h"
#include "world/navigation/nav_types.h"

namespace engine {

// A navigation data resource: the library blobs (mesh, object table,
// mediator) and the build settings block.
class NavDataResource : public CountedObject {
 public:
  struct Settings {
    float cellSize = 0.25f;
    float agentRadius = 0.4f;
  };
  nav::NavResourceBlobs blobs;
  Settings settings;

  // A resource from a resource file's bytes; null when they do not parse.
  static NavDataResource* FromBytes(const void* bytes, size_t size);
};

// Objects the world steps: virtual slot 1 gives the library object (or
// null), slot 2 runs before the library steps, slot 3 after. The weak block
// lets the service list notice an object that died.
class NavTrackedObject {
 public:
  virtual ~NavTrackedObject();
  virtual nav::NavSteppedObject* GetLibraryObject() = 0;
  virtual void BeforeStep() {}
  virtual void AfterStep() {}
  WeakRefBlock** WeakBlockSlot() { return &weakBlock; }

  WeakRefBlock* weakBlock = nullptr;
};

// What the build keeps of a navigation object beyond the members read by
// id: where it stands and its cost range.
struct NavObjectSubRecord {
  Float3 position{0.0f, 0.0f, 0.0f};
  float costLow = 0.0f;
  float costHigh = 0.0f;
};

// A navigation object as the module reads it by type and packed index.
struct NavObjectEntry {
  InternedString name;
  uint8_t flag = 0;
  uint32_t idWord = 0;
  int32_t firstLink = -1;
  uint32_t secondLink = 0;
  NavObjectSubRecord sub;
};

// The navigation object table: a module object with a library header word,
// the records copied from the resource's second blob, one array of entries
// per record type, and the library's table (counted) for the lookups by id.
class NavObjectTable : public nav::LibraryObject {
 public:
  static constexpr int32_t TypeCount = nav::NavObjectTypeCount;
  NavObjectTable() { referenceWord = nav::OwnObjectWord; }
  ~NavObjectTable() override;
  // Takes a count of the loaded table; false when memory runs out.
  bool Fill(nav::NavObjectData* data);
  // By id (low 20 bits): -1 for an unknown one.
  int32_t GetType(uint32_t id) const;
  int32_t GetIndex(uint32_t id) const;
  bool GetPoints(uint32_t id, Vector4 rows[3]) const;
  bool GetEndPointsType2(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const;
  bool GetEndPointsType5(uint32_t id, const Vector4& position, Vector4* first, Vector4* second) const;
  // The entry of a type and packed index; null outside the table.
  const NavObjectEntry* Entry(int32_t type, int32_t packedIndex) const;

  EngineArray records;  // nav::NavObjectRecord
  std::vector<NavObjectEntry> byType[TypeCount];
  nav::NavObjectData* data = nullptr;
};

// What the tracking passes read of a mesh: the marker points, per region
// of the mesh the markers seen from it and the candidate markers with
// their entries (entries[i] belongs to candidates[i]), and the cost limit of
// the reachability search. Marker indices index the markers a tracker made
// from the points.
struct NavRegionEntry {
  uint32_t value = 0;
  float a = 0.0f;
  float b = 0.0f;
  uint8_t flag = 0;
};
struct NavRegionRecord {
  EngineArray seen;        // i16
  EngineArray candidates;  // i16
  EngineArray entries;     // NavRegionEntry
};
struct NavTrackingData {
  EngineArray markerPoints;  // Float3
  EngineArray regions;       // NavRegionRecord
  float reachDistance = 10.0f;
  NavTrackingData() = default;
  NavTrackingData(const NavTrackingData&) = delete;
  NavTrackingData& operator=(const NavTrackingData&) = delete;
  ~NavTrackingData() { Clear(); }
  void Clear();
};

class NavMeshInstance : public JobNode {
 public:
  explicit NavMeshInstance(NavDataResource* resource);
  ~NavMeshInstance() override;

  void Run() override { Step(); }
  void Prepare() override { SetupDependencies(); }

  void Step();
  // The instance runs after the frame's update node (FrameUpdateNode), so
  // it steps the world on what the frame's update wrote.
  void SetupDependencies();
  void AddTrackedObject(NavTrackedObject* object);
  void RemoveTrackedObject(NavTrackedObject* object);
  const NavDataResource::Settings* GetDataSettings() const;
  // Steps 3a and 3b of a cycle: the next ready section in rotating order.
  void SelectNextSection();

  bool IsLoaded() const { return meshInstance != nullptr; }
  const nav::NavLayerTable* LayerTable() const { return world != nullptr ? &world->layerTable : nullptr; }

  Mutex lock;
  nav::NavMeshInstanceObject* meshInstance = nullptr;
  nav::NavQueryMediator* queryMediator = nullptr;
  NavObjectTable* objectTable = nullptr;
  nav::NavSection* sectionObject = nullptr;
  nav::NavLibraryWorld* world = nullptr;
  nav::NavWorldListener* linkListener = nullptr;
  nav::NavSection* currentSection = nullptr;
  nav::NavStepper* stepper = nullptr;
  NavDataResource* dataResource = nullptr;
  EngineArray trackedObjects;  // NavTrackedObject*
  NavTrackingData tracking;
  nav::NavWorldListener* tableListener = nullptr;
};

// The module-global service list ({WeakRef} to the tracked objects of the
// current cycle), its cursor and the last chosen section; they outlive
// instances.
struct NavServiceState {
  static int32_t Cursor();
  static int32_t Count();
  static int32_t LastSection();
  // Empties the list and zeroes the cursor and rotation (module shutdown).
  static void Reset();
};

// The mesh instance of the module's world when it has a loaded mesh.
NavMeshInstance* GetLoadedMeshInstance();
// The tracking data of the module's current mesh (the world's runtime
// whether or not its library mesh loaded); null without one.
NavTrackingData* GetNavRegionTable();

}  // namespace engine
