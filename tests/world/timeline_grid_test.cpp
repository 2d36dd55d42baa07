#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/bit_stream.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/grid_probes.h"
#include "world/timeline/path_library.h"
#include "world/timeline/stable_random_table.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_support_ops.h"

namespace engine {
namespace {

struct Owner : TimelineSnapshotOwner {
  const PathLibrary* paths = nullptr;
  const PathLibrary* Paths() const override { return paths; }
  bool reports = false;
  std::vector<int32_t> cells;
  std::vector<std::pair<int32_t, int32_t>> actions;
  std::vector<int32_t> stopped, caught, released, pathActions;
  void OnGridPathAction(int32_t mover, int32_t, int32_t) override { pathActions.push_back(mover); }
  void NotifyMover(int32_t, uint32_t, const Float3&) override {}
  bool CellReportsOn() const override { return reports; }
  void OnGridCellChanged(const Float3&, const std::string&, int32_t cell, bool) override { cells.push_back(cell); }
  void OnHostAction(int32_t mover, int32_t code) override { actions.push_back({mover, code}); }
  void OnGridStopped(int32_t mover, bool, int32_t) override { stopped.push_back(mover); }
  void OnGridCaught(int32_t mover, const Float3&) override { caught.push_back(mover); }
  void OnGridReleased(int32_t mover, const Float3&, const Float3&, float, int32_t) override {
    released.push_back(mover);
  }
};

// Gates of a grid `width` wide and `depth` deep against a wall at z = 0,
// its top edge at `top`: C along the top (0), B at the foot (1), A at the
// back where movers enter (2), a start gate S behind A linked to it (3)
// and an exit E beyond the top linked from C (4).
TimelineSnapshot Site(float width, float depth, float top) {
  TimelineSnapshot s;
  s.AddGate(1, {width, top, 0}, {0, top, 0}, 0);
  s.AddGate(1, {width, 0, 0}, {0, 0, 0}, 0);
  s.AddGate(1, {width, 0, depth}, {0, 0, depth}, 0);
  s.AddGate(1, {width, 0, depth + 3}, {0, 0, depth + 3}, 0);
  s.AddGate(1, {width, top, -3}, {0, top, -3}, 0);
  s.AddLink(3, 2, true);
  s.AddLink(0, 4, true);
  return s;
}

CellGrid& GridOf(TimelineSnapshot& s, int32_t i = 0) { return *CellGridOf(s, i); }

int32_t RowsOpen(const CellGrid& g, int32_t x, int32_t z) {
  int32_t n = 0;
  while (n < g.dims[1] && g.CellAt(x, n, z) == kCellOpen) ++n;
  return n;
}

TEST(TimelineGrid, BuildSizesRampLedgeAndLane) {
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  ASSERT_EQ(s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr), 0);
  const CellGrid& g = GridOf(s);
  EXPECT_EQ(s.gates[2].hostKind, kHostGrid) << "gate A is hosted by the grid";
  // Exact multiples keep the size; one row more than the height holds.
  EXPECT_FLOAT_EQ(g.cellSize.x, 1.0f);
  EXPECT_FLOAT_EQ(g.cellSize.y, 0.5f);
  EXPECT_EQ(g.dims[0], 5);
  EXPECT_EQ(g.dims[1], 5);
  EXPECT_EQ(g.dims[2], 8);
  EXPECT_EQ(g.centreColumn, 2) << "2.5 rounds down";
  EXPECT_EQ(g.CellIndex(1, 2, 3), 1 + (2 + 3 * 5) * 5);
  // The ramp: dims.y - 1 rows at the surface down to one at the back; the
  // ledge opens the top row at the surface; the lane the bottom row.
  EXPECT_EQ(RowsOpen(g, 0, 0), 5);
  EXPECT_EQ(RowsOpen(g, 0, 1), 4);
  EXPECT_EQ(RowsOpen(g, 0, 7), 1);
  EXPECT_EQ(g.CellAt(0, 4, 1), kCellOutside);
  for (int32_t z = 0; z < 8; ++z) EXPECT_EQ(g.CellAt(2, 0, z), kCellOpen);

  // A size that is no multiple shrinks the cells to fill the extent; a
  // limit 1 less than the depth leaves one back row a single row.
  TimelineSnapshot t = Site(4.0f, 8.0f, 2.5f);
  t.AddGrid("h", 2, 1, 0, {1.5f, 1.0f, 1.0f}, 7, nullptr);
  EXPECT_EQ(GridOf(t).dims[0], 3);
  EXPECT_NEAR(GridOf(t).cellSize.x, 4.0f / 3.0f, 1e-5f);
  EXPECT_EQ(RowsOpen(GridOf(t), 0, 7), 1);

