#pragma once
// What strand fields are drawn over and with: the preset reader (grid,
// cells and bounds of one preset from the world data), the named strand and
// profile models the scene offers, and the noise texture of the drawing.
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/strands/strand_frame.h"

namespace engine {
class DocumentTable;
}

namespace engine {

// Bounds of what one preset may hold.
inline constexpr int32_t MaxStrandGridSide = 1024;
inline constexpr int32_t MaxStrandCells = 1 << 20;

// Reads a preset table: rows, columns, originX, originZ, height,
// rowCellSize, columnCellSize and a "cells" table of {value, variant,
// direction (three bytes), sink, x, y, z, and the bounds minX..maxZ}.
// Counts are clamped (at least 1, at most MaxStrandGridSide a side), cell
// sizes kept at least EPS; cells past rows x columns are ignored, missing
// ones stay empty. The bounds cover every cell that is not empty.
bool ReadStrandPreset(const DocumentTable& table, StrandGrid* grid, std::vector<StrandCell>* cells, float bounds[6]);

// Strand and profile models by name: the registered ones (not owned
// here), else the world model of that name in the scene, read once (its
// meshed nodes in depth-first pre-order, their matrices in the model's own
// space, the materials of their first draw items as its library) and kept
// for the rest of the run; at most MaxSceneStrandModels of those.
inline constexpr int32_t MaxSceneStrandModels = 64;
void RegisterStrandModel(const StrandModel* model);
void UnregisterStrandModel(const StrandModel* model);
const StrandModel* FindStrandModel(std::string_view name);

// The texture the noise bytes are uploaded into (null: none), and the
// upload itself (a 256 x 1 image of pixel format 3).
void SetStrandNoiseTexture(platform::Texture* texture);
platform::Texture* StrandNoiseTexture();
bool UploadStrandNoise();

}  // namespace engine
