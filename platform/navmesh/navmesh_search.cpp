// The searches: nearest face, face rays, paths, region search, casts,
// nearest boundary edge, open angles and faces in a radius.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

constexpr float Pi = 3.14159265f;

Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

bool WithinExtents(const Float3& d, const Vector4& e) {
  return std::fabs(d.x) <= e.x && std::fabs(d.y) <= e.y && std::fabs(d.z) <= e.z;
}

template <class Visit>
void ForFacesInBox(const NavMeshLayer& layer, float x0, float z0, float x1, float z1, Visit visit) {
  const LayerSearchIndex* index = layer.searchIndex;
  int32_t first = 0;
  if (index != nullptr) {
    const int32_t cx0 = CellOf(x0, index->minX, index->cell, index->nx);
    const int32_t cz0 = CellOf(z0, index->minZ, index->cell, index->nz);
    const int32_t cx1 = CellOf(x1, index->minX, index->cell, index->nx);
    const int32_t cz1 = CellOf(z1, index->minZ, index->cell, index->nz);
    for (int32_t cz = cz0; cz <= cz1; ++cz) {
      for (int32_t cx = cx0; cx <= cx1; ++cx) {
        const size_t cell = static_cast<size_t>(cz * index->nx + cx);
        for (int32_t i = index->cellStart[cell]; i < index->cellStart[cell + 1]; ++i) {
          const int32_t f = index->cellFaces[static_cast<size_t>(i)].face;
          const LayerSearchIndex::FaceBox b = index->faceRecords[static_cast<size_t>(f)].Box();
          if (b.x1 < x0 || b.x0 > x1 || b.z1 < z0 || b.z0 > z1) continue;
          // A face spanning several cells is visited in its first one only.
          const int32_t fx = std::max(cx0, CellOf(b.x0, index->minX, index->cell, index->nx));
          const int32_t fz = std::max(cz0, CellOf(b.z0, index->minZ, index->cell, index->nz));
          if (fx != cx || fz != cz) continue;
          if (!visit(f)) return;
        }
      }
    }
    first = index->indexedFaces;
  }
  for (int32_t f = first; f < layer.FaceCount(); ++f)
    if (!visit(f)) return;
}

// The face beyond edge e of a face, -1 for a boundary.
int32_t Beyond(const NavEdge& e) {
  return e.oppositeEdge < 0 || e.oppositeFace == 0xffffffffu ? -1 : static_cast<int32_t>(IdIndex(e.oppositeFace));
}

// The world ends of edge ei: from the index where it holds the edge (the
// mesh's own edges; added ones change after the index is made).
void EdgeEnds(const NavMeshLayer& layer, int32_t ei, const NavEdge& e, Float3* a, Float3* b) {
  const LayerSearchIndex* index = layer.searchIndex;
  if (index != nullptr && ei >= 0 && ei < std::min(layer.baseEdgeCount, index->indexedEdges)) {
    *a = index->edgeStart[static_cast<size_t>(ei)];
    *b = index->edgeEnd[static_cast<size_t>(ei)];
    return;
  }
  *a = layer.VertexWorld(e.startVertex);
  *b = layer.VertexWorld(e.endVertex);
}

}  // namespace

void FacesTouching(const NavMeshLayer& layer, int32_t face, const Float3& p, std::vector<TouchingFace>* out) {
  out->clear();
  out->push_back({face, -1, -1});
  // The edges whose ends the index holds (EdgeEnds) are tested on it first:
  // most points lie on no edge, and then no edge record is looked up.
  const LayerSearchIndex* index = layer.searchIndex;
  const int32_t indexed = index != nullptr ? std::min(layer.baseEdgeCount, index->indexedEdges) : 0;
  for (size_t at = 0; at < out->size(); ++at) {
    const int32_t f = (*out)[at].face;
    const FaceEdgeRange range = EdgeRangeOf(layer, f);
    // A closed face's edge ends are its corners (the next edge's start):
    // its edges are told from the corners alone, edgeEnd not read.
    const bool closed = f < (index != nullptr ? index->indexedFaces : 0) && index->faceRecords[static_cast<size_t>(f)].closed &&
                        range.first >= 0 && range.first + range.count <= indexed;
    const Float3* corners = closed ? index->CornersOf(index->faceRecords[static_cast<size_t>(f)]) : nullptr;
    for (int32_t k = 0; k < range.count; ++k) {
      const int32_t ei = range.first + k;
      const bool ofIndex = ei >= 0 && ei < indexed;
      if (ofIndex) {
        const Float3& a = closed ? corners[k] : index->edgeStart[static_cast<size_t>(ei)];
        const Float3& b = closed ? corners[k + 1 == range.count ? 0 : k + 1] : index->edgeEnd[static_cast<size_t>(ei)];
        // Well off the edge's line (more than twice the tolerance): on no
        // part of it, told without a division.
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float side = Cross2(ex, ez, p.x - a.x, p.z - a.z);
        if (side * side > 4.0f * OnEdgeTolerance * OnEdgeTolerance * (ex * ex + ez * ez) || !OnSegmentXZ(p, a, b)) continue;
      }
      const NavEdge& e = layer.Edge(ei);
      const int32_t next = Beyond(e);
      if (next < 0 || next >= layer.FaceCount() || (ei >= layer.baseEdgeCount && (e.flags & UserEdgeFlag) != 0)) continue;
      Float3 a, b;
      EdgeEnds(layer, ei, e, &a, &b);
      if (!ofIndex && !OnSegmentXZ(p, a, b)) continue;
      bool listed = false;
      for (const TouchingFace& t : *out) listed = listed || t.face == next;
      if (listed || EdgeRangeOf(layer, next).count == 0) continue;
      if (out->size() == MaxTouchingFaces) return;
      out->push_back({next, f, ei});
    }
  }
}

// Out of line: a reference taken once stays a plain pointer, instead of a
// thread-local lookup at every use.
__attribute__((noinline)) SearchScratch& ThreadScratch() {
  thread_local SearchScratch scratch;
  return scratch;
}

// ---------------------------------------------------------------------------
// Nearest face and face rays

