#pragma once
// The report line's cell grid: a grid one column wide built against a
// stand-in wall in a physics world of its own, fed with movers from a gate
// behind it; they pile up against the wall and climb out over the top.
#include <cstdint>

namespace engine {

struct CellGridDemoResult {
  int32_t movers = 0;
  int32_t maxHosted = 0;  // most movers the grid held at once
  int32_t highestRow = -1;
  int32_t exits = 0;  // movers that left over gate C
};

CellGridDemoResult RunCellGridDemo(int32_t movers, int32_t steps);

}  // namespace engine
