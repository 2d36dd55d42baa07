#pragma once
// The loaded navigation mesh: a job node that owns the library objects built
// from one data resource and steps the library world once per frame, picking
// the next world section at the start of each service cycle and servicing at
// most 80 tracked objects a frame. The queries read it from the module's
// world record (its current mesh).
#include <cstdint>

#include "core/jobs/job_node.h"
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

// The navigation object table: a module object with a library header word
// and the records copied from the resource's second blob.
class NavObjectTable : public nav::LibraryObject {
 public:
  NavObjectTable() { referenceWord = nav::OwnObjectWord; }
  ~NavObjectTable() override;
  bool Fill(const nav::NavObjectData& data);
  EngineArray records;  // nav::NavObjectRecord
  EngineArray types, indices, ends, spare;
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
  // The instance runs after the engine's frame node (SetFramePrerequisite).
  void SetupDependencies();
  void AddTrackedObject(NavTrackedObject* object);
  void RemoveTrackedObject(NavTrackedObject* object);
  const NavDataResource::Settings* GetDataSettings() const;
  // Steps 3a and 3b of a cycle: the next ready section in rotating order.
  void SelectNextSection();

  bool IsLoaded() const { return meshInstance != nullptr; }
  const nav::NavLayerTable* LayerTable() const { return world != nullptr ? &world->layerTable : nullptr; }

  // The node the instances run after; null for none.
  static void SetFramePrerequisite(CoreJobNode* node);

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
