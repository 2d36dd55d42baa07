#pragma once
// The navigation module's shared records: counted, shared between script
// objects, jobs and registries, destroyed member by member in a fixed order
// when the last holder lets go. Also the holders that tie records to script
// objects, the world's table of built meshes, the module's small containers
// (bounded item sets behind VM handles, build-element arrays) and the growth
// rule of its chained maps.
#include <cstdint>
#include <new>

#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/atomics.h"
#include "engine/callable.h"
#include "engine/hash_map.h"
#include "engine/memory.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "platform/navmesh/navmesh_agents.h"
#include "platform/scriptvm/vm_handle.h"
#include "engine/script/values/script_object.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navbuild/nav_links.h"
#include "world/navigation/nav_build_settings.h"
#include "world/navigation/nav_constants.h"
#include "world/navigation/nav_types.h"

namespace engine {

class ObjectListJob;
class NavMeshInstance;
class ByteStream;
class Scene;
struct NavGeometrySource;


struct NavMeshLocation {
  Float3 position = NavUnsetPoint;
  int32_t face = -1;
};

// ---------------------------------------------------------------------------
// Counted records

// Records are made with NewNavRecord (count 1) and let go with
// ReleaseNavRecord: at zero their members go in the record's release order
// (its destructor) and the memory is freed. A registered record first posts
// its removal to its registry and is freed when the registry applied it.
// A record that a frame job may be running (it says so with
// FreedAfterFrameGraph) is freed once the running frame graph is over.
template <class R>
R* NewNavRecord() {
  // Engine memory with the record's own alignment (job-node records are
  // over-aligned).
  void* memory = EngineAlloc(sizeof(R), alignof(R));
  return memory != nullptr ? ::new (memory) R() : nullptr;
}

template <class R>
void DestroyNavRecord(void* record) {
  static_cast<R*>(record)->~R();
  EngineFree(record);
}

template <class R>
void ReleaseNavRecord(R* const* slot) {
  R* record = slot != nullptr ? *slot : nullptr;
  if (record == nullptr) return;
  if constexpr (requires { record->refCount; }) {
    if (AtomicDecrement(&record->refCount) > 0) return;
  } else {
    if (AtomicDecrement(&record->count) > 0) return;
  }
  if constexpr (requires { R::Registry(); }) {
    if (ObjectListJob* registry = R::Registry()) {
      R::PostRemoval(registry, record, &DestroyNavRecord<R>);
      return;
    }
  }
  if constexpr (requires { R::FreedAfterFrameGraph; }) {
    ReleaseAfterFrameGraph(record, &DestroyNavRecord<R>);
    return;
  }
  DestroyNavRecord<R>(record);
}

template <class R>
void AddNavRecordRef(R* record) {
  if (record != nullptr) AtomicIncrement(&record->count);
}

// The common member kinds and their release rules.
void ReleaseWeak(WeakRef* ref);                 // the block's count; null after
void ReleaseClearingWeak(WeakRef* ref);         // clears the target first
void ReleaseAttachment(TransformAttachment** slot);

// {object, node name, second object, attachment}, released attachment,
// second object, name, object.
struct NavHandleRecord {
  ScriptRef object;
  EngineString nodeName;
  ScriptRef secondObject;
  TransformAttachment* attachment = nullptr;

