/*
 * Turns a scene node into what the renderer needs to draw its surface: world bounds, a reflection
 * plane, distances and caster lists per view, and for grid surfaces a field of square cells with
 * ground heights. Bounds, plane and cells are worked out once, in the constructors, and the
 * per-view calls read them. For a grid, CollectInstances narrows the cells to those under the
 * frustum, tests each one, picks its level by distance and appends an instance to arrays that
 * several proxies can share. The mesh set builds the eight grids that such instances are drawn
 * with, using the same cell size, so that the square of every level spans one cell.
 */
#include "effects/surfaces/surface_proxies.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

constexpr LogSite kNotSurfaceMaterial(5, "surfaces", "the grid surface's material is not a rippling surface: {}");
constexpr LogSite kSeveralLayers(5, "surfaces", "the grid surface's material declares several surface layers: {}");
// The number in the text is written by hand and has to follow RippleInstanceArrays::PerLevel.
constexpr LogSite kLevelFull(5, "surfaces", "a grid level holds 1,024 instances; the view's other cells are not drawn");

// The flags of the ground probe: the two static-geometry layers' collision
// flags together with the picking set.
constexpr uint32_t kProbeFlags = 0x1ebfu;

// The point is a row vector with w = 1, and the result is not divided by w. FootprintRange passes
// an inverse matrix to go from clip space back to the world and divides there.
Vector4 ToClip(const Matrix4& m, const Float3& p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
          p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
}

// On each axis at most one of the two differences is positive, and 0 wins between the faces, so a
// point inside gives 0. For a box from 0 to 10 on x, x = 13 gives 3, x = -2 gives 2 and x = 4
// gives 0.
float DistanceToBoxSquared(const Float3& p, const SurfaceBox& box) {
  const float dx = std::max({box.minimum.x - p.x, 0.0f, p.x - box.maximum.x});
  const float dy = std::max({box.minimum.y - p.y, 0.0f, p.y - box.maximum.y});
  const float dz = std::max({box.minimum.z - p.z, 0.0f, p.z - box.maximum.z});
  return dx * dx + dy * dy + dz * dz;
}

float DistanceToBox(const Float3& p, const SurfaceBox& box) { return std::sqrt(DistanceToBoxSquared(p, box)); }

}  // namespace

bool BoxIntersectsSphere(const SurfaceBox& box, const Float3& centre, float radius) {
  // Written as a negated comparison so that a NaN radius is refused along with a negative one. A
  // radius of 0 still matches a centre inside the box or on its surface.
  if (BoxIsEmpty(box) || !(radius >= 0.0f)) return false;
  return DistanceToBox(centre, box) <= radius;
}

// The extents are inverted, so BoxIsEmpty holds until the first Include. A box of zeros would
// instead drag the world origin into every bounds built from it.
SurfaceBox EmptySurfaceBox() { return {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}; }

SurfaceView MakeSurfaceView(const Float3& position, const Float3& forward, float focal, float nearDistance,
                            float farDistance) {
  SurfaceView view;
  view.position = position;
  const Float3 f = Normalize(forward);
  // Straight up or down: x stays the right-hand axis.
  const Float3 side = Cross(Float3{0.0f, 1.0f, 0.0f}, f);
  // The cross product with world up vanishes when the view looks along y, and normalizing it would
  // divide by nearly zero.
  const Float3 r = LengthSquared(side) > 1.0e-12f ? Normalize(side) : Float3{1.0f, 0.0f, 0.0f};
  const Float3 u = Cross(f, r);
  const Float3 axes[3] = {r, u, f};
  Matrix4 look;
  for (int32_t c = 0; c < 3; ++c) {
    look.m[0][c] = axes[c].x;
    look.m[1][c] = axes[c].y;
    look.m[2][c] = axes[c].z;
    // The last row moves the view's position to the origin, measured along each of the three axes.
    look.m[3][c] = -Dot(axes[c], position);
  }
  Matrix4 projection;
  const float depth = farDistance - nearDistance;
  projection.m[0][0] = focal;
  projection.m[1][1] = focal;
  // Depth runs from 0 at the near distance to 1 at the far one. With near 1 and far 101 the two
  // terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101, which divided by w = 101 is 1.
  // FootprintRange relies on this range for its corners. Equal distances would divide by zero, so
  // they fall back to 1 and 0.
  projection.m[2][2] = depth != 0.0f ? farDistance / depth : 1.0f;
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = depth != 0.0f ? -nearDistance * farDistance / depth : 0.0f;
  projection.m[3][3] = 0.0f;
  view.viewProjection = look * projection;
  const Matrix4& m = view.viewProjection;
  // The third column yields clip z for a row vector, and clip z is 0 on the near plane and
  // positive beyond it.
  view.clipPlane = {m.m[0][2], m.m[1][2], m.m[2][2], m.m[3][2]};
  return view;
}

