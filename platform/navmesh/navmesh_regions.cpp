// Convex regions of a layer's faces and the path search over them: the
// regions' portals give the corridor, the shortest path through it is
// pulled straight, and the faces that path crosses make the corridor of
// edges the face search would give.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

struct P2 {
  float x, z;
};

float Turn(const P2& o, const P2& a, const P2& b) { return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x); }

// Counter-clockwise hull without collinear points.
std::vector<P2> Hull(std::vector<P2> p) {
  std::sort(p.begin(), p.end(), [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  if (p.size() < 3) return p;
  std::vector<P2> h(p.size() * 2);
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Turn(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

float PolygonArea(const std::vector<P2>& h) {
  float a = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    const P2& p = h[i];
    const P2& q = h[(i + 1) % h.size()];
    a += p.x * q.z - p.z * q.x;
  }
  return std::fabs(a) * 0.5f;
}

float DistanceToSegment(const P2& p, const P2& a, const P2& b) {
  const float ex = b.x - a.x, ez = b.z - a.z;
  const float len2 = ex * ex + ez * ez;
  const float t = len2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.z - a.z) * ez) / len2, 0.0f, 1.0f) : 0.0f;
  const float dx = a.x + ex * t - p.x, dz = a.z + ez * t - p.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Both ends on one side of the hull: the segment lies on its boundary.
bool OnHullBoundary(const std::vector<P2>& h, const P2& a, const P2& b, float eps) {
  for (size_t i = 0; i < h.size(); ++i) {
    const P2& u = h[i];
    const P2& v = h[(i + 1) % h.size()];
    if (DistanceToSegment(a, u, v) <= eps && DistanceToSegment(b, u, v) <= eps) return true;
  }
  return false;
}

struct Region {
  std::vector<P2> hull;
  float area = 0;
  bool planar = false;
  float x0 = 0, z0 = 0, y0 = 0, gx = 0, gz = 0;  // y = y0 + gx (x - x0) + gz (z - z0)
  std::vector<std::pair<P2, P2>> walls;           // unlinked edges, joined where one goes on from another
  float HeightAt(const P2& p) const { return y0 + gx * (p.x - x0) + gz * (p.z - z0); }
};

void AddWall(std::vector<std::pair<P2, P2>>* walls, P2 a, P2 b, float eps) {
  auto same = [eps](const P2& p, const P2& q) { return std::fabs(p.x - q.x) <= eps && std::fabs(p.z - q.z) <= eps; };
  for (auto& w : *walls) {
    // A wall that goes on from this one along the same line grows instead.
    P2* ends[2] = {&w.first, &w.second};
    for (int i = 0; i < 2; ++i) {
      const P2& far = *ends[1 - i];
      for (int j = 0; j < 2; ++j) {
        const P2& mine = j == 0 ? a : b;
        const P2& other = j == 0 ? b : a;
        if (!same(*ends[i], mine)) continue;
        if (DistanceToSegment(mine, far, other) > eps) continue;  // not collinear, or folding back
        const float len = std::hypot(other.x - far.x, other.z - far.z);
        if (std::fabs(Turn(far, mine, other)) > eps * std::max(len, 1.0f)) continue;
        *ends[i] = other;
        return;
      }
    }
  }
  walls->push_back({a, b});
}

bool TryMerge(Region& a, const Region& b, float eps) {
  if (!a.planar || !b.planar || std::fabs(b.gx - a.gx) > 1e-4f || std::fabs(b.gz - a.gz) > 1e-4f) return false;
  for (const P2& p : b.hull)
    if (std::fabs(a.HeightAt(p) - b.HeightAt(p)) > 1e-3f) return false;
  std::vector<P2> points = a.hull;
  points.insert(points.end(), b.hull.begin(), b.hull.end());
  std::vector<P2> hull = Hull(std::move(points));
  const float sum = a.area + b.area;
  // The union of faces that never overlap is convex when it fills its hull.
  if (std::fabs(PolygonArea(hull) - sum) > sum * 1e-4f + 1e-6f) return false;
  for (const auto& w : a.walls)
    if (!OnHullBoundary(hull, w.first, w.second, eps)) return false;
  for (const auto& w : b.walls)
    if (!OnHullBoundary(hull, w.first, w.second, eps)) return false;
  a.hull = std::move(hull);
  a.area = sum;
  for (const auto& w : b.walls) AddWall(&a.walls, w.first, w.second, eps);
  return true;
}

// visit(edge, face beyond) for each linked edge of an indexed face.
template <class Visit>
void ForLinkedEdges(const LayerSearchIndex& index, int32_t f, Visit&& visit) {
  const int32_t first = index.faceEdges[static_cast<size_t>(f) * 2];
  const int32_t count = index.faceEdges[static_cast<size_t>(f) * 2 + 1];
  for (int32_t e = first; e < first + count && e < index.indexedEdges; ++e) {
    const int32_t g = index.edgeBeyond[static_cast<size_t>(e)];
    if (g >= 0 && g < index.indexedFaces) visit(e, g);
  }
}

int32_t Find(std::vector<int32_t>& parent, int32_t x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}

}  // namespace

