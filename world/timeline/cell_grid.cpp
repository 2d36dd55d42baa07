/*
 * Turns three gates and probes of the physics world into a box of cells, then hosts movers in it
 * as pieces that climb, fall or leave along a path. Build shapes the box; afterwards a cell
 * carries a marker (open, covered, outside) or the index of the piece holding it. Enter gives a
 * mover a piece, Advance alternates between choosing a cell (ClimbStep, FallStep) and walking to
 * it (WalkTowardCell), and Leave frees the piece. The mover's hostSlot and the piece's moverIndex
 * must name each other, which PieceOf checks. Step lowers the sweep whose level decides in Advance
 * when movers are caught and released.
 */
#include "world/timeline/cell_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/log.h"
#include "world/timeline/grid_probes.h"
#include "world/timeline/path_library.h"
#include "world/timeline/stable_random_table.h"

namespace engine {

namespace {

const LogSite g_noCells(5, "timeline", "cell grid {} has no cells: {}");
const LogSite g_gridFull(5, "timeline", "cell grid {} is full: the mover stays on the graph");

// Halves go down.
float RoundHalfDown(float v) {
  // Halves go toward minus infinity, not away from zero: 2.5 gives 2 and -2.5 gives -3, where
  // std::round would give 3 and -3. Build relies on this for the row counts and the centre column.
  const float f = std::floor(v);
  return v - f <= 0.5f ? f : std::ceil(v);
}

int32_t RoundToInt(float v) { return static_cast<int32_t>(RoundHalfDown(v)); }

Float3 NormalizedOrUp(const Float3& v) {
  const float l2 = LengthSquared(v);
  // The negated comparison also catches NaN, so a degenerate cross product yields up instead of a
  // division by zero.
  if (!(l2 >= kTimelineEpsilonSquared)) return {0.0f, 1.0f, 0.0f};
  return v * (1.0f / std::sqrt(l2));
}

// Turns v about +y by the angle, the sense of SignedAngleAboutUp.
Float3 TurnAboutUp(const Float3& v, float angle) {
  // A quarter turn takes +z to +x; y is left as it is.
  const float c = std::cos(angle), s = std::sin(angle);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// The point of segment a..b nearest to p, and its parameter.
Float3 NearestOnSegment(const Float3& p, const Float3& a, const Float3& b, float* t) {
  const Float3 d = b - a;
  const float l2 = LengthSquared(d);
  // A segment of no length gives parameter 0 and thus the point a, which avoids dividing by zero.
  float u = l2 > 0.0f ? Dot(p - a, d) / l2 : 0.0f;
  u = std::clamp(u, 0.0f, 1.0f);
  if (t != nullptr) *t = u;
  return a + d * u;
}

float MoveToward(float value, float target, float step) {
  const float d = target - value;
  // Within one step the target itself is returned, so the value lands on it exactly and cannot
  // swing around it from frame to frame.
  if (std::fabs(d) <= step) return target;
  return value + (d > 0.0f ? step : -step);
}

// State 7 is set with a move down and 8 when FallStep finds no further cell.
bool IsFallState(int32_t state) { return state == 7 || state == 8; }

// Bounds the loop in MoveAlong: a walk to a cell the mover already stands on uses up no time, so
// the time slice alone would not guarantee an end.
constexpr int32_t kMaxWalksPerMove = 256;

}  // namespace

// Builds a rigid frame whose x axis follows the direction and whose y axis is as near to up as
// that allows, then returns its inverse, which takes world points into the frame.
Matrix4 WorldToFrame(const Float3& origin, const Float3& direction) {
  Float3 x = direction;
  if (!(LengthSquared(x) >= kTimelineEpsilonSquared)) x = {1.0f, 0.0f, 0.0f};
  x = Normalize(x);
  // Removes from up its part along x, which makes the two perpendicular. If x is itself vertical
  // nothing is left, and the world z axis is used in place of up.
  Float3 y = Float3{0.0f, 1.0f, 0.0f} - x * x.y;
  if (!(LengthSquared(y) >= kTimelineEpsilonSquared)) y = Float3{0.0f, 0.0f, 1.0f} - x * x.z;
  y = Normalize(y);
  const Float3 z = Cross(x, y);
  Matrix4 frame;
  // Axes go in the rows and the origin in the last row, so only that row has 1 in its fourth
  // column.
  const Float3 rows[4] = {x, y, z, origin};
  for (int r = 0; r < 4; ++r) {
    frame.m[r][0] = rows[r].x;
    frame.m[r][1] = rows[r].y;
    frame.m[r][2] = rows[r].z;
    frame.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  Matrix4 inverse;
  Matrix4::AffineInverse(&inverse, frame);
  return inverse;
}

// Slots hold hosts through a base pointer. The dynamic cast gives null for an empty slot or
// another kind of host, so callers need a single null test.
CellGrid* CellGridOf(const TimelineSnapshot& snapshot, int32_t grid) {
  if (grid < 0 || static_cast<size_t>(grid) >= snapshot.grids.size()) return nullptr;
  return dynamic_cast<CellGrid*>(snapshot.grids[static_cast<size_t>(grid)].get());
}

int32_t TimelineSnapshot::AddGrid(const std::string& gridName, int32_t a, int32_t b, int32_t c, const Float3& params,
                                  int32_t limit, const phx::QueryWorld* world) {
  // The gates are checked before anything is made, so -1 means that the snapshot is unchanged.
  if (!ValidGate(a) || !ValidGate(b) || !ValidGate(c)) return -1;
  auto grid = std::make_unique<CellGrid>();
  grid->owner = owner;
  // Read before the grid is appended, when the size equals the slot it is about to get. PieceOf
  // compares this number with a mover's hostIndex.
  grid->gridIndex = static_cast<int32_t>(grids.size());
  grid->Build(*this, gridName, a, b, c, params, limit, world);
  grids.emplace_back(std::move(grid));
  const int32_t index = static_cast<int32_t>(grids.size() - 1);
  // Gate a alone is marked as hosted by the grid; b and c give it its shape, and c is also the
  // exit in ClimbStep.
  gates[static_cast<size_t>(a)].hostKind = kHostGrid;
  gates[static_cast<size_t>(a)].hostIndex = index;
  return index;
}

// With duplicate names the grid in the lowest slot wins; -1 when there is none.
int32_t TimelineSnapshot::FindGridByName(const std::string& gridName) const {
  for (size_t i = 0; i < grids.size(); ++i) {
    const CellGrid* g = CellGridOf(*this, static_cast<int32_t>(i));
    if (g != nullptr && g->name == gridName) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TimelineSnapshot::FindGridByGate(int32_t gate) const {
  for (size_t i = 0; i < grids.size(); ++i) {
    const CellGrid* g = CellGridOf(*this, static_cast<int32_t>(i));
    // A gate shared by several grids finds the one in the lowest slot, whichever of its three
    // roles the gate has there.
    if (g != nullptr && (g->gateA == gate || g->gateB == gate || g->gateC == gate)) return static_cast<int32_t>(i);
  }
  return -1;
}

void TimelineSnapshot::RefreshGrids() {
  for (MoverHostSlot& grid : grids)
    if (MoverHost* h = grid.get()) h->Refresh();
}

bool CellGrid::SameState(const CellGrid& o) const {
  // Pieces are compared by cell, mover, state and yaw alone, and the sweep by level, value and
  // key. The piece counts must be compared before std::equal, because it reads as many entries of
  // the other grid as this one has.
  return exitAtTop == o.exitAtTop && std::equal(stateSpeeds, stateSpeeds + 5, o.stateSpeeds) && gateA == o.gateA &&
         gateB == o.gateB && gateC == o.gateC && name == o.name && centreColumn == o.centreColumn && tag == o.tag &&
         sweepMode == o.sweepMode && userFlag == o.userFlag && gateSpan == o.gateSpan &&
         std::equal(dims, dims + 3, o.dims) && cells == o.cells && occupancy == o.occupancy &&
         coveredCells == o.coveredCells && pieces.size() == o.pieces.size() && columns == o.columns &&
         sweep.level == o.sweep.level && sweep.value == o.sweep.value && sweep.key == o.sweep.key &&
         std::equal(pieces.begin(), pieces.end(), o.pieces.begin(), [](const GridPiece& p, const GridPiece& q) {
           return p.cell == q.cell && p.moverIndex == q.moverIndex && p.state == q.state && p.yaw == q.yaw;
         });
}

// --- Geometry --------------------------------------------------------------------

Float3 CellGrid::CellToWorld(int32_t x, int32_t y, int32_t z, bool adjust) const {
  // There is no bounds check, so cells outside the box have a position too: CatchBySweep asks for
  // z = -1. Column 0 maps to its middle, as Build shifts the frame by half a cell.
  Float3 local{static_cast<float>(x) * cellSize.x, static_cast<float>(y) * cellSize.y,
               static_cast<float>(z) * cellSize.z};
  // A mover standing at its column's first cell behind the surface stands
  // on the surface: the cell's corner moves toward it by the offset left
  // over from whole cells.
  if (adjust) {
    const GridColumn* column = ColumnAt(x, y);
    if (column != nullptr && z == column->frontCount) local.z -= column->frontOffset;
  }
  return gridToWorld.TransformPoint(local);
}

CellIndex3 CellGrid::WorldToCell(const Float3& point) const {
  const Float3 l = worldToGrid.TransformPoint(point);
  const float coords[3] = {l.x, l.y, l.z};
  const float sizes[3] = {cellSize.x, cellSize.y, cellSize.z};
  int32_t out[3];
  // Each axis is cut to a whole cell and clamped to the box, so a far point gives the nearest edge
  // cell: with cells of 0.5, 1.7 falls in cell 3 and -0.2 in cell 0. An axis without cells gives
  // -1.
  for (int a = 0; a < 3; ++a) {
    if (dims[a] <= 0) {
      out[a] = -1;
      continue;
    }
    double v = sizes[a] > 0.0f ? std::trunc(static_cast<double>(coords[a]) / sizes[a]) : 0.0;
    // Clamping would let NaN through, and converting it to an integer is undefined; such a
    // coordinate becomes cell 0.
    if (!std::isfinite(v)) v = 0.0;
    out[a] = static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(dims[a] - 1)));
  }
  return {out[0], out[1], out[2]};
}

// --- Build ---------------------------------------------------------------------------

void CellGrid::Build(const TimelineSnapshot& snapshot, const std::string& gridName, int32_t a, int32_t b, int32_t c,
                     const Float3& params, int32_t limit, const phx::QueryWorld* world) {
  // The order of the passes matters. The rays set cells and front counts, the front cut raises the
  // counts, and the slopes read them before the ledge clears those of the top row. The climbing
  // lane is opened after the cuts so that they cannot close it, and covered cells are marked last
  // because MarkCovered looks for cells still closed.
  name = gridName;
  gateA = a;
  gateB = b;
  gateC = c;
  if (!snapshot.ValidGate(a) || !snapshot.ValidGate(b) || !snapshot.ValidGate(c)) {
    g_noCells.Log({name, "a gate is missing"});
    return;
  }
  const Gate& A = snapshot.gates[a];
  const Gate& B = snapshot.gates[b];
  const Gate& C = snapshot.gates[c];
  const float depthOffset = owner != nullptr ? owner->GridDepthOffset() : 0.5f;
  const float heightOffset = owner != nullptr ? owner->GridHeightOffset() : 0.5f;

  // Frame and bounds.
  const Float3 origin{C.endB.x, B.endA.y, C.endB.z};
  // The frame starts below C.endB at the height of B.endA, with x running along gate C. Heights in
  // it are therefore measured from the foot gate.
  worldToGrid = WorldToFrame(origin, C.endA - C.endB);
  float minX = FLT_MAX, maxX = -FLT_MAX, minZ = FLT_MAX, maxZ = -FLT_MAX;
  for (const Float3& p : {A.endA, A.endB, B.endA, B.endB, C.endA, C.endB}) {
    const Float3 l = worldToGrid.TransformPoint(p);
    minX = std::min(minX, l.x);
    maxX = std::max(maxX, l.x);
    minZ = std::min(minZ, l.z);
    maxZ = std::max(maxZ, l.z);
  }
  const float hTop = worldToGrid.TransformPoint(C.endB).y;

  // Centre probe: a body there as wide as it is widens the grid.
  float w = 0.0f;
  const Float3 centre{(A.endA.x + C.endB.x) * 0.5f, B.endA.y, (A.endA.z + C.endB.z) * 0.5f};
  Float3 lo, hi;
  // A hit gives the larger of the body's two horizontal sizes; without one w stays 0, and
  // MarkCovered is skipped later.
  if (ProbeHitBounds(world, centre, kGridProbeDirection, kGridProbeLength, GridProbe::Cover, &lo, &hi))
    w = std::max(hi.x - lo.x, hi.z - lo.z);
  hasProbeHit = w > 0.0f ? 1 : 0;

  // Kept from before the widening below, since MovePiece scales its turn by the distance between
  // the gates and not by the width of the box.
  gateSpan = maxX - minX;
  float width = gateSpan;
  if (width < w) {
    // The frame moves by half the excess: a body 6 wide over gates spanning 4 moves it by 1 and
    // makes the box 6 wide.
    worldToGrid.Translate(kGridCentringDirection * ((w - width) * 0.5f), MatrixOrder::World);
    width = w;
  }
  const float depth = std::min(maxZ - minZ, kGridMaxDepth);
  // At least half of params.y, the height of one row, so a top gate close to the foot still leaves
  // a row to stand in.
  const float height = std::max(hTop - heightOffset, params.y * 0.5f);
  extent = {width, height, depth};

  // A zero, negative or NaN size would reach the divisions and integer conversions in fit; such a
  // grid is left without cells instead.
  const bool finiteSizes = std::isfinite(params.x) && std::isfinite(params.y) && std::isfinite(params.z) &&
                           params.x > 0.0f && params.y > 0.0f && params.z > 0.0f && std::isfinite(width) &&
                           std::isfinite(height) && std::isfinite(depth);
  dims[0] = dims[1] = dims[2] = 0;
  cellSize = {0.0f, 0.0f, 0.0f};
  if (finiteSizes) {
    // Rounds the number of steps up and shrinks the cell to match, so cells fill the length
    // exactly and are no larger than asked: length 5 with step 2 gives 3 cells of about 1.67.
    // Length 0 gives size 0 and no cells.
    const auto fit = [](float length, float step, float* size) {
      *size = length / std::max(std::ceil(length / step), 1.0f);
      return *size > 0.0f ? RoundToInt(length / *size) : 0;
    };
    dims[0] = fit(width, params.x, &cellSize.x);
    // Rows are half of params.y high, and one more is added for the top ledge: height 5 with
    // params.y 2 gives 5 + 1 rows.
    dims[1] = fit(height, params.y * 0.5f, &cellSize.y) + 1;
    dims[2] = fit(depth, params.z, &cellSize.z);
    // Counted in 64 bits so that the product of large dimensions does not overflow before the
    // limit is tested; a cell takes two bytes.
    const int64_t n = static_cast<int64_t>(dims[0]) * dims[1] * dims[2];
    if (dims[0] < 0 || dims[2] < 0 || n * 2 > kGridStreamBytes) {
      g_noCells.Log({name, "more cells than the checksum stream carries"});
      dims[0] = dims[1] = dims[2] = 0;
    }
  } else {
    g_noCells.Log({name, "the sizes are not positive and finite"});
  }

  Matrix4::AffineInverse(&gridToWorld, worldToGrid);
  // The shift puts x on the middle of a column and moves z by the depth offset. It is applied to
  // gridToWorld in the grid's own axes, so worldToGrid is inverted from it again; otherwise
  // WorldToCell and CellToWorld would disagree.
  gridToWorld.Translate({minX + cellSize.x * 0.5f, 0.0f, depthOffset}, MatrixOrder::Local);
  Matrix4::AffineInverse(&worldToGrid, gridToWorld);
  // Five columns give 2.5, rounded down to 2, and a single column gives 0.5, rounded down to 0,
  // which keeps the lane inside the box.
  centreColumn = RoundToInt(static_cast<float>(dims[0]) * 0.5f);

  const size_t n = static_cast<size_t>(dims[0]) * dims[1] * dims[2];
  // Cells that no step opens stay closed.
  cells.assign(n, kCellOutside);
  occupancy.assign(n, 0);
  coveredCells.assign(n, 0);
  columns.assign(static_cast<size_t>(dims[0]) * dims[1], GridColumn{});
  sweep.settledHeights.assign(static_cast<size_t>(dims[0]) * dims[2], 0);
  // An empty grid still gets its entry point, and the passes below can count on at least one cell.
  if (n == 0) {
    entryPoint = CellToWorld(centreColumn, 0, 0, true);
    return;
  }

  FillByRays(limit, world);

  // Front cut: cells in front of the planes through the foot and top gates.
  const Float3 f = NormalizedOrUp(Cross(C.endA - B.endA, B.endB - B.endA));
  // The four ends of gates B and C need not lie in one plane, so the front is split into two
  // triangles: f is normal to the one through B.endA, B.endB and C.endA, g to the one through
  // B.endB, C.endA and C.endB.
  const Float3 g = NormalizedOrUp(Cross(C.endA - B.endB, C.endB - B.endB));
  for (int32_t x = 0; x < dims[0]; ++x)
    for (int32_t y = 0; y < dims[1]; ++y)
      for (int32_t z = 0; z < dims[2]; ++z) {
        const Float3 p = CellToWorld(x, y, z, true);
        GridColumn* column = ColumnAt(x, y);
        if ((Dot(p - B.endA, f) < 0.0f || Dot(p - B.endB, g) < 0.0f) && z >= column->frontCount) {
          Put(x, y, z, kCellOutside);
          // Walking inward, the front follows the last cell closed. Its offset is dropped because
          // the surface now lies on a cell border and no longer where the ray hit.
          column->frontCount = z + 1;
          column->frontOffset = 0.0f;
        }
      }

  // Slopes of the surface between rows.
  for (int32_t x = 0; x < dims[0]; ++x) {
    for (int32_t y = 0; y + 1 < dims[1]; ++y) {
      const GridColumn* c0 = ColumnAt(x, y);
      const GridColumn* c1 = ColumnAt(x, y + 1);
      const float s0 = static_cast<float>(c0->frontCount) * params.z + c0->frontOffset;
      const float s1 = static_cast<float>(c1->frontCount) * params.z + c1->frontOffset;
      ColumnAt(x, y)->slope = AngleBetweenVectors(kGridProbeDirection, {0.0f, params.y * 0.5f, s0 - s1});
    }
    // The top row has no row above to measure against and takes the slope of the row below; a
    // single row counts as 0.
    ColumnAt(x, dims[1] - 1)->slope = dims[1] > 1 ? ColumnAt(x, dims[1] - 2)->slope : 0.0f;
  }

  // Top ledge.
  const int32_t top = dims[1] - 1;
  for (int32_t x = 0; x < dims[0]; ++x) {
    // The ledge lies above the surface, so its front is the first cell whatever the rays found in
    // that row.
    ColumnAt(x, top)->frontCount = 0;
    for (int32_t z = 0; z < dims[2]; ++z) {
      Put(x, top, z, kCellOpen);
      // The ledge grows inward from the front and ends where it touches usable ground: the cell
      // below, the one below and in front, or the ledge cell in front.
      if (IsUsable(x, top - 1, z) || IsUsable(x, top - 1, z - 1) || IsUsable(x, top, z - 1)) break;
    }
  }

  // Side cut.
  const Float3 h = NormalizedOrUp(Cross(C.endA - B.endA, A.endA - B.endA));
  // h is normal to the plane through B.endA, C.endA and A.endA, k to the one through the second
  // ends of the three gates. Cells on the positive side of either lie beyond the sides.
  const Float3 k = NormalizedOrUp(Cross(A.endB - B.endB, C.endB - B.endB));
  for (int32_t x = 0; x < dims[0]; ++x)
    for (int32_t y = 0; y < dims[1]; ++y)
      for (int32_t z = 0; z < dims[2]; ++z) {
        const Float3 p = CellToWorld(x, y, z, true);
        if (Dot(p - B.endA, h) > 0.0f || Dot(p - B.endB, k) > 0.0f) Put(x, y, z, kCellOutside);
      }

  // Climbing lane: the bottom row behind the surface and one cell at the
  // surface in every other row.
  for (int32_t y = 0; y < dims[1]; ++y) {
    GridColumn* column = ColumnAt(centreColumn, y);
    if (column == nullptr) break;
    // A surface at the very back would put the lane's cell just outside the box: with 4 layers a
    // front of 4 becomes 3.
    if (column->frontCount == dims[2]) --column->frontCount;
    if (y == 0) {
      for (int32_t z = std::max(column->frontCount, 0); z < dims[2]; ++z) Put(centreColumn, y, z, kCellOpen);
    } else {
      Put(centreColumn, y, column->frontCount, kCellOpen);
    }
  }

  if (hasProbeHit) MarkCovered(world);
  entryPoint = CellToWorld(centreColumn, 0, 0, true);
}

// One probe from the foot of the centre column chooses the filling: without a back face within the
// grid's height the open space is a ramp, with one it is measured cell by cell. The surface pass
// then closes what lies in front, so it has to come second.
void CellGrid::FillByRays(int32_t limit, const phx::QueryWorld* world) {
  const float depthOffset = owner != nullptr ? owner->GridDepthOffset() : 0.5f;
  const GridProbe surface = GridProbe::Surface;
  float t = 0.0f;
  if (!ProbeBackFace(world, CellToWorld(centreColumn, 0, 0, true), extent.y, surface, &t)) {
    // No roof: a ramp from the top row at the surface down to one row at
    // the back.
    int32_t r = 0;
    // Up to two layers at the back are kept one row high: depth 6 with limit 5 gives r = 1 and m =
    // 5. A limit below 1 keeps none.
    if (limit >= 1) r = std::clamp(dims[2] - limit, 0, 2);
    const int32_t m = dims[2] - r;
    for (int32_t z = 0; z < dims[2]; ++z) {
      int32_t rows = 1;
      if (z < m && m > 1) {
        // With 8 rows and m = 5, the layers z = 0 to 4 get 7, 7, 6, 4 and 2 rows. The cap one
        // below the row count leaves the top row to the ledge.
        const float f = std::trunc(static_cast<float>(dims[1]) * static_cast<float>(m - z) / static_cast<float>(m - 1));
        if (f >= 1.0f) rows = static_cast<int32_t>(std::min(static_cast<float>(dims[1] - 1), f));
      }
      for (int32_t x = 0; x < dims[0]; ++x)
        for (int32_t y = 0; y < std::min(rows, dims[1]); ++y) Put(x, y, z, kCellOpen);
    }
  } else {
    for (int32_t x = 0; x < dims[0]; ++x)
      for (int32_t z = 0; z < dims[2]; ++z) {
        const Float3 from = CellToWorld(x, 0, z, true) + kGridProbeDirection * kGridProbeLift;
        // No roof above this floor cell, so the cells over it stay closed.
        if (!ProbeBackFace(world, from, extent.y, surface, &t)) continue;
        // Adding a half and then rounding halves down amounts to rounding up: with cells 1 high, a
        // hit at 2.0 gives 2 rows and one at 2.2 gives 3.
        const int32_t rows = std::min(RoundToInt(t / cellSize.y + 0.5f), dims[1]);
        for (int32_t y = 0; y < rows; ++y) Put(x, y, z, kCellOpen);
      }
  }
  // Surface: cells in front of it are closed.
  const Float3 zAxis = LocalZ();
  for (int32_t x = 0; x < dims[0]; ++x)
    for (int32_t y = 0; y < dims[1]; ++y) {
      const Float3 from = CellToWorld(x, y, 0, true) - zAxis * cellSize.z + kGridProbeDirection * kGridProbeLift;
      if (!ProbeFrontFace(world, from, zAxis, extent.z, surface, &t)) continue;
      const float v = t + depthOffset;
      // With cells 0.8 deep, v = 2.0 gives k = 2: layers 0 and 1 are closed, the front is 2, and
      // the 0.4 left over becomes the offset that CellToWorld takes off at the front cell.
      const int32_t k = static_cast<int32_t>(std::trunc(v / cellSize.z));
      GridColumn* column = ColumnAt(x, y);
      column->frontCount = std::max(k, 0);
      if (k > 0) {
        for (int32_t z = 0; z < std::min(k, dims[2]); ++z) Put(x, y, z, kCellOutside);
        column->frontOffset = v - static_cast<float>(k) * cellSize.z;
      }
    }
}

// Marks closed cells behind the surface that lie under the cover; cells already open stay open.
// The marks are kept in coveredCells beside the cells themselves, because a piece overwrites the
// cell's value and the mark has to be restored once it leaves.
void CellGrid::MarkCovered(const phx::QueryWorld* world) {
  const GridProbe cover = GridProbe::Cover;
  float t = 0.0f;
  // The cover is looked for from the cells' own corners: the surface
  // correction places movers, not the probes.
  for (int32_t x = 0; x < dims[0]; ++x)
    for (int32_t z = 0; z < dims[2]; ++z) {
      const Float3 from = CellToWorld(x, 0, z, false) + kGridProbeDirection * kGridProbeLift;
      if (!ProbeBackFace(world, from, extent.y, cover, &t)) continue;
      const int32_t rows = std::min(RoundToInt(t / cellSize.y + 0.5f), dims[1]);
      for (int32_t y = 0; y < rows; ++y)
        if (z >= FrontCount(x, y) && CellAt(x, y, z) == kCellOutside)
          coveredCells[static_cast<size_t>(CellIndex(x, y, z))] = 1;
    }
  for (size_t i = 0; i < cells.size(); ++i)
    if (coveredCells[i] != 0) cells[i] = kCellCovered;
}

// --- Cells and pieces ----------------------------------------------------------------

void CellGrid::Put(int32_t x, int32_t y, int32_t z, int16_t value) {
  // Writes without a report, for use while the grid is being built; a cell outside the box is
  // ignored.
  if (IsInside(x, y, z)) cells[static_cast<size_t>(CellIndex(x, y, z))] = value;
}

// True means that nothing changed, which includes a cell outside the box; false follows a change
// that was written and reported. The value is stored before the report, so a listener reading the
// grid sees the new one.
bool CellGrid::SetCell(int32_t x, int32_t y, int32_t z, int16_t value) {
  if (!IsInside(x, y, z)) return true;
  int16_t& cell = cells[static_cast<size_t>(CellIndex(x, y, z))];
  if (cell == value) return true;
  cell = value;
  OnCellChanged(x, y, z, value);
  return false;
}

// Occupancy counts the pieces anchored in a cell, not the cells they hold. Taking the old cell off
// and adding the new one belong together: a piece whose cell were changed directly would leave its
// count behind.
void CellGrid::SetAnchor(GridPiece& piece, const CellIndex3& cell) {
  if (IsInside(piece.cell)) --occupancy[static_cast<size_t>(CellIndex(piece.cell.x, piece.cell.y, piece.cell.z))];
  piece.cell = cell;
  if (IsInside(cell)) ++occupancy[static_cast<size_t>(CellIndex(cell.x, cell.y, cell.z))];
}

void CellGrid::OccupyCells(const CellIndex3& cell, int32_t pieceIndex) {
  SetAnchor(pieces[static_cast<size_t>(pieceIndex)], cell);
  // A piece is two cells high, but takes just those that are open: piece 7 moved to (2, 0, 3)
  // writes 7 there and in (2, 1, 3) if both are free. Where another piece stands it is anchored
  // without holding the cell.
  for (int32_t dy = 0; dy < 2; ++dy)
    if (IsInside(cell.x, cell.y + dy, cell.z) && CellAt(cell.x, cell.y + dy, cell.z) == kCellOpen)
      SetCell(cell.x, cell.y + dy, cell.z, static_cast<int16_t>(pieceIndex));
}

void CellGrid::ReleaseCells(int32_t pieceIndex) {
  GridPiece& piece = pieces[static_cast<size_t>(pieceIndex)];
  // Copied first, since SetAnchor clears the piece's cell and the loop below still needs it.
  const CellIndex3 old = piece.cell;
  SetAnchor(piece, CellIndex3{});
  for (int32_t dy = 0; dy < 2; ++dy) {
    const int32_t y = old.y + dy;
    // A cell is given back only while it carries this piece's index, because a piece can be
    // anchored where another holds the cell.
    if (IsInside(old.x, y, old.z) && CellAt(old.x, y, old.z) == static_cast<int16_t>(pieceIndex))
      SetCell(old.x, y, old.z, IsCovered(old.x, y, old.z) ? kCellCovered : kCellOpen);
  }
}

bool CellGrid::LessCrowded(const CellIndex3& a, const CellIndex3& b) const {
  const auto crowd = [this](const CellIndex3& c) {
    int32_t n = 0;
    if (IsInside(c)) n += occupancy[static_cast<size_t>(CellIndex(c.x, c.y, c.z))];
    if (c.y + 1 < dims[1] && IsInside(c.x, c.y + 1, c.z))
      n += occupancy[static_cast<size_t>(CellIndex(c.x, c.y + 1, c.z))];
    return n;
  };
  // True when b is strictly less crowded than a, counting the anchors in the cell and in the one
  // above it; equal counts give false.
  return crowd(b) < crowd(a);
}

// Drops the piece's cell without touching the occupancy, so a piece in use must go through
// ReleaseCells first, as in Leave.
void CellGrid::ResetPiece(GridPiece& piece, int32_t index) const {
  piece = GridPiece{};
  piece.pieceIndex = index;
  // A new piece starts on the bottom row, on its way to the surface; what
  // it announced is a state it never has (0, which the keyed form carries),
  // so its first state is announced.
  piece.state = 2;
  piece.announcedState = 0;
}

// Reuses the lowest free slot before growing, so the indices of other pieces, which are stored in
// cells and movers, stay valid. Growing can move the array, so pointers to pieces must not be held
// across this call. The caller sets moverIndex; until then the slot still counts as free.
int32_t CellGrid::AllocatePiece() {
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].moverIndex != -1) continue;
    ResetPiece(pieces[i], static_cast<int32_t>(i));
    return static_cast<int32_t>(i);
  }
  if (pieces.size() >= static_cast<size_t>(kMaxGridPieces)) return -1;
  pieces.emplace_back();
  ResetPiece(pieces.back(), static_cast<int32_t>(pieces.size() - 1));
  return static_cast<int32_t>(pieces.size() - 1);
}