bool BoxInFrustum(const ViewFrustum& frustum, const SurfaceBox& box) {
  return !BoxIsEmpty(box) && FrustumMayContain(frustum, box.minimum, box.maximum);
}

bool IsBoxInView(const SurfaceView& view, const SurfaceBox& box) {
  return BoxInFrustum(ViewFrustumOf(view.viewProjection), box);
}

float VisibleDistance(const SurfaceView& view, const SurfaceBox& box) {
  return VisibleDistance(ViewFrustumOf(view.viewProjection), view.position, box);
}

float VisibleDistance(const ViewFrustum& frustum, const Float3& position, const SurfaceBox& box) {
  const float d = DistanceToBox(position, box);
  // The sign carries visibility, so a distance of 0 outside the view is raised to FLT_MIN first.
  // Minus zero would not compare below 0, and callers would take the box as visible.
  return BoxInFrustum(frustum, box) ? d : -std::max(d, FLT_MIN);
}

SurfaceBox NodeWorldBounds(const SceneNode& node) {
  SurfaceBox box = EmptySurfaceBox();
  for (const Float3& p : node.meshTriangles) box.Include(node.world.TransformPoint(p));
  // Without mesh points the box would stay inverted and fail every frustum test. Collapsed to the
  // node's position, it is a point that can still be seen.
  if (BoxIsEmpty(box)) box.minimum = box.maximum = node.world.GetTranslation();
  return box;
}

// Only layer 0 of the first item's material is looked up, so the layers and items after it do not
// affect the proxy's parameters or the grid's material check.
const MaterialEntry* NodeMaterial(const SceneNode& node) {
  if (!node.HasItems()) return nullptr;
  const SceneMaterial* material = node.items[static_cast<size_t>(node.firstItem)].material;
  return material != nullptr ? MaterialLibrary::Entry(material->layers[0]) : nullptr;
}

// ---------------------------------------------------------------------------
// SurfaceProxy

SurfaceProxy::SurfaceProxy(SceneNode* node) : node_(node) {
  if (node == nullptr) {
    bounds_ = SurfaceBox{};
    return;
  }
  // The bounds, parameters and plane are copies taken at this moment. Moving the node or changing
  // its material afterwards does not alter them.
  bounds_ = NodeWorldBounds(*node);
  if (const MaterialEntry* material = NodeMaterial(*node); material != nullptr && material->surface != nullptr) {
    parameters_ = *material->surface;
  }
  // The plane of the first mesh triangle; a node without one faces up
  // through the top of its bounds.
  planePoint_ = {BoxCentre(bounds_).x, bounds_.maximum.y, BoxCentre(bounds_).z};
  if (node->meshTriangles.size() >= 3) {
    const Float3 a = node->world.TransformPoint(node->meshTriangles[0]);
    const Float3 b = node->world.TransformPoint(node->meshTriangles[1]);
    const Float3 c = node->world.TransformPoint(node->meshTriangles[2]);
    const Float3 n = Cross(b - a, c - a);
    const float length = Length(n);
    // A degenerate triangle has no usable normal, so the upward plane set above stays. Normal and
    // point are replaced together, which keeps the point on the plane. The winding of the triangle
    // decides which side the normal faces.
    if (length > 1.0e-12f) {
      planeNormal_ = n * (1.0f / length);
      planePoint_ = a;
    }
  }
}

void SurfaceProxy::GetPlane(Float3* normal, Float3* point) const {
  if (normal != nullptr) *normal = planeNormal_;
  if (point != nullptr) *point = planePoint_;
}