void BuildRegions(const NavMeshLayer& layer, LayerSearchIndex* index) {
  index->regionCount = 0;
  const int32_t n = index->indexedFaces;
  if (n == 0) return;
  std::vector<Region> regions(static_cast<size_t>(n));
  float extent = 1;
  float minLinked = 1e30f;
  Float3 c[MaxFaceCorners];
  for (int32_t f = 0; f < n; ++f) {
    const int32_t k = FaceCorners(layer, f, c, MaxFaceCorners);
    Region& r = regions[static_cast<size_t>(f)];
    std::vector<P2> points;
    for (int32_t i = 0; i < k; ++i) {
      points.push_back({c[i].x, c[i].z});
      extent = std::max({extent, std::fabs(c[i].x), std::fabs(c[i].z)});
    }
    r.hull = Hull(points);
    r.area = PolygonArea(r.hull);
    const Float3 normal = NewellNormal(c, k);
    // A face that is not a convex polygon of its own stays alone.
    r.planar = k >= 3 && std::fabs(normal.y) > 1e-6f && r.hull.size() >= 3 &&
               std::fabs(PolygonArea(points) - r.area) <= r.area * 1e-4f + 1e-7f;
    if (r.planar) {
      r.x0 = c[0].x, r.z0 = c[0].z, r.y0 = c[0].y;
      r.gx = -normal.x / normal.y, r.gz = -normal.z / normal.y;
      for (int32_t i = 0; i < k; ++i)
        r.planar = r.planar && std::fabs(r.HeightAt({c[i].x, c[i].z}) - c[i].y) <= 1e-3f;
    }
    const int32_t first = index->faceEdges[static_cast<size_t>(f) * 2];
    const int32_t count = index->faceEdges[static_cast<size_t>(f) * 2 + 1];
    for (int32_t e = first; e < first + count && e < index->indexedEdges; ++e) {
      if (index->edgeBeyond[static_cast<size_t>(e)] >= 0) {
        minLinked = std::min(minLinked, index->edgeLength[static_cast<size_t>(e)]);
      } else {
        const Float3& a = index->edgeStart[static_cast<size_t>(e)];
        const Float3& b = index->edgeEnd[static_cast<size_t>(e)];
        r.walls.push_back({{a.x, a.z}, {b.x, b.z}});
      }
    }
  }
  const float eps = extent * 2e-6f + 1e-5f;
  // Neighbours join while their union stays convex, pass after pass: rows
  // first, then rows of the same span into blocks.
  std::vector<int32_t> parent(static_cast<size_t>(n));
  for (int32_t f = 0; f < n; ++f) parent[static_cast<size_t>(f)] = f;
  std::unordered_set<uint64_t> failed;
  for (int32_t pass = 0; pass < 32; ++pass) {
    bool merged = false;
    failed.clear();
    for (int32_t f = 0; f < n; ++f) {
      ForLinkedEdges(*index, f, [&](int32_t, int32_t g) {
        const int32_t ra = Find(parent, f), rb = Find(parent, g);
        if (ra == rb) return;
        const uint64_t key = (static_cast<uint64_t>(std::min(ra, rb)) << 32) | static_cast<uint32_t>(std::max(ra, rb));
        if (failed.count(key) != 0) return;
        if (!TryMerge(regions[static_cast<size_t>(ra)], regions[static_cast<size_t>(rb)], eps)) {
          failed.insert(key);
          return;
        }
        parent[static_cast<size_t>(rb)] = ra;
        regions[static_cast<size_t>(rb)] = Region{};
        merged = true;
      });
    }
    if (!merged) break;
  }
  // Numbered regions, and the portals between them: the linked edges from
  // one region into another lie on one line (the meeting of two convex
  // regions); runs of them that join end to end make the portals.
  std::vector<int32_t> number(static_cast<size_t>(n), -1);
  index->regionOfFace.assign(static_cast<size_t>(n), -1);
  int32_t regionCount = 0;
  for (int32_t f = 0; f < n; ++f) {
    const int32_t r = Find(parent, f);
    if (number[static_cast<size_t>(r)] < 0) number[static_cast<size_t>(r)] = regionCount++;
    index->regionOfFace[static_cast<size_t>(f)] = number[static_cast<size_t>(r)];
  }
  struct Crossing {
    int32_t from, to, edge, face;
  };
  std::vector<Crossing> crossings;
  for (int32_t f = 0; f < n; ++f) {
    ForLinkedEdges(*index, f, [&](int32_t e, int32_t g) {
      const int32_t a = index->regionOfFace[static_cast<size_t>(f)], b = index->regionOfFace[static_cast<size_t>(g)];
      if (a != b) crossings.push_back({a, b, e, f});
    });
  }
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& x, const Crossing& y) { return x.from < y.from || (x.from == y.from && x.to < y.to); });
  index->regionPortals.clear();
  index->regionPortalStart.assign(static_cast<size_t>(regionCount) + 1, 0);
  for (size_t i = 0; i < crossings.size();) {
    size_t j = i;
    while (j < crossings.size() && crossings[j].from == crossings[i].from && crossings[j].to == crossings[i].to) ++j;
    // Along the first edge's direction.
    const Float3 o = index->edgeStart[static_cast<size_t>(crossings[i].edge)];
    const Float3 d = index->edgeEnd[static_cast<size_t>(crossings[i].edge)] - o;
    const float len2 = d.x * d.x + d.z * d.z;
    if (!(len2 > 0)) return;  // a degenerate edge: no regions for this layer
    struct Span {
      float lo, hi;
      Float3 plo, phi;
    };
    std::vector<Span> spans;
    for (size_t k = i; k < j; ++k) {
      const Float3 a = index->edgeStart[static_cast<size_t>(crossings[k].edge)];
      const Float3 b = index->edgeEnd[static_cast<size_t>(crossings[k].edge)];
      // Off the line: the regions are not what they should be; the layer
      // is searched face by face.
      if (std::fabs(Cross2(d.x, d.z, a.x - o.x, a.z - o.z)) > eps * std::sqrt(len2) ||
          std::fabs(Cross2(d.x, d.z, b.x - o.x, b.z - o.z)) > eps * std::sqrt(len2))
        return;
      const float ta = ((a.x - o.x) * d.x + (a.z - o.z) * d.z) / len2;
      const float tb = ((b.x - o.x) * d.x + (b.z - o.z) * d.z) / len2;
      spans.push_back(ta <= tb ? Span{ta, tb, a, b} : Span{tb, ta, b, a});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.lo < y.lo; });
    const int32_t w = index->winding[static_cast<size_t>(crossings[i].face)];
    const float gap = eps / std::sqrt(len2);
    for (size_t k = 0; k < spans.size();) {
      Span run = spans[k++];
      while (k < spans.size() && spans[k].lo <= run.hi + gap) {
        if (spans[k].hi > run.hi) run.hi = spans[k].hi, run.phi = spans[k].phi;
        ++k;
      }
      // Leaving a counter-clockwise face over a->b, b is on the left.
      index->regionPortals.push_back(w > 0 ? LayerSearchIndex::RegionPortal{crossings[i].to, run.phi, run.plo}
                                           : LayerSearchIndex::RegionPortal{crossings[i].to, run.plo, run.phi});
      index->regionPortalStart[static_cast<size_t>(crossings[i].from) + 1]++;
    }
    i = j;
  }
  for (int32_t r = 0; r < regionCount; ++r)
    index->regionPortalStart[static_cast<size_t>(r) + 1] += index->regionPortalStart[static_cast<size_t>(r)];
  index->minLinkedEdge = minLinked;
  index->regionCount = regionCount;
}

