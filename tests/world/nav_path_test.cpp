#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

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
  // The wall runs across the grid with its gap at the far side: the way
  // there turns through it and ends where it was asked to.
  bool passedTheGap = false;
  for (int32_t i = 0; i < path.count; ++i) passedTheGap |= ArrayAt<NavPathVertex>(path, i).z >= 56.0f;
  EXPECT_TRUE(passedTheGap);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(path, path.count - 1).x, 62.5f);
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

// Every leg of the path clear of the grid's blocks (shrunk by `margin`).
void ExpectLegsClear(const testing_nav::BlockGrid& grid, const EngineArray& path, float margin = 1e-4f) {
  for (int32_t i = 1; i < path.count; ++i) {
    const NavPathVertex& u = ArrayAt<NavPathVertex>(path, i - 1);
    const NavPathVertex& v = ArrayAt<NavPathVertex>(path, i);
    EXPECT_TRUE(grid.Clear(u.x, u.z, v.x, v.z, margin)) << "leg " << i;
  }
}

// The block grid as the module's world.
class BlockGridPaths : public ::testing::Test {
 public:
  struct Case {
    float x0, z0, x1, z1;
  };
  static testing::Message Trace(const Case& c) {
    return testing::Message() << c.x0 << ", " << c.z0 << " to " << c.x1 << ", " << c.z1;
  }

 protected:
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
    ExpectLegsClear(grid, path);
    path.Free();
  }
}

// `pairs` seeded pairs of free cells of the grid as the module's world (or
// `resource`, a mesh of the same ground),
// each path against the exact shortest round the blocks: never shorter
// (that would cut a block) nor far round, no leg through a block (beyond
// the path's simplification of 1 mm), and within half a per cent on the
// mean.
void ExpectRandomPairsNearTheShortest(const testing_nav::BlockGrid& grid, uint32_t seed, int32_t pairs,
                                      const std::vector<uint8_t>& resource = {}) {
  const testing_nav::BlockGridShortest exact(grid);
  NavWorldScope scope(resource.empty() ? grid.Resource() : resource);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
  std::uniform_real_distribution<float> inside(0.1f, 0.9f);
  double excess = 0;
  int32_t measured = 0;
  for (int32_t q = 0; q < pairs; ++q) {
    const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
    const float x0 = a[0] + inside(rng), z0 = a[1] + inside(rng), x1 = b[0] + inside(rng), z1 = b[1] + inside(rng);
    const float shortest = exact.Length(x0, z0, x1, z1);
    if (shortest <= 0) continue;  // no way between them
    SCOPED_TRACE(BlockGridPaths::Trace({x0, z0, x1, z1}));
    EngineArray path = PathBetween(x0, z0, x1, z1);
    ASSERT_GE(path.count, 2);
    const float length = PathLength(path);
    EXPECT_GE(length, shortest - 2e-3f);
    EXPECT_LE(length, shortest * 1.15f);
    excess += length / shortest - 1.0, ++measured;
    ExpectLegsClear(grid, path, 1.5e-3f);
    path.Free();
  }
  ASSERT_GT(measured, pairs * 4 / 5);
  EXPECT_LE(excess / measured, 0.005);
}

// Seeded rectangles scattered over the square, few and large or many and
// small (where many corners lie near each line of sight and ways round a
// block either side come out about as long).
TEST(ScatteredBlockPaths, RandomPairsComeNearTheShortestWay) {
  struct Scatter {
    uint32_t seed;
    int32_t blocks, largest;
  };
  for (const Scatter& scatter : {Scatter{5, 32, 6}, Scatter{7, 120, 6}, Scatter{11, 250, 3}}) {
    SCOPED_TRACE(testing::Message() << "seed " << scatter.seed << ", " << scatter.blocks << " blocks");
    ExpectRandomPairsNearTheShortest(testing_nav::BlockGrid::Scattered(scatter.seed, scatter.blocks, scatter.largest),
                                     scatter.seed, 150);
  }
}

// The region portals' sides, which the funnel pulls the string between,
// follow each face's winding: the walled ground wound the other way comes
// as near the shortest.
TEST(ScatteredBlockPaths, AMeshWoundTheOtherWayComesAsNear) {
  const testing_nav::BlockGrid grid = testing_nav::BlockGrid::WallsWithOpenings();
  ExpectRandomPairsNearTheShortest(grid, 31, 200, grid.Resource(true));
}

