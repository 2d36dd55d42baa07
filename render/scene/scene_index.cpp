/*
 * Keeps axis-aligned boxes in a sparse grid, so that a box query looks only at nearby objects.
 * Each object is listed in the cells its box touches, or in one separate list when it covers too
 * many; a query gathers candidates from both and then tests exact bounds. One mutex guards the
 * tables, and a version number tells each thread whether its remembered volume bounds still hold.
 * The free functions own the single global index: they start and stop it, empty it around world
 * loads, and after each frame move the boxes of tracked entities.
 */
#include "render/scene/scene_index.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_tick.h"
#include "engine/log.h"
#include "engine/hook_directory.h"
#include "core/scene/scene.h"

namespace engine {

namespace {

constinit LogSite kIndexFull(4, "scene", "scene index: more than 65535 objects; the ones beyond are not indexed");

bool Ordered(const Float3& lo, const Float3& hi) { return lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z; }
// Touching faces count as overlap: boxes spanning 0 to 1 and 1 to 2 on an axis meet there.
bool BoxesOverlap(const Float3& aMin, const Float3& aMax, const Float3& bMin, const Float3& bMax) {
  return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y && aMin.z <= bMax.z &&
         bMin.z <= aMax.z;
}

// Cells far out are folded onto the 21 bits a key holds per axis; folded
// cells only share lists, the exact bounds test still decides.
constexpr int32_t kCellLimit = (1 << 20) - 1;
int32_t CellCoordinate(float value, float inverseCell) {
  // Floor, not truncation, keeps cells equally wide across zero: with a cell size of 4, the value
  // 9 falls in cell 2 and -1 in cell -1.
  const float c = std::floor(value * inverseCell);
  // The limits are tested before the cast because converting a float outside the int32 range is
  // undefined. The negated form also catches NaN, which fails the comparison and ends up at the
  // lower limit.
  if (!(c > -static_cast<float>(kCellLimit))) return -kCellLimit;
  if (!(c < static_cast<float>(kCellLimit))) return kCellLimit;
  return static_cast<int32_t>(c);
}

// Set by StartSceneIndex and null again after StopSceneIndex; the free functions below test it
// before use.
SceneIndex* g_index = nullptr;

// Versions are drawn from one counter for every index, so an index made
// where an earlier one lived never matches a query cache of the old one.
std::atomic<uint64_t> g_versions{0};

// The volume bounds the calling thread's last query read, for the bounds
// tests of the same query (valid while the index's version is unchanged).
struct VolumeCache {
  const void* index = nullptr;
  // Only compared with the queried volume's address, never followed, so it may outlive the object.
  const ScriptObject* volume = nullptr;
  uint64_t version = 0;
  Float3 lo{}, hi{};
};
thread_local VolumeCache t_volume;

// The objects the index follows (driving thread only).
struct Tracked {
  int32_t index;
  WeakRef entity;
  Float3 at;
};
std::vector<Tracked> g_tracked;

// A tracked object is indexed as a cube of fixed size around its position, whatever its real
// extent.
Float3 TrackedLow(const Float3& at) { return {at.x - TrackedHalfSize, at.y - TrackedHalfSize, at.z - TrackedHalfSize}; }
Float3 TrackedHigh(const Float3& at) { return {at.x + TrackedHalfSize, at.y + TrackedHalfSize, at.z + TrackedHalfSize}; }

void BeginWorldByName(const EngineString&) { BeginSceneIndexWorld(); }
// A load that fails leaves no world behind.
void EndWorldByName(const EngineString&) { EndSceneIndexWorld(); }

}  // namespace

bool SceneIndex::CellRange::Equals(const CellRange& o) const {
  for (int32_t a = 0; a < 3; ++a)
    if (min[a] != o.min[a] || max[a] != o.max[a]) return false;
  return true;
}

// Both ends are inclusive, so 0 to 2 on one axis and a single cell on the others gives 3. Folded
// coordinates allow up to 2097151 cells per axis, whose cube still fits int64 but would overflow
// 32 bits.
int64_t SceneIndex::CellRange::CellCount() const {
  int64_t n = 1;
  for (int32_t a = 0; a < 3; ++a) n *= static_cast<int64_t>(max[a]) - min[a] + 1;
  return n;
}

// A zero, negative, infinite or NaN size falls back to the default. The inverse is computed from
// the checked member, so cellSize_ has to stay declared ahead of inverseCell_.
SceneIndex::SceneIndex(float cellSize)
    : cellSize_(cellSize > 0 && std::isfinite(cellSize) ? cellSize : DefaultCellSize), inverseCell_(1.0f / cellSize_) {
  BumpVersion();
}

// The first version handed out is 1, so a fresh VolumeCache with version 0 matches no index.
void SceneIndex::BumpVersion() { version_.store(g_versions.fetch_add(1) + 1, std::memory_order_release); }

SceneIndex::~SceneIndex() = default;

SceneIndex::CellRange SceneIndex::CellsOf(const Float3& lo, const Float3& hi) const {
  CellRange r;
  const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  for (int32_t a = 0; a < 3; ++a) {
    r.min[a] = CellCoordinate(los[a], inverseCell_);
    r.max[a] = CellCoordinate(his[a], inverseCell_);
  }
  return r;
}

// Packs three 21-bit two's complement fields: x in bits 0 to 20, y in 21 to 41, z in 42 to 62. A
// coordinate of -1 becomes 0x1fffff. Folding keeps coordinates within 21 bits, so different cells
// never share a key.
uint64_t SceneIndex::CellKey(int32_t x, int32_t y, int32_t z) {
  constexpr uint64_t mask = (1u << 21) - 1;
  return (static_cast<uint64_t>(static_cast<uint32_t>(x)) & mask) |
         ((static_cast<uint64_t>(static_cast<uint32_t>(y)) & mask) << 21) |
         ((static_cast<uint64_t>(static_cast<uint32_t>(z)) & mask) << 42);
}

// Expects lock_ to be held and the bounds to be set. The cell range and the large flag are stored
// in the object because Extract later needs the same lists again.
void SceneIndex::Insert(uint16_t index) {
  Object& o = objects_[index];
  o.cells = CellsOf(o.boundsMin, o.boundsMax);
  o.large = o.cells.CellCount() > MaxCellsPerObject;
  if (o.large) {
    large_.push_back(index);
    return;
  }
  for (int32_t x = o.cells.min[0]; x <= o.cells.max[0]; ++x)
    for (int32_t y = o.cells.min[1]; y <= o.cells.max[1]; ++y)
      for (int32_t z = o.cells.min[2]; z <= o.cells.max[2]; ++z) cells_[CellKey(x, y, z)].push_back(index);
}

// Finds the lists through the stored range and flag, not through the bounds, so it must run before
// Insert overwrites them.
void SceneIndex::Extract(uint16_t index) {
  // Fills the gap with the last entry instead of shifting the rest. List order is lost, which is
  // harmless because QueryLocked sorts its result.
  const auto take = [index](std::vector<uint16_t>& list) {
    const auto it = std::find(list.begin(), list.end(), index);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
  };
  Object& o = objects_[index];
  if (o.large) {
    take(large_);
    return;
  }
  for (int32_t x = o.cells.min[0]; x <= o.cells.max[0]; ++x)
    for (int32_t y = o.cells.min[1]; y <= o.cells.max[1]; ++y)
      for (int32_t z = o.cells.min[2]; z <= o.cells.max[2]; ++z) {
        const auto cell = cells_.find(CellKey(x, y, z));
        if (cell == cells_.end()) continue;
        take(cell->second);
        // Dropping empty cells keeps cells_.size() equal to the number of filled cells, which
        // QueryLocked uses to choose its walk.
        if (cell->second.empty()) cells_.erase(cell);
      }
}

// Returns the object's number, or NotIndexed for a non-finite or inverted box or a full index. A
// box of zero size is accepted.
int32_t SceneIndex::Add(const ScriptRef& owner, const Float3& boundsMin, const Float3& boundsMax, uint32_t flags) {
  if (!IsFinite(boundsMin) || !IsFinite(boundsMax) || !Ordered(boundsMin, boundsMax)) return NotIndexed;
  std::lock_guard<std::mutex> guard(lock_);
  uint16_t index;
  if (!free_.empty()) {
    // The number freed last is reused first, so a number kept after Remove may later stand for a
    // different object.
    index = free_.back();
    free_.pop_back();
  } else if (static_cast<int32_t>(objects_.size()) < MaxObjects) {
    index = static_cast<uint16_t>(objects_.size());
    objects_.emplace_back();
    // stamps_ runs parallel to objects_ and must grow with it, since queries use the same number
    // for both.
    stamps_.push_back(0);
  } else {
    if (!overflowLogged_) {
      overflowLogged_ = true;
      kIndexFull.Log();
    }
    return NotIndexed;
  }
  Object& o = objects_[index];
  o.boundsMin = boundsMin;
  o.boundsMax = boundsMax;
  o.flags = flags;
  o.owner.Assign(owner.Get());
  // The raw address stays beside the weak reference so that Remove can still find the entry in
  // owners_ after the owner has died.
  o.ownerKey = owner.Get();
  o.live = true;
  // An object without an owner is left out of owners_: box queries find it, IndexOf cannot.
  if (o.ownerKey != nullptr) owners_.emplace(o.ownerKey, index);
  Insert(index);
  ++count_;
  BumpVersion();
  return index;
}

bool SceneIndex::Move(int32_t index, const Float3& boundsMin, const Float3& boundsMax) {
  if (!IsFinite(boundsMin) || !IsFinite(boundsMax) || !Ordered(boundsMin, boundsMax)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= static_cast<int32_t>(objects_.size()) || !objects_[index].live) return false;
  Object& o = objects_[index];
  const CellRange cells = CellsOf(boundsMin, boundsMax);
  // Most moves stay inside the object's cells: only its bounds change.
  BumpVersion();
  if (cells.Equals(o.cells)) {
    o.boundsMin = boundsMin;
    o.boundsMax = boundsMax;
    return true;
  }
  // Extract needs the old range in o.cells, and Insert replaces it, so the two cannot be swapped.
  Extract(static_cast<uint16_t>(index));
  o.boundsMin = boundsMin;
  o.boundsMax = boundsMax;
  Insert(static_cast<uint16_t>(index));
  return true;
}

// The version stays as it is, because the per-thread cache holds bounds only and flags do not
// affect them.
bool SceneIndex::SetFlags(int32_t index, uint32_t flags) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= static_cast<int32_t>(objects_.size()) || !objects_[index].live) return false;
  objects_[index].flags = flags;
  return true;
}

