#pragma once
// The uniform grid of the trigger volumes: each cell lists the volumes whose
// box overlaps it and the sources standing in it. Cells are numbered from 0,
// x fastest, then y, then z.
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {

struct VolumeBox {
  Float3 min;
  Float3 max;
};

struct VolumeGridCell {
  std::vector<int16_t> volumes;  // unordered; removal swaps the last in
  std::vector<int16_t> sources;
};

// Cells along one axis: at least 1, at most MaxCellsPerAxis (a degenerate
// or non-finite extent gives 1).
int32_t CellsAlongAxis(float extent, float cellSize);

class VolumeGrid {
 public:
  static constexpr int32_t MaxCellsPerAxis = 256;

  // Takes the box and the cell size (one value for all axes) and resizes the
  // cell array: new cells start empty, cells beyond the new count go, the
  // others keep the ids stored in them.
  void Rebuild(const VolumeBox& box, float cellSize);
  bool HasCells() const { return !cells_.empty(); }
  void ClearCells() { cells_.clear(); }
  int32_t CellCount() const { return static_cast<int32_t>(cells_.size()); }
  int32_t GetCellCount() const { return CellCount(); }
  int32_t CellsX() const { return cellsX_; }
  int32_t CellsY() const { return cellsY_; }
  int32_t CellsZ() const { return cellsZ_; }
  const VolumeBox& Bounds() const { return bounds_; }

  // -1 outside the bounds or without cells.
  int32_t CellOfPoint(const Float3& point) const;
  // Appends each cell the box overlaps once, up to `capacity` cells in all
  // (out is emptied first). Nothing for a box outside the grid.
  void CollectBoxCells(const VolumeBox& box, std::vector<int32_t>* out, size_t capacity) const;

  VolumeGridCell& Cell(int32_t index) { return cells_[static_cast<size_t>(index)]; }
  const VolumeGridCell& Cell(int32_t index) const { return cells_[static_cast<size_t>(index)]; }

 private:
  // The cell coordinate along an axis, clamped to the grid.
  int32_t Coordinate(float value, float min, int32_t count) const;

  int32_t cellsX_ = 0, cellsY_ = 0, cellsZ_ = 0;
  VolumeBox bounds_{};
  float cellSize_ = 1.0f;
  std::vector<VolumeGridCell> cells_;
};

}  // namespace engine