bool SurfaceProxy::IsVisible(const SurfaceView& view) const {
  const SceneNode* node = node_.Get();
  return node != nullptr && !node->IsHidden() && IsBoxInView(view, bounds_);
}

void SurfaceProxy::AddCasters(const SurfaceView& view, float distance) {
  const SceneNode* node = node_.Get();
  if (view.casters == nullptr || node == nullptr) return;
  // The item number counts from 0 within the node and is not offset by the node's firstItem. All
  // items share the distance to the proxy's whole box, squared as the list expects, and the list
  // drops what exceeds its capacity.
  for (int32_t j = 0; j < node->itemCount; ++j) view.casters->Add(node_, j, distance * distance);
}

void SurfaceProxy::CountInView(const SurfaceView& view) {
  if (!InSlot(view.slot)) return;
  // The count rises whether or not the surface is visible, which also lowers Priority's result by
  // one. The flag is judged after counting: with maxViews 3, the first and second views leave it
  // set and the third clears it.
  counts_[view.slot] += 1;
  const float d = VisibleDistance(view, bounds_);
  if (d >= 0.0f && d <= ReflectionRange) AddCasters(view, d);
  flags_[view.slot] = counts_[view.slot] < parameters_.maxViews ? 1 : 0;
}

void SurfaceProxy::ResetViewCount(int32_t slot) {
  if (!InSlot(slot)) return;
  counts_[slot] = 0;
  flags_[slot] = 0;
}

// Gives the plain distance in every case, so the caller cannot tell from the result whether the
// surface is visible. Casters are added only when it is in view and within ReflectionRange, and
// each call adds them again.
float SurfaceProxy::GetVisibleDistance(const SurfaceView& view) {
  const float d = VisibleDistance(view, bounds_);
  if (d < 0.0f) return -d;
  if (d > ReflectionRange) return d;
  AddCasters(view, d);
  return std::fabs(d);
}

// ---------------------------------------------------------------------------
// GridSurfaceProxy

bool PhysicsGroundProbe(void*, const Float3& from, const Float3& to, float* hitY) {
  phx::QueryWorld* world = PhysicsScene::GetQueryWorld();
  if (world == nullptr) return false;
  phx::QueryFilter filter;
  filter.Init(0, 0, kProbeFlags, 0);
  phx::RayHit hit;
  // The height is written only on a hit, so on a miss the caller's value is left as it was.
  if (!world->CastSegment(Vector4{from.x, from.y, from.z, 1.0f}, Vector4{to.x, to.y, to.z, 1.0f}, filter, &hit) ||
      !hit.HasHit()) {
    return false;
  }
  *hitY = hit.position.y;
  return true;
}

// An index that does not fit the 16-bit field, or is below -1, becomes -1, and CacheMaterial then
// does nothing for this proxy. The base constructor has already set the bounds that BuildCells
// reads.
GridSurfaceProxy::GridSurfaceProxy(SceneNode* node, int32_t nodeIndex, GroundProbe probe, void* probeContext)
    : SurfaceProxy(node), nodeIndex_(static_cast<int16_t>(nodeIndex >= -1 && nodeIndex < 0x7fff ? nodeIndex : -1)) {
  BuildCells(probe, probeContext);
}

GridSurfaceProxy::~GridSurfaceProxy() {
  if (cells_ != nullptr) {
    // The cell counts are the only record of the array's length, so they must not change after
    // BuildCells.
    const int64_t count = static_cast<int64_t>(cellsX_) * cellsZ_;
    for (int64_t k = 0; k < count; ++k) platform::ReleaseVisibility(&cells_[k].visibility);
  }
  delete[] cells_;
}

int32_t GridSurfaceProxy::CellsAlong(float extent) {
  if (!std::isfinite(extent)) return 1;
  // In float up to the clamp: a huge extent never reaches the conversion.
  const float cells = std::floor(extent * InverseCellSize + 0.5f);
  if (!(cells >= 2.0f)) return 1;
  return cells >= static_cast<float>(MaxCellsPerSide) ? MaxCellsPerSide : static_cast<int32_t>(cells);
}

