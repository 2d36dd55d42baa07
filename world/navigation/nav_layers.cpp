/*
 * Walks the half-edges of mesh layers, keeps usage counters in their user words and exports layers
 * for debugging. Ids are split into a layer, from bit 22 up, and an index in the low 22 bits.
 * Within a layer, base elements come first and added ones follow. Counter changes go through
 * GetEdgeUserData, which may copy a base edge before it is written, so the base arrays themselves
 * stay unchanged.
 */
#include "world/navigation/nav_layers.h"

#include <algorithm>
#include <cstring>

#include "engine/stream.h"

namespace engine {

using nav::NavEdge;
using nav::NavFace;
using nav::NavLayerTable;
using nav::NavMeshLayer;

// With user edges 40 and 41 and plain edges 10 to 12, the walk is 40, 41, 10, 11, 12, -1. Starting
// at firstEdge instead of FirstWalkEdge visits the plain run alone.
int32_t NextFaceEdge(const NavFace& face, int32_t i) {
  if (i == -1) return -1;
  const int32_t u = face.firstUserEdge, nu = face.userEdgeCount, e = face.firstEdge, ne = face.edgeCount;
  if (nu >= 1 && i >= u && i < u + nu - 1) return i + 1;
  if (nu >= 1 && i == u + nu - 1) return e;
  if (i >= e && i < e + ne - 1) return i + 1;
  return -1;
}

// The result points into an array that a later call with create set may move, so it should be used
// before the next such call.
int32_t* NavGeometry::GetEdgeUserData(NavMeshLayer* layer, int32_t index, bool create) {
  const int32_t stride = layer->edgeUserStride;
  if (stride == 0 || index < 0) return nullptr;
  // Added edges keep their words in an array of their own, counted from the end of the base edges:
  // with 100 base edges and a stride of 2, index 103 starts at word 6.
  if (index >= layer->baseEdgeCount) return &layer->addedEdgeUserData.At<int32_t>((index - layer->baseEdgeCount) * stride);
  // The remap gives the row of a base edge's copy, or -1 while it has none. Without a remap the
  // index itself is the row.
  int32_t r = layer->edgeRemap.count != 0 ? layer->edgeRemap.At<int32_t>(index) : index;
  if (r == -1) {
    if (!create) return nullptr;
    // Copy the base half-edge and its words, then point the remap at it.
    // Both arrays grow geometrically (the edges as the library's Grow does,
    // the words to at least twice their room), so a run of first edits does
    // not move every earlier copy once per edit; both are reserved before
    // either is written, so running out of memory leaves the layer as it was.
    const int32_t copy = layer->copiedEdges.count;
    const int32_t edgeRoom = layer->copiedEdges.Capacity();
    const int32_t wordRoom = layer->copiedEdgeUserData.Capacity();
    const int32_t words = (copy + 1) * stride;
    // Room for edges goes 4, 8, 16 and so on. With a stride of 2, the words start with room for 2
    // and then double.
    if ((copy >= edgeRoom && !layer->copiedEdges.Reserve(std::max(4, edgeRoom * 2), sizeof(NavEdge))) ||
        (words > wordRoom && !layer->copiedEdgeUserData.Reserve(std::max(wordRoom * 2, words), 4)))
      return nullptr;
    layer->copiedEdges.At<NavEdge>(copy) = layer->edges.At<NavEdge>(index);
    layer->copiedEdges.count = copy + 1;
    std::memcpy(&layer->copiedEdgeUserData.At<int32_t>(copy * stride), &layer->edgeUserData.At<int32_t>(index * stride),
                static_cast<size_t>(stride) * 4);
    layer->copiedEdgeUserData.count = (copy + 1) * stride;
    // The remap is set last, once the copied edge and its words are in place, so it doesn't point
    // at an unfilled row.
    layer->edgeRemap.At<int32_t>(index) = copy;
    r = copy;
  }
  return &layer->copiedEdgeUserData.At<int32_t>(r * stride);
}

bool NavGeometry::GetEdgeWorldEnds(const NavLayerTable& table, uint32_t edgeId, Float3* start, Float3* end) {
  const NavMeshLayer* layer = table.LayerAt(nav::IdLayer(edgeId));
  const auto index = static_cast<int32_t>(nav::IdIndex(edgeId));
  // Both outputs keep their old values when the id is refused.
  if (layer == nullptr || edgeId == 0xffffffffu || index >= layer->EdgeCount()) return false;
  const NavEdge& e = layer->Edge(index);
  *start = layer->VertexWorld(e.startVertex);
  *end = layer->VertexWorld(e.endVertex);
  return true;
}

namespace {
// An id listed twice is counted twice. The counter sits in the first user word of the edge and
// shares it with other bits, which WithCounter keeps.
void ChangeUsage(const NavLayerTable& table, const int32_t* ids, int32_t count, bool add) {
  for (int32_t i = 0; i < count; ++i) {
    const auto id = static_cast<uint32_t>(ids[i]);
    NavMeshLayer* layer = table.LayerAt(id >> 22);
    if (layer == nullptr) continue;
    const auto index = static_cast<int32_t>(id & 0x3fffff);
    if (index >= layer->baseEdgeCount + layer->addedEdgeCount) continue;
    // add doubles as the create flag: raising a counter may copy a base edge, while lowering one
    // skips a base edge that has no copy.
    int32_t* words = NavGeometry::GetEdgeUserData(layer, index, add);
    if (words == nullptr) continue;
    const auto word = static_cast<uint32_t>(*words);
    uint32_t counter = NavUsage::Counter(word);
    // The counter stops at both ends. Raises beyond the maximum are not remembered, so later
    // removals count down from the maximum.
    counter = add ? std::min(counter + 1, NavUsageMaximum) : (counter > 0 ? counter - 1 : 0);
    *words = static_cast<int32_t>(NavUsage::WithCounter(word, counter));
  }
}
}  // namespace

void NavUsage::Add(const NavLayerTable& table, const int32_t* ids, int32_t count) { ChangeUsage(table, ids, count, true); }

void NavUsage::Remove(const NavLayerTable& table, const int32_t* ids, int32_t count) {
  ChangeUsage(table, ids, count, false);
}

NavDebugGeometry::~NavDebugGeometry() {
  for (EngineArray* a : {&corners, &userWords, &faceIndices, &marks, &centres, &boundarySegments, &innerSegments}) a->Free();
}

void NavDebug::BuildLayerGeometry(const NavLayerTable& table, bool baseFaces, NavDebugGeometry* out) {
  // Only the counts are reset, so an output object used again keeps its storage.
  for (EngineArray* a : {&out->corners, &out->userWords, &out->faceIndices, &out->marks, &out->centres,
                         &out->boundarySegments, &out->innerSegments})
    a->count = 0;
  const NavMeshLayer* layer = table.LastLayer();
  if (layer == nullptr) return;
  constexpr uint32_t F3Word = ElementWordOf<Float3>();
  constexpr uint32_t I32Word = ElementWordOf<int32_t>();
  // One scratch polygon for the life of the program.
  static EngineArray* scratch = new EngineArray();
  const int32_t first = baseFaces ? 0 : layer->baseFaceCount;
  const int32_t end = baseFaces ? layer->baseFaceCount : layer->baseFaceCount + layer->addedFaceCount;
  for (int32_t f = first; f < end; ++f) {
    const NavFace& face = layer->Face(f);
    scratch->count = 0;
    // Starts at the first plain edge, which leaves user edges out of the outline. The start
    // vertices of the run are the polygon's corners in order.
    for (int32_t e = face.firstEdge; e != -1 && face.edgeCount > 0; e = NextFaceEdge(face, e)) {
      const Float3 p = layer->VertexWorld(layer->Edge(e).startVertex);
      scratch->Grow(F3Word, &p);
      if (e == face.firstEdge + face.edgeCount - 1) break;
    }
    Vector4 centre4;
    nav::GetFaceCentre(*layer, static_cast<uint32_t>(f), &centre4);
    const Float3 centre = nav::Vector4ToFloat3(centre4);
    const int32_t n = scratch->count;
    const int32_t word = static_cast<int32_t>(layer->FaceUserWord(f));
    // Splits the polygon into a fan around corner 0: five corners give (0, 1, 2), (0, 2, 3) and
    // (0, 3, 4), and fewer than three give nothing. The per-triangle arrays grow in step with the
    // corners.
    for (int32_t j = 1; j + 1 < n; ++j) {
      out->corners.Grow(F3Word, &ArrayAt<Float3>(*scratch, 0));
      out->corners.Grow(F3Word, &ArrayAt<Float3>(*scratch, j));
      out->corners.Grow(F3Word, &ArrayAt<Float3>(*scratch, j + 1));
      out->userWords.Grow(I32Word, &word);
      out->faceIndices.Grow(I32Word, &f);
      out->centres.Grow(F3Word, &centre);
    }
    for (int32_t e = face.firstEdge; e != -1 && face.edgeCount > 0; e = NextFaceEdge(face, e)) {
      const NavEdge& edge = layer->Edge(e);
      const Float3 a = layer->VertexWorld(edge.startVertex), b = layer->VertexWorld(edge.endVertex);
      // An edge without an opposite lies on the boundary. An inner edge is written once for each
      // exported face that has a half-edge on it, so it can appear twice.
      EngineArray& target = edge.oppositeEdge == -1 ? out->boundarySegments : out->innerSegments;
      target.Grow(F3Word, &a);
      target.Grow(F3Word, &b);
      if (e == face.firstEdge + face.edgeCount - 1) break;
    }
  }
  const uint8_t zero = 0;
  // userWords has one entry per triangle, so its count is the number of marks needed.
  out->marks.ResizeFilled(out->userWords.count, ElementWordOf<uint8_t>(), &zero);
}

bool NavDebug::DumpTriangleMesh(const NavTriangleMesh& mesh, const char* path) {
  FileStream stream;
  if (!stream.Open(path, FileStream::ModeReplace, 1024)) return false;
  // The header gives the number of floats, not of vertices: 4 vertices are announced as 12. The w
  // component is not written.
  bool ok = stream.Printf("vertices %d\n", mesh.vertexCount * 3);
  for (int32_t i = 0; i < mesh.vertexCount; ++i) {
    const Vector4& v = mesh.vertices[i];
    const bool last = i + 1 == mesh.vertexCount;
    ok &= stream.Printf("%f, ", static_cast<double>(v.x));
    // The last vertex ends without a comma. A failed write is remembered in ok and the loop
    // carries on.
    ok &= last ? stream.Printf("%f, %f\n", static_cast<double>(v.y), static_cast<double>(v.z))
               : stream.Printf("%f, %f,\n", static_cast<double>(v.y), static_cast<double>(v.z));
  }
  ok &= stream.Printf("indices %d\n", mesh.triangleCount * 3);
  const int32_t indices = mesh.triangleCount * 3;
  for (int32_t i = 0; i < indices; ++i) ok &= stream.Printf(i + 1 == indices ? "%d\n" : "%d, ", mesh.triangles[i]);
  // Close comes first in the condition so that the stream is closed even after a failed write.
  return stream.Close() && ok;
}

int32_t NavQueryLayers::GetFaceCount(const NavLayerTable& table) {
  const NavMeshLayer* layer = table.LayerAt(0);
  return layer != nullptr ? layer->baseFaceCount + layer->addedFaceCount : 0;
}

uint32_t NavQueryLayers::ResolveFaceId(const NavLayerTable& table, uint32_t id) {
  const uint32_t resolved = nav::ResolveFaceId(table, id);
  return resolved == 0xffffffffu ? id : resolved;
}

uint32_t NavQueryLayers::GetFaceUserData(const NavLayerTable& table, const NavLocation& location) {
  const auto id = static_cast<uint32_t>(location.face);
  const NavMeshLayer* layer = table.LayerAt(id >> 22);
  if (layer == nullptr || location.face == -1 || static_cast<int32_t>(id & 0x3fffff) >= layer->FaceCount()) return 0;
  return layer->FaceUserWord(static_cast<int32_t>(id & 0x3fffff));
}

}  // namespace engine