  // Sizes that are not positive and finite, or too many cells, give none.
  for (const Float3& bad : {Float3{0, 1, 1}, Float3{1, NAN, 1}, Float3{1e-4f, 1e-4f, 1e-4f}}) {
    TimelineSnapshot u = Site(5.0f, 8.0f, 2.5f);
    u.AddGrid("x", 2, 1, 0, bad, 0, nullptr);
    EXPECT_TRUE(GridOf(u).cells.empty());
    EXPECT_EQ(GridOf(u).dims[0] * GridOf(u).dims[1] * GridOf(u).dims[2], 0);
  }
  EXPECT_EQ(s.AddGrid("bad", 2, 1, 99, {1, 1, 1}, 0, nullptr), -1) << "a gate the snapshot lacks";
  EXPECT_EQ(s.FindGridByName("g"), 0);
  EXPECT_EQ(s.FindGridByGate(1), 0);
  EXPECT_EQ(s.FindGridByGate(3), -1);
}

TEST(TimelineGrid, ProbesSeeTheWallInFrontAndAWideBodyWidensTheGrid) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  // A slab 0.7 in front of the foot: cells nearer than it are closed.
  phx::AddStaticBox(&world, {2.5f, 1.0f, 1.7f}, {3.0f, 1.0f, 0.5f});
  float t = 0.0f;
  EXPECT_TRUE(ProbeRayDistance(&query, {2.5f, 1.0f, -1.0f}, {0, 0, 1}, 10.0f, &t));
  EXPECT_NEAR(t, 2.2f, 1e-4f);
  EXPECT_FALSE(ProbeRayDistance(&query, {2.5f, 1.0f, 5.0f}, {0, 0, 1}, 10.0f, &t)) << "facing away";
  EXPECT_FALSE(ProbeFixedDirection(&query, {2.5f, -5.0f, 1.7f}, 10.0f, &t)) << "a front face is no back face";

  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, &query);
  const CellGrid& g = GridOf(s);
  // From one cell before z = 0 the slab is 1.7 away; with the 0.5 depth offset two
  // whole cells lie in front of it.
  EXPECT_EQ(g.FrontCount(0, 1), 2);
  EXPECT_NEAR(g.ColumnAt(0, 1)->frontOffset, 0.2f, 1e-4f);
  EXPECT_EQ(g.CellAt(0, 1, 1), kCellOutside);
  EXPECT_EQ(g.CellAt(0, 1, 2), kCellOpen);
  EXPECT_EQ(g.CellAt(2, 1, 2), kCellOpen) << "the lane at the surface";
  // The adjusted corner at the surface cell moves toward the wall.
  EXPECT_NEAR(g.CellToWorld(0, 1, 2, false).z - g.CellToWorld(0, 1, 2, true).z, 0.2f, 1e-4f);

  // A body over the centre wider than the gates: the grid takes its width.
  phx::World wide(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld wideQuery(&wide);
  phx::AddStaticBox(&wide, {2.5f, 50.0f, 4.0f}, {4.0f, 0.5f, 1.0f});
  TimelineSnapshot w = Site(5.0f, 8.0f, 2.5f);
  w.AddGrid("w", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, &wideQuery);
  EXPECT_EQ(GridOf(w).hasProbeHit, 1);
  EXPECT_FLOAT_EQ(GridOf(w).extent.x, 8.0f);
  EXPECT_EQ(GridOf(w).dims[0], 8);
  EXPECT_FLOAT_EQ(GridOf(w).gateSpan, 5.0f);
  // A roof over the front of the grid (a shell, seen from inside): its
  // height opens the cells below it instead of the ramp.
  phx::World roofed(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld roofQuery(&roofed);
  phx::Body* roof = phx::AddStaticBox(&roofed, {2.5f, 0.1f, 2.5f}, {2.5f, 1.1f, 2.5f});
  roof->GetShape()->flags |= phx::ShapeHollow;
  EXPECT_TRUE(ProbeFixedDirection(&roofQuery, {2.5f, 0.0f, 2.5f}, 10.0f, &t));
  EXPECT_NEAR(t, 1.2f, 1e-4f) << "the shell's top seen from inside";
  TimelineSnapshot r = Site(5.0f, 8.0f, 2.5f);
  r.AddGrid("r", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, &roofQuery);
  const CellGrid& rg = GridOf(r);
  EXPECT_EQ(rg.hasProbeHit, 1);
  EXPECT_EQ(rg.dims[0], 5) << "no wider than the gates";
  // From 0.05 above the foot the roof is 1.15 up: round(2.3 + 0.5) = 3 rows.
  EXPECT_EQ(RowsOpen(rg, 0, 1), 3);
  EXPECT_EQ(RowsOpen(rg, 0, 6), 0) << "no roof, no ramp: closed";
  EXPECT_EQ(rg.CellAt(2, 0, 6), kCellOpen) << "but the lane";
  // A shell wider than the gates over the front: the grid widens about the
  // gates' middle, and the cells the side cut closes under it are covered.
  phx::World shell(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld shellQuery(&shell);
  phx::AddStaticBox(&shell, {2.5f, 0.1f, 2.5f}, {4.0f, 1.1f, 2.5f})->GetShape()->flags |= phx::ShapeHollow;
  TimelineSnapshot c = Site(5.0f, 8.0f, 2.5f);
  c.AddGrid("c", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, &shellQuery);
  const CellGrid& cg = GridOf(c);
  ASSERT_EQ(cg.dims[0], 8);
  EXPECT_NEAR(cg.CellToWorld(0, 0, 0, false).x, -1.0f, 1e-4f) << "centred on the gates";
  EXPECT_EQ(cg.CellAt(0, 1, 2), kCellCovered) << "left of the side planes, under the shell";
  EXPECT_TRUE(cg.IsCovered(0, 1, 2));
  EXPECT_EQ(cg.CellAt(0, 1, 6), kCellOutside) << "beyond the shell: closed, not covered";
  EXPECT_EQ(cg.CellAt(3, 1, 2), kCellOpen);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  while (!wide.bodies.empty()) wide.RemoveBody(wide.bodies.back());
  while (!roofed.bodies.empty()) roofed.RemoveBody(roofed.bodies.back());
  while (!shell.bodies.empty()) shell.RemoveBody(shell.bodies.back());
}

// The cover probes start at the cells' own corners, not at the surface
// correction that places movers: a shell that ends between the two leaves
// the surface cell behind its edge uncovered.
TEST(TimelineGrid, CoverIsProbedFromTheCellCorner) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  // A slab 1.2 to 2.2 in front of the foot: two whole cells before it and
  // 0.2 over, so the surface cell's corrected corner is 0.2 nearer (2.3
  // against its corner at 2.5).
  phx::AddStaticBox(&world, {2.5f, 1.0f, 1.7f}, {4.5f, 1.0f, 0.5f});
  // A shell over the front ending at 2.4, and a wide body over the centre
  // that widens the grid past the gates.
  phx::AddStaticBox(&world, {2.5f, 1.1f, 0.4f}, {4.0f, 1.1f, 2.0f})->GetShape()->flags |= phx::ShapeHollow;
  phx::AddStaticBox(&world, {2.5f, 10.0f, 4.0f}, {4.0f, 0.1f, 0.5f});
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, &query);
  const CellGrid& g = GridOf(s);
  ASSERT_EQ(g.dims[0], 8);
  ASSERT_EQ(g.FrontCount(0, 0), 2);
  ASSERT_NEAR(g.CellToWorld(0, 0, 2, true).z, 2.3f, 1e-4f);
  EXPECT_FALSE(g.IsCovered(0, 0, 2));
  EXPECT_EQ(g.CellAt(0, 0, 2), kCellOutside) << "left of the side planes, behind the shell's edge";
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

TEST(TimelineGrid, CellsPiecesAndFactors) {
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  Owner owner;
  CellGrid& g = GridOf(s);
  g.owner = &owner;
  const int32_t a = g.AllocatePiece();
  g.pieces[a].moverIndex = 0;
  const int32_t b = g.AllocatePiece();
  g.pieces[b].moverIndex = 1;
  g.coveredCells[static_cast<size_t>(g.CellIndex(1, 1, 1))] = 1;
  g.OccupyCells({1, 0, 1}, a);
  EXPECT_EQ(g.CellAt(1, 0, 1), a);
  EXPECT_EQ(g.CellAt(1, 1, 1), a);
  g.OccupyCells({1, 1, 1}, b);
  EXPECT_EQ(g.CellAt(1, 1, 1), a) << "another piece's cell is not taken";
  EXPECT_EQ(g.CellAt(1, 2, 1), b);
  EXPECT_TRUE(g.LessCrowded({1, 0, 1}, {3, 0, 1}));
  g.ReleaseCells(a);
  EXPECT_EQ(g.CellAt(1, 0, 1), kCellOpen);
  EXPECT_EQ(g.CellAt(1, 1, 1), kCellCovered) << "a covered cell goes back to cover";
  EXPECT_EQ(g.CellAt(1, 2, 1), b);
  EXPECT_FALSE(g.SetCell(1, 2, 1, a)) << "SetCell overwrites";
  EXPECT_EQ(g.CellAt(1, 2, 1), a);
  EXPECT_TRUE(g.IsOpen(1, 1, 1));
  EXPECT_FALSE(g.IsOpen(0, 4, 5));
  EXPECT_FALSE(g.IsOccupied(1, 0, 1));
  EXPECT_FLOAT_EQ(g.StateFactor(8), 1.0f);
  EXPECT_FLOAT_EQ(g.StateFactor(9), 0.0f);
  EXPECT_FLOAT_EQ(g.StateFactor(4), 0.4f * 0.1f);
  EXPECT_TRUE(owner.cells.empty()) << "reports off call nothing";
  owner.reports = true;
  g.SetCell(0, 0, 0, kCellOutside);
  EXPECT_EQ(owner.cells, (std::vector<int32_t>{0}));
  // The build lays its cells out without a report each.
  TimelineSnapshot t = Site(5.0f, 8.0f, 2.5f);
  t.owner = &owner;
  t.AddGrid("quiet", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  EXPECT_EQ(owner.cells.size(), 1u);
  EXPECT_TRUE(CellGrid::IsScriptedState(10) && CellGrid::IsScriptedState(13) && CellGrid::IsScriptedState(15));
  EXPECT_FALSE(CellGrid::IsScriptedState(14));
}

// Movers walk from the start gate into a grid one column wide, pile up
// against the wall, climb over each other and leave over gate C.
TEST(TimelineGrid, MoversClimbThePileAndLeaveOverTheTop) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(1.0f, 3.0f, 2.5f);
  Owner owner;
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(s.SpawnOnGate(i, 3, 0.5f, 20.0f));
  int32_t highest = -1, maxHosted = 0;
  TimelineSnapshot copy;
  for (int32_t step = 0; step < 400; ++step) {
    if (step == 100) copy = s;
    s.Step(0.1f);
    highest = std::max(highest, GridOf(s).highestRow);
    maxHosted = std::max(maxHosted, GridOf(s).CountHosted());
  }
  int32_t exits = 0;
  for (const Mover& m : s.movers)
    if (m.hostKind == kHostNone && (m.fromGate == 0 || m.fromGate == 4)) ++exits;
  EXPECT_EQ(maxHosted, 6);
  EXPECT_EQ(highest, GridOf(s).dims[1] - 1);
  EXPECT_GE(exits, 1) << "the pile lets climbers out over the top";
  EXPECT_EQ(GridOf(s).CountHosted() + exits, 6);
  // Occupancy counts the anchored pieces.
  int32_t anchored = 0;
  for (uint8_t n : GridOf(s).occupancy) anchored += n;
  EXPECT_EQ(anchored, GridOf(s).CountHosted());
  // A copy steps the same way.
  for (int32_t step = 100; step < 400; ++step) copy.Step(0.1f);
  EXPECT_TRUE(SameSimulatedState(s, copy));
  // With the exit closed a climber at the top stays.
  TimelineSnapshot kept = Site(1.0f, 3.0f, 2.5f);
  kept.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  GridOf(kept).exitAtTop = 0;
  for (int32_t i = 0; i < 6; ++i) kept.SpawnOnGate(i, 3, 0.5f, 20.0f);
  for (int32_t step = 0; step < 400; ++step) kept.Step(0.1f);
  EXPECT_EQ(GridOf(kept).CountHosted(), 6);
}

TEST(TimelineGrid, ClimbChoiceTakesOnlyStrictlyCheaperCells) {
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  std::fill(g.cells.begin(), g.cells.end(), kCellOpen);
  ASSERT_TRUE(s.SpawnOnGate(0, 3, 0.5f, 1.0f));
  Mover& m = s.movers[0];
  m.state = static_cast<int32_t>(MoverState::Hosted);
  m.hostKind = kHostGrid;
  m.hostIndex = 0;
  m.hostSlot = g.AllocatePiece();
  g.pieces[m.hostSlot].moverIndex = 0;
  g.OccupyCells({2, 0, 2}, m.hostSlot);
  CellIndex3 cell;
  int32_t state = 0;
  // On the bottom row: straight ahead is cheapest (the first of equals).
  EXPECT_TRUE(g.FindClimbCell(s, 0, &cell, &state));
  EXPECT_EQ(cell, (CellIndex3{2, 0, 1}));
  EXPECT_EQ(state, 12);
  // A raised cell needs an occupied cell below it: with the way ahead held
  // by another piece and open cells below the raised ones, nothing is taken
  // at z = 1.
  g.SetCell(2, 0, 1, 5);
  EXPECT_FALSE(g.FindClimbCell(s, 0, &cell, &state));
  EXPECT_EQ(cell, (CellIndex3{2, 0, 2}));
  EXPECT_EQ(state, 2);
  // At the surface on the bottom row it stays in state 1.
  g.ReleaseCells(m.hostSlot);
  g.OccupyCells({2, 0, 0}, m.hostSlot);
  EXPECT_FALSE(g.FindClimbCell(s, 0, &cell, &state));
  EXPECT_EQ(state, 1);
}

TEST(TimelineGrid, SweepSettlesCatchesAndResetsCover) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  Owner owner;
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  EXPECT_FLOAT_EQ((g.LevelFromMovers(s), g.sweep.level), -2000000.0f) << "no movers";
  // Two hosted movers: 2.6 and 2.5 cell heights below the highest one.
  const float ys[3] = {3.0f, 3.0f - 2.6f * 0.5f, 3.0f - 2.5f * 0.5f};
  const CellIndex3 at[3] = {{0, 2, 2}, {1, 0, 3}, {3, 0, 4}};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.SpawnOnGate(i, 3, 0.5f, 1.0f));
    Mover& m = s.movers[i];
    m.state = static_cast<int32_t>(MoverState::Hosted);
    m.hostKind = kHostGrid;
    m.hostIndex = 0;
    m.hostSlot = g.AllocatePiece();
    m.position.y = ys[i];
    g.pieces[m.hostSlot].moverIndex = i;
    g.OccupyCells(at[i], m.hostSlot);
  }
  g.coveredCells[static_cast<size_t>(g.CellIndex(1, 0, 3))] = 1;
  g.coveredCells[static_cast<size_t>(g.CellIndex(4, 1, 0))] = 1;
  g.SetCell(4, 1, 0, kCellOpen);
  g.StartSweep(s, 7, 0, 0.5f, 1.0f, 2.0f, 1.0f, true);
  EXPECT_EQ(g.tag, 1);
  EXPECT_EQ(g.sweepMode, 1);
  EXPECT_FLOAT_EQ(g.sweep.level, 3.0f);
  EXPECT_EQ(s.movers[1].sweptFlag, 1);
  owner.reports = true;
  g.UpdateColumnLevels(s);
  owner.reports = false;
  EXPECT_EQ(owner.cells, (std::vector<int32_t>{g.CellIndex(4, 1, 0), g.CellIndex(1, 0, 3)}))
      << "each covered cell reported once, in the cells' order";
  EXPECT_EQ(g.sweepMode, 3);
  EXPECT_EQ(g.sweep.settledHeights[1 + 3 * 5], 3);
  EXPECT_EQ(g.sweep.settledHeights[3 + 4 * 5], 2);
  EXPECT_EQ(g.CellAt(1, 0, 3), kCellCovered) << "cover comes back even under a piece";
  // A swept mover on the bottom row caught by the level goes to state 11.
  g.sweepMode = 1;
  s.movers[2].sweptFlag = 0;
  g.CatchBySweep(s, 2);
  EXPECT_EQ(s.movers[2].overridePitch, 0) << "not swept";
  s.movers[2].sweptFlag = 1;
  g.CatchBySweep(s, 2);
  EXPECT_EQ(g.pieces[2].state, 11);
  EXPECT_EQ(s.movers[2].overridePitch, 1);
  EXPECT_EQ(owner.caught, (std::vector<int32_t>{2}));
  ASSERT_FALSE(owner.actions.empty());
  EXPECT_EQ(owner.actions.back(), (std::pair<int32_t, int32_t>{2, 11})) << "announced";
  // Release hands every mover to the gate and tells its script side.
  g.ReleaseAllToGate(s, 3);
  EXPECT_EQ(g.CountHosted(), 0);
  EXPECT_EQ(owner.released, (std::vector<int32_t>{0, 1, 2}));
  for (const uint8_t n : g.occupancy) EXPECT_EQ(n, 0);
}