namespace {

// What the walk along the path keeps between calls (the search itself uses
// the graph searches' scratch).
struct WalkScratch {
  std::vector<uint32_t> faceStamp;  // faces seen by the walk along a leg
  uint32_t faceCurrent = 0;
  std::vector<Portal> portals;
  std::vector<Float3> points;
  std::vector<int32_t> chain;

  void Begin(int32_t faces) {
    if (static_cast<int32_t>(faceStamp.size()) < faces) faceStamp.assign(static_cast<size_t>(faces), 0);
  }
  void NewLeg() {
    if (++faceCurrent == 0) {
      std::fill(faceStamp.begin(), faceStamp.end(), 0);
      faceCurrent = 1;
    }
  }
};

__attribute__((noinline)) WalkScratch& ThreadWalkScratch() {
  thread_local WalkScratch scratch;
  return scratch;
}

// FaceContainsXZ from the index's corners.
bool ContainsXZ(const LayerSearchIndex& index, int32_t face, float x, float z) {
  const int32_t first = index.faceEdges[static_cast<size_t>(face) * 2];
  const int32_t n = std::min(index.faceEdges[static_cast<size_t>(face) * 2 + 1], MaxFaceCorners);
  if (n < 3) return false;
  const float w = static_cast<float>(index.winding[static_cast<size_t>(face)]);
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = index.edgeStart[static_cast<size_t>(first + k)];
    const Float3& b = index.edgeStart[static_cast<size_t>(first + (k + 1) % n)];
    if (w * Cross2(b.x - a.x, b.z - a.z, x - a.x, z - a.z) < -1e-5f) return false;
  }
  return true;
}

