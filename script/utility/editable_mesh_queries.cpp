// The read-only side of editable meshes: element and world-space queries,
// picking and the primitive builders.
#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "engine/geometry.h"
#include "script/shared/vector_ops.h"
#include "script/utility/editable_mesh.h"

namespace script {

using engine::Float3;
using engine::Matrix4;
using engine::MutexLock;

namespace {
bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }
// Marks that no best value exists yet.
constexpr float kNoBest = -1.0f;
}  // namespace

Matrix4 EditableMesh::GetWorldMatrix() const {
  return GetEntity() != nullptr ? GetEntity()->WorldMatrix() : Matrix4::Identity();
}

bool EditableMesh::GetInverseWorldMatrix(Matrix4* out) const {
  if (Matrix4::Invert(out, GetWorldMatrix())) return true;
  *out = Matrix4::Identity();
  return false;
}

void EditableMesh::GetVertexWorldPosition(int32_t v, Float3* out) const {
  MutexLock guard(lock_);
  *out = InRange(v, geometry_.vertices.size()) ? GetWorldMatrix().TransformPoint(geometry_.vertices[v])
                                               : Float3{0, 0, 0};
}

bool EditableMesh::SetVertexWorldPosition(int32_t v, const Float3& world) {
  MutexLock guard(lock_);
  if (!InRange(v, geometry_.vertices.size())) return false;
  Matrix4 inverse;
  GetInverseWorldMatrix(&inverse);
  geometry_.vertices[v] = inverse.TransformPoint(world);
  return true;
}

std::vector<int32_t> EditableMesh::GetEdgeVertices(int32_t e) const {
  MutexLock guard(lock_);
  if (!InRange(e, geometry_.edges.size())) return {};
  return {geometry_.edges[e].a, geometry_.edges[e].b};
}

std::vector<int32_t> EditableMesh::GetTriangleEdges(int32_t t) const {
  MutexLock guard(lock_);
  if (!InRange(t, geometry_.triangles.size())) return {};
  const auto& e = geometry_.triangles[t].e;
  return {e[0], e[1], e[2]};
}

