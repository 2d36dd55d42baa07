#pragma once
// A strand field: a few strands (polylines) built from the node meshes of a
// strand model, and the cross-section profile they are drawn with, taken
// from a profile model. The per-frame instancing and the drawing read what
// Build leaves here.
//
// The strand and profile models are handed over as their meshed nodes in
// depth-first pre-order with world matrices already computed; a mesh lists
// its vertices (position, texture coordinates, colour) and three indices per
// triangle.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"

namespace engine::effects {

struct StrandMeshVertex {
  Float3 position;
  float u = 0.0f;
  float v = 0.0f;
  uint32_t colour = 0xffffffffu;  // four 8-bit channels
};

struct StrandMesh {
  std::vector<StrandMeshVertex> vertices;
  bool hasColours = false;
  std::vector<uint16_t> indices;  // three per triangle
  int32_t TriangleCount() const { return static_cast<int32_t>(indices.size() / 3); }
};

struct StrandModelNode {
  Matrix4 world;                    // row vectors: p' = p x world
  const StrandMesh* mesh = nullptr;  // null: a node without a mesh
};

struct StrandModel {
  EngineString name;
  std::vector<StrandModelNode> nodes;  // depth-first pre-order
};

// What the build reads of the effect's descriptor; a null model is one that
// is not loaded.
struct StrandFieldInputs {
  const StrandModel* strandModel = nullptr;
  const StrandModel* profileModel = nullptr;
  float segmentLength = 0.0f;
  bool reverse = false;
  float profileScale = 1.0f;
};

// 32 bytes, the layout of the drawing's per-point constants.
struct StrandPoint {
  Float3 position;
  float weight = 0.0f;
  Float3 side;
  float along = 0.0f;
};
static_assert(sizeof(StrandPoint) == 32, "strand points are uploaded as they are");

struct Strand {
  std::vector<StrandPoint> points;
  float length = 0.0f;  // between the points, the two added end points excluded
};

struct StrandProfileVertex {
  float x = 0.0f;
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
};

class StrandField {
 public:
  // Points taken from one mesh before the rest of it is dropped; with the
  // two mirrored end points a strand has at most two more.
  static constexpr int32_t MaxTakenPoints = 124;
  static constexpr float MinSpacing = 0.01f;
  static constexpr float PhaseLimit = 200.0f;
  // Vertices whose first texture coordinates differ by less than this are
  // one point.
  static constexpr float MergeThreshold = 1e-4f;
  static constexpr float DefaultWeight = 1.0f;
  // The instance entries of one frame's list: no strand has more segments.
  static constexpr float MaxSegments = 16384.0f;

  explicit StrandField(const StrandFieldInputs& inputs) : inputs_(inputs) {}

  // Builds the strands and the profile mesh (again from the start).
  void Build();
  // Appends the strand of one node (nothing for a node without a mesh).
  void BuildStrand(const StrandModelNode& node, std::string_view modelName);
  bool IsReady() const { return profileMesh_ != nullptr && !profileVertices.empty() && !strands.empty(); }

  std::vector<Strand> strands;
  int32_t segmentsPerStrand = 1;
  int32_t totalSegments = 0;
  float spacing = MinSpacing;
  float phase = 0.0f;
  std::vector<StrandProfileVertex> profileVertices;
  std::vector<uint16_t> profileIndices;

 private:
  void BuildProfile();

  StrandFieldInputs inputs_;
  const StrandMesh* profileMesh_ = nullptr;
};

}  // namespace engine::effects
