#include "world/timeline/cell_grid_demo.h"

#include <algorithm>

#include "platform/physics/physics_engine.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/stable_random_table.h"

namespace engine {

CellGridDemoResult RunCellGridDemo(int32_t movers, int32_t steps) {
  StableRandomTable::Fill();
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  // The wall behind the grid's surface (z below 0), a little wider and
  // higher than the grid.
  phx::AddStaticBox(&world, {0.5f, 1.5f, -1.0f}, {1.5f, 1.5f, 1.0f});
  // C along the wall's top, B at its foot, A where movers enter, S behind
  // A and E beyond the top.
  TimelineSnapshot s;
  s.AddGate(1, {1, 2.5f, 0}, {0, 2.5f, 0}, 0);
  s.AddGate(1, {1, 0, 0}, {0, 0, 0}, 0);
  s.AddGate(1, {1, 0, 3}, {0, 0, 3}, 0);
  s.AddGate(1, {1, 0, 6}, {0, 0, 6}, 0);
  s.AddGate(1, {1, 2.5f, -3}, {0, 2.5f, -3}, 0);
  s.AddLink(3, 2, true);
  s.AddLink(0, 4, true);
  s.AddGrid("wall", 2, 1, 0, {1.0f, 1.0f, 1.0f}, 0, &query);
  CellGridDemoResult result;
  result.movers = movers;
  const CellGrid* grid = CellGridOf(s, 0);
  for (int32_t step = 0; step < steps; ++step) {
    // One mover every fifth step until all are on their way.
    if (step % 5 == 0 && step / 5 < movers) s.SpawnOnGate(step / 5, 3, 0.5f, 10.0f);
    s.Step(0.1f);
    result.maxHosted = std::max(result.maxHosted, grid->CountHosted());
    result.highestRow = std::max(result.highestRow, grid->highestRow);
  }
  for (const Mover& m : s.movers)
    if (!m.free && m.hostKind == kHostNone && (m.fromGate == 0 || m.fromGate == 4)) ++result.exits;
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  return result;
}

}  // namespace engine
