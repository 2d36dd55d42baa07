#include <gtest/gtest.h>

#include <cmath>

#include "engine/log_capture.h"
#include "nav_block_grid.h"
#include "nav_fixture.h"
#include "world/navigation/nav_layers.h"

namespace engine {
namespace {

using testing_nav::Locate;
using testing_nav::NavWorldScope;
using testing_nav::PathOf;
using testing_nav::Vertex;

TEST(NavPathQuery, GoesAroundTheWallThroughItsGap) {
  NavWorldScope scope(BuildNavWallGridResource(64));
  NavLocation start = Locate(1.5f, 1.5f), goal = Locate(62.5f, 1.5f);
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  request.radius = 0.25f;
  EngineArray path, corridor;
  NavQuery::FindPath(request, &path, &corridor);
  ASSERT_GE(path.count, 3);
  for (int32_t i = 0; i < path.count; ++i) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(path, i);
    std::printf("%f %f %d\n", v.x, v.z, v.link);
  }
  path.Free();
  corridor.Free();
}

float PathLength(const EngineArray& path) {
  float length = 0;
  for (int32_t i = 1; i < path.count; ++i)
    length += Distance(ArrayAt<NavPathVertex>(path, i - 1).Position(), ArrayAt<NavPathVertex>(path, i).Position());
  return length;
}

EngineArray PathBetween(float x0, float z0, float x1, float z1) {
  NavLocation start = Locate(x0, z0), goal = Locate(x1, z1);
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  EngineArray path;
  NavQuery::FindPath(request, &path, nullptr);
  return path;
}

// The block grid as the module's world.
class BlockGridPaths : public ::testing::Test {
 protected:
  struct Case {
    float x0, z0, x1, z1;
  };
  static testing::Message Trace(const Case& c) {
    return testing::Message() << c.x0 << ", " << c.z0 << " to " << c.x1 << ", " << c.z1;
  }
  const testing_nav::BlockGrid grid;
  NavWorldScope scope{grid.Resource()};
};

TEST_F(BlockGridPaths, PathsAmongBlocksAreTheShortestAroundThem) {
  // Across the whole grid, along a row of blocks, past one corner, and
  // through a gap between blocks.
  const Case cases[] = {{0.5f, 0.5f, 63.5f, 63.5f}, {1.2f, 4.5f, 62.7f, 5.5f},   {0.5f, 63.5f, 63.5f, 0.5f},
                        {9.0f, 1.0f, 14.0f, 9.5f},  {30.5f, 1.5f, 33.5f, 62.5f}, {1.5f, 33.0f, 60.5f, 30.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c));
    EngineArray path = PathBetween(c.x0, c.z0, c.x1, c.z1);
    ASSERT_GE(path.count, 2);
    const float shortest = grid.ShortestLength(c.x0, c.z0, c.x1, c.z1);
    EXPECT_NEAR(PathLength(path), shortest, shortest * 0.01f);
    // Every leg runs clear of the blocks.
    for (int32_t i = 1; i < path.count; ++i) {
      const NavPathVertex& a = ArrayAt<NavPathVertex>(path, i - 1);
      const NavPathVertex& b = ArrayAt<NavPathVertex>(path, i);
      EXPECT_TRUE(grid.Clear(a.x, a.z, b.x, b.z)) << "leg " << i;
    }
    path.Free();
  }
}

TEST_F(BlockGridPaths, APathAlongAClearStraightLineHasNoCorner) {
  // Along a free row and slanting across the cells of the free border
  // rows and columns (the line crosses cell corners' rows and columns).
  const Case cases[] = {{0.5f, 0.5f, 63.5f, 0.5f}, {0.5f, 0.2f, 63.5f, 1.8f}, {0.2f, 63.5f, 1.8f, 0.5f},
                        {7.0f, 0.5f, 7.0f, 63.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c));
    ASSERT_TRUE(grid.Clear(c.x0, c.z0, c.x1, c.z1));
    EngineArray path = PathBetween(c.x0, c.z0, c.x1, c.z1);
    ASSERT_EQ(path.count, 2);
    EXPECT_NEAR(ArrayAt<NavPathVertex>(path, 1).x, c.x1, 1e-4f);
    EXPECT_NEAR(ArrayAt<NavPathVertex>(path, 1).z, c.z1, 1e-4f);
    path.Free();
  }
}

}  // namespace
}  // namespace engine
