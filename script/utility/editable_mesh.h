#pragma once
// Editable meshes: triangle meshes that scripts build and change at run
// time. Vertices, edges, triangles and texture coordinates live in
// index-linked arrays (a triangle names three edges, an edge two vertices);
// three sorted selection sets follow every renumbering. A mesh is an entity
// component (its entity gives the world transform) with a count of owners,
// and every live mesh sits in one global list that the frame's draw walks.
//
// Locking: one re-entrant lock per mesh. Edits, selection changes, the
// find-or-add searches and the queries that navigation and physics call from
// other threads hold it; SplitEdge calls the add operations and
// RemoveTriangle while holding it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"
#include "script/utility/mesh_records.h"

namespace script {

// One use of an edge by a triangle: the first of its slots holding the edge.
struct MeshEdgeUse {
  int32_t triangle;
  uint8_t slot;
};

// The geometry arrays a mesh and its descriptor share.
struct MeshGeometry {
  std::vector<MeshVertexRecord> vertices;
  std::vector<MeshEdge> edges;
  std::vector<MeshTriangle> triangles;
  std::vector<MeshUv> uvs;
  // Exact element-wise equality.
  bool operator==(const MeshGeometry& other) const;
};

// The result of an edge pick: the picked mesh's script object, the edge (-1
// for none) and the fraction from the edge's vertex a towards b.
struct MeshEdgeHit {
  engine::ScriptRef mesh;
  int32_t edge = -1;
  float t = 0.0f;
  bool IsValid() const { return mesh && !mesh->IsDestroyed() && edge >= 0; }
};

// Comparisons of positions and lengths.
inline constexpr float kMeshEpsilon = 1.0e-6f;
// Squared length below which a normal is not normalized.
inline constexpr float kMeshLengthSqEpsilon = 1.0e-12f;
// The component order key of a mesh.
inline constexpr int32_t kMeshComponentOrder = 3;
// Appended to a copy's name.
inline constexpr const char* kMeshCopySuffix = "_copy";
// Height of the quad builder's fourth corner.
inline constexpr float kQuadCornerHeight = 0.0f;

class MeshDescriptor;

// Drops every index at or above count from a sorted selection.
void TrimSortedSelection(std::vector<int32_t>* selection, int32_t count);
// The same for any ascending index list, in the argument order of the
// library's index-list helpers.
inline void PruneIndexList(int32_t count, std::vector<int32_t>* list) { TrimSortedSelection(list, count); }

class EditableMesh : public engine::EntityComponent {
 public:
  EditableMesh();
  ~EditableMesh() override;

  // ---- Owners ----------------------------------------------------------------
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // The owner that drops the count below 1 deletes the mesh.
  void Release();
  int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

  // A new mesh (count 1) with this mesh's geometry, edge colour and float
  // property, named name + kMeshCopySuffix, on a new entity placed at this
  // mesh's world matrix; selections, fill and highlight colours and flags
  // start at their defaults.
  EditableMesh* Clone() const;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  // ---- Building (each returns the new index) ----------------------------------
  int32_t AddVertex(const engine::Float3& local);
  int32_t AddEdge(int32_t a, int32_t b);
  int32_t AddTriangle(int32_t e0, int32_t e1, int32_t e2, int32_t uv0 = -1, int32_t uv1 = -1, int32_t uv2 = -1);
  int32_t AddUv(const MeshUv& uv);
  int32_t FindOrAddVertex(const engine::Float3& local);
  int32_t FindOrAddEdge(int32_t a, int32_t b);
  // Matches the same cyclic order only.
  int32_t FindOrAddTriangle(int32_t e0, int32_t e1, int32_t e2);