// Released onto a gate with no open link for its place (the exit) and no
// host, a mover stands there instead of heading on to the gate it was bound
// for before the grid took it.
// A sweep's key may name another grid: the movers it marks are judged by
// their pieces in the grid that hosts them.
TEST(TimelineGrid, ASweepKeyedToAnotherGridJudgesThatGridsPieces) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  Owner owner;
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  s.AddGrid("h", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s, 0);
  CellGrid& h = GridOf(s, 1);
  struct Case {
    int32_t grid;
    int32_t state;
    uint8_t swept;
  };
  // Mover 0 leaves grid h on a path; grid g's piece in the same slot is
  // mover 1's, on its way in; mover 2 climbs in h.
  const Case cases[] = {{1, 10, 0}, {0, 2, 0}, {1, 5, 1}};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.SpawnOnGate(i, 3, 0.5f, 1.0f));
    CellGrid& host = cases[i].grid == 0 ? g : h;
    Mover& m = s.movers[i];
    m.state = static_cast<int32_t>(MoverState::Hosted);
    m.hostKind = kHostGrid;
    m.hostIndex = cases[i].grid;
    m.hostSlot = host.AllocatePiece();
    host.pieces[m.hostSlot].moverIndex = i;
    host.pieces[m.hostSlot].state = cases[i].state;
  }
  ASSERT_EQ(s.movers[0].hostSlot, s.movers[1].hostSlot);
  g.StartSweep(s, 7, 1, 0.5f, 1.0f, 2.0f, 1.0f, true);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(s.movers[i].sweptFlag, cases[i].swept) << "mover " << i;
}