// Ground where walls force long detours (the benchmark's grounds): the
// path query searches the portals first and pulls the string through the
// corridor that gives, and comes as near the shortest as among scattered
// blocks.
TEST(DetourPaths, RandomPairsComeWithinHalfAPerCentOfTheShortest) {
  struct Ground {
    const char* name;
    testing_nav::BlockGrid grid;
  };
  const Ground grounds[] = {{"walls with one opening", testing_nav::BlockGrid::WallsWithOpenings()},
                            {"maze of corridors", testing_nav::BlockGrid::Maze()},
                            {"rooms and doors", testing_nav::BlockGrid::Rooms()}};
  for (const Ground& ground : grounds) {
    SCOPED_TRACE(ground.name);
    ExpectRandomPairsNearTheShortest(ground.grid, 29, 300);
  }
}

// From one side of a long wall to the other the only way is round its one
// open end; between two rooms, through the door in the wall between them.
// Both found, within half a per cent of the shortest.
TEST(DetourPaths, AWayThroughTheOnlyOpeningIsFound) {
  struct Case {
    const char* name;
    testing_nav::BlockGrid grid;
    float x0, z0, x1, z1;
    float passesAboveZ;  // a corner of the path beyond this z, or 0
  };
  // The first rooms' wall stands at x 16 to 17; its door (where it has
  // one) runs 2 m up from where its lower block ends. The ends are put well
  // off the door's line, so that no straight leg joins them.
  const testing_nav::BlockGrid rooms = testing_nav::BlockGrid::Rooms();
  float door = -1;
  for (const testing_nav::BlockGrid::Block& b : rooms.blocks)
    if (b.x0 == 16 && b.z0 == -1 && b.z1 < 16) door = static_cast<float>(b.z1);
  ASSERT_GE(door, 0.0f) << "the seeded rooms have a door there";
  const float z = door < 8 ? 14.5f : 1.5f;
  const Case cases[] = {
      // The first wall stands at x 21 to 22 from the bottom side to z 56.
      {"round the wall's open end", testing_nav::BlockGrid::WallsWithOpenings(), 20.5f, 2.5f, 23.5f, 2.5f, 56.0f},
      {"through the door between two rooms", rooms, 8.5f, z, 24.5f, z, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.grid.FaceOf(static_cast<int32_t>(c.x0), static_cast<int32_t>(c.z0)), 0);
    ASSERT_GE(c.grid.FaceOf(static_cast<int32_t>(c.x1), static_cast<int32_t>(c.z1)), 0);
    const float shortest = testing_nav::BlockGridShortest(c.grid).Length(c.x0, c.z0, c.x1, c.z1);
    ASSERT_GT(shortest, 0.0f);
    NavWorldScope scope(c.grid.Resource());
    EngineArray path = PathBetween(c.x0, c.z0, c.x1, c.z1);
    ASSERT_GE(path.count, 3);
    EXPECT_NEAR(PathLength(path), shortest, shortest * 0.005f);
    ExpectLegsClear(c.grid, path, 1.5e-3f);
    const NavPathVertex& last = ArrayAt<NavPathVertex>(path, path.count - 1);
    EXPECT_FLOAT_EQ(last.x, c.x1);
    EXPECT_FLOAT_EQ(last.z, c.z1);
    float highest = 0;
    for (int32_t i = 0; i < path.count; ++i) highest = std::max(highest, ArrayAt<NavPathVertex>(path, i).z);
    EXPECT_GE(highest, c.passesAboveZ);
    path.Free();
  }
}

