#pragma once
// The navigation module's own reads of the mesh layers: the face walk, edge
// user data by the copy-on-write rule, usage counters, face user words, the
// debug export and the triangle dump.
#include <cstdint>

#include "engine/array.h"
#include "world/navigation/nav_types.h"

namespace engine {

struct NavLocation;

// The next half-edge of a face's walk after `current`: the user run first,
// then the plain run; -1 ends it (also for a current of -1).
int32_t NextFaceEdge(const nav::NavFace& face, int32_t current);
// Where the full walk starts (the first user edge, else the first plain one).
inline int32_t FirstWalkEdge(const nav::NavFace& face) {
  return face.userEdgeCount >= 1 ? face.firstUserEdge : face.firstEdge;
}

struct NavGeometry {
  // The user words of half-edge `index` by the lookup rule. A base edge that
  // has no copy yet is copied first (with its user data) when `create` is
  // set, else null. Null too when the layer keeps no edge user data.
  static int32_t* GetEdgeUserData(nav::NavMeshLayer* layer, int32_t index, bool create);
  // The world end points of an edge id; false for an id outside the table.
  static bool GetEdgeWorldEnds(const nav::NavLayerTable& table, uint32_t edgeId, Float3* start, Float3* end);
};

struct NavUsage {
  // Saturating counter of an edge user word.
  static uint32_t Counter(uint32_t word) { return (word >> NavUsageShift) & NavUsageMaximum; }
  static uint32_t WithCounter(uint32_t word, uint32_t counter) {
    return (word & NavUsageKeptMask) | (counter << NavUsageShift);
  }
  // For every id: Add raises the counter (copying base edges as needed),
  // Remove lowers it (never copying). Ids of missing layers or beyond the
  // layer's edges are skipped.
  static void Add(const nav::NavLayerTable& table, const int32_t* ids, int32_t count);
  static void Remove(const nav::NavLayerTable& table, const int32_t* ids, int32_t count);
};

// Seven arrays: corners (Float3, three per triangle), userWords (i32),
// faceIndices (i32), marks (u8), centres (Float3) per triangle, and segment
// ends (Float3, two per half-edge) of boundary and inner edges.
struct NavDebugGeometry {
  EngineArray corners, userWords, faceIndices, marks, centres, boundarySegments, innerSegments;
  ~NavDebugGeometry();
};

struct NavTriangleMesh {
  const Vector4* vertices = nullptr;
  int32_t vertexCount = 0;
  const int32_t* triangles = nullptr;  // three per triangle
  int32_t triangleCount = 0;
};

struct NavDebug {
  // Exports the last layer: base faces or added faces.
  static void BuildLayerGeometry(const nav::NavLayerTable& table, bool baseFaces, NavDebugGeometry* out);
  // Writes the mesh as text; false when the file cannot be written.
  static bool DumpTriangleMesh(const NavTriangleMesh& mesh, const char* path = DumpFileName);
  static constexpr const char* DumpFileName = "navmesh_dump.txt";
};

struct NavQueryLayers {
  // Faces of layer 0 (base plus added).
  static int32_t GetFaceCount(const nav::NavLayerTable& table);
  // The library's resolution, or the id itself when that answers -1.
  static uint32_t ResolveFaceId(const nav::NavLayerTable& table, uint32_t id);
  // The first user word of the location's face; 0 without face user data or
  // for a face outside the table.
  static uint32_t GetFaceUserData(const nav::NavLayerTable& table, const NavLocation& location);
};

}  // namespace engine
