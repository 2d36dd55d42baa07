// The build side of the library: shapes, the generator, the search graph
// over a generated mesh, links, the traversal analysis, auxiliary data,
// memory contexts and saving.
#include "platform/navmesh/navmesh_build.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/log.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

std::atomic<int32_t> g_contexts{0};
std::atomic<uint64_t> g_trims{0};
thread_local bool t_hasContext = false;

Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }
Vector4 V4(const Float3& v) { return {v.x, v.y, v.z, 0.0f}; }
float PlaneSide(const Vector4& plane, const Vector4& p) {
  return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

constexpr float kPlaneTolerance = 1.0e-4f;
// Triangles steeper than 60 degrees against the up vector are not walkable.
constexpr float kWalkableCosine = 0.5f;
// Corners closer than this weld into one vertex.
constexpr float kWeldCell = 1.0e-3f;
// Faces whose normals differ by less than this lie in one plane.
constexpr float kCoplanarCosine = 0.9999f;
// Edge pairs of the analysis: more than this apart in height is a climb or
// a drop, less a gap or a step; edges face each other below this cosine.
constexpr float kStepHeight = 0.5f;
constexpr float kFacingCosine = -0.7f;

}  // namespace

// ---------------------------------------------------------------------------
// Memory

bool CreateThreadMemoryContext() {
  if (t_hasContext) return false;
  t_hasContext = true;
  g_contexts.fetch_add(1);
  return true;
}

void DestroyThreadMemoryContext() {
  if (!t_hasContext) return;
  t_hasContext = false;
  g_contexts.fetch_sub(1);
}

bool HasThreadMemoryContext() { return t_hasContext; }
int32_t ThreadMemoryContextCount() { return g_contexts.load(); }
void TrimMemory() { g_trims.fetch_add(1); }
uint64_t TrimCount() { return g_trims.load(); }

// ---------------------------------------------------------------------------
// Shapes

void ComputeBox(const Vector4* points, int32_t count, Vector4* lo, Vector4* hi) {
  *lo = {1e30f, 1e30f, 1e30f, 0.0f};
  *hi = {-1e30f, -1e30f, -1e30f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    const Vector4& p = points[i];
    lo->x = std::min(lo->x, p.x), lo->y = std::min(lo->y, p.y), lo->z = std::min(lo->z, p.z);
    hi->x = std::max(hi->x, p.x), hi->y = std::max(hi->y, p.y), hi->z = std::max(hi->z, p.z);
  }
}

void BuildConvexHullPlanes(const Vector4* points, int32_t count, std::vector<Vector4>* planes) {
  planes->clear();
  std::vector<Vector4> distinct;
  for (int32_t i = 0; i < count; ++i) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const Vector4& q) {
      return SamePoint(F3(q), F3(points[i]));
    });
    if (!seen) distinct.push_back(points[i]);
  }
  const auto n = static_cast<int32_t>(distinct.size());
  if (n < 4) return;
  if (n > MaxHullPoints) {
    // Large sets are bounded by their box (a hull of many points is not
    // worth the cubic search here).
    Vector4 lo, hi;
    ComputeBox(distinct.data(), n, &lo, &hi);
    if (hi.x - lo.x <= kPlaneTolerance || hi.y - lo.y <= kPlaneTolerance || hi.z - lo.z <= kPlaneTolerance) return;
    *planes = {{1, 0, 0, -hi.x}, {-1, 0, 0, lo.x}, {0, 1, 0, -hi.y}, {0, -1, 0, lo.y}, {0, 0, 1, -hi.z}, {0, 0, -1, lo.z}};
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      for (int32_t k = j + 1; k < n; ++k) {
        const Float3 a = F3(distinct[static_cast<size_t>(i)]);
        Float3 normal = Cross(F3(distinct[static_cast<size_t>(j)]) - a, F3(distinct[static_cast<size_t>(k)]) - a);
        const float length = Length(normal);
        if (length < 1e-6f) continue;
        normal = normal * (1.0f / length);
        Vector4 plane{normal.x, normal.y, normal.z, -Dot(normal, a)};
        bool above = false, below = false;
        for (const Vector4& p : distinct) {
          const float side = PlaneSide(plane, p);
          above |= side > kPlaneTolerance;
          below |= side < -kPlaneTolerance;
        }
        if (above && below) continue;
        if (above) plane = {-plane.x, -plane.y, -plane.z, -plane.w};
        const bool known = std::any_of(planes->begin(), planes->end(), [&](const Vector4& q) {
          return std::fabs(q.x - plane.x) + std::fabs(q.y - plane.y) + std::fabs(q.z - plane.z) +
                     std::fabs(q.w - plane.w) <
                 1e-4f;
        });
        if (!known) planes->push_back(plane);
      }
    }
  }
  if (planes->size() < 4) planes->clear();  // flat: no volume
}

