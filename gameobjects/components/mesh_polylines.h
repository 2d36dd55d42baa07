#pragma once
// Polylines authored as line meshes: each vertex's first texture coordinate
// names its line (v taken to the nearest integer, halves away from zero)
// and its place along the line (u). The points of one node's mesh, placed
// in world space, are added to a map shared by all the nodes of a tree; every
// line of the map is then kept sorted by u.
#include <cstdint>
#include <vector>

#include "engine/array.h"
#include "engine/math.h"
#include "gameobjects/keyed_containers.h"

namespace engine {

// One point of a line: its world position, a spare vector for whoever uses
// the line (zero here), and its place along the line.
struct PolylinePoint {
  Float3 position;
  Float3 extra;
  float order = 0.0f;
};
inline constexpr uint32_t PolylinePointWord = ElementWordOf<PolylinePoint>();

// The mesh of a node as the extraction reads it: part 0's vertex
// positions (in the node's space) and texture coordinate channel 0.
struct LineMeshPart {
  std::vector<Float3> positions;
  std::vector<Float2> texCoords;
  int32_t VertexCount() const {
    return static_cast<int32_t>(positions.size() < texCoords.size() ? positions.size() : texCoords.size());
  }
};

// A node of a tree for the extraction: its mesh (null: none) and its index
// into the tree's world matrices.
struct PolylineNode {
  const LineMeshPart* mesh = nullptr;
  int16_t matrixIndex = 0;
};

// The line a texture coordinate's v names: floor(v + 0.5) from 0 up,
// ceil(v - 0.5) below; INT32_MIN for a value outside the 32-bit range.
int32_t PolylineKey(float v);

// Appends the node's points to `lines` (key -> points; a u seen already
// for that key in this node is skipped, the first vertex kept) and then
// sorts every line of the map by u, equal u keeping their order. A node
// without a mesh changes nothing.
void ExtractMeshPolylines(const PolylineNode& node, const Matrix4* const* worldMatrices, U32EntryMap* lines);

// The points of a line (null when the map has none under the key).
inline const PolylinePoint* PolylinePoints(U32EntryMap& lines, int32_t key, int32_t* count) {
  U32Entry* entry = lines.Find(static_cast<uint32_t>(key));
  *count = entry != nullptr ? entry->items.count : 0;
  return entry != nullptr ? static_cast<const PolylinePoint*>(entry->items.items) : nullptr;
}

}  // namespace engine