// From face f, the nearest face (over linked edges, through faces that
// hold the corner p) that holds q: the edges crossed on the way appended.
bool RoundCorner(const LayerSearchIndex& index, int32_t f, float px, float pz, float qx,
                 float qz, int32_t* face, std::vector<int32_t>* crossed, WalkScratch& s) {
  struct Step {
    int32_t face, from, edge;
  };
  Step steps[24];
  int32_t count = 0;
  steps[count++] = {f, -1, -1};
  for (int32_t at = 0; at < count; ++at) {
    const int32_t h = steps[at].face;
    const int32_t first = index.faceEdges[static_cast<size_t>(h) * 2];
    const int32_t edges = index.faceEdges[static_cast<size_t>(h) * 2 + 1];
    for (int32_t e = first; e < first + edges && e < index.indexedEdges; ++e) {
      const int32_t g = index.edgeBeyond[static_cast<size_t>(e)];
      if (g < 0 || s.faceStamp[static_cast<size_t>(g)] == s.faceCurrent) continue;
      bool listed = false;
      for (int32_t i = 0; i < count; ++i) listed = listed || steps[i].face == g;
      if (listed || !ContainsXZ(index, g, px, pz)) continue;
      if (count == 24) return false;
      steps[count++] = {g, at, e};
      if (!ContainsXZ(index, g, qx, qz)) continue;
      // Found: the edges from f to g, in order.
      const size_t mark = crossed->size();
      for (int32_t i = count - 1; steps[i].from >= 0; i = steps[i].from) {
        crossed->push_back(steps[i].edge);
        s.faceStamp[static_cast<size_t>(steps[i].face)] = s.faceCurrent;
      }
      std::reverse(crossed->begin() + static_cast<std::ptrdiff_t>(mark), crossed->end());
      *face = g;
      return true;
    }
  }
  return false;
}

