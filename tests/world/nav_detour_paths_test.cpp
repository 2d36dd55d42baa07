#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "nav_block_grid.h"
#include "nav_fixture.h"

namespace engine {
namespace {

using testing_nav::BlockGrid;
using testing_nav::Locate;
using testing_nav::NavWorldScope;

float LengthOf(const EngineArray& path) {
  float length = 0;
  for (int32_t i = 1; i < path.count; ++i)
    length += Distance(ArrayAt<NavPathVertex>(path, i - 1).Position(), ArrayAt<NavPathVertex>(path, i).Position());
  return length;
}

// The query as the game asks it: both ends located, then the path.
EngineArray PathOf(float x0, float z0, float x1, float z1) {
  NavLocation start = Locate(x0, z0), goal = Locate(x1, z1);
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  EngineArray path;
  NavQuery::FindPath(request, &path, nullptr);
  return path;
}

// Every leg of the path clear of the blocks (beyond the welding).
void ExpectClear(const BlockGrid& grid, const EngineArray& path) {
  for (int32_t i = 1; i < path.count; ++i) {
    const NavPathVertex& u = ArrayAt<NavPathVertex>(path, i - 1);
    const NavPathVertex& v = ArrayAt<NavPathVertex>(path, i);
    EXPECT_TRUE(grid.Clear(u.x, u.z, v.x, v.z, 1.5e-3f)) << "leg " << i;
  }
}

struct Ground {
  const char* name;
  BlockGrid grid;
};

// Ground where walls force long detours, beside the scattered blocks: the
// path query searches the portals first and pulls the string through the
// corridor that gives, so seeded pairs of free cells come out within half
// a per cent of the exact shortest on the mean, none far round, and no leg
// cuts a block.
TEST(DetourPaths, RandomPairsComeWithinHalfAPerCentOfTheShortest) {
  const Ground grounds[] = {{"scattered blocks", BlockGrid::Scattered(5, 32)},
                            {"walls with one opening", BlockGrid::WallsWithOpenings()},
                            {"maze of corridors", BlockGrid::Maze()},
                            {"rooms and doors", BlockGrid::Rooms()}};
  for (const Ground& ground : grounds) {
    SCOPED_TRACE(ground.name);
    const BlockGrid& grid = ground.grid;
    const testing_nav::BlockGridShortest exact(grid);
    NavWorldScope scope(grid.Resource());
    std::mt19937 rng(29);
    std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
    std::uniform_real_distribution<float> inside(0.1f, 0.9f);
    double excess = 0;
    int32_t count = 0;
    for (int32_t q = 0; q < 300; ++q) {
      const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
      const float x0 = a[0] + inside(rng), z0 = a[1] + inside(rng), x1 = b[0] + inside(rng), z1 = b[1] + inside(rng);
      const float shortest = exact.Length(x0, z0, x1, z1);
      if (shortest <= 0) continue;  // no way between them
      SCOPED_TRACE(testing::Message() << x0 << ", " << z0 << " to " << x1 << ", " << z1);
      EngineArray path = PathOf(x0, z0, x1, z1);
      ASSERT_GE(path.count, 2);
      const float length = LengthOf(path);
      // Not shorter than the shortest (that would cut a block), nor the
      // long way round.
      EXPECT_GE(length, shortest - 2e-3f);
      EXPECT_LE(length, shortest * 1.15f);
      excess += length / shortest - 1.0, ++count;
      ExpectClear(grid, path);
      path.Free();
    }
    ASSERT_GT(count, 250);
    EXPECT_LE(excess / count, 0.005);
  }
}

// From one side of a long wall to the other the only way is round its one
// open end; between two rooms, through the door in the wall between them.
// Both found, within half a per cent of the shortest.
TEST(DetourPaths, AWayThroughTheOnlyOpeningIsFound) {
  struct Case {
    const char* name;
    BlockGrid grid;
    float x0, z0, x1, z1;
    float passesAboveZ;  // a corner of the path beyond this z, or 0
  };
  // The first rooms' wall stands at x 16 to 17; its door (where it has
  // one) runs 2 m up from where its lower block ends. The ends are put well
  // off the door's line, so that no straight leg joins them.
  const BlockGrid rooms = BlockGrid::Rooms();
  float door = -1;
  for (const BlockGrid::Block& b : rooms.blocks)
    if (b.x0 == 16 && b.z0 == -1 && b.z1 < 16) door = static_cast<float>(b.z1);
  ASSERT_GE(door, 0.0f) << "the seeded rooms have a door there";
  const float z = door < 8 ? 14.5f : 1.5f;
  const Case cases[] = {
      // The first wall stands at x 21 to 22 from the bottom side to z 56.
      {"round the wall's open end", BlockGrid::WallsWithOpenings(), 20.5f, 2.5f, 23.5f, 2.5f, 56.0f},
      {"through the door between two rooms", rooms, 8.5f, z, 24.5f, z, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.grid.FaceOf(static_cast<int32_t>(c.x0), static_cast<int32_t>(c.z0)), 0);
    ASSERT_GE(c.grid.FaceOf(static_cast<int32_t>(c.x1), static_cast<int32_t>(c.z1)), 0);
    const float shortest = testing_nav::BlockGridShortest(c.grid).Length(c.x0, c.z0, c.x1, c.z1);
    ASSERT_GT(shortest, 0.0f);
    NavWorldScope scope(c.grid.Resource());
    EngineArray path = PathOf(c.x0, c.z0, c.x1, c.z1);
    ASSERT_GE(path.count, 3);
    EXPECT_NEAR(LengthOf(path), shortest, shortest * 0.005f);
    ExpectClear(c.grid, path);
    const NavPathVertex& last = ArrayAt<NavPathVertex>(path, path.count - 1);
    EXPECT_FLOAT_EQ(last.x, c.x1);
    EXPECT_FLOAT_EQ(last.z, c.z1);
    float highest = 0;
    for (int32_t i = 0; i < path.count; ++i) highest = std::max(highest, ArrayAt<NavPathVertex>(path, i).z);
    EXPECT_GE(highest, c.passesAboveZ);
    path.Free();
  }
}

}  // namespace
}  // namespace engine
