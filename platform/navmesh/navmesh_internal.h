#pragma once
// Shared by the library's sources: the search index of a layer and the
// polygon helpers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/navmesh/navmesh.h"

namespace engine::navmesh {

// A bucket grid over the x-z bounds of the faces that existed when it was
// built, and each face's winding in x-z (+1 counter-clockwise seen from
// above with x right and z down the page, -1 the other way).
struct LayerSearchIndex {
  float minX = 0, minZ = 0, cell = 1;
  int32_t nx = 0, nz = 0;
  int32_t indexedFaces = 0;
  std::vector<int32_t> cellStart;  // nx * nz + 1
  // The faces of each cell, each with its bounds within the cell in 255ths
  // of the cell (CellSteps), rounded outwards: the faces of a point's cell
  // that cannot hold it are told apart in the cell's own entries, without
  // each face's record being read (on a large mesh a cache miss apiece).
  struct CellFace {
    int32_t face;
    uint8_t box[4];  // minX, minZ, maxX, maxZ
  };
  std::vector<CellFace> cellFaces;
  // What the searches read of a face, in one cache line: locating a point
  // on a large mesh visits faces all over it, and a face's bounds, edge
  // range, winding and corners each in an array of their own cost a cache
  // miss apiece. A face of 1 to InlineCorners corners holds its corners
  // here (edgeStart[firstEdge .. firstEdge + edgeCount), a face's edges
  // being consecutive) and its bounds follow from them; a larger face keeps
  // its bounds here instead and its corners in edgeStart. The edge ranges
  // are set when a layer is made or loaded and never change after, so the
  // record stands for the face's own.
  static constexpr int32_t InlineCorners = 4;
  struct FaceBox {
    float x0, z0, x1, z1;
  };
  // The bounds of corners c[0 .. k) as the index takes them (0 without
  // corners): each record's bounds are made by this one fold.
  static FaceBox BoxOfCorners(const Float3* c, int32_t k) {
    if (k <= 0) return {0, 0, 0, 0};
    FaceBox b{1e30f, 1e30f, -1e30f, -1e30f};
    for (int32_t i = 0; i < k; ++i) {
      b.x0 = std::min(b.x0, c[i].x), b.z0 = std::min(b.z0, c[i].z);
      b.x1 = std::max(b.x1, c[i].x), b.z1 = std::max(b.z1, c[i].z);
    }
    return b;
  }
  struct alignas(64) FaceRecord {
    // The corners when `inlined`, the places past edgeCount holding the
    // first corner again (a copy changes no bound: the box is folded over
    // all of them without a count); else corners[0] holds minX, minZ, maxX
    // and corners[1].x maxZ.
    Float3 corners[InlineCorners];
    int32_t firstEdge;
    int32_t edgeCount;
    int32_t region = -1;  // once the regions are built (regionOfFace)
    int8_t winding;
    // Each edge's end is the next edge's start (to the bit), the last
    // edge's the first's: the edges' ends are then read among the
    // corners, without edgeEnd.
    bool closed;
    bool inlined;
    FaceBox Box() const {
      return inlined ? BoxOfCorners(corners, InlineCorners) : FaceBox{corners[0].x, corners[0].y, corners[0].z, corners[1].x};
    }
  };
  static_assert(sizeof(FaceRecord) == 64, "a face's record is one cache line");
  std::vector<FaceRecord> faceRecords;
  // The corners of a face's record (edgeCount of them), for a face whose
  // edge range lies within the indexed edges.
  const Float3* CornersOf(const FaceRecord& r) const { return r.inlined ? r.corners : edgeStart.data() + r.firstEdge; }
  // Per edge (world middle, the face beyond or -1, length) of the edges
  // indexed, for the searches.
  int32_t indexedEdges = 0;
  std::vector<Float3> edgeMiddle;
  std::vector<Float3> edgeStart, edgeEnd;
  std::vector<int32_t> edgeBeyond;
  std::vector<float> edgeLength;
  // Convex regions: faces of one plane joined over linked edges wherever
  // their union stays convex, and the portals between regions (where two
  // regions' boundaries meet over linked edges). A path search over the
  // regions costs about the same on a fine mesh as on a coarse one.
  // They cost several times the rest of the index to build and only path
  // searches read them, so the first search that wants them builds them
  // (RegionsOf); a layer loaded and never searched never pays for them.
  struct BuildOnce {
    std::atomic<bool> built{false};
    mutable std::mutex mutex;
    BuildOnce() = default;
    // A copy is taken under the source's mutex (CopyRegionsOf) and holds
    // the regions exactly when the source did.
    BuildOnce(const BuildOnce& o) : built(o.built.load(std::memory_order_acquire)) {}
    BuildOnce& operator=(const BuildOnce&) = delete;
  };
  BuildOnce regionsOnce;
  struct RegionPortal {
    int32_t to;
    Float3 left, right;            // seen leaving the region
    int32_t leftPoint, rightPoint;  // their places among the portal ends
    // The unit normal of left -> right in x-z (the left of it positive):
    // the side of a point without a root taken per point.
    double nx = 0, nz = 0;
    // The ends' x and z as the search reckons them.
    double lx = 0, lz = 0, rx = 0, rz = 0;
  };
  // What the coarse search reads of each portal, in the portals' order: a
  // region's portals in a line or two of the cache, not one a portal.
  struct PortalCrossing {
    Float3 left, right;
    int32_t to;
  };
  std::vector<PortalCrossing> portalCrossings;
  int32_t regionCount = 0;
  std::vector<int32_t> regionOfFace;
  std::vector<int32_t> regionPortalStart;  // regionCount + 1
  std::vector<RegionPortal> regionPortals;
  // The portal ends, each place once: the regions with a portal ending
  // there (regionsAtPoint[regionsAtPointStart[v] .. regionsAtPointStart[v + 1])).
  std::vector<int32_t> regionsAtPointStart, regionsAtPoint;
  // The sign of cross(left - p, right - p) in x-z for any point p on the
  // side a portal is left from (the same for every portal: left and right
  // are the traveller's).
  float portalSide = 1.0f;
  // Every region is convex in x-z (a face that is not stays a region of its
  // own): the shortest-path search over regions relies on it.
  bool regionsConvex = false;
  float minLinkedEdge = 0;  // the shortest linked edge of the layer
  // Links: pairs of user half-edges that are each other's opposite (a
  // link's two ends), by the face each leaves: the links of face f are
  // links[linkStart[f] .. linkStart[f + 1]). Both stay empty while the layer
  // has none, so that a search without links pays one test per face.
  struct Link {
    int32_t edge;  // the user half-edge left over
    int32_t to;    // the face it leads to
    Float3 a, b;   // its segment in the face left (world)
    Float3 c, d;   // the opposite half-edge's segment in the face entered
  };
  std::vector<int32_t> linkStart;
  std::vector<Link> links;
  bool HasLinks(int32_t face) const {
    return static_cast<size_t>(face) + 1 < linkStart.size() && linkStart[static_cast<size_t>(face)] != linkStart[static_cast<size_t>(face) + 1];
  }
  // Landmarks for the portal search's estimate of the way left, built by
  // the first search of the layer that runs long (LandmarksOf): for a few
  // points of the portals far apart, the least way to every portal point
  // (a portal's ends and points between, cutting it into pieces about half
  // the mean portal long), each step straight between two points of one
  // region's portals. A portal's points run from its left end to its
  // right, [landmarkPointStart[p], landmarkPointStart[p + 1]), each with
  // MaxLandmarks floats (NoLandmarkWay where a landmark does not reach it,
  // and for the landmarks past landmarkCount): at most (MaxLandmarkPieces
  // + 1) * MaxLandmarks floats a portal.
  static constexpr int32_t MaxLandmarks = 8;
  static constexpr int32_t MaxLandmarkPieces = 8;
  static constexpr float NoLandmarkWay = 1e30f;
  BuildOnce landmarksOnce;
  int32_t landmarkCount = 0;
  std::vector<int32_t> landmarkPointStart;
  std::vector<float> landmarkWay;
};

// Gathers the layer's links into its index (after user half-edges were
// added or disconnected).
void IndexLinks(const NavMeshLayer& layer, LayerSearchIndex* index);
// Where a link crossing leaves and arrives: the point at fraction t of the
// link's segment and the matching point of its opposite segment.
inline float FractionOnSegment(const Float3& p, const Float3& a, const Float3& b) {
  const Float3 ab = b - a;
  const float len2 = LengthSquared(ab);
  return len2 > 0 ? std::clamp(Dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
}

// Per-thread scratch of the graph searches (over faces, or over regions),
// kept between calls so that a warm search allocates nothing. Visits are
// told apart by a stamp.
struct SearchScratch {
  std::vector<uint32_t> stamp;
  std::vector<float> g;
  std::vector<int32_t> parentEdge;  // edge index in the parent face (portal), -1 for a start
  std::vector<int32_t> parentFace;  // (region)
  std::vector<uint8_t> closed;
  std::vector<Float3> entry;  // where the path enters each face (region)
  struct Open {
    float f, g;
    int32_t face;
  };
  std::vector<Open> heap;
  std::vector<int32_t> queue;
  uint32_t current = 0;

  void Begin(int32_t faces) {
    if (static_cast<int32_t>(stamp.size()) < faces) {
      stamp.assign(static_cast<size_t>(faces), 0);
      g.resize(static_cast<size_t>(faces));
      parentEdge.resize(static_cast<size_t>(faces));
      parentFace.resize(static_cast<size_t>(faces));
      closed.resize(static_cast<size_t>(faces));
      entry.resize(static_cast<size_t>(faces));
    }
    if (++current == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      current = 1;
    }
    heap.clear();
    queue.clear();
  }
  bool Seen(int32_t f) const { return stamp[static_cast<size_t>(f)] == current; }
  void Touch(int32_t f) {
    if (!Seen(f)) {
      stamp[static_cast<size_t>(f)] = current;
      g[static_cast<size_t>(f)] = 1e30f;
      closed[static_cast<size_t>(f)] = 0;
      parentEdge[static_cast<size_t>(f)] = -1;
      parentFace[static_cast<size_t>(f)] = -1;
    }
  }
};

SearchScratch& ThreadScratch();

// Fills the index's regions (after its faces and edges). Each face's own
// region is made area by area (areas of consecutive faces), on the
// workers' slots when there are workers and the layer holds
// `workersFromFaces` faces or more, while the joining of neighbours runs
// behind them on one thread in order of face and edge (which neighbours
// join depends on that order); the edges still between regions and the
// portals' crossings are gathered by areas too. The areas follow from the
// face count alone and are joined in their order, so the regions are the
// same with workers or without, whichever slot ran which area.
constexpr int32_t RegionWorkersFromFaces = 8192;
void BuildRegions(const NavMeshLayer& layer, LayerSearchIndex* index, ThreadPool* workers = nullptr,
                  int32_t workersFromFaces = RegionWorkersFromFaces);
// The areas a layer of `faces` faces is cut into for the regions' build.
int32_t RegionAreas(int32_t faces);
// The layer's index with its regions built (by this call when no search
// built them before, on `workers` when given; safe from several threads);
// null without an index.
const LayerSearchIndex* RegionsOf(const NavMeshLayer& layer, ThreadPool* workers = nullptr);
// A copy of `from` (the regions too when they were built), for a layer
// whose faces and edges match it.
LayerSearchIndex* CopyRegionsOf(const LayerSearchIndex& from);

// How far (x-z) from an edge a point still lies on it: a point on an edge
// or a vertex is in every face that touches it.
constexpr float OnEdgeTolerance = 1e-4f;
inline bool OnSegmentXZ(const Float3& p, const Float3& a, const Float3& b) {
  const float ex = b.x - a.x, ez = b.z - a.z;
  const float len2 = ex * ex + ez * ez;
  const float t = len2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.z - a.z) * ez) / len2, 0.0f, 1.0f) : 0.0f;
  const float dx = a.x + ex * t - p.x, dz = a.z + ez * t - p.z;
  return dx * dx + dz * dz <= OnEdgeTolerance * OnEdgeTolerance;
}

