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
#include "platform/navmesh/navmesh_carve.h"
#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

// Number of threads whose t_hasContext is set. It is atomic because each thread changes it from
// its own create and destroy calls.
std::atomic<int32_t> g_contexts{0};
std::atomic<uint64_t> g_trims{0};
thread_local bool t_hasContext = false;

Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }
Vector4 V4(const Float3& v) { return {v.x, v.y, v.z, 0.0f}; }
// This is a signed distance as long as the plane's normal has unit length. The hull planes built
// below point outwards, so a point inside a shape gives zero or less for each of them.
float PlaneSide(const Vector4& plane, const Vector4& p) {
  return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// A distance rather than a ratio, since the normals are made unit length before it is used. The
// hull search, the flat box check and ContainsPoints share it, so a corner of a shape counts as
// inside that shape.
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
// Boundary edges of faces wound the same way run in opposite directions across a gap, so facing
// edges have a dot product near -1. This limit takes pairs whose directions differ by about 134
// degrees or more.
constexpr float kFacingCosine = -0.7f;

}  // namespace

// ---------------------------------------------------------------------------
// Memory

bool CreateThreadMemoryContext() {
  // A second call on the same thread changes nothing and returns false. Contexts do not nest: one
  // destroy ends the context however often create was called.
  if (t_hasContext) return false;
  t_hasContext = true;
  g_contexts.fetch_add(1);
  return true;
}

void DestroyThreadMemoryContext() {
  // Without this check a stray destroy would lower the count for a context held by another thread.
  if (!t_hasContext) return;
  t_hasContext = false;
  g_contexts.fetch_sub(1);
}

bool HasThreadMemoryContext() { return t_hasContext; }
int32_t ThreadMemoryContextCount() { return g_contexts.load(); }
// Only counts the call; no memory is released here. GenerateMesh and RunTraversalAnalysis call it
// when they run to their normal end, but not on their early returns.
void TrimMemory() { g_trims.fetch_add(1); }
uint64_t TrimCount() { return g_trims.load(); }

// ---------------------------------------------------------------------------
// Shapes

void ComputeBox(const Vector4* points, int32_t count, Vector4* lo, Vector4* hi) {
  *lo = {1e30f, 1e30f, 1e30f, 0.0f};
  *hi = {-1e30f, -1e30f, -1e30f, 0.0f};
  // With no points the box stays inside out (low 1e30, high -1e30), so a caller must not read an
  // empty set's box as a place.
  for (int32_t i = 0; i < count; ++i) {
    const Vector4& p = points[i];
    lo->x = std::min(lo->x, p.x), lo->y = std::min(lo->y, p.y), lo->z = std::min(lo->z, p.z);
    hi->x = std::max(hi->x, p.x), hi->y = std::max(hi->y, p.y), hi->z = std::max(hi->z, p.z);
  }
}

// Tries the plane through every three distinct points and keeps it when no point lies beyond it on
// one of its sides. The planes come out with outward normals, so n . p + w <= 0 means inside. A
// cube's 8 corners give 56 triples, of which 24 lie in a side, and those merge into 6 planes. An
// empty result means the points enclose no volume.
void BuildConvexHullPlanes(const Vector4* points, int32_t count, std::vector<Vector4>* planes) {
  planes->clear();
  std::vector<Vector4> distinct;
  for (int32_t i = 0; i < count; ++i) {
    // Repeated points would add triples without area and could carry a set past the four point
    // minimum below, or past the limit that switches to a box.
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
    // A box that is flat along one axis has no volume; the planes stay empty, as they do for a
    // flat hull.
    if (hi.x - lo.x <= kPlaneTolerance || hi.y - lo.y <= kPlaneTolerance || hi.z - lo.z <= kPlaneTolerance) return;
    *planes = {{1, 0, 0, -hi.x}, {-1, 0, 0, lo.x}, {0, 1, 0, -hi.y}, {0, -1, 0, lo.y}, {0, 0, 1, -hi.z}, {0, 0, -1, lo.z}};
    return;
  }
  // The search runs about the points' centre: far from the origin a plane's
  // offset is large, and the rounding of p . n + w for a point on the plane
  // would exceed the tolerance, so a true face would seem to have points on
  // both sides and be lost (and the same face, met through other corners,
  // would not be known again).
  double sum[3] = {0, 0, 0};
  for (const Vector4& p : distinct) sum[0] += p.x, sum[1] += p.y, sum[2] += p.z;
  const double centre[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
  // The subtraction is done in double and only the small difference is stored as float, which
  // keeps the digits the plane test needs.
  std::vector<Vector4> local;
  local.reserve(distinct.size());
  for (const Vector4& p : distinct)
    local.push_back({static_cast<float>(p.x - centre[0]), static_cast<float>(p.y - centre[1]),
                     static_cast<float>(p.z - centre[2]), 0.0f});
  std::vector<Vector4> found;  // planes about the centre
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      for (int32_t k = j + 1; k < n; ++k) {
        const Float3 a = F3(local[static_cast<size_t>(i)]);
        Float3 normal = Cross(F3(local[static_cast<size_t>(j)]) - a, F3(local[static_cast<size_t>(k)]) - a);
        const float length = Length(normal);
        // The length is twice the triangle's area. Three points in a line define no plane, and
        // dividing by their length would spoil the normal.
        if (length < 1e-6f) continue;
        normal = normal * (1.0f / length);
        Vector4 plane{normal.x, normal.y, normal.z, -Dot(normal, a)};
        bool above = false, below = false;
        for (const Vector4& p : local) {
          const float side = PlaneSide(plane, p);
          above |= side > kPlaneTolerance;
          below |= side < -kPlaneTolerance;
        }
        // Points on both sides mean that the plane cuts through the set, so it is no face of the
        // hull.
        if (above && below) continue;
        // Every point off the plane lies on the normal's side, so the normal points inwards and is
        // turned round. ContainsPoints relies on this direction.
        if (above) plane = {-plane.x, -plane.y, -plane.z, -plane.w};
        // A side with more than three points is met once for each triple in it. The four
        // coefficients are compared as a sum of differences, because rounding makes each triple's
        // plane slightly different.
        const bool known = std::any_of(found.begin(), found.end(), [&](const Vector4& q) {
          return std::fabs(q.x - plane.x) + std::fabs(q.y - plane.y) + std::fabs(q.z - plane.z) +
                     std::fabs(q.w - plane.w) <
                 1e-4f;
        });
        if (!known) found.push_back(plane);
      }
    }
  }
  // Moves the planes from the centre back to the caller's space: the normal stays and w becomes w
  // - n . centre. With the centre at x = 10, the local plane x = 1 (w = -1) gets w = -11, which is
  // the plane x = 11.
  for (const Vector4& q : found)
    planes->push_back({q.x, q.y, q.z,
                       static_cast<float>(q.w - (q.x * centre[0] + q.y * centre[1] + q.z * centre[2]))});
  // A closed solid needs at least four sides. A flat set passes neither side test above, so it
  // yields just its own plane, in one direction or both, and ends up here.
  if (planes->size() < 4) planes->clear();  // flat: no volume
}