int32_t CellGrid::CountHosted() const {
  int32_t n = 0;
  for (const GridPiece& p : pieces)
    if (p.moverIndex != -1) ++n;
  return n;
}

// Null is how callers learn that a mover is not, or is no longer, hosted here, so it is asked
// again after steps that may put the mover on a gate. A grid without an index skips the comparison
// with hostIndex.
GridPiece* CellGrid::PieceOf(const TimelineSnapshot& snapshot, int32_t mover) {
  if (!snapshot.ValidMover(mover)) return nullptr;
  const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  if (m.state != static_cast<int32_t>(MoverState::Hosted) || m.hostKind != kHostGrid) return nullptr;
  if (gridIndex >= 0 && m.hostIndex != gridIndex) return nullptr;
  if (m.hostSlot < 0 || static_cast<size_t>(m.hostSlot) >= pieces.size()) return nullptr;
  GridPiece& p = pieces[static_cast<size_t>(m.hostSlot)];
  return p.moverIndex == m.index ? &p : nullptr;
}

float CellGrid::StateFactor(int32_t state) const {
  switch (state) {
    case 1:
    case 2:
      return stateSpeeds[2];
    case 3:
      return stateSpeeds[0];
    case 4:
    case 5:
      return stateSpeeds[2] * stateSpeeds[0];
    case 6:
    case 7:
      return stateSpeeds[1];
    case 9:
      // Speed 0 makes WalkTowardCell give up before it divides by the speed, so a piece in state 9
      // stays where it is.
      return 0.0f;
    default:
      return 1.0f;
  }
}