// A face that holds a point, reached from the face the point was given in
// over edges that hold it: `from` is the face before (-1 for the given
// one) and `edge` the edge of `from` crossed.
struct TouchingFace {
  int32_t face, from, edge;
};
// The faces that hold p (x-z, edges included) reached from `face` over
// linked edges holding p, the given face first (at most MaxTouchingFaces).
constexpr size_t MaxTouchingFaces = 32;
void FacesTouching(const NavMeshLayer& layer, int32_t face, const Float3& p, std::vector<TouchingFace>* out);

// Where a path may begin and end: the faces touching the start, and for
// each goal the faces touching it (each goal's given face first).
struct PathEnds {
  struct Goal {
    TouchingFace touch;
    int32_t goal;  // index into the request's goals
  };
  std::vector<TouchingFace> starts;
  std::vector<Goal> goals;
  // The first goal entry of face f, -1 when none.
  int32_t GoalOf(int32_t f) const {
    for (size_t i = 0; i < goals.size(); ++i)
      if (goals[i].touch.face == f) return static_cast<int32_t>(i);
    return -1;
  }
};

// The search over the regions, for a request without a cost filter: the
// shortest path's corners (start and goal included), the crossed edges (of
// the faces left, in order) along it and the goal reached. False when the
// request or the layer does not suit it, or no path was found that way.
// The walk begins in `start` (the given start face); `goalEntry` names the
// entry of `ends.goals` it reached.
bool FindRegionCorridor(const NavMeshLayer& layer, const NavLibraryPathRequest& request, int32_t start,
                        const PathEnds& ends, std::vector<Float3>* corners, std::vector<int32_t>* crossed,
                        int32_t* goalEntry);