namespace {

// A squared distance that the nearest face is no farther than: that of a
// face of the point's own index cell whose bounds hold the point (the
// faces of a fine mesh before it in the box need not all be measured).
// 1e30 when that cell has none within the extents.
// `*inside` names a face found at distance 0 that holds p strictly inside
// (-1 when none): faces of one layer do not overlap, so no other face can
// be as near, and the search of the box is not needed.
float NearestBound(const NavMeshLayer& layer, const LayerSearchIndex& index, const Float3& p, const Vector4& e,
                   int32_t* inside, Float3* at) {
  *inside = -1;
  const int32_t cx = CellOf(p.x, index.minX, index.cell, index.nx);
  const int32_t cz = CellOf(p.z, index.minZ, index.cell, index.nz);
  const size_t cell = static_cast<size_t>(cz * index.nx + cx);
  float bound = 1e30f;
  int32_t measured = 0;
  // The point's steps in the cell, rounded both ways: a face whose rounded
  // box misses them cannot hold the point (its exact bounds are read only
  // for the rest).
  const float sx = CellSteps(p.x, index.minX, index.cell, cx), sz = CellSteps(p.z, index.minZ, index.cell, cz);
  const auto x0 = static_cast<int32_t>(sx), z0 = static_cast<int32_t>(sz);  // not negative: truncation floors
  const int32_t x1 = x0 + (sx > static_cast<float>(x0) ? 1 : 0), z1 = z0 + (sz > static_cast<float>(z0) ? 1 : 0);
  for (int32_t i = index.cellStart[cell]; i < index.cellStart[cell + 1] && measured < 4; ++i) {
    const LayerSearchIndex::CellFace& entry = index.cellFaces[static_cast<size_t>(i)];
    if (entry.box[0] > x0 || entry.box[2] < x1 || entry.box[1] > z0 || entry.box[3] < z1) continue;
    const int32_t f = entry.face;
    const LayerSearchIndex::FaceRecord& record = index.faceRecords[static_cast<size_t>(f)];
    const LayerSearchIndex::FaceBox b = record.Box();
    if (p.x < b.x0 || p.x > b.x1 || p.z < b.z0 || p.z > b.z1) continue;
    if (record.edgeCount == 0) continue;
    Float3 q;
    bool strictly = false;
    ClosestPointOnFace(layer, f, p, &q, &strictly);
    ++measured;
    const Float3 d = q - p;
    if (!WithinExtents(d, e)) continue;
    bound = std::min(bound, LengthSquared(d));
    if (bound == 0.0f) {
      if (strictly) *inside = f, *at = q;
      break;
    }
  }
  return bound;
}

}  // namespace

int32_t NavQueryInterface::FindNearest(const NavPointQuery& query, Vector4* out) const {
  const Float3 p = F3(query.position);
  const Vector4& e = query.extents;
  int32_t bestId = -1;
  float best = 1e30f;
  Float3 bestPoint{};
  for (uint32_t l = 0; l < GetLayerCount(*table_); ++l) {
    const NavMeshLayer* layer = table_->LayerAt(l);
    if (layer == nullptr) continue;
    const LayerSearchIndex* index = layer->searchIndex;
    int32_t inside = -1;
    Float3 at{};
    const float bound = index != nullptr && query.filter == nullptr ? NearestBound(*layer, *index, p, e, &inside, &at) : 1e30f;
    if (inside >= 0) {
      best = 0.0f, bestId = static_cast<int32_t>(MakeId(l, static_cast<uint32_t>(inside))), bestPoint = at;
      break;
    }
    ForFacesInBox(*layer, p.x - e.x, p.z - e.z, p.x + e.x, p.z + e.z, [&](int32_t f) {
      if (index != nullptr && f < index->indexedFaces) {
        // No nearer than its bounds in x-z: a face that cannot beat the
        // best so far is passed by, and so is one farther than the bound
        // (it could neither beat nor tie the face that gave the bound).
        const LayerSearchIndex::FaceBox b = index->faceRecords[static_cast<size_t>(f)].Box();
        const float gx = std::max({b.x0 - p.x, 0.0f, p.x - b.x1}), gz = std::max({b.z0 - p.z, 0.0f, p.z - b.z1});
        const float gap = gx * gx + gz * gz;
        if (gap >= best || gap > bound) return true;
      }
      // Faces without corners (the link build's records) have no place.
      if (EdgeRangeOf(*layer, f).count == 0) return true;
      if (query.filter != nullptr && !query.filter->Accept(layer, f, query.filterWord)) return true;
      Float3 q;
      ClosestPointOnFace(*layer, f, p, &q);
      const Float3 d = q - p;
      if (!WithinExtents(d, e)) return true;
      const float d2 = LengthSquared(d);
      if (d2 < best) best = d2, bestId = static_cast<int32_t>(MakeId(l, static_cast<uint32_t>(f))), bestPoint = q;
      // A point on a face: no later face can be nearer (the first of equals
      // wins), however many faces the box holds.
      return best > 0.0f;
    });
    if (best == 0.0f) break;
  }
  if (bestId != -1 && out != nullptr) *out = Float3ToVector4(bestPoint);
  return bestId;
}

bool NavQueryInterface::RaycastFaces(const NavPointQuery& query, NavRayHit* hit) const {
  const Float3 a = F3(query.position), b = F3(query.extents);
  const Float3 d = b - a;
  float bestT = 2.0f;
  int32_t bestId = -1;
  for (uint32_t l = 0; l < GetLayerCount(*table_); ++l) {
    const NavMeshLayer* layer = table_->LayerAt(l);
    if (layer == nullptr) continue;
    ForFacesInBox(*layer, std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.z, b.z),
                  [&](int32_t f) {
                    if (query.filter != nullptr && !query.filter->Accept(layer, f, query.filterWord)) return true;
                    Float3 c[MaxFaceCorners];
                    const int32_t n = FaceCorners(*layer, f, c, MaxFaceCorners);
                    for (int32_t j = 1; j + 1 < n; ++j) {
                      const Float3 e1 = c[j] - c[0], e2 = c[j + 1] - c[0];
                      const Float3 h = Cross(d, e2);
                      const float det = Dot(e1, h);
                      if (std::fabs(det) < 1e-12f) continue;
                      const float inv = 1.0f / det;
                      const Float3 s = a - c[0];
                      const float u = Dot(s, h) * inv;
                      if (u < 0 || u > 1) continue;
                      const Float3 qv = Cross(s, e1);
                      const float v = Dot(d, qv) * inv;
                      if (v < 0 || u + v > 1) continue;
                      const float t = Dot(e2, qv) * inv;
                      if (t >= 0 && t <= 1 && t < bestT) bestT = t, bestId = static_cast<int32_t>(MakeId(l, static_cast<uint32_t>(f)));
                    }
                    return true;
                  });
  }
  if (bestId == -1) return false;
  if (hit != nullptr) *hit = {bestT, bestId};
  return true;
}