NavConvexShape* CreateConvexShape() { return new NavConvexShape(); }

bool BuildConvexShape(NavConvexShape* shape, const Vector4* points, int32_t count) {
  shape->points.assign(points, points + count);
  BuildConvexHullPlanes(points, count, &shape->planes);
  ComputeBox(points, count, &shape->boxMin, &shape->boxMax);
  if (shape->planes.empty()) {
    shape->points.clear();
    return false;
  }
  return true;
}

uint32_t ContainsPoints(const NavConvexShape& shape, const Vector4* points, int32_t count) {
  uint32_t mask = 0;
  if (shape.planes.empty()) return 0;
  for (int32_t i = 0; i < count && i < 32; ++i) {
    const bool inside = std::all_of(shape.planes.begin(), shape.planes.end(),
                                    [&](const Vector4& plane) { return PlaneSide(plane, points[i]) <= kPlaneTolerance; });
    if (inside) mask |= 1u << i;
  }
  return mask;
}

NavConvexObject::~NavConvexObject() { ReleaseLibraryReference(shape); }

NavConvexObject* CreateConvexObject(int32_t value, NavConvexShape* shape) {
  auto* object = new NavConvexObject();
  object->value = value;
  AddLibraryReference(shape);
  object->shape = shape;
  return object;
}

// ---------------------------------------------------------------------------
// Generator input and the generator

NavGeneratorInput::~NavGeneratorInput() {
  for (NavConvexShape* shape : shapes) ReleaseLibraryReference(shape);
  for (NavConvexObject* object : objects) ReleaseLibraryReference(object);
}

NavGeneratorInput* CreateGeneratorInput() { return new NavGeneratorInput(); }

void ResetOptionalBlock(NavGeneratorInput* input) { input->settings.optional = NavGeneratorOptionalBlock{}; }

void AddConvexShape(NavGeneratorInput* input, NavConvexShape* shape, int32_t) {
  if (shape == nullptr) return;
  AddLibraryReference(shape);
  input->shapes.push_back(shape);
}

void ResetGeometry(NavGenerationGeometry* geometry) {
  geometry->vertices.clear();
  geometry->triangles.clear();
}

namespace {

struct CellKey {
  int32_t x, y, z;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
  size_t operator()(const CellKey& k) const {
    return (static_cast<size_t>(static_cast<uint32_t>(k.x)) * 73856093u) ^
           (static_cast<size_t>(static_cast<uint32_t>(k.y)) * 19349663u) ^
           (static_cast<size_t>(static_cast<uint32_t>(k.z)) * 83492791u);
  }
};

int32_t Quantise(float v) {
  const float q = std::round(v / kWeldCell);
  return static_cast<int32_t>(std::clamp(q, -2.0e9f, 2.0e9f));
}

// What the generator tells an input without a report handler: a mesh with
// faces missing (or none at all) would otherwise come back without a word.
constexpr LogSite kGeneratorCondition(4, "navmesh", "mesh generation: report code {}, {}");
// Steep triangles (walls) and triangles inside shapes (obstacles) are what
// ordinary level geometry holds: told, but not as a fault.
constexpr LogSite kGeneratorNote(3, "navmesh", "mesh generation: report code {}, {}");

const char* GeneratorConditionText(uint32_t code) {
  static const char* const texts[] = {
      "",
      "a corner index outside the vertices (triangle skipped)",
      "a degenerate triangle of zero area (skipped)",
      "a triangle too steep to walk (skipped)",
      "a triangle inside a shape or convex object (skipped)",
      "a corner that is not a finite number (triangle skipped)",
      "an edge shared by more than two faces (left unlinked)",
      "no walkable face: the mesh is empty",
  };
  return code < sizeof texts / sizeof texts[0] ? texts[code] : "";
}

bool InsideAny(const NavGeneratorInput& input, const Vector4& point) {
  for (const NavConvexShape* shape : input.shapes) {
    if (shape != nullptr && ContainsPoints(*shape, &point, 1) != 0) return true;
  }
  for (const NavConvexObject* object : input.objects) {
    if (object != nullptr && object->shape != nullptr && ContainsPoints(*object->shape, &point, 1) != 0) return true;
  }
  return false;
}

}  // namespace