// A path found face by face pulled through its own corridor can bend at a
// mesh vertex where a wider corridor of the same way round would run
// straight. From `startFace`, each corner of `points` (start to goal) is
// joined to the farthest later one that a straight walk over the faces
// reaches; true, with the faces' crossed edges and the face reached, when
// that dropped a corner (false: nothing shorter, or a walk lost its way).
bool StraightenCorridor(const NavMeshLayer& layer, int32_t startFace, const std::vector<Float3>& points,
                        std::vector<int32_t>* crossed, int32_t* endFace);

// The cell of a coordinate along one axis of a bucket grid, clamped to
// [0, n - 1]; NaN and far-away values land on the nearest border cell.
inline int32_t CellOf(float v, float min, float cell, int32_t n) {
  const float t = (v - min) / cell;
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<int32_t>(t);
}

// Where v lies within cell c of an axis, in 255ths of the cell, clamped
// to [0, 255] (NaN to 0). It never decreases as v grows: a face's bounds
// rounded outwards hold the steps of every point its bounds hold.
inline float CellSteps(float v, float min, float cell, int32_t c) {
  const float t = (v - (min + static_cast<float>(c) * cell)) * (255.0f / cell);
  return t >= 0.0f ? std::min(t, 255.0f) : 0.0f;
}