NavConvexShape* CreateConvexShape() { return new NavConvexShape(); }

// A shape without volume is reported by false and left with no points and no planes, though its
// box is still set. The other users of a shape test for empty planes, so such a shape contains
// nothing and cuts nothing.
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

// Bit i of the result stands for points[i]. The mask has 32 bits, so points after the first 32 are
// not tested and a caller with more must ask in batches.
uint32_t ContainsPoints(const NavConvexShape& shape, const Vector4* points, int32_t count) {
  uint32_t mask = 0;
  // all_of over no planes is true, so without this return a shape without volume would contain
  // every point.
  if (shape.planes.empty()) return 0;
  for (int32_t i = 0; i < count && i < 32; ++i) {
    const bool inside = std::all_of(shape.planes.begin(), shape.planes.end(),
                                    [&](const Vector4& plane) { return PlaneSide(plane, points[i]) <= kPlaneTolerance; });
    if (inside) mask |= 1u << i;
  }
  return mask;
}

// Gives back the count that CreateConvexObject took on the shape.
NavConvexObject::~NavConvexObject() { ReleaseLibraryReference(shape); }

NavConvexObject* CreateConvexObject(int32_t value, NavConvexShape* shape) {
  auto* object = new NavConvexObject();
  object->value = value;
  // The object holds its own count, so the caller may release the shape once the object is made.
  AddLibraryReference(shape);
  object->shape = shape;
  return object;
}

// ---------------------------------------------------------------------------
// Generator input and the generator