NavMeshData* GenerateMesh(const NavGeneratorInput& input, const NavGenerationGeometry& geometry) {
  uint32_t met = 0;  // bit c: code c was reported
  auto report = [&](uint32_t code) {
    if ((met & (1u << code)) != 0) return;
    met |= 1u << code;
    if (input.report != nullptr) {
      input.report(code);
    } else {
      const LogSite& site = code == 3 || code == 4 ? kGeneratorNote : kGeneratorCondition;
      site.Log({std::to_string(code), GeneratorConditionText(code)});
    }
  };
  auto* mesh = new NavMeshData();
  auto* layer = new NavMeshLayer();
  mesh->layers.push_back(layer);
  Float3 up = F3(input.settings.up);
  up = LengthSquared(up) > 1e-12f ? Normalize(up) : Float3{0.0f, 1.0f, 0.0f};

  std::unordered_map<CellKey, int32_t, CellHash> welded;
  std::vector<Vector4> vertices;
  std::vector<int32_t> corners;  // three per face
  std::vector<uint32_t> words;
  std::vector<Float3> normals;
  const auto vertexCount = static_cast<int32_t>(geometry.vertices.size());
  for (const NavGenerationGeometry::Triangle& t : geometry.triangles) {
    if (corners.size() / 3 >= static_cast<size_t>(IndexMask)) break;
    const int32_t c[3] = {t.corner0, t.corner1, t.corner2};
    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) {
      report(1);
      continue;
    }
    const Float3 p[3] = {F3(geometry.vertices[static_cast<size_t>(c[0])]), F3(geometry.vertices[static_cast<size_t>(c[1])]),
                         F3(geometry.vertices[static_cast<size_t>(c[2])])};
    if (!std::isfinite(p[0].x + p[0].y + p[0].z + p[1].x + p[1].y + p[1].z + p[2].x + p[2].y + p[2].z)) {
      report(5);
      continue;
    }
    Float3 normal = Cross(p[1] - p[0], p[2] - p[0]);
    const float length = Length(normal);
    if (length < 1e-8f) {
      report(2);
      continue;
    }
    normal = normal * (1.0f / length);
    if (std::fabs(Dot(normal, up)) < kWalkableCosine) {
      report(3);
      continue;
    }
    const Float3 centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
    if (InsideAny(input, V4(centre))) {
      report(4);
      continue;
    }
    int32_t w[3];
    for (int k = 0; k < 3; ++k) {
      const CellKey key{Quantise(p[k].x), Quantise(p[k].y), Quantise(p[k].z)};
      auto [it, added] = welded.emplace(key, static_cast<int32_t>(vertices.size()));
      if (added) vertices.push_back(V4(p[k]));
      w[k] = it->second;
    }
    if (w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) {
      report(2);
      continue;
    }
    corners.insert(corners.end(), w, w + 3);
    words.push_back(static_cast<uint32_t>(t.attribute));
    normals.push_back(Dot(normal, up) < 0.0f ? normal * -1.0f : normal);
  }

  const auto faceCount = static_cast<int32_t>(words.size());
  if (faceCount == 0) report(7);
  const int32_t edgeCount = faceCount * 3;
  const auto nv = static_cast<int32_t>(vertices.size());
  layer->baseFaceCount = faceCount;
  layer->baseEdgeCount = edgeCount;
  layer->baseVertexCount = nv;
  layer->faceUserStride = 1;
  if (!layer->faces.Reserve(faceCount, sizeof(NavFace)) || !layer->edges.Reserve(edgeCount, sizeof(NavEdge)) ||
      !layer->vertices.Reserve(nv, sizeof(Vector4)) || !layer->faceUserData.Reserve(faceCount, 4) ||
      !layer->faceRemap.Reserve(faceCount, 4) || !layer->edgeRemap.Reserve(edgeCount, 4)) {
    layer->baseFaceCount = layer->baseEdgeCount = layer->baseVertexCount = 0;
    return mesh;
  }
  layer->faces.count = faceCount;
  layer->edges.count = edgeCount;
  layer->vertices.count = nv;
  layer->faceUserData.count = faceCount;
  layer->faceRemap.count = faceCount;
  layer->edgeRemap.count = edgeCount;
  std::fill_n(layer->faceRemap.Items<int32_t>(), faceCount, -1);
  std::fill_n(layer->edgeRemap.Items<int32_t>(), edgeCount, -1);
  if (nv > 0) std::memcpy(layer->vertices.data, vertices.data(), static_cast<size_t>(nv) * sizeof(Vector4));
  if (faceCount > 0) std::memcpy(layer->faceUserData.data, words.data(), static_cast<size_t>(faceCount) * 4);
  std::unordered_map<uint64_t, int32_t> open;
  open.reserve(static_cast<size_t>(edgeCount));
  std::unordered_set<uint64_t> linked;  // edges seen, to tell a third face
  for (int32_t f = 0; f < faceCount; ++f) {
    NavFace& face = layer->faces.At<NavFace>(f);
    face = NavFace{};
    face.firstEdge = f * 3;
    face.edgeCount = 3;
    for (int32_t k = 0; k < 3; ++k) {
      NavEdge& edge = layer->edges.At<NavEdge>(f * 3 + k);
      edge = NavEdge{};
      edge.startVertex = corners[static_cast<size_t>(f * 3 + k)];
      edge.endVertex = corners[static_cast<size_t>(f * 3 + (k + 1) % 3)];
      const auto lo = static_cast<uint32_t>(std::min(edge.startVertex, edge.endVertex));
      const auto hi = static_cast<uint32_t>(std::max(edge.startVertex, edge.endVertex));
      const uint64_t key = (static_cast<uint64_t>(lo) << 32) | hi;
      auto it = open.find(key);
      if (it == open.end()) {
        if (!linked.insert(key).second) report(6);
        open.emplace(key, f * 3 + k);
        continue;
      }
      const int32_t other = it->second;
      open.erase(it);  // a third face on the same edge stays unlinked
      NavEdge& twin = layer->edges.At<NavEdge>(other);
      const int32_t otherFace = other / 3;
      edge.oppositeEdge = other;
      edge.oppositeFace = MakeId(0, static_cast<uint32_t>(otherFace));
      twin.oppositeEdge = f * 3 + k;
      twin.oppositeFace = MakeId(0, static_cast<uint32_t>(f));
      if (Dot(normals[static_cast<size_t>(f)], normals[static_cast<size_t>(otherFace)]) > kCoplanarCosine) {
        edge.flags |= UserEdgeFlag;
        twin.flags |= UserEdgeFlag;
      }
    }
  }
  RebuildSearchIndex(layer);
  TrimMemory();
  return mesh;
}