// --- Hosting -----------------------------------------------------------------------

void CellGrid::Enter(TimelineSnapshot& snapshot, int32_t mover, int32_t) {
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const int32_t p = AllocatePiece();
  if (p < 0) {
    // No slot was free, so the host fields are undone here and the mover goes on as one on the
    // graph, without having touched a cell.
    g_gridFull.Log({name});
    m.state = static_cast<int32_t>(MoverState::OnGraph);
    m.hostKind = kHostNone;
    m.hostIndex = -1;
    m.hostSlot = -1;
    return;
  }
  // Both directions of the link are set before MovePiece, which does nothing unless PieceOf finds
  // them in agreement.
  m.hostSlot = p;
  pieces[static_cast<size_t>(p)].moverIndex = m.index;
  m.heading = -LocalZ();

  // The entry column: where the mover stands, else along gate A.
  const float depthOffset = owner != nullptr ? owner->GridDepthOffset() : 0.5f;
  const CellIndex3 c = WorldToCell(m.position + LocalZ() * depthOffset);
  int32_t x0 = 0;
  bool inside = false;
  if (IsInside(c)) {
    x0 = c.x;
    // A point behind the box is clamped into the last layer, so a mover found in that layer counts
    // as still on its way in.
    inside = c.z < dims[2] - 1;
  } else if (snapshot.ValidGate(gateA)) {
    float t = 0.0f;
    NearestOnSegment(m.position, snapshot.gates[gateA].endA, snapshot.gates[gateA].endB, &t);
    // The gate's parameter runs against the columns: 0.25 along gate A with 8 columns gives column
    // 6, and 0 gives 8, clamped to 7.
    const float at = std::floor((1.0f - t) * static_cast<float>(dims[0]));
    x0 = std::isfinite(at) ? static_cast<int32_t>(std::clamp(at, 0.0f, static_cast<float>(std::max(dims[0] - 1, 0))))
                           : 0;
  }
  // The nearest column with a usable bottom cell behind its front, the
  // lower of two as near: searched outward from x0, so that an entry costs
  // the columns up to the nearest, not every cell of the floor.
  int32_t xe = -1, f = 0;
  const auto usableColumn = [this](int32_t x) {
    for (int32_t z = std::max(FrontCount(x, 0), 0); z < dims[2]; ++z)
      if (IsUsable(x, 0, z)) return true;
    return false;
  };
  for (int32_t k = 0; xe < 0 && (x0 - k >= 0 || x0 + k < dims[0]); ++k) {
    if (x0 - k >= 0 && x0 - k < dims[0] && usableColumn(x0 - k)) {
      xe = x0 - k;
    } else if (k > 0 && x0 + k >= 0 && x0 + k < dims[0] && usableColumn(x0 + k)) {
      xe = x0 + k;
    }
  }
  if (xe >= 0) f = FrontCount(xe, 0);
  int32_t ze = -1;
  if (inside) {
    // A mover already inside keeps its depth unless that lies in front of the surface.
    ze = std::max(c.z, f);
  } else {
    // From outside, the open bottom cell nearest the surface is taken; when none is open, the
    // usable one farthest back.
    for (int32_t z = std::max(f, 0); z < dims[2] && ze < 0; ++z)
      if (CellAt(xe, 0, z) == kCellOpen) ze = z;
    for (int32_t z = dims[2] - 1; z >= f && ze < 0; --z)
      if (IsUsable(xe, 0, z)) ze = z;
  }
  // The piece is first placed where the mover stands, because MovePiece derives the turn on the
  // bottom row from the difference between the old and the new cell.
  OccupyCells(c, p);
  MovePiece(snapshot, mover, {xe, 0, ze});
  TryEntryPath(snapshot, mover);
}

