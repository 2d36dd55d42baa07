/*
 * Holds triangle meshes in one process-wide list and answers which triangles lie near a point by
 * testing a box stored for each triangle. Adding copies the caller's arrays and works out the
 * boxes before the exclusive lock is taken, so queries wait only while the list itself changes. An
 * entry names its triangle by mesh id, part and position instead of by pointer, so it can be
 * looked up later, when the mesh may have been removed.
 */
#include "platform/physics/triangle_query.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace engine::phx {

namespace {

struct Part {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  std::vector<float> bounds;  // per triangle: min xyz, max xyz
};

struct Mesh {
  uint32_t id;
  std::vector<Part> parts;
};

std::shared_mutex g_lock;
std::vector<Mesh> g_meshes;
uint32_t g_nextId = 1;

bool MakePart(const float* vertices, int32_t vertexCount, const uint32_t* indices, int32_t triangleCount,
              Part* out) {
  // The triangle index must fit one 16-bit word of an entry, which caps a part at 65535 triangles.
  if (vertices == nullptr || indices == nullptr || vertexCount <= 0 || triangleCount <= 0 ||
      triangleCount > 0xffff) {
    return false;
  }
  for (int32_t i = 0; i < triangleCount * 3; ++i) {
    // The box pass below and GetTriangleVertices index the vertices with no further test, so this
    // check is what keeps them in range.
    if (indices[i] >= static_cast<uint32_t>(vertexCount)) return false;
  }
  out->vertices.assign(vertices, vertices + vertexCount * 3);
  out->indices.assign(indices, indices + triangleCount * 3);
  out->bounds.resize(static_cast<size_t>(triangleCount) * 6);
  for (int32_t t = 0; t < triangleCount; ++t) {
    float* b = &out->bounds[static_cast<size_t>(t) * 6];
    for (int k = 0; k < 3; ++k) {
      const float* v = &out->vertices[out->indices[t * 3 + k] * 3];
      for (int c = 0; c < 3; ++c) {
        b[c] = k == 0 ? v[c] : std::min(b[c], v[c]);
        b[3 + c] = k == 0 ? v[c] : std::max(b[3 + c], v[c]);
      }
    }
  }
  return true;
}

// The caller must hold g_lock for as long as it uses the result: adding or removing a mesh can
// move the elements of g_meshes.
Mesh* Find(uint32_t id) {
  for (Mesh& m : g_meshes) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace

uint32_t AddTriangleMesh(const float* vertices, int32_t vertexCount, const uint32_t* indices, int32_t triangleCount) {
  Part part;
  if (!MakePart(vertices, vertexCount, indices, triangleCount, &part)) return 0;
  std::unique_lock lock(g_lock);
  Mesh mesh{g_nextId++, {}};
  mesh.parts.push_back(std::move(part));
  g_meshes.push_back(std::move(mesh));
  return g_meshes.back().id;
}

int32_t AddTriangleMeshPart(uint32_t id, const float* vertices, int32_t vertexCount, const uint32_t* indices,
                            int32_t triangleCount) {
  Part part;
  if (!MakePart(vertices, vertexCount, indices, triangleCount, &part)) return -1;
  std::unique_lock lock(g_lock);
  Mesh* mesh = Find(id);
  // The cap keeps the part index within an entry's 16-bit word.
  if (mesh == nullptr || mesh->parts.size() >= 0xffff) return -1;
  mesh->parts.push_back(std::move(part));
  return static_cast<int32_t>(mesh->parts.size()) - 1;
}

void RemoveTriangleMesh(uint32_t id) {
  std::unique_lock lock(g_lock);
  g_meshes.erase(std::remove_if(g_meshes.begin(), g_meshes.end(), [id](const Mesh& m) { return m.id == id; }),
                 g_meshes.end());
}

int32_t TriangleMeshCount() {
  std::shared_lock lock(g_lock);
  return static_cast<int32_t>(g_meshes.size());
}

int32_t QueryTriangles(const float point[3], float radius, int32_t limit, TriangleEntry* out, int32_t capacity) {
  const int32_t cap = std::min(limit, capacity);
  // The radius test is written as a negation so that NaN is refused along with negative values.
  if (out == nullptr || cap <= 0 || !(radius >= 0.0f)) return 0;
  std::shared_lock lock(g_lock);
  int32_t count = 0;
  for (const Mesh& mesh : g_meshes) {
    for (size_t p = 0; p < mesh.parts.size(); ++p) {
      const Part& part = mesh.parts[p];
      const size_t triangles = part.indices.size() / 3;
      for (size_t t = 0; t < triangles; ++t) {
        const float* b = &part.bounds[t * 6];
        float d2 = 0.0f;
        for (int c = 0; c < 3; ++c) {
          // Distance along one axis from the point to the box, 0 inside it. For x = 5 and a box
          // from 1 to 3, e is 2; with the other axes inside, d2 is 4 and a radius of 2 still keeps
          // the triangle. Only the box is measured, so the triangle itself may be farther away.
          const float e = point[c] < b[c] ? b[c] - point[c] : point[c] > b[3 + c] ? point[c] - b[3 + c] : 0.0f;
          d2 += e * e;
        }
        if (d2 > radius * radius) continue;
        TriangleEntry& entry = out[count];
        entry.words[0] = static_cast<uint16_t>(mesh.id & 0xffff);
        entry.words[1] = static_cast<uint16_t>(mesh.id >> 16);
        entry.words[2] = entry.words[3] = entry.words[4] = 0;
        entry.words[5] = static_cast<uint16_t>(p);
        entry.words[6] = static_cast<uint16_t>(t);
        if (++count == cap) return count;
      }
    }
  }
  return count;
}

bool GetTriangleVertices(const TriangleEntry& entry, float out[9]) {
  const uint32_t id = entry.words[0] | (static_cast<uint32_t>(entry.words[1]) << 16);
  std::shared_lock lock(g_lock);
  const Mesh* mesh = Find(id);
  if (mesh == nullptr || entry.words[5] >= mesh->parts.size()) return false;
  const Part& part = mesh->parts[entry.words[5]];
  const size_t t = entry.words[6];
  if (t * 3 + 2 >= part.indices.size()) return false;
  for (int k = 0; k < 3; ++k) {
    const float* v = &part.vertices[part.indices[t * 3 + k] * 3];
    for (int c = 0; c < 3; ++c) out[k * 3 + c] = v[c];
  }
  return true;
}

}  // namespace engine::phx