  // ---- Editing ---------------------------------------------------------------
  // The new vertex index, or -1 for a dead hit, a hit on another mesh (or
  // while this mesh has no script object of its own), or an edge outside.
  int32_t SplitEdge(const MeshEdgeHit& hit);
  // The same once the hit is resolved: edge f at fraction t.
  int32_t SplitEdgeAt(int32_t f, float t);
  // No effect outside the triangles. Edges no other triangle uses, UVs no
  // other triangle lists and vertices no remaining edge uses go with it.
  void RemoveTriangle(int32_t t);
  // The caller holds the lock or owns the mesh alone.
  void RemoveEdge(int32_t e);
  void RemoveUv(int32_t u);

  // ---- Selections --------------------------------------------------------------
  void SelectVertex(int32_t v);
  void DeselectVertex(int32_t v);
  void SelectEdge(int32_t e);
  void DeselectEdge(int32_t e);
  void SelectTriangle(int32_t t);
  void DeselectTriangle(int32_t t);
  void ClearVertexSelection();
  void ClearEdgeSelection();
  void ClearTriangleSelection();
  bool IsVertexSelected(int32_t v) const;
  bool IsEdgeSelected(int32_t e) const;
  bool IsTriangleSelected(int32_t t) const;
  const std::vector<int32_t>& SelectedVertices() const { return selectedVertices_; }
  const std::vector<int32_t>& SelectedEdges() const { return selectedEdges_; }
  const std::vector<int32_t>& SelectedTriangles() const { return selectedTriangles_; }

  // ---- Auxiliary -----------------------------------------------------------------
  std::vector<MeshEdgeUse> ListEdgeTriangles(int32_t edge) const;
  bool IsEdgeUnused(int32_t e) const;
  bool IsUvUnused(int32_t u) const;
  bool IsVertexUnused(int32_t v) const;
  static bool EdgeJoins(const MeshEdge& edge, int32_t a, int32_t b);
  static int32_t CornerSlot(const int32_t (&slots)[3], int32_t value);
  bool SharedVertex(int32_t edgeA, int32_t edgeB, int32_t* vertex) const;

  // ---- Geometry --------------------------------------------------------------
  // Copies the four arrays in under the lock; the selections are trimmed to
  // the new counts.
  void AssignGeometry(const MeshGeometry& geometry);
  const MeshGeometry& Geometry() const { return geometry_; }
  // Holds a count on the descriptor (the old one released) and loads its
  // geometry as AssignGeometry does; null only drops the descriptor.
  void SetDescriptor(MeshDescriptor* descriptor);
  // The same count and geometry, the selections left as they are: an entry
  // past the new counts stays until it is deselected (every reader of a
  // selection bounds it by the arrays).
  void AssignDescriptorArrays(MeshDescriptor* descriptor);
  // Only the held reference: the descriptor then supplies the texture, the
  // geometry stays.
  void HoldDescriptor(MeshDescriptor* descriptor);
  const MeshDescriptor* Descriptor() const;
  int32_t VertexCount() const { return static_cast<int32_t>(geometry_.vertices.size()); }
  int32_t EdgeCount() const { return static_cast<int32_t>(geometry_.edges.size()); }
  int32_t TriangleCount() const { return static_cast<int32_t>(geometry_.triangles.size()); }
  int32_t UvCount() const { return static_cast<int32_t>(geometry_.uvs.size()); }