void CellGrid::TryEntryPath(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* piece = PieceOf(snapshot, mover);
  const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr;
  if (piece == nullptr || library == nullptr) return;
  // State 13 is for an entry cell in the first layer and 15 for one deeper in; FinishEntryPath
  // treats the two differently.
  const int32_t state = piece->cell.z == 0 ? 13 : 15;
  const int32_t setId = EntryPathSet(state);
  const PathSet* set = library->FindSet(setId);
  if (set == nullptr || set->paths.empty()) return;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const float reach = Length(m.position - CellToWorldAt(piece->cell, true));
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < set->paths.size() && candidates.size() < 32; ++i) {
    const MoverPath* path = library->Find(setId, static_cast<int32_t>(i));
    // A path is a candidate when the mover is at least its minDistance away, since the walk stops
    // that far from the cell and the path covers the rest.
    if (path != nullptr && path->minDistance <= reach) candidates.push_back(static_cast<int32_t>(i));
  }
  if (candidates.empty()) return;
  SnapshotRandom random(snapshot);
  // A fixed choice replaces the random pick, but only after some path was found to fit. The bound
  // passed to the draw is the last valid index, hence the minus one.
  const int32_t choice = set->fixedChoice != -1
                             ? set->fixedChoice
                             : candidates[static_cast<size_t>(random->NextUpTo(static_cast<int32_t>(candidates.size()) - 1))];
  const MoverPath* chosen = library->Find(setId, choice);
  if (chosen == nullptr) return;
  // If the chance fails the piece keeps the state ResetPiece gave it and climbs without a path.
  if (random->Chance(chosen->entryChance * kGridChanceScale)) {
    piece->state = state;
    m.pathSet = static_cast<int16_t>(chosen->pathSet);
    m.pathIndex = static_cast<int16_t>(chosen->pathIndex);
  }
}

void CellGrid::Leave(TimelineSnapshot& snapshot, int32_t mover) {
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  if (m.hostSlot >= 0 && static_cast<size_t>(m.hostSlot) < pieces.size() &&
      pieces[static_cast<size_t>(m.hostSlot)].moverIndex == m.index) {
    // The cells must be released before the reset wipes the piece's cell. The index of -1
    // afterwards is what lets AllocatePiece hand the slot out again. The mover's own state and
    // host kind are left to the caller.
    ReleaseCells(m.hostSlot);
    ResetPiece(pieces[static_cast<size_t>(m.hostSlot)], m.hostSlot);
    pieces[static_cast<size_t>(m.hostSlot)].moverIndex = -1;
  }
  m.hostSlot = -1;
}

bool CellGrid::WantsHostedState(const TimelineSnapshot& snapshot, int32_t mover) const {
  // The cast is needed because PieceOf returns a piece that can be changed; nothing is written
  // through it here.
  const GridPiece* p = const_cast<CellGrid*>(this)->PieceOf(snapshot, mover);
  if (p == nullptr) return false;
  return p->state == 10 || (p->state >= 13 && p->state <= 16);
}

// Tells the owner about a state once, when it differs from the last one told; announcePending asks
// for the same state to be told again. The new state is recorded before the call, so coming back
// here from the owner does not repeat it.
void CellGrid::AnnounceState(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return;
  if (p->state != p->announcedState) {
    p->announcedState = p->state;
    const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
    switch (p->state) {
      case 10:
      case 13:
      case 15:
        break;
      case 9:
        // The tag goes out with the report and has to come back with the answer: SetRunning and
        // SendAlongPath ignore a call whose tag is not the current one, so an answer to an earlier
        // sweep has no effect.
        if (owner != nullptr) owner->OnGridStopped(mover, sweep.flag != 0, tag);
        break;
      case 14:
      case 16: {
        const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr;
        if (library != nullptr && library->Find(m.pathSet, m.pathIndex) != nullptr)
          owner->OnGridPathAction(mover, m.pathSet, m.pathIndex);
        break;
      }
      default:
        if (owner != nullptr) owner->OnHostAction(mover, p->state);
        break;
    }
  } else if (p->announcePending != 0 && owner != nullptr) {
    owner->OnHostAction(mover, p->state);
  }
  p->announcePending = 0;
}

// --- Script operations ----------------------------------------------------------------

