#include "script/utility/editable_mesh.h"

#include <algorithm>
#include <cmath>

#include "core/entity/entity.h"
#include "engine/geometry.h"
#include "script/shared/vector_ops.h"
#include "script/utility/unit_globals.h"

namespace script {

using engine::Float3;
using engine::Matrix4;
using engine::MutexLock;

namespace {

std::vector<EditableMesh*>& MeshList() {
  static std::vector<EditableMesh*> list;
  return list;
}

engine::Mutex& MeshListLock() {
  static engine::Mutex lock;
  return lock;
}

// Sorted-set helpers of the selections.
bool SortedContains(const std::vector<int32_t>& set, int32_t value) {
  return std::binary_search(set.begin(), set.end(), value);
}
void SortedInsert(std::vector<int32_t>* set, int32_t value) {
  auto it = std::lower_bound(set->begin(), set->end(), value);
  if (it == set->end() || *it != value) set->insert(it, value);
}
void SortedErase(std::vector<int32_t>* set, int32_t value) {
  auto it = std::lower_bound(set->begin(), set->end(), value);
  if (it != set->end() && *it == value) set->erase(it);
}
// After element `removed` of the indexed array is gone: its entry leaves
// the set and the members above it move down one.
void RenumberAfterRemoval(std::vector<int32_t>* set, int32_t removed) {
  SortedErase(set, removed);
  for (int32_t& member : *set)
    if (member > removed) --member;
}

bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

bool MeshGeometry::operator==(const MeshGeometry& other) const {
  return vertices == other.vertices && edges == other.edges && triangles == other.triangles && uvs == other.uvs;
}

void TrimSortedSelection(std::vector<int32_t>* selection, int32_t count) {
  auto it = std::lower_bound(selection->begin(), selection->end(), count);
  selection->erase(it, selection->end());
}

const std::vector<EditableMesh*>& LiveEditableMeshes() { return MeshList(); }
engine::Mutex& LiveEditableMeshLock() { return MeshListLock(); }

EditableMesh::EditableMesh() : engine::EntityComponent(kMeshComponentOrder), name_(DefaultMeshName().View()) {
  lock_.Init();
  MutexLock listGuard(MeshListLock());
  MeshList().push_back(this);
}

EditableMesh::~EditableMesh() {
  {
    // First of all: a draw walking the list finishes before the mesh goes.
    MutexLock listGuard(MeshListLock());
    auto& list = MeshList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
      *it = list.back();
      list.pop_back();
    }
  }
  {
    MutexLock guard(lock_);
    geometry_ = MeshGeometry{};
    selectedVertices_.clear();
    selectedEdges_.clear();
    selectedTriangles_.clear();
  }
  lock_.Destroy();
  Detach();
}

void EditableMesh::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) delete this;
}

EditableMesh* EditableMesh::Clone() const {
  auto* copy = new EditableMesh();
  copy->edgeColour = edgeColour;
  copy->floatProperty = floatProperty;
  copy->name_ = name_ + kMeshCopySuffix;
  {
    MutexLock guard(lock_);
    copy->geometry_ = geometry_;
  }
  if (copy->CreateEntity(copy->name_.c_str())) copy->GetEntity()->SetWorldMatrix(GetWorldMatrix());
  return copy;
}

// ---- Building -----------------------------------------------------------------

int32_t EditableMesh::AddVertex(const Float3& local) {
  MutexLock guard(lock_);
  geometry_.vertices.push_back(local);
  return VertexCount() - 1;
}

int32_t EditableMesh::AddEdge(int32_t a, int32_t b) {
  MutexLock guard(lock_);
  geometry_.edges.push_back({a, b});
  return EdgeCount() - 1;
}

int32_t EditableMesh::AddTriangle(int32_t e0, int32_t e1, int32_t e2, int32_t uv0, int32_t uv1, int32_t uv2) {
  MutexLock guard(lock_);
  geometry_.triangles.push_back({{e0, e1, e2}, {uv0, uv1, uv2}});
  return TriangleCount() - 1;
}