NavGeneratorInput::~NavGeneratorInput() {
  // One count is released per entry. AddConvexShape takes one for each shape it appends, even for
  // the same shape twice; code that appends to objects directly must hand over a count in the same
  // way.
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

// An integer grid cell. VertexWelder uses it at the weld cell size to find corners, and SplitEdges
// uses it with y fixed at 0 for columns one unit wide.
struct CellKey {
  int32_t x, y, z;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
  size_t operator()(const CellKey& k) const {
    // The casts to unsigned make negative coordinates wrap in a defined way before the
    // multiplication.
    return (static_cast<size_t>(static_cast<uint32_t>(k.x)) * 73856093u) ^
           (static_cast<size_t>(static_cast<uint32_t>(k.y)) * 19349663u) ^
           (static_cast<size_t>(static_cast<uint32_t>(k.z)) * 83492791u);
  }
};

// Rounds to the nearest weld cell: 1.2344 becomes 1234. The clamp keeps the conversion to int32_t
// defined, at the price that coordinates beyond 2,000,000 units fall together in the last cell.
// The value must not be NaN, which the clamp would let through; GenerateMesh drops such corners
// first.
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

// The index is the code given to report in GenerateMesh, so the order of the texts must follow
// those codes. Code 0 is not used there, and an unknown code gives an empty text.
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

// A triangle that passed the tests. The cuts work on p, the positions as given, while the welded
// ids in corner serve to find which edges two triangles share.
struct Walkable {
  Float3 p[3];
  int32_t corner[3];
  uint32_t attribute;
  Float3 normal;
};

// A piece of a triangle after cutting. Its corners are the welder's ids until step 4 of
// GenerateMesh rewrites them in place as vertex indices of the layer.
struct CarveFace {
  std::vector<int32_t> corners;
  uint32_t attribute = 0;
  Float3 normal;
};

// The smaller index goes in the upper half, so the direction does not matter: (7, 3) and (3, 7)
// give the same key. Two neighbouring faces walk their shared edge in opposite directions and
// still meet under one key.
uint64_t EdgeKey(int32_t a, int32_t b) {
  const auto lo = static_cast<uint32_t>(std::min(a, b));
  const auto hi = static_cast<uint32_t>(std::max(a, b));
  return (static_cast<uint64_t>(lo) << 32) | hi;
}

float Axis(const Float3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

float TotalArea(const std::vector<CarvePolygon>& pieces) {
  float area = 0.0f;
  for (const CarvePolygon& p : pieces) area += std::fabs(CarveArea2(p));
  return area;
}
// Tells whether a cut removed anything. The number of pieces cannot tell, since a cut may return
// the same area in more polygons.
bool SameArea(const std::vector<CarvePolygon>& a, const std::vector<CarvePolygon>& b) {
  return std::fabs(TotalArea(a) - TotalArea(b)) <= 1e-7f;
}

// A cut that crosses a weld cell's border lands a rounding error away from
// the same cut made from the other face: this close, it is the same corner.
constexpr float kCutWeld = 1.0e-4f;
// A corner this close to another face's edge lies on it.
constexpr float kOnEdge = 1.5e-3f;
// Faces keep at most this many corners; larger pieces are split.
constexpr size_t kFaceCorners = 60;

// Corners welded on the weld grid: the given corners of the triangles, and
// the corners the cuts make.
class VertexWelder {
 public:
  // Returns the id of the corner already held in the point's cell, or a new id. The first corner
  // in a cell fixes its position, and later ones move to it. It also fixes the cut mark, so a cut
  // that lands on a given corner does not become a corner to split edges with.
  int32_t Weld(const Float3& p, bool cut) {
    const CellKey key{Quantise(p.x), Quantise(p.y), Quantise(p.z)};
    if (auto it = cells_.find(key); it != cells_.end()) return it->second;
    if (cut) {
      // Rounding can put nearly equal points in different cells: x = 0.00049 falls in cell 0 and x
      // = 0.00051 in cell 1. The 27 cells around the point are therefore searched, and the first
      // corner within kCutWeld is taken. Given corners skip this and weld by cell alone.
      for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dz = -1; dz <= 1; ++dz) {
            auto it = cells_.find(CellKey{key.x + dx, key.y + dy, key.z + dz});
            if (it != cells_.end() && LengthSquared(F3(positions_[static_cast<size_t>(it->second)]) - p) < kCutWeld * kCutWeld)
              return it->second;
          }
    }
    const auto id = static_cast<int32_t>(positions_.size());
    positions_.push_back(V4(p));
    cut_.push_back(cut ? 1 : 0);
    cells_.emplace(key, id);
    return id;
  }

  // Every cut corner that lies on an edge of a face (between its ends)
  // becomes a corner of that face, in order along the edge.
  void SplitEdges(std::vector<CarveFace>* faces) const {
    // Columns one unit wide in x and z, holding the cut corners. Height is left out of the key
    // because the distance test below works in all three axes.
    std::unordered_map<CellKey, std::vector<int32_t>, CellHash> grid;
    auto cellOf = [](float v) { return static_cast<int32_t>(std::clamp(std::floor(v), -2.0e9f, 2.0e9f)); };
    for (size_t i = 0; i < positions_.size(); ++i) {
      // Given corners stay out of the grid, so only corners made by a cut are ever added to
      // another face's edge.
      if (cut_[i] == 0) continue;
      grid[CellKey{cellOf(positions_[i].x), 0, cellOf(positions_[i].z)}].push_back(static_cast<int32_t>(i));
    }
    if (grid.empty()) return;
    std::vector<std::pair<float, int32_t>> on;
    std::vector<int32_t> corners;
    for (CarveFace& face : *faces) {
      corners.clear();
      const size_t n = face.corners.size();
      for (size_t k = 0; k < n; ++k) {
        const int32_t a = face.corners[k], b = face.corners[(k + 1) % n];
        corners.push_back(a);
        const Float3 pa = F3(positions_[static_cast<size_t>(a)]), pb = F3(positions_[static_cast<size_t>(b)]);
        const Float3 ab = pb - pa;
        const float length2 = LengthSquared(ab);
        // Too short to hold a corner between its ends, and the division below would fail at zero.
        // The start corner was already added, so the face keeps it.
        if (length2 < 1e-12f) continue;
        on.clear();
        // The range is widened by kOnEdge so that a corner just over a column's border is still
        // found. For an edge along x = 3, a corner at 2.9995 lies in column 2, and the search
        // starts at floor(2.9985) = 2.
        const int32_t x0 = cellOf(std::min(pa.x, pb.x) - kOnEdge), x1 = cellOf(std::max(pa.x, pb.x) + kOnEdge);
        const int32_t z0 = cellOf(std::min(pa.z, pb.z) - kOnEdge), z1 = cellOf(std::max(pa.z, pb.z) + kOnEdge);
        for (int32_t x = x0; x <= x1; ++x) {
          for (int32_t z = z0; z <= z1; ++z) {
            auto it = grid.find(CellKey{x, 0, z});
            if (it == grid.end()) continue;
            for (int32_t v : it->second) {
              if (v == a || v == b) continue;
              const Float3 pv = F3(positions_[static_cast<size_t>(v)]);
              const float t = Dot(pv - pa, ab) / length2;
              // t runs from 0 at the start corner to 1 at the end corner. Corners at or beyond the
              // ends are no split of this edge.
              if (t <= 1e-6f || t >= 1.0f - 1e-6f) continue;
              if (LengthSquared(pa + ab * t - pv) < kOnEdge * kOnEdge) on.emplace_back(t, v);
            }
          }
        }
        // The new corners must follow the walk from a to b. The neighbour sorts the same corners
        // from its own start and gets them in reverse, so both faces end up with the same short
        // edges and these can be paired.
        std::sort(on.begin(), on.end());
        for (const auto& [t, v] : on)
          if (corners.back() != v) corners.push_back(v);
      }
      // Replaced only after the whole loop, since the loop reads the old list by index.
      face.corners = corners;
    }
  }

  // The face without repeated corners, split into faces of at most
  // kFaceCorners corners; nothing when no area is left.
  void Keep(CarveFace face, std::vector<CarveFace>* out) const {
    std::vector<int32_t>& c = face.corners;
    // Welding can give neighbouring corners one id, which would make edges of no length. The list
    // is a ring, so the last corner is compared with the first as well.
    c.erase(std::unique(c.begin(), c.end()), c.end());
    while (c.size() > 1 && c.front() == c.back()) c.pop_back();
    if (c.size() < 3) return;
    CarvePolygon polygon;
    for (int32_t v : c) polygon.push_back(F3(positions_[static_cast<size_t>(v)]));
    if (std::fabs(CarveArea2(polygon)) < 1e-6f) return;
    while (c.size() > kFaceCorners) {
      // A convex polygon splits along any chord into two convex ones.
      CarveFace part = face;
      // The part takes corners 0 to 59 and the rest keeps corner 0 and everything from corner 59
      // on, so the chord between those two is an edge of both and links them later. A face of 70
      // corners gives one of 60 and one of 70 - 58 = 12; even 61 corners leave a triangle.
      part.corners.assign(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(kFaceCorners));
      out->push_back(part);
      c.erase(c.begin() + 1, c.begin() + static_cast<std::ptrdiff_t>(kFaceCorners) - 1);
    }
    out->push_back(std::move(face));
  }

  const std::vector<Vector4>& Positions() const { return positions_; }

 private:
  std::unordered_map<CellKey, int32_t, CellHash> cells_;
  // Runs in step with cut_: an id is an index into both, and cells_ maps a weld cell to that id.
  std::vector<Vector4> positions_;
  std::vector<uint8_t> cut_;
};

// The prisms by the x-z cells their boxes cover.
class PrismGrid {
 public:
  explicit PrismGrid(const std::vector<CarvePrism>& prisms) {
    if (prisms.empty()) return;
    minX_ = minZ_ = 1e30f;
    float maxX = -1e30f, maxZ = -1e30f;
    for (const CarvePrism& p : prisms) {
      minX_ = std::min(minX_, p.minX), minZ_ = std::min(minZ_, p.minZ);
      maxX = std::max(maxX, p.maxX), maxZ = std::max(maxZ, p.maxZ);
    }
    // Cells are 2 units wide, with at most 512 along an axis. A wider area stretches the cells
    // instead: 3000 units would need 1501 cells, so 512 cells of about 5.86 units are used. The
    // small factor on the size keeps the far border within the last cell.
    nx_ = std::clamp(static_cast<int32_t>((maxX - minX_) / kCell) + 1, 1, 512);
    nz_ = std::clamp(static_cast<int32_t>((maxZ - minZ_) / kCell) + 1, 1, 512);
    cellX_ = std::max(kCell, (maxX - minX_) / static_cast<float>(nx_) * 1.0001f);
    cellZ_ = std::max(kCell, (maxZ - minZ_) / static_cast<float>(nz_) * 1.0001f);
    cells_.resize(static_cast<size_t>(nx_) * static_cast<size_t>(nz_));
    for (size_t i = 0; i < prisms.size(); ++i) {
      const CarvePrism& p = prisms[i];
      ForCells(p.minX, p.minZ, p.maxX, p.maxZ, [&](size_t cell) { cells_[cell].push_back(static_cast<int32_t>(i)); });
    }
  }
  // The prisms whose cells meet the box, in ascending order.
  void Near(float x0, float z0, float x1, float z1, std::vector<int32_t>* out) const {
    out->clear();
    // With no prisms the grid has no cells and its cell counts are zero, so there is nothing to
    // look up.
    if (cells_.empty()) return;
    ForCells(x0, z0, x1, z1, [&](size_t cell) { out->insert(out->end(), cells_[cell].begin(), cells_[cell].end()); });
    // A prism that covers several cells is found several times; sorting brings the copies together
    // so they can be removed. The order also puts prisms of shapes before the boundary bands, as
    // they were added.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
  }

 private:
  static constexpr float kCell = 2.0f;
  // Calls `visit` with the index of every cell the box meets.
  template <class Visit>
  void ForCells(float x0, float z0, float x1, float z1, Visit visit) const {
    // Both ends of each range are included. Filling and looking up go through this one function,
    // so they agree on the order of the cells (all z of one x, then the next x).
    const int32_t ax = CellOf(x0, minX_, cellX_, nx_), bx = CellOf(x1, minX_, cellX_, nx_);
    const int32_t az = CellOf(z0, minZ_, cellZ_, nz_), bz = CellOf(z1, minZ_, cellZ_, nz_);
    for (int32_t x = ax; x <= bx; ++x)
      for (int32_t z = az; z <= bz; ++z) visit(static_cast<size_t>(x) * static_cast<size_t>(nz_) + static_cast<size_t>(z));
  }
  float minX_ = 0, minZ_ = 0, cellX_ = 1, cellZ_ = 1;
  int32_t nx_ = 0, nz_ = 0;
  std::vector<std::vector<int32_t>> cells_;
};

}  // namespace