bool SceneIndex::Remove(int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= static_cast<int32_t>(objects_.size()) || !objects_[index].live) return false;
  Object& o = objects_[index];
  Extract(static_cast<uint16_t>(index));
  // One owner may have several objects, so only the pair carrying this number is erased. A null
  // key finds nothing, as none was ever added.
  auto [first, last] = owners_.equal_range(o.ownerKey);
  for (auto it = first; it != last; ++it) {
    if (it->second == index) {
      owners_.erase(it);
      break;
    }
  }
  o.owner.Release();
  o.ownerKey = nullptr;
  o.live = false;
  free_.push_back(static_cast<uint16_t>(index));
  --count_;
  BumpVersion();
  return true;
}

// All numbers given out earlier become invalid. stamp_ keeps counting, which is fine because new
// entries start at 0 and no query runs with stamp 0.
void SceneIndex::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  objects_.clear();
  stamps_.clear();
  free_.clear();
  cells_.clear();
  large_.clear();
  owners_.clear();
  count_ = 0;
  overflowLogged_ = false;
  BumpVersion();
}

int32_t SceneIndex::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

int32_t SceneIndex::FirstOwnedLocked(const ScriptObject* owner) const {
  if (owner == nullptr) return NotIndexed;
  int32_t best = NotIndexed;
  auto [first, last] = owners_.equal_range(owner);
  for (auto it = first; it != last; ++it) {
    // An owner that died left its key behind; a new object at its address
    // is not its.
    if (objects_[it->second].owner.Get() != owner) continue;
    // The lowest number wins, so the answer does not depend on how owners_ orders equal keys.
    if (best == NotIndexed || it->second < best) best = it->second;
  }
  return best;
}

