/*
 * Keeps the table of path sets and the list of extra paths, draws a branch's path from a set, and
 * resolves a (set, path) pair to its path. Load writes each path's own pair back into it, so a
 * path can name itself by the numbers Find takes. Sets and paths are shared with whoever loaded
 * them, so later changes to them show here.
 */
#include "world/timeline/path_library.h"

#include "engine/log.h"

namespace engine {

namespace {

const LogSite g_badSet(5, "timeline", "path set refused: its id {} is out of range");

}  // namespace

float MoverPath::LateralWeight(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < lateralWeights.size() ? lateralWeights[i] : 0.0f;
}

Matrix4 MoverPath::Orientation(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= orientations.size()) return Matrix4::Identity();
  Matrix4 r = orientations[i];
  r.SetTranslation({0.0f, 0.0f, 0.0f});
  return r;
}

float MoverPath::VerticalWeight(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < verticalWeights.size() ? verticalWeights[i] : 0.0f;
}

int32_t PathSet::Choose(int32_t r, bool first, bool second) const {
  // Null entries count here, so a draw over all paths can land on an empty slot, for which Find
  // gives null.
  const int32_t count = static_cast<int32_t>(paths.size());
  if (count == 0) return -1;
  if (fixedChoice >= 0 && fixedChoice < count) return fixedChoice;
  // C++ keeps the sign of the dividend in %, hence the second step: -1 over 3 paths gives -1, then
  // 2.
  auto remainder = [](int32_t value, int32_t n) { return ((value % n) + n) % n; };
  if (!first || second) return remainder(r, count);
  int32_t flagged = 0;
  for (const auto& path : paths) flagged += path != nullptr && path->choiceFlag != 0;
  if (flagged == 0) return -1;
  // With flags at indices 1 and 3, r = 5 gives k = 1: index 1 is passed over and 3 is returned.
  int32_t k = remainder(r, flagged);
  for (int32_t i = 0; i < count; ++i) {
    if (paths[static_cast<size_t>(i)] == nullptr || paths[static_cast<size_t>(i)]->choiceFlag == 0) continue;
    if (k-- == 0) return i;
  }
  return -1;
}

int32_t PathLibrary::Load(const std::vector<std::shared_ptr<PathSet>>& sets) {
  int32_t refused = 0;
  for (const std::shared_ptr<PathSet>& set : sets) {
    if (set == nullptr) continue;
    const int32_t id = set->setId;
    // The id sizes the table: a script's id beyond it is refused, not grown to.
    if (id < 0 || id >= kMaxPathSetId) {
      g_badSet.LogInt(id);
      ++refused;
      continue;
    }
    // Ids skipped by the growth stay null. Sets from an earlier load stay too unless their id
    // comes again.
    if (sets_.size() < static_cast<size_t>(id) + 1) sets_.resize(static_cast<size_t>(id) + 1);
    sets_[id] = set;
    for (size_t i = 0; i < set->paths.size(); ++i) {
      if (set->paths[i] == nullptr) continue;
      set->paths[i]->pathIndex = static_cast<int32_t>(i);
      set->paths[i]->pathSet = id;
    }
  }
  // Runs after the sets, so a path in both keeps its extra numbers: position 2 becomes set 1002,
  // index 0.
  for (size_t i = 0; i < extraPaths_.size(); ++i) {
    if (extraPaths_[i] == nullptr) continue;
    extraPaths_[i]->pathIndex = 0;
    extraPaths_[i]->pathSet = kExtraPathSetBase + static_cast<int32_t>(i);
    extraPaths_[i]->isExtra = 1;
    extraPaths_[i]->nearEndAtStart = 1;
  }
  return refused;
}

const MoverPath* PathLibrary::Find(int32_t set, int32_t path) const {
  const MoverPath* found = nullptr;
  if (set >= 0 && static_cast<size_t>(set) < sets_.size()) {
    const PathSet* entry = sets_[set].get();
    if (entry == nullptr || path < 0 || static_cast<size_t>(path) >= entry->paths.size()) return nullptr;
    found = entry->paths[path].get();
  } else {
    // Widened first, as subtracting from a very negative set id would overflow 32 bits.
    const int64_t extra = static_cast<int64_t>(set) - kExtraPathSetBase;
    if (extra < 0 || extra >= static_cast<int64_t>(extraPaths_.size())) return nullptr;
    found = extraPaths_[static_cast<size_t>(extra)].get();
  }
  // The library still holds the native of a path whose script object went:
  // that path is gone for the motion, the grids and the actions alike.
  return found != nullptr && !found->ScriptObjectGone() ? found : nullptr;
}

}  // namespace engine
