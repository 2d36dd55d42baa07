/*
 * Finds decal receivers and static decals by position, with BoxesMeet as the shared overlap test.
 * The receiver index is a plain list of node pointers it doesn't own, so a node must be removed
 * before it is destroyed. The grid needs Setup before it accepts decals, and a decal must be
 * removed with the box it was added with, because the box alone decides which cells are visited.
 */
#include "effects/decals/decal_receivers.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace engine {

// Touching counts as meeting: 0 to 1 meets 1 to 2.
bool BoxesMeet(const Float3& aMin, const Float3& aMax, const Float3& bMin, const Float3& bMax) {
  return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y && aMin.z <= bMax.z &&
         bMin.z <= aMax.z;
}

void DecalReceiverIndex::Add(DecalReceiverNode* node) {
  if (node != nullptr && std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end()) nodes_.push_back(node);
}

void DecalReceiverIndex::Remove(const DecalReceiverNode* node) {
  nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}

void DecalReceiverIndex::Query(const DecalBox& box, std::vector<DecalReceiverNode*>* out) const {
  out->clear();
  for (DecalReceiverNode* node : nodes_) {
    if (BoxesMeet(node->boundsMin, node->boundsMax, box.min, box.max)) out->push_back(node);
  }
}

DecalReceiverIndex& GetDecalReceiverIndex() {
  static DecalReceiverIndex index;
  return index;
}

void DecalGrid::Setup(const Float3& boundsMin, const Float3& boundsMax) {
  min_ = boundsMin;
  max_ = boundsMax;
  const float extents[3] = {boundsMax.x - boundsMin.x, boundsMax.y - boundsMin.y, boundsMax.z - boundsMin.z};
  float* cell[3] = {&cell_.x, &cell_.y, &cell_.z};
  for (int32_t a = 0; a < 3; ++a) {
    // An infinite or NaN extent counts as 0, which gives that axis a single cell.
    const float extent = std::isfinite(extents[a]) ? std::max(extents[a], 0.0f) : 0.0f;
    // An extent of 100 gives 1 + 6 = 7 cells of about 14.3 each; 160 would give 11 and is held to
    // 10.
    const float cells = std::min(static_cast<float>(MaxCells), 1.0f + std::trunc(extent / CellSize));
    counts_[a] = std::max(1, static_cast<int32_t>(cells));
    // The cells split the bounds evenly (never a zero divisor).
    *cell[a] = std::max(extent / static_cast<float>(counts_[a]), DecalEpsilon);
  }
  Clear();
}

void DecalGrid::Clear() {
  // Emptied before the resize, which keeps the contents of surviving cells.
  for (auto& cell : cells_) cell.clear();
  cells_.resize(static_cast<size_t>(counts_[0] * counts_[1] * counts_[2]));
}

bool DecalGrid::Contains(const Float3& p) const {
  if (!HasCells()) return false;
  return p.x >= min_.x - BoundsTolerance && p.x <= max_.x + BoundsTolerance && p.y >= min_.y - BoundsTolerance &&
         p.y <= max_.y + BoundsTolerance && p.z >= min_.z - BoundsTolerance && p.z <= max_.z + BoundsTolerance;
}

bool DecalGrid::ForEachCell(const DecalBox& box, const std::function<void(int32_t)>& f) const {
  if (!HasCells() || !BoxesMeet(box.min, box.max, min_, max_)) return false;
  int32_t lo[3], hi[3];
  const float bmin[3] = {box.min.x - min_.x, box.min.y - min_.y, box.min.z - min_.z};
  const float bmax[3] = {box.max.x - min_.x, box.max.y - min_.y, box.max.z - min_.z};
  const float size[3] = {cell_.x, cell_.y, cell_.z};
  for (int32_t a = 0; a < 3; ++a) {
    // Clamping puts whatever reaches past the bounds into the edge cells. A box touching the
    // maximum would otherwise get an index one too high.
    lo[a] = std::clamp(static_cast<int32_t>(std::floor(bmin[a] / size[a])), 0, counts_[a] - 1);
    hi[a] = std::clamp(static_cast<int32_t>(std::floor(bmax[a] / size[a])), 0, counts_[a] - 1);
  }
  for (int32_t z = lo[2]; z <= hi[2]; ++z) {
    for (int32_t y = lo[1]; y <= hi[1]; ++y) {
      // x runs fastest: with counts 4, 3, 2, cell (1, 2, 1) is (1 * 3 + 2) * 4 + 1 = 21.
      for (int32_t x = lo[0]; x <= hi[0]; ++x) f((z * counts_[1] + y) * counts_[0] + x);
    }
  }
  return true;
}

void DecalGrid::AddDecal(int32_t index, const DecalBox& box) {
  ForEachCell(box, [&](int32_t cell) { cells_[static_cast<size_t>(cell)].push_back(index); });
}

void DecalGrid::RemoveDecal(int32_t index, const DecalBox& box) {
  ForEachCell(box, [&](int32_t cell) {
    std::vector<int32_t>& list = cells_[static_cast<size_t>(cell)];
    auto it = std::find(list.begin(), list.end(), index);
    if (it == list.end()) {
      LogDirect(0, 5, "decals", __func__, "a grid cell does not list the decal");
      return;
    }
    // Takes out one occurrence and keeps the order of the rest.
    list.erase(it);
  });
}

}  // namespace engine