  NavHandleRecord() = default;
  NavHandleRecord(const NavHandleRecord& other);
  NavHandleRecord& operator=(const NavHandleRecord&) = delete;
  ~NavHandleRecord() { Destroy(this); }
  static void Destroy(NavHandleRecord* record);
};

// Built meshes by name; the table holds one count of each record.
// A built mesh of the table is a navigation build result (its arrays and
// the digest of its build); the record's name stays findable.
using NavMeshRecord = NavBuildResult;
using NavMeshTable = EngineStringMapOf<NavMeshRecord*>;
// The slot of the key's record, inserted (null) when missing; null when
// memory runs out.
NavMeshRecord** NavMeshTableFindOrInsert(NavMeshTable* table, const EngineString& key);
// Releases every record and empties the table.
void NavMeshTableClear(NavMeshTable* table);
// The growth rule of the module's chained maps after an insertion: 17
// buckets for the first, then NextPrime(4 x buckets) below 10,000 buckets
// and NextPrime(2 x buckets) from there, whenever twice the entry count
// exceeds the bucket count. True when the map was rehashed.
template <class Map>
bool GrowChainedMap(Map* map) {
  const uint32_t buckets = map->BucketCount();
  if (buckets == 0) return map->Rehash(17);
  if (static_cast<uint64_t>(map->Count()) * 2 <= buckets) return false;
  return map->Rehash(NextPrime(buckets < 10000 ? 4 * buckets : 2 * buckets));
}

struct NavWorldState {
  int32_t count = 1;
  WeakRef owner;
  CallbackList<void(void*)> meshSetCallbacks;
  CallbackList<void(void*)> meshClearedCallbacks;
  // Objects whose geometry the rebuild takes into account (engine objects
  // whose first member is their weak block); one count each.
  EngineArray trackedObjects;  // WeakRef
  EngineArray scriptRefs;      // ScriptRef of the script meshes the rebuild gathers
  NavGeometrySource* geometrySource = nullptr;  // what the loaded mesh was built from
  NavMeshInstance* meshRuntime = nullptr;  // the loaded mesh; not owned by the record
  NavMeshTable meshTable;  // stored and built navigation data by name
  EngineArray elements;  // 176-byte generated elements
  uint8_t enabled = 0;           // the rebuild triggers act only when set
  uint8_t autoRebuild = 0;       // tracked-object changes request a rebuild
  uint8_t rebuildRequested = 0;  // set by requests, cleared by a rebuild
  NavGeometrySource* pendingSource = nullptr;
  ~NavWorldState();

  // The rebuild from scene geometry (nav_rebuild.cpp); main thread only.
  static void Rebuild(NavWorldState* world, Scene* scene, NavGeometrySource* source, bool allowFallback);
  static void RebuildOrDefer(NavWorldState* world, NavGeometrySource* source);
  static void RunRebuildTrigger(NavWorldState* world, bool allowFallback);
  static void RebuildCurrent(NavWorldState* world);
  static void ForgetSource(NavWorldState* world, NavGeometrySource* source);
  static void RemoveInstance(NavWorldState* world, NavGeometrySource* source);
  // Live script meshes only, once each; a change requests a rebuild when
  // auto rebuild is on.
  static bool AddScriptMesh(NavWorldState* world, const ScriptRef& mesh);
  static bool RemoveScriptMesh(NavWorldState* world, const ScriptRef& mesh);
  static void GetSourceScriptObject(NavWorldState* world, ScriptRef* out);
  // The stored data of that name, counted for the caller; files are read
  // for names other than the two constant ones. Null when there is none.
  static NavMeshRecord* LoadDataResource(NavWorldState* world, const EngineString& name);
  // Empty without a data folder or when the names make no plain file name.
  static EngineString FormatDataFileName(std::string_view sceneName, std::string_view sourceName, bool firstSuffix);
  // Reads stored data from the bytes as the primary resource.
  static void LoadPrimaryResource(NavWorldState* world, const void* bytes, size_t size);
  static void RebuildTriggerA();
  static void RebuildTriggerB();
  // Reads a stream (at most NavMaxDataFileBytes) as the primary data of
  // the module's world; the two words are not read. Answers 0.
  static int32_t LoadResourceCallback(uint32_t, uint32_t, ByteStream* stream);
  // Base plus added faces of layer 0 of the loaded mesh; 0 without one.
  static int32_t GetFaceCount();

