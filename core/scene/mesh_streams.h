#pragma once
// The drawable geometry of a mesh node: its vertex and index streams in the
// node's own space, the look of its material (base colour or texture,
// roughness) and, for a skinned mesh, the nodes whose world matrices pose
// it. A model resource holds one per mesh node; every instance made from
// the resource shares it, read-only once loaded, so the renderer may read
// it from any thread.
//
// Matrices follow the row-vector convention of the scene: a vertex is drawn
// at position * node.world; a skinned vertex at
// sum over its bones of weight * (position * inverseBind[bone] * world of boneNodes[bone]).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace engine {

// 40 bytes, tightly packed in this order: what the vertex stream of the
// model file holds and what the renderer uploads as it is.
struct MeshVertex {
  Float3 position;
  Float3 normal;
  float u = 0.0f;
  float v = 0.0f;
  uint8_t boneIndices[4] = {};  // into MeshStreams::boneNodes
  uint8_t boneWeights[4] = {};  // sum 255 for a skinned vertex, all 0 otherwise
};
static_assert(sizeof(MeshVertex) == 40, "the vertex stream's layout");

// A texture as compressed blocks, mip level 0 first.
struct MeshTexture {
  // The block format: 1 BC1, 3 BC3, 7 BC7 (4x4 blocks; BC1 8 bytes a
  // block, the others 16); 0 uncompressed RGBA8.
  uint32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::vector<uint8_t>> levels;
};

struct MeshStreams {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // triangle list, three per triangle
  // The material's look: linear RGBA base colour (multiplied with the
  // texture where there is one) and roughness in [0, 1].
  float baseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float roughness = 0.5f;
  std::shared_ptr<const MeshTexture> texture;  // null: the base colour alone
  // A skinned mesh: the tree indices (in the model instance's node tree) of
  // the nodes that pose it, and the inverse of each one's rest world matrix.
  std::vector<int16_t> boneNodes;
  std::vector<Matrix4> inverseBind;

  bool Skinned() const { return !boneNodes.empty(); }
  int32_t TriangleCount() const { return static_cast<int32_t>(indices.size() / 3); }
};

}  // namespace engine