void ClearMesh(NavMeshData* mesh) {
  if (mesh == nullptr) return;
  for (NavMeshLayer* layer : mesh->layers) delete layer;
  mesh->layers.clear();
}

// ---------------------------------------------------------------------------
// Search graph

NavLibraryWorld* CreateSearchGraph(NavMeshData* mesh) {
  NavWorldSettings settings;
  InitWorldSettings(&settings, Float3{0.0f, 1.0f, 0.0f}, 1.0f, 1);
  NavLibraryWorld* graph = CreateWorld(settings);
  if (mesh == nullptr) return graph;
  auto* instance = new NavMeshInstanceObject(mesh);
  NavSection* section = MakeSectionObject(instance);
  AddMeshInstance(graph, instance, section, nullptr, 1);
  section->instance = nullptr;  // the graph holds copies of the layers
  ReleaseLibraryReference(section);
  ReleaseLibraryReference(instance);
  return graph;
}

int32_t GetSectionCount(const NavLibraryWorld* graph) {
  return graph != nullptr ? static_cast<int32_t>(GetLayerCount(graph->layerTable)) : 0;
}

NavMeshLayer* GetSection(const NavLibraryWorld* graph, int32_t index) {
  return graph != nullptr && index >= 0 ? graph->layerTable.LayerAt(static_cast<uint32_t>(index)) : nullptr;
}

int32_t FindFace(const NavLibraryWorld* graph, const Vector4& point, const Vector4& extents) {
  if (graph == nullptr) return -1;
  NavPointQuery query;
  query.position = point;
  query.extents = extents;
  Vector4 out;
  return graph->query.FindNearest(query, &out);
}