TEST(TimelineGrid, AMoverReleasedWhereNoLinkLeadsOnStandsAtTheGate) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  Owner owner;
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  ASSERT_TRUE(s.SpawnOnGate(0, 3, 0.5f, 1.0f));
  Mover& m = s.movers[0];
  ASSERT_EQ(m.toGate, 2);
  m.state = static_cast<int32_t>(MoverState::Hosted);
  m.hostKind = kHostGrid;
  m.hostIndex = 0;
  m.hostSlot = g.AllocatePiece();
  g.pieces[m.hostSlot].moverIndex = 0;
  g.OccupyCells({0, 0, 2}, m.hostSlot);
  g.ReleaseAllToGate(s, 4);
  EXPECT_EQ(owner.released, std::vector<int32_t>{0});
  EXPECT_EQ(s.movers[0].fromGate, 4);
  EXPECT_EQ(s.movers[0].toGate, -1);
  EXPECT_EQ(s.movers[0].state, static_cast<int32_t>(MoverState::Idle));
  EXPECT_EQ(s.movers[0].hostKind, kHostNone);
}

TEST(TimelineGrid, CaughtMoversAreSetAndReleasedAndASweepRestartsWithItsValues) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  Owner owner;
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  const CellIndex3 at[2] = {{0, 0, 2}, {2, 0, 3}};
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(s.SpawnOnGate(i, 3, 0.5f, 1.0f));
    Mover& m = s.movers[i];
    m.state = static_cast<int32_t>(MoverState::Hosted);
    m.hostKind = kHostGrid;
    m.hostIndex = 0;
    m.hostSlot = g.AllocatePiece();
    m.position.y = 1.0f + static_cast<float>(i);
    g.pieces[m.hostSlot].moverIndex = i;
    g.OccupyCells(at[i], m.hostSlot);
  }
  const int32_t slot = s.movers[0].hostSlot;
  ASSERT_EQ(g.CellAt(0, 1, 2), slot) << "a piece holds the cell above its anchor";
  // Caught: the cell above is let go; not caught: the piece takes it back.
  g.SetCaught(s, 0, true);
  EXPECT_EQ(s.movers[0].overridePitch, 1);
  EXPECT_EQ(g.CellAt(0, 1, 2), kCellOpen);
  g.SetCaught(s, 0, false);
  EXPECT_EQ(s.movers[0].overridePitch, 0);
  EXPECT_EQ(g.CellAt(0, 1, 2), slot);
  // Releasing a mover that is not caught changes nothing.
  const int32_t stateBefore = g.pieces[slot].state;
  g.ReleaseCaught(s, 0);
  EXPECT_EQ(g.pieces[slot].state, stateBefore);
  EXPECT_TRUE(owner.stopped.empty());
  // A caught mover let go: no lean, the column marked again, state 9 announced.
  g.SetCaught(s, 0, true);
  s.movers[0].pitchTarget = 0.7f;
  g.ReleaseCaught(s, 0);
  EXPECT_EQ(s.movers[0].overridePitch, 0);
  EXPECT_FLOAT_EQ(s.movers[0].pitchTarget, 0.0f);
  EXPECT_EQ(g.CellAt(0, 1, 2), slot);
  EXPECT_EQ(g.pieces[slot].state, 9);
  EXPECT_EQ(owner.stopped, (std::vector<int32_t>{0}));

  // A restart keeps the stored sweep values, draws a new tag, flags the
  // movers again (not one whose piece left, state 10) and starts from the
  // highest mover.
  g.StartSweep(s, 7, 0, 0.5f, 1.5f, 2.0f, 3.0f, true);
  g.sweepMode = 0;
  s.movers[0].sweptFlag = s.movers[1].sweptFlag = 0;
  g.pieces[static_cast<size_t>(s.movers[1].hostSlot)].state = 10;
  s.movers[0].position.y = 4.0f;
  const int32_t tag = g.tag;
  g.RestartSweep(s);
  EXPECT_EQ(g.tag, tag + 1);
  EXPECT_EQ(g.sweepMode, 1);
  EXPECT_FLOAT_EQ(g.sweep.level, 4.0f);
  EXPECT_EQ(s.movers[0].sweptFlag, 1);
  EXPECT_EQ(s.movers[1].sweptFlag, 0);
  EXPECT_FLOAT_EQ(g.sweep.speed, 1.5f);
  EXPECT_FLOAT_EQ(g.sweep.acceleration, 3.0f);
  EXPECT_FLOAT_EQ(g.sweep.delay, 0.5f);
}