inline float Cross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// Whether (x, z) lies strictly inside the polygon of n corners seen from
// above (on no edge, so that no neighbour holds it too), whichever way
// the corners wind.
inline bool HoldsStrictlyXZ(const Float3* c, int32_t n, float x, float z) {
  if (n < 3) return false;
  int32_t above = 0, below = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = c[k];
    const Float3& b = c[k + 1 == n ? 0 : k + 1];
    const float side = Cross2(b.x - a.x, b.z - a.z, x - a.x, z - a.z);
    above += side > 0.0f ? 1 : 0;
    below += side < 0.0f ? 1 : 0;
  }
  return above == n || below == n;
}

// Whether point x of an edge's line lies between the edge's ends in x-z
// (within a ten-thousandth of the edge): a walk leaves a face over an edge
// in line with another (a corner on a straight side) only within that
// edge's own ends.
inline bool CrossesWithin(const Float3& x, const Float3& a, const Float3& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float length2 = dx * dx + dz * dz;
  if (length2 <= 0.0f) return false;
  const float along = (x.x - a.x) * dx + (x.z - a.z) * dz;
  return along >= -1e-4f * length2 && along <= (1.0f + 1e-4f) * length2;
}

// The world corners of a face's plain polygon into `out` (at most `max`);
// the count.
int32_t FaceCorners(const NavMeshLayer& layer, int32_t face, Float3* out, int32_t max);
// The same corners where they lie: in the index when it holds them, else
// made into `buffer`; `*count` of them.
const Float3* FaceCornersIn(const NavMeshLayer& layer, int32_t face, Float3* buffer, int32_t max, int32_t* count);
constexpr int32_t MaxFaceCorners = 64;