int32_t FindNearestFromHint(const NavQueryInterface* query, const NavLayerTable& table, const NavPointQuery& point,
                            const NavNearestHint* hint, Vector4* out) {
  if (query == nullptr) return -1;
  if (hint != nullptr && ResolveFaceId(table, hint->face) != 0xffffffffu) {
    // The hinted face and its neighbours first: a point that moved a little
    // is found without the box search.
    const uint32_t l = IdLayer(hint->face);
    const NavMeshLayer* layer = table.LayerAt(l);
    const Float3 p = F3(point.position);
    auto tryFace = [&](int32_t f) -> int32_t {
      if (point.filter != nullptr && !point.filter->Accept(layer, f, point.filterWord)) return -1;
      if (!FaceContainsXZ(*layer, f, p.x, p.z)) return -1;
      Float3 q;
      ClosestPointOnFace(*layer, f, p, &q);
      if (!WithinExtents(q - p, point.extents)) return -1;
      if (out != nullptr) *out = Float3ToVector4(q);
      return static_cast<int32_t>(MakeId(l, static_cast<uint32_t>(f)));
    };
    const auto face = static_cast<int32_t>(IdIndex(hint->face));
    if (int32_t id = tryFace(face); id != -1) return id;
    const NavFace& f = layer->Face(face);
    for (int32_t k = 0; k < f.edgeCount; ++k) {
      const int32_t next = Beyond(layer->Edge(f.firstEdge + k));
      if (next < 0 || next >= layer->FaceCount()) continue;
      if (int32_t id = tryFace(next); id != -1) return id;
    }
  }
  return query->FindNearest(point, out);
}

// ---------------------------------------------------------------------------
// Paths

bool InitPathRequest(NavLibraryPathRequest* request, int32_t goalCount) {
  if (goalCount < 0) goalCount = 0;
  if (!request->goalPositions.Reserve(goalCount, sizeof(Vector4)) || !request->goalFaces.Reserve(goalCount, 4))
    return false;
  request->goalPositions.count = goalCount;
  request->goalFaces.count = goalCount;
  if (goalCount > 0) {
    std::memset(request->goalPositions.data, 0, static_cast<size_t>(goalCount) * sizeof(Vector4));
    std::fill_n(request->goalFaces.Items<int32_t>(), goalCount, -1);
  }
  return true;
}

void FreePathRequest(NavLibraryPathRequest* request) {
  request->goalPositions.Free(sizeof(Vector4));
  request->goalFaces.Free(4);
}

void FreePath(NavLibraryPath* path) {
  path->corridor.Free(4);
  path->corners.Free(sizeof(NavCorner));
}

