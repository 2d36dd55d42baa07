/*
 * Maps world positions and boxes to cell numbers of a uniform grid. Rebuild sets the bounds, cell
 * size and counts per axis, and the lookups rely on these three agreeing. Coordinate clamps to the
 * grid, so both lookups first reject what lies outside; otherwise a far point would land in an
 * edge cell.
 */
#include "core/objects/volumes/volume_grid.h"

#include <cmath>

namespace engine {

int32_t CellsAlongAxis(float extent, float cellSize) {
  if (!(extent > 0.0f) || !(cellSize > 0.0f) || !std::isfinite(extent) || !std::isfinite(cellSize)) return 1;
  // An extent of 25 with cells of 10 gives 2.5, so 3 cells; the last one reaches past the box.
  const double cells = std::ceil(static_cast<double>(extent) / cellSize);
  if (cells < 1.0) return 1;
  if (cells > VolumeGrid::MaxCellsPerAxis) return VolumeGrid::MaxCellsPerAxis;
  return static_cast<int32_t>(cells);
}

void VolumeGrid::Rebuild(const VolumeBox& box, float cellSize) {
  bounds_ = box;
  cellSize_ = cellSize;
  cellsX_ = CellsAlongAxis(box.max.x - box.min.x, cellSize);
  cellsY_ = CellsAlongAxis(box.max.y - box.min.y, cellSize);
  cellsZ_ = CellsAlongAxis(box.max.z - box.min.z, cellSize);
  cells_.resize(static_cast<size_t>(cellsX_) * cellsY_ * cellsZ_);
}

int32_t VolumeGrid::Coordinate(float value, float min, int32_t count) const {
  const float scaled = (value - min) / cellSize_;
  if (!(scaled > 0.0f)) return 0;
  // The upper bound belongs to the last cell: with 3 cells of 10, the value 30 scales to 3 and
  // gives 2.
  if (scaled >= static_cast<float>(count)) return count - 1;
  return static_cast<int32_t>(scaled);
}

int32_t VolumeGrid::CellOfPoint(const Float3& p) const {
  if (cells_.empty()) return -1;
  // NaN fails every comparison and lands outside.
  if (!(p.x >= bounds_.min.x && p.x <= bounds_.max.x && p.y >= bounds_.min.y && p.y <= bounds_.max.y &&
        p.z >= bounds_.min.z && p.z <= bounds_.max.z)) {
    return -1;
  }
  const int32_t x = Coordinate(p.x, bounds_.min.x, cellsX_);
  const int32_t y = Coordinate(p.y, bounds_.min.y, cellsY_);
  const int32_t z = Coordinate(p.z, bounds_.min.z, cellsZ_);
  // With 3 cells in x and 2 in y, (1, 1, 1) gives (1 * 2 + 1) * 3 + 1 = 10.
  return (z * cellsY_ + y) * cellsX_ + x;
}

void VolumeGrid::CollectBoxCells(const VolumeBox& box, std::vector<int32_t>* out, size_t capacity) const {
  out->clear();
  if (cells_.empty()) return;
  // Touching the bounds counts as overlap; an inverted or NaN box yields nothing.
  if (!(box.max.x >= bounds_.min.x && box.min.x <= bounds_.max.x && box.max.y >= bounds_.min.y &&
        box.min.y <= bounds_.max.y && box.max.z >= bounds_.min.z && box.min.z <= bounds_.max.z &&
        box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) {
    return;
  }
  const int32_t x0 = Coordinate(box.min.x, bounds_.min.x, cellsX_), x1 = Coordinate(box.max.x, bounds_.min.x, cellsX_);
  const int32_t y0 = Coordinate(box.min.y, bounds_.min.y, cellsY_), y1 = Coordinate(box.max.y, bounds_.min.y, cellsY_);
  const int32_t z0 = Coordinate(box.min.z, bounds_.min.z, cellsZ_), z1 = Coordinate(box.max.z, bounds_.min.z, cellsZ_);
  for (int32_t z = z0; z <= z1; ++z) {
    for (int32_t y = y0; y <= y1; ++y) {
      for (int32_t x = x0; x <= x1; ++x) {
        if (out->size() >= capacity) return;
        out->push_back((z * cellsY_ + y) * cellsX_ + x);
      }
    }
  }
}

}  // namespace engine
