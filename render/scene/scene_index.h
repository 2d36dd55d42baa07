#pragma once
// The scene index: the loaded scene's objects (their bounds, flags and the
// owner's script object) in a uniform grid of cells, so that overlap queries
// look at the objects near their volume instead of at every object. Objects
// are named by 16-bit indices; an index is handed out again only after its
// object was removed, so a query never returns a removed object's index.
//
// The scene module owns the one index of the program: it becomes the overlap
// queries' scene when a world starts loading (a query during the load sees
// the objects added so far) and is emptied, and withdrawn, at the world's
// unload before destroyed objects are purged.
//
// Any thread; one lock guards the index.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "script/utility/scene_queries.h"

namespace engine {

class SceneIndex final : public script::OverlapScene {
 public:
  // 16-bit indices: the objects past this many are not indexed.
  static constexpr int32_t MaxObjects = 65535;
  static constexpr int32_t NotIndexed = -1;
  // An object over more cells than this sits in one list that every query
  // looks at, instead of in its cells.
  static constexpr int32_t MaxCellsPerObject = 64;
  static constexpr float DefaultCellSize = 8.0f;

  explicit SceneIndex(float cellSize = DefaultCellSize);
  ~SceneIndex() override;
  SceneIndex(const SceneIndex&) = delete;
  SceneIndex& operator=(const SceneIndex&) = delete;

  // The new object's index; NotIndexed for bounds that are not finite or
  // not ordered, and past MaxObjects objects (logged once until the index is
  // emptied, never wrapped to an index in use).
  int32_t Add(const ScriptRef& owner, const Float3& boundsMin, const Float3& boundsMax, uint32_t flags = 0);
  // False for an index without an object or bounds Add refuses.
  bool Move(int32_t index, const Float3& boundsMin, const Float3& boundsMax);
  bool SetFlags(int32_t index, uint32_t flags);
  bool Remove(int32_t index);
  // Removes every object.
  void Clear();
  int32_t Count() const;
  // The index of the first object the script object owns, or NotIndexed.
  int32_t IndexOf(const ScriptObject* owner) const;

  // The objects whose bounds overlap the box (touching counts), ascending.
  void QueryBox(const Float3& boxMin, const Float3& boxMax, std::vector<uint16_t>* out) const;

  // The overlap queries' view. A volume is a script object that owns an
  // object of the index; its object's bounds are the volume. Any other
  // volume overlaps nothing.
  void QueryVolume(const ScriptRef& volume, const phx::QueryFilter& filter, std::vector<uint16_t>* out) const override;
  bool ObjectAt(uint16_t index, script::OverlapCandidate* out) const override;
  bool VolumeOverlaps(const ScriptRef& volume, const Float3& boundsMin, const Float3& boundsMax) const override;

 private:
  struct CellRange {
    int32_t min[3];
    int32_t max[3];
    bool Equals(const CellRange& o) const;
    int64_t CellCount() const;
  };
  struct Object {
    Float3 boundsMin{}, boundsMax{};
    uint32_t flags = 0;
    WeakRef owner;
    const ScriptObject* ownerKey = nullptr;
    CellRange cells{};
    bool large = false;
    bool live = false;
  };

  CellRange CellsOf(const Float3& boundsMin, const Float3& boundsMax) const;
  static uint64_t CellKey(int32_t x, int32_t y, int32_t z);
  void Insert(uint16_t index);
  void Extract(uint16_t index);
  // Under the lock: the lowest index the owner owns, NotIndexed for none.
  int32_t FirstOwnedLocked(const ScriptObject* owner) const;
  bool BoundsOfOwner(const ScriptObject* owner, Float3* boundsMin, Float3* boundsMax) const;
  void QueryLocked(const Float3& boxMin, const Float3& boxMax, std::vector<uint16_t>* out) const;
  void BumpVersion();

  // Bumped by every change: the volume bounds a query read stay usable for
  // its bounds tests while nothing changed.
  std::atomic<uint64_t> version_{0};
  float cellSize_;
  float inverseCell_;
  // Plain (not re-entrant): every query takes it once per candidate.
  mutable std::mutex lock_;
  std::vector<Object> objects_;
  std::vector<uint16_t> free_;
  std::unordered_map<uint64_t, std::vector<uint16_t>> cells_;
  std::vector<uint16_t> large_;
  std::unordered_multimap<const ScriptObject*, uint16_t> owners_;
  int32_t count_ = 0;
  bool overflowLogged_ = false;
  // A query marks each object it took with its own stamp, so an object in
  // several cells is taken once.
  mutable std::vector<uint32_t> stamps_;
  mutable uint32_t stamp_ = 0;
};

// The scene module's index (null outside the module's run).
SceneIndex* GetSceneIndex();

// Objects the index follows by themselves: an object placed through an
// entity is indexed at the entity's position (a box TrackedHalfSize to each
// side), moved with it after every frame, and taken out once its entity or
// its owner is gone. The world load tracks the objects it builds. False
// (nothing indexed) without the module's index, an owner or an entity.
inline constexpr float TrackedHalfSize = 0.5f;
class Entity;
bool TrackSceneObject(const ScriptRef& owner, Entity* entity);
// The post-frame step (the module lists it while it runs).
void UpdateTrackedSceneObjects();
int32_t TrackedSceneObjectCount();
// What the module runs when a world starts loading (the index, emptied,
// becomes the overlap queries' scene) and at the world's unload before the
// purge or when its load fails (emptied and withdrawn: overlaps report a
// missing scene again).
void BeginSceneIndexWorld();
void EndSceneIndexWorld();
// The module's start-up and shutdown of the index and its world callbacks.
bool StartSceneIndex();
void StopSceneIndex();

}  // namespace engine