  // Operations on the module's world; without one they do nothing and
  // answer null, 0 or false. Main thread only.
  static NavMeshInstance* GetMesh();
  static bool HasMesh();
  static void SetEnabled(uint8_t value);
  static void RequestRebuild(uint8_t force);
  // Once per object; a change requests a rebuild when auto rebuild is on.
  static void AddTrackedObject(void* object);
  static void RemoveTrackedObject(void* object);
  static int32_t TrackedObjectCount();
};
using NavWorld = NavWorldState;

// The module's world record (made at start-up, released at shutdown; tests
// and tools may install their own).
NavWorldState* GetNavWorldState();
void SetNavWorldState(NavWorldState* world);


// The native part of an observer.
struct NavObserverRecord {
  int32_t count = 1;
  WeakRef owner;  // a clearing block
  WeakRef first;
  WeakRef second;
  NavHandleRecord handle;
  float minRange = 0.0f;
  float maxRange = 0.0f;
  float searchRadius = 3.0f;
  uint8_t silent = 0;
  uint8_t spare = 0;
  Float3 axis = NavUpAxis;
  NavMeshLocation anchor;
  NavMeshLocation location;
  uint8_t tracked = 0;
  int32_t region = -1;
  ~NavObserverRecord();
};

struct NavWeakPair {
  int32_t count = 1;
  WeakRef first;
  WeakRef second;
  float a = 0.0f, b = 0.0f;
  ~NavWeakPair();
};

struct NavPathNode {
  int32_t count = 1;
  int32_t outline;  // unset: the link-graph code writes it
  ScriptRef segment;
  ScriptRef next;
  ScriptRef prev;
  ~NavPathNode();
};

struct NavRefPair {
  int32_t count = 1;
  ScriptRef first;
  ScriptRef second;
  ~NavRefPair();
};

// The link a path point starts: its object's weak block, key and index.
struct NavLinkRef {
  WeakRef block;
  uint64_t key = 0;
  int32_t index = -1;
  // The block's object is alive, the key set and the index not negative.
  bool IsValid() const { return block.Get() != nullptr && key != 0 && index >= 0; }
};

// A point of a path: where it is, how far before it a follower switches to
// the next one, the link it starts and the segment to the next point (kept
// by NavPointList::SetPoint). Copies count the link block.
struct NavPathPoint {
  Float3 position;
  float switchDistance = 0.0f;
  uint8_t flag = 0;
  NavLinkRef link;
  float turn = 0.0f;
  float segmentLength = 0.0f;
  float distance = 0.0f;
  Float3 direction = NavUnsetPoint;
  bool operator==(const NavPathPoint& other) const;
};
static_assert(sizeof(NavPathPoint) == 0x48, "path points are 72 bytes");
using NavPointEntry = NavPathPoint;  // the name of a point in a point set
inline constexpr uint32_t NavPathPointWord = 0x8000048u;

// Engine arrays of path points: the elements are built and destroyed here.
// False when memory runs out (nothing appended then).
bool AppendNavPathPoints(EngineArray* points, const NavPathPoint* from, int32_t count);
void ClearNavPathPoints(EngineArray* points);
inline void FreeNavPathPoints(EngineArray* points) {
  ClearNavPathPoints(points);
  points->Free();
}

// The crossed edges of a path and whether their usage is counted.
struct NavPathUsage {
  EngineArray edgeIds;  // i32
  uint8_t applied = 0;
  ~NavPathUsage() { edgeIds.Free(); }
};

// The native part of a script path: its points, the edges it crosses and
// the target its last point may follow.
struct NavPointSet {
  int32_t count = 1;
  EngineArray points;  // NavPathPoint
  NavPathUsage usage;
  TransformAttachment* attachment = nullptr;  // the target, counted

  NavPointSet() = default;
  NavPointSet(const NavPointSet&) = delete;
  NavPointSet& operator=(const NavPointSet&) = delete;
  ~NavPointSet();
  int32_t PointCount() const { return points.count; }
  NavPathPoint* At(int32_t i) const { return &ArrayAt<NavPathPoint>(points, i); }
  bool AddPoint(const Float3& position, float value);
  // Appends a default point; the new count (unchanged when memory ran out).
  int32_t AppendPoint(const Float3& position, float switchDistance);
  // Clears the points and lets the target go (edge ids stay).
  void Clear();
  // A new edge list: the vertices with their clearance as switch distance.
  void AppendVertices(const NavPathVertex* vertices, int32_t count);
  void AppendPathVertices(const NavPathVertex* vertices, int32_t count);
  // The other path's points (its first left out when it repeats this path's
  // last without a link), edge ids and target.
  void AppendPath(const NavPointSet& other);
  // A new path of points [from, from + size) with the matching edge ids;
  // `last` gives it the target. Null when memory runs out.
  NavPointSet* MakeChunk(int32_t from, int32_t size, bool last) const;
  bool GetPoint(int32_t i, Float3* out) const;
  bool SetSwitchDistance(int32_t i, float value);
  void SetPosition(int32_t i, const Float3& position) { At(i)->position = position; }
  // n + 1 points afterwards; n below -1 leaves the path as it is.
  void Resize(int32_t n);
  void CopyTail(NavPointSet* destination, int32_t from) const;
  float GetLength() const;
  // Takes a count of the attachment (null clears the target).
  void SetTarget(TransformAttachment* target);
  void TakeEdgeIds(EngineArray* ids);
};
using NavPath = NavPointSet;

struct NavLinkRecord {
  int32_t count = 1;
  WeakRef owner;
  ScriptRef refs[4];
  uint8_t flag = 0;
  int32_t value = 0;
  NavPointSet* result = nullptr;
  ~NavLinkRecord();
};

struct NavLinkList {
  int32_t count = 1;
  EngineArray requests;  // NavLinkRecord*
  ~NavLinkList();
};

using NavMotionParameters = nav::NavMotionParameters;
using NavMovementParams = NavMotionParameters;

// The native part of the movement settings class: one parameter object of
// the library (null when its allocation failed), and whether each turn
// value was once set in turn mode 1 (nav_movement_settings.cpp).
struct NavLibraryRef {
  int32_t count = 1;
  NavMotionParameters* parameters = nullptr;
  uint8_t turnSpeedSet = 0;
  uint8_t turnRateSet = 0;
  NavLibraryRef();
  ~NavLibraryRef();

