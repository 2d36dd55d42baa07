#pragma once
// The global matrix-list table: rows of matrices (one row per source node,
// mesh and material) that attachment emitters walk round robin.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {
struct SceneNode;
}

namespace engine {

// The row of (node, mesh, material), made when missing; -1 without a node.
int32_t FindOrCreateMatrixListRow(const SceneNode* node, std::string_view mesh, std::string_view material);
uint32_t GetMatrixListCount(int32_t row);
// Replaces a row's matrices (the effect modules fill the rows).
void SetMatrixListMatrices(int32_t row, const std::vector<Matrix4>& matrices);
// Copies matrix *cursor of the row (a cursor at or past the count restarts
// at 0) and advances the cursor, wrapping; false for an empty or unknown row.
bool NextMatrixListMatrix(int32_t row, int32_t* cursor, Matrix4* out);
void ClearMatrixLists();

}  // namespace engine