namespace {

// String pulling through the portals (left and right seen in the direction
// of travel); appends the corners.
void PullString(const std::vector<Portal>& portals, const NavMeshLayer& layer, const NavLibraryPath& path,
                NavLibraryPath* out, std::vector<int32_t>* cornerPortals = nullptr) {
  if (cornerPortals != nullptr) cornerPortals->clear();
  auto addCorner = [&](const Float3& p, int32_t portal) {
    if (cornerPortals != nullptr) cornerPortals->push_back(portal >= 0 ? portals[static_cast<size_t>(portal)].edge : -1);
    NavCorner c{};
    c.position = Float3ToVector4(p);
    if (portal >= 0 && portals[static_cast<size_t>(portal)].edge >= 0) {
      const uint32_t id = path.corridor.At<uint32_t>(portals[static_cast<size_t>(portal)].edge);
      const int32_t e = static_cast<int32_t>(IdIndex(id));
      c.flags = layer.EdgeUserWord(e);
      c.face = Beyond(layer.Edge(e));
    }
    if (out->corners.count > 0) {
      const NavCorner& last = out->corners.At<NavCorner>(out->corners.count - 1);
      c.data.x = last.data.x + Distance(F3(last.position), p);
    }
    out->corners.Append(&c, sizeof(NavCorner));
  };
  PullThroughPortals(portals, addCorner);
}

// A user half-edge of the layer (a link's end, or a link edge of another kind).
bool IsUserEdge(const NavMeshLayer& layer, int32_t e) {
  return e >= layer.baseEdgeCount && (layer.Edge(e).flags & UserEdgeFlag) != 0;
}

// A* over the faces and the links between them, from every face touching
// the start to any face touching a goal: the crossed edges (of the faces
// left, in order), for each link crossed where the path leaves and arrives
// (two points), the face the crossings begin in and the goal entry reached.
bool SearchFaces(const NavMeshLayer& layer, const NavLibraryPathRequest& request, const PathEnds& ends,
                 const Float3& startPos, std::vector<int32_t>* crossed, std::vector<Float3>* linkEnds,
                 int32_t* rootOut, int32_t* goalEntryOut) {
  const int32_t faceCount = layer.FaceCount();
  auto heuristic = [&](const Float3& p) {
    float h = 1e30f;
    for (int32_t i = 0; i < request.goalPositions.count; ++i) h = std::min(h, Distance(p, F3(request.goalPositions.At<Vector4>(i))));
    return h;
  };
  // The goal a point heads for: the nearest one.
  auto aimOf = [&](const Float3& p) {
    Float3 aim = F3(request.goalPositions.At<Vector4>(0));
    float best = Distance(p, aim);
    for (int32_t i = 1; i < request.goalPositions.count; ++i) {
      const Float3 g = F3(request.goalPositions.At<Vector4>(i));
      if (const float d = Distance(p, g); d < best) best = d, aim = g;
    }
    return aim;
  };
  SearchScratch& s = ThreadScratch();
  s.Begin(faceCount);
  // Node positions: where the path enters each face. That is the point of
  // the crossed edge nearest the straight line from where the path entered
  // the face before towards the goal: along a clear straight line every
  // entry lies on it and f stays the line's length, so the search walks the
  // line instead of spreading over the faces beside it, and the corridor it
  // picks holds the straight line.
  std::vector<Float3>& entry = s.entry;
  // Lowest f first; of equal f, the deeper node (larger g).
  auto cmp = [](const SearchScratch::Open& a, const SearchScratch::Open& b) { return a.f > b.f || (a.f == b.f && a.g < b.g); };
  for (const TouchingFace& t : ends.starts) {
    s.Touch(t.face);
    s.g[static_cast<size_t>(t.face)] = 0;
    entry[static_cast<size_t>(t.face)] = startPos;
    s.heap.push_back({heuristic(startPos), 0.0f, t.face});
  }
  std::make_heap(s.heap.begin(), s.heap.end(), cmp);
  int32_t reached = -1, goalEntry = -1;
  const float halfWidth = request.width * 0.5f;
  auto relax = [&](int32_t f, int32_t next, int32_t ei, const Float3& at, float step) {
    const float gNext = s.g[static_cast<size_t>(f)] + std::max(step, 0.0f);
    if (request.maxDistance > 0 && gNext > request.maxDistance) return;
    if (gNext < s.g[static_cast<size_t>(next)]) {
      s.g[static_cast<size_t>(next)] = gNext;
      s.parentEdge[static_cast<size_t>(next)] = ei;
      s.parentFace[static_cast<size_t>(next)] = f;
      entry[static_cast<size_t>(next)] = at;
      s.heap.push_back({gNext + heuristic(at), gNext, next});
      std::push_heap(s.heap.begin(), s.heap.end(), cmp);
    }
  };
  while (!s.heap.empty()) {
    std::pop_heap(s.heap.begin(), s.heap.end(), cmp);
    const int32_t f = s.heap.back().face;
    s.heap.pop_back();
    if (s.closed[static_cast<size_t>(f)] != 0) continue;
    s.closed[static_cast<size_t>(f)] = 1;
    if (int32_t gi = ends.GoalOf(f); gi >= 0) {
      reached = f, goalEntry = gi;
      break;
    }
    const Float3 from = entry[static_cast<size_t>(f)];
    const Float3 aim = aimOf(from);
    const LayerSearchIndex* index = layer.searchIndex;
    const bool cached = index != nullptr && f < index->indexedFaces;
    const auto [firstEdge, edgeCount] = EdgeRangeOf(layer, f);
    for (int32_t k = 0; k < edgeCount; ++k) {
      const int32_t ei = firstEdge + k;
      int32_t next;
      float length;
      Float3 a, b;
      if (cached && ei < index->indexedEdges) {
        next = index->edgeBeyond[static_cast<size_t>(ei)];
        if (next < 0 || next >= faceCount) continue;
        length = index->edgeLength[static_cast<size_t>(ei)];
        a = index->edgeStart[static_cast<size_t>(ei)];
        b = index->edgeEnd[static_cast<size_t>(ei)];
      } else {
        const NavEdge& e = layer.Edge(ei);
        next = Beyond(e);
        if (next < 0 || next >= faceCount) continue;
        a = layer.VertexWorld(e.startVertex), b = layer.VertexWorld(e.endVertex);
        length = Distance(a, b);
      }
      s.Touch(next);
      if (s.closed[static_cast<size_t>(next)] != 0) continue;
      if (halfWidth > 0 && length < request.width) continue;
      if (request.cost != nullptr && !request.cost->AcceptFace(layer, next)) continue;
      const Float3 mid = PortalPointToward(from, aim, a, b);
      float step = Distance(from, mid);
      if (request.cost != nullptr) step = request.cost->FaceCost(layer, next, ei, step);
      relax(f, next, ei, mid, step);
    }
    // Links leaving the face: left at the point of the link's segment
    // nearest the way to the goal, arrived at the same place of the far
    // segment; the crossing costs its length besides the way to it.
    if (index != nullptr && index->HasLinks(f)) {
      for (int32_t k = index->linkStart[static_cast<size_t>(f)]; k < index->linkStart[static_cast<size_t>(f) + 1]; ++k) {
        const LayerSearchIndex::Link& link = index->links[static_cast<size_t>(k)];
        const int32_t next = link.to;
        s.Touch(next);
        if (s.closed[static_cast<size_t>(next)] != 0) continue;
        if (halfWidth > 0 && Distance(link.a, link.b) < request.width) continue;
        if (request.cost != nullptr && !request.cost->AcceptLink(layer, next, link.edge)) continue;
        const Float3 leave = PortalPointToward(from, aim, link.a, link.b);
        const Float3 arrive = link.c + (link.d - link.c) * FractionOnSegment(leave, link.a, link.b);
        float step = Distance(from, leave) + Distance(leave, arrive);
        if (request.cost != nullptr) step = request.cost->FaceCost(layer, next, link.edge, step);
        relax(f, next, link.edge, arrive, step);
      }
    }
  }
  if (reached < 0) return false;
  // The crossed edges, from the start; a link's ends from where the path
  // arrived beyond it.
  crossed->clear();
  linkEnds->clear();
  const int32_t firstAdded = layer.baseEdgeCount;
  int32_t f = reached;
  for (; s.parentFace[static_cast<size_t>(f)] >= 0; f = s.parentFace[static_cast<size_t>(f)]) {
    const int32_t e = s.parentEdge[static_cast<size_t>(f)];
    crossed->push_back(e);
    if (e < firstAdded || !IsUserEdge(layer, e)) continue;
    const NavEdge& edge = layer.Edge(e);
    const NavEdge& other = layer.Edge(edge.oppositeEdge);
    const Float3 arrive = entry[static_cast<size_t>(f)];
    const float t = FractionOnSegment(arrive, layer.VertexWorld(other.startVertex), layer.VertexWorld(other.endVertex));
    const Float3 a = layer.VertexWorld(edge.startVertex), b = layer.VertexWorld(edge.endVertex);
    // Reversed below with the rest: arrival first.
    linkEnds->push_back(arrive);
    linkEnds->push_back(a + (b - a) * t);
  }
  std::reverse(crossed->begin(), crossed->end());
  if (!linkEnds->empty()) std::reverse(linkEnds->begin(), linkEnds->end());
  *rootOut = f;
  *goalEntryOut = goalEntry;
  return true;
}

// The crossings from the given start face to `root` over edges that hold
// the start (in crossing order).
void StartCrossings(const std::vector<TouchingFace>& starts, int32_t root, std::vector<int32_t>* out) {
  out->clear();
  for (int32_t f = root;;) {
    const auto it = std::find_if(starts.begin(), starts.end(), [f](const TouchingFace& t) { return t.face == f; });
    if (it == starts.end() || it->from < 0) break;
    out->push_back(it->edge);
    f = it->from;
  }
  std::reverse(out->begin(), out->end());
}

// The crossings from the face of goal entry `entry` on to that goal's given
// face over edges that hold the goal (of the faces left, in order).
void GoalCrossings(const NavMeshLayer& layer, const PathEnds& ends, int32_t entry, std::vector<int32_t>* out) {
  out->clear();
  const int32_t goal = ends.goals[static_cast<size_t>(entry)].goal;
  for (const TouchingFace* t = &ends.goals[static_cast<size_t>(entry)].touch; t->from >= 0;) {
    out->push_back(layer.Edge(t->edge).oppositeEdge);
    const int32_t from = t->from;
    const auto it = std::find_if(ends.goals.begin(), ends.goals.end(),
                                 [&](const PathEnds::Goal& g) { return g.goal == goal && g.touch.face == from; });
    if (it == ends.goals.end()) break;
    t = &it->touch;
  }
}

// The portal of crossing edge ei (corridor index `at`), its ends as seen in
// the direction of travel.
Portal CrossingPortal(const NavMeshLayer& layer, int32_t ei, int32_t at) {
  const NavEdge& e = layer.Edge(ei);
  // The index holds the edge's world ends and the faces' windings: a long
  // corridor of small faces reads those instead of transforming corners.
  // Only the mesh's own edges: added ones change after the index is made.
  const LayerSearchIndex* index = layer.searchIndex;
  const int32_t back = e.oppositeEdge;
  const int32_t own = std::min(layer.baseEdgeCount, index != nullptr ? index->indexedEdges : 0);
  const bool indexed = ei < own && back >= 0 && back < own && index->edgeBeyond[static_cast<size_t>(back)] >= 0;
  const int32_t owner = indexed ? index->edgeBeyond[static_cast<size_t>(back)] : (back >= 0 ? Beyond(layer.Edge(back)) : -1);
  const int32_t w = owner >= 0 ? FaceWinding(layer, owner) : 1;
  const Float3 a = indexed ? index->edgeStart[static_cast<size_t>(ei)] : layer.VertexWorld(e.startVertex);
  const Float3 b = indexed ? index->edgeEnd[static_cast<size_t>(ei)] : layer.VertexWorld(e.endVertex);
  // Leaving a counter-clockwise face over a->b, b is on the left.
  return w > 0 ? Portal{b, a, at} : Portal{a, b, at};
}

// The corners of the shortest path through the crossings from start to
// goal, and its length.
// `at` receives, per corner, the index of the crossing that made it (-1 at
// the ends).
float PullDraft(const NavMeshLayer& layer, const Float3& start, const Float3& goal, const std::vector<int32_t>& crossed,
                std::vector<Float3>* corners, std::vector<int32_t>* at) {
  thread_local std::vector<Portal> draft;
  draft.clear();
  draft.push_back({start, start, -1});
  for (size_t i = 0; i < crossed.size(); ++i)
    draft.push_back(CrossingPortal(layer, crossed[i], static_cast<int32_t>(i)));
  draft.push_back({goal, goal, -1});
  corners->clear();
  at->clear();
  PullThroughPortals(draft, [&](const Float3& p, int32_t portal) {
    corners->push_back(p);
    at->push_back(portal >= 0 ? draft[static_cast<size_t>(portal)].edge : -1);
  });
  float length = 0.0f;
  for (size_t i = 1; i < corners->size(); ++i) length += Distance((*corners)[i - 1], (*corners)[i]);
  return length;
}

bool Touches(const NavEdge& e, int32_t vertex) { return e.startVertex == vertex || e.endVertex == vertex; }

// The crossings that lead from face `from` to face `to` round vertex v the
// other way than the edge `taken` of `from` does; false when a boundary
// edge meets v on that side (v is a corner of the walkable area there).
bool RoundTheOtherWay(const NavMeshLayer& layer, int32_t v, int32_t from, int32_t to, int32_t taken,
                      std::vector<int32_t>* out) {
  out->clear();
  int32_t face = from, avoid = taken;
  for (int32_t guard = 0; guard < 32; ++guard) {
    const NavFace& f = layer.Face(face);
    int32_t other = -1;
    for (int32_t k = 0; k < f.edgeCount && other < 0; ++k) {
      const int32_t e = f.firstEdge + k;
      if (e != avoid && Touches(layer.Edge(e), v)) other = e;
    }
    if (other < 0) return false;
    const int32_t next = Beyond(layer.Edge(other));
    if (next < 0 || next >= layer.FaceCount()) return false;
    out->push_back(other);
    if (next == to) return true;
    avoid = layer.Edge(other).oppositeEdge;
    face = next;
  }
  return false;
}

// A corner of the pulled string at a vertex inside the walkable area (no
// boundary edge meets it) means the corridor winds round that vertex: a
// search that enters faces at single points may pick either side of it.
// The crossings round such a vertex are swapped for those round its other
// side while that makes the string shorter. True when the corridor
// changed.
// `at` holds, per corner of the pulled string, the crossing that made it.
bool UnwindCorridor(const NavMeshLayer& layer, const Float3& start, const Float3& goal, const NavLibraryPath& pulled,
                    const std::vector<int32_t>& pulledAt, std::vector<int32_t>* crossed) {
  thread_local std::vector<Float3> corners, trialCorners;
  thread_local std::vector<int32_t> at, trialAt, trial, around;
  corners.clear();
  for (int32_t i = 0; i < pulled.corners.count; ++i) corners.push_back(F3(pulled.corners.At<NavCorner>(i).position));
  at = pulledAt;
  if (corners.size() < 3 || at.size() != corners.size()) return false;
  float length = 0.0f;
  for (size_t i = 1; i < corners.size(); ++i) length += Distance(corners[i - 1], corners[i]);
  bool changed = false;
  for (int32_t round = 0; round < 16; ++round) {
    bool swapped = false;
    for (size_t k = 1; k + 1 < corners.size() && !swapped; ++k) {
      const Float3& p = corners[k];
      const auto n = static_cast<int32_t>(crossed->size());
      int32_t first = at[k], v = -1;
      if (first < 0 || first >= n) continue;
      const NavEdge& made = layer.Edge((*crossed)[static_cast<size_t>(first)]);
      for (int32_t end : {made.startVertex, made.endVertex})
        if (LengthSquared(layer.VertexWorld(end) - p) < 1e-10f) v = end;
      if (v < 0) continue;
      while (first > 0 && Touches(layer.Edge((*crossed)[static_cast<size_t>(first - 1)]), v)) --first;
      int32_t last = first;
      while (last + 1 < n && Touches(layer.Edge((*crossed)[static_cast<size_t>(last + 1)]), v)) ++last;
      const int32_t entered = (*crossed)[static_cast<size_t>(first)];
      const int32_t back = layer.Edge(entered).oppositeEdge;
      if (back < 0) continue;
      const int32_t from = Beyond(layer.Edge(back));
      const int32_t to = Beyond(layer.Edge((*crossed)[static_cast<size_t>(last)]));
      if (from < 0 || to < 0 || !RoundTheOtherWay(layer, v, from, to, entered, &around)) continue;
      trial.assign(crossed->begin(), crossed->begin() + first);
      trial.insert(trial.end(), around.begin(), around.end());
      trial.insert(trial.end(), crossed->begin() + last + 1, crossed->end());
      const float shorter = PullDraft(layer, start, goal, trial, &trialCorners, &trialAt);
      if (shorter >= length - 1e-5f) continue;
      crossed->swap(trial);
      corners.swap(trialCorners);
      at.swap(trialAt);
      length = shorter;
      swapped = changed = true;
    }
    if (!swapped) break;
  }
  return changed;
}

}  // namespace