// Walks the faces along u->v from `*face`, appending the edges crossed (of
// the faces left); false when the walk loses its way.
bool WalkLeg(const LayerSearchIndex& index, const Float3& u, const Float3& v, int32_t* face,
             std::vector<int32_t>* crossed, WalkScratch& s, int32_t* budget) {
  const float dx = v.x - u.x, dz = v.z - u.z;
  const float length = std::sqrt(dx * dx + dz * dz);
  if (length < 1e-6f) return true;
  const float probe = std::min(1e-3f / length, 0.5f);
  s.NewLeg();
  s.faceStamp[static_cast<size_t>(*face)] = s.faceCurrent;
  while ((*budget)-- > 0) {
    const int32_t f = *face;
    const Float3* c = &index.edgeStart[static_cast<size_t>(index.faceEdges[static_cast<size_t>(f) * 2])];
    const int32_t k = std::min(index.faceEdges[static_cast<size_t>(f) * 2 + 1], MaxFaceCorners);
    const float w = static_cast<float>(index.winding[static_cast<size_t>(f)]);
    // Inside while w * cross(b - a, p - a) >= 0 for every edge a->b: the
    // exit is the first edge whose side the leg leaves.
    float exit = 2.0f;
    float t[MaxFaceCorners];
    for (int32_t i = 0; i < k; ++i) {
      const Float3& a = c[i];
      const Float3& b = c[(i + 1) % k];
      const float side = w * Cross2(b.x - a.x, b.z - a.z, u.x - a.x, u.z - a.z);
      const float slope = w * Cross2(b.x - a.x, b.z - a.z, dx, dz);
      t[i] = slope < -1e-12f ? -side / slope : 2.0f;
      // An edge in line with another is left only within its own ends.
      if (t[i] < exit && !CrossesWithin(Float3{u.x + dx * t[i], 0.0f, u.z + dz * t[i]}, a, b)) t[i] = 2.0f;
      exit = std::min(exit, t[i]);
    }
    if (exit >= 1.0f - 1e-6f) return true;  // v lies in this face
    const float at = std::max(exit, 0.0f) + probe;
    const float qx = u.x + dx * std::min(at, 1.0f), qz = u.z + dz * std::min(at, 1.0f);
    const int32_t first = index.faceEdges[static_cast<size_t>(f) * 2];
    int32_t best = -1, bestFace = -1, ties = 0;
    for (int32_t i = 0; i < k; ++i) ties += t[i] <= exit + 1e-5f ? 1 : 0;
    for (int32_t i = 0; i < k; ++i) {
      if (t[i] > exit + 1e-5f) continue;
      const int32_t e = first + i;
      const int32_t g = e < index.indexedEdges ? index.edgeBeyond[static_cast<size_t>(e)] : -1;
      if (g < 0 || s.faceStamp[static_cast<size_t>(g)] == s.faceCurrent) continue;
      // At a corner several edges tie: the face the leg goes on in.
      const bool inside = ties == 1 || ContainsXZ(index, g, qx, qz);
      if (best < 0 || inside) best = e, bestFace = g;
      if (inside) break;
    }
    if (best >= 0) {
      crossed->push_back(best);
      *face = bestFace;
      s.faceStamp[static_cast<size_t>(bestFace)] = s.faceCurrent;
      continue;
    }
    // The leg leaves at a corner into a face that meets this one only
    // there: round the corner through the faces that hold it.
    const float px = u.x + dx * std::max(exit, 0.0f), pz = u.z + dz * std::max(exit, 0.0f);
    if (!RoundCorner(index, f, px, pz, qx, qz, face, crossed, s)) return false;
  }
  return false;
}

}  // namespace