  // Extents: lanes 0 and 2 (horizontal) or 1 (vertical) of the maximum
  // become v x the half factor, of the minimum its negation.
  void SetHorizontalExtent(float v);
  void SetVerticalExtent(float v);
  // Turn values belong to turn mode 1: in another mode a setter refuses
  // (level 5, script error) and a getter answers NeutralTurnValue, raising
  // the error once a value was set in mode 1. Negative values are dropped.
  float GetTurnSpeed() const;
  void SetTurnSpeed(float v);
  float GetTurnRate() const;
  void SetTurnRate(float v);
  // 1 and 2 are kept; anything else stores 0.
  void SetTurnMode(int32_t mode);
  // Speed, acceleration and turning from a top speed, an acceleration and a
  // turn radius (0 or less: turning as fast as the speed allows).
  void Configure(float maxSpeed, float acceleration, float turnRadius);
  float TurnTime(float amount) const;

  static constexpr float HalfFactor = 0.5f;
  static constexpr float SlowFactor = 0.01f;
  // What a turn getter answers outside turn mode 1.
  static constexpr float NeutralTurnValue = 1.0f;
};
using NavMovementSettings = NavLibraryRef;

// The native part of a position probe, which locates the object it is
// bound to with a cache of its own (the locator of the queries).
struct NavLocateRecord {
  int32_t count = 1;
  WeakRef owner;
  float radius = 3.0f;  // the search extent
  ScriptRef object;
  NavLocationCache cache;  // pinned flag, anchor (NavUpAxis), last location

  // Locates the object through its parent attachment.
  bool Locate(NavLocation* out);
  bool IsOnMesh();
  ~NavLocateRecord();
};
using NavLocator = NavLocateRecord;

struct NavParamRecord {
  int32_t count = 1;
  WeakRef owner;
  float values[9] = {0.55f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f};
  uint8_t flag = 1;
  ~NavParamRecord();
};

// A bounded set of items (edge records) with its box.
struct NavBoundedItems {
  EngineArray items;
  float min[3] = {2000000.0f, 2000000.0f, 2000000.0f};
  float max[3] = {-2000000.0f, -2000000.0f, -2000000.0f};
};
// A counted handle in the VM's handle table whose target is a bounded set.
struct NavItemsHandle {
  NavBoundedItems* record = nullptr;
  int32_t slot = -1;
  // A new set under a fresh handle (count 1); false when memory runs out.
  bool Create();
  // Adds a count to the source first, then releases the old one.
  void Assign(const NavItemsHandle& source);
  // One count less; the last one frees the set. The record pointer goes.
  void Release();
};

// Registered records: their registry runs them every frame.
struct NavLibraryRecord {
  int32_t count = 1;
  WeakRef owner;
  ScriptRef object;
  void* resource = nullptr;  // library object
  int32_t updates = 0;
  ~NavLibraryRecord();
  static ObjectListJob* Registry();
  static void PostRemoval(ObjectListJob* registry, void* record, void (*release)(void*));
};

struct NavRegisteredRecord {
  int32_t count = 1;
  WeakRef owner;
  ScriptRef object;
  float maxDistance = 1.0f;
  float maxAngle = 60.0f;
  NavItemsHandle edges;
  uint8_t side = 1;
  uint8_t kind = 1;
  uint8_t lastState = 0;
  int32_t updates = 0;
  ~NavRegisteredRecord();
  static ObjectListJob* Registry();
  static void PostRemoval(ObjectListJob* registry, void* record, void (*release)(void*));
};

// A new registered record, posted to its registry (when there is one).
NavLibraryRecord* NewNavLibraryRecord();
NavRegisteredRecord* NewNavRegisteredRecord();

// A path's points as a follower keeps them: segment lengths, running
// distances and directions kept by SetPoint; the version names one reset.
struct NavPointList {
  int32_t state = 0;  // 0 cleared, 1 reset, 2 recomputed
  int32_t version = -1;
  uint8_t flags = 0;  // bit 0: the last point leads back to point 1
  EngineArray points;  // NavPathPoint
  float totalLength = 0.0f;