void CellGrid::ReleaseAllToGate(TimelineSnapshot& snapshot, int32_t gate) {
  if (!snapshot.ValidGate(gate)) return;
  const Float3 facing = -LocalZ();
  const float base = BaseHeight();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int32_t mover = pieces[i].moverIndex;
    if (mover == -1 || !snapshot.ValidMover(mover)) continue;
    // Saved before Leave resets the piece, as the owner is told which state the mover was released
    // from.
    const int32_t former = pieces[i].state;
    Leave(snapshot, mover);
    Mover& m = snapshot.movers[static_cast<size_t>(mover)];
    m.state = static_cast<int32_t>(MoverState::OnGraph);
    m.hostKind = kHostNone;
    m.hostIndex = -1;
    m.fromGate = gate;
    bool planned = false;
    for (const GateLink& link : snapshot.gates[static_cast<size_t>(gate)].links) {
      if (link.enabled == 0 || m.gateParam < link.windowStart || m.gateParam > link.windowEnd) continue;
      const float span = link.windowEnd - link.windowStart;
      // Maps the place within the link's window to 0..1: with a window from 0.2 to 0.6, 0.3
      // becomes 0.25, or 0.75 on a reversed link. A window of no width gives 0. The first open
      // link that contains the place is taken.
      const float p = span > kTimelineEpsilon ? (m.gateParam - link.windowStart) / span : 0.0f;
      m.gateParam = link.reversed != 0 ? 1.0f - p : p;
      m.toGate = link.target;
      snapshot.PlanCurve(mover);
      planned = true;
      break;
    }
    // No open link holds its place on the gate: the gate's host takes it or
    // it stands there, rather than walking on to where it was bound before
    // the grid took it.
    if (!planned && !snapshot.EnterGateHost(mover)) snapshot.StandAtGate(mover);
    const Mover& after = snapshot.movers[static_cast<size_t>(mover)];
    if (owner != nullptr) owner->OnGridReleased(mover, facing, after.position, after.position.y - base, former);
  }
}

void CellGrid::StartSweep(TimelineSnapshot& snapshot, int32_t value, int32_t key, float delay, float speed,
                          float fallSpeed, float acceleration, bool flag) {
  // The new tag makes answers to the previous sweep void. The key must be stored before
  // MarkSweptMovers, which selects movers by it, and the level starts at the highest hosted mover.
  ++tag;
  sweep.value = value;
  sweep.key = key;
  sweep.delay = delay;
  sweep.speed = speed;
  sweep.fallSpeed = fallSpeed;
  sweep.acceleration = acceleration;
  sweep.flag = flag ? 1 : 0;
  MarkSweptMovers(snapshot);
  LevelFromMovers(snapshot);
  sweepMode = 1;
}

void CellGrid::SetRunning(TimelineSnapshot& snapshot, int32_t mover, int32_t callTag) {
  GridPiece* p = callTag == tag ? PieceOf(snapshot, mover) : nullptr;
  if (p == nullptr) return;
  p->state = 12;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  m.suppressEffects = 0;
  m.heading = -LocalZ();
}

void CellGrid::SendAlongPath(TimelineSnapshot& snapshot, int32_t mover, int32_t gate, int32_t set, int32_t path,
                             int32_t callTag) {
  GridPiece* p = callTag == tag ? PieceOf(snapshot, mover) : nullptr;
  if (p == nullptr) return;
  p->state = 10;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  m.start = m.position;
  m.hostVector = m.heading;
  m.suppressEffects = 1;
  m.toGate = gate;
  m.pathSet = static_cast<int16_t>(set);
  m.pathIndex = static_cast<int16_t>(path);
  m.pathProgress = 0.0f;
  // A mover on a path stands in no cell, so its cells are free for others at once and it no longer
  // counts as a crowd.
  ReleaseCells(p->pieceIndex);
  // The goal is the nearest point of the gate. With an invalid gate the old target stays, and
  // WalkTowardCell stops the mover on arrival instead of placing it.
  if (snapshot.ValidGate(gate))
    m.target = NearestOnSegment(m.position, snapshot.gates[static_cast<size_t>(gate)].endA,
                                snapshot.gates[static_cast<size_t>(gate)].endB, nullptr);
}

float CellGrid::AngleToGate(const TimelineSnapshot& snapshot, int32_t mover, int32_t gate) const {
  // An unknown mover or gate gives 0, the same value as a gate straight ahead.
  if (!snapshot.ValidMover(mover) || !snapshot.ValidGate(gate)) return 0.0f;
  const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const Gate& g = snapshot.gates[static_cast<size_t>(gate)];
  return SignedAngleAboutUp(m.heading, NearestOnSegment(m.position, g.endA, g.endB, nullptr) - m.position);
}

int32_t CellGrid::PickClimber(TimelineSnapshot& snapshot, bool upperHalfOnly) {
  // Step sets highestRow to -1 and Advance raises it, so there is nobody to pick until a mover has
  // advanced.
  if (highestRow == -1 || dims[0] <= 0) return -1;
  std::vector<int32_t> candidates;
  // With highestRow 7 the flag limits the search to row 7; without it rows 5 and 7 are looked at.
  // Rows go by twos because a standing piece is two cells high.
  const int32_t first = upperHalfOnly ? highestRow : (highestRow + 1) / 2 + 1;
  for (int32_t x = 0; x < dims[0] && candidates.size() < 100; ++x) {
    for (int32_t r = first; r <= highestRow && candidates.size() < 100; r += 2) {
      int32_t last = -1;
      // Follows the unbroken run of occupied cells from the first layer inward and keeps the last
      // one, so a column whose first cell is free gives no candidate.
      for (int32_t z = 0; IsOccupied(x, r, z); ++z) last = static_cast<uint16_t>(CellAt(x, r, z));
      if (last >= 0) candidates.push_back(last);
    }
  }
  if (candidates.empty()) return -1;
  SnapshotRandom random(snapshot);
  const int32_t pick = candidates[static_cast<size_t>(random->NextUpTo(static_cast<int32_t>(candidates.size()) - 1))];
  return static_cast<size_t>(pick) < pieces.size() ? pieces[static_cast<size_t>(pick)].moverIndex : -1;
}

// --- Cell reports, the sweep and caught movers ----------------------------------------------

void CellGrid::OnCellChanged(int32_t x, int32_t y, int32_t z, int16_t value) {
  if (owner == nullptr || !owner->CellReportsOn()) return;
  owner->OnGridCellChanged(CellToWorld(x, y, z, true), name, CellIndex(x, y, z),
                           static_cast<uint16_t>(value) <= 0xfffdu);
}

void CellGrid::LevelFromMovers(const TimelineSnapshot& snapshot) {
  // Far below any normal height: with no mover hosted the level stays here, and the next
  // descending step passes on to mode 2 at once.
  sweep.level = -2000000.0f;
  for (const GridPiece& p : pieces)
    if (p.moverIndex != -1 && snapshot.ValidMover(p.moverIndex))
      sweep.level = std::max(sweep.level, snapshot.movers[static_cast<size_t>(p.moverIndex)].position.y);
}

void CellGrid::MarkSweptMovers(TimelineSnapshot& snapshot) {
  // The key may name another grid of the snapshot: a mover's piece is in
  // the grid that hosts it, and this grid's record at the same slot is
  // another mover's or none.
  const CellGrid* host = gridIndex < 0 || sweep.key == gridIndex ? this : CellGridOf(snapshot, sweep.key);
  if (host == nullptr) return;
  for (Mover& m : snapshot.movers) {
    if (m.free || m.hostKind != kHostGrid || m.hostIndex != sweep.key) continue;
    if (m.hostSlot < 0 || static_cast<size_t>(m.hostSlot) >= host->pieces.size()) continue;
    const GridPiece& piece = host->pieces[static_cast<size_t>(m.hostSlot)];
    // Movers leaving along a path (state 10) are spared; the flag makes the others stand still
    // until the sweep reaches them.
    if (piece.moverIndex == m.index && piece.state != 10) m.sweptFlag = 1;
  }
}

// Runs again with the settings as they stand; delay and fallSpeed go on from where Step left them.
void CellGrid::RestartSweep(TimelineSnapshot& snapshot) {
  ++tag;
  MarkSweptMovers(snapshot);
  LevelFromMovers(snapshot);
  sweepMode = 1;
}

float CellGrid::StepSweepDescending(float dt) {
  const float floorLevel = BaseHeight() - 2.0f * cellSize.y;
  // Tested before the level is lowered, so the change to mode 2 comes on the call after the level
  // passes two cells below the base.
  if (sweep.level < floorLevel) sweepMode = 2;
  sweep.level -= dt * sweep.speed;
  return floorLevel;
}

float CellGrid::StepSweepFalling(float dt) {
  if (sweep.level < BaseHeight() - cellSize.y) sweepMode = 0;
  // The speed is raised first and the level then moves by the new speed: 2 with acceleration 10
  // over 0.1 becomes 3, and the level drops by 0.3.
  sweep.fallSpeed += dt * sweep.acceleration;
  sweep.level -= sweep.fallSpeed * dt;
  return sweep.fallSpeed * dt;
}

void CellGrid::Step(TimelineSnapshot& snapshot, float dt) {
  highestRow = -1;
  // Mode 1 lowers the level past the movers, mode 2 waits out the delay, mode 3 lets the level
  // fall and mode 0 rests.
  switch (sweepMode) {
    case 1:
      StepSweepDescending(dt);
      break;
    case 2: {
      sweep.delay -= dt;
      if (sweep.delay >= 0.0f) break;
      // This sets mode 3, so the test for the end of the sweep has to follow it in order to be
      // able to replace that with 0.
      UpdateColumnLevels(snapshot);
      if (sweep.level < BaseHeight() - cellSize.y) sweepMode = 0;
      // The time by which the delay was overrun is already spent falling: a delay of 0.05 and a
      // frame of 0.08 leave 0.03.
      const float s = -sweep.delay;
      sweep.fallSpeed += s * sweep.acceleration;
      sweep.level -= sweep.fallSpeed * s;
      break;
    }
    case 3:
      StepSweepFalling(dt);
      break;
    default:
      break;
  }
}