int32_t Written(const CellGrid& g, std::vector<uint8_t>* bytes) {
  bytes->assign(1 << 16, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes->data(), static_cast<int32_t>(bytes->size())};
  writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes->size()) * 8);
  g.Write(&writer);
  writer.ReleaseErrorText();
  return writer.BitsWritten();
}

TEST(TimelineGrid, KeyedFormCarriesTheGridAndItsPieces) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(1.0f, 3.0f, 2.5f);
  s.AddGrid("grid", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  for (int32_t i = 0; i < 4; ++i) s.SpawnOnGate(i, 3, 0.5f, 4.0f);
  for (int32_t step = 0; step < 30; ++step) s.Step(0.1f);
  CellGrid& g = GridOf(s);
  ASSERT_GT(g.CountHosted(), 1);
  std::vector<uint8_t> bytes;
  const int32_t bits = Written(g, &bytes);
  CellGrid back;
  BitReader reader;
  reader.Init(0);
  ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&view, 0, bits);
  ASSERT_TRUE(back.Read(&reader));
  reader.ReleaseErrorText();
  back.gridIndex = 0;
  EXPECT_TRUE(back.SameState(g)) << "occupancy, cells and pieces match after reading";
  EXPECT_TRUE(back.sweep.settledHeights.size() == 3u && back.sweep.settledHeights[0] == 0);

  // A free piece costs one flag; settled heights travel only in mode 3.
  const int32_t before = Written(g, &bytes);
  const size_t count = g.pieces.size();
  ASSERT_EQ(g.AllocatePiece(), static_cast<int32_t>(count)) << "a new record, left free";
  EXPECT_EQ(Written(g, &bytes), before + 1);
  g.sweepMode = 3;
  EXPECT_EQ(Written(g, &bytes), before + 1 + 3 * 8);

  // The snapshot carries its grids; a count or size the stream cannot hold
  // is refused.
  std::vector<uint8_t> snap(1 << 18, 0);
  BitWriter w;
  w.Init(0);
  BitBufferView sv{snap.data(), static_cast<int32_t>(snap.size())};
  w.AttachBuffer(&sv, 0, static_cast<int32_t>(snap.size()) * 8);
  s.Write(&w);
  w.ReleaseErrorText();
  TimelineSnapshot t;
  BitReader r;
  r.Init(0);
  ConstBitBufferView rv{snap.data(), static_cast<int32_t>(snap.size())};
  r.AttachBuffer(&rv, 0, w.BitsWritten());
  ASSERT_TRUE(t.Read(&r));
  r.ReleaseErrorText();
  ASSERT_NE(CellGridOf(t, 0), nullptr);
  EXPECT_TRUE(CellGridOf(t, 0)->SameState(GridOf(s)));

  // Dimensions the stream cannot hold are refused, those whose product
  // passes 64 bits among them, grids empty along one dimension but vast
  // along the other two (without width 2^53 rows), and a grid without
  // height but with a floor, even one the cells' bound would allow: a
  // floor of settled heights that cost the stream nothing, copied with
  // every step.
  const int32_t huge[][3] = {{1000, 1000, 1000}, {INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX, 2},
                             {2, 1 << 30, 1 << 30}, {1 << 20, 0, 1 << 20}, {0, 1 << 29, 1 << 24},
                             {960, 0, 960}, {1, 0, 1}};
  for (const auto& d : huge) {
    CellGrid grid;
    std::copy(d, d + 3, grid.dims);
    const int32_t hugeBits = Written(grid, &bytes);
    CellGrid refused;
    BitReader hr;
    hr.Init(0);
    ConstBitBufferView hv{bytes.data(), static_cast<int32_t>(bytes.size())};
    hr.AttachBuffer(&hv, 0, hugeBits);
    EXPECT_FALSE(refused.Read(&hr)) << d[0] << " x " << d[1] << " x " << d[2];
    hr.ReleaseErrorText();
    EXPECT_TRUE(refused.cells.empty());
  }

  // The moves add a cell or two to a piece's anchor and its fall step: an
  // anchor beyond the cells beside the grid, or a fall of more than a cell
  // a step, is refused; the cells just beside the grid still read.
  const auto hosted =
      std::find_if(g.pieces.begin(), g.pieces.end(), [](const GridPiece& p) { return p.moverIndex >= 0; });
  ASSERT_NE(hosted, g.pieces.end());
  const GridPiece kept = *hosted;
  struct PieceCase {
    CellIndex3 cell;
    int32_t fallX, fallZ;
    bool reads;
  };
  const PieceCase pieceCases[] = {
      {{-1, g.dims[1], 0}, 1, 1, true},        {{g.dims[0], 0, -1}, -1, 0, true},
      {{INT32_MAX, 0, 0}, 0, 1, false},        {{0, INT32_MIN, 0}, 0, 1, false},
      {{-2, 0, 0}, 0, 1, false},               {{0, 0, g.dims[2] + 1}, 0, 1, false},
      {kept.cell, 2, 0, false},                {kept.cell, 0, INT32_MIN, false},
  };
  for (const PieceCase& c : pieceCases) {
    hosted->cell = c.cell;
    hosted->fallStepX = c.fallX;
    hosted->fallStepZ = c.fallZ;
    const int32_t pieceBits = Written(g, &bytes);
    CellGrid read;
    BitReader pr;
    pr.Init(0);
    ConstBitBufferView pv{bytes.data(), static_cast<int32_t>(bytes.size())};
    pr.AttachBuffer(&pv, 0, pieceBits);
    EXPECT_EQ(read.Read(&pr), c.reads) << c.cell.x << ", " << c.cell.y << ", " << c.cell.z << " falling " << c.fallX
                                       << ", " << c.fallZ;
    pr.ReleaseErrorText();
  }
  *hosted = kept;
}