  NavPointList() = default;
  NavPointList(const NavPointList&) = delete;
  NavPointList& operator=(const NavPointList&) = delete;
  ~NavPointList() { FreeNavPathPoints(&points); }
  bool Looping() const { return (flags & 1) != 0; }
  NavPathPoint* At(int32_t i) { return &ArrayAt<NavPathPoint>(points, i); }
  void Reset(const uint8_t* newFlags);
  void Clear();
  bool Append(const NavPathPoint& point);
  void SetPoint(int32_t i, const Float3& position);
  int32_t Recompute();
};

// Follows one version of a point list; an optional moving target places
// the last point.
struct NavPointFollower {
  int32_t followedVersion = -1;
  NavPointList list;
  int32_t current = -1;
  uint8_t finished = 1;
  TransformAttachment* target = nullptr;  // counted
  uint64_t spare = 0;

  NavPointFollower() = default;
  NavPointFollower(const NavPointFollower&) = delete;
  NavPointFollower& operator=(const NavPointFollower&) = delete;
  ~NavPointFollower();
  void Stop();
  void Restart();
  bool HasPoints() const { return list.points.count > 0; }
  uint8_t IsFinished() const { return finished; }
  bool IsCurrent() const { return followedVersion == list.version; }
  bool IsAtStart() const { return !list.Looping() && current == 0; }
  bool IsAtEnd() const { return !list.Looping() && current == list.points.count - 1; }
  NavPathPoint* Current();
  NavPathPoint* Next();
  NavPathPoint* Previous();
  void Advance();
  void SetCurrent(int32_t i);
  // Takes the caller's count of the attachment in every case.
  void AppendTargetPoint(TransformAttachment* attachment);
  void UpdateTargetPoint();
  bool IsNearRemainingPath(const Float3& point, float distance);
};

// Whether a second object stays in sight of a first along a clear corridor
// of the mesh, checked every SightInterval seconds.
struct NavLineOfSight {
  uint8_t enabled = 0;
  uint8_t visible = 0;
  TransformAttachment* a = nullptr;  // counted
  NavLocationCache cacheA;
  TransformAttachment* b = nullptr;  // counted
  NavLocationCache cacheB;
  float halfWidth = 0.5f;
  float timer = 0.0f;

  static constexpr float SightInterval = 0.2f;
  static constexpr float MaxSightDistanceSq = 2500.0f;
  static constexpr float SightExtent = 3.0f;

  NavLineOfSight() = default;
  NavLineOfSight(const NavLineOfSight&) = delete;
  NavLineOfSight& operator=(const NavLineOfSight&) = delete;
  ~NavLineOfSight() { Clear(); }
  // Takes the caller's counts of both attachments.
  void Set(TransformAttachment* first, TransformAttachment* second, float width);
  void Clear();
  void Update(float dt);
};

enum class NavSteerResult : uint8_t { Skipped, TargetLost, Moving, Arrived };

// The native part of an agent that walks a path: registry 2 runs Update
// every frame on the workers while FollowPath and Stop run on the script
// thread; `lock` keeps a frame on one whole path.
struct NavPathFollower {
  int32_t count = 1;
  WeakRef owner;
  NavPointFollower follower;
  NavLineOfSight sight;
  float remainingDistance = 0.0f;
  EngineString name;
  NavPointSet* path = nullptr;  // counted; its edge usage is applied while followed
  NavHandleRecord handle;       // its attachment places the agent
  void* ownerWord = nullptr;
  float speedFactor = 0.0f;
  // Speed ramps: backward value, forward value, backward distance, forward distance.
  float limits[4] = {-1.0f, 1.0f, -2.0f, 2.0f};
  int32_t updates = 0;
  Mutex lock;

