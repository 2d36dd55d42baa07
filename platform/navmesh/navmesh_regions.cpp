// Convex regions of a layer's faces and the path search over them: the
// regions' portals give the corridor, the shortest path through it is
// pulled straight, and the faces that path crosses make the corridor of
// edges the face search would give.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/jobs/parallel_ranges.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

struct P2 {
  float x, z;
};

float Turn(const P2& o, const P2& a, const P2& b) { return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x); }

// A region's hull or walls: a run of one pool shared by all regions of a
// build. A region of a fine mesh is a few dozen bytes, so the regions of a
// large layer stay in the caches; a list that grows where it ends grows in
// place, one elsewhere moves to the pool's end (the old run is left unused).
template <class T>
class PoolList {
 public:
  // Provided, so that a vector of regions is not zeroed before it is made.
  PoolList() {}
  void Bind(std::vector<T>* pool) { pool_ = pool, at_ = static_cast<uint32_t>(pool->size()), count_ = 0; }
  uint32_t size() const { return count_; }
  const T* begin() const { return pool_->data() + at_; }
  const T* end() const { return begin() + count_; }
  T* begin() { return pool_->data() + at_; }
  T* end() { return begin() + count_; }
  const T& operator[](uint32_t i) const { return begin()[i]; }
  // From entries that do not lie in the pool.
  void Assign(const T* from, uint32_t n) {
    if (!AtEnd()) at_ = static_cast<uint32_t>(pool_->size());
    pool_->resize(static_cast<size_t>(at_) + n);
    std::copy(from, from + n, pool_->data() + at_);
    count_ = n;
  }
  // Room for `more` entries without the pool moving.
  void Reserve(uint32_t more) {
    const bool moves = !AtEnd();
    const size_t need = pool_->size() + more + (moves ? count_ : 0);
    // Grown by half again at least, or growing one entry at a time would
    // copy the pool each time.
    if (pool_->capacity() < need) pool_->reserve(std::max(need, pool_->capacity() + pool_->capacity() / 2));
    if (moves) {
      const auto to = static_cast<uint32_t>(pool_->size());
      for (uint32_t i = 0; i < count_; ++i) pool_->push_back((*pool_)[at_ + i]);
      at_ = to;
    }
  }
  void PushBack(const T& v) {
    Reserve(1);
    pool_->push_back(v);
    ++count_;
  }
  void Clear() { count_ = 0; }

 private:
  bool AtEnd() const { return static_cast<size_t>(at_) + count_ == pool_->size(); }
  std::vector<T>* pool_ = nullptr;
  uint32_t at_ = 0, count_ = 0;
};

// Counter-clockwise hull without collinear points of p[0, n) (sorted in
// place) into out (room for 2n); its count.
uint32_t HullOf(P2* p, uint32_t n, P2* out) {
  auto less = [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); };
  if (n <= 16) {
    for (uint32_t i = 1; i < n; ++i)
      for (uint32_t j = i; j > 0 && less(p[j], p[j - 1]); --j) std::swap(p[j], p[j - 1]);
  } else {
    std::sort(p, p + n, less);
  }
  if (n < 3) {
    std::copy(p, p + n, out);
    return n;
  }
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    while (k >= 2 && Turn(out[k - 2], out[k - 1], p[i]) <= 0) --k;
    out[k++] = p[i];
  }
  for (uint32_t i = n - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Turn(out[k - 2], out[k - 1], p[i - 1]) <= 0) --k;
    out[k++] = p[i - 1];
  }
  return k - 1;
}

// The hull of a convex polygon's corners without sorting them: its corners
// counter-clockwise, the ones on a straight side left out. False when the
// corners turn both ways or wind round more than once (HullOf decides).
bool ConvexCorners(const P2* p, uint32_t n, P2* out, uint32_t* count) {
  if (n < 3) return false;
  int32_t sign = 0;
  int32_t flipsX = 0, flipsZ = 0;
  float lastX = 0, lastZ = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const P2& a = p[i == 0 ? n - 1 : i - 1];
    const P2& b = p[i];
    const P2& c = p[i + 1 == n ? 0 : i + 1];
    const float t = Turn(a, b, c);
    if (t != 0) {
      const int32_t s = t > 0 ? 1 : -1;
      if (sign != 0 && s != sign) return false;
      sign = s;
    }
    const float dx = c.x - b.x, dz = c.z - b.z;
    if (dx != 0) flipsX += lastX != 0 && (dx > 0) != (lastX > 0) ? 1 : 0, lastX = dx;
    if (dz != 0) flipsZ += lastZ != 0 && (dz > 0) != (lastZ > 0) ? 1 : 0, lastZ = dz;
  }
  // Once round: each coordinate turns back at most twice on the way.
  if (sign == 0 || flipsX > 2 || flipsZ > 2) return false;
  uint32_t k = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t i = sign > 0 ? j : n - 1 - j;
    const P2& a = p[i == 0 ? n - 1 : i - 1];
    const P2& c = p[i + 1 == n ? 0 : i + 1];
    if (Turn(a, p[i], c) * static_cast<float>(sign) > 0) out[k++] = p[i];
  }
  *count = k;
  return k >= 3;
}

float PolygonArea(const P2* h, uint32_t n) {
  float a = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const P2& p = h[i];
    const P2& q = h[i + 1 == n ? 0 : i + 1];
    a += p.x * q.z - p.z * q.x;
  }
  return std::fabs(a) * 0.5f;
}

float DistanceToSegmentSq(const P2& p, const P2& a, const P2& b) {
  const float ex = b.x - a.x, ez = b.z - a.z;
  const float len2 = ex * ex + ez * ez;
  const float t = len2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.z - a.z) * ez) / len2, 0.0f, 1.0f) : 0.0f;
  const float dx = a.x + ex * t - p.x, dz = a.z + ez * t - p.z;
  return dx * dx + dz * dz;
}

using Wall = std::pair<P2, P2>;
using HullList = PoolList<P2>;
using WallList = PoolList<Wall>;

// Both ends on one side of the hull: the segment lies on its boundary.
bool OnHullBoundary(const P2* h, uint32_t n, const P2& a, const P2& b, float eps) {
  const float eps2 = eps * eps;
  for (uint32_t i = 0; i < n; ++i) {
    const P2& u = h[i];
    const P2& v = h[i + 1 == n ? 0 : i + 1];
    if (DistanceToSegmentSq(a, u, v) <= eps2 && DistanceToSegmentSq(b, u, v) <= eps2) return true;
  }
  return false;
}

struct Region {
  Region() {}
  HullList hull;
  float area = 0;
  bool planar = false;
  // A face whose corners all lie on one line (a seam a mesh leaves where a
  // long edge meets two short ones): no area, nothing to merge by area.
  bool segment = false;
  float x0 = 0, z0 = 0, y0 = 0, gx = 0, gz = 0;  // y = y0 + gx (x - x0) + gz (z - z0)
  WallList walls;                                // unlinked edges, joined where one goes on from another
  float HeightAt(const P2& p) const { return y0 + gx * (p.x - x0) + gz * (p.z - z0); }
};

void AddWall(WallList* walls, P2 a, P2 b, float eps) {
  auto same = [eps](const P2& p, const P2& q) { return std::fabs(p.x - q.x) <= eps && std::fabs(p.z - q.z) <= eps; };
  for (Wall& w : *walls) {
    // A wall that goes on from this one along the same line grows instead.
    P2* ends[2] = {&w.first, &w.second};
    for (int i = 0; i < 2; ++i) {
      const P2& far = *ends[1 - i];
      for (int j = 0; j < 2; ++j) {
        const P2& mine = j == 0 ? a : b;
        const P2& other = j == 0 ? b : a;
        if (!same(*ends[i], mine)) continue;
        if (DistanceToSegmentSq(mine, far, other) > eps * eps) continue;  // not collinear, or folding back
        const float len = std::sqrt((other.x - far.x) * (other.x - far.x) + (other.z - far.z) * (other.z - far.z));
        if (std::fabs(Turn(far, mine, other)) > eps * std::max(len, 1.0f)) continue;
        *ends[i] = other;
        return;
      }
    }
  }
  walls->PushBack({a, b});
}

// b's walls added to a's (one pool: room is made first, so that b's stay
// where they are while a's grow).
void JoinWalls(WallList* a, const WallList& b, float eps) {
  a->Reserve(b.size());
  for (const Wall& w : b) AddWall(a, w.first, w.second, eps);
}

// Room for the union's corners and hull, kept over one build.
struct MergeScratch {
  std::vector<P2> points, hull;
};

// The side h[i] -> h[i + 1] of a hull that holds segment pq, -1 when none.
int32_t SideHolding(const HullList& list, const P2& p, const P2& q, float eps) {
  const float eps2 = eps * eps;
  const P2* h = list.begin();
  const uint32_t n = list.size();
  for (uint32_t i = 0; i < n; ++i) {
    const P2& u = h[i];
    const P2& v = h[i + 1 == n ? 0 : i + 1];
    // Off the side's line first (no division), then within its ends.
    const float dx = v.x - u.x, dz = v.z - u.z;
    const float reach = eps2 * (dx * dx + dz * dz);
    const float sp = Cross2(dx, dz, p.x - u.x, p.z - u.z);
    if (sp * sp > reach) continue;
    const float sq = Cross2(dx, dz, q.x - u.x, q.z - u.z);
    if (sq * sq > reach) continue;
    // Along the side: within its ends, give or take the welding.
    const float length2 = dx * dx + dz * dz;
    const float slack = eps * std::sqrt(length2);
    const float ap = dx * (p.x - u.x) + dz * (p.z - u.z), aq = dx * (q.x - u.x) + dz * (q.z - u.z);
    if (ap >= -slack && ap <= length2 + slack && aq >= -slack && aq <= length2 + slack) return static_cast<int32_t>(i);
  }
  return -1;
}

bool SameP2(const P2& p, const P2& q, float eps) { return std::fabs(p.x - q.x) <= eps && std::fabs(p.z - q.z) <= eps; }