  // ---- Queries -----------------------------------------------------------------
  engine::Matrix4 GetWorldMatrix() const;
  // The identity (and false) when the world matrix cannot be inverted.
  bool GetInverseWorldMatrix(engine::Matrix4* out) const;
  // The caller passes a valid index.
  void GetVertexWorldPosition(int32_t v, engine::Float3* out) const;
  // False (nothing changes) for an index outside the vertices.
  bool SetVertexWorldPosition(int32_t v, const engine::Float3& world);
  // Empty for indices outside their arrays.
  std::vector<int32_t> GetEdgeVertices(int32_t e) const;
  std::vector<int32_t> GetTriangleEdges(int32_t t) const;
  std::vector<int32_t> GetTriangleVertices(int32_t t) const;
  std::vector<int32_t> GetVertexEdges(int32_t v) const;
  // -1 when a or b lies outside the vertices or no edge joins them.
  int32_t FindEdge(int32_t a, int32_t b) const;
  // UVs (when uvs is not null) first, then the corners; false when the
  // index lies outside or the edges do not chain.
  bool GetTriangleCorners(int32_t t, int32_t corners[3], int32_t uvs[3] = nullptr) const;
  bool GetTriangleCornersLocal(int32_t t, engine::Float3 out[3]) const;
  bool GetTriangleCornersWorld(int32_t t, engine::Float3 out[3]) const;
  // Unit world normal of corners 0, 1, 2 ((0, 1, 0) when too short).
  bool GetTriangleCornersAndNormal(int32_t t, engine::Float3 corners[3], engine::Float3* normal) const;
  bool GetTriangleNormal(int32_t t, engine::Float3* normal) const;
  bool GetEdgePointLocal(int32_t e, float t, engine::Float3* out) const;
  bool GetEdgePointWorld(int32_t e, float t, engine::Float3* out) const;

  // ---- Picking (world-space ray, tested in local space) ----------------------
  int32_t PickVertex(const engine::Float3& start, const engine::Float3& dir, float length, float radius) const;
  // {null, -1, 0} without a hit; else the edge, t and this mesh's own
  // script object.
  MeshEdgeHit PickEdge(const engine::Float3& start, const engine::Float3& dir, float length, float radius) const;
  int32_t PickTriangle(const engine::Float3& start, const engine::Float3& dir, float length, bool oneSided,
                       float tolerance) const;

  // ---- Builders ----------------------------------------------------------------
  // Box of half size s (8 vertices, 18 edges, 12 triangles) and quad (4, 5,
  // 2), named and placed on a new entity at position; count 1.
  static EditableMesh* CreateBox(const std::string& name, const engine::Float3& position, float s);
  static EditableMesh* CreateQuad(const std::string& name, const engine::Float3& position, float s);

  // ---- Script side and drawing attributes ------------------------------------
  engine::WeakRef& SelfObject() { return selfObject_; }
  engine::ScriptRef SelfScriptObject() const { return engine::ScriptRef::FromWeak(selfObject_); }
  engine::Mutex& Lock() const { return lock_; }

  engine::ScriptRef fillColour;
  engine::ScriptRef edgeColour;
  engine::ScriptRef highlightColour;
  engine::ScriptRef boundsPadding;
  float selectedEdgeWidth = 3.0f;
  float floatProperty = 0.1f;
  int32_t intProperty = -1;
  bool highlight = false;
  bool passFlag = true;
  bool drawWhenFiltered = false;
  bool drawBounds = false;

  // highlightColour is replaced only by a live colour; the switch always.
  void SetHighlight(bool on, const engine::ScriptRef& colour);

 private:
  void SplitTriangle(int32_t t, int32_t slot, int32_t eA, int32_t eB, int32_t n, float hitT);
  bool CornersOf(const MeshTriangle& tri, int32_t corners[3]) const;
  static EditableMesh* Build(const std::string& name, const engine::Float3& position,
                             const std::vector<MeshVertexRecord>& vertices, const std::vector<MeshEdge>& edges,
                             const std::vector<MeshTriangle>& triangles);

  std::atomic<int32_t> refs_{1};
  engine::CountedRef descriptor_;
  engine::WeakRef selfObject_;
  MeshGeometry geometry_;
  std::vector<int32_t> selectedVertices_;
  std::vector<int32_t> selectedEdges_;
  std::vector<int32_t> selectedTriangles_;
  std::string name_;
  mutable engine::Mutex lock_;
};

// Every live mesh, in order of construction (a removed entry takes the last
// one's place). Meshes are made and destroyed on the script thread and
// drawn on the renderer's: the lock guards the list (a walk from another
// thread holds it; construction and destruction take it).
const std::vector<EditableMesh*>& LiveEditableMeshes();
engine::Mutex& LiveEditableMeshLock();

}  // namespace script