int32_t SceneIndex::IndexOf(const ScriptObject* owner) const {
  std::lock_guard<std::mutex> guard(lock_);
  return FirstOwnedLocked(owner);
}

// Appends the numbers of overlapping objects to out. The caller must hold lock_ even though the
// method is const, since it writes the stamps.
void SceneIndex::QueryLocked(const Float3& boxMin, const Float3& boxMax, std::vector<uint16_t>* out) const {
  const size_t first = out->size();
  const CellRange range = CellsOf(boxMin, boxMax);
  // Each query has its own stamp, so an object listed in several cells is tested once. When the
  // counter wraps to 0, old stamps could match again; they are all reset and counting resumes at
  // 1.
  if (++stamp_ == 0) {
    std::fill(stamps_.begin(), stamps_.end(), 0);
    stamp_ = 1;
  }
  const auto take = [&](uint16_t index) {
    if (stamps_[index] == stamp_) return;
    stamps_[index] = stamp_;
    const Object& o = objects_[index];
    if (BoxesOverlap(o.boundsMin, o.boundsMax, boxMin, boxMax)) out->push_back(index);
  };
  // Takes the shorter walk: a box over 10 x 10 x 10 cells with 40 filled ones visits those 40
  // instead of making 1000 lookups.
  if (range.CellCount() > static_cast<int64_t>(cells_.size())) {
    // A box over more cells than are filled: walk the filled ones.
    for (const auto& [key, list] : cells_) {
      // Shifting left and back by 11 restores the sign of the 21-bit field: 0x1fffff becomes
      // 0xfffff800 and then -1.
      const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(key & 0x1fffff) << 11) >> 11;
      const int32_t y = static_cast<int32_t>(static_cast<uint32_t>((key >> 21) & 0x1fffff) << 11) >> 11;
      const int32_t z = static_cast<int32_t>(static_cast<uint32_t>((key >> 42) & 0x1fffff) << 11) >> 11;
      if (x < range.min[0] || x > range.max[0] || y < range.min[1] || y > range.max[1] || z < range.min[2] ||
          z > range.max[2])
        continue;
      for (uint16_t index : list) take(index);
    }
  } else {
    for (int32_t x = range.min[0]; x <= range.max[0]; ++x)
      for (int32_t y = range.min[1]; y <= range.max[1]; ++y)
        for (int32_t z = range.min[2]; z <= range.max[2]; ++z) {
          const auto cell = cells_.find(CellKey(x, y, z));
          if (cell == cells_.end()) continue;
          for (uint16_t index : cell->second) take(index);
        }
  }
  // Large objects are in no cell, so each query has to test them here.
  for (uint16_t index : large_) take(index);
  // Sorts only what this call appended and leaves earlier entries of out alone; the order no
  // longer depends on the cell walk.
  std::sort(out->begin() + static_cast<std::ptrdiff_t>(first), out->end());
}