void SearchFromFace(const NavLibraryWorld* graph, int32_t startFace, NavFaceKeyVisitor visit, void* context) {
  if (graph == nullptr || startFace < 0) return;
  const NavLayerTable& table = graph->layerTable;
  std::vector<std::vector<uint8_t>> seen(GetLayerCount(table));
  for (uint32_t l = 0; l < seen.size(); ++l) seen[l].assign(static_cast<size_t>(table.LayerAt(l)->FaceCount()), 0);
  std::vector<uint32_t> open{static_cast<uint32_t>(startFace)};
  auto mark = [&](uint32_t id) {
    const uint32_t l = IdLayer(id), f = IdIndex(id);
    if (l >= seen.size() || f >= seen[l].size() || seen[l][f] != 0) return false;
    seen[l][f] = 1;
    return true;
  };
  if (!mark(static_cast<uint32_t>(startFace))) return;
  while (!open.empty()) {
    const uint32_t id = open.back();
    open.pop_back();
    if (!visit(context, static_cast<int32_t>(id))) return;
    const NavMeshLayer& layer = *table.LayerAt(IdLayer(id));
    const NavFace& face = layer.Face(static_cast<int32_t>(IdIndex(id)));
    for (int32_t k = 0; k < face.edgeCount; ++k) {
      const NavEdge& edge = layer.Edge(face.firstEdge + k);
      if (edge.oppositeFace != 0xffffffffu && mark(edge.oppositeFace)) open.push_back(edge.oppositeFace);
    }
  }
}

int32_t FindNearestFace(const NavLibraryWorld* graph, const Vector4& point, float radius, Vector4* onFace) {
  if (graph == nullptr) return -1;
  NavPointQuery query;
  query.position = point;
  query.extents = {radius, radius, radius, radius};
  return graph->query.FindNearest(query, onFace);
}

bool CastSection(const NavLibraryWorld* graph, const Vector4& from, const Vector4& to, Vector4* hitPoint,
                 int32_t* hitFace) {
  if (graph == nullptr) return false;
  NavPointQuery query;
  query.position = from;
  query.extents = to;
  NavRayHit hit;
  if (!graph->query.RaycastFaces(query, &hit) || hit.face < 0) return false;
  *hitPoint = {from.x + (to.x - from.x) * hit.fraction, from.y + (to.y - from.y) * hit.fraction,
               from.z + (to.z - from.z) * hit.fraction, 0.0f};
  *hitFace = hit.face;
  return true;
}

uint32_t* FaceData(NavMeshLayer* layer, int32_t face) {
  const int32_t stride = layer->faceUserStride;
  if (stride <= 0 || face < 0 || face >= layer->FaceCount()) return nullptr;
  if (face >= layer->baseFaceCount) {
    const int32_t at = (face - layer->baseFaceCount) * stride;
    return at + stride <= layer->addedFaceUserData.count ? &layer->addedFaceUserData.At<uint32_t>(at) : nullptr;
  }
  const int32_t at = face * stride;
  return at + stride <= layer->faceUserData.count ? &layer->faceUserData.At<uint32_t>(at) : nullptr;
}

// ---------------------------------------------------------------------------
// Links

void InitLinkDescriptor(NavLinkDescriptor* descriptor) { *descriptor = NavLinkDescriptor{}; }

void SetLinkPoints(NavLinkDescriptor* descriptor, const Vector4 points[4], const Vector4& up) {
  for (int i = 0; i < 4; ++i) descriptor->points[i] = points[i];
  descriptor->up = up;
}