// Works in four steps: choose and weld the walkable triangles, collect the prisms to cut away, cut
// each triangle, then write and link the faces. A mesh with one layer comes back on each path,
// also when no face is left or the layer's arrays cannot be reserved.
NavMeshData* GenerateMesh(const NavGeneratorInput& input, const NavGenerationGeometry& geometry) {
  uint32_t met = 0;  // bit c: code c was reported
  auto report = [&](uint32_t code) {
    // Each code is told once per mesh, so a level with thousands of walls gives one message and
    // not thousands.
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

  // 1. The walkable triangles, their corners welded.
  VertexWelder welder;
  std::vector<Walkable> walkable;
  const auto vertexCount = static_cast<int32_t>(geometry.vertices.size());
  for (const NavGenerationGeometry::Triangle& t : geometry.triangles) {
    // A face's index has to fit in the index bits of a face id, so the triangles beyond that
    // number are left out.
    if (walkable.size() >= static_cast<size_t>(IndexMask)) break;
    const int32_t c[3] = {t.corner0, t.corner1, t.corner2};
    // Must come before the corners are used to read the vertices.
    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) {
      report(1);
      continue;
    }
    Walkable w;
    for (int k = 0; k < 3; ++k) w.p[k] = F3(geometry.vertices[static_cast<size_t>(c[k])]);
    // One sum tests all nine coordinates: a NaN or an infinity in any of them makes the sum NaN or
    // infinite. Such a value would pass the comparisons below wrongly and has no weld cell.
    if (!std::isfinite(w.p[0].x + w.p[0].y + w.p[0].z + w.p[1].x + w.p[1].y + w.p[1].z + w.p[2].x + w.p[2].y + w.p[2].z)) {
      report(5);
      continue;
    }
    Float3 normal = Cross(w.p[1] - w.p[0], w.p[2] - w.p[0]);
    const float length = Length(normal);
    if (length < 1e-8f) {
      report(2);
      continue;
    }
    normal = normal * (1.0f / length);
    // The absolute value lets a triangle wound the other way count as floor too. A 45 degree ramp
    // gives 0.71 and is kept; a vertical wall gives 0 and is skipped.
    if (std::fabs(Dot(normal, up)) < kWalkableCosine) {
      report(3);
      continue;
    }
    for (int k = 0; k < 3; ++k) w.corner[k] = welder.Weld(w.p[k], false);
    // A thin triangle can have enough area and still lose a corner when two of its corners weld
    // into one.
    if (w.corner[0] == w.corner[1] || w.corner[1] == w.corner[2] || w.corner[0] == w.corner[2]) {
      report(2);
      continue;
    }
    w.attribute = static_cast<uint32_t>(t.attribute);
    // Only the stored normal is turned upwards; the corners keep their order. This lets step 4
    // compare the planes of two triangles that were wound differently.
    w.normal = Dot(normal, up) < 0.0f ? normal * -1.0f : normal;
    walkable.push_back(w);
  }

  // 2. What is cut away: the shapes and convex objects grown by the
  // walker's radius, and with a radius the band along every boundary edge
  // of the walkable triangles.
  const float radius = std::isfinite(input.settings.agentRadius) ? std::max(input.settings.agentRadius, 0.0f) : 0.0f;
  std::vector<CarvePrism> prisms;
  // Adds one grown prism for a shape. A shape without planes has no volume and cuts nothing, even
  // if it is in the input.
  auto addShape = [&](const NavConvexShape* shape) {
    if (shape == nullptr || shape->planes.empty()) return;
    std::vector<Float3> points;
    for (const Vector4& p : shape->points) points.push_back(F3(p));
    CarvePrism prism;
    if (MakeGrownPrism(points.data(), static_cast<int32_t>(points.size()), radius, shape->boxMin.y, shape->boxMax.y,
                       &prism))
      prisms.push_back(std::move(prism));
  };
  for (const NavConvexShape* shape : input.shapes) addShape(shape);
  for (const NavConvexObject* object : input.objects) addShape(object != nullptr ? object->shape : nullptr);
  // Prisms before this index come from shapes and objects, those after it from the boundary bands.
  // Only the first kind leads to report code 4.
  const size_t obstacleCount = prisms.size();
  if (radius > 0.0f) {
    // How many triangles use each edge. All must be counted before the next loop can tell a
    // border. The keys use welded corners, so two triangles that bring their own copies of a
    // vertex still share the edge.
    std::unordered_map<uint64_t, int32_t> uses;
    for (const Walkable& w : walkable)
      for (int k = 0; k < 3; ++k) ++uses[EdgeKey(w.corner[k], w.corner[(k + 1) % 3])];
    for (const Walkable& w : walkable) {
      for (int k = 0; k < 3; ++k) {
        // An edge used once is the border of the floor; one used by two or more triangles lies
        // inside it and gets no band.
        if (uses[EdgeKey(w.corner[k], w.corner[(k + 1) % 3])] != 1) continue;
        // The band reaches from kStepHeight below the lower end to the same height above the upper
        // end. For ends at heights 3.0 and 3.2 that is 2.5 to 3.7, so a floor one storey up or
        // down is not cut by this border.
        const Float3 ends[2] = {w.p[k], w.p[(k + 1) % 3]};
        CarvePrism prism;
        if (MakeGrownPrism(ends, 2, radius, std::min(ends[0].y, ends[1].y) - kStepHeight,
                           std::max(ends[0].y, ends[1].y) + kStepHeight, &prism))
          prisms.push_back(std::move(prism));
      }
    }
  }
  // The grid stores indices into prisms, so it is built once the list is complete.
  const PrismGrid grid(prisms);

  // 3. The pieces of each triangle outside them.
  std::vector<CarveFace> faces;
  // Each prism is subtracted from what the prisms before it left: pieces holds the current state,
  // next takes the result, and the two are swapped.
  std::vector<CarvePolygon> pieces, next;
  std::vector<int32_t> near;
  for (const Walkable& w : walkable) {
    pieces.assign(1, CarvePolygon{w.p[0], w.p[1], w.p[2]});
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min({Axis(w.p[0], a), Axis(w.p[1], a), Axis(w.p[2], a)});
      hi[a] = std::max({Axis(w.p[0], a), Axis(w.p[1], a), Axis(w.p[2], a)});
    }
    grid.Near(lo[0], lo[2], hi[0], hi[2], &near);
    bool cutByShape = false;
    for (int32_t i : near) {
      // Sharing a grid cell does not mean that the boxes meet, so the boxes are compared here. The
      // small slack in height keeps floors that lie exactly at a prism's top or bottom in the
      // test.
      const CarvePrism& prism = prisms[static_cast<size_t>(i)];
      if (prism.maxX < lo[0] || prism.minX > hi[0] || prism.maxZ < lo[2] || prism.minZ > hi[2] ||
          prism.maxY < lo[1] - 1e-4f || prism.minY > hi[1] + 1e-4f)
        continue;
      next.clear();
      for (const CarvePolygon& piece : pieces) SubtractPrism(piece, prism, &next);
      // The areas must be compared before the swap, while both states are at hand.
      if (static_cast<size_t>(i) < obstacleCount && !SameArea(pieces, next)) cutByShape = true;
      pieces.swap(next);
      if (pieces.empty()) break;
    }
    // Told for a triangle that lost any part to a shape, not just for one that vanished.
    if (cutByShape) report(4);
    for (CarvePolygon& piece : pieces) {
      CarveFace face;
      // Welded as cuts, but an untouched corner finds the id it got in step 1, because its
      // position is unchanged. Only corners that are really new carry the cut mark.
      for (const Float3& p : piece) face.corners.push_back(welder.Weld(p, true));
      face.attribute = w.attribute;
      face.normal = w.normal;
      faces.push_back(std::move(face));
    }
  }
  // Corners a cut made that lie on another face's edge become corners of
  // that edge too, so that the faces on either side share their edges.
  welder.SplitEdges(&faces);
  std::vector<CarveFace> kept;
  kept.reserve(faces.size());
  // Has to follow SplitEdges, which can add corners to a face: the limit on corners is applied to
  // the final lists.
  for (CarveFace& face : faces) welder.Keep(std::move(face), &kept);

  // 4. The layer: one face per piece, its edges linked to the one other
  // edge over the same corners.
  int32_t faceCount = 0, edgeCount = 0;
  // Counts first, so the arrays can be reserved at their exact size. Counting stops before a face
  // or edge index would no longer fit in an id, and the faces after that point are left out.
  for (const CarveFace& face : kept) {
    if (faceCount >= static_cast<int32_t>(IndexMask) ||
        edgeCount + static_cast<int32_t>(face.corners.size()) >= static_cast<int32_t>(IndexMask))
      break;
    ++faceCount;
    edgeCount += static_cast<int32_t>(face.corners.size());
  }
  if (faceCount == 0) report(7);
  // Only the corners the faces use (the cuts leave corners of the
  // triangles inside shapes without a face).
  std::vector<int32_t> renumber(welder.Positions().size(), -1);
  std::vector<Vector4> vertices;
  for (int32_t f = 0; f < faceCount; ++f) {
    // Vertices are numbered in the order the faces first use them, and -1 marks a corner not met
    // yet. From here on the corner lists of the counted faces hold indices into the layer's
    // vertices, which the edges below copy.
    for (int32_t& v : kept[static_cast<size_t>(f)].corners) {
      int32_t& to = renumber[static_cast<size_t>(v)];
      if (to < 0) {
        to = static_cast<int32_t>(vertices.size());
        vertices.push_back(welder.Positions()[static_cast<size_t>(v)]);
      }
      v = to;
    }
  }
  const auto nv = static_cast<int32_t>(vertices.size());
  layer->baseFaceCount = faceCount;
  layer->baseEdgeCount = edgeCount;
  layer->baseVertexCount = nv;
  layer->faceUserStride = 1;
  if (!layer->faces.Reserve(faceCount, sizeof(NavFace)) || !layer->edges.Reserve(edgeCount, sizeof(NavEdge)) ||
      !layer->vertices.Reserve(nv, sizeof(Vector4)) || !layer->faceUserData.Reserve(faceCount, 4) ||
      !layer->faceRemap.Reserve(faceCount, 4) || !layer->edgeRemap.Reserve(edgeCount, 4)) {
    // The counts were set before the arrays were known to exist; at zero, a reader of the layer
    // does not index into them.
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
  // With no vertices both pointers may be null, which memcpy does not allow even for zero bytes.
  if (nv > 0) std::memcpy(layer->vertices.data, vertices.data(), static_cast<size_t>(nv) * sizeof(Vector4));
  // Edges still waiting for a partner, from corner key to edge index.
  std::unordered_map<uint64_t, int32_t> open;
  open.reserve(static_cast<size_t>(edgeCount));
  std::unordered_set<uint64_t> linked;  // edges seen, to tell a third face
  // The face of each edge, written as the edges are made, so that a later partner can find the
  // face on the other side.
  std::vector<int32_t> edgeFace(static_cast<size_t>(edgeCount));
  int32_t firstEdge = 0;
  for (int32_t f = 0; f < faceCount; ++f) {
    const CarveFace& source = kept[static_cast<size_t>(f)];
    const auto n = static_cast<int32_t>(source.corners.size());
    layer->faceUserData.At<uint32_t>(f) = source.attribute;
    NavFace& face = layer->faces.At<NavFace>(f);
    face = NavFace{};
    face.firstEdge = firstEdge;
    face.edgeCount = static_cast<int16_t>(n);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t ei = firstEdge + k;
      edgeFace[static_cast<size_t>(ei)] = f;
      NavEdge& edge = layer->edges.At<NavEdge>(ei);
      edge = NavEdge{};
      edge.startVertex = source.corners[static_cast<size_t>(k)];
      edge.endVertex = source.corners[static_cast<size_t>((k + 1) % n)];
      const uint64_t key = EdgeKey(edge.startVertex, edge.endVertex);
      auto it = open.find(key);
      if (it == open.end()) {
        // An edge seen for the first time enters both sets. When three faces share an edge, the
        // first opens it, the second links to the first and closes it, and the third finds no open
        // edge but a known key: that is the case reported.
        if (!linked.insert(key).second) report(6);
        open.emplace(key, ei);
        continue;
      }
      const int32_t other = it->second;
      open.erase(it);  // a third face on the same edge stays unlinked
      NavEdge& twin = layer->edges.At<NavEdge>(other);
      const int32_t otherFace = edgeFace[static_cast<size_t>(other)];
      // Both sides are written together, so a link always leads back to where it came from. The
      // ids name layer 0, the only layer of this mesh.
      edge.oppositeEdge = other;
      edge.oppositeFace = MakeId(0, static_cast<uint32_t>(otherFace));
      twin.oppositeEdge = ei;
      twin.oppositeFace = MakeId(0, static_cast<uint32_t>(f));
      // The limit is about 0.8 degrees between the normals. Pieces of one triangle always pass,
      // since they carry the same normal.
      if (Dot(source.normal, kept[static_cast<size_t>(otherFace)].normal) > kCoplanarCosine) {
        edge.flags |= UserEdgeFlag;
        twin.flags |= UserEdgeFlag;
      }
    }
    firstEdge += n;
  }
  // Comes last because the index is built over the finished faces, edges and vertices.
  RebuildSearchIndex(layer);
  TrimMemory();
  return mesh;
}

