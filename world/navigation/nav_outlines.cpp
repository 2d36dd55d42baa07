/*
 * Turns a mesh part's triangles into boundary polygons, then finds which polygons share edges,
 * which edges lie near a point, and an order in which the edges connect. A list of outlines is an
 * array whose items are themselves arrays of Segment3, so the inner arrays are freed before the
 * outer one. Adjacency records and search results name outlines and edges by index. Chaining
 * reorders the edges, so it has to come before any step whose indices are to be kept.
 */
#include "world/navigation/nav_outlines.h"

#include <cmath>

#include "world/navigation/nav_query.h"

namespace engine {

namespace {

// The tolerance holds per axis and is strict: x values 0.0005 apart match, 0.002 apart do not.
bool Near(const Float3& p, const Float3& q) {
  return std::fabs(p.x - q.x) < NavCoordTolerance && std::fabs(p.y - q.y) < NavCoordTolerance &&
         std::fabs(p.z - q.z) < NavCoordTolerance;
}

bool Exact(const Float3& p, const Float3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

EngineArray& OutlineAt(const EngineArray& outlines, int32_t i) { return ArrayAt<EngineArray>(outlines, i); }

}  // namespace

bool Segment3::Coincides(const Segment3& o) const { return (Near(a, o.a) && Near(b, o.b)) || (Near(a, o.b) && Near(b, o.a)); }
bool Segment3::IsReversed(const Segment3& a, const Segment3& b) { return Near(a.a, b.b) && Near(a.b, b.a); }

void MeshPartView::GetTriangle(int32_t triangle, uint16_t out[3]) const {
  for (int k = 0; k < 3; ++k) out[k] = indices[triangle * 3 + k];
}

Float3 MeshPartView::GetVertexPositionB(uint16_t vertex) const {
  // An index past the vertex count yields the origin instead of reading beyond the array.
  return vertex < vertexCount ? positions[vertex] : Float3{};
}

void FreeOutlineList(EngineArray* outlines) {
  for (int32_t i = 0; i < outlines->count; ++i) OutlineAt(*outlines, i).Free();
  outlines->Free();
}

void FreeOutlineAdjacency(EngineArray* records) {
  for (int32_t i = 0; i < records->count; ++i) {
    OutlineAdjacency& r = ArrayAt<OutlineAdjacency>(*records, i);
    r.neighbours.Free();
    r.sharedEdges.Free();
  }
  records->Free();
}

void BuildMeshOutlines(const MeshPartView& part, EngineArray* outlines) {
  // The old outlines give up their edges, but the outer array is only emptied, not freed.
  for (int32_t i = 0; i < outlines->count; ++i) OutlineAt(*outlines, i).Free();
  outlines->count = 0;
  const int32_t n = part.triangleCount;
  // 1.-2. Groups by shared vertex index, in order of first appearance.
  EngineArray groups;
  const int32_t none = -1;
  groups.ResizeFilled(n, IndexWord, &none);
  int32_t groupCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint16_t ti[3];
    part.GetTriangle(i, ti);
    // Triangle i takes the group of the first earlier triangle with which it shares a vertex
    // index, and keeps it; with no such triangle it opens a new group. Triangles (0,1,2), (2,1,3),
    // (7,8,9) get groups 0, 0 and 1.
    for (int32_t j = 0; j < i && ArrayAt<int32_t>(groups, i) < 0; ++j) {
      uint16_t tj[3];
      part.GetTriangle(j, tj);
      bool shares = false;
      for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) shares |= ti[p] == tj[q];
      if (shares) ArrayAt<int32_t>(groups, i) = ArrayAt<int32_t>(groups, j);
    }
    if (ArrayAt<int32_t>(groups, i) < 0) ArrayAt<int32_t>(groups, i) = groupCount++;
  }
  // 3.
  outlines->Resize(groupCount, OutlineWord);
  // 4. Edges shared inside a group cancel; the boundary stays.
  for (int32_t c = 0; c < n; ++c) {
    uint16_t t[3];
    part.GetTriangle(c, t);
    EngineArray& outline = OutlineAt(*outlines, ArrayAt<int32_t>(groups, c));
    for (int k = 0; k < 3; ++k) {
      const Segment3 edge{part.GetVertexPositionB(t[k]), part.GetVertexPositionB(t[(k + 1) % 3])};
      // Edges are compared by position and in either direction. After (0,1,2) the outline holds
      // three edges; (2,1,3) then removes the shared edge 2-1 and adds 1-3 and 3-2, which leaves
      // the four sides of the quad.
      int32_t found = -1;
      for (int32_t j = 0; j < outline.count && found < 0; ++j)
        if (ArrayAt<Segment3>(outline, j).Coincides(edge)) found = j;
      if (found >= 0) {
        outline.RemoveAt(found, 1, SegmentWord);
      } else {
        outline.Grow(SegmentWord, &edge);
      }
    }
  }
  groups.Free();
}