void AddLinks(NavLibraryWorld* graph, const NavLinkDescriptor* descriptors, int32_t count, float tolerance,
              std::vector<NavLinkEdgeRecord>* out) {
  const Vector4 extents{tolerance + 1.0f, tolerance + 2.0f, tolerance + 1.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    const NavLinkDescriptor& d = descriptors[i];
    auto middle = [](const Vector4& a, const Vector4& b) {
      return Vector4{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    };
    const int32_t faceA = FindFace(graph, middle(d.points[0], d.points[1]), extents);
    const int32_t faceB = FindFace(graph, middle(d.points[2], d.points[3]), extents);
    if (faceA < 0 || faceB < 0) continue;
    for (int pass = 0; pass < 2; ++pass) {
      NavLinkEdgeRecord record;
      record.a = d.points[pass * 2];
      record.b = d.points[pass * 2 + 1];
      record.c = d.up;
      record.words[0] = d.optionBits;
      record.words[1] = d.thirdOption;
      record.words[2] = static_cast<uint32_t>(pass == 0 ? faceA : faceB);
      record.words[3] = static_cast<uint32_t>(pass == 0 ? faceB : faceA);
      record.words[4] = static_cast<uint32_t>(d.id0);
      std::memcpy(&record.words[5], &d.param0, 4);
      record.faceA = static_cast<uint16_t>(IdIndex(record.words[2]) & 0xffff);
      record.faceB = static_cast<uint16_t>(IdIndex(record.words[3]) & 0xffff);
      out->push_back(record);
    }
  }
}

void AddAnnotationEdges(NavLibraryWorld* graph, const NavLinkEdgeRecord* records, int32_t count, uint16_t, uint8_t) {
  NavMeshLayer* layer = graph != nullptr ? graph->layerTable.LastLayer() : nullptr;
  if (layer == nullptr) return;
  const int32_t stride = layer->faceUserStride;
  for (int32_t i = 0; i < count; ++i) {
    if (layer->FaceCount() >= static_cast<int32_t>(IndexMask)) return;
    const NavFace none{};
    if (!layer->addedFaces.Append(&none, sizeof(NavFace))) return;
    ++layer->addedFaceCount;
    for (int32_t k = 0; k < stride; ++k) {
      const uint32_t word = k == 0 ? records[i].words[4] : 0xffffffffu;
      layer->addedFaceUserData.Append(&word, 4);
    }
  }
}

void AddAnnotationEdgesWith(NavLibraryWorld* graph, const NavLinkEdgeRecord* records, int32_t count,
                            NavLibraryWorld* second, uint16_t limit, uint8_t flag, float) {
  AddAnnotationEdges(graph, records, count, limit, flag);
  if (second != nullptr && second != graph) AddAnnotationEdges(second, records, count, limit, flag);
}

// ---------------------------------------------------------------------------
// Traversal analysis

namespace {
struct BoundaryEdge {
  Float3 a, b, middle, direction;
};
}  // namespace

NavAnnotationSet* RunTraversalAnalysis(const NavLibraryWorld* graph, const NavAnalysisContext& context,
                                       const NavAnalyzerSet& set) {
  auto* annotations = new NavAnnotationSet();
  if (graph == nullptr || set.analyzers.empty()) return annotations;
  std::vector<BoundaryEdge> edges;
  for (uint32_t l = 0; l < GetLayerCount(graph->layerTable); ++l) {
    const NavMeshLayer& layer = *graph->layerTable.LayerAt(l);
    for (int32_t f = 0; f < layer.baseFaceCount; ++f) {
      const NavFace& face = layer.Face(f);
      for (int32_t k = 0; k < face.edgeCount; ++k) {
        const NavEdge& e = layer.Edge(face.firstEdge + k);
        if (e.oppositeFace != 0xffffffffu) continue;
        BoundaryEdge b;
        b.a = layer.VertexWorld(e.startVertex);
        b.b = layer.VertexWorld(e.endVertex);
        b.middle = (b.a + b.b) * 0.5f;
        Float3 d{b.b.x - b.a.x, 0.0f, b.b.z - b.a.z};
        b.direction = LengthSquared(d) > 1e-12f ? Normalize(d) : Float3{};
        edges.push_back(b);
      }
    }
  }
  std::sort(edges.begin(), edges.end(), [](const BoundaryEdge& x, const BoundaryEdge& y) { return x.middle.x < y.middle.x; });
  const float reach = std::max(context.values[2], 0.0f);
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size() && edges[j].middle.x - edges[i].middle.x <= reach; ++j) {
      const BoundaryEdge& p = edges[i];
      const BoundaryEdge& q = edges[j];
      const float dx = q.middle.x - p.middle.x, dz = q.middle.z - p.middle.z;
      if (dx * dx + dz * dz > reach * reach || Dot(p.direction, q.direction) > kFacingCosine) continue;
      const float dy = q.middle.y - p.middle.y;
      for (const NavAnalyzer& analyzer : set.analyzers) {
        if (static_cast<int32_t>(annotations->items.size()) >= MaxAnnotations) return annotations;
        const bool step = std::fabs(dy) <= kStepHeight;
        bool match = false;
        bool lowerFirst = true;
        switch (analyzer.kind) {
          case 0:
          case 3:
            match = step;
            break;
          case 1:
            match = !step;
            lowerFirst = true;
            break;
          case 4:
            match = !step;
            lowerFirst = false;
            break;
          case 2:
          case 5:
            match = !step;
            break;
          default:
            break;
        }
        if (!match) continue;
        // Edge A first: the lower for a climb, the upper for a drop.
        const bool swap = (analyzer.kind == 1 || analyzer.kind == 4) && ((dy > 0) != lowerFirst);
        const BoundaryEdge& A = swap ? q : p;
        const BoundaryEdge& B = swap ? p : q;
        NavAnnotation item;
        const Float3 points[4] = {A.a, A.b, B.a, B.b};
        for (int k = 0; k < 4; ++k) item.x[k] = points[k].x, item.y[k] = points[k].y, item.z[k] = points[k].z;
        item.fallClearance = item.riseClearance = std::fabs(dy);
        item.userKey = SettingsKeyBase | (static_cast<uint32_t>(annotations->items.size()) & 0xfffffu);
        item.kind = analyzer.kind;
        item.userData = analyzer.entryIndex & 0xffffffu;
        if (analyzer.kind == 2 || analyzer.kind == 5) item.hasValue = 1, item.value = std::fabs(dy);
        annotations->items.push_back(item);
      }
    }
  }
  TrimMemory();
  return annotations;
}