// The union of two convex regions that meet over edge pq, when each has
// one side along it: they meet along one segment, and the union is convex
// exactly when both sides span the same segment u-v and neither of its
// ends turns inward. 1 merged (into a), 0 not convex, -1 undecided here
// (the sides were not found: the general test decides).
int32_t MergeAlongSide(Region& a, const Region& b, const P2& p, const P2& q, float eps, MergeScratch* s) {
  const auto na = static_cast<int32_t>(a.hull.size()), nb = static_cast<int32_t>(b.hull.size());
  if (na < 3 || nb < 3) return -1;
  const float ex = q.x - p.x, ez = q.z - p.z;
  if (ex * ex + ez * ez <= 16.0f * eps * eps) return -1;
  const int32_t i = SideHolding(a.hull, p, q, eps), j = SideHolding(b.hull, p, q, eps);
  if (i < 0 || j < 0) return -1;
  // Corner k of a hull of n, k in [-1, 2n).
  auto at = [](const HullList& h, int32_t k, int32_t n) -> const P2& {
    return h.begin()[k < 0 ? k + n : k >= n ? k - n : k];
  };
  // Both run counter-clockwise: a's side u -> v is b's v -> u.
  const P2& u = at(a.hull, i, na);
  const P2& v = at(a.hull, i + 1, na);
  const P2 cu = at(b.hull, j + 1, nb), cv = at(b.hull, j, nb);
  if (!SameP2(u, cu, eps) || !SameP2(v, cv, eps)) {
    // The other way round is no meeting of two counter-clockwise hulls.
    if (SameP2(u, cv, eps) && SameP2(v, cu, eps)) return -1;
    return 0;
  }
  // Inward by more than the welding at either end: not convex. Within it
  // the end is a point on a straight side and goes.
  const P2& beforeU = at(a.hull, i - 1, na);
  const P2& afterU = at(b.hull, j + 2, nb);
  const P2& beforeV = at(b.hull, j - 1, nb);
  const P2& afterV = at(a.hull, i + 2, na);
  auto span = [](const P2& x, const P2& y) { return std::sqrt((y.x - x.x) * (y.x - x.x) + (y.z - x.z) * (y.z - x.z)); };
  const float turnU = Turn(beforeU, u, afterU), turnV = Turn(beforeV, v, afterV);
  const float slackU = eps * span(beforeU, afterU), slackV = eps * span(beforeV, afterV);
  if (turnU < -slackU || turnV < -slackV) return 0;
  // A wall along the segment would lie inside the union.
  const float eps2 = eps * eps;
  const float sx = v.x - u.x, sz = v.z - u.z;
  const float reach = eps2 * (sx * sx + sz * sz);
  for (const WallList* walls : {static_cast<const WallList*>(&a.walls), &b.walls})
    for (const Wall& w : *walls) {
      // Off the segment's line: not on it (no division).
      const float s1 = Cross2(sx, sz, w.first.x - u.x, w.first.z - u.z);
      if (s1 * s1 > reach) continue;
      const float s2 = Cross2(sx, sz, w.second.x - u.x, w.second.z - u.z);
      if (s2 * s2 > reach) continue;
      if (DistanceToSegmentSq(w.first, u, v) <= eps2 && DistanceToSegmentSq(w.second, u, v) <= eps2) return 0;
    }
  // The union's corners: a's from v round to u, then b's after u round to
  // before v.
  s->hull.resize(static_cast<size_t>(na + nb));
  uint32_t count = 0;
  if (turnV > slackV) s->hull[count++] = v;
  for (int32_t k = 2; k < na; ++k) s->hull[count++] = at(a.hull, i + k, na);
  if (turnU > slackU) s->hull[count++] = u;
  for (int32_t k = 2; k < nb; ++k) s->hull[count++] = at(b.hull, j + k, nb);
  a.hull.Assign(s->hull.data(), count);
  a.area += b.area;
  JoinWalls(&a.walls, b.walls, eps);
  return 1;
}

// Joins b into a when their union is convex and of one plane; pq is an
// edge over which they meet.
bool TryMerge(Region& a, const Region& b, const P2& p, const P2& q, float eps, MergeScratch* s) {
  if (!a.planar || !b.planar || std::fabs(b.gx - a.gx) > 1e-4f || std::fabs(b.gz - a.gz) > 1e-4f) return false;
  // Planes of one slope differ by the same height everywhere.
  if (a.gx == b.gx && a.gz == b.gz) {
    if (std::fabs(a.HeightAt({b.x0, b.z0}) - b.y0) > 1e-3f) return false;
  } else {
    for (const P2& c : b.hull)
      if (std::fabs(a.HeightAt(c) - b.HeightAt(c)) > 1e-3f) return false;
  }
  const int32_t along = MergeAlongSide(a, b, p, q, eps, s);
  if (along >= 0) return along == 1;
  const uint32_t n = a.hull.size() + b.hull.size();
  if (s->points.size() < n) s->points.resize(n);
  if (s->hull.size() < 2 * static_cast<size_t>(n)) s->hull.resize(2 * static_cast<size_t>(n));
  std::copy(a.hull.begin(), a.hull.end(), s->points.data());
  std::copy(b.hull.begin(), b.hull.end(), s->points.data() + a.hull.size());
  const uint32_t count = HullOf(s->points.data(), n, s->hull.data());
  const float sum = a.area + b.area;
  // The union of faces that never overlap is convex when it fills its hull.
  if (std::fabs(PolygonArea(s->hull.data(), count) - sum) > sum * 1e-4f + 1e-6f) return false;
  for (const WallList* walls : {static_cast<const WallList*>(&a.walls), &b.walls})
    for (const Wall& w : *walls)
      if (!OnHullBoundary(s->hull.data(), count, w.first, w.second, eps)) return false;
  a.hull.Assign(s->hull.data(), count);
  a.area = sum;
  JoinWalls(&a.walls, b.walls, eps);
  return true;
}

// visit(edge, face beyond) for each linked edge of an indexed face.
template <class Visit>
void ForLinkedEdges(const LayerSearchIndex& index, int32_t f, Visit&& visit) {
  const int32_t first = index.faceRecords[static_cast<size_t>(f)].firstEdge;
  const int32_t count = index.faceRecords[static_cast<size_t>(f)].edgeCount;
  for (int32_t e = first; e < first + count && e < index.indexedEdges; ++e) {
    const int32_t g = index.edgeBeyond[static_cast<size_t>(e)];
    if (g >= 0 && g < index.indexedFaces) visit(e, g);
  }
}

// A place by its x-z bits.
uint64_t PointKey(const Float3& p) {
  uint32_t x, z;
  std::memcpy(&x, &p.x, 4);
  std::memcpy(&z, &p.z, 4);
  return (static_cast<uint64_t>(x) << 32) | z;
}

int32_t Find(std::vector<int32_t>& parent, int32_t x) {
  while (parent[static_cast<size_t>(x)] != x) {
    parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
    x = parent[static_cast<size_t>(x)];
  }
  return x;
}

}  // namespace

// The faces an area of the regions' build holds at least, and the most
// areas: ranges big enough to pay for handing them to a worker.
constexpr int32_t RegionAreaFaces = 512;
constexpr int32_t MaxRegionAreas = 64;

namespace {

// A linked edge between two faces, by the face it leaves.
struct Between {
  int32_t face, edge, beyond;
};
// A linked edge from one region into another.
struct Crossing {
  int32_t from, to, edge, face;
};

// One area of consecutive faces: its regions' hulls and walls live in its
// own pools, and what its faces tell about the whole layer is gathered
// here, so that areas run on different threads share nothing they write.
struct RegionArea {
  int32_t begin = 0, end = 0;
  std::vector<Between> between;
  std::vector<Crossing> crossings;
  std::vector<P2> hullPool;
  std::vector<Wall> wallPool;
  float minLinked = 1e30f;
  bool convex = true;
};


// Joins neighbouring regions: a pair that failed in this pass is not tried
// again before the next one.
struct RegionMerger {
  const LayerSearchIndex& index;
  std::vector<Region>& regions;
  std::vector<int32_t>& parent;
  float eps;
  MergeScratch scratch;
  std::unordered_set<uint64_t> failed;
  bool merged = false;