TEST(TimelineGrid, FallingSearchStartsWhereTheMoverIndexSays) {
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  std::fill(g.cells.begin(), g.cells.end(), kCellOpen);
  const CellIndex3 offsets[2] = {{-1, -1, 0}, {1, -1, 0}};
  std::vector<int32_t> landed;
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(s.SpawnOnGate(i, 3, 0.5f, 1.0f));
    Mover& m = s.movers[i];
    m.state = static_cast<int32_t>(MoverState::Hosted);
    m.hostKind = kHostGrid;
    m.hostIndex = 0;
    m.overridePitch = 1;
    m.hostSlot = g.AllocatePiece();
    g.pieces[m.hostSlot].moverIndex = i;
    g.OccupyCells({2, 2, 3 + 2 * i}, m.hostSlot);
    ASSERT_TRUE(g.TryFallOffsets(s, i, offsets, 2));
    landed.push_back(g.pieces[m.hostSlot].fallStepX);
    EXPECT_EQ(g.pieces[m.hostSlot].state, 7);
  }
  EXPECT_EQ(landed, (std::vector<int32_t>{-1, 1})) << "the list starts at index mod its length";
  // A falling piece takes its cell whatever it held.
  EXPECT_EQ(g.CellAt(1, 1, 3), 0);
}