void SceneIndex::QueryBox(const Float3& boxMin, const Float3& boxMax, std::vector<uint16_t>* out) const {
  if (!IsFinite(boxMin) || !IsFinite(boxMax) || !Ordered(boxMin, boxMax)) return;
  std::lock_guard<std::mutex> guard(lock_);
  QueryLocked(boxMin, boxMax, out);
}

// Takes no lock itself, because its callers already hold lock_ and a std::mutex cannot be locked
// twice by one thread. On false the outputs are not written.
bool SceneIndex::BoundsOfOwner(const ScriptObject* owner, Float3* boundsMin, Float3* boundsMax) const {
  const int32_t best = FirstOwnedLocked(owner);
  if (best == NotIndexed) return false;
  *boundsMin = objects_[best].boundsMin;
  *boundsMax = objects_[best].boundsMax;
  return true;
}

// The volume must itself be indexed, otherwise nothing is appended. Its own number is among the
// results, since its box overlaps itself. The filter is not applied here.
void SceneIndex::QueryVolume(const ScriptRef& volume, const phx::QueryFilter&, std::vector<uint16_t>* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  Float3 lo, hi;
  if (!BoundsOfOwner(volume.Get(), &lo, &hi)) return;
  t_volume = VolumeCache{this, volume.Get(), version_.load(std::memory_order_acquire), lo, hi};
  QueryLocked(lo, hi, out);
}

// Copies the data out under the lock. An object removed since the query gives false; one whose
// owner has died still gives true, so callers have to check the owner as well.
bool SceneIndex::ObjectAt(uint16_t index, script::OverlapCandidate* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (index >= objects_.size() || !objects_[index].live) return false;
  const Object& o = objects_[index];
  out->flags = o.flags;
  out->boundsMin = o.boundsMin;
  out->boundsMax = o.boundsMax;
  out->owner = ScriptRef::FromWeak(o.owner);
  return true;
}

bool SceneIndex::VolumeOverlaps(const ScriptRef& volume, const Float3& boundsMin, const Float3& boundsMax) const {
  // After QueryVolume on the same thread this answers without the lock. Any Add, Move, Remove or
  // Clear changes the version and sends the test to the locked lookup below.
  const VolumeCache& cached = t_volume;
  if (cached.index == this && cached.volume == volume.Get() && volume.Get() != nullptr &&
      cached.version == version_.load(std::memory_order_acquire))
    return BoxesOverlap(cached.lo, cached.hi, boundsMin, boundsMax);
  std::lock_guard<std::mutex> guard(lock_);
  Float3 lo, hi;
  return BoundsOfOwner(volume.Get(), &lo, &hi) && BoxesOverlap(lo, hi, boundsMin, boundsMax);
}