// Deletes the layers but not the mesh object. The list is cleared so that no pointer to a deleted
// layer stays behind.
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
  // A null mesh gives a graph without sections, not a null graph.
  if (mesh == nullptr) return graph;
  auto* instance = new NavMeshInstanceObject(mesh);
  NavSection* section = MakeSectionObject(instance);
  AddMeshInstance(graph, instance, section, nullptr, 1);
  section->instance = nullptr;  // the graph holds copies of the layers
  // These two releases answer the two objects made above, so the function keeps no count of its
  // own once the graph is filled.
  ReleaseLibraryReference(section);
  ReleaseLibraryReference(instance);
  return graph;
}

int32_t GetSectionCount(const NavLibraryWorld* graph) {
  return graph != nullptr ? static_cast<int32_t>(GetLayerCount(graph->layerTable)) : 0;
}

NavMeshLayer* GetSection(const NavLibraryWorld* graph, int32_t index) {
  // A negative index is refused before the cast, which would turn -1 into 4294967295.
  return graph != nullptr && index >= 0 ? graph->layerTable.LayerAt(static_cast<uint32_t>(index)) : nullptr;
}

// The nearest point itself is dropped; use FindNearestFace to get it. The result is a face id made
// of layer and index, and callers here read any negative value as no face.
int32_t FindFace(const NavLibraryWorld* graph, const Vector4& point, const Vector4& extents) {
  if (graph == nullptr) return -1;
  NavPointQuery query;
  query.position = point;
  query.extents = extents;
  Vector4 out;
  return graph->query.FindNearest(query, &out);
}