namespace {

// A path search's scratch kept between calls: one thread-local looked up
// once a search instead of one lookup per array.
struct PathScratch {
  PathEnds ends;
  std::vector<TouchingFace> touching;
  std::vector<int32_t> crossed, before, after, straight, cornerAt;
  std::vector<Float3> linkEnds, regionCorners, points;
  std::vector<Portal> draft, portals;
};

__attribute__((noinline)) PathScratch& ThreadPathScratch() {
  thread_local PathScratch scratch;
  return scratch;
}

}  // namespace

bool FindPath(const NavLayerTable& table, const NavLibraryPathRequest& request, NavLibraryPath* result) {
  result->corridor.count = 0;
  result->corners.count = 0;
  if (request.startFace < 0 || request.goalFaces.count == 0) return false;
  const uint32_t l = IdLayer(static_cast<uint32_t>(request.startFace));
  const NavMeshLayer* layer = table.LayerAt(l);
  if (layer == nullptr) return false;
  const int32_t faceCount = layer->FaceCount();
  const auto start = static_cast<int32_t>(IdIndex(static_cast<uint32_t>(request.startFace)));
  if (start >= faceCount) return false;
  const Float3 startPos = F3(request.start);
  // A start or goal on an edge or a vertex lies in every face touching it:
  // the search may begin and end in any of them.
  PathScratch& scratch = ThreadPathScratch();
  PathEnds& ends = scratch.ends;
  FacesTouching(*layer, start, startPos, &ends.starts);
  ends.goals.clear();
  std::vector<TouchingFace>& touching = scratch.touching;
  for (int32_t i = 0; i < request.goalFaces.count && i < request.goalPositions.count; ++i) {
    const auto g = static_cast<uint32_t>(request.goalFaces.At<int32_t>(i));
    if (g == 0xffffffffu || IdLayer(g) != l || static_cast<int32_t>(IdIndex(g)) >= faceCount) continue;
    FacesTouching(*layer, static_cast<int32_t>(IdIndex(g)), F3(request.goalPositions.At<Vector4>(i)), &touching);
    for (const TouchingFace& t : touching) ends.goals.push_back({t, i});
  }
  if (ends.goals.empty()) return false;
  // The regions answer what they can; the faces the rest.
  std::vector<int32_t>& crossed = scratch.crossed;
  std::vector<int32_t>& before = scratch.before;
  std::vector<int32_t>& after = scratch.after;
  std::vector<Float3>& linkEnds = scratch.linkEnds;
  int32_t root = start, goalEntry = -1;
  linkEnds.clear();
  std::vector<Float3>& regionCorners = scratch.regionCorners;
  const bool viaRegions = FindRegionCorridor(*layer, request, start, ends, &regionCorners, &crossed, &goalEntry);
  if (!viaRegions && !SearchFaces(*layer, request, ends, startPos, &crossed, &linkEnds, &root, &goalEntry))
    return false;
  // Found face by face without costs, widths or links: the string pulled
  // through that corridor runs straight on where a walk over the faces can.
  if (!viaRegions && request.cost == nullptr && request.width <= 0.0f && linkEnds.empty() && crossed.size() > 1) {
    std::vector<Portal>& draft = scratch.draft;
    std::vector<Float3>& points = scratch.points;
    std::vector<int32_t>& straight = scratch.straight;
    const int32_t goal = ends.goals[static_cast<size_t>(goalEntry)].goal;
    const Float3 aim = F3(request.goalPositions.At<Vector4>(goal));
    draft.clear();
    points.clear();
    draft.push_back({startPos, startPos, -1});
    for (int32_t e : crossed) draft.push_back(CrossingPortal(*layer, e, -1));
    draft.push_back({aim, aim, -1});
    PullThroughPortals(draft, [&](const Float3& p, int32_t) { points.push_back(p); });
    int32_t endFace = -1;
    if (StraightenCorridor(*layer, root, points, &straight, &endFace)) {
      const int32_t entry = ends.GoalOf(endFace);
      if (entry >= 0 && ends.goals[static_cast<size_t>(entry)].goal == goal) {
        crossed.swap(straight);
        goalEntry = entry;
      }
    }
  }
  // The corridor leads from the given start face to the goal's given face;
  // the crossings over the ends' own edges bound nothing in the funnel.
  StartCrossings(ends.starts, root, &before);
  GoalCrossings(*layer, ends, goalEntry, &after);
  const Float3 goalPos = F3(request.goalPositions.At<Vector4>(ends.goals[static_cast<size_t>(goalEntry)].goal));
  for (bool unwound = false;;) {
  const auto first = static_cast<int32_t>(before.size());
  const auto crossings = first + static_cast<int32_t>(crossed.size() + after.size());
  const int32_t last = first + static_cast<int32_t>(crossed.size());
  if (!result->corridor.Reserve(crossings, 4)) return false;
  result->corridor.count = crossings;
  int32_t at = 0;
  for (const std::vector<int32_t>* part : {&before, &crossed, &after})
    for (int32_t e : *part) result->corridor.At<uint32_t>(at++) = MakeId(l, static_cast<uint32_t>(e));
  if (viaRegions) {
    // The search's corners are the shortest path already: each corner but
    // the ends is a corner of the mesh, named by the first crossing on from
    // the corner before whose edge ends there.
    int32_t scan = first;
    for (size_t k = 0; k < regionCorners.size(); ++k) {
      // Never the same corner twice in a row (a start on a corner).
      if (k > 0 && SamePoint(regionCorners[k], F3(result->corners.At<NavCorner>(result->corners.count - 1).position))) {
        if (k + 1 < regionCorners.size() || result->corners.count == 1) continue;
        --result->corners.count;  // the goal takes the corner's place
      }
      NavCorner c{};
      c.position = Float3ToVector4(regionCorners[k]);
      if (k > 0 && k + 1 < regionCorners.size()) {
        for (int32_t i = scan; i < last; ++i) {
          const auto e = static_cast<int32_t>(IdIndex(result->corridor.At<uint32_t>(i)));
          const NavEdge& edge = layer->Edge(e);
          Float3 a, b;
          EdgeEnds(*layer, e, edge, &a, &b);
          if (!SamePoint(a, regionCorners[k]) && !SamePoint(b, regionCorners[k])) continue;
          c.flags = layer->EdgeUserWord(e);
          c.face = Beyond(edge);
          scan = i;
          break;
        }
      }
      if (k > 0) {
        const NavCorner& before = result->corners.At<NavCorner>(result->corners.count - 1);
        c.data.x = before.data.x + Distance(F3(before.position), regionCorners[k]);
      }
      result->corners.Append(&c, sizeof(NavCorner));
    }
    break;
  }
  std::vector<Portal>& portals = scratch.portals;
  portals.clear();
  portals.push_back({startPos, startPos, -1});
  size_t link = 0;
  const size_t linkEndCount = linkEnds.size();
  for (int32_t i = first; i < last; ++i) {
    const auto ei = static_cast<int32_t>(IdIndex(result->corridor.At<uint32_t>(i)));
    if (link + 1 < linkEndCount && IsUserEdge(*layer, ei)) {
      // A link: the string up to where the path leaves over it, whose
      // corner names the link; then on from where it arrives.
      const Float3 leave = linkEnds[link], arrive = linkEnds[link + 1];
      link += 2;
      portals.push_back({leave, leave, -1});
      PullString(portals, *layer, *result, result);
      if (result->corners.count > 0) {
        NavCorner& c = result->corners.At<NavCorner>(result->corners.count - 1);
        const NavEdge& e = layer->Edge(ei);
        c.flags = layer->EdgeUserWord(ei);
        c.kind = UserEdgeFlag;
        c.face = e.oppositeEdge >= 0 ? Beyond(layer->Edge(e.oppositeEdge)) : -1;
      }
      portals.clear();
      portals.push_back({arrive, arrive, -1});
      continue;
    }
    portals.push_back(CrossingPortal(*layer, ei, i));
  }
  portals.push_back({goalPos, goalPos, -1});
  std::vector<int32_t>& cornerAt = scratch.cornerAt;
  PullString(portals, *layer, *result, result, &cornerAt);
  for (int32_t& i : cornerAt) i = i >= 0 ? i - first : -1;  // corridor index to crossing index
  // Without links or costs: a string that winds round a vertex inside the
  // walkable area is pulled again through the corridor round its other side.
  if (unwound || !linkEnds.empty() || request.cost != nullptr ||
      !UnwindCorridor(*layer, startPos, goalPos, *result, cornerAt, &crossed))
    break;
  unwound = true;
  result->corners.count = 0;
  }
  return result->corners.count > 0;
}