void CellGrid::UpdateColumnLevels(const TimelineSnapshot& snapshot) {
  // The cells in their flat order (x fastest, then y, then z), so that the
  // reports come in the same order as a walk of the box; a grid empty along
  // one dimension has no cells and nothing to walk.
  const int32_t layer = dims[0] * dims[1];
  const size_t n = std::min(coveredCells.size(), static_cast<size_t>(layer) * static_cast<size_t>(dims[2]));
  for (size_t i = 0; i < n; ++i) {
    if (coveredCells[i] == 0) continue;
    const int32_t k = static_cast<int32_t>(i);
    // Takes the flat index apart: in a box 4 wide and 3 high, 17 is x = 1, y = 1, z = 1, as 1 + 4
    // + 12. Covered cells get their marker back even where a piece held them.
    SetCell(k % dims[0], (k % layer) / dims[0], k / layer, kCellCovered);
  }
  LevelFromMovers(snapshot);
  // 0xff is the starting value for the minimum below, so floor cells without a piece keep it.
  sweep.settledHeights.assign(static_cast<size_t>(dims[0]) * dims[2], 0xff);
  for (const GridPiece& p : pieces) {
    if (p.moverIndex == -1 || p.state == 10 || !snapshot.ValidMover(p.moverIndex) || !IsInside(p.cell)) continue;
    const float f = (sweep.level - snapshot.movers[static_cast<size_t>(p.moverIndex)].position.y) / cellSize.y;
    // Rejected before the conversion to an integer, which would be undefined for such values.
    if (!std::isfinite(f) || std::fabs(f) > 1e9f) continue;
    const uint8_t n = static_cast<uint8_t>(static_cast<int64_t>(RoundHalfDown(f)) & 0xff);
    uint8_t& h = sweep.settledHeights[static_cast<size_t>(p.cell.x + p.cell.z * dims[0])];
    // The smallest distance below the level belongs to the highest piece over this floor cell:
    // level 10, position 7 and cells 1 high store 3. Advance takes these rows off again, so a
    // stack is timed from its top piece.
    h = std::min(h, n);
  }
  sweepMode = 3;
}

void CellGrid::CatchBySweep(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* p = PieceOf(snapshot, mover);
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  if (p == nullptr || m.sweptFlag == 0) return;
  // The row's handle names this mover, so the flag lands on it.
  m.landNotify = 1;
  m.overridePitch = 1;
  // A caught piece keeps one cell instead of two, so the one above its anchor is given up.
  MarkPieceColumn(snapshot, m.hostSlot, true, true);
  m.sweptFlag = 0;
  // Fills the fall step that the turn below is computed from.
  FindFallTarget(p->pieceIndex);
  p->fallSpeed = 0.0f;
  p->yaw = 0.0f;
  p->targetYaw = 0.0f;
  // Counts as arrived so that FallStep looks for a cell at once instead of first finishing the
  // climb.
  p->arrived = 1;
  SnapshotRandom random(snapshot);
  const float fx = static_cast<float>(p->fallStepX), fz = static_cast<float>(p->fallStepZ);
  // With no direction to fall in the yaw stays 0 and no random number is drawn.
  if (fx * fx + fz * fz >= kTimelineEpsilon)
    p->targetYaw = SignedAngleAboutUp(LocalZ(), {fx, 0.0f, fz}) + (0.5f - random->NextFloat()) * kFallYawJitter;
  m.pitchTarget = 0.0f;
  if (p->cell.y <= 0) {
    // On the bottom row there is nothing to fall through; state 11 marks that, and FallStep leaves
    // it in place.
    p->state = 11;
    m.hostFlag = 1;
    AnnounceState(snapshot, mover);
  } else {
    const Float3 e = CellToWorld(centreColumn, 0, -1, true);
    const float dx = m.position.x - e.x, dz = m.position.z - e.z;
    // The lean grows with the horizontal distance from the point in front of the centre column:
    // half the scale at distance 1, the full scale from 2 on.
    m.pitchTarget = std::min(0.5f * std::sqrt(dx * dx + dz * dz), 1.0f) * kFallLeanScale;
    m.hostFlag = p->cell.z <= 1 ? 1 : (random->NextUpTo(100) > 30 ? 1 : 0);
  }
  if (const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr)
    m.hostCounter = static_cast<uint8_t>(
        random->NextUpTo((m.hostFlag != 0 ? library->flaggedVariants : library->plainVariants) - 1));
  const Float3 corner{static_cast<float>(p->cell.x) * cellSize.x, static_cast<float>(p->cell.y) * cellSize.y,
                      static_cast<float>(p->cell.z) * cellSize.z};
  if (owner != nullptr) owner->OnGridCaught(mover, corner);
}

void CellGrid::ReleaseCaught(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* p = PieceOf(snapshot, mover);
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  if (p == nullptr || m.overridePitch == 0) return;
  m.pitchTarget = 0.0f;
  // Cleared before MarkPieceColumn, because that may call MovePiece for this mover, which then has
  // to treat it as standing and give it two cells.
  m.overridePitch = 0;
  MarkPieceColumn(snapshot, m.hostSlot, false, true);
  p->state = 9;
  AnnounceState(snapshot, mover);
}

void CellGrid::SetCaught(TimelineSnapshot& snapshot, int32_t mover, bool value) {
  if (PieceOf(snapshot, mover) == nullptr) return;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  // Changes the flag and the piece's upper cell without touching its state or telling the owner,
  // unlike CatchBySweep and ReleaseCaught.
  m.overridePitch = value ? 1 : 0;
  MarkPieceColumn(snapshot, m.hostSlot, value, true);
}

// Works on the cell above the anchor. With clear set the piece gives it up if it holds it;
// otherwise it takes the cell if open. If another piece is there and push is set, this piece is
// moved on top of that one. Covered and outside cells are left alone.
void CellGrid::MarkPieceColumn(TimelineSnapshot& snapshot, int32_t pieceIndex, bool clear, bool push) {
  if (pieceIndex < 0 || static_cast<size_t>(pieceIndex) >= pieces.size()) return;
  const CellIndex3 a = pieces[static_cast<size_t>(pieceIndex)].cell;
  const CellIndex3 up{a.x, a.y + 1, a.z};
  if (a.x < 0 || up.y < 0 || a.z < 0 || !IsInside(up)) return;
  const int16_t v = CellAt(up);
  if (v == kCellCovered || v == kCellOutside) return;
  if (clear) {
    if (v == static_cast<int16_t>(pieceIndex)) SetCell(up, IsCovered(up.x, up.y, up.z) ? kCellCovered : kCellOpen);
  } else if (HoldsPiece(v)) {
    if (!push || static_cast<size_t>(static_cast<uint16_t>(v)) >= pieces.size()) return;
    const CellIndex3 aj = pieces[static_cast<uint16_t>(v)].cell;
    const CellIndex3 above{aj.x, aj.y + 1, aj.z};
    const int16_t w = CellAt(above);
    if (IsInside(above) && w != kCellCovered && w != kCellOutside)
      MovePiece(snapshot, pieces[static_cast<size_t>(pieceIndex)].moverIndex, above);
  } else if (v == kCellOpen) {
    SetCell(up, static_cast<int16_t>(pieceIndex));
  }
}

// --- Moves ---------------------------------------------------------------------------

float CellGrid::StateSpeed(const TimelineSnapshot& snapshot, int32_t mover, float slice) const {
  const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const GridPiece& p = pieces[static_cast<size_t>(m.hostSlot)];
  // The speed at the end of the slice: stateSpeeds[4] acts as the acceleration, so 10 over 0.1 on
  // top of 2 gives 3.
  if (p.state == 7 && m.overridePitch != 0) return stateSpeeds[4] * slice + p.fallSpeed;
  if (p.state == 12) return stateSpeeds[3];
  return StateFactor(p.state) * m.speed;
}

// Spends the frame's time on one mover. If the sweep reaches it within that time, the move is
// split: up to that moment in the old state, then the rest as caught or as released. A mover still
// hosted afterwards has its budget set to 0, while one that left keeps the remainder for its
// caller.
void CellGrid::Advance(TimelineSnapshot& snapshot, int32_t mover, float* budget) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) {
    *budget = 0.0f;
    return;
  }
  const int32_t startRow = p->cell.y;
  SmoothTurn(snapshot, mover, *budget);
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  float limit = FLT_MAX;
  const bool descending = sweepMode == 1 && m.sweptFlag != 0;
  if (descending || (sweepMode == 3 && m.overridePitch != 0)) {
    const float h = descending ? 2.0f * cellSize.y : cellSize.y;
    float d = sweep.level - m.position.y;
    if (!descending && IsInside(p->cell) && !sweep.settledHeights.empty())
      d -= static_cast<float>(sweep.settledHeights[static_cast<size_t>(p->cell.x + p->cell.z * dims[0])]) * cellSize.y;
    // The time until the sweep arrives, spread by a number that is fixed for the mover: cells 1
    // high, draw 0.5, level 3 above the mover and speed 8 give (2 * 0.5 + 3) / 8 = 0.5.
    limit = (h * StableRandomTable::Get(static_cast<uint32_t>(m.index)) + d) /
            (descending ? sweep.speed : sweep.fallSpeed);
  }
  const float b = *budget;
  // For a positive budget the slice is held between 0 and the budget: 0.1 with a limit of 0.04
  // moves for 0.04, and a limit already past gives 0, so the mover changes state before it moves.
  MoveAlong(snapshot, mover, budget, std::max(std::min(std::max(b, 0.0f), limit), std::min(b, 0.0f)));
  if (PieceOf(snapshot, mover) != nullptr && b > limit) {
    if (sweepMode == 1) {
      CatchBySweep(snapshot, mover);
    } else if (m.overridePitch != 0) {
      m.pitchTarget = 0.0f;
      m.overridePitch = 0;
      MarkPieceColumn(snapshot, m.hostSlot, false, true);
      pieces[static_cast<size_t>(m.hostSlot)].state = 9;
      AnnounceState(snapshot, mover);
    }
    MoveAlong(snapshot, mover, budget, *budget);
  }
  if (PieceOf(snapshot, mover) != nullptr) {
    AnnounceState(snapshot, mover);
    *budget = 0.0f;
  }
  const int32_t lo = std::min(highestRow, dims[1] - 1), hi = std::max(highestRow, dims[1] - 1);
  // Keeps the highest startRow + 1 of the frame, capped at the top row: with 10 rows and
  // highestRow 3, a start in row 5 makes it 6, and one in row 1 leaves it at 3.
  highestRow = std::clamp(startRow + 1, lo, hi);
}