// The first long search of a layer builds what its later ones rank the
// open portals by; searches on other threads meanwhile go on without it.
// Several threads searching a fresh layer at once all come as near the
// shortest as one thread alone.
TEST(DetourPaths, SearchesOnSeveralThreadsOfAFreshLayerComeAsNear) {
  const testing_nav::BlockGrid grid = testing_nav::BlockGrid::WallsWithOpenings();
  const testing_nav::BlockGridShortest exact(grid);
  std::mt19937 rng(41);
  std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
  std::vector<BlockGridPaths::Case> cases;
  std::vector<float> shortest;
  while (cases.size() < 40) {
    const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
    const BlockGridPaths::Case c{a[0] + 0.5f, a[1] + 0.5f, b[0] + 0.5f, b[1] + 0.5f};
    const float length = exact.Length(c.x0, c.z0, c.x1, c.z1);
    if (length <= 0) continue;
    cases.push_back(c);
    shortest.push_back(length);
  }
  NavWorldScope scope(grid.Resource());
  constexpr int32_t Threads = 4;
  std::vector<std::vector<EngineArray>> paths(Threads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (const BlockGridPaths::Case& c : cases) paths[static_cast<size_t>(t)].push_back(PathBetween(c.x0, c.z0, c.x1, c.z1));
    });
  for (std::thread& thread : threads) thread.join();
  for (int32_t t = 0; t < Threads; ++t) {
    double excess = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "thread " << t << ", " << BlockGridPaths::Trace(cases[i]));
      EngineArray& path = paths[static_cast<size_t>(t)][i];
      ASSERT_GE(path.count, 2);
      const float length = PathLength(path);
      EXPECT_GE(length, shortest[i] - 2e-3f);
      EXPECT_LE(length, shortest[i] * 1.15f);
      ExpectLegsClear(grid, path, 1.5e-3f);
      excess += length / shortest[i] - 1.0;
      path.Free();
    }
    EXPECT_LE(excess / static_cast<double>(cases.size()), 0.005) << "thread " << t;
  }
}