// Walks from face to face over linked edges, taking the newest found first, and calls visit once
// for each face it reaches. A false from visit ends the walk. The marks cover every face of the
// graph and are allocated on each call, so the cost grows with the whole mesh even for a short
// walk.
void SearchFromFace(const NavLibraryWorld* graph, int32_t startFace, NavFaceKeyVisitor visit, void* context) {
  if (graph == nullptr || startFace < 0) return;
  const NavLayerTable& table = graph->layerTable;
  std::vector<std::vector<uint8_t>> seen(GetLayerCount(table));
  for (uint32_t l = 0; l < seen.size(); ++l) seen[l].assign(static_cast<size_t>(table.LayerAt(l)->FaceCount()), 0);
  std::vector<uint32_t> open{static_cast<uint32_t>(startFace)};
  // True only for the first sight of a face that exists. Ids outside the table are refused here,
  // so a wrong start face visits nothing. Faces are marked when they are put on the list, which
  // keeps one from being listed twice.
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
      // An id of all ones means that the edge has no neighbour: it is a border of the mesh.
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
  // The query's two vectors are the ends of the ray here, so extents holds the end point and not a
  // size.
  query.position = from;
  query.extents = to;
  NavRayHit hit;
  // On a miss the outputs are left as they were. On a hit the fraction runs from 0 at the start to
  // 1 at the end: from x = 2 to x = 10, a fraction of 0.25 gives x = 4.
  if (!graph->query.RaycastFaces(query, &hit) || hit.face < 0) return false;
  *hitPoint = {from.x + (to.x - from.x) * hit.fraction, from.y + (to.y - from.y) * hit.fraction,
               from.z + (to.z - from.z) * hit.fraction, 0.0f};
  *hitFace = hit.face;
  return true;
}