int32_t GridSurfaceProxy::LevelAt(float distance) {
  const float d = distance > 0.0f ? distance : 0.0f;  // NaN reads as 0
  // Each 128 units of distance drop one level, from 7 as the finest. A distance of 300 gives 7 - 2
  // = 5, and from 896 on the level is 0.
  const float level = 7.0f - std::floor(d * LevelsPerDistance);
  if (!(level > 0.0f)) return 0;
  return level >= 7.0f ? 7 : static_cast<int32_t>(level);
}

void GridSurfaceProxy::BuildCells(GroundProbe probe, void* probeContext) {
  const SurfaceBox& b = bounds_;
  // One non-finite bound discards them all. The grid then becomes a single cell at the origin, so
  // no NaN reaches the probe or the cell boxes.
  const bool finite = std::isfinite(b.minimum.x) && std::isfinite(b.minimum.z) && std::isfinite(b.maximum.x) &&
                      std::isfinite(b.maximum.z) && std::isfinite(b.minimum.y) && std::isfinite(b.maximum.y);
  gridMinX_ = finite ? b.minimum.x : 0.0f;
  gridMinZ_ = finite ? b.minimum.z : 0.0f;
  gridSizeX_ = finite ? b.maximum.x - b.minimum.x : 0.0f;
  gridSizeZ_ = finite ? b.maximum.z - b.minimum.z : 0.0f;
  cellsX_ = CellsAlong(gridSizeX_);
  cellsZ_ = CellsAlong(gridSizeZ_);
  const float minY = finite ? b.minimum.y : 0.0f;
  const float maxY = finite ? b.maximum.y : 0.0f;
  midHeight_ = (minY + maxY) * 0.5f;
  const int64_t cellCount = static_cast<int64_t>(cellsX_) * cellsZ_;
  cells_ = new (std::nothrow) SurfaceCell[static_cast<size_t>(cellCount)];
  if (cells_ == nullptr) {
    // With both counts at 0, CellAt returns null for any index, and FootprintRange refuses the
    // null array.
    cellsX_ = cellsZ_ = 0;
    return;
  }
  // Neighbouring cells share corners, so heights are probed per corner and not per cell: 3 by 2
  // cells need 12 probes instead of 24.
  const int32_t cornersX = cellsX_ + 1;
  const int32_t cornersZ = cellsZ_ + 1;
  float* heights = new (std::nothrow) float[static_cast<size_t>(cornersX) * cornersZ];
  uint8_t* hits = new (std::nothrow) uint8_t[static_cast<size_t>(cornersX) * cornersZ];
  if (heights == nullptr || hits == nullptr) {
    delete[] heights;
    delete[] hits;
    return;  // every cell stays without ground
  }
  auto at = [cornersX](int32_t i, int32_t j) { return static_cast<size_t>(j) * cornersX + i; };
  for (int32_t j = 0; j < cornersZ; ++j) {
    for (int32_t i = 0; i < cornersX; ++i) {
      const float x = static_cast<float>(i) * CellSize + gridMinX_;
      const float z = static_cast<float>(j) * CellSize + gridMinZ_;
      float y = NoGroundHeight;
      // The segment starts 1 above the bounds and ends ProbeDepth below them, so ground under the
      // surface is found even when the node itself is flat.
      const bool hit = probe != nullptr && probe(probeContext, Float3{x, maxY + 1.0f, z},
                                                 Float3{x, minY - ProbeDepth, z}, &y);
      heights[at(i, j)] = hit ? y : NoGroundHeight;
      hits[at(i, j)] = hit ? 1 : 0;
    }
  }
  constexpr float half = CellSize * 0.5f;
  for (int32_t j = 0; j < cellsZ_; ++j) {
    for (int32_t i = 0; i < cellsX_; ++i) {
      SurfaceCell& cell = cells_[static_cast<size_t>(j) * cellsX_ + i];
      cell.state = SurfaceCell::NoGround;
      // The cell's corners in the order the instances carry them.
      const size_t corner[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
      const size_t fillOrder[4] = {at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)};
      int32_t fill = -1;
      // The first corner with ground, in this fixed order, supplies the height for the corners
      // that missed.
      for (size_t k : fillOrder) {
        if (hits[k] != 0) {
          fill = static_cast<int32_t>(k);
          break;
        }
      }
      if (fill < 0) continue;
      const float fillHeight = heights[static_cast<size_t>(fill)];
      float low = FLT_MAX, high = -FLT_MAX, sum = 0.0f;
      for (int32_t k = 0; k < 4; ++k) {
        // Filled corners count as ground for the cells after this one.
        if (hits[corner[k]] == 0) {
          // The fill is written to the shared arrays, so ground spreads in loop order. In a row
          // where only corner 2 was hit, cell 0 stays without ground, cell 1 takes the height, and
          // cells 2 and 3 inherit it. Changing the loop order changes which cells are drawn.
          heights[corner[k]] = fillHeight;
          hits[corner[k]] = 1;
        }
        cell.corners[k] = heights[corner[k]];
        low = std::min(low, cell.corners[k]);
        high = std::max(high, cell.corners[k]);
        sum += cell.corners[k];
      }
      cell.state = SurfaceCell::NotDrawn;
      cell.centre = {static_cast<float>(i) * CellSize + half + gridMinX_, 0.25f * sum,
                     static_cast<float>(j) * CellSize + half + gridMinZ_};
      // The box is only as tall as the corner heights differ. Level ground gives zero height,
      // which BoxIsEmpty still accepts because it compares with <=.
      cell.boxMinimum = {cell.centre.x - half, low, cell.centre.z - half};
      cell.boxMaximum = {cell.centre.x + half, high, cell.centre.z + half};
      platform::RegisterVisibility(&cell.visibility, CellVisibilityKind, 0);
    }
  }
  delete[] heights;
  delete[] hits;
}