SceneIndex* GetSceneIndex() { return g_index; }

bool TrackSceneObject(const ScriptRef& owner, Entity* entity) {
  if (g_index == nullptr || !owner || entity == nullptr) return false;
  const Float3 at = entity->WorldMatrix().GetTranslation();
  const int32_t index = g_index->Add(owner, TrackedLow(at), TrackedHigh(at));
  // Nothing is tracked when the index is full or the entity's position is not finite.
  if (index == SceneIndex::NotIndexed) return false;
  Tracked t{index, {}, at};
  t.entity.Assign(entity);
  g_tracked.push_back(std::move(t));
  return true;
}

void UpdateTrackedSceneObjects() {
  if (g_index == nullptr) return;
  // Survivors are moved forward in place: if the middle one of three entries is dropped, entry 2
  // moves to 1 and the final resize leaves two.
  size_t kept = 0;
  for (size_t i = 0; i < g_tracked.size(); ++i) {
    Tracked& t = g_tracked[i];
    const auto* entity = t.entity.GetAs<Entity>();
    script::OverlapCandidate candidate;
    const bool ownerAlive = g_index->ObjectAt(static_cast<uint16_t>(t.index), &candidate) && candidate.owner;
    // Either side may die first; once the entity or the owner is gone, the box leaves the index
    // too.
    if (entity == nullptr || !ownerAlive) {
      g_index->Remove(t.index);
      continue;
    }
    const Float3 at = entity->WorldMatrix().GetTranslation();
    // Objects that stood still are skipped, so they neither take the lock for a move nor make
    // cached volume bounds stale.
    if (at.x != t.at.x || at.y != t.at.y || at.z != t.at.z) {
      g_index->Move(t.index, TrackedLow(at), TrackedHigh(at));
      t.at = at;
    }
    if (kept != i) g_tracked[kept] = std::move(t);
    ++kept;
  }
  g_tracked.resize(kept);
}

int32_t TrackedSceneObjectCount() { return static_cast<int32_t>(g_tracked.size()); }

// Overlap queries of a loaded world go through the index.
ENGINE_OPTIONAL_HOOK_SLOT(OverlapScene, "scene module", !GetGlobalScene()->worldPath.Empty(),
                          script::GetOverlapScene() != nullptr);

void BeginSceneIndexWorld() {
  if (g_index == nullptr) return;
  // The tracked entries go together with the index, as their numbers mean nothing after Clear. The
  // index is offered to overlap queries only once it is empty.
  g_tracked.clear();
  g_index->Clear();
  script::SetOverlapScene(g_index);
}

void EndSceneIndexWorld() {
  if (g_index == nullptr) return;
  // Withdrawn first: a query from now on reports the missing scene, never an
  // object the purge is about to destroy.
  if (script::GetOverlapScene() == g_index) script::SetOverlapScene(nullptr);
  g_tracked.clear();
  g_index->Clear();
}

bool StartSceneIndex() {
  // A repeated start succeeds without registering the callbacks a second time.
  if (g_index != nullptr) return true;
  g_index = new SceneIndex();
  AddWorldNameCallback(WorldNamePoint::BeforeLoad, &BeginWorldByName);
  AddWorldNameCallback(WorldNamePoint::LoadFailed, &EndWorldByName);
  AddWorldCallback(WorldCallbackPoint::Unload, &EndSceneIndexWorld);
  AppendPostFrameCallback(&UpdateTrackedSceneObjects);
  return true;
}

void StopSceneIndex() {
  if (g_index == nullptr) return;
  // The callbacks and the overlap scene are withdrawn before the delete, so none of them can reach
  // the index once it is gone.
  RemovePostFrameCallback(&UpdateTrackedSceneObjects);
  g_tracked.clear();
  RemoveWorldCallback(WorldCallbackPoint::Unload, &EndSceneIndexWorld);
  RemoveWorldNameCallback(WorldNamePoint::LoadFailed, &EndWorldByName);
  RemoveWorldNameCallback(WorldNamePoint::BeforeLoad, &BeginWorldByName);
  if (script::GetOverlapScene() == g_index) script::SetOverlapScene(nullptr);
  delete g_index;
  g_index = nullptr;
}

}  // namespace engine