  RegionMerger(const LayerSearchIndex& i, std::vector<Region>& r, std::vector<int32_t>& p, float e)
      : index(i), regions(r), parent(p), eps(e) {
    failed.reserve(256);
  }
  void NewPass() {
    merged = false;
    failed.clear();
  }
  void Visit(int32_t f, int32_t e, int32_t g) {
    const int32_t ra = Find(parent, f), rb = Find(parent, g);
    if (ra == rb) return;
    const uint64_t key = (static_cast<uint64_t>(std::min(ra, rb)) << 32) | static_cast<uint32_t>(std::max(ra, rb));
    if (failed.count(key) != 0) return;
    const Float3& p = index.edgeStart[static_cast<size_t>(e)];
    const Float3& q = index.edgeEnd[static_cast<size_t>(e)];
    if (!TryMerge(regions[static_cast<size_t>(ra)], regions[static_cast<size_t>(rb)], {p.x, p.z}, {q.x, q.z}, eps,
                  &scratch)) {
      failed.insert(key);
      return;
    }
    parent[static_cast<size_t>(rb)] = ra;
    regions[static_cast<size_t>(rb)].hull.Clear();
    regions[static_cast<size_t>(rb)].walls.Clear();
    merged = true;
  }
  // Each face straight to its region, and the linked edges still between
  // two regions in order of face and edge: area by area on the workers
  // (the roots into a copy, so that no area writes what another reads),
  // joined in the areas' order.
  void Gather(ParallelRanges& ranges, std::vector<RegionArea>& areas, std::vector<Between>* between) {
    root.resize(parent.size());
    ranges.For(static_cast<int32_t>(areas.size()), 1, [&](int32_t, int32_t begin, int32_t end) {
      for (int32_t a = begin; a < end; ++a)
        for (int32_t f = areas[static_cast<size_t>(a)].begin; f < areas[static_cast<size_t>(a)].end; ++f) {
          int32_t r = f;
          while (parent[static_cast<size_t>(r)] != r) r = parent[static_cast<size_t>(r)];
          root[static_cast<size_t>(f)] = r;
        }
    });
    parent.swap(root);
    ranges.For(static_cast<int32_t>(areas.size()), 1, [&](int32_t, int32_t begin, int32_t end) {
      for (int32_t a = begin; a < end; ++a) {
        RegionArea& area = areas[static_cast<size_t>(a)];
        area.between.clear();
        for (int32_t f = area.begin; f < area.end; ++f)
          ForLinkedEdges(index, f, [&](int32_t e, int32_t g) {
            if (parent[static_cast<size_t>(f)] != parent[static_cast<size_t>(g)]) area.between.push_back({f, e, g});
          });
      }
    });
    between->clear();
    for (const RegionArea& area : areas) between->insert(between->end(), area.between.begin(), area.between.end());
  }
  std::vector<int32_t> root;
};

// The corners of a face the regions take: the starts of its edges.
int32_t RegionCorners(const LayerSearchIndex& index, int32_t f) {
  const int32_t first = index.faceRecords[static_cast<size_t>(f)].firstEdge;
  const int32_t count = index.faceRecords[static_cast<size_t>(f)].edgeCount;
  return std::min({count, MaxFaceCorners, std::max(index.indexedEdges - first, 0)});
}

// A face's region of its own: its hull, area, plane and walls.
void MakeFaceRegion(const LayerSearchIndex& index, int32_t f, Region* region, RegionArea* area) {
  const int32_t first = index.faceRecords[static_cast<size_t>(f)].firstEdge;
  const int32_t count = index.faceRecords[static_cast<size_t>(f)].edgeCount;
  const Float3* c = index.edgeStart.data() + first;
  const int32_t k = RegionCorners(index, f);
  P2 points[MaxFaceCorners], hull[2 * MaxFaceCorners];
  Region& r = *region;
  r.hull.Bind(&area->hullPool);
  for (int32_t i = 0; i < k; ++i) points[i] = {c[i].x, c[i].z};
  const float pointsArea = PolygonArea(points, static_cast<uint32_t>(k));
  uint32_t h = 0;
  // A convex face is its own hull: its area is the hull's.
  bool fills = ConvexCorners(points, static_cast<uint32_t>(k), hull, &h);
  if (fills) {
    r.area = pointsArea;
  } else {
    P2 sorted[MaxFaceCorners];
    std::copy(points, points + k, sorted);
    h = HullOf(sorted, static_cast<uint32_t>(k), hull);
    r.area = PolygonArea(hull, h);
    // Convex within the welding of its corners: a dent no deeper than
    // that leaves less than half the welding times the outline of area out.
    float outline = 0;
    for (uint32_t i = 0; i < h; ++i) {
      const P2& a = hull[i];
      const P2& b = hull[i + 1 == h ? 0 : i + 1];
      outline += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
    }
    // Corners all on one line: a segment, convex, which joins the region
    // beyond its longest edge once the regions are made (BuildRegions).
    r.segment = k >= 3 && h < 3;
    area->convex = area->convex && k >= 3 &&
                   (r.segment || (h >= 3 && std::fabs(pointsArea - r.area) <= r.area * 1e-4f + 1e-7f + 5e-4f * outline));
    fills = std::fabs(pointsArea - r.area) <= r.area * 1e-4f + 1e-7f;
  }
  r.hull.Assign(hull, h);
  r.walls.Bind(&area->wallPool);
  const Float3 normal = NewellNormal(c, k);
  // A face that is not a convex polygon of its own stays alone.
  r.planar = k >= 3 && std::fabs(normal.y) > 1e-6f && h >= 3 && fills;
  if (r.planar) {
    r.x0 = c[0].x, r.z0 = c[0].z, r.y0 = c[0].y;
    r.gx = -normal.x / normal.y, r.gz = -normal.z / normal.y;
    for (int32_t i = 0; i < k; ++i)
      r.planar = r.planar && std::fabs(r.HeightAt({c[i].x, c[i].z}) - c[i].y) <= 1e-3f;
  }
  for (int32_t e = first; e < first + count && e < index.indexedEdges; ++e) {
    if (index.edgeBeyond[static_cast<size_t>(e)] >= 0) {
      area->minLinked = std::min(area->minLinked, index.edgeLength[static_cast<size_t>(e)]);
    } else {
      const Float3& a = index.edgeStart[static_cast<size_t>(e)];
      const Float3& b = index.edgeEnd[static_cast<size_t>(e)];
      r.walls.PushBack({{a.x, a.z}, {b.x, b.z}});
    }
  }
}

double DistanceXZ(const Float3& a, const Float3& b) {
  const double dx = static_cast<double>(b.x) - a.x, dz = static_cast<double>(b.z) - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

// The landmarks' ways (LayerSearchIndex::landmarkWay): the least way from
// each landmark to every point of the portals the estimate reads (their
// ends, and points between cutting each into pieces about half the mean
// portal long), each step straight between two such points of one region,
// which holds the step as it is convex. A way over fixed points bends
// where the shortest need not, so it runs a little above the shortest;
// the finer the points, the less. The first landmark is the point
// farthest from one of the part of the layer with the most points, each
// next one the farthest from those chosen; other parts (islands) get none.
constexpr int32_t LandmarkPointsMost = 1 << 16;
constexpr int64_t LandmarkStepsMost = 1 << 19;

void BuildLandmarks(LayerSearchIndex* index, int32_t regionCount) {
  using Index = LayerSearchIndex;
  index->landmarkCount = 0;
  index->landmarkWay.clear();
  index->landmarkPointStart.clear();
  const auto portals = static_cast<int32_t>(index->regionPortals.size());
  if (portals == 0) return;
  // Segments: a portal's two ends, either way round.
  std::vector<std::pair<uint64_t, int32_t>> keys(static_cast<size_t>(portals));
  double lengthSum = 0;
  int32_t ends = 0;
  for (int32_t p = 0; p < portals; ++p) {
    const Index::RegionPortal& portal = index->regionPortals[static_cast<size_t>(p)];
    const auto lo = static_cast<uint32_t>(std::min(portal.leftPoint, portal.rightPoint));
    const auto hi = static_cast<uint32_t>(std::max(portal.leftPoint, portal.rightPoint));
    keys[static_cast<size_t>(p)] = {(static_cast<uint64_t>(lo) << 32) | hi, p};
    lengthSum += DistanceXZ(portal.left, portal.right);
    ends = std::max(ends, std::max(portal.leftPoint, portal.rightPoint) + 1);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<int32_t> segmentOf(static_cast<size_t>(portals));
  std::vector<int32_t> portalOf;  // the portal each segment's points run along
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || keys[i].first != keys[i - 1].first) portalOf.push_back(keys[i].second);
    segmentOf[static_cast<size_t>(keys[i].second)] = static_cast<int32_t>(portalOf.size()) - 1;
  }
  const auto segments = static_cast<int32_t>(portalOf.size());
  // The points: the portal ends by their place numbers, then each
  // segment's points between, left to right along its portal.
  const double pieceLength = std::max(lengthSum / portals * 0.5, 1e-6);
  std::vector<int32_t> piecesOf(static_cast<size_t>(segments)), innerStart(static_cast<size_t>(segments) + 1);
  innerStart[0] = ends;
  for (int32_t s = 0; s < segments; ++s) {
    const Index::RegionPortal& portal = index->regionPortals[static_cast<size_t>(portalOf[static_cast<size_t>(s)])];
    const double cut = std::ceil(DistanceXZ(portal.left, portal.right) / pieceLength);
    piecesOf[static_cast<size_t>(s)] = static_cast<int32_t>(std::clamp(cut, 1.0, static_cast<double>(Index::MaxLandmarkPieces)));
    innerStart[static_cast<size_t>(s) + 1] = innerStart[static_cast<size_t>(s)] + piecesOf[static_cast<size_t>(s)] - 1;
  }
  const int32_t points = innerStart.back();
  std::vector<Float3> at(static_cast<size_t>(points));
  for (int32_t s = 0; s < segments; ++s) {
    const Index::RegionPortal& portal = index->regionPortals[static_cast<size_t>(portalOf[static_cast<size_t>(s)])];
    at[static_cast<size_t>(portal.leftPoint)] = portal.left;
    at[static_cast<size_t>(portal.rightPoint)] = portal.right;
    const int32_t k = piecesOf[static_cast<size_t>(s)];
    for (int32_t j = 1; j < k; ++j)
      at[static_cast<size_t>(innerStart[static_cast<size_t>(s)] + j - 1)] =
          portal.left + (portal.right - portal.left) * (static_cast<float>(j) / static_cast<float>(k));
  }
  // A portal's points left to right along it (its segment's the other way
  // round for the way back).
  auto pointsOf = [&](int32_t p, std::vector<int32_t>* out) {
    const Index::RegionPortal& portal = index->regionPortals[static_cast<size_t>(p)];
    const int32_t s = segmentOf[static_cast<size_t>(p)];
    const bool along = portal.leftPoint == index->regionPortals[static_cast<size_t>(portalOf[static_cast<size_t>(s)])].leftPoint;
    const int32_t k = piecesOf[static_cast<size_t>(s)];
    out->push_back(portal.leftPoint);
    for (int32_t j = 1; j < k; ++j) out->push_back(innerStart[static_cast<size_t>(s)] + (along ? j - 1 : k - 1 - j));
    out->push_back(portal.rightPoint);
  };
  // The steps: between every two points of one region's portals. A layer
  // whose regions would make more than LandmarkStepsMost of them (regions
  // each with hundreds of portals) has no landmarks: its searches rank by
  // the straight line alone.
  struct Step {
    int32_t from, to;
    float length;
  };
  std::vector<Step> steps;
  std::vector<int32_t> mine;
  int64_t stepCount = 0;
  for (int32_t r = 0; r < regionCount; ++r) {
    int64_t m = 0;
    for (int32_t p = index->regionPortalStart[static_cast<size_t>(r)]; p < index->regionPortalStart[static_cast<size_t>(r) + 1]; ++p)
      m += piecesOf[static_cast<size_t>(segmentOf[static_cast<size_t>(p)])] + 1;
    stepCount += m * m;
  }
  if (points > LandmarkPointsMost || stepCount > LandmarkStepsMost) return;
  steps.reserve(static_cast<size_t>(stepCount));
  for (int32_t r = 0; r < regionCount; ++r) {
    mine.clear();
    for (int32_t p = index->regionPortalStart[static_cast<size_t>(r)]; p < index->regionPortalStart[static_cast<size_t>(r) + 1]; ++p) pointsOf(p, &mine);
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    for (const int32_t u : mine)
      for (const int32_t v : mine)
        if (u != v) steps.push_back({u, v, static_cast<float>(DistanceXZ(at[static_cast<size_t>(u)], at[static_cast<size_t>(v)]))});
  }
  std::vector<int32_t> stepStart(static_cast<size_t>(points) + 1, 0);
  for (const Step& step : steps) ++stepStart[static_cast<size_t>(step.from) + 1];
  for (int32_t u = 0; u < points; ++u) stepStart[static_cast<size_t>(u) + 1] += stepStart[static_cast<size_t>(u)];
  {
    std::vector<Step> sorted(steps.size());
    std::vector<int32_t> fill(stepStart.begin(), stepStart.end() - 1);
    for (const Step& step : steps) sorted[static_cast<size_t>(fill[static_cast<size_t>(step.from)]++)] = step;
    steps.swap(sorted);
  }
  // The steps as the runs read them: where to and how long, in order of
  // the point left.
  struct Arc {
    int32_t to;
    float length;
  };
  std::vector<Arc> arcs(steps.size());
  for (size_t e = 0; e < steps.size(); ++e) arcs[e] = {steps[e].to, steps[e].length};
  // Dijkstra's runs over a heap that holds each point once (a lower way
  // moves it up): a point's ways improve many times over, each a push on
  // a heap that held every improvement.
  std::vector<float> way(static_cast<size_t>(points));
  std::vector<int32_t> heap, place(static_cast<size_t>(points));
  auto up = [&](size_t i) {
    const int32_t u = heap[i];
    const float d = way[static_cast<size_t>(u)];
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(d < way[static_cast<size_t>(heap[parent])])) break;
      heap[i] = heap[parent];
      place[static_cast<size_t>(heap[i])] = static_cast<int32_t>(i);
      i = parent;
    }
    heap[i] = u;
    place[static_cast<size_t>(u)] = static_cast<int32_t>(i);
  };
  auto down = [&](size_t i) {
    const int32_t u = heap[i];
    const float d = way[static_cast<size_t>(u)];
    const size_t n = heap.size();
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && way[static_cast<size_t>(heap[child + 1])] < way[static_cast<size_t>(heap[child])]) ++child;
      if (!(way[static_cast<size_t>(heap[child])] < d)) break;
      heap[i] = heap[child];
      place[static_cast<size_t>(heap[i])] = static_cast<int32_t>(i);
      i = child;
    }
    heap[i] = u;
    place[static_cast<size_t>(u)] = static_cast<int32_t>(i);
  };
  auto waysFrom = [&](int32_t from) {
    std::fill(way.begin(), way.end(), Index::NoLandmarkWay);
    std::fill(place.begin(), place.end(), -1);
    way[static_cast<size_t>(from)] = 0;
    heap.assign({from});
    place[static_cast<size_t>(from)] = 0;
    while (!heap.empty()) {
      const int32_t u = heap.front();
      place[static_cast<size_t>(u)] = -2;  // settled
      heap.front() = heap.back();
      heap.pop_back();
      if (!heap.empty()) down(0);
      const float d = way[static_cast<size_t>(u)];
      for (int32_t e = stepStart[static_cast<size_t>(u)]; e < stepStart[static_cast<size_t>(u) + 1]; ++e) {
        const Arc& arc = arcs[static_cast<size_t>(e)];
        const float next = d + arc.length;
        if (next >= way[static_cast<size_t>(arc.to)]) continue;
        way[static_cast<size_t>(arc.to)] = next;
        if (place[static_cast<size_t>(arc.to)] < 0) {
          heap.push_back(arc.to);
          up(heap.size() - 1);
        } else {
          up(static_cast<size_t>(place[static_cast<size_t>(arc.to)]));
        }
      }
    }
  };
  // The part with the most points, by their parts.
  std::vector<int32_t> part(static_cast<size_t>(points), -1), stack;
  int32_t largest = -1, largestSize = 0;
  for (int32_t i = 0; i < points; ++i) {
    if (part[static_cast<size_t>(i)] >= 0 || stepStart[static_cast<size_t>(i)] == stepStart[static_cast<size_t>(i) + 1]) continue;
    int32_t size = 0;
    stack.assign({i});
    part[static_cast<size_t>(i)] = i;
    while (!stack.empty()) {
      const int32_t t = stack.back();
      stack.pop_back();
      ++size;
      for (int32_t e = stepStart[static_cast<size_t>(t)]; e < stepStart[static_cast<size_t>(t) + 1]; ++e) {
        const int32_t u = steps[static_cast<size_t>(e)].to;
        if (part[static_cast<size_t>(u)] < 0) part[static_cast<size_t>(u)] = i, stack.push_back(u);
      }
    }
    if (size > largestSize) largest = i, largestSize = size;
  }
  // A part of a few points gains nothing from an estimate.
  if (largestSize < 3) return;
  const int32_t count = std::min(Index::MaxLandmarks, largestSize);
  std::vector<float> nearest(static_cast<size_t>(points), Index::NoLandmarkWay);
  std::vector<float> pointWay(static_cast<size_t>(points) * static_cast<size_t>(count));
  waysFrom(largest);
  for (int32_t l = 0; l < count; ++l) {
    // Farthest from the point seeded with, then from the landmarks chosen.
    int32_t pick = -1;
    float most = -1;
    for (int32_t i = 0; i < points; ++i) {
      if (part[static_cast<size_t>(i)] != largest) continue;
      const float d = l == 0 ? way[static_cast<size_t>(i)] : nearest[static_cast<size_t>(i)];
      if (d > most) most = d, pick = i;
    }
    waysFrom(pick);
    for (int32_t i = 0; i < points; ++i) {
      pointWay[static_cast<size_t>(i) * static_cast<size_t>(count) + static_cast<size_t>(l)] = way[static_cast<size_t>(i)];
      nearest[static_cast<size_t>(i)] = std::min(nearest[static_cast<size_t>(i)], way[static_cast<size_t>(i)]);
    }
  }
  // Each portal's points in its own order, left to right.
  index->landmarkPointStart.resize(static_cast<size_t>(portals) + 1);
  index->landmarkPointStart[0] = 0;
  std::vector<int32_t> list;
  for (int32_t p = 0; p < portals; ++p) {
    list.clear();
    pointsOf(p, &list);
    index->landmarkPointStart[static_cast<size_t>(p) + 1] = index->landmarkPointStart[static_cast<size_t>(p)] + static_cast<int32_t>(list.size());
    for (const int32_t u : list) {
      index->landmarkWay.insert(index->landmarkWay.end(), pointWay.begin() + static_cast<std::ptrdiff_t>(u) * count,
                                pointWay.begin() + static_cast<std::ptrdiff_t>(u + 1) * count);
      index->landmarkWay.resize(index->landmarkWay.size() + static_cast<size_t>(Index::MaxLandmarks - count), Index::NoLandmarkWay);
    }
  }
  index->landmarkCount = count;
}

}  // namespace