TEST(TimelineGrid, SupportOperations) {
  // The payload budget is 1,019 less the tag of the mode.
  EXPECT_EQ(FieldPayloadBudget(1, 2), 0x40000);
  EXPECT_EQ(FieldPayloadBudget(0, 1), 1011);
  EXPECT_EQ(FieldPayloadBudget(0, 2), 1003 - 8 * 8);
  for (uint8_t mode : {0, 3}) EXPECT_EQ(FieldPayloadBudget(0, mode), 1019);
  EXPECT_EQ(FindMemberIndexByName(nullptr, "x"), -1);
  {
    // The lookup hashes every byte as a signed value, the terminating zero
    // included (the one-at-a-time hash written out here on its own).
    auto hashOf = [](const char* name) {
      uint32_t h = 0;
      for (const char* p = name;; ++p) {
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        h += h << 10;
        h ^= h >> 6;
        if (*p == 0) break;
      }
      h += h << 3;
      h ^= h >> 11;
      h += h << 15;
      return h;
    };
    ScriptVm vm;
    ClassRef cls = vm.CreateClass("Lookup");
    cls->AddMember(hashOf("speed"), ScriptClass::FieldKind);
    cls->AddMember(hashOf("vit\xe9sse"), ScriptClass::FieldKind);
    EXPECT_EQ(FindMemberIndexByName(cls.Get(), "speed"), 0);
    EXPECT_EQ(FindMemberIndexByName(cls.Get(), "vit\xe9sse"), 1);
    EXPECT_EQ(FindMemberIndexByName(cls.Get(), "missing"), -1);
  }
  MoverHandle handle;
  EXPECT_EQ(GetOwnerScriptObject(&handle), nullptr) << "no owner";
  EXPECT_EQ(GetOwnerScriptObject(nullptr), nullptr);
  // Directions: three floats scaled to unit length, a rotated forward axis,
  // or straight up when there is none.
  DirectionRecord d;
  d.direction = {0, 0, 3};
  EXPECT_FLOAT_EQ(DirectionOf(d).z, 1.0f);
  d.direction = {0, 0, 0};
  EXPECT_FLOAT_EQ(DirectionOf(d).y, 1.0f);
  d.fromRotation = 1;
  d.rotation = Quaternion::FromAxisAngle({0, 1, 0}, 1.5707963f);
  EXPECT_NEAR(std::fabs(DirectionOf(d).x), 1.0f, 1e-5f);
}


// A member call queued from off the script thread runs on the next pump with
// its one object argument, reaches no destroyed target, and gives back the
// counts it held whether it ran, found its target gone or was dropped.
TEST(TimelineGrid, DeferredMemberCallsInvokeLiveTargetsAndReleaseTheirCounts) {
  ScriptVm vm;
  ClassRef cls = vm.CreateClass("Listener");
  const uint32_t handle = ScriptVm::DeclareMember(cls->Scope(), 0x5eedu, nullptr);
  std::vector<std::pair<ScriptObject*, ScriptObject*>> heard;
  ASSERT_TRUE(vm.ImplementMember(cls->Scope(), 0x5eedu,
                                 [&](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                                   heard.emplace_back(self, argc == 1 ? argv[0].AsObject() : nullptr);
                                   return false;
                                 }));
  ScriptRef target, argument;
  vm.CreateObject(vm.ObjectAllocator(), cls, &target);
  vm.CreateObject(vm.ObjectAllocator(), cls, &argument);
  ASSERT_TRUE(target && argument);

  EXPECT_FALSE(PostDeferredMemberCall(nullptr, target.Get(), handle, argument.Get()));
  ASSERT_TRUE(PostDeferredMemberCall(&vm.EventQueue(), target.Get(), handle, argument.Get()));
  EXPECT_EQ(target->refCount, 2);
  EXPECT_EQ(argument->refCount, 2);
  EXPECT_TRUE(heard.empty()) << "nothing runs before the pump";
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, target.Get());
  EXPECT_EQ(heard[0].second, argument.Get());
  EXPECT_EQ(target->refCount, 1);
  EXPECT_EQ(argument->refCount, 1);

  // A null target invokes nothing; a call dropped unrun (the queue is
  // cleared) still gives its counts back.
  ASSERT_TRUE(PostDeferredMemberCall(&vm.EventQueue(), nullptr, handle, argument.Get()));
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  ASSERT_TRUE(PostDeferredMemberCall(&vm.EventQueue(), target.Get(), handle, argument.Get()));
  vm.EventQueue().Clear();
  EXPECT_EQ(vm.EventQueue().Pump(), 0);
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(target->refCount, 1);
  EXPECT_EQ(argument->refCount, 1);

  // The target is destroyed before the call runs.
  ASSERT_TRUE(PostDeferredMemberCall(&vm.EventQueue(), target.Get(), handle, argument.Get()));
  vm.KillObject(target.Get());
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(target->refCount, 1);
  EXPECT_EQ(argument->refCount, 1);
}


TEST(TimelineGrid, EntryPathsClimberChoiceAndAFullGrid) {
  StableRandomTable::Fill();
  // Set 29 (entered at the surface) and 30 (behind it): 40 paths each, all
  // in reach and sure to play; set 30's fixed choice forces path 35, beyond
  // the 32 kept.
  PathLibrary library;
  std::vector<std::shared_ptr<PathSet>> sets;
  for (int32_t id : {kEntryPathSetFront, kEntryPathSetBehind}) {
    auto set = std::make_shared<PathSet>();
    set->setId = id;
    set->fixedChoice = id == kEntryPathSetBehind ? 35 : -1;
    for (int32_t i = 0; i < 40; ++i) {
      auto path = std::make_shared<MoverPath>();
      path->entryChance = 1.0f;
      // A second to play, so the piece is still on it when the step ends.
      path->points = {{0, 0, 0}, {0, 0.5f, 0}};
      path->segmentDuration = 1.0f;
      set->paths.push_back(path);
    }
    sets.push_back(set);
  }
  library.Load(sets);
  Owner owner;
  owner.paths = &library;
  TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  // The first takes the bottom cell at the surface, the second the one
  // behind it.
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(s.SpawnOnGate(i, 2, 0.5f, 1.0f));
    s.movers[i].fromGate = 2;
    ASSERT_TRUE(s.EnterGateHost(i));
    const GridPiece* p = g.PieceOf(s, i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cell.z, i);
    EXPECT_EQ(p->state, i == 0 ? 13 : 15);
    EXPECT_EQ(s.movers[i].pathSet, i == 0 ? kEntryPathSetFront : kEntryPathSetBehind);
    EXPECT_TRUE(g.WantsHostedState(s, i));
  }
  EXPECT_LT(s.movers[0].pathIndex, 32) << "a random one of the first 32";
  EXPECT_EQ(s.movers[1].pathIndex, 35) << "the fixed choice as it is";
  // The entry path plays out and the piece climbs on; the path was
  // announced once.
  for (int32_t step = 0; step < 100; ++step) s.Step(0.1f);
  EXPECT_NE(g.PieceOf(s, 0)->state, 13);
  EXPECT_NE(g.PieceOf(s, 0)->state, 14);
  EXPECT_EQ(std::count(owner.pathActions.begin(), owner.pathActions.end(), 0), 1);

  // The climber: the last of the occupied run of a scanned row.
  EXPECT_EQ(g.PickClimber(s, false), -1) << "no row reached this step";
  g.highestRow = 2;
  const int32_t piece = g.pieces[0].pieceIndex;
  for (int32_t z = 0; z < 3; ++z) g.SetCell(4, 2, z, static_cast<int16_t>(z == 2 ? piece : 1));
  EXPECT_EQ(g.PickClimber(s, true), g.pieces[piece].moverIndex);

  // Once piece indices would leave the cells' range, a mover stays on the
  // graph.
  g.pieces.resize(kMaxGridPieces, g.pieces[0]);
  ASSERT_TRUE(s.SpawnOnGate(2, 2, 0.5f, 1.0f));
  s.movers[2].fromGate = 2;
  s.EnterGateHost(2);
  EXPECT_EQ(s.movers[2].state, static_cast<int32_t>(MoverState::OnGraph));
  EXPECT_EQ(s.movers[2].hostKind, kHostNone);
}


