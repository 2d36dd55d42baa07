#pragma once
// Shared by the library's sources: the search index of a layer and the
// polygon helpers.
#include <cstdint>
#include <vector>

#include "platform/navmesh/navmesh.h"

namespace engine::navmesh {

// A bucket grid over the x-z bounds of the faces that existed when it was
// built, and each face's winding in x-z (+1 counter-clockwise seen from
// above with x right and z down the page, -1 the other way).
struct LayerSearchIndex {
  float minX = 0, minZ = 0, cell = 1;
  int32_t nx = 0, nz = 0;
  int32_t indexedFaces = 0;
  std::vector<int32_t> cellStart;  // nx * nz + 1
  std::vector<int32_t> cellFaces;
  std::vector<float> faceBounds;   // minX, minZ, maxX, maxZ per face
  std::vector<int8_t> winding;
  // Per face (first edge, edge count) and per edge (world middle, the face
  // beyond or -1, length) of the faces and edges indexed, for the searches.
  int32_t indexedEdges = 0;
  std::vector<int32_t> faceEdges;  // first, count per face
  std::vector<Float3> edgeMiddle;
  std::vector<Float3> edgeStart, edgeEnd;
  std::vector<int32_t> edgeBeyond;
  std::vector<float> edgeLength;
};

// The cell of a coordinate along one axis of a bucket grid, clamped to
// [0, n - 1]; NaN and far-away values land on the nearest border cell.
inline int32_t CellOf(float v, float min, float cell, int32_t n) {
  const float t = (v - min) / cell;
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<int32_t>(t);
}

inline float Cross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// The world corners of a face's plain polygon into `out` (at most `max`);
// the count.
int32_t FaceCorners(const NavMeshLayer& layer, int32_t face, Float3* out, int32_t max);
constexpr int32_t MaxFaceCorners = 64;

// Winding of a face (from the index, or computed).
int32_t FaceWinding(const NavMeshLayer& layer, int32_t face);
// True when (x, z) lies inside the face's polygon in x-z (edges included).
bool FaceContainsXZ(const NavMeshLayer& layer, int32_t face, float x, float z);
// Height of the face's plane at (x, z) (mean height for degenerate faces).
float FaceHeightAt(const NavMeshLayer& layer, int32_t face, float x, float z);

// Nearest point of segment ab to p, and the squared distance (3D).
Float3 ClosestOnSegment(const Float3& p, const Float3& a, const Float3& b, float* t = nullptr);
// Squared x-z distance between segments pq and ab.
float SegmentSegmentDistanceSqXZ(const Float3& p, const Float3& q, const Float3& a, const Float3& b,
                                 float* tOnPq = nullptr);

}  // namespace engine::navmesh