int32_t EditableMesh::AddUv(const MeshUv& uv) {
  MutexLock guard(lock_);
  geometry_.uvs.push_back(uv);
  return UvCount() - 1;
}

int32_t EditableMesh::FindOrAddVertex(const Float3& local) {
  MutexLock guard(lock_);
  for (int32_t i = 0; i < VertexCount(); ++i) {
    const Float3& v = geometry_.vertices[i];
    if (std::fabs(v.x - local.x) < kMeshEpsilon && std::fabs(v.y - local.y) < kMeshEpsilon &&
        std::fabs(v.z - local.z) < kMeshEpsilon)
      return i;
  }
  return AddVertex(local);
}

int32_t EditableMesh::FindOrAddEdge(int32_t a, int32_t b) {
  MutexLock guard(lock_);
  for (int32_t i = 0; i < EdgeCount(); ++i)
    if (EdgeJoins(geometry_.edges[i], a, b)) return i;
  return AddEdge(a, b);
}

int32_t EditableMesh::FindOrAddTriangle(int32_t e0, int32_t e1, int32_t e2) {
  MutexLock guard(lock_);
  const int32_t want[3] = {e0, e1, e2};
  for (int32_t i = 0; i < TriangleCount(); ++i) {
    const auto& e = geometry_.triangles[i].e;
    for (int r = 0; r < 3; ++r)
      if (e[0] == want[r] && e[1] == want[(r + 1) % 3] && e[2] == want[(r + 2) % 3]) return i;
  }
  return AddTriangle(e0, e1, e2);
}

// ---- Editing --------------------------------------------------------------------

int32_t EditableMesh::SplitEdge(const MeshEdgeHit& hit) {
  MutexLock guard(lock_);
  if (!hit.IsValid()) return -1;
  if (SelfScriptObject().Get() != hit.mesh.Get()) return -1;
  return SplitEdgeAt(hit.edge, hit.t);
}

int32_t EditableMesh::SplitEdgeAt(int32_t f, float t) {
  MutexLock guard(lock_);
  Float3 point;
  if (!GetEdgePointLocal(f, t, &point)) return -1;
  const MeshEdge old = geometry_.edges[f];
  std::vector<MeshEdgeUse> uses = ListEdgeTriangles(f);
  int32_t n = AddVertex(point);
  int32_t eA = AddEdge(old.a, n);
  int32_t eB = AddEdge(n, old.b);
  for (const MeshEdgeUse& use : uses) SplitTriangle(use.triangle, use.slot, eA, eB, n, t);
  if (uses.empty()) {
    RemoveEdge(f);
  } else {
    for (auto it = uses.rbegin(); it != uses.rend(); ++it) RemoveTriangle(it->triangle);
  }
  return n;
}

void EditableMesh::SplitTriangle(int32_t t, int32_t s, int32_t eA, int32_t eB, int32_t n, float hitT) {
  const MeshTriangle tri = geometry_.triangles[t];
  const int32_t S = tri.e[s], N = tri.e[(s + 1) % 3], P = tri.e[(s + 2) % 3];
  int32_t apex;
  if (!SharedVertex(P, N, &apex)) return;
  int32_t eM = AddEdge(apex, n);
  int32_t probe;
  const bool pTakesA = SharedVertex(P, eA, &probe);
  const int32_t edgeP = pTakesA ? eA : eB;
  const int32_t edgeN = pTakesA ? eB : eA;
  const int32_t uvS = tri.uv[s], uvN = tri.uv[(s + 1) % 3], uvApex = tri.uv[(s + 2) % 3];
  int32_t uNew = -1;
  if (uvS != -1 && uvN != -1 && InRange(uvS, geometry_.uvs.size()) && InRange(uvN, geometry_.uvs.size())) {
    int32_t corner = -1;
    SharedVertex(P, S, &corner);
    const float tp = corner == geometry_.edges[S].a ? hitT : 1.0f - hitT;
    const MeshUv from = geometry_.uvs[uvS], to = geometry_.uvs[uvN];
    uNew = AddUv({(1.0f - tp) * from.x + tp * to.x, (1.0f - tp) * from.y + tp * to.y});
  }
  AddTriangle(P, edgeP, eM, uvApex, uvS, uNew);
  AddTriangle(eM, edgeN, N, uvApex, uNew, uvN);
}