// A query that asks for no corridor skips the walk over the faces: its
// corners are those of the query that asks for one, in sight of each other
// or round blocks, and the corridor asked for leads from the start's face
// to the goal's.
TEST(ScatteredBlockPaths, APathWithoutItsCorridorHasTheSameCorners) {
  const testing_nav::BlockGrid grid = testing_nav::BlockGrid::Scattered(5, 32);
  NavWorldScope scope(grid.Resource());
  const nav::NavMeshLayer& layer = *scope.Layer();
  std::mt19937 rng(17);
  std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
  std::uniform_real_distribution<float> inside(0.1f, 0.9f);
  int32_t straight = 0, bent = 0;
  for (int32_t q = 0; q < 100; ++q) {
    const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
    NavLocation start = Locate(a[0] + inside(rng), a[1] + inside(rng)), goal = Locate(b[0] + inside(rng), b[1] + inside(rng));
    SCOPED_TRACE(testing::Message() << "query " << q);
    NavPathRequest request;
    request.start = &start;
    request.goals = &goal;
    request.goalCount = 1;
    EngineArray bare, walked, corridor;
    NavQuery::FindPath(request, &bare, nullptr);
    NavQuery::FindPath(request, &walked, &corridor);
    ASSERT_EQ(bare.count, walked.count);
    for (int32_t i = 0; i < bare.count; ++i) {
      const NavPathVertex& u = ArrayAt<NavPathVertex>(bare, i);
      const NavPathVertex& v = ArrayAt<NavPathVertex>(walked, i);
      EXPECT_TRUE(u.x == v.x && u.y == v.y && u.z == v.z && u.link == v.link) << "corner " << i;
    }
    (bare.count == 2 ? straight : bent) += 1;
    int32_t face = static_cast<int32_t>(nav::IdIndex(static_cast<uint32_t>(start.face)));
    for (int32_t k = 0; k < corridor.count; ++k) {
      const auto edge = static_cast<int32_t>(nav::IdIndex(static_cast<uint32_t>(ArrayAt<int32_t>(corridor, k))));
      const nav::NavFace& f = layer.Face(face);
      ASSERT_TRUE(edge >= f.firstEdge && edge < f.firstEdge + f.edgeCount) << "edge " << k;
      face = static_cast<int32_t>(nav::IdIndex(layer.Edge(edge).oppositeFace));
    }
    EXPECT_EQ(face, static_cast<int32_t>(nav::IdIndex(static_cast<uint32_t>(goal.face))));
    bare.Free();
    walked.Free();
    corridor.Free();
  }
  // Both kinds were met.
  EXPECT_GT(straight, 0);
  EXPECT_GT(bent, 0);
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

// Requests the regions leave to the face search: two goals (the path ends
// at one of them, around the blocks) and a distance limit (a path longer
// than it is not found).
TEST_F(BlockGridPaths, TwoGoalsAndDistanceLimitsAreSearchedFaceByFace) {
  NavLocation start = Locate(0.5f, 0.5f);
  NavLocation goals[2] = {Locate(63.5f, 63.5f), Locate(20.5f, 40.5f)};
  NavPathRequest request;
  request.start = &start;
  request.goals = goals;
  request.goalCount = 2;
  EngineArray path;
  NavQuery::FindPath(request, &path, nullptr);
  ASSERT_GE(path.count, 2);
  const NavPathVertex& end = ArrayAt<NavPathVertex>(path, path.count - 1);
  EXPECT_NEAR(end.x, 20.5f, 1e-3f);
  EXPECT_NEAR(end.z, 40.5f, 1e-3f);
  const float shortest = grid.ShortestLength(0.5f, 0.5f, 20.5f, 40.5f);
  EXPECT_NEAR(PathLength(path), shortest, shortest * 0.02f);
  path.Free();

  request.goalCount = 1;
  request.maxDistance = 30.0f;  // the goal is about 89 m away
  NavQuery::FindPath(request, &path, nullptr);
  EXPECT_EQ(path.count, 0);
  path.Free();
}

// The same ground meshed in cells of 1 m and of 0.5 m: the same path; and
// on the fine mesh, for the fixed cases and for seeded random ones, a path
// within 2% of the exact shortest (1% on average) and a corridor of edges
// that lead face to face from the start's face to the goal's.
TEST(NavPathQuery, AFinerMeshOfTheSameGroundGivesTheSamePath) {
  std::vector<BlockGridPaths::Case> cases = {{0.5f, 0.5f, 63.5f, 63.5f}, {9.0f, 1.0f, 14.0f, 9.5f},
                                             {1.5f, 33.0f, 60.5f, 30.0f}, {30.7f, 1.2f, 33.4f, 62.9f}};
  const size_t fixed = cases.size();
  std::vector<float> coarse;
  {
    const testing_nav::BlockGrid grid(1);
    NavWorldScope scope(grid.Resource());
    for (const auto& c : cases) {
      EngineArray path = PathBetween(c.x0, c.z0, c.x1, c.z1);
      coarse.push_back(PathLength(path));
      path.Free();
    }
    std::mt19937 rng(81);
    std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
    std::uniform_real_distribution<float> inside(0.05f, 0.95f);
    while (cases.size() < fixed + 24) {
      const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
      cases.push_back({a[0] + inside(rng), a[1] + inside(rng), b[0] + inside(rng), b[1] + inside(rng)});
    }
  }
  const testing_nav::BlockGrid grid(2);
  NavWorldScope scope(grid.Resource());
  const nav::NavMeshLayer& layer = *scope.Layer();
  std::vector<int32_t> owner;
  for (int32_t f = 0; f < layer.FaceCount(); ++f) {
    const nav::NavFace& face = layer.Face(f);
    owner.resize(std::max(owner.size(), static_cast<size_t>(face.firstEdge + face.edgeCount)), -1);
    for (int32_t e = face.firstEdge; e < face.firstEdge + face.edgeCount; ++e) owner[static_cast<size_t>(e)] = f;
  }
  auto ownerOf = [&](int32_t edge) {
    return edge >= 0 && static_cast<size_t>(edge) < owner.size() ? owner[static_cast<size_t>(edge)] : -1;
  };
  double excess = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(BlockGridPaths::Trace(c));
    NavLocation start = Locate(c.x0, c.z0), goal = Locate(c.x1, c.z1);
    NavPathRequest request;
    request.start = &start;
    request.goals = &goal;
    request.goalCount = 1;
    EngineArray path, corridor;
    NavQuery::FindPath(request, &path, &corridor);
    ASSERT_GE(path.count, 2);
    if (i < fixed) {
      EXPECT_NEAR(PathLength(path), coarse[i], 1e-3f * coarse[i]);
    } else {
      const float shortest = grid.ShortestLength(c.x0, c.z0, c.x1, c.z1);
      EXPECT_LE(PathLength(path), shortest * 1.02f + 1e-3f);
      excess += PathLength(path) / std::max(shortest, 1e-3f) - 1.0;
    }
    int32_t face = static_cast<int32_t>(nav::IdIndex(static_cast<uint32_t>(start.face)));
    for (int32_t k = 0; k < corridor.count; ++k) {
      const auto edge = static_cast<int32_t>(nav::IdIndex(static_cast<uint32_t>(ArrayAt<int32_t>(corridor, k))));
      ASSERT_EQ(ownerOf(edge), face) << "edge " << k;
      face = static_cast<int32_t>(nav::IdIndex(layer.Edge(edge).oppositeFace));
    }
    EXPECT_EQ(face, static_cast<int32_t>(nav::IdIndex(static_cast<uint32_t>(goal.face))));
    path.Free();
    corridor.Free();
  }
  EXPECT_LT(excess / static_cast<double>(cases.size() - fixed), 0.01);
}