void GridSurfaceProxy::CacheMaterial() {
  const SceneNode* node = node_.Get();
  // 0xffff means not looked up yet. A node that is gone leaves it so, and the next collection
  // tries again.
  if (materialResourceId_ != 0xffff || nodeIndex_ < 0 || node == nullptr) return;
  const MaterialEntry* material = NodeMaterial(*node);
  if (material != nullptr && material->kind == RippleSurfaceMaterialKind) {
    materialResourceId_ = static_cast<uint16_t>(material->resourceId & 0xffff);
    if (materialResourceId_ == 0xffff) materialResourceId_ = 0xfffe;  // cached, whatever the id
    if (material->surface != nullptr && material->surface->surfaceLayers > 1) kSeveralLayers.Log({node->name.View()});
  } else {
    kNotSurfaceMaterial.Log({node->name.View()});
    materialResourceId_ = 0xfffe;  // warned once per proxy
  }
}

bool GridSurfaceProxy::FootprintRange(const SurfaceView& view, int32_t* i0, int32_t* i1, int32_t* j0,
                                      int32_t* j1) const {
  if (cells_ == nullptr) return false;
  // The x/z rectangle of the frustum's eight corners.
  Matrix4 inverse;
  // The function returns false here and below before all outputs are written, so callers may read
  // the four indices only after true.
  if (!Matrix4::Invert(&inverse, view.viewProjection)) return false;
  float minX = FLT_MAX, maxX = -FLT_MAX, minZ = FLT_MAX, maxZ = -FLT_MAX;
  for (int32_t k = 0; k < 8; ++k) {
    // Bit 0 of k picks the x side, bit 1 the y side and bit 2 the near or far plane, whose depths
    // are 0 and 1.
    const Vector4 c = ToClip(inverse, Float3{(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : 0.0f});
    if (!(std::fabs(c.w) > 1.0e-20f)) return false;
    const float x = c.x / c.w, z = c.z / c.w;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
  }
  // Cell ranges in float, clamped to the grid before conversion.
  auto range = [](float lo, float hi, float origin, int32_t cells, int32_t* first, int32_t* last) {
    // With the origin at 0 and 4 cells, a span from -5 to 37 gives -1 and 2, clamped to cells 0 to
    // 2. NaN fails the comparisons below and counts as a miss.
    const float a = std::floor((lo - origin) * InverseCellSize);
    const float b = std::floor((hi - origin) * InverseCellSize);
    if (!(b >= 0.0f) || !(a < static_cast<float>(cells))) return false;
    *first = a > 0.0f ? static_cast<int32_t>(a) : 0;
    *last = b < static_cast<float>(cells - 1) ? static_cast<int32_t>(b) : cells - 1;
    return *first <= *last;
  };
  return range(minX, maxX, gridMinX_, cellsX_, i0, i1) && range(minZ, maxZ, gridMinZ_, cellsZ_, j0, j1);
}

bool GridSurfaceProxy::CollectInstances(const SurfaceView& view, int32_t counts[8], RippleInstanceArrays* arrays,
                                        const int32_t* taken) {
  // Cleared before any early return, so a view that draws nothing still reports zero instances
  // with a result of true.
  for (int32_t l = 0; l < 8; ++l) counts[l] = 0;
  CacheMaterial();
  if (!InSlot(view.slot) || cells_ == nullptr) return true;
  float& nearest = nearestVisible_[view.slot];
  nearest = NoneVisible;
  const ViewFrustum frustum = ViewFrustumOf(view.viewProjection);
  int32_t i0, i1, j0, j1;
  if (!FootprintRange(view, &i0, &i1, &j0, &j1)) return true;
  // One pass: each cell's level is picked and its instance written at once;
  // a full level ends the view's collection there.
  float nearestSquared = NoneVisible * NoneVisible;
  bool full = false;
  for (int32_t j = j0; j <= j1 && !full; ++j) {
    SurfaceCell* row = &cells_[static_cast<size_t>(j) * cellsX_];
    for (int32_t i = i0; i <= i1; ++i) {
      SurfaceCell& cell = row[i];
      if (cell.state == SurfaceCell::NoGround) continue;
      // Only cells inside the footprint are reset. The others keep the state of the last
      // collection that reached them, and the state is shared by both view slots.
      cell.state = SurfaceCell::NotDrawn;
      const float D = Distance(cell.centre, view.position);
      if (D < MinDrawDistance) continue;
      const SurfaceBox box{cell.boxMinimum, cell.boxMaximum};
      // The footprint is an axis-aligned rectangle around the frustum, so for a turned view it
      // holds cells that lie outside and have to be rejected one by one.
      if (!BoxInFrustum(frustum, box)) continue;
      nearestSquared = std::min(nearestSquared, DistanceToBoxSquared(view.position, box));
      const int32_t level = LevelAt(D);
      cell.state = static_cast<uint8_t>(level);
      int32_t& count = counts[level];
      // Counts cover this proxy alone, while the position includes what earlier proxies wrote.
      // With 1,000 taken at a level, this proxy has room for 24 there.
      const int32_t at = (taken != nullptr ? taken[level] : 0) + count;
      if (at >= RippleInstanceArrays::PerLevel) {
        kLevelFull.Log();
        full = true;
        break;
      }
      arrays->instances[level][at] = {{cell.corners[0], cell.corners[1], cell.corners[2], cell.corners[3]},
                                      cell.boxMinimum.x, cell.boxMinimum.z};
      ++count;
    }
  }
  // Squared distances are compared in the loop so that one square root suffices. This is the
  // distance to the nearest cell's box, whereas the level is chosen from the cell's centre.
  nearest = nearestSquared < NoneVisible * NoneVisible ? std::sqrt(nearestSquared) : NoneVisible;
  return !full;
}

// ---------------------------------------------------------------------------
// RippleGridMeshSet

RippleGridMeshSet::RippleGridMeshSet(platform::RenderDevice* device) : device_(device) {
  if (device_ == nullptr) return;
  for (Level& level : levels_) level.query = device_->CreateSampleQuery();
}

RippleGridMeshSet::~RippleGridMeshSet() {
  for (Level& level : levels_) {
    ReleaseLevel(level);
    if (level.query != nullptr && device_ != nullptr) device_->ReleaseQuery(level.query);
    level.query = nullptr;
  }
}

// The query is kept, so Build can call this first and fill the same level again. The pending mark
// is cleared because it belonged to the released buffers.
void RippleGridMeshSet::ReleaseLevel(Level& level) {
  if (level.vertices != nullptr) platform::ReleaseDeviceBuffer(level.vertices);
  if (level.indices != nullptr) platform::ReleaseDeviceBuffer(level.indices);
  level.vertices = level.indices = nullptr;
  level.vertexCount = level.indexCount = 0;
  level.pending = 0;
}

bool RippleGridMeshSet::Build() {
  bool built = true;
  for (int32_t l = 0; l < Levels; ++l) {
    Level& level = levels_[l];
    ReleaseLevel(level);
    const auto vertexCount = static_cast<uint32_t>(VertexCount(l));
    const auto indexCount = static_cast<uint32_t>(TriangleCount(l) * 3);
    level.vertices = platform::CreateDeviceBuffer(device_, platform::VertexBufferKind, 0, 0, vertexCount,
                                                  sizeof(Vertex), nullptr);
    level.indices = platform::CreateDeviceBuffer(device_, platform::IndexBufferKind, 0, 0, indexCount,
                                                 sizeof(uint16_t), nullptr);
    void* vertices = level.vertices != nullptr ? level.vertices->Map(0) : nullptr;
    void* indices = level.indices != nullptr ? level.indices->Map(0) : nullptr;
    if (vertices == nullptr || indices == nullptr) {
      // Either buffer may have been mapped without the other, and a mapped one is unmapped before
      // its release. The loop then goes on, so one failed level does not stop the rest.
      if (vertices != nullptr) level.vertices->Unmap();
      if (indices != nullptr) level.indices->Unmap();
      ReleaseLevel(level);
      built = false;
      continue;
    }
    if (level.query != nullptr) level.query->Begin();
    BuildLevel(l, static_cast<Vertex*>(vertices), static_cast<uint16_t*>(indices));
    level.vertices->Unmap();
    level.indices->Unmap();
    // The counts are set only after the fill, so a level that failed keeps 0 for both.
    level.vertexCount = static_cast<int32_t>(vertexCount);
    level.indexCount = static_cast<int32_t>(indexCount);
    if (level.query != nullptr) {
      level.query->End();
      level.pending = 1;
    }
  }
  return built;
}

bool RippleGridMeshSet::IsPending() const {
  for (const Level& level : levels_) {
    // The mark shows that the query was ended at least once since the last release. It is not
    // cleared here, and each call asks the query anew.
    if (level.pending != 0 && level.query != nullptr && !level.query->IsUsable()) return true;
  }
  return false;
}

// The caller's arrays must hold VertexCount(level) vertices and three indices per triangle. Level
// 7 has 129 x 129 = 16,641 vertices, which 16-bit indices can address.
void RippleGridMeshSet::BuildLevel(int32_t level, Vertex* vertices, uint16_t* indices) {
  const int32_t n = 1 << level;
  // Cells per side times cell width is 16 at each level: 1 x 16 at level 0, 4 x 4 at level 2, 128
  // x 0.125 at level 7.
  const float c = static_cast<float>(1 << (7 - level)) * GridSurfaceProxy::BaseCellSize;
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t k = 0; k <= n; ++k) {
      Vertex& v = vertices[j * (n + 1) + k];
      v.x = static_cast<float>(j) * c;
      v.z = static_cast<float>(k) * c;
      // Odd vertices morph onto their even neighbour: the coarser level.
      v.morphX = v.x + ((j & 1) != 0 && level > 0 ? c : 0.0f);
      // At level 2, with cells 4 wide, the vertex at 4 morphs to 8, a vertex of level 1. The last
      // vertex of a side is even above level 0, so no target leaves the square.
      v.morphZ = v.z + ((k & 1) != 0 && level > 0 ? c : 0.0f);
    }
  }
  uint16_t* out = indices;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < n; ++k) {
      // Vertices run along z first, so a + 1 is the next one in z and b the same one a step
      // further in x. At level 1 the first square has a = 0 and b = 3, giving triangles 0, 1, 4
      // and 0, 4, 3.
      const auto a = static_cast<uint16_t>(k + (n + 1) * j);
      const auto b = static_cast<uint16_t>(k + (n + 1) * (j + 1));
      *out++ = a, *out++ = static_cast<uint16_t>(a + 1), *out++ = static_cast<uint16_t>(b + 1);
      *out++ = a, *out++ = static_cast<uint16_t>(b + 1), *out++ = b;
    }
  }
}

}  // namespace engine