// Alternates between choosing a cell and walking to it until the slice is used up, no cell is
// found or the mover leaves the grid. The piece is fetched again in each round because a walk can
// end with the mover on a gate.
void CellGrid::MoveAlong(TimelineSnapshot& snapshot, int32_t mover, float* budget, float slice) {
  if (!(std::fabs(slice) >= kTimelineEpsilon)) return;
  for (int32_t walk = 0; walk < kMaxWalksPerMove; ++walk) {
    GridPiece* p = PieceOf(snapshot, mover);
    if (p == nullptr) return;
    if (p->arrived != 0 && IsEntryPathState(p->state)) FinishEntryPath(snapshot, mover);
    p = PieceOf(snapshot, mover);
    if (p == nullptr) return;
    const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
    if (p->state != 10) {
      bool go = false;
      if (m.overridePitch != 0) {
        go = FallStep(snapshot, mover);
      } else {
        // A mover marked by the sweep stands still here until Advance catches it, and state 9
        // waits for the owner's answer.
        if (p->state == 9 || m.sweptFlag != 0) return;
        go = ClimbStep(snapshot, mover);
      }
      if (!go) return;
    }
    if (!WalkTowardCell(snapshot, mover, budget, &slice) || !(std::fabs(slice) >= kTimelineEpsilon)) return;
  }
}

// Returns false when the move is over, be it for lack of time or speed or because the mover left
// the grid. Time used is taken from both the slice and the budget, so the two stay in step.
bool CellGrid::WalkTowardCell(TimelineSnapshot& snapshot, int32_t mover, float* budget, float* slice) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return false;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  if (p->state == 10) {
    const CellIndex3 c = WorldToCell(m.position);
    // On the way out the mover follows the cells down. The start height is lowered along with the
    // position, so the path does not lift it back up.
    if (IsOpen(c.x, c.y - 1, c.z)) {
      const float h = CellToWorld(c.x, c.y - 1, c.z, true).y;
      m.position.y = h;
      m.start.y = h;
    }
  }
  if (IsPathLeavingState(p->state)) {
    *budget -= *slice;
    float left = *slice;
    const Float3 aim = m.target;
    if (!snapshot.StepHostPath(mover, &left, p->state == 10 ? &aim : nullptr)) {
      *slice = 0.0f;
      return false;
    }
    *budget += left;
    *slice = left;
    // The path is finished, and the rest of the slice goes to the ordinary walk toward the cell.
    if (p->state == 14) p->state = 1;
    if (p->state == 16) p->state = 3;
  }
  const Float3 target = p->state == 10 ? m.target : CellToWorldAt(p->cell, true);
  const float d = Length(target - m.position);
  p->arrived = d < kTimelineEpsilon ? 1 : 0;
  if (d >= kTimelineEpsilon) {
    const float v = StateSpeed(snapshot, mover, *slice);
    // Stops before the divisions by v below.
    if (!(std::fabs(v) >= kTimelineEpsilon)) return false;
    const float r = IsEntryPathState(p->state) ? std::max(EntryPathClearance(snapshot, mover), 0.0f) : 0.0f;
    float f = std::max(d - r, 0.0f);
    // At distance 3, clearance 1 and speed 4, a slice of 1 arrives after 2 units and uses 0.5 of
    // the time; a slice of 0.25 covers 1 unit and uses it all.
    p->arrived = v * *slice > f ? 1 : 0;
    if (p->arrived == 0) f = v * *slice;
    *slice -= f / v;
    *budget -= f / v;
    m.position += (target - m.position) * (f / d);
    // The speed was computed for the whole slice, so the part for the unused time is taken back: 3
    // with acceleration 10 and 0.04 left gives 2.6.
    if (p->state == 7 && m.overridePitch != 0) p->fallSpeed = v - stateSpeeds[4] * *slice;
  }
  if (p->state == 10 && p->arrived != 0) {
    m.suppressEffects = 0;
    const int32_t gate = m.toGate;
    if (snapshot.ValidGate(gate)) {
      snapshot.PlaceOnGate(mover, gate);
    } else {
      snapshot.StopMover(mover);
    }
    // The mover has left its piece for a gate or was stopped, so the caller must not go on with it
    // as a climber.
    return false;
  }
  return true;
}

void CellGrid::FinishEntryPath(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  // The path starts from here, so position and heading are recorded and the progress begins at 0.
  m.start = m.position;
  m.hostVector = m.heading;
  m.pathProgress = 0.0f;
  if (p->state == 13) {
    p->state = 14;
  } else {
    CellIndex3 cell;
    int32_t state = 0;
    const CellIndex3 from = p->cell;
    FindClimbCell(snapshot, mover, &cell, &state);
    // The second path is played only for a step straight up and toward the surface in the same
    // column. For other steps the piece drops to state 0 and climbs on as usual.
    if (cell.x == from.x && cell.y > from.y && cell.z < from.z) {
      p->state = 16;
      MovePiece(snapshot, mover, cell);
    } else {
      p->state = 0;
    }
  }
  p->arrived = 0;
}

float CellGrid::EntryPathClearance(const TimelineSnapshot& snapshot, int32_t mover) const {
  const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  if (m.hostSlot < 0 || static_cast<size_t>(m.hostSlot) >= pieces.size()) return 0.0f;
  if (!IsEntryPathState(pieces[static_cast<size_t>(m.hostSlot)].state)) return 0.0f;
  const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr;
  const MoverPath* path = library != nullptr ? library->Find(m.pathSet, m.pathIndex) : nullptr;
  // Outside the entry states, or without a path, this is 0 and the mover walks right up to its
  // cell.
  return path != nullptr ? path->minDistance : 0.0f;
}

// Returns true when there is a cell to walk to. Gaps below are filled first, even before the mover
// has arrived, so a pile closes up when a piece under it leaves; climbing on is considered only
// after arrival.
bool CellGrid::ClimbStep(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return false;
  const CellIndex3 a = p->cell;
  const int32_t x = a.x, y = a.y, z = a.z;
  const auto moveTo = [&](const CellIndex3& c, int32_t state) {
    MovePiece(snapshot, mover, c);
    pieces[static_cast<size_t>(p->pieceIndex)].state = state;
    return true;
  };
  if (y >= 1) {
    if (IsFree({x, y - 1, z})) return moveTo({x, y - 1, z}, 6);
    if (y >= 2 && z >= 1) {
      const CellIndex3 w = WorldToCell(snapshot.movers[static_cast<size_t>(mover)].position);
      // Checks the cell in front of where the mover really is, as well as the target, because it
      // may still be on its way to its anchor.
      if (w.z >= 1 && IsOpen(w.x, w.y, w.z - 1) && IsUsable(x, y - 1, z - 1)) return moveTo({x, y - 1, z - 1}, 6);
    }
    // The cell below is closed, so the piece slips down one layer farther back.
    if (CellAt(x, y - 1, z) == kCellOutside && IsFree({x, y - 1, z + 1})) return moveTo({x, y - 1, z + 1}, 6);
  }
  // Still on the way to the current cell: there is nothing to choose, but the walk goes on.
  if (p->arrived == 0) return true;
  if (y < dims[1] - 1 || z != 0) {
    CellIndex3 cell;
    int32_t state = p->state;
    FindClimbCell(snapshot, mover, &cell, &state);
    if (cell == a) return false;
    return moveTo(cell, state);
  }
  // The front cell of the top row is the end of the climb; without an open exit the piece stays
  // there.
  if (exitAtTop == 0 || !snapshot.ValidGate(gateC)) return false;
  // Over the top onto gate C.
  snapshot.PlaceOnGate(mover, gateC);
  const MoverBranch branch = snapshot.GetBranch(mover, gateC, snapshot.gates[static_cast<size_t>(gateC)].tag);
  if (owner != nullptr)
    owner->OnBranchReached(mover, gateC, branch.branchId == kNoBranch ? 0 : (branch.branchId & 0xffff));
  return false;
}

int32_t CellGrid::StateAt(const CellIndex3& c) const {
  if (c.y == 0) return 12;
  return c.z == FrontCount(c.x, c.y) ? 4 : 5;
}

bool CellGrid::ClimbFallback(const CellIndex3& from, const CellIndex3& anchor, int32_t ownIndex, CellIndex3* cell,
                             int32_t* state) const {
  (void)ownIndex;
  const CellIndex3 options[4] = {{from.x, from.y + 1, from.z},
                                 {from.x, from.y + 1, from.z - 1},
                                 {from.x, from.y, from.z - 1},
                                 from};
  for (const CellIndex3& c : options) {
    if (c == anchor || !IsUsable(c)) continue;
    // While the exit is closed, a piece moves only to a less crowded cell, which keeps the waiting
    // ones from shifting back and forth between equal cells.
    if (exitAtTop != 0 || LessCrowded(anchor, c)) {
      *cell = c;
      *state = StateAt(c);
      return true;
    }
  }
  return false;
}