int32_t RegionAreas(int32_t faces) { return std::clamp(faces / RegionAreaFaces, 1, MaxRegionAreas); }

void BuildRegions(const NavMeshLayer& layer, LayerSearchIndex* index, ThreadPool* workers, int32_t workersFromFaces) {
  index->regionCount = 0;
  index->landmarkCount = 0;
  index->landmarksOnce.built.store(false, std::memory_order_relaxed);
  const int32_t n = index->indexedFaces;
  if (n == 0) return;
  std::vector<Region> regions(static_cast<size_t>(n));
  const int32_t areaCount = RegionAreas(n);
  std::vector<RegionArea> areas(static_cast<size_t>(areaCount));
  for (int32_t a = 0; a < areaCount; ++a) {
    RegionArea& area = areas[static_cast<size_t>(a)];
    area.begin = static_cast<int32_t>(static_cast<int64_t>(n) * a / areaCount);
    area.end = static_cast<int32_t>(static_cast<int64_t>(n) * (a + 1) / areaCount);
    area.hullPool.reserve(static_cast<size_t>(area.end - area.begin) * 6);
    area.wallPool.reserve(static_cast<size_t>(area.end - area.begin));
  }
  ParallelRanges ranges;
  ranges.SetPool(workers);
  // The faces' regions made on other processors reach the joining below
  // through their caches: on a small layer that costs more than the
  // workers save.
  ranges.Engage(n >= workersFromFaces);
  // The welding follows from the largest coordinate of all corners.
  float extent = 1;
  for (int32_t f = 0; f < n; ++f) {
    const Float3* c = index->edgeStart.data() + index->faceRecords[static_cast<size_t>(f)].firstEdge;
    for (int32_t i = 0, k = RegionCorners(*index, f); i < k; ++i) extent = std::max(extent, std::max(std::fabs(c[i].x), std::fabs(c[i].z)));
  }
  const float eps = extent * 2e-6f + 1e-5f;
  std::vector<int32_t> parent(static_cast<size_t>(n));
  for (int32_t f = 0; f < n; ++f) parent[static_cast<size_t>(f)] = f;
  // Each face a region of its own, area by area (taken in order by whoever
  // comes first), while the first pass of joining runs behind them: it
  // takes a face's region only once its area is made, and makes the next
  // areas itself rather than wait for a worker that has not come.
  std::atomic<int32_t> nextArea{0};
  std::vector<std::atomic<uint8_t>> made(static_cast<size_t>(areaCount));
  auto makeNext = [&] {
    const int32_t a = nextArea.fetch_add(1);
    if (a >= areaCount) return false;
    RegionArea& area = areas[static_cast<size_t>(a)];
    for (int32_t f = area.begin; f < area.end; ++f) MakeFaceRegion(*index, f, &regions[static_cast<size_t>(f)], &area);
    made[static_cast<size_t>(a)].store(1, std::memory_order_release);
    return true;
  };
  RegionMerger merger(*index, regions, parent, eps);
  // Neighbours join while their union stays convex, pass after pass: rows
  // first, then rows of the same span into blocks. In order of face and
  // edge on one thread: which neighbours join depends on that order.
  // The first pass joins only faces side by side along x (over an edge
  // that runs nearer z than x), so that the first regions are rows whatever
  // order the faces come in: taking every edge, a face that meets a column
  // below it first (a strip beside a wall) would join the column, which
  // then runs on past the wall's end beside every row and becomes a region
  // with a portal into each of them.
  bool leftOut = false;
  std::atomic<bool> joinerTaken{false};
  ranges.For(ranges.Parallel() ? ranges.Slots() : 1, 1, [&](int32_t, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      if (joinerTaken.exchange(true)) {
        while (makeNext()) {
        }
        continue;
      }
      // The areas before madeAreas are known to be made.
      int32_t madeAreas = 0, madeBelow = 0;
      auto madeUpTo = [&](int32_t f) {
        while (f >= madeBelow) {
          while (made[static_cast<size_t>(madeAreas)].load(std::memory_order_acquire) == 0)
            if (!makeNext()) std::this_thread::yield();
          madeBelow = areas[static_cast<size_t>(madeAreas++)].end;
        }
      };
      merger.NewPass();
      for (int32_t f = 0; f < n; ++f) {
        madeUpTo(f);
        ForLinkedEdges(*index, f, [&](int32_t e, int32_t g) {
          const Float3& a = index->edgeStart[static_cast<size_t>(e)];
          const Float3& b = index->edgeEnd[static_cast<size_t>(e)];
          if (std::fabs(b.x - a.x) >= std::fabs(b.z - a.z)) {
            leftOut = true;
            return;
          }
          madeUpTo(g);
          merger.Visit(f, e, g);
        });
      }
    }
  });
  float minLinked = 1e30f;
  bool convex = true;
  for (const RegionArea& area : areas) {
    minLinked = std::min(minLinked, area.minLinked);
    convex = convex && area.convex;
  }
  if (merger.merged || leftOut) {
    // After the first pass only the linked edges still between two regions
    // (in order of face and edge) can join anything.
    std::vector<Between> between;
    merger.Gather(ranges, areas, &between);
    for (int32_t pass = 1; pass < 32; ++pass) {
      merger.NewPass();
      for (const Between& b : between) merger.Visit(b.face, b.edge, b.beyond);
      if (!merger.merged) break;
      merger.Gather(ranges, areas, &between);
    }
  }
  // A face of one line (a seam where a long edge meets two short ones) has
  // no area to merge by: it joins the region beyond its longest edge,
  // which holds that edge, and so the whole segment, on its boundary; its
  // union with the region is the region. One that cannot (its longest edge
  // a wall, or its chain of seams reaching no face with area) leaves the
  // regions not all convex, and the face search answers.
  bool anySegment = false;
  for (int32_t f = 0; f < n; ++f) {
    if (!regions[static_cast<size_t>(f)].segment) continue;
    anySegment = true;
    const int32_t first = index->faceRecords[static_cast<size_t>(f)].firstEdge;
    const int32_t end = std::min(first + index->faceRecords[static_cast<size_t>(f)].edgeCount, index->indexedEdges);
    int32_t longest = -1;
    for (int32_t e = first; e < end; ++e)
      if (longest < 0 || index->edgeLength[static_cast<size_t>(e)] > index->edgeLength[static_cast<size_t>(longest)]) longest = e;
    const int32_t beyond = longest >= 0 ? index->edgeBeyond[static_cast<size_t>(longest)] : -1;
    // The longest edge spans every corner (corners that fold back along
    // the line are not a seam).
    bool spans = beyond >= 0 && beyond < n;
    if (spans) {
      const Float3& a = index->edgeStart[static_cast<size_t>(longest)];
      const Float3 d = index->edgeEnd[static_cast<size_t>(longest)] - a;
      const float len2 = d.x * d.x + d.z * d.z;
      for (int32_t e = first; e < end && spans; ++e) {
        const Float3& c = index->edgeStart[static_cast<size_t>(e)];
        const float t = (c.x - a.x) * d.x + (c.z - a.z) * d.z;
        spans = len2 > 0 && t >= -eps * std::sqrt(len2) && t <= len2 + eps * std::sqrt(len2);
      }
    }
    if (!spans) {
      convex = false;
      continue;
    }
    const int32_t ra = Find(parent, f), rb = Find(parent, beyond);
    if (ra != rb) parent[static_cast<size_t>(ra)] = rb;
  }
  if (anySegment && convex) {
    std::vector<uint8_t> hasArea(static_cast<size_t>(n), 0);
    for (int32_t f = 0; f < n; ++f)
      if (!regions[static_cast<size_t>(f)].segment) hasArea[static_cast<size_t>(Find(parent, f))] = 1;
    for (int32_t f = 0; f < n && convex; ++f)
      convex = hasArea[static_cast<size_t>(Find(parent, f))] != 0;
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
    index->faceRecords[static_cast<size_t>(f)].region = number[static_cast<size_t>(r)];
  }
  // In order of face and edge: area by area, joined in the areas' order.
  ranges.For(areaCount, 1, [&](int32_t, int32_t begin, int32_t end) {
    for (int32_t a = begin; a < end; ++a) {
      RegionArea& area = areas[static_cast<size_t>(a)];
      area.crossings.clear();
      for (int32_t f = area.begin; f < area.end; ++f)
        ForLinkedEdges(*index, f, [&](int32_t e, int32_t g) {
          const int32_t from = index->regionOfFace[static_cast<size_t>(f)], to = index->regionOfFace[static_cast<size_t>(g)];
          if (from != to) area.crossings.push_back({from, to, e, f});
        });
    }
  });
  std::vector<Crossing> crossings;
  for (const RegionArea& area : areas) crossings.insert(crossings.end(), area.crossings.begin(), area.crossings.end());
  {
    // In order of (from, to): two counting passes over the few regions,
    // the second keeping the order the first made.
    std::vector<Crossing> sorted(crossings.size());
    std::vector<int32_t> start(static_cast<size_t>(regionCount) + 1);
    for (const bool byFrom : {false, true}) {
      std::fill(start.begin(), start.end(), 0);
      for (const Crossing& c : crossings) ++start[static_cast<size_t>(byFrom ? c.from : c.to) + 1];
      for (int32_t r = 0; r < regionCount; ++r) start[static_cast<size_t>(r) + 1] += start[static_cast<size_t>(r)];
      for (const Crossing& c : crossings) sorted[static_cast<size_t>(start[static_cast<size_t>(byFrom ? c.from : c.to)]++)] = c;
      crossings.swap(sorted);
    }
  }
  index->regionPortals.clear();
  index->regionPortalStart.assign(static_cast<size_t>(regionCount) + 1, 0);
  struct Span {
    float lo, hi;
    Float3 plo, phi;
  };
  std::vector<Span> spans;
  // A seam of one line has no winding of its own (its area is nought):
  // leaving it, the face entered tells which way the mesh winds. Between
  // two seams nothing tells it, and the face search answers.
  auto windingOf = [&](const Crossing& c) {
    const int32_t f = regions[static_cast<size_t>(c.face)].segment ? index->edgeBeyond[static_cast<size_t>(c.edge)] : c.face;
    if (regions[static_cast<size_t>(f)].segment) convex = false;
    return index->faceRecords[static_cast<size_t>(f)].winding;
  };
  for (size_t i = 0; i < crossings.size();) {
    size_t j = i;
    while (j < crossings.size() && crossings[j].from == crossings[i].from && crossings[j].to == crossings[i].to) ++j;
    // Along the longest edge's direction (a short one's is the least sure).
    size_t longest = i;
    for (size_t k = i + 1; k < j; ++k)
      if (index->edgeLength[static_cast<size_t>(crossings[k].edge)] > index->edgeLength[static_cast<size_t>(crossings[longest].edge)])
        longest = k;
    const Float3 o = index->edgeStart[static_cast<size_t>(crossings[longest].edge)];
    const Float3 d = index->edgeEnd[static_cast<size_t>(crossings[longest].edge)] - o;
    const float len2 = d.x * d.x + d.z * d.z;
    if (!(len2 > 0)) return;  // a degenerate edge: no regions for this layer
    spans.clear();
    for (size_t k = i; k < j; ++k) {
      const Float3 a = index->edgeStart[static_cast<size_t>(crossings[k].edge)];
      const Float3 b = index->edgeEnd[static_cast<size_t>(crossings[k].edge)];
      // Off the line (two regions convex only within the welding, meeting
      // at a bend of short edges): the edge is a portal of its own.
      if (std::fabs(Cross2(d.x, d.z, a.x - o.x, a.z - o.z)) > eps * std::sqrt(len2) ||
          std::fabs(Cross2(d.x, d.z, b.x - o.x, b.z - o.z)) > eps * std::sqrt(len2)) {
        const bool ccw = windingOf(crossings[k]) > 0;
        index->regionPortals.push_back({crossings[i].to, ccw ? b : a, ccw ? a : b, -1, -1});
        index->regionPortalStart[static_cast<size_t>(crossings[i].from) + 1]++;
        continue;
      }
      const float ta = ((a.x - o.x) * d.x + (a.z - o.z) * d.z) / len2;
      const float tb = ((b.x - o.x) * d.x + (b.z - o.z) * d.z) / len2;
      spans.push_back(ta <= tb ? Span{ta, tb, a, b} : Span{tb, ta, b, a});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.lo < y.lo; });
    const int32_t w = windingOf(crossings[longest]);
    const float gap = eps / std::sqrt(len2);
    for (size_t k = 0; k < spans.size();) {
      Span run = spans[k++];
      while (k < spans.size() && spans[k].lo <= run.hi + gap) {
        if (spans[k].hi > run.hi) run.hi = spans[k].hi, run.phi = spans[k].phi;
        ++k;
      }
      // Leaving a counter-clockwise face over a->b, b is on the left.
      index->regionPortals.push_back(w > 0 ? LayerSearchIndex::RegionPortal{crossings[i].to, run.phi, run.plo, -1, -1}
                                           : LayerSearchIndex::RegionPortal{crossings[i].to, run.plo, run.phi, -1, -1});
      index->regionPortalStart[static_cast<size_t>(crossings[i].from) + 1]++;
    }
    i = j;
  }
  for (int32_t r = 0; r < regionCount; ++r)
    index->regionPortalStart[static_cast<size_t>(r) + 1] += index->regionPortalStart[static_cast<size_t>(r)];
  index->portalCrossings.clear();
  index->portalCrossings.reserve(index->regionPortals.size());
  for (LayerSearchIndex::RegionPortal& p : index->regionPortals) {
    index->portalCrossings.push_back({p.left, p.right, p.to});
    const double dx = static_cast<double>(p.right.x) - p.left.x, dz = static_cast<double>(p.right.z) - p.left.z;
    const double length = std::sqrt(dx * dx + dz * dz);
    if (length > 0) p.nx = -dz / length, p.nz = dx / length;
    p.lx = p.left.x, p.lz = p.left.z, p.rx = p.right.x, p.rz = p.right.z;
  }
  // The portal ends by place (they are the mesh's own corners, so one place
  // has one bit pattern) and the regions meeting at each.
  std::vector<uint64_t> keys;
  keys.reserve(index->regionPortals.size() * 2);
  for (const LayerSearchIndex::RegionPortal& p : index->regionPortals) keys.push_back(PointKey(p.left)), keys.push_back(PointKey(p.right));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto pointOf = [&](const Float3& p) {
    return static_cast<int32_t>(std::lower_bound(keys.begin(), keys.end(), PointKey(p)) - keys.begin());
  };
  std::vector<std::pair<int32_t, int32_t>> meeting;  // point, region
  meeting.reserve(index->regionPortals.size() * 2);
  for (int32_t r = 0; r < regionCount; ++r) {
    for (int32_t i = index->regionPortalStart[static_cast<size_t>(r)]; i < index->regionPortalStart[static_cast<size_t>(r) + 1]; ++i) {
      LayerSearchIndex::RegionPortal& p = index->regionPortals[static_cast<size_t>(i)];
      p.leftPoint = pointOf(p.left), p.rightPoint = pointOf(p.right);
      meeting.push_back({p.leftPoint, r});
      meeting.push_back({p.rightPoint, r});
    }
  }
  std::sort(meeting.begin(), meeting.end());
  meeting.erase(std::unique(meeting.begin(), meeting.end()), meeting.end());
  index->regionsAtPointStart.assign(keys.size() + 1, 0);
  index->regionsAtPoint.clear();
  index->regionsAtPoint.reserve(meeting.size());
  for (const auto& [point, region] : meeting) {
    ++index->regionsAtPointStart[static_cast<size_t>(point) + 1];
    index->regionsAtPoint.push_back(region);
  }
  for (size_t v = 0; v < keys.size(); ++v) index->regionsAtPointStart[v + 1] += index->regionsAtPointStart[v];
  // The side portals are left from: seen from the middle of the face the
  // first crossing leaves.
  if (!crossings.empty()) {
    // A face with area of the first crossing's region: its middle lies
    // inside (a seam's lies on its line).
    int32_t inside = crossings[0].face;
    for (int32_t f = 0; f < n && regions[static_cast<size_t>(inside)].segment; ++f)
      if (index->regionOfFace[static_cast<size_t>(f)] == crossings[0].from && !regions[static_cast<size_t>(f)].segment) inside = f;
    Float3 corners[MaxFaceCorners];
    const int32_t k = FaceCorners(layer, inside, corners, MaxFaceCorners);
    Float3 middle{};
    for (int32_t i = 0; i < k; ++i) middle += corners[i];
    if (k > 0) middle *= 1.0f / static_cast<float>(k);
    // The crossings are in order of the region left: the first portal is
    // made of the first crossing's run.
    const LayerSearchIndex::RegionPortal& first = index->regionPortals[0];
    index->portalSide = Area(middle, first.left, first.right) >= 0.0f ? 1.0f : -1.0f;
  }
  index->regionsConvex = convex;
  index->minLinkedEdge = minLinked;
  index->regionCount = regionCount;
}