void BuildOutlineAdjacency(const EngineArray& outlines, EngineArray* records) {
  for (int32_t i = 0; i < records->count; ++i) {
    OutlineAdjacency& r = ArrayAt<OutlineAdjacency>(*records, i);
    r.neighbours.Free();
    r.sharedEdges.Free();
  }
  records->count = 0;
  // Without room for every outline's record there is no adjacency at all.
  if (!records->Resize(outlines.count, AdjacencyWord)) {
    records->count = 0;
    return;
  }
  for (int32_t a = 0; a < outlines.count; ++a) {
    // Starting at a + 1 visits each pair once, so a match has to be written to both records here.
    // Outlines that share two edges list each other twice.
    for (int32_t b = a + 1; b < outlines.count; ++b) {
      const EngineArray& ea = OutlineAt(outlines, a);
      const EngineArray& eb = OutlineAt(outlines, b);
      for (int32_t i = 0; i < ea.count; ++i) {
        for (int32_t j = 0; j < eb.count; ++j) {
          if (!ArrayAt<Segment3>(ea, i).Coincides(ArrayAt<Segment3>(eb, j))) continue;
          OutlineAdjacency& ra = ArrayAt<OutlineAdjacency>(*records, a);
          OutlineAdjacency& rb = ArrayAt<OutlineAdjacency>(*records, b);
          // A neighbour and its shared edge go in together on both sides,
          // or not at all: the walks read the two arrays side by side.
          const int32_t countA = ra.neighbours.count, countB = rb.neighbours.count;
          if (ra.neighbours.Grow(IndexWord, &b) == nullptr || ra.sharedEdges.Grow(IndexWord, &i) == nullptr ||
              rb.neighbours.Grow(IndexWord, &a) == nullptr || rb.sharedEdges.Grow(IndexWord, &j) == nullptr) {
            // The appends stop at the first failure, so some arrays may be one longer than others;
            // restoring the counts on both sides undoes whichever succeeded.
            ra.neighbours.count = ra.sharedEdges.count = countA;
            rb.neighbours.count = rb.sharedEdges.count = countB;
          }
        }
      }
    }
  }
}

int32_t FindOutlineEdgesNearPoint(const EngineArray& outlines, const Float3& point, float radius,
                                  EngineArray* outlineIndices, EngineArray* edgeIndices) {
  // The two results are parallel: entry k means edge edgeIndices[k] of outline outlineIndices[k].
  // Earlier contents are dropped.
  outlineIndices->count = 0;
  edgeIndices->count = 0;
  for (int32_t i = 0; i < outlines.count; ++i) {
    const EngineArray& outline = OutlineAt(outlines, i);
    for (int32_t j = 0; j < outline.count; ++j) {
      const Segment3& e = ArrayAt<Segment3>(outline, j);
      if (!IsPointNearSegment(point, e.a, e.b, radius, nullptr)) continue;
      outlineIndices->Grow(IndexWord, &i);
      edgeIndices->Grow(IndexWord, &j);
    }
  }
  return outlineIndices->count;
}

void ChainOutlineEdges(EngineArray* outlines) {
  for (int32_t o = 0; o < outlines->count; ++o) {
    EngineArray& outline = OutlineAt(*outlines, o);
    if (outline.count == 0) continue;
    EngineArray chain;
    // Moves one edge to the chain. The last edge fills the gap, so the edge must be copied out
    // first; the changed order of the rest is harmless because every search scans all that remain.
    auto take = [&](int32_t at) {
      chain.Grow(SegmentWord, &ArrayAt<Segment3>(outline, at));
      ArrayAt<Segment3>(outline, at) = ArrayAt<Segment3>(outline, outline.count - 1);
      --outline.count;
    };
    // 1.
    take(0);
    // 2.
    while (outline.count > 0) {
      const Segment3 last = ArrayAt<Segment3>(chain, chain.count - 1);
      int32_t next = -1;
      for (int32_t i = 0; i < outline.count && next < 0; ++i) {
        const Segment3& e = ArrayAt<Segment3>(outline, i);
        // Both ends of the last edge are tried because edges are not turned round: after (A,B) the
        // edge (C,B) fits as it stands. The comparison has no tolerance, unlike the one that
        // cancels edges.
        if (Exact(last.a, e.a) || Exact(last.b, e.a) || Exact(last.a, e.b) || Exact(last.b, e.b)) next = i;
      }
      // No remaining edge touches the chain: a separate loop; it starts a
      // new run from the next remaining edge, so the walk always ends.
      take(next >= 0 ? next : 0);
    }
    // 3.
    outline.AssignFrom(chain, SegmentWord);
    chain.Free();
  }
}

}  // namespace engine