bool StraightenCorridor(const NavMeshLayer& layer, int32_t startFace, const std::vector<Float3>& points,
                        std::vector<int32_t>* crossed, int32_t* endFace) {
  const LayerSearchIndex* index = layer.searchIndex;
  if (index == nullptr || layer.FaceCount() != index->indexedFaces || points.size() < 3 || startFace < 0 ||
      startFace >= index->indexedFaces)
    return false;
  WalkScratch& w = ThreadWalkScratch();
  w.Begin(index->indexedFaces);
  thread_local std::vector<int32_t> trial, kept;
  kept.clear();
  int32_t face = startFace;
  int32_t budget = index->indexedFaces * 4 + 16;
  bool shorter = false;
  for (size_t i = 0; i + 1 < points.size();) {
    // The last corner of a run that one straight walk from corner i reaches.
    size_t j = i + 1;
    while (j + 1 < points.size()) {
      int32_t f = face, spare = budget;
      trial.clear();
      if (!WalkLeg(*index, points[i], points[j + 1], &f, &trial, w, &spare)) break;
      ++j;
    }
    shorter = shorter || j > i + 1;
    trial.clear();
    if (!WalkLeg(*index, points[i], points[j], &face, &trial, w, &budget)) return false;
    kept.insert(kept.end(), trial.begin(), trial.end());
    i = j;
  }
  if (!shorter) return false;
  crossed->assign(kept.begin(), kept.end());
  *endFace = face;
  return true;
}

