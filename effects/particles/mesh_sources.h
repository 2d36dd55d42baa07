#pragma once
// Mesh sources: the geometry of a named scene model flattened into corner
// arrays (four floats per corner: position with the first texture
// coordinate, normal with the second, optional tangent), one block of
// (largest triangle count x 3) corners per mesh node, a shorter node
// repeating its last corner. Loaded once per name into one global list;
// each source also enters the mesh particles' draw table at the same index
// (draw_submission.h), with the nodes as its variants.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"

namespace engine::platform {
class Texture;
}

namespace engine {

class EmitterSettings;

// The scene's view of a model for the particle runtime: its nodes depth
// first from the root, each with its material and its first part's
// triangles (three corners each).
struct MeshSourceCorner {
  Float3 position;
  Float3 normal;
  Float3 tangent;
  Float2 uv;
};
struct MeshSourceNode {
  bool hasMesh = false;
  float scale = 1.0f;
  int32_t materialKind = 16;  // mesh particles take kind 16 only
  platform::Texture* textures[3] = {};
  uint32_t colours[3] = {0xffffffffu, 0xffffffffu, 0xffffffffu};  // RGBA8, red in the low byte
  float values[4] = {};
  float extra = 0.0f;
  bool hasTangents = false;
  std::vector<MeshSourceCorner> corners;  // 3 per triangle
  int32_t TriangleCount() const { return static_cast<int32_t>(corners.size() / 3); }
};
struct MeshSourceModel {
  EngineString name;
  std::vector<MeshSourceNode> nodes;
};
// The scene models the particle runtime can find by name (the scene
// registers its models; one per name, a second replaces the first). Main
// thread.
void RegisterMeshSourceModel(const MeshSourceModel* model);
void UnregisterMeshSourceModel(const MeshSourceModel* model);
const MeshSourceModel* FindMeshSourceModel(std::string_view name);
// How often the scene was asked (tests see a second load not look).
int32_t MeshSourceModelLookups();

class MeshSource {
 public:
  static constexpr float NormalEps2 = 1e-12f;

  // The index of the source, loaded on first use; -1 on failure (level 5).
  static int32_t Load(std::string_view name);
  static uint32_t GetTriangleCount(int32_t index);
  // 1 for mesh kind 2 of the settings, 4 for kinds 3 and 4, else 0; bit 7
  // when the source has tangents.
  static uint8_t GetVertexFormat(int32_t meshKind, int32_t index);
  static const MeshSource* Get(int32_t index);
  static int32_t Count();
  // Frees every source and empties the draw table.
  static void ReleaseAll();

  EngineString name;
  platform::Texture* textures[3] = {};
  Float3 colours[3];
  float values[4] = {};
  float extra = 0.0f;
  int32_t nodeCount = 0;
  int32_t largestTriangles = 0;
  std::vector<float> positions;  // 4 floats per corner
  std::vector<float> normals;
  std::vector<float> tangents;  // empty without tangents
  uint32_t triangleCount = 0;
  bool hasTangents = false;
};

}  // namespace engine