// The Newell normal of a polygon (length twice its area).
inline Float3 NewellNormal(const Float3* c, int32_t n) {
  Float3 normal{};
  for (int32_t k = 0; k < n; ++k) {
    const Float3& a = c[k];
    const Float3& b = c[(k + 1) % n];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  return normal;
}

// The edge range of a face: from the index's record where it holds the
// face (one cache line, not the layer's remap and face arrays).
struct FaceEdgeRange {
  int32_t first, count;
};
inline FaceEdgeRange EdgeRangeOf(const NavMeshLayer& layer, int32_t face) {
  const LayerSearchIndex* index = layer.searchIndex;
  if (index != nullptr && face < index->indexedFaces) {
    const LayerSearchIndex::FaceRecord& r = index->faceRecords[static_cast<size_t>(face)];
    return {r.firstEdge, r.edgeCount};
  }
  const NavFace& f = layer.Face(face);
  return {f.firstEdge, f.edgeCount};
}

// Winding of a face (from the index, or computed).
int32_t FaceWinding(const NavMeshLayer& layer, int32_t face);
// True when (x, z) lies inside the face's polygon in x-z (edges included).
bool FaceContainsXZ(const NavMeshLayer& layer, int32_t face, float x, float z);
// Height of the face's plane at (x, z) (mean height for degenerate faces).
float FaceHeightAt(const NavMeshLayer& layer, int32_t face, float x, float z);

// A portal of a corridor: its ends as seen in the direction of travel.
struct Portal {
  Float3 left, right;
  int32_t edge;  // corridor index, -1 for the ends
};

inline float Area(const Float3& o, const Float3& a, const Float3& b) {
  return Cross2(a.x - o.x, a.z - o.z, b.x - o.x, b.z - o.z);
}
inline bool SamePoint(const Float3& a, const Float3& b) { return LengthSquared(a - b) < 1e-10f; }

// Whether p lies within OnEdgeTolerance of the line through a and b (x-z),
// without a division: most portals are nowhere near the apex, and this
// tells them apart before OnSegmentXZ's exact test.
// In double, exact for float corners, and a tenth wider than the tolerance:
// it passes every point the exact test takes, whose own rounding is far
// below that.
inline bool OnPortalLine(const Float3& p, const Float3& a, const Float3& b) {
  const double ax = double(a.x) - p.x, az = double(a.z) - p.z, bx = double(b.x) - p.x, bz = double(b.z) - p.z;
  const double area = ax * bz - az * bx;
  const double ex = bx - ax, ez = bz - az;
  constexpr double wide = 1.1 * OnEdgeTolerance;
  return area * area <= wide * wide * (ex * ex + ez * ez);
}

// The shortest path through the portals (the first and the last are the
// path's ends, left == right): `add(point, portal)` for each corner, with
// the portal whose side made it (-1 for the ends).
template <class Add>
void PullThroughPortals(const std::vector<Portal>& portals, Add&& add) {
  Float3 apex = portals[0].left, left = portals[0].left, right = portals[0].right;
  size_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
  add(apex, -1);
  Float3 last = apex;
  // A side that would cross the other makes the other side's point the new
  // apex; the scan goes on from the portal after it.
  auto restartAt = [&](const Float3& point, size_t index, size_t* i) {
    apex = point, apexIndex = index;
    // Never the same corner twice in a row (a zero-length leg).
    if (!SamePoint(apex, last)) add(apex, static_cast<int32_t>(apexIndex));
    last = apex;
    left = right = apex, leftIndex = rightIndex = apexIndex;
    *i = apexIndex;
  };
  for (size_t i = 1; i < portals.size(); ++i) {
    const Float3& L = portals[i].left;
    const Float3& R = portals[i].right;
    // A portal through the apex (the path starts on it, or turns at one of
    // its ends) is passed already: it bounds neither side.
    if (i + 1 < portals.size() && OnPortalLine(apex, L, R) && OnSegmentXZ(apex, L, R)) continue;
    // Right side: R narrows the funnel when it lies left of apex->right.
    if (Area(apex, right, R) >= 0.0f) {
      if (!SamePoint(apex, right) && Area(apex, left, R) >= 0.0f) {
        restartAt(left, leftIndex, &i);
        continue;
      }
      right = R, rightIndex = i;
    }
    if (Area(apex, left, L) <= 0.0f) {
      if (!SamePoint(apex, left) && Area(apex, right, L) <= 0.0f) {
        restartAt(right, rightIndex, &i);
        continue;
      }
      left = L, leftIndex = i;
    }
  }
  const Float3 end = portals.back().left;
  if (!SamePoint(last, end)) add(end, -1);
}

// The point p of edge ab (x-z) with the least |from - p| + |p - aim|:
// where the line from `from` to `aim` crosses it (to aim's mirror image
// when both lie on one side), else the nearer end.
inline Float3 PortalPointToward(const Float3& from, const Float3& aim, const Float3& a, const Float3& b) {
  const float ex = b.x - a.x, ez = b.z - a.z;
  float tx = aim.x, tz = aim.z;
  const float sideFrom = Cross2(ex, ez, from.x - a.x, from.z - a.z);
  const float sideAim = Cross2(ex, ez, aim.x - a.x, aim.z - a.z);
  const float e2 = ex * ex + ez * ez;
  if (sideFrom * sideAim > 0 && e2 > 0) {
    // Mirrored over the edge's line.
    const float k = 2.0f * sideAim / e2;
    tx = aim.x + ez * k, tz = aim.z - ex * k;
  }
  const float dx = tx - from.x, dz = tz - from.z;
  const float denom = Cross2(ex, ez, dx, dz);
  float t;
  if (std::fabs(denom) > 1e-12f) {
    t = Cross2(from.x - a.x, from.z - a.z, dx, dz) / denom;
  } else {
    // Parallel: the point of the edge nearest where the path is.
    const float len2 = ex * ex + ez * ez;
    t = len2 > 0 ? ((from.x - a.x) * ex + (from.z - a.z) * ez) / len2 : 0.5f;
  }
  t = std::clamp(t, 0.0f, 1.0f);
  return a + (b - a) * t;
}

// Nearest point of segment ab to p, and the squared distance (3D).
Float3 ClosestOnSegment(const Float3& p, const Float3& a, const Float3& b, float* t = nullptr);
// Squared x-z distance between segments pq and ab.
float SegmentSegmentDistanceSqXZ(const Float3& p, const Float3& q, const Float3& a, const Float3& b,
                                 float* tOnPq = nullptr);

}  // namespace engine::navmesh