  // Tuning of the waypoint switch.
  static constexpr float WaypointTolerance = 0.01f;
  static constexpr float TinyEpsilon = 1e-8f;
  static constexpr float AlignmentThreshold = 0.999f;
  static constexpr float HalfFactor = 0.5f;
  static constexpr float RampTolerance = 1e-4f;

  // One frame: Steer under the lock, then the move, arrived or target-lost
  // event for the script.
  void Update();
  // The frame's heading towards the current waypoint (the forward axis once
  // the path ends); the caller holds `lock`.
  NavSteerResult Steer(float dt, Float3* heading);
  // Takes a count of the path (null or dead: the agent stops).
  void FollowPath(NavPointSet* newPath);
  void Stop();
  void OnPathInvalidated();
  void UpdateSpeed(float stop);
  // A new path record of the agent's points (count 1); null without points.
  NavPointSet* CopyPoints();
  // What the agent answers about itself: the owner word, the agent type's
  // name, the distance left along its path, and 0 for its empty slot.
  void* GetOwner() const { return ownerWord; }
  static void GetTypeName(EngineString* out) { *out = EngineString(TypeName); }
  void GetRemainingDistance(float* out) const { *out = remainingDistance; }
  static int32_t None() { return 0; }
  static constexpr const char* TypeName = "NavAgent";
  ~NavPathFollower();
  static ObjectListJob* Registry();
  static void PostRemoval(ObjectListJob* registry, void* record, void (*release)(void*));
};
using NavAgent = NavPathFollower;  // the agent class's native part
// The switch plane of a waypoint (the corner construction of the update).
void ComputeNavSwitchPlane(const Float3& previous, const Float3& current, const Float3& next, float distance,
                           Float3* point, Float3* normal);
NavPathFollower* NewNavPathFollower();
struct NavLibraryClient;  // the agent's record: nav_script_classes.h

class TriggerVolume;

// The native part of a tracker: a job node of its own (a pass every
// period) with the observers it relates, the markers it made and the
// volumes it watches. A pass runs on a worker while scripts add observers
// and volumes and read flags: the arrays are guarded by `lock`, which the
// pass and those natives take.
struct NavTrackingJob : JobNode {
  int32_t count = 1;
  WeakRef owner;
  float period = 0.1f;
  uint8_t active = 0;
  float countdown = 0.0f;
  EngineArray observers;  // NavObserverRecord*, counted
  EngineArray markers;    // ScriptRef of the NavMarker objects, in marker-point order
  EngineArray volumes;    // WeakRef to TriggerVolumes
  uint8_t volumesEvaluated = 0;
  Mutex lock;
  // Pairs of the last pass that nothing else held, made over by the next.
  EngineArray sparePairs;  // NavWeakPair*

  NavTrackingJob();
  ~NavTrackingJob() override;
  // Adds the observer's record once (counted, tracked flag set); removal
  // swaps with the last and drops the count.
  bool AddObserver(NavObserverRecord* observer);
  bool RemoveObserver(NavObserverRecord* observer);