// Faces given by their corners (x, z) with the edges of each pair that
// meet linked: an L of a five-cornered 2 x 1 face and a square on half its
// top (their union is not convex), and the same with the corner filled.
TEST(NavPathQuery, ARegionNeverJoinsFacesRoundAnInnerCorner) {
  using Corners = std::vector<std::array<float, 2>>;
  const Corners wide = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}};
  const Corners left = {{0, 1}, {1, 1}, {1, 2}, {0, 2}};
  const Corners right = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  struct Case {
    std::vector<Corners> faces;
    float length;  // from (1.8, 0.5) to (0.5, 1.8)
    int32_t corners;
  };
  const float bent = 2.0f * std::sqrt(0.8f * 0.8f + 0.5f * 0.5f), straight = 1.3f * std::sqrt(2.0f);
  const Case cases[] = {{{wide, left}, bent, 3}, {{wide, left, right}, straight, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces.size());
    nav::NavMeshBuilder builder;
    for (const Corners& corners : c.faces) {
      nav::NavFace face;
      face.firstEdge = builder.EdgeCount();
      face.firstUserEdge = -1;
      face.edgeCount = static_cast<int32_t>(corners.size());
      face.userEdgeCount = 0;
      face.region = -1;
      builder.AddFace(face);
      for (size_t k = 0; k < corners.size(); ++k) {
        const auto& a = corners[k];
        const auto& b = corners[(k + 1) % corners.size()];
        nav::NavEdge e;
        e.startVertex = builder.AddVertex({a[0], 0, a[1], 0});
        e.endVertex = builder.AddVertex({b[0], 0, b[1], 0});
        e.flags = 4;
        builder.AddEdge(e);
      }
    }
    // Edges that run between the same corners the other way are opposites.
    for (size_t f = 0; f < c.faces.size(); ++f) {
      for (size_t g = 0; g < c.faces.size(); ++g) {
        const Corners& p = c.faces[f];
        const Corners& q = c.faces[g];
        for (size_t i = 0; i < p.size() && f != g; ++i) {
          for (size_t j = 0; j < q.size(); ++j) {
            if (p[i] != q[(j + 1) % q.size()] || p[(i + 1) % p.size()] != q[j]) continue;
            nav::NavEdge& e = builder.EdgeAt(builder.FaceAt(static_cast<int32_t>(f)).firstEdge + static_cast<int32_t>(i));
            e.oppositeFace = static_cast<uint32_t>(g);
            e.oppositeEdge = builder.FaceAt(static_cast<int32_t>(g)).firstEdge + static_cast<int32_t>(j);
          }
        }
      }
    }
    builder.ComputeBounds(0.5f);
    NavWorldScope scope(builder.Build());
    EngineArray path = PathBetween(1.8f, 0.5f, 0.5f, 1.8f);
    EXPECT_EQ(path.count, c.corners);
    EXPECT_NEAR(PathLength(path), c.length, 1e-3f);
    if (c.corners == 3) {
      EXPECT_NEAR(ArrayAt<NavPathVertex>(path, 1).x, 1.0f, 1e-3f);
      EXPECT_NEAR(ArrayAt<NavPathVertex>(path, 1).z, 1.0f, 1e-3f);
    }
    path.Free();
  }
}