// Generated faces and added faces keep their words in two arrays, and the second starts again at
// zero. With 100 base faces and 2 words each, face 103 has words 6 and 7 of the added array. Do
// not hold the pointer across AddAnnotationEdges, which appends to that array.
uint32_t* FaceData(NavMeshLayer* layer, int32_t face) {
  const int32_t stride = layer->faceUserStride;
  if (stride <= 0 || face < 0 || face >= layer->FaceCount()) return nullptr;
  if (face >= layer->baseFaceCount) {
    const int32_t at = (face - layer->baseFaceCount) * stride;
    // The words are also checked against the array's count, since a face can exist without its
    // words.
    return at + stride <= layer->addedFaceUserData.count ? &layer->addedFaceUserData.At<uint32_t>(at) : nullptr;
  }
  const int32_t at = face * stride;
  return at + stride <= layer->faceUserData.count ? &layer->faceUserData.At<uint32_t>(at) : nullptr;
}

// ---------------------------------------------------------------------------
// Links

void InitLinkDescriptor(NavLinkDescriptor* descriptor) { *descriptor = NavLinkDescriptor{}; }

// Points 0 and 1 form the link's first segment, points 2 and 3 the second; AddLinks reads them in
// these pairs.
void SetLinkPoints(NavLinkDescriptor* descriptor, const Vector4 points[4], const Vector4& up) {
  for (int i = 0; i < 4; ++i) descriptor->points[i] = points[i];
  descriptor->up = up;
}

// Turns each link into two records, one for each direction. The graph is only searched here;
// AddAnnotationEdges is what changes it.
void AddLinks(NavLibraryWorld* graph, const NavLinkDescriptor* descriptors, int32_t count, float tolerance,
              std::vector<NavLinkEdgeRecord>* out) {
  // The search reaches further in height than sideways: a tolerance of 0.5 gives 1.5, 2.5 and 1.5.
  const Vector4 extents{tolerance + 1.0f, tolerance + 2.0f, tolerance + 1.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    const NavLinkDescriptor& d = descriptors[i];
    auto middle = [](const Vector4& a, const Vector4& b) {
      return Vector4{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 0.0f};
    };
    const int32_t faceA = FindFace(graph, middle(d.points[0], d.points[1]), extents);
    const int32_t faceB = FindFace(graph, middle(d.points[2], d.points[3]), extents);
    // A link with an end off the mesh adds no record, so the output can hold fewer than two
    // records per descriptor and its positions do not match theirs.
    if (faceA < 0 || faceB < 0) continue;
    for (int pass = 0; pass < 2; ++pass) {
      NavLinkEdgeRecord record;
      // Pass 0 takes points 0 and 1 and leads from face A to face B; pass 1 takes points 2 and 3
      // with the faces exchanged.
      record.a = d.points[pass * 2];
      record.b = d.points[pass * 2 + 1];
      record.c = d.up;
      record.words[0] = d.optionBits;
      record.words[1] = d.thirdOption;
      record.words[2] = static_cast<uint32_t>(pass == 0 ? faceA : faceB);
      record.words[3] = static_cast<uint32_t>(pass == 0 ? faceB : faceA);
      record.words[4] = static_cast<uint32_t>(d.id0);
      // Copies the float's bits unchanged into an integer word; a cast would round the value.
      std::memcpy(&record.words[5], &d.param0, 4);
      // The short fields hold just the low 16 bits of the face's index. The full ids, with their
      // layer, are in words 2 and 3.
      record.faceA = static_cast<uint16_t>(IdIndex(record.words[2]) & 0xffff);
      record.faceB = static_cast<uint16_t>(IdIndex(record.words[3]) & 0xffff);
      out->push_back(record);
    }
  }
}

// Appends one face per record to the graph's last layer and stores the link's id0 in its first
// user word. The last two arguments have no effect. When the layer is full or memory runs out it
// stops, and the faces added before remain.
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
      // Each added face gets exactly stride words, because FaceData finds them by multiplying. The
      // words after the first are filled with all ones.
      const uint32_t word = k == 0 ? records[i].words[4] : 0xffffffffu;
      layer->addedFaceUserData.Append(&word, 4);
    }
  }
}

void AddAnnotationEdgesWith(NavLibraryWorld* graph, const NavLinkEdgeRecord* records, int32_t count,
                            NavLibraryWorld* second, uint16_t limit, uint8_t flag, float) {
  AddAnnotationEdges(graph, records, count, limit, flag);
  // When both names mean the same graph, the records must not be added twice.
  if (second != nullptr && second != graph) AddAnnotationEdges(second, records, count, limit, flag);
}

// ---------------------------------------------------------------------------
// Traversal analysis

namespace {
// direction is the edge's horizontal direction at unit length, or zero for an edge without
// horizontal extent. A zero direction gives a dot product of 0 and so never counts as facing
// another edge.
struct BoundaryEdge {
  Float3 a, b, middle, direction;
};
}  // namespace