// A mover entering takes the bottom row of the column nearest the one it
// stands at that has a usable bottom cell, the lower of two as near.
TEST(TimelineGrid, AnEntryTakesTheNearestColumnWithABottomCell) {
  struct Case {
    int32_t at;
    std::vector<int32_t> open;
    int32_t taken;
  } cases[] = {{2, {1, 3}, 1}, {2, {3, 4}, 3}, {0, {3}, 3}, {4, {0, 4}, 4}, {4, {0, 1}, 1}, {1, {0, 1, 2}, 1}};
  for (const Case& c : cases) {
    TimelineSnapshot s = Site(5.0f, 8.0f, 2.5f);
    s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
    CellGrid& g = GridOf(s);
    ASSERT_EQ(g.dims[0], 5);
    for (int32_t x = 0; x < g.dims[0]; ++x)
      for (int32_t z = 0; z < g.dims[2]; ++z) {
        const bool open = std::find(c.open.begin(), c.open.end(), x) != c.open.end();
        g.SetCell(x, 0, z, open && z >= g.FrontCount(x, 0) ? kCellOpen : kCellOutside);
      }
    ASSERT_TRUE(s.SpawnOnGate(0, 2, 0.5f, 1.0f));
    s.movers[0].fromGate = 2;
    s.movers[0].position = g.CellToWorld(c.at, 0, 2, true);
    ASSERT_TRUE(s.EnterGateHost(0));
    const GridPiece* p = g.PieceOf(s, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cell.x, c.taken) << "standing at " << c.at;
    EXPECT_EQ(p->cell.y, 0);
  }
}

TEST(TimelineGrid, ScriptedLeavesAndTheSweepThroughItsModes) {
  StableRandomTable::Fill();
  TimelineSnapshot s = Site(1.0f, 3.0f, 2.5f);
  Owner owner;
  s.owner = &owner;
  s.AddGrid("g", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid& g = GridOf(s);
  g.exitAtTop = 0;
  for (int32_t i = 0; i < 3; ++i) s.SpawnOnGate(i, 3, 0.5f, 20.0f);
  for (int32_t step = 0; step < 60; ++step) s.Step(0.1f);
  ASSERT_EQ(g.CountHosted(), 3);
  // A command naming another tag does nothing; the grid's own tag sends the
  // mover along to gate 3, where it leaves the grid.
  g.SendAlongPath(s, 0, 3, -1, -1, g.tag + 1);
  EXPECT_NE(g.PieceOf(s, 0)->state, 10);
  const CellIndex3 was = g.PieceOf(s, 0)->cell;
  g.SendAlongPath(s, 0, 3, -1, -1, g.tag);
  EXPECT_EQ(g.PieceOf(s, 0)->state, 10);
  EXPECT_NE(g.CellAt(was), 0) << "its cells are let go";
  EXPECT_TRUE(g.WantsHostedState(s, 0));
  for (int32_t step = 0; step < 40 && g.PieceOf(s, 0) != nullptr; ++step) s.Step(0.1f);
  EXPECT_EQ(g.PieceOf(s, 0), nullptr);
  EXPECT_EQ(s.movers[0].fromGate, 3);
  EXPECT_EQ(g.CountHosted(), 2);
  s.RemoveMover(0);  // it would walk back in
  // The sweep descends, waits, falls and ends; the movers it reached fall
  // and stop, still in the grid.
  g.StartSweep(s, 1, 0, 0.3f, 2.0f, 0.0f, 9.8f, false);
  std::vector<int32_t> modes{g.sweepMode};
  for (int32_t step = 0; step < 200 && g.sweepMode != 0; ++step) {
    s.Step(0.1f);
    if (modes.back() != g.sweepMode) modes.push_back(g.sweepMode);
  }
  EXPECT_EQ(modes, (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(g.CountHosted(), 2);
  EXPECT_FALSE(owner.caught.empty());
  for (const int32_t m : owner.caught) EXPECT_EQ(s.movers[m].sweptFlag, 0);
}

// The centre column comes from the stream: a cell's climbing cost from a
// column far off stays the highest cost rather than wrapping to a low one.
TEST(TimelineGrid, AClimbFromAFarCentreColumnCostsTheMost) {
  CellGrid grid;
  for (int32_t centre : {INT32_MAX, INT32_MIN}) {
    grid.centreColumn = centre;
    EXPECT_EQ(grid.ClimbCost(CellIndex3{0, 0, 0}), INT32_MAX) << centre;
  }
  grid.centreColumn = 2;
  EXPECT_EQ(grid.ClimbCost(CellIndex3{0, 1, 3}), ((2 + 3) * 2 - 1) * 2);
}

}  // namespace
}  // namespace engine