// ---------------------------------------------------------------------------
// Region search

void InitRegionSearch(NavRegionSearch* search) { *search = {}; }
void SetRegionSearchStart(NavRegionSearch* search, int32_t region) { search->start = region; }
void SetRegionSearchGoal(NavRegionSearch* search, int32_t region) { search->goal = region; }

void RunRegionSearch(const NavQueryMediator* mediator, const NavRegionSearch& search, NavRegionResult* result, int32_t) {
  *result = {};
  if (mediator == nullptr || search.start < 0 || search.goal < 0 || search.start >= mediator->regionCount ||
      search.goal >= mediator->regionCount)
    return;
  std::vector<float> cost(static_cast<size_t>(mediator->regionCount), 1e30f);
  std::vector<uint8_t> done(static_cast<size_t>(mediator->regionCount), 0);
  cost[static_cast<size_t>(search.start)] = 0;
  for (;;) {
    int32_t best = -1;
    for (int32_t r = 0; r < mediator->regionCount; ++r)
      if (done[static_cast<size_t>(r)] == 0 && cost[static_cast<size_t>(r)] < 1e30f &&
          (best < 0 || cost[static_cast<size_t>(r)] < cost[static_cast<size_t>(best)]))
        best = r;
    if (best < 0) return;
    if (best == search.goal) {
      result->found = 1;
      result->cost = cost[static_cast<size_t>(best)];
      return;
    }
    done[static_cast<size_t>(best)] = 1;
    for (const auto& link : mediator->links) {
      if (link.from != best) continue;
      float& c = cost[static_cast<size_t>(link.to)];
      c = std::min(c, cost[static_cast<size_t>(best)] + link.cost);
    }
  }
}