std::vector<int32_t> EditableMesh::GetTriangleVertices(int32_t t) const {
  MutexLock guard(lock_);
  if (!InRange(t, geometry_.triangles.size())) return {};
  std::vector<int32_t> out;
  for (int32_t e : geometry_.triangles[t].e) {
    if (!InRange(e, geometry_.edges.size())) continue;
    out.push_back(geometry_.edges[e].a);
    out.push_back(geometry_.edges[e].b);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<int32_t> EditableMesh::GetVertexEdges(int32_t v) const {
  MutexLock guard(lock_);
  std::vector<int32_t> out;
  if (!InRange(v, geometry_.vertices.size())) return out;
  for (int32_t i = 0; i < EdgeCount(); ++i)
    if (geometry_.edges[i].a == v || geometry_.edges[i].b == v) out.push_back(i);
  return out;
}

int32_t EditableMesh::FindEdge(int32_t a, int32_t b) const {
  MutexLock guard(lock_);
  if (!InRange(a, geometry_.vertices.size()) || !InRange(b, geometry_.vertices.size())) return -1;
  for (int32_t i = 0; i < EdgeCount(); ++i)
    if (EdgeJoins(geometry_.edges[i], a, b)) return i;
  return -1;
}

bool EditableMesh::CornersOf(const MeshTriangle& tri, int32_t corners[3]) const {
  for (int k = 0; k < 3; ++k)
    if (!SharedVertex(tri.e[(k + 2) % 3], tri.e[k], &corners[k])) return false;
  for (int k = 0; k < 3; ++k)
    if (!InRange(corners[k], geometry_.vertices.size())) return false;
  return true;
}

bool EditableMesh::GetTriangleCorners(int32_t t, int32_t corners[3], int32_t uvs[3]) const {
  MutexLock guard(lock_);
  if (!InRange(t, geometry_.triangles.size())) return false;
  const MeshTriangle& tri = geometry_.triangles[t];
  if (uvs != nullptr) std::copy(tri.uv, tri.uv + 3, uvs);
  return CornersOf(tri, corners);
}

bool EditableMesh::GetTriangleCornersLocal(int32_t t, Float3 out[3]) const {
  MutexLock guard(lock_);
  int32_t corners[3];
  if (!GetTriangleCorners(t, corners)) return false;
  for (int k = 0; k < 3; ++k) out[k] = geometry_.vertices[corners[k]];
  return true;
}

bool EditableMesh::GetTriangleCornersWorld(int32_t t, Float3 out[3]) const {
  MutexLock guard(lock_);
  if (!GetTriangleCornersLocal(t, out)) return false;
  const Matrix4 world = GetWorldMatrix();
  for (int k = 0; k < 3; ++k) out[k] = world.TransformPoint(out[k]);
  return true;
}

bool EditableMesh::GetTriangleCornersAndNormal(int32_t t, Float3 corners[3], Float3* normal) const {
  if (!GetTriangleCornersWorld(t, corners)) return false;
  *normal = engine::TriangleNormal(corners[0], corners[1], corners[2]);
  engine::NormalizeVector3OrUp(normal);
  return true;
}

bool EditableMesh::GetTriangleNormal(int32_t t, Float3* normal) const {
  Float3 corners[3];
  return GetTriangleCornersAndNormal(t, corners, normal);
}

bool EditableMesh::GetEdgePointLocal(int32_t e, float t, Float3* out) const {
  MutexLock guard(lock_);
  if (!InRange(e, geometry_.edges.size())) return false;
  const MeshEdge& edge = geometry_.edges[e];
  if (!InRange(edge.a, geometry_.vertices.size()) || !InRange(edge.b, geometry_.vertices.size())) return false;
  const Float3& a = geometry_.vertices[edge.a];
  const Float3& b = geometry_.vertices[edge.b];
  *out = a + (b - a) * t;
  return true;
}

bool EditableMesh::GetEdgePointWorld(int32_t e, float t, Float3* out) const {
  if (!GetEdgePointLocal(e, t, out)) return false;
  *out = GetWorldMatrix().TransformPoint(*out);
  return true;
}

// ---- Picking -------------------------------------------------------------------------

int32_t EditableMesh::PickVertex(const Float3& start, const Float3& dir, float length, float radius) const {
  MutexLock guard(lock_);
  Matrix4 inverse;
  GetInverseWorldMatrix(&inverse);
  const Float3 s = inverse.TransformPoint(start), d = inverse.TransformDirection(dir);
  float best = kNoBest;
  int32_t result = -1;
  for (int32_t i = 0; i < VertexCount(); ++i) {
    Float3 closest;
    if (engine::RayHitsSphere(geometry_.vertices[i], radius, s, d, length, &closest) != 1) continue;
    const float dist = engine::LengthSquared(geometry_.vertices[i] - closest);
    if (best < 0.0f || dist < best) {
      result = i;
      best = dist;
    }
  }
  return result;
}

MeshEdgeHit EditableMesh::PickEdge(const Float3& start, const Float3& dir, float length, float radius) const {
  MutexLock guard(lock_);
  MeshEdgeHit hit;
  Matrix4 inverse;
  GetInverseWorldMatrix(&inverse);
  const Float3 p0 = inverse.TransformPoint(start), p1 = inverse.TransformPoint(start + dir * length);
  float cell = length, best = kNoBest;
  int32_t result = -1;
  Float3 kept;
  for (int32_t i = 0; i < EdgeCount(); ++i) {
    const MeshEdge& edge = geometry_.edges[i];
    if (!InRange(edge.a, geometry_.vertices.size()) || !InRange(edge.b, geometry_.vertices.size())) continue;
    Float3 onSegment, onEdge;
    if (!engine::SegmentNearSegment(geometry_.vertices[edge.a], geometry_.vertices[edge.b], p0, p1, radius, &cell,
                                    &onSegment, &onEdge))
      continue;
    if (best < 0.0f || cell < best) {
      result = i;
      best = cell;
      kept = onSegment;
    }
  }
  if (result < 0) return hit;
  const Float3& a = geometry_.vertices[geometry_.edges[result].a];
  const Float3& b = geometry_.vertices[geometry_.edges[result].b];
  const float span = engine::Length(b - a);
  hit.edge = result;
  hit.t = span > kMeshEpsilon ? engine::Length(kept - a) / span : 0.0f;
  hit.mesh = SelfScriptObject();
  return hit;
}

int32_t EditableMesh::PickTriangle(const Float3& start, const Float3& dir, float length, bool oneSided,
                                   float tolerance) const {
  MutexLock guard(lock_);
  Matrix4 inverse;
  GetInverseWorldMatrix(&inverse);
  const Float3 p0 = inverse.TransformPoint(start), p1 = inverse.TransformPoint(start + dir * length);
  float bestT = kNoBest, bestDistance = kNoBest;
  int32_t result = -1;
  for (int32_t i = 0; i < TriangleCount(); ++i) {
    int32_t c[3];
    if (!CornersOf(geometry_.triangles[i], c)) continue;
    const Float3& c0 = geometry_.vertices[c[0]];
    const Float3& c1 = geometry_.vertices[c[1]];
    const Float3& c2 = geometry_.vertices[c[2]];
    Float3 n = engine::TriangleNormal(c0, c1, c2);
    const float lengthSq = engine::LengthSquared(n);
    if (lengthSq < kMeshLengthSqEpsilon) continue;
    n = n * (1.0f / std::sqrt(lengthSq));
    if (oneSided && engine::Dot(n, p1 - p0) < 0.0f) continue;
    Float3 point;
    float t = 0.0f;
    if (!engine::SegmentHitsTriangle(p0, p1, c0, c1, c2, n, &point, &t, tolerance)) continue;
    if (bestT < 0.0f || t < bestT) {
      result = i;
      bestT = t;
    }
    if (t < kMeshEpsilon) {
      const float d = engine::LengthSquared(point - p0);
      if (bestDistance < 0.0f || d < bestDistance) {
        result = i;
        bestDistance = d;
      }
    }
  }
  return result;
}

// ---- Builders ------------------------------------------------------------------------

EditableMesh* EditableMesh::Build(const std::string& name, const Float3& position,
                                  const std::vector<MeshVertexRecord>& vertices,
                                  const std::vector<MeshEdge>& edges, const std::vector<MeshTriangle>& triangles) {
  auto* mesh = new EditableMesh();
  mesh->SetName(name);
  MeshGeometry geometry;
  geometry.vertices = vertices;
  geometry.edges = edges;
  geometry.triangles = triangles;
  mesh->AssignGeometry(geometry);
  if (mesh->CreateEntity(name.c_str())) mesh->GetEntity()->SetWorldMatrix(Matrix4::Translation(position));
  return mesh;
}

EditableMesh* EditableMesh::CreateBox(const std::string& name, const Float3& position, float s) {
  auto tri = [](int32_t a, int32_t b, int32_t c) { return MeshTriangle{{a, b, c}, {-1, -1, -1}}; };
  return Build(name, position,
               {{-s, s, s}, {s, s, s}, {s, s, -s}, {-s, s, -s}, {-s, -s, s}, {s, -s, s}, {s, -s, -s}, {-s, -s, -s}},
               {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}, {0, 4}, {3, 4}, {3, 7}, {2, 7},
                {2, 6}, {1, 6}, {1, 5}, {0, 5}, {7, 6}, {6, 5}, {5, 4}, {4, 7}, {6, 4}},
               {tri(0, 4, 3), tri(1, 2, 4), tri(3, 6, 5), tri(7, 16, 6), tri(2, 8, 7), tri(9, 13, 8), tri(1, 10, 9),
                tri(11, 14, 10), tri(0, 12, 11), tri(5, 15, 12), tri(13, 17, 16), tri(14, 15, 17)});
}

EditableMesh* EditableMesh::CreateQuad(const std::string& name, const Float3& position, float s) {
  return Build(name, position, {{-s, 0, s}, {s, 0, s}, {s, 0, -s}, {-s, kQuadCornerHeight, -s}},
               {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}},
               {MeshTriangle{{0, 4, 3}, {-1, -1, -1}}, MeshTriangle{{1, 2, 4}, {-1, -1, -1}}});
}

}  // namespace script