void EditableMesh::RemoveTriangle(int32_t t) {
  MutexLock guard(lock_);
  if (!InRange(t, geometry_.triangles.size())) return;
  const MeshTriangle removed = geometry_.triangles[t];
  geometry_.triangles.erase(geometry_.triangles.begin() + t);
  RenumberAfterRemoval(&selectedTriangles_, t);

  std::vector<int32_t> edges, candidates, uvs;
  for (int32_t e : removed.e) {
    if (!InRange(e, geometry_.edges.size()) || !IsEdgeUnused(e)) continue;
    SortedInsert(&edges, e);
    SortedInsert(&candidates, geometry_.edges[e].a);
    SortedInsert(&candidates, geometry_.edges[e].b);
  }
  for (int32_t u : removed.uv)
    if (u != -1 && InRange(u, geometry_.uvs.size()) && IsUvUnused(u)) SortedInsert(&uvs, u);
  for (auto it = edges.rbegin(); it != edges.rend(); ++it) RemoveEdge(*it);
  for (auto it = uvs.rbegin(); it != uvs.rend(); ++it) RemoveUv(*it);

  std::vector<int32_t> vertices;
  for (int32_t v : candidates)
    if (InRange(v, geometry_.vertices.size()) && IsVertexUnused(v)) vertices.push_back(v);
  for (auto it = vertices.rbegin(); it != vertices.rend(); ++it) {
    const int32_t v = *it;
    RenumberAfterRemoval(&selectedVertices_, v);
    geometry_.vertices.erase(geometry_.vertices.begin() + v);
    for (MeshEdge& edge : geometry_.edges) {
      if (edge.a > v) --edge.a;
      if (edge.b > v) --edge.b;
    }
  }
}

void EditableMesh::RemoveEdge(int32_t e) {
  if (!InRange(e, geometry_.edges.size())) return;
  RenumberAfterRemoval(&selectedEdges_, e);
  for (MeshTriangle& tri : geometry_.triangles)
    for (int32_t& index : tri.e)
      if (index >= e) --index;
  geometry_.edges.erase(geometry_.edges.begin() + e);
}

void EditableMesh::RemoveUv(int32_t u) {
  if (!InRange(u, geometry_.uvs.size())) return;
  for (MeshTriangle& tri : geometry_.triangles)
    for (int32_t& index : tri.uv)
      if (index >= u) --index;
  geometry_.uvs.erase(geometry_.uvs.begin() + u);
}

// ---- Selections -------------------------------------------------------------------