// ---------------------------------------------------------------------------
// Casts

void InitCastResults(NavCastResults* results) { *results = NavCastResults{}; }
void InitSegmentCast(NavSegmentCastRequest* request) { *request = NavSegmentCastRequest{}; }
void InitDirectionCast(NavDirectionCastRequest* request) { *request = NavDirectionCastRequest{}; }

void FreeCastResults(NavCastResults* results) {
  results->points.Free(sizeof(Vector4));
  results->distances.Free(4);
  results->faces.Free(4);
}

namespace {

struct WalkResult {
  bool reached = false;
  float t = 0.0f;  // where it stopped, as a fraction of the segment
};

// Walks the segment p->q over the faces from `face`; records crossings.
WalkResult WalkSegment(const NavMeshLayer& layer, int32_t face, const Float3& p, const Float3& q, float halfWidth,
                       const NavQueryFilter* filter, NavCastResults* results) {
  WalkResult out;
  const Float3 d = q - p;
  const float len = Length(d);
  float t = 0.0f;
  const int32_t faceCount = layer.FaceCount();
  for (int32_t guard = 0; guard <= faceCount; ++guard) {
    if (results != nullptr) results->faces.Append(&face, 4);
    const NavFace& f = layer.Face(face);
    const float w = static_cast<float>(FaceWinding(layer, face));
    // A boundary edge of this face that comes within the half-width blocks.
    float blockT = 2.0f;
    if (halfWidth > 0.0f) {
      for (int32_t k = 0; k < f.edgeCount; ++k) {
        const NavEdge& e = layer.Edge(f.firstEdge + k);
        if (Beyond(e) >= 0) continue;
        float tc = 0;
        const float d2 = SegmentSegmentDistanceSqXZ(p, q, layer.VertexWorld(e.startVertex), layer.VertexWorld(e.endVertex), &tc);
        if (d2 < halfWidth * halfWidth) blockT = std::min(blockT, std::max(t, tc - (len > 0 ? halfWidth / len : 0.0f)));
      }
    }
    // Exit: the first edge the segment leaves the face through.
    float exitT = 2.0f;
    int32_t exitEdge = -1;
    for (int32_t k = 0; k < f.edgeCount; ++k) {
      const int32_t ei = f.firstEdge + k;
      const NavEdge& e = layer.Edge(ei);
      const Float3 a = layer.VertexWorld(e.startVertex), b = layer.VertexWorld(e.endVertex);
      const float outward = -w * Cross2(b.x - a.x, b.z - a.z, d.x, d.z);
      if (outward <= 0.0f) continue;
      const float side = w * Cross2(b.x - a.x, b.z - a.z, p.x - a.x, p.z - a.z);
      const float te = side / outward;
      // An edge in line with another (a corner that lies on a straight
      // side) is crossed only within its own ends: a segment that starts on
      // that line meets the line of each at its start.
      if (te < exitT && CrossesWithin(p + d * te, a, b)) exitT = te, exitEdge = ei;
    }
    if (blockT <= 1.0f && blockT < exitT) {
      out.t = std::max(blockT, 0.0f);
      return out;
    }
    if (exitEdge < 0 || exitT >= 1.0f) {
      out.reached = true;
      out.t = 1.0f;
      return out;
    }
    const NavEdge& e = layer.Edge(exitEdge);
    const int32_t next = Beyond(e);
    exitT = std::max(exitT, t);
    if (next < 0 || next >= faceCount || (filter != nullptr && !filter->AcceptFace(layer, next))) {
      out.t = exitT;
      return out;
    }
    if (results != nullptr) {
      const Float3 at = p + d * exitT;
      const Vector4 v = Float3ToVector4(at);
      results->points.Append(&v, sizeof(Vector4));
      const float dist = exitT * len;
      results->distances.Append(&dist, 4);
    }
    t = exitT;
    face = next;
  }
  out.t = t;
  return out;
}

const NavMeshLayer* LayerOf(const NavLayerTable& table, int32_t face) {
  if (face < 0) return nullptr;
  const NavMeshLayer* layer = table.LayerAt(IdLayer(static_cast<uint32_t>(face)));
  return layer != nullptr && static_cast<int32_t>(IdIndex(static_cast<uint32_t>(face))) < layer->FaceCount() ? layer : nullptr;
}

}  // namespace