bool GetAnnotationValue(const NavAnnotation& annotation, float* value) {
  if (annotation.hasValue == 0) return false;
  if (value != nullptr) *value = annotation.value;
  return true;
}

int32_t QueryClearance(const NavLibraryWorld* graph, const Vector4& centre, const Vector4& direction, const Vector4&,
                       float, float radius) {
  if (graph == nullptr) return CastBlockedStatus;
  const int32_t face = FindFace(graph, centre, Vector4{0.5f, 2.0f, 0.5f, 0.0f});
  if (face < 0) return CastBlockedStatus;
  if (!(radius > 0.0f)) return CastReachedStatus;
  NavDirectionCastRequest request;
  InitDirectionCast(&request);
  request.start = centre;
  request.startFace = face;
  request.direction = direction;
  request.length = radius;
  NavCastResults results;
  InitCastResults(&results);
  const int32_t status = CastDirection(graph->layerTable, request, &results);
  FreeCastResults(&results);
  return status;
}

// ---------------------------------------------------------------------------
// Auxiliary data

NavAuxiliaryData* CreateAuxiliaryData() { return new NavAuxiliaryData(); }

void ComputeAuxiliaryData(const NavMeshData* mesh, NavAuxiliaryData* data, const NavAuxiliaryParameters& parameters) {
  data->parameter = parameters.parameter;
  data->up = parameters.up;
  data->faceValues.clear();
  if (mesh == nullptr) return;
  const Float3 up = F3(parameters.up);
  for (const NavMeshLayer* layer : mesh->layers) {
    Float3 c[MaxFaceCorners];
    for (int32_t f = 0; f < layer->baseFaceCount; ++f) {
      const int32_t n = FaceCorners(*layer, f, c, MaxFaceCorners);
      float area = 0.0f;
      Float3 centre{};
      for (int32_t k = 0; k < n; ++k) centre = centre + c[k];
      if (n > 0) centre = centre * (1.0f / static_cast<float>(n));
      for (int32_t k = 1; k + 1 < n; ++k) area += Length(Cross(c[k] - c[0], c[k + 1] - c[0])) * 0.5f;
      data->faceValues.push_back(area);
      data->faceValues.push_back(Dot(centre, up));
    }
  }
}

// ---------------------------------------------------------------------------
// Saving

namespace {

constexpr uint32_t AnnotationMagic = 0x4e4e414e;  // "NANN"
constexpr uint32_t AuxiliaryMagic = 0x5855414e;   // "NAUX"
constexpr size_t AnnotationBytes = 20 * 4;

void Put(std::vector<uint8_t>* out, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), p, p + n);
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) { Put(out, &v, 4); }