const LayerSearchIndex* RegionsOf(const NavMeshLayer& layer, ThreadPool* workers) {
  LayerSearchIndex* index = layer.searchIndex;
  if (index == nullptr || index->regionsOnce.built.load(std::memory_order_acquire)) return index;
  std::lock_guard<std::mutex> lock(index->regionsOnce.mutex);
  if (!index->regionsOnce.built.load(std::memory_order_relaxed)) {
    // Searches of this layer on other threads wait here meanwhile: the
    // calling thread takes areas itself, so a worker that waits for the
    // lock never holds up the build.
    BuildRegions(layer, index, workers);
    index->regionsOnce.built.store(true, std::memory_order_release);
  }
  return index;
}

LayerSearchIndex* CopyRegionsOf(const LayerSearchIndex& from) {
  // A search of the source's layer may be building them meanwhile.
  std::lock_guard<std::mutex> lock(from.regionsOnce.mutex);
  std::lock_guard<std::mutex> marks(from.landmarksOnce.mutex);
  return new LayerSearchIndex(from);
}

namespace {

// Whether the landmarks of the regions are there to read, built by the
// first caller. A search that finds another building them goes on without
// (it never waits on another thread's build).
bool LandmarksOf(const LayerSearchIndex& index) {
  if (index.landmarksOnce.built.load(std::memory_order_acquire)) return index.landmarkCount > 0;
  std::unique_lock<std::mutex> lock(index.landmarksOnce.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (!index.landmarksOnce.built.load(std::memory_order_relaxed)) {
    // Built once under the lock; nothing reads them before `built` says so.
    auto& writable = const_cast<LayerSearchIndex&>(index);
    BuildLandmarks(&writable, writable.regionCount);
    writable.landmarksOnce.built.store(true, std::memory_order_release);
  }
  return index.landmarkCount > 0;
}

}  // namespace

namespace {

// What the walk along the path keeps between calls.
struct WalkScratch {
  std::vector<uint32_t> faceStamp;  // faces seen by the walk along a leg
  uint32_t faceCurrent = 0;
  std::vector<Float3> points;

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
  const LayerSearchIndex::FaceRecord& record = index.faceRecords[static_cast<size_t>(face)];
  const int32_t n = std::min(record.edgeCount, MaxFaceCorners);
  if (n < 3) return false;
  const float w = static_cast<float>(record.winding);
  const Float3* c = index.CornersOf(record);
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = c[k];
    const Float3& b = c[k + 1 == n ? 0 : k + 1];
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
    const int32_t first = index.faceRecords[static_cast<size_t>(h)].firstEdge;
    const int32_t edges = index.faceRecords[static_cast<size_t>(h)].edgeCount;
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
  // Plain pointers and counts in locals: the crossings appended below are
  // int32_t stores that could otherwise alias any of them.
  const LayerSearchIndex::FaceRecord* records = index.faceRecords.data();
  const Float3* starts = index.edgeStart.data();
  const int32_t* beyond = index.edgeBeyond.data();
  uint32_t* stamp = s.faceStamp.data();
  const uint32_t current = s.faceCurrent;
  const int32_t indexedEdges = index.indexedEdges;
  int32_t f = *face, left = *budget;
  stamp[static_cast<size_t>(f)] = current;
  bool reached = false;
  while (left-- > 0) {
    const LayerSearchIndex::FaceRecord& record = records[static_cast<size_t>(f)];
    const int32_t first = record.firstEdge;
    const Float3* c = record.inlined ? record.corners : starts + first;
    const int32_t k = std::min(record.edgeCount, MaxFaceCorners);
    const float w = static_cast<float>(record.winding);
    // Inside while w * cross(b - a, p - a) >= 0 for every edge a->b: the
    // exit is the first edge whose side the leg leaves. Only an edge the
    // leg heads out over (slope below 0) can be it.
    float exit = 2.0f;
    float t[MaxFaceCorners];
    for (int32_t i = 0; i < k; ++i) {
      const Float3& a = c[i];
      const Float3& b = c[i + 1 == k ? 0 : i + 1];
      const float ex = b.x - a.x, ez = b.z - a.z;
      const float slope = w * Cross2(ex, ez, dx, dz);
      float ti = 2.0f;
      if (slope < -1e-12f) {
        ti = -w * Cross2(ex, ez, u.x - a.x, u.z - a.z) / slope;
        // An edge in line with another is left only within its own ends.
        if (ti < exit && !CrossesWithin(Float3{u.x + dx * ti, 0.0f, u.z + dz * ti}, a, b)) ti = 2.0f;
      }
      t[i] = ti;
      exit = std::min(exit, ti);
    }
    if (exit >= 1.0f - 1e-6f) {  // v lies in this face
      reached = true;
      break;
    }
    const float at = std::max(exit, 0.0f) + probe;
    const float qx = u.x + dx * std::min(at, 1.0f), qz = u.z + dz * std::min(at, 1.0f);
    int32_t best = -1, bestFace = -1, ties = 0;
    for (int32_t i = 0; i < k; ++i) ties += t[i] <= exit + 1e-5f ? 1 : 0;
    for (int32_t i = 0; i < k; ++i) {
      if (t[i] > exit + 1e-5f) continue;
      const int32_t e = first + i;
      const int32_t g = e < indexedEdges ? beyond[static_cast<size_t>(e)] : -1;
      if (g < 0 || stamp[static_cast<size_t>(g)] == current) continue;
      // At a corner several edges tie: the face the leg goes on in.
      const bool inside = ties == 1 || ContainsXZ(index, g, qx, qz);
      if (best < 0 || inside) best = e, bestFace = g;
      if (inside) break;
    }
    if (best >= 0) {
      crossed->push_back(best);
      f = bestFace;
      stamp[static_cast<size_t>(f)] = current;
      continue;
    }
    // The leg leaves at a corner into a face that meets this one only
    // there: round the corner through the faces that hold it.
    const float px = u.x + dx * std::max(exit, 0.0f), pz = u.z + dz * std::max(exit, 0.0f);
    if (!RoundCorner(index, f, px, pz, qx, qz, &f, crossed, s)) break;
  }
  *face = f;
  *budget = left;
  return reached;
}

// Whether (x, z) lies in the face or within `slack` of it.
bool NearXZ(const LayerSearchIndex& index, int32_t face, const Float3& p, double slack) {
  const LayerSearchIndex::FaceRecord& record = index.faceRecords[static_cast<size_t>(face)];
  const int32_t n = std::min(record.edgeCount, MaxFaceCorners);
  if (n < 3) return false;
  const double w = record.winding;
  const Float3* c = index.CornersOf(record);
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = c[k];
    const Float3& b = c[k + 1 == n ? 0 : k + 1];
    const double ex = b.x - a.x, ez = b.z - a.z;
    const double length = std::sqrt(ex * ex + ez * ez);
    if (length > 0 && w * (ex * (p.z - a.z) - ez * (p.x - a.x)) < -slack * length) return false;
  }
  return true;
}

// From `*face`, the fewest crossings over faces that come within the
// welding of segment u-v to a face holding v (with `goals`, a face the
// goal lies in); the crossed edges appended. For a leg along a wall, where
// a walk may leave the mesh between welded corners.
bool FacesAlongLeg(const LayerSearchIndex& index, const Float3& u, const Float3& v, int32_t* face,
                   std::vector<int32_t>* crossed, const PathEnds* goals) {
  constexpr float Near = 1e-3f;
  SearchScratch& s = ThreadScratch();
  s.Begin(index.indexedFaces);
  s.Touch(*face);
  s.queue.push_back(*face);
  for (size_t head = 0; head < s.queue.size(); ++head) {
    const int32_t f = s.queue[head];
    if (goals != nullptr ? goals->GoalOf(f) >= 0 : NearXZ(index, f, v, Near)) {
      const size_t mark = crossed->size();
      for (int32_t g = f; s.parentFace[static_cast<size_t>(g)] >= 0; g = s.parentFace[static_cast<size_t>(g)])
        crossed->push_back(s.parentEdge[static_cast<size_t>(g)]);
      std::reverse(crossed->begin() + static_cast<std::ptrdiff_t>(mark), crossed->end());
      *face = f;
      return true;
    }
    const int32_t first = index.faceRecords[static_cast<size_t>(f)].firstEdge;
    const int32_t count = index.faceRecords[static_cast<size_t>(f)].edgeCount;
    for (int32_t e = first; e < first + count && e < index.indexedEdges; ++e) {
      const int32_t g = index.edgeBeyond[static_cast<size_t>(e)];
      if (g < 0 || s.Seen(g)) continue;
      // The leg comes near the face over this edge.
      if (SegmentSegmentDistanceSqXZ(u, v, index.edgeStart[static_cast<size_t>(e)], index.edgeEnd[static_cast<size_t>(e)]) > Near * Near)
        continue;
      s.Touch(g);
      s.parentFace[static_cast<size_t>(g)] = f;
      s.parentEdge[static_cast<size_t>(g)] = e;
      s.queue.push_back(g);
    }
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

namespace {

// Points of the x-z plane in double, for the straight leg's test.
struct V2 {
  double x, z;
};
V2 Flat(const Float3& p) { return {p.x, p.z}; }
V2 operator-(const V2& a, const V2& b) { return {a.x - b.x, a.z - b.z}; }
V2 operator+(const V2& a, const V2& b) { return {a.x + b.x, a.z + b.z}; }
V2 operator*(const V2& a, double s) { return {a.x * s, a.z * s}; }
double DotV(const V2& a, const V2& b) { return a.x * b.x + a.z * b.z; }
double LengthV(const V2& a) { return std::sqrt(DotV(a, a)); }

// The signed distance of x from the portal's line (SideOf its ends).
double SideOfPortal(const LayerSearchIndex::RegionPortal& p, const V2& x) {
  return p.nx * (x.x - p.lx) + p.nz * (x.z - p.lz);
}

// The longest queue kept in order before it becomes a heap.
constexpr size_t SortedQueueMost = 48;

// The path over the regions: a coarse search over the portals gives the
// corridor of regions, and the string pulled through that corridor's
// portals (the funnel) is the path. An exact search over the portals'
// intervals seen from each corner grows with the detours walls force
// (every view shorter than the way round is opened); this one costs about
// the portals it passes, and its paths come out within a few tenths of a
// per cent of the shortest on the mean (bench/README.md).
//
// The coarse search: A* over the portals, one node a portal (not a
// region: two ways into a region through different portals both go on,
// so a way that comes nearer the goal in a straight line but behind a wall
// cannot hide the one that leads on), each portal crossed at the point
// that makes the way there plus the straight line on to the goal least;
// where two ways cross one portal, the one that leaves less to go is kept.
// Ranked by the way so far plus the straight line on, it opens every
// portal nearer than the way round a wall; a search that runs long goes
// over to the landmarks' estimate of the way left (EarlyDetour below).
struct CoarseNode {
  Float3 at;  // where the way crosses the portal
  float g, f;
  int32_t parent, region;  // the portal before (-1: from the start), the region it leaves
  uint32_t stamp;
  bool closed;
  bool estimated;  // f holds the landmarks' estimate (see GoalLandmarks)
};

struct CorridorScratch {
  std::vector<CoarseNode> nodes;
  uint32_t current = 0;
  struct Open {
    float f, g;
    int32_t item;  // a portal, or -2 - p for the goal reached through portal p
    bool operator<(const Open& o) const { return f > o.f || (f == o.f && g < o.g); }
  };
  std::vector<Open> heap;
  std::vector<int32_t> portals, starts, goals;
  std::vector<Portal> funnel;
  void Begin(size_t portalCount) {
    if (nodes.size() < portalCount) nodes.assign(portalCount, CoarseNode{});
    if (++current == 0) {
      for (CoarseNode& n : nodes) n.stamp = 0;
      current = 1;
    }
    heap.clear();
  }
};

__attribute__((noinline)) CorridorScratch& ThreadCorridorScratch() {
  thread_local CorridorScratch scratch;
  return scratch;
}

// A portal of the region index as the funnel takes it: the point it is
// left from on the right of left -> right (Area(p, left, right) < 0).
Portal FunnelPortal(const LayerSearchIndex& index, const LayerSearchIndex::RegionPortal& p) {
  return index.portalSide > 0 ? Portal{p.right, p.left, -1} : Portal{p.left, p.right, -1};
}

// When the straight line misleads the portal search: once a search has
// taken LandmarksEarly portals, the first portal it takes whose rank (the
// way there plus the straight line on) passes EarlyDetour times the
// straight line from the start sends it over to the landmarks' estimate,
// which sees the way round; its open portals are ranked again. Shorter
// searches, and those the straight line leads well (most among scattered
// obstacles), keep it: the landmarks' ways run a little above the
// shortest (they bend at fixed points), so their estimate can overstate a
// little, which costs length where the straight line is a good guess.
constexpr int32_t LandmarksEarly = 8;
constexpr float EarlyDetour = 1.1f;

// The landmarks' estimate of the way left to one goal: about the
// difference of a portal point's landmark way (between the portal's
// points about it) and the goal's, the most over the landmarks; the goal's
// the least over the points of its regions' portals of the point's way and
// the straight line on. A landmark that does not reach the goal's regions
// weighs nothing. Apart from the search, which reads it only once it goes
// over to it.
struct GoalLandmarks {
  static constexpr int32_t Marks = LayerSearchIndex::MaxLandmarks;
  float goalWay[Marks], weight[Marks];

  // False when no landmark reaches the goal's regions.
  __attribute__((noinline)) bool Take(const LayerSearchIndex& index, const std::vector<int32_t>& goalRegions,
                                      const Float3& goalPos) {
    for (int32_t l = 0; l < Marks; ++l) goalWay[l] = LayerSearchIndex::NoLandmarkWay;
    for (int32_t r : goalRegions)
      for (int32_t p = index.regionPortalStart[static_cast<size_t>(r)]; p < index.regionPortalStart[static_cast<size_t>(r) + 1]; ++p) {
        const LayerSearchIndex::PortalCrossing& portal = index.portalCrossings[static_cast<size_t>(p)];
        const int32_t first = index.landmarkPointStart[static_cast<size_t>(p)];
        const int32_t k = index.landmarkPointStart[static_cast<size_t>(p) + 1] - first - 1;
        const Float3 step = (portal.right - portal.left) * (1.0f / static_cast<float>(k));
        for (int32_t j = 0; j <= k; ++j) {
          const float d = Distance(j == k ? portal.right : portal.left + step * static_cast<float>(j), goalPos);
          const float* way = index.landmarkWay.data() + static_cast<size_t>(first + j) * Marks;
          for (int32_t l = 0; l < Marks; ++l) goalWay[l] = std::min(goalWay[l], way[l] + d);
        }
      }
    bool any = false;
    for (int32_t l = 0; l < Marks; ++l) {
      const bool reaches = goalWay[l] < LayerSearchIndex::NoLandmarkWay * 0.5f;
      weight[l] = reaches ? 1.0f : 0.0f;
      goalWay[l] = reaches ? goalWay[l] : 0.0f;
      any = any || reaches;
    }
    return any;
  }

  // From point `at` of portal p.
  __attribute__((noinline)) float Estimate(const LayerSearchIndex& index, int32_t p, const Float3& at) const {
    const LayerSearchIndex::PortalCrossing& portal = index.portalCrossings[static_cast<size_t>(p)];
    const int32_t first = index.landmarkPointStart[static_cast<size_t>(p)];
    const int32_t k = index.landmarkPointStart[static_cast<size_t>(p) + 1] - first - 1;
    const float ex = portal.right.x - portal.left.x, ez = portal.right.z - portal.left.z;
    const float e2 = ex * ex + ez * ez;
    const float t =
        e2 > 0 ? std::clamp(((at.x - portal.left.x) * ex + (at.z - portal.left.z) * ez) / e2, 0.0f, 1.0f) * static_cast<float>(k) : 0.0f;
    const int32_t j = std::min(static_cast<int32_t>(t), k - 1);
    const float s = t - static_cast<float>(j);
    const float* a = index.landmarkWay.data() + static_cast<size_t>(first + j) * Marks;
    const float* b = a + Marks;
    // Lane by lane, then halves folded, so that the compiler takes the
    // landmarks four at a time.
    float d[Marks];
    for (int32_t l = 0; l < Marks; ++l) d[l] = std::fabs(goalWay[l] - (a[l] + (b[l] - a[l]) * s)) * weight[l];
    static_assert(Marks == 8, "folded in three halvings");
    for (int32_t l = 0; l < 4; ++l) d[l] = std::max(d[l], d[l + 4]);
    for (int32_t l = 0; l < 2; ++l) d[l] = std::max(d[l], d[l + 2]);
    return std::max(d[0], d[1]);
  }
};

// The portals of the coarse way, start to goal, into c->portals; false
// when no way joins the ends.
bool CoarseOverRegions(const LayerSearchIndex& index, const std::vector<int32_t>& startRegions,
                       const std::vector<int32_t>& goalRegions, const Float3& startPos, const Float3& goalPos,
                       CorridorScratch* c) {
  c->Begin(index.regionPortals.size());
  auto isGoal = [&](int32_t r) { return std::find(goalRegions.begin(), goalRegions.end(), r) != goalRegions.end(); };
  GoalLandmarks marks;
  // The queue of a search stays short: kept in order (the next to take at
  // the back) it costs a few moves a push and no guess a take, where a heap
  // costs a guess at every level; a long one goes over to a heap.
  bool sorted = true;
  auto push = [&](float f, float g, int32_t item) {
    const CorridorScratch::Open x{f, g, item};
    std::vector<CorridorScratch::Open>& q = c->heap;
    if (sorted && q.size() < SortedQueueMost) {
      q.push_back(x);
      size_t i = q.size() - 1;
      for (; i > 0 && x < q[i - 1]; --i) q[i] = q[i - 1];
      q[i] = x;
      return;
    }
    if (sorted) std::make_heap(q.begin(), q.end()), sorted = false;
    q.push_back(x);
    std::push_heap(q.begin(), q.end());
  };
  // The portals of region r crossed from `from` (at way g), reached by
  // portal `parent` (-1: from the start) from region `back`. Ranked by the
  // straight line on, and WithMarks by the landmarks' estimate where it
  // says more. Two forms, so that the search by the straight line, most
  // searches, pays nothing for the other.
  auto expand = [&]<bool WithMarks>(int32_t r, int32_t back, const Float3& from, float g, int32_t parent) {
    for (int32_t p = index.regionPortalStart[static_cast<size_t>(r)]; p < index.regionPortalStart[static_cast<size_t>(r) + 1]; ++p) {
      const LayerSearchIndex::PortalCrossing& portal = index.portalCrossings[static_cast<size_t>(p)];
      if (portal.to == back) continue;
      CoarseNode& n = c->nodes[static_cast<size_t>(p)];
      const bool seen = n.stamp == c->current;
      if (seen && n.closed) continue;
      const Float3 at = PortalPointToward(from, goalPos, portal.left, portal.right);
      const float gNext = g + Distance(from, at);
      float f = gNext + Distance(at, goalPos);
      if (seen && f >= n.f) continue;
      // The estimate only adds to the straight line: worked out for the
      // portals that line lets through.
      if constexpr (WithMarks) {
        f = std::max(f, gNext + marks.Estimate(index, p, at));
        if (seen && f >= n.f) continue;
      }
      // Field by field: a whole record made on the stack and copied in is
      // read back in wider pieces than it was written (a stall a node).
      n.at = at, n.g = gNext, n.f = f;
      n.parent = parent, n.region = r;
      n.stamp = c->current, n.closed = false, n.estimated = WithMarks;
      push(f, gNext, p);
    }
  };
  // Out of the search's loop, which it would only crowd: whether the
  // search goes over to the landmarks (the portal taken last back in the
  // queue). The portals queued before are ranked again as they come to
  // the front: one whose estimate puts it further back goes back.
  auto goOver = [&](const CorridorScratch::Open& top) __attribute__((noinline)) {
    if (!LandmarksOf(index) || !marks.Take(index, goalRegions, goalPos)) return false;
    push(top.f, top.g, top.item);
    return true;
  };
  auto estimateLate = [&](const CorridorScratch::Open& top, CoarseNode& n) __attribute__((noinline)) {
    n.estimated = true;
    n.f = std::max(n.f, n.g + marks.Estimate(index, top.item, n.at));
    if (n.f <= top.f) return false;
    push(n.f, n.g, top.item);
    return true;
  };
  for (int32_t r : startRegions) expand.template operator()<false>(r, -1, startPos, 0.0f, -1);
  int32_t reached = -1;
  int32_t taken = 0;
  float goOverAbove = std::numeric_limits<float>::infinity();
  bool withMarks = false;
  while (!c->heap.empty()) {
    if (!sorted) std::pop_heap(c->heap.begin(), c->heap.end());
    const CorridorScratch::Open top = c->heap.back();
    c->heap.pop_back();
    if (top.item < 0) {
      reached = -2 - top.item;
      break;
    }
    CoarseNode& n = c->nodes[static_cast<size_t>(top.item)];
    if (n.closed || top.g > n.g) continue;
    if (withMarks) {
      if (!n.estimated && estimateLate(top, n)) continue;
    } else {
      if (++taken == LandmarksEarly) goOverAbove = Distance(startPos, goalPos) * EarlyDetour;
      if (top.f > goOverAbove) [[unlikely]] {
        goOverAbove = std::numeric_limits<float>::infinity();
        if (goOver(top)) {
          withMarks = true;
          continue;
        }
      }
    }
    n.closed = true;
    const int32_t region = index.portalCrossings[static_cast<size_t>(top.item)].to;
    // The goal is in sight of any point of its convex region: the way
    // there is the straight line on, whatever the estimate said.
    if (isGoal(region)) {
      const float way = withMarks ? n.g + Distance(n.at, goalPos) : n.f;
      push(way, way, -2 - top.item);
    } else if (withMarks) {
      expand.template operator()<true>(region, n.region, n.at, n.g, top.item);
    } else {
      expand.template operator()<false>(region, n.region, n.at, n.g, top.item);
    }
  }
  if (reached < 0) return false;
  c->portals.clear();
  for (int32_t p = reached; p >= 0; p = c->nodes[static_cast<size_t>(p)].parent) c->portals.push_back(p);
  std::reverse(c->portals.begin(), c->portals.end());
  return true;
}

float LengthOf(const std::vector<Float3>& points) {
  float length = 0;
  for (size_t i = 1; i < points.size(); ++i) length += Distance(points[i - 1], points[i]);
  return length;
}

// The coarse way pulled through its portals: its corners (the ends
// included) and each corner's place among the portal ends (-1 for the ends).
bool PulledCorridor(const LayerSearchIndex& index, const int32_t* startRegions, size_t startCount,
                    const int32_t* goalRegions, size_t goalCount, const Float3& startPos, const Float3& goalPos,
                    std::vector<Float3>* points, std::vector<int32_t>* ids) {
  CorridorScratch& c = ThreadCorridorScratch();
  points->clear();
  ids->clear();
  for (size_t i = 0; i < startCount; ++i) {
    if (std::find(goalRegions, goalRegions + goalCount, startRegions[i]) != goalRegions + goalCount) {
      points->assign({startPos, goalPos});
      ids->assign({-1, -1});
      return true;
    }
  }
  c.starts.assign(startRegions, startRegions + startCount);
  c.goals.assign(goalRegions, goalRegions + goalCount);
  if (!CoarseOverRegions(index, c.starts, c.goals, startPos, goalPos, &c)) return false;
  c.funnel.clear();
  c.funnel.push_back({startPos, startPos, -1});
  for (int32_t p : c.portals) c.funnel.push_back(FunnelPortal(index, index.regionPortals[static_cast<size_t>(p)]));
  c.funnel.push_back({goalPos, goalPos, -1});
  PullThroughPortals(c.funnel, [&](const Float3& p, int32_t at) {
    int32_t id = -1;
    if (at > 0 && static_cast<size_t>(at) <= c.portals.size()) {
      const LayerSearchIndex::RegionPortal& portal = index.regionPortals[static_cast<size_t>(c.portals[static_cast<size_t>(at) - 1])];
      id = SamePoint(p, portal.left) ? portal.leftPoint : SamePoint(p, portal.right) ? portal.rightPoint : -1;
    }
    points->push_back(p);
    ids->push_back(id);
  });
  return true;
}

// The coarse search aims each crossing at the goal, which misleads it
// where a wall stands between: on the way to the wall's end it hugs the
// wall and passes obstacles on the wall's side. A path longer than
// DetourToSplit times the straight line is split at its corner that lies
// farthest round (the most way start -> corner -> goal), mostly where it
// turns round a wall's end: the way to that corner is searched again,
// aiming at the corner, which it mostly sees; the way on from the corner
// aimed at the goal already and is kept. Each part is split again while
// `depth` allows, and the parts joined at the corner replace the path
// where they come out shorter.
constexpr float DetourToSplit = 1.1f;
constexpr int32_t CorridorSplits = 2;
void RefineCorridor(const LayerSearchIndex& index, const int32_t* startRegions, size_t startCount,
                    const int32_t* goalRegions, size_t goalCount, int32_t depth, std::vector<Float3>* points,
                    std::vector<int32_t>* ids) {
  const size_t n = points->size();
  if (depth <= 0 || n < 3) return;
  const Float3 from = points->front(), to = points->back();
  const float length = LengthOf(*points);
  if (length <= Distance(from, to) * DetourToSplit) return;
  size_t best = 0;
  float most = -1;
  for (size_t i = 1; i + 1 < n; ++i) {
    if ((*ids)[i] < 0) continue;
    const float round = Distance(from, (*points)[i]) + Distance((*points)[i], to);
    if (round > most) most = round, best = i;
  }
  if (best == 0) return;
  const auto corner = static_cast<size_t>((*ids)[best]);
  const Float3 at = (*points)[best];
  const int32_t* regions = index.regionsAtPoint.data() + index.regionsAtPointStart[corner];
  const auto regionCount = static_cast<size_t>(index.regionsAtPointStart[corner + 1] - index.regionsAtPointStart[corner]);
  // Each depth its own pair of parts (a deeper split runs within one part
  // and hands its result back before the other part is split).
  thread_local std::vector<std::vector<Float3>> pointPool;
  thread_local std::vector<std::vector<int32_t>> idPool;
  const auto slot = static_cast<size_t>(2 * depth);
  if (pointPool.size() < slot) pointPool.resize(slot), idPool.resize(slot);
  std::vector<Float3>& firstPoints = pointPool[slot - 2];
  std::vector<Float3>& secondPoints = pointPool[slot - 1];
  std::vector<int32_t>& firstIds = idPool[slot - 2];
  std::vector<int32_t>& secondIds = idPool[slot - 1];
  // The way on from the corner aims at the goal, which it mostly sees
  // already: it is kept as the coarse search found it.
  secondPoints.assign(points->begin() + static_cast<std::ptrdiff_t>(best), points->end());
  secondIds.assign(ids->begin() + static_cast<std::ptrdiff_t>(best), ids->end());
  if (!PulledCorridor(index, startRegions, startCount, regions, regionCount, from, at, &firstPoints, &firstIds)) return;
  firstIds.back() = (*ids)[best];
  RefineCorridor(index, startRegions, startCount, regions, regionCount, depth - 1, &firstPoints, &firstIds);
  RefineCorridor(index, regions, regionCount, goalRegions, goalCount, depth - 1, &secondPoints, &secondIds);
  if (LengthOf(firstPoints) + LengthOf(secondPoints) >= length) return;
  points->assign(firstPoints.begin(), firstPoints.end());
  points->insert(points->end(), secondPoints.begin() + 1, secondPoints.end());
  ids->assign(firstIds.begin(), firstIds.end());
  ids->insert(ids->end(), secondIds.begin() + 1, secondIds.end());
}

bool ShortestInCorridor(const LayerSearchIndex& index, const std::vector<int32_t>& startRegions,
                        const std::vector<int32_t>& goalRegions, const Float3& startPos, const Float3& goalPos,
                        std::vector<Float3>* points) {
  thread_local std::vector<int32_t> ids;
  if (!PulledCorridor(index, startRegions.data(), startRegions.size(), goalRegions.data(), goalRegions.size(), startPos,
                      goalPos, points, &ids))
    return false;
  RefineCorridor(index, startRegions.data(), startRegions.size(), goalRegions.data(), goalRegions.size(), CorridorSplits,
                 points, &ids);
  return true;
}

// Whether the straight leg from `from` to `to` runs over the regions alone:
// from a region the start lies in, each region is left through a portal
// the leg crosses well within its ends, until a region the goal lies in.
// A convex region is left at one point only, so the portal crossed after
// the entry is the way out; a leg that leaves through a wall, or passes
// near a portal's end, is not answered here (false).
bool SeenOverRegions(const LayerSearchIndex& index, const std::vector<int32_t>& startRegions,
                     const std::vector<int32_t>& goalRegions, const Float3& from, const Float3& to) {
  const V2 s = Flat(from), g = Flat(to);
  const double side = index.portalSide;
  const double length = LengthV(g - s);
  // Crossings nearer a portal's end than this are left to the search.
  constexpr double Margin = 1e-4;
  int32_t region = startRegions.front();
  double t = 0;
  for (int32_t steps = 0; steps <= index.regionCount; ++steps) {
    if (std::find(goalRegions.begin(), goalRegions.end(), region) != goalRegions.end()) return true;
    int32_t next = -1;
    for (int32_t p = index.regionPortalStart[static_cast<size_t>(region)]; p < index.regionPortalStart[static_cast<size_t>(region) + 1]; ++p) {
      const LayerSearchIndex::RegionPortal& portal = index.regionPortals[static_cast<size_t>(p)];
      // Inside is side * SideOfPortal > 0: the leg leaves over this
      // portal's line where that falls from the start's value to the goal's.
      const double ds = side * SideOfPortal(portal, s), dg = side * SideOfPortal(portal, g);
      if (ds - dg <= 1e-9 * length || dg >= 0) continue;
      const double at = ds / (ds - dg);
      if (at < t - 1e-9 || at > 1) continue;
      const V2 x = s + (g - s) * at;
      const V2 a{portal.lx, portal.lz}, e = V2{portal.rx, portal.rz} - a;
      const double e2 = DotV(e, e);
      const double along = DotV(x - a, e);
      const double margin = Margin * std::sqrt(e2);
      if (along <= margin || along >= e2 - margin) continue;
      next = portal.to, t = at;
      break;
    }
    if (next < 0) return false;
    region = next;
  }
  return false;
}

}  // namespace

bool FindRegionCorridor(const NavMeshLayer& layer, const NavLibraryPathRequest& request, int32_t start,
                        const PathEnds& ends, std::vector<Float3>* corners, std::vector<int32_t>* crossed,
                        int32_t* goalEntry) {
  // The cases the face search alone answers as they are: costs and face
  // tests, several goals, a distance limit, edges narrower than the width,
  // faces the index does not hold, regions that are not all convex.
  if (layer.searchIndex == nullptr || request.cost != nullptr || request.goalFaces.count != 1 ||
      request.maxDistance > 0 || layer.FaceCount() != layer.searchIndex->indexedFaces || !layer.searchIndex->links.empty())
    return false;
  const LayerSearchIndex* index = RegionsOf(layer, request.workers);
  if (index->regionCount == 0 || !index->regionsConvex || request.width > index->minLinkedEdge) return false;
  if (start >= index->indexedFaces) return false;
  for (const PathEnds::Goal& g : ends.goals)
    if (g.touch.face >= index->indexedFaces) return false;
  for (const TouchingFace& t : ends.starts)
    if (t.face >= index->indexedFaces) return false;
  const Float3 startPos{request.start.x, request.start.y, request.start.z};
  const Vector4& gp = request.goalPositions.At<Vector4>(0);
  const Float3 goalPos{gp.x, gp.y, gp.z};
  // The regions the ends lie in (an end on a region's edge lies in both).
  WalkScratch& w = ThreadWalkScratch();
  w.Begin(index->indexedFaces);
  thread_local std::vector<int32_t> startRegions, goalRegions;
  startRegions.clear();
  goalRegions.clear();
  // From the faces' records, which locating the ends has just read.
  for (const TouchingFace& t : ends.starts) startRegions.push_back(index->faceRecords[static_cast<size_t>(t.face)].region);
  for (const PathEnds::Goal& g : ends.goals) goalRegions.push_back(index->faceRecords[static_cast<size_t>(g.touch.face)].region);
  for (std::vector<int32_t>* list : {&startRegions, &goalRegions}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  std::vector<Float3>& points = *corners;
  // Without a corridor to give and no flags to read off its edges the
  // regions' corners are the answer: the goal's given face ends the path.
  const bool walk = request.wantCorridor || layer.edgeUserStride != 0;
  if (!walk) {
    crossed->clear();
    *goalEntry = -1;
    for (size_t i = 0; i < ends.goals.size() && *goalEntry < 0; ++i)
      if (ends.goals[i].touch.from < 0) *goalEntry = static_cast<int32_t>(i);
    if (*goalEntry < 0) return false;
    if (SeenOverRegions(*index, startRegions, goalRegions, startPos, goalPos)) {
      points.assign({startPos, goalPos});
      return true;
    }
    return ShortestInCorridor(*index, startRegions, goalRegions, startPos, goalPos, &points);
  }
  // A goal in sight of the start: the straight leg, once the walk over the
  // faces confirms it, is the shortest way, and no search is needed.
  if (SeenOverRegions(*index, startRegions, goalRegions, startPos, goalPos)) {
    crossed->clear();
    int32_t face = start;
    int32_t budget = index->indexedFaces * 2 + 16;
    if (WalkLeg(*index, startPos, goalPos, &face, crossed, w, &budget) && ends.GoalOf(face) >= 0) {
      points.assign({startPos, goalPos});
      *goalEntry = ends.GoalOf(face);
      return true;
    }
  }
  if (!ShortestInCorridor(*index, startRegions, goalRegions, startPos, goalPos, &points)) return false;
  // The faces along it: walked, or where a leg runs along a wall (its
  // corners welded a little off the line), gathered from the faces beside it.
  crossed->clear();
  int32_t face = start;
  int32_t budget = index->indexedFaces * 2 + 16;
  for (size_t i = 1; i < points.size(); ++i) {
    const int32_t from = face;
    const size_t mark = crossed->size();
    const bool last = i + 1 == points.size();
    if (WalkLeg(*index, points[i - 1], points[i], &face, crossed, w, &budget) &&
        (last ? ends.GoalOf(face) >= 0 : NearXZ(*index, face, points[i], 1e-3)))
      continue;
    face = from;
    crossed->resize(mark);
    if (!FacesAlongLeg(*index, points[i - 1], points[i], &face, crossed, last ? &ends : nullptr)) return false;
  }
  // A goal on an edge or a vertex: the walk may end in any face touching it.
  *goalEntry = ends.GoalOf(face);
  return *goalEntry >= 0;
}

}  // namespace engine::navmesh