  // The frame function: a pass every period while active and a mesh is
  // loaded, and the job's dependencies (the loaded mesh and the fixed node).
  void Run() override;
  void Prepare() override;
  void RunFrame(float frameDelta);
  void Update(float frameDelta);
  void LocateMarkers();
  void LocateObservers();
  void EvaluateVolumes();
  bool IsInsideVolume(const Float3& point) const;
  // False when the volume is already (add) or not (remove) in the list.
  bool AddVolume(TriggerVolume* volume);
  bool RemoveVolume(TriggerVolume* volume);
};

// The native part of an updater: an indexed job node (worker queue, not
// registered until made by NewNavUpdateJob). Its destruction first asks for
// its removal, so whoever still reads the node sees it going; the indexed
// base then takes it out of the frame scheduler's lists before the memory
// goes.
// As a link detector (nav_link_detector.h): refs are the probe entity, the
// facing entity and the probe offset vector; values the probe size, the
// maximum distance and the edge margin; `index` the category set (-1 all);
// `flag` whether the last run found a link. Scripts write the properties
// under `lock`; the run copies them under it.
struct NavUpdateJob : IndexedJobNode {
  int32_t count = 1;
  WeakRef owner;
  ScriptRef refs[3];
  float values[3] = {1.0f, 1.0f, 0.5f};
  int32_t index = -1;
  uint8_t flag = 0;
  Mutex lock;

  NavUpdateJob();
  ~NavUpdateJob() override;
  void Run() override;
  void Prepare() override;
  // Its node may be running when the script lets go of it.
  static constexpr bool FreedAfterFrameGraph = true;
};
using NavLinkDetector = NavUpdateJob;
// A new updater record registered as an indexed node (count 1).
NavUpdateJob* NewNavUpdateJob();

// The native part of a placed object: a navigation link joining places of
// the mesh that the mesh itself does not join. Registered links add user
// half-edges tagged with their link tag (nav_link_registry.h).
struct NavVolumeRecord {
  int32_t count = 1;
  WeakRef self;  // a clearing block
  WeakRef owner;
  WeakRefBlock* weakBlock = nullptr;  // what the link registry's entries refer to
  ScriptRef refs[5];  // end objects A..D, then the settings object
  int32_t id = -1;    // registration index; -1 = not registered
  NavLink link;       // input points A..D, resolved points A..D, options
  int32_t state = 0;  // the last state told to the link listener
  float tuning[2] = {0.0f, 0.0f};  // two plain values scripts keep with the link
  ~NavVolumeRecord();
};
using NavPlacedObject = NavVolumeRecord;

// Values held inline by holders.
// One step of a corner walk (nav_corner_walk.h): vectors are the
// direction, V1, V2, V4 and V3; then distance and turn, the status, the
// links met ({position, id} entries) and the walk's reference height.
struct NavRouteStepEntry {
  float position[4];
  uint32_t id;
};
struct NavRouteResult {
  Float3 vectors[5] = {NavExtentVector, NavExtentVector, NavExtentVector, NavExtentVector, NavExtentVector};
  float distance = 0.0f;
  float turn = 0.0f;
  int32_t kind = 6;
  struct {
    void* data = nullptr;
    int32_t size = 0;
    uint32_t capacityWord = 0x80000000u;
  } items;
  float unset = NavUnsetFloat;
  NavRouteResult() = default;
  // A copy owns a copy of the entries.
  NavRouteResult(const NavRouteResult& other);
  NavRouteResult& operator=(const NavRouteResult&) = delete;
  ~NavRouteResult();
  // Room for n entries (keeping those held); false when memory runs out.
  bool ReserveEntries(int32_t n);
  NavRouteStepEntry* Entries() const { return static_cast<NavRouteStepEntry*>(items.data); }
};
using NavCornerStep = NavRouteResult;
// One link or object met on a step: position and points 0..3, the link
// (not counted; null for an object), the object's type (127 for a link),
// its height above the position, its name.
struct NavRouteStep {
  Float3 vectors[5] = {NavExtentVector, NavExtentVector, NavExtentVector, NavExtentVector, NavExtentVector};
  NavVolumeRecord* link = nullptr;  // never read after the fill: see linkIndex
  int32_t kind = 127;
  int32_t linkIndex = -1;  // the registry entry the link is found by again
  float unset = NavUnsetFloat;
  EngineString name;
};
using NavPathObjectInfo = NavRouteStep;

// The native part of a script object that shares a record: releases it by
// the record's rule when it goes.
template <class R>
struct NavRecordHolder {
  R* record = nullptr;
  explicit NavRecordHolder(R* r = nullptr) : record(r) {}
  NavRecordHolder(const NavRecordHolder&) = delete;
  NavRecordHolder& operator=(const NavRecordHolder&) = delete;
  ~NavRecordHolder() {
    ReleaseNavRecord(&record);
    record = nullptr;
  }
};

}  // namespace engine