bool FindRegionCorridor(const NavMeshLayer& layer, const NavLibraryPathRequest& request, int32_t start,
                        const PathEnds& ends, std::vector<int32_t>* crossed, int32_t* goalEntry) {
  const LayerSearchIndex* index = layer.searchIndex;
  // The cases the face search alone answers as they are: costs and face
  // tests, several goals, a distance limit, edges narrower than the width,
  // faces the index does not hold.
  if (index == nullptr || index->regionCount == 0 || request.cost != nullptr || request.goalFaces.count != 1 ||
      request.maxDistance > 0 || request.width > index->minLinkedEdge || layer.FaceCount() != index->indexedFaces ||
      !index->links.empty())
    return false;
  if (start >= index->indexedFaces) return false;
  for (const PathEnds::Goal& g : ends.goals)
    if (g.touch.face >= index->indexedFaces) return false;
  for (const TouchingFace& t : ends.starts)
    if (t.face >= index->indexedFaces) return false;
  auto isGoalRegion = [&](int32_t r) {
    for (const PathEnds::Goal& g : ends.goals)
      if (index->regionOfFace[static_cast<size_t>(g.touch.face)] == r) return true;
    return false;
  };
  const Float3 startPos{request.start.x, request.start.y, request.start.z};
  const Vector4& gp = request.goalPositions.At<Vector4>(0);
  const Float3 goalPos{gp.x, gp.y, gp.z};
  SearchScratch& s = ThreadScratch();
  s.Begin(index->regionCount);
  // A* over the regions, each entered where the line towards the goal
  // crosses its portal (as the face search enters faces).
  auto cmp = [](const SearchScratch::Open& a, const SearchScratch::Open& b) {
    return a.f > b.f || (a.f == b.f && a.g < b.g);
  };
  // From every region touching the start (a start on a region's edge lies
  // in both).
  for (const TouchingFace& t : ends.starts) {
    const int32_t r = index->regionOfFace[static_cast<size_t>(t.face)];
    if (s.Seen(r)) continue;
    s.Touch(r);
    s.g[static_cast<size_t>(r)] = 0;
    s.entry[static_cast<size_t>(r)] = startPos;
    s.heap.push_back({Distance(startPos, goalPos), 0.0f, r});
  }
  int32_t goalRegion = -1;
  while (!s.heap.empty()) {
    std::pop_heap(s.heap.begin(), s.heap.end(), cmp);
    const int32_t r = s.heap.back().face;
    s.heap.pop_back();
    if (s.closed[static_cast<size_t>(r)] != 0) continue;
    s.closed[static_cast<size_t>(r)] = 1;
    if (isGoalRegion(r)) {
      goalRegion = r;
      break;
    }
    const Float3 from = s.entry[static_cast<size_t>(r)];
    for (int32_t p = index->regionPortalStart[static_cast<size_t>(r)]; p < index->regionPortalStart[static_cast<size_t>(r) + 1];
         ++p) {
      const LayerSearchIndex::RegionPortal& portal = index->regionPortals[static_cast<size_t>(p)];
      s.Touch(portal.to);
      if (s.closed[static_cast<size_t>(portal.to)] != 0) continue;
      const Float3 mid = PortalPointToward(from, goalPos, portal.left, portal.right);
      const float gNext = s.g[static_cast<size_t>(r)] + Distance(from, mid);
      // Two ways into a region enter it at different points: the one that
      // leaves less to go wins, not the one that came the shorter way (the
      // goal's region then holds the shorter whole path).
      const float fNext = gNext + Distance(mid, goalPos);
      const float fKept = s.g[static_cast<size_t>(portal.to)] + Distance(s.entry[static_cast<size_t>(portal.to)], goalPos);
      if (s.g[static_cast<size_t>(portal.to)] >= 1e30f || fNext < fKept) {
        s.g[static_cast<size_t>(portal.to)] = gNext;
        s.parentEdge[static_cast<size_t>(portal.to)] = p;
        s.parentFace[static_cast<size_t>(portal.to)] = r;
        s.entry[static_cast<size_t>(portal.to)] = mid;
        s.heap.push_back({fNext, gNext, portal.to});
        std::push_heap(s.heap.begin(), s.heap.end(), cmp);
      }
    }
  }
  if (goalRegion < 0) return false;
  // The portals from the start, the path pulled through them, and the
  // faces along it.
  WalkScratch& w = ThreadWalkScratch();
  w.Begin(index->indexedFaces);
  w.chain.clear();
  for (int32_t r = goalRegion; s.parentEdge[static_cast<size_t>(r)] >= 0; r = s.parentFace[static_cast<size_t>(r)])
    w.chain.push_back(s.parentEdge[static_cast<size_t>(r)]);
  w.portals.clear();
  w.portals.push_back({startPos, startPos, -1});
  for (size_t i = w.chain.size(); i-- > 0;) {
    const LayerSearchIndex::RegionPortal& portal = index->regionPortals[static_cast<size_t>(w.chain[i])];
    w.portals.push_back({portal.left, portal.right, -1});
  }
  w.portals.push_back({goalPos, goalPos, -1});
  w.points.clear();
  PullThroughPortals(w.portals, [&](const Float3& p, int32_t) { w.points.push_back(p); });
  crossed->clear();
  int32_t face = start;
  int32_t budget = index->indexedFaces * 2 + 16;
  for (size_t i = 1; i < w.points.size(); ++i) {
    if (!WalkLeg(*index, w.points[i - 1], w.points[i], &face, crossed, w, &budget)) return false;
  }
  // A goal on an edge or a vertex: the walk may end in any face touching it.
  *goalEntry = ends.GoalOf(face);
  return *goalEntry >= 0;
}

}  // namespace engine::navmesh