// Collects the border edges of all layers, then compares those within reach of each other and
// facing. For each such pair, every analyzer whose kind fits the height difference adds one
// annotation, so a pair can give several.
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
        // An edge with a neighbour is walked across already; just the open ones can be the side of
        // a gap, climb or drop.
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
  // Sorted by x so that the inner loop can stop early. With a reach of 3, an edge at x = 1 is
  // compared with later edges up to x = 4 and no further.
  std::sort(edges.begin(), edges.end(), [](const BoundaryEdge& x, const BoundaryEdge& y) { return x.middle.x < y.middle.x; });
  const float reach = std::max(context.values[2], 0.0f);
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size() && edges[j].middle.x - edges[i].middle.x <= reach; ++j) {
      const BoundaryEdge& p = edges[i];
      const BoundaryEdge& q = edges[j];
      const float dx = q.middle.x - p.middle.x, dz = q.middle.z - p.middle.z;
      // Being close in x is not enough: the distance is measured in x and z together, without
      // height, which is judged separately below.
      if (dx * dx + dz * dz > reach * reach || Dot(p.direction, q.direction) > kFacingCosine) continue;
      const float dy = q.middle.y - p.middle.y;
      for (const NavAnalyzer& analyzer : set.analyzers) {
        // The limit ends the whole analysis, with the annotations found so far.
        if (static_cast<int32_t>(annotations->items.size()) >= MaxAnnotations) return annotations;
        const bool step = std::fabs(dy) <= kStepHeight;
        bool match = false;
        bool lowerFirst = true;
        // Kinds 0 and 3 want the two edges at nearly one height, and the other four want more than
        // kStepHeight between them. An unknown kind matches nothing.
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
        // For kind 1 with q higher by 2, dy > 0 equals lowerFirst, so nothing is swapped and A is
        // p, the lower edge. For kind 4 with the same pair they differ, and A becomes q, the upper
        // edge. The other kinds keep the sorted order.
        const BoundaryEdge& A = swap ? q : p;
        const BoundaryEdge& B = swap ? p : q;
        NavAnnotation item;
        // The edges run in opposite directions, so taking both from a to b makes the four points
        // go round the gap without crossing.
        const Float3 points[4] = {A.a, A.b, B.a, B.b};
        for (int k = 0; k < 4; ++k) item.x[k] = points[k].x, item.y[k] = points[k].y, item.z[k] = points[k].z;
        item.fallClearance = item.riseClearance = std::fabs(dy);
        // The low 20 bits are the annotation's own index, so the key must be made before the item
        // is added.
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
  // The output is untouched when there is no value. It may be null to ask only whether there is
  // one.
  if (annotation.hasValue == 0) return false;
  if (value != nullptr) *value = annotation.value;
  return true;
}

// Casts from the centre along direction for the length radius: it is one line and not a circle.
// The unnamed arguments are ignored. No graph, or no face near the centre, counts as blocked.
int32_t QueryClearance(const NavLibraryWorld* graph, const Vector4& centre, const Vector4& direction, const Vector4&,
                       float, float radius) {
  if (graph == nullptr) return CastBlockedStatus;
  const int32_t face = FindFace(graph, centre, Vector4{0.5f, 2.0f, 0.5f, 0.0f});
  if (face < 0) return CastBlockedStatus;
  // Written as a negation so that NaN ends here too, together with zero and negative lengths;
  // nothing needs to be cast then.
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
  // Only the status is wanted, but the results were initialised and have to be freed.
  FreeCastResults(&results);
  return status;
}

// ---------------------------------------------------------------------------
// Auxiliary data

NavAuxiliaryData* CreateAuxiliaryData() { return new NavAuxiliaryData(); }

// Stores two floats for each generated face: its area, then the height of its centre along up.
// Layers follow one another without a mark, so face f of the first layer is at 2f and 2f + 1. The
// height scales with the length of up, which is not made unit length here.
void ComputeAuxiliaryData(const NavMeshData* mesh, NavAuxiliaryData* data, const NavAuxiliaryParameters& parameters) {
  data->parameter = parameters.parameter;
  data->up = parameters.up;
  // Cleared before the null check, so a null mesh leaves the new parameters and no values from an
  // earlier run.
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
      // Sums the triangles that fan out from corner 0, which is right for convex faces. A 4 by 3
      // rectangle gives 6 + 6 = 12.
      for (int32_t k = 1; k + 1 < n; ++k) area += Length(Cross(c[k] - c[0], c[k + 1] - c[0])) * 0.5f;
      // Both values are added even for a face without corners; leaving one out would shift the
      // values of all faces after it.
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
// Twelve floats for the four points and eight single words, 80 bytes in all. It has to match what
// SaveObject writes for an annotation, or LoadAnnotationSet refuses the data.
constexpr size_t AnnotationBytes = 20 * 4;

void Put(std::vector<uint8_t>* out, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), p, p + n);
}
// Written in the machine's own byte order. A reader with the other order sees a different magic
// word and refuses the data.
void PutU32(std::vector<uint8_t>* out, uint32_t v) { Put(out, &v, 4); }

struct ByteReader {
  const uint8_t* p;
  size_t left;
  bool Take(void* out, size_t n) {
    // A read gives all its bytes or none: on failure the target and the position stay as they
    // were. Comparing against the bytes left avoids forming a pointer past the end.
    if (n > left) return false;
    std::memcpy(out, p, n);
    p += n, left -= n;
    return true;
  }
};

}  // namespace

// Appends to the stream without clearing it. The class must fit the object's real type; if it does
// not, the cast gives null and false is returned with nothing written.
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
      // Written field by field, so padding in the struct does not reach the stream. The order is
      // repeated in LoadAnnotationSet and the size in AnnotationBytes; a new field must change all
      // three.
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
      // The count is the number of floats, not of faces: three faces give 6 values and 24 bytes.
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
  // The mesh gets a count for the caller before the container is released; in the other order it
  // could go away together with the container.
  AddLibraryReference(mesh);
  ReleaseLibraryReference(container);
  return mesh;
}

NavAnnotationSet* LoadAnnotationSet(const void* bytes, size_t size) {
  // Null bytes are treated as an empty input, so the first read fails and the result is null.
  ByteReader r{static_cast<const uint8_t*>(bytes), bytes != nullptr ? size : 0};
  uint32_t magic = 0, count = 0;
  if (!r.Take(&magic, 4) || magic != AnnotationMagic || !r.Take(&count, 4)) return nullptr;
  // Tested before anything is allocated, so a wrong count cannot ask for a huge array. The size
  // must match exactly: 3 annotations need 240 bytes after the 8 bytes of the head, and extra
  // bytes are refused too.
  if (count > static_cast<uint32_t>(MaxAnnotations) || r.left != static_cast<size_t>(count) * AnnotationBytes) return nullptr;
  auto* set = new NavAnnotationSet();
  set->items.resize(count);
  for (NavAnnotation& a : set->items) {
    uint32_t hasValue = 0;
    // The reads below cannot fail, because the length was compared with the count above; that is
    // why their results are not looked at.
    r.Take(a.x, 16), r.Take(a.y, 16), r.Take(a.z, 16);
    r.Take(&a.disabled, 4), r.Take(&a.fallClearance, 4), r.Take(&a.riseClearance, 4);
    r.Take(&a.userKey, 4), r.Take(&a.kind, 4), r.Take(&a.userData, 4), r.Take(&hasValue, 4), r.Take(&a.value, 4);
    // Any value other than zero becomes 1 in the narrower field, so high bits are not lost by
    // cutting the word down.
    a.hasValue = hasValue != 0 ? 1 : 0;
  }
  return set;
}

NavAuxiliaryData* LoadAuxiliaryData(const void* bytes, size_t size) {
  ByteReader r{static_cast<const uint8_t*>(bytes), bytes != nullptr ? size : 0};
  uint32_t magic = 0, count = 0;
  int32_t parameter = 0;
  Vector4 up;
  // The reads run left to right and stop at the first failure, so count is compared only once it
  // has been read. The object is made after all checks, and a refused input leaves nothing to
  // free.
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
