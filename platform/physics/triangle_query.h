#pragma once
// The physics stand-in's triangle query: collision surfaces given as
// triangle meshes in world space (one or more parts per mesh), and the
// query that lists the triangles near a point. A found triangle is an entry
// of seven 16-bit words: the mesh reference (the mesh id in words 0-1,
// words 2-4 zero), the part index and the triangle index; its vertices are
// read back by entry.
//
// Meshes are added and removed on the thread that sets up the scene; the
// query and the vertex reads may run on any thread meanwhile (a shared
// lock).
#include <cstdint>

namespace engine::phx {

struct TriangleEntry {
  uint16_t words[7];
};

// A mesh of one part: `vertexCount` xyz triples and `triangleCount` index
// triples (indices are checked against the vertex count: a mesh with an
// index outside it is refused). The id, or 0 when refused.
uint32_t AddTriangleMesh(const float* vertices, int32_t vertexCount, const uint32_t* indices, int32_t triangleCount);
// Another part of an existing mesh; its index, or -1 when refused.
int32_t AddTriangleMeshPart(uint32_t mesh, const float* vertices, int32_t vertexCount, const uint32_t* indices,
                            int32_t triangleCount);
void RemoveTriangleMesh(uint32_t mesh);
int32_t TriangleMeshCount();

// The triangles whose bounds come within `radius` of `point`, meshes in the
// order they were added, at most `limit` (and `capacity`) of them, written
// to `out`; the count written. Allocates nothing.
int32_t QueryTriangles(const float point[3], float radius, int32_t limit, TriangleEntry* out, int32_t capacity);
// The nine vertex coordinates of an entry; false for an entry whose mesh,
// part or triangle is gone.
bool GetTriangleVertices(const TriangleEntry& entry, float out[9]);

}  // namespace engine::phx