struct ByteReader {
  const uint8_t* p;
  size_t left;
  bool Take(void* out, size_t n) {
    if (n > left) return false;
    std::memcpy(out, p, n);
    p += n, left -= n;
    return true;
  }
};

}  // namespace

bool SaveObject(const LibraryObject* object, NavSaveClass cls, std::vector<uint8_t>* stream) {
  if (object == nullptr) return false;
  switch (cls) {
    case NavSaveClass::Mesh: {
      const auto* mesh = dynamic_cast<const NavMeshData*>(object);
      if (mesh == nullptr) return false;
      const std::vector<uint8_t> blob = WriteMeshBlob(*mesh);
      stream->insert(stream->end(), blob.begin(), blob.end());
      return true;
    }
    case NavSaveClass::Annotations: {
      const auto* set = dynamic_cast<const NavAnnotationSet*>(object);
      if (set == nullptr) return false;
      PutU32(stream, AnnotationMagic);
      PutU32(stream, static_cast<uint32_t>(set->items.size()));
      for (const NavAnnotation& a : set->items) {
        Put(stream, a.x, 16), Put(stream, a.y, 16), Put(stream, a.z, 16);
        Put(stream, &a.disabled, 4), Put(stream, &a.fallClearance, 4), Put(stream, &a.riseClearance, 4);
        PutU32(stream, a.userKey), PutU32(stream, a.kind), PutU32(stream, a.userData), PutU32(stream, a.hasValue);
        Put(stream, &a.value, 4);
      }
      return true;
    }
    case NavSaveClass::Auxiliary: {
      const auto* data = dynamic_cast<const NavAuxiliaryData*>(object);
      if (data == nullptr) return false;
      PutU32(stream, AuxiliaryMagic);
      Put(stream, &data->parameter, 4);
      Put(stream, &data->up, sizeof(Vector4));
      PutU32(stream, static_cast<uint32_t>(data->faceValues.size()));
      Put(stream, data->faceValues.data(), data->faceValues.size() * 4);
      return true;
    }
  }
  return false;
}

NavMeshData* LoadMesh(const void* bytes, size_t size) {
  NavLoadedContainer* container = LoadObject(bytes, size);
  if (container == nullptr) return nullptr;
  auto* mesh = dynamic_cast<NavMeshData*>(container->GetObject(NavClass::Mesh));
  AddLibraryReference(mesh);
  ReleaseLibraryReference(container);
  return mesh;
}

NavAnnotationSet* LoadAnnotationSet(const void* bytes, size_t size) {
  ByteReader r{static_cast<const uint8_t*>(bytes), bytes != nullptr ? size : 0};
  uint32_t magic = 0, count = 0;
  if (!r.Take(&magic, 4) || magic != AnnotationMagic || !r.Take(&count, 4)) return nullptr;
  if (count > static_cast<uint32_t>(MaxAnnotations) || r.left != static_cast<size_t>(count) * AnnotationBytes) return nullptr;
  auto* set = new NavAnnotationSet();
  set->items.resize(count);
  for (NavAnnotation& a : set->items) {
    uint32_t hasValue = 0;
    r.Take(a.x, 16), r.Take(a.y, 16), r.Take(a.z, 16);
    r.Take(&a.disabled, 4), r.Take(&a.fallClearance, 4), r.Take(&a.riseClearance, 4);
    r.Take(&a.userKey, 4), r.Take(&a.kind, 4), r.Take(&a.userData, 4), r.Take(&hasValue, 4), r.Take(&a.value, 4);
    a.hasValue = hasValue != 0 ? 1 : 0;
  }
  return set;
}

NavAuxiliaryData* LoadAuxiliaryData(const void* bytes, size_t size) {
  ByteReader r{static_cast<const uint8_t*>(bytes), bytes != nullptr ? size : 0};
  uint32_t magic = 0, count = 0;
  int32_t parameter = 0;
  Vector4 up;
  if (!r.Take(&magic, 4) || magic != AuxiliaryMagic || !r.Take(&parameter, 4) || !r.Take(&up, sizeof(up)) ||
      !r.Take(&count, 4) || r.left != static_cast<size_t>(count) * 4)
    return nullptr;
  auto* data = new NavAuxiliaryData();
  data->parameter = parameter;
  data->up = up;
  data->faceValues.resize(count);
  r.Take(data->faceValues.data(), static_cast<size_t>(count) * 4);
  return data;
}

}  // namespace engine::navmesh