// A corridor that winds up between walls, each open at the other end: a
// path of more corners than a query keeps in its own room (16) moves them
// to storage of its own and keeps every one.
TEST(NavPathQuery, AWindingPathKeepsAllItsCorners) {
  constexpr int32_t W = 8, Walls = 12, H = 2 * Walls + 1;
  // Wall k fills row 2k + 1 but for one cell, at the right for even k.
  auto free = [](int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= W || j >= H) return false;
    if (j % 2 == 0) return true;
    return i == ((j / 2) % 2 == 0 ? W - 1 : 0);
  };
  std::vector<int32_t> faceOf(static_cast<size_t>(W * H), -1);
  std::vector<std::array<int32_t, 2>> cells;
  for (int32_t i = 0; i < W; ++i)
    for (int32_t j = 0; j < H; ++j)
      if (free(i, j)) faceOf[static_cast<size_t>(i * H + j)] = static_cast<int32_t>(cells.size()), cells.push_back({i, j});
  auto face = [&](int32_t i, int32_t j) { return free(i, j) ? faceOf[static_cast<size_t>(i * H + j)] : -1; };
  nav::NavMeshBuilder builder;
  for (const auto& c : cells) {
    const auto x = static_cast<float>(c[0]), z = static_cast<float>(c[1]);
    const Vector4 corners[4] = {{x, 0, z, 0}, {x + 1, 0, z, 0}, {x + 1, 0, z + 1, 0}, {x, 0, z + 1, 0}};
    nav::NavFace f;
    f.firstEdge = builder.EdgeCount();
    f.firstUserEdge = -1;
    f.edgeCount = 4;
    f.userEdgeCount = 0;
    f.region = -1;
    builder.AddFace(f);
    int32_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = builder.AddVertex(corners[k]);
    for (int k = 0; k < 4; ++k) {
      nav::NavEdge e;
      e.startVertex = v[k];
      e.endVertex = v[(k + 1) % 4];
      e.flags = 4;
      builder.AddEdge(e);
    }
  }
  for (size_t f = 0; f < cells.size(); ++f) {
    const int32_t i = cells[f][0], j = cells[f][1];
    const int32_t beyond[4][3] = {{i, j - 1, 2}, {i + 1, j, 3}, {i, j + 1, 0}, {i - 1, j, 1}};
    for (int k = 0; k < 4; ++k) {
      const int32_t g = face(beyond[k][0], beyond[k][1]);
      if (g < 0) continue;
      nav::NavEdge& e = builder.EdgeAt(builder.FaceAt(static_cast<int32_t>(f)).firstEdge + k);
      e.oppositeFace = static_cast<uint32_t>(g);
      e.oppositeEdge = builder.FaceAt(g).firstEdge + beyond[k][2];
    }
  }
  builder.ComputeBounds(0.5f);
  NavWorldScope scope(builder.Build());
  // The goal across the top row from the last opening, as the start is
  // from the first.
  const float goalX = (Walls - 1) % 2 == 0 ? 0.5f : W - 0.5f;
  EngineArray path = PathBetween(0.5f, 0.5f, goalX, H - 0.5f);
  // Round both ends of every wall's opening.
  ASSERT_EQ(path.count, 2 * Walls + 2);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(path, 0).x, 0.5f);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(path, path.count - 1).x, goalX);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(path, path.count - 1).z, H - 0.5f);
  for (int32_t k = 1; k + 1 < path.count; ++k) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(path, k);
    SCOPED_TRACE(k);
    // The opening's corners, in the order the corridor passes them.
    const int32_t wall = (k - 1) / 2;
    EXPECT_NEAR(v.x, wall % 2 == 0 ? W - 1 : 1, 1e-3f);
    EXPECT_NEAR(v.z, 2 * wall + 1 + (k - 1) % 2, 1e-3f);
  }
  // No leg runs through a wall.
  for (int32_t k = 1; k < path.count; ++k) {
    const Float3 a = ArrayAt<NavPathVertex>(path, k - 1).Position(), b = ArrayAt<NavPathVertex>(path, k).Position();
    for (int32_t s = 1; s < 64; ++s) {
      const Float3 p = a + (b - a) * (static_cast<float>(s) / 64.0f);
      const auto i = static_cast<int32_t>(std::floor(p.x)), j = static_cast<int32_t>(std::floor(p.z));
      const float inX = p.x - static_cast<float>(i), inZ = p.z - static_cast<float>(j);
      const bool deepInside = inX > 1e-3f && inX < 1 - 1e-3f && inZ > 1e-3f && inZ < 1 - 1e-3f;
      EXPECT_TRUE(!deepInside || free(i, j)) << "leg " << k << " at " << p.x << ", " << p.z;
    }
  }
  path.Free();
}

}  // namespace
}  // namespace engine