bool CellGrid::FindClimbCell(const TimelineSnapshot& snapshot, int32_t mover, CellIndex3* cell,
                             int32_t* state) const {
  const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const GridPiece& p = pieces[static_cast<size_t>(m.hostSlot)];
  const CellIndex3 a = p.cell;
  const int32_t x = a.x, y = a.y, z = a.z;
  *cell = a;
  if (z >= 1) {
    // A step must lower the cost by at least 2: from a cell with cost 10, a target needs 8 or
    // less.
    int32_t best = ClimbCost(a) - 1;
    bool kept = false;
    CellIndex3 found;
    for (int32_t dx = -1; dx <= 1; ++dx)
      for (int32_t dy = 0; dy <= 2; ++dy) {
        const CellIndex3 c{x + dx, y + dy, z - 1};
        if (!IsUsable(c)) continue;
        // A higher cell is passed over while both cells beside its foot are usable and one of them
        // is free, so the pile spreads sideways before it grows upward.
        if (dy >= 1 && IsUsable(c.x - 1, c.y - 1, c.z) && IsUsable(c.x + 1, c.y - 1, c.z) &&
            (IsFree({c.x - 1, c.y - 1, c.z}) || IsFree({c.x + 1, c.y - 1, c.z})))
          continue;
        const int32_t e = ClimbCost(c);
        if (e >= best) continue;
        const int16_t below = CellAt(c.x, c.y - 1, c.z);
        // Going up needs another piece to stand on: an open, closed or covered cell below gives no
        // footing.
        if (dy >= 1 && (below == kCellOpen || below == kCellOutside || below == kCellCovered)) continue;
        if (!IsFree(c)) continue;
        best = e;
        found = c;
        kept = true;
      }
    if (kept) {
      *cell = found;
      if (found.y == 0) {
        *state = 12;
      } else if (found.z == FrontCount(found.x, found.y)) {
        *state = 4;
      } else {
        *state = IsFree({found.x, found.y, found.z - 1}) ? 3 : 5;
      }
      return true;
    }
  }
  // The anchor cell carries another index, so the piece shares it with someone and should look for
  // a place of its own.
  if (CellAt(a) != static_cast<int16_t>(p.pieceIndex) && ClimbFallback(a, a, p.pieceIndex, cell, state)) return true;
  if (x != centreColumn) {
    const CellIndex3 shifted{x + (centreColumn > x ? 1 : -1), y, z};
    if (ClimbFallback(shifted, a, p.pieceIndex, cell, state)) return true;
  }
  // The piece stays.
  *cell = a;
  if (y == 0) {
    *state = z == FrontCount(x, 0) ? 1 : 2;
  } else {
    *state = z == FrontCount(x, y) ? 4 : 5;
  }
  // A piece under the cover is sent one column sideways. The cell then differs from the anchor
  // although the result is false, which is why ClimbStep compares the cells and not the result.
  if (IsCovered(x, y, z)) {
    const int32_t nx = x > dims[0] / 2 ? x - 1 : x + 1;
    *cell = {nx, y, z};
    *state = y > 0 ? 5 : (CellAt(nx, 0, z) == static_cast<int16_t>(p.pieceIndex) ? 12 : 2);
  }
  return false;
}

bool CellGrid::TryFallOffsets(TimelineSnapshot& snapshot, int32_t mover, const CellIndex3* offsets, size_t n) {
  GridPiece* p = PieceOf(snapshot, mover);
  // An empty list is normal when there was no previous fall step, and must be stopped before the
  // remainder by n.
  if (p == nullptr || n == 0) return false;
  const CellIndex3 a = p->cell;
  for (size_t i = 0; i < n; ++i) {
    // The mover's index decides where the list starts, so neighbours fall different ways and the
    // same mover repeats its choice: mover 7 with 5 offsets begins at the third.
    const CellIndex3& o = offsets[(static_cast<size_t>(std::max(p->moverIndex, 0)) + i) % n];
    const CellIndex3 c{a.x + o.x, a.y + o.y, a.z + o.z};
    if (!IsOpen(c)) continue;
    p->fallStepX = o.x;
    p->fallStepZ = o.z;
    MovePiece(snapshot, mover, c);
    p->state = 7;
    return true;
  }
  return false;
}

// Searches like TryFallOffsets but for one exact cell value, and only records the direction; the
// piece is not moved.
bool CellGrid::FindFallCell(int32_t pieceIndex, const CellIndex3* offsets, size_t n, int16_t key) {
  GridPiece& p = pieces[static_cast<size_t>(pieceIndex)];
  for (size_t i = 0; i < n; ++i) {
    const CellIndex3& o = offsets[(static_cast<size_t>(std::max(p.moverIndex, 0)) + i) % n];
    const CellIndex3 c{p.cell.x + o.x, p.cell.y + o.y, p.cell.z + o.z};
    if (!IsInside(c) || CellAt(c) != key) continue;
    p.fallStepX = o.x;
    p.fallStepZ = o.z;
    return true;
  }
  return false;
}

bool CellGrid::FindFallTarget(int32_t pieceIndex) {
  static constexpr CellIndex3 kAround[5] = {{0, -1, 1}, {-1, -1, 0}, {1, -1, 0}, {-1, -1, 1}, {1, -1, 1}};
  // Covered cells are preferred to open ones as a direction to fall. If neither exists the step is
  // set to 0, which later leaves the lists in FallStep empty.
  if (FindFallCell(pieceIndex, kAround, 5, kCellCovered) || FindFallCell(pieceIndex, kAround, 5, kCellOpen))
    return true;
  pieces[static_cast<size_t>(pieceIndex)].fallStepX = 0;
  pieces[static_cast<size_t>(pieceIndex)].fallStepZ = 0;
  return false;
}

// Tries straight down first, then on in the last direction, then the neighbouring directions one,
// two and three rows down. Returns true when there is a cell to walk to, false when the fall has
// ended.
bool CellGrid::FallStep(TimelineSnapshot& snapshot, int32_t mover) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return false;
  if (p->arrived == 0) return true;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const CellIndex3 a = p->cell;
  const int32_t state = p->state;
  // Fixed for the mover, so one that may roll on can do so at each step, while another stops on
  // the first heap it lands on.
  const float draw = StableRandomTable::Get(static_cast<uint32_t>(m.index));
  if (a.y <= 0) {
    m.pitchTarget = 0.0f;
  } else {
    const CellIndex3 down[1] = {{0, -1, 0}};
    if (TryFallOffsets(snapshot, mover, down, 1)) return true;
    const int32_t fx = p->fallStepX, fz = p->fallStepZ;
    if (!(IsFallState(state) && draw > kGridFallThresholdA)) {
      const CellIndex3 one[1] = {{fx, -1, fz}}, two[1] = {{fx, -2, fz}};
      if (TryFallOffsets(snapshot, mover, one, 1) || TryFallOffsets(snapshot, mover, two, 1)) return true;
    }
    if (!IsFallState(state) || draw <= kGridFallThresholdB) {
      for (int32_t n : {-1, -2}) {
        CellIndex3 list[3];
        size_t count = 0;
        const auto add = [&](int32_t dx, int32_t dz) { list[count++] = {dx, n, dz}; };
        // The list stays on the side of the last step: after (-1, 0) it holds (-1, 0) and (-1, 1),
        // so a falling mover does not turn back.
        if (fx == -1 && fz == 0) {
          add(-1, 0), add(-1, 1);
        } else if (fx == -1 && fz == 1) {
          add(0, 1), add(-1, 0), add(-1, 1);
        } else if (fx == 1 && fz == 0) {
          add(1, 0), add(1, 1);
        } else if (fx == 1 && fz == 1) {
          add(0, 1), add(1, 0), add(1, 1);
        } else if (fx == 0 && fz == 1) {
          add(0, 1), add(-1, 1), add(1, 1);
        }
        if (TryFallOffsets(snapshot, mover, list, count)) return true;
      }
      static constexpr CellIndex3 kDeep[5] = {{0, -3, 1}, {-1, -3, 0}, {1, -3, 0}, {-1, -3, 1}, {1, -3, 1}};
      if (TryFallOffsets(snapshot, mover, kDeep, 5)) return true;
    }
  }
  // The way straight down is closed by the surface, so the piece moves one layer out from it as it
  // drops.
  if (CellAt(a.x, a.y - 1, a.z) == kCellOutside && IsInside(a.x, a.y - 1, a.z + 1) &&
      CellAt(a.x, a.y - 1, a.z + 1) != kCellOutside) {
    MovePiece(snapshot, mover, {a.x, a.y - 1, a.z + 1});
    pieces[static_cast<size_t>(p->pieceIndex)].state = 7;
    return true;
  }
  p = PieceOf(snapshot, mover);
  // Nothing is left to fall into, so the piece has landed. State 11, given when it was caught on
  // the bottom row, is kept.
  if (p->state != 11) p->state = 8;
  AnnounceState(snapshot, mover);
  p->fallSpeed = 0.0f;
  return false;
}

void CellGrid::MovePiece(TimelineSnapshot& snapshot, int32_t mover, const CellIndex3& target) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return;
  const Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  const bool falling = m.overridePitch != 0;
  if (!falling) {
    p->targetYaw = 0.0f;
    if (target.y > 0) {
      const Float3 w = CellToWorldAt(target, true);
      const Float3 g{w.x - entryPoint.x, 0.0f, w.z - entryPoint.z};
      const float length = Length(g);
      // The turn toward the entry point grows with the distance from it in relation to the gate
      // span, and is capped at half the full angle.
      if (length >= kGridTurnEpsilon)
        p->targetYaw = SignedAngleAboutUp(LocalZ(), g) * std::min(kGridTurnFactor * length / gateSpan, 0.5f);
    } else if (!(target == p->cell) && target.z != 0) {
      p->targetYaw = SignedAngleAboutUp(
          LocalZ(), CellToWorldAt(p->cell, true) - CellToWorld(target.x, 0, target.z, true));
    }
  }
  const int32_t index = p->pieceIndex;
  // The release must come first: a piece going up one row still holds the upper of its old cells,
  // and OccupyCells takes only cells that are open.
  ReleaseCells(index);
  if (!falling) {
    OccupyCells(target, index);
  } else {
    SetAnchor(pieces[static_cast<size_t>(index)], target);
    // A falling piece takes a single cell and writes its index without asking whether the cell is
    // open, since it may fall into a covered one.
    SetCell(target, static_cast<int16_t>(index));
  }
}

void CellGrid::SmoothTurn(TimelineSnapshot& snapshot, int32_t mover, float slice) {
  GridPiece* p = PieceOf(snapshot, mover);
  if (p == nullptr) return;
  Mover& m = snapshot.movers[static_cast<size_t>(mover)];
  // Both values have settled, so the heading is left as it is, including one set from outside.
  if (std::fabs(p->targetYaw - p->yaw) < kTimelineEpsilon && std::fabs(m.pitchTarget - m.pitchValue) < kTimelineEpsilon)
    return;
  const float t = std::max(slice, 0.0f);
  m.pitchValue = MoveToward(m.pitchValue, m.pitchTarget, kGridPitchRate * t);
  p->yaw = MoveToward(p->yaw, p->targetYaw, kGridTurnRate * t);
  // Yaw is measured from facing the surface, so 0 turns the mover straight toward it.
  m.heading = TurnAboutUp(-LocalZ(), p->yaw);
}

}  // namespace engine