void EditableMesh::SelectVertex(int32_t v) {
  MutexLock guard(lock_);
  if (InRange(v, geometry_.vertices.size())) SortedInsert(&selectedVertices_, v);
}
void EditableMesh::DeselectVertex(int32_t v) {
  MutexLock guard(lock_);
  SortedErase(&selectedVertices_, v);
}
void EditableMesh::SelectEdge(int32_t e) {
  MutexLock guard(lock_);
  if (InRange(e, geometry_.edges.size())) SortedInsert(&selectedEdges_, e);
}
void EditableMesh::DeselectEdge(int32_t e) {
  MutexLock guard(lock_);
  SortedErase(&selectedEdges_, e);
}
void EditableMesh::SelectTriangle(int32_t t) {
  MutexLock guard(lock_);
  if (InRange(t, geometry_.triangles.size())) SortedInsert(&selectedTriangles_, t);
}
void EditableMesh::DeselectTriangle(int32_t t) {
  MutexLock guard(lock_);
  SortedErase(&selectedTriangles_, t);
}
void EditableMesh::ClearVertexSelection() {
  MutexLock guard(lock_);
  selectedVertices_.clear();
}
void EditableMesh::ClearEdgeSelection() {
  MutexLock guard(lock_);
  selectedEdges_.clear();
}
void EditableMesh::ClearTriangleSelection() {
  MutexLock guard(lock_);
  selectedTriangles_.clear();
}
bool EditableMesh::IsVertexSelected(int32_t v) const {
  MutexLock guard(lock_);
  return SortedContains(selectedVertices_, v);
}
bool EditableMesh::IsEdgeSelected(int32_t e) const {
  MutexLock guard(lock_);
  return SortedContains(selectedEdges_, e);
}
bool EditableMesh::IsTriangleSelected(int32_t t) const {
  MutexLock guard(lock_);
  return SortedContains(selectedTriangles_, t);
}

// ---- Auxiliary --------------------------------------------------------------------

std::vector<MeshEdgeUse> EditableMesh::ListEdgeTriangles(int32_t edge) const {
  std::vector<MeshEdgeUse> out;
  if (edge < 0) return out;
  for (int32_t i = 0; i < TriangleCount(); ++i) {
    int32_t slot = CornerSlot(geometry_.triangles[i].e, edge);
    if (slot >= 0) out.push_back({i, static_cast<uint8_t>(slot)});
  }
  return out;
}

bool EditableMesh::IsEdgeUnused(int32_t e) const {
  for (const MeshTriangle& tri : geometry_.triangles)
    if (CornerSlot(tri.e, e) >= 0) return false;
  return true;
}

bool EditableMesh::IsUvUnused(int32_t u) const {
  for (const MeshTriangle& tri : geometry_.triangles)
    if (CornerSlot(tri.uv, u) >= 0) return false;
  return true;
}

bool EditableMesh::IsVertexUnused(int32_t v) const {
  for (const MeshEdge& edge : geometry_.edges)
    if (edge.a == v || edge.b == v) return false;
  return true;
}

bool EditableMesh::EdgeJoins(const MeshEdge& edge, int32_t a, int32_t b) {
  return (edge.a == a && edge.b == b) || (edge.a == b && edge.b == a);
}

int32_t EditableMesh::CornerSlot(const int32_t (&slots)[3], int32_t value) {
  if (value < 0) return -1;
  for (int32_t k = 0; k < 3; ++k)
    if (slots[k] == value) return k;
  return -1;
}

bool EditableMesh::SharedVertex(int32_t edgeA, int32_t edgeB, int32_t* vertex) const {
  if (!InRange(edgeA, geometry_.edges.size()) || !InRange(edgeB, geometry_.edges.size())) return false;
  const MeshEdge& a = geometry_.edges[edgeA];
  const MeshEdge& b = geometry_.edges[edgeB];
  if (a.a == b.a || a.a == b.b) {
    *vertex = a.a;
    return true;
  }
  if (a.b == b.a || a.b == b.b) {
    *vertex = a.b;
    return true;
  }
  return false;
}

// ---- Geometry ----------------------------------------------------------------------

void EditableMesh::AssignGeometry(const MeshGeometry& geometry) {
  MutexLock guard(lock_);
  if (&geometry != &geometry_) geometry_ = geometry;
  TrimSortedSelection(&selectedVertices_, VertexCount());
  TrimSortedSelection(&selectedEdges_, EdgeCount());
  TrimSortedSelection(&selectedTriangles_, TriangleCount());
}

void EditableMesh::SetHighlight(bool on, const engine::ScriptRef& colour) {
  if (colour && !colour->IsDestroyed()) highlightColour = colour;
  highlight = on;
}

}  // namespace script