int32_t CastSegment(const NavLayerTable& table, const NavSegmentCastRequest& request, NavCastResults* results) {
  const NavMeshLayer* layer = LayerOf(table, request.startFace);
  const Float3 p = F3(request.start), q = F3(request.end);
  if (results != nullptr) results->stopPoint = request.start;
  if (layer == nullptr) return 0;
  if (request.distanceLimit > 0.0f && Distance(p, q) > request.distanceLimit) return 0;
  const WalkResult walk = WalkSegment(*layer, static_cast<int32_t>(IdIndex(static_cast<uint32_t>(request.startFace))), p, q,
                                      request.width * 0.5f, request.filter, results);
  if (results != nullptr) {
    results->stopPoint = Float3ToVector4(p + (q - p) * walk.t);
    results->travelled = Distance(p, q) * walk.t;
  }
  return walk.reached ? 1 : 0;
}

int32_t CastDirection(const NavLayerTable& table, const NavDirectionCastRequest& request, NavCastResults* results) {
  const NavMeshLayer* layer = LayerOf(table, request.startFace);
  const Float3 p = F3(request.start);
  const Float3 q = p + F3(request.direction) * request.length;
  results->stopPoint = request.start;
  results->travelled = 0.0f;
  if (layer == nullptr) return CastBlockedStatus;
  const Vector4 start = request.start;
  const float zero = 0.0f;
  results->points.Append(&start, sizeof(Vector4));
  results->distances.Append(&zero, 4);
  const WalkResult walk = WalkSegment(*layer, static_cast<int32_t>(IdIndex(static_cast<uint32_t>(request.startFace))), p, q,
                                      request.width * 0.5f, request.filter, results);
  const Float3 stop = p + (q - p) * walk.t;
  const float travelled = request.length * walk.t;
  const Vector4 v = Float3ToVector4(stop);
  results->points.Append(&v, sizeof(Vector4));
  results->distances.Append(&travelled, 4);
  results->stopPoint = v;
  results->travelled = travelled;
  return walk.reached ? CastReachedStatus : CastBlockedStatus;
}

// ---------------------------------------------------------------------------
// Nearest edge, faces in a radius, open angles

namespace {

// Breadth-first over the faces connected to `face` whose nearest point lies
// within `radius` of p; `visit` answers false to stop.
template <class Visit>
void FloodRadius(const NavMeshLayer& layer, int32_t face, const Float3& p, float radius, Visit visit) {
  SearchScratch& s = ThreadScratch();
  s.Begin(layer.FaceCount());
  s.Touch(face);
  s.queue.push_back(face);
  const float r2 = radius * radius;
  for (size_t head = 0; head < s.queue.size(); ++head) {
    const int32_t f = s.queue[head];
    if (!visit(f)) return;
    const NavFace& nf = layer.Face(f);
    for (int32_t k = 0; k < nf.edgeCount; ++k) {
      const NavEdge& e = layer.Edge(nf.firstEdge + k);
      const int32_t next = Beyond(e);
      if (next < 0 || next >= layer.FaceCount() || s.Seen(next)) continue;
      // Reached over this edge only when the edge itself is within reach.
      const Float3 c = ClosestOnSegment(p, layer.VertexWorld(e.startVertex), layer.VertexWorld(e.endVertex));
      if (LengthSquared(c - p) > r2) continue;
      s.Touch(next);
      s.queue.push_back(next);
    }
  }
}

}  // namespace

void InitNearestEdge(NavEdgeQuery* query) { *query = NavEdgeQuery{}; }

void FindNearestEdge(const NavLayerTable& table, const NavEdgeQuery& query, NavEdgeResult* result) {
  *result = NavEdgeResult{};
  const NavMeshLayer* layer = LayerOf(table, query.face);
  if (layer == nullptr) return;
  const Float3 p = F3(query.position);
  const float r2 = query.radius.x * query.radius.x;
  float best = r2;
  FloodRadius(*layer, static_cast<int32_t>(IdIndex(static_cast<uint32_t>(query.face))), p, query.radius.x, [&](int32_t f) {
    const NavFace& nf = layer->Face(f);
    for (int32_t k = 0; k < nf.edgeCount; ++k) {
      const int32_t ei = nf.firstEdge + k;
      const NavEdge& e = layer->Edge(ei);
      if (Beyond(e) >= 0) continue;
      const Float3 c = ClosestOnSegment(p, layer->VertexWorld(e.startVertex), layer->VertexWorld(e.endVertex));
      const float d2 = LengthSquared(c - p);
      if (d2 <= best) best = d2, result->edge = ei, result->squaredDistance = d2;
    }
    return true;
  });
}

void InitFaceRadiusQuery(NavFaceRadiusQuery* query) { *query = NavFaceRadiusQuery{}; }

void CollectFacesInRadius(const NavLayerTable& table, const NavFaceRadiusQuery& query, NavFaceVisitor* visitor) {
  const NavMeshLayer* layer = LayerOf(table, query.face);
  if (layer == nullptr || visitor == nullptr) return;
  const Float3 p = F3(query.position);
  FloodRadius(*layer, static_cast<int32_t>(IdIndex(static_cast<uint32_t>(query.face))), p, query.radius,
              [&](int32_t f) { return visitor->OnFace(layer, f); });
}

void InitAngleQuery(NavAngleQuery* query, const Float3& position, int32_t face, float radius, float halfWidth) {
  *query = NavAngleQuery{};
  query->position = Float3ToVector4(position);
  query->face = face;
  query->radius = radius;
  query->halfWidth = halfWidth;
}

void FindOpenAngles(const NavLayerTable& table, const NavAngleQuery& query, MiddlewareArray* out) {
  constexpr int32_t Samples = 72;
  const float step = 2.0f * Pi / Samples;
  bool open[Samples];
  bool all = true, none = true;
  for (int32_t i = 0; i < Samples; ++i) {
    const float a = -Pi + (static_cast<float>(i) + 0.5f) * step;
    NavDirectionCastRequest request;
    request.start = query.position;
    request.startFace = query.face;
    request.width = query.width;
    request.direction = {std::cos(a), 0.0f, std::sin(a), 0.0f};
    request.length = query.radius;
    request.filter = query.cost;
    NavCastResults results;
    open[i] = CastDirection(table, request, &results) == CastReachedStatus;
    FreeCastResults(&results);
    all &= open[i];
    none &= !open[i];
  }
  if (none) return;
  if (all) {
    const float pair[2] = {AngleLowerBound, AngleUpperBound};
    out->Append(pair, 8);
    return;
  }
  for (int32_t i = 0; i < Samples;) {
    if (!open[i]) {
      ++i;
      continue;
    }
    int32_t j = i;
    while (j + 1 < Samples && open[j + 1]) ++j;
    const float pair[2] = {-Pi + static_cast<float>(i) * step, -Pi + static_cast<float>(j + 1) * step};
    out->Append(pair, 8);
    i = j + 1;
  }
}

}  // namespace engine::navmesh
