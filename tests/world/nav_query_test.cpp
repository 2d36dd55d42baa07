/*
 * Runs whole navigation queries on small meshes: path searches, reachability, line casts, moves,
 * wall distances, open angles and surface lookups. A test installs a mesh with NavWorldScope,
 * turns points into locations with Locate and hands these to NavQuery, which works on the
 * installed mesh. The scope must therefore come before the first Locate. Cells are one unit wide,
 * so a coordinate also tells the cell, and expected distances follow by subtraction.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nav_fixture.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::Locate;
using testing_nav::NavWorldScope;

// The request points at the caller's locations, which must live as long as it is used.
NavPathRequest RequestBetween(const NavLocation* start, const NavLocation* goal, float radius = 0.25f) {
  NavPathRequest request;
  request.start = start;
  request.goals = goal;
  request.goalCount = 1;
  request.radius = radius;
  return request;
}

// Two quads that touch nowhere, both in region 0.
std::vector<uint8_t> TwoIslandsOneRegion() {
  nav::NavMeshBuilder builder;
  for (float x0 : {0.0f, 5.0f}) testing_nav::AddLooseQuad(&builder, x0, 0.0f);
  return builder.Build();
}

// The wall blocks the direct way at z 1.5, so a valid path has to climb to the gap and come back
// down.
TEST(NavPathQuery, GoesAroundTheWallThroughItsGap) {
  NavWorldScope scope(BuildNavWallGridResource(64));
  NavLocation start = Locate(1.5f, 1.5f), goal = Locate(62.5f, 1.5f);
  NavPathRequest request = RequestBetween(&start, &goal);
  EngineArray path, corridor;
  NavQuery::FindPath(request, &path, &corridor);
  ASSERT_GE(path.count, 3);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(path, 0).x, 1.5f);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(path, path.count - 1).x, 62.5f);
  bool passedTheGap = false;
  for (int32_t i = 0; i < path.count; ++i) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(path, i);
    // Both ends lie at z 1.5, so a vertex at 56 or beyond can only come from the detour.
    passedTheGap |= v.z >= 56.0f;
    EXPECT_EQ(v.link, -1);
    EXPECT_FLOAT_EQ(v.clearance, 0.25f);
  }
  EXPECT_TRUE(passedTheGap);
  // From column 1 to column 62 there are 61 cell borders to cross, even before the detour is
  // counted.
  EXPECT_GT(corridor.count, 60);
  // The demo has to report the same number of vertices as this query on a grid of the same size.
  EXPECT_EQ(RunNavGridDemo(64), path.count);
  path.Free();
  corridor.Free();
}

TEST(NavPathQuery, SmoothPathsKeepTheirEndsAndClearance) {
  NavWorldScope scope(BuildNavWallGridResource(32));
  NavLocation start = Locate(2.5f, 2.5f), goal = Locate(29.5f, 2.5f);
  NavPathRequest request = RequestBetween(&start, &goal, 0.25f);
  // The radius is what the path must have, the wanted clearance what smoothing aims for. A vertex
  // may carry less than 1.0 near the wall but not more.
  request.wantedClearance = 1.0f;
  EngineArray smooth;
  NavQuery::FindSmoothPath(request, &smooth);
  ASSERT_GE(smooth.count, 3);
  const NavPathVertex& first = ArrayAt<NavPathVertex>(smooth, 0);
  const NavPathVertex& last = ArrayAt<NavPathVertex>(smooth, smooth.count - 1);
  EXPECT_NEAR(first.x, 2.5f, 1e-3f);
  EXPECT_NEAR(last.x, 29.5f, 1e-3f);
  bool aroundTheWall = false;
  for (int32_t i = 0; i < smooth.count; ++i) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(smooth, i);
    EXPECT_LE(v.clearance, 1.0f + 1e-4f) << i;
    EXPECT_EQ(v.link, -1);
    aroundTheWall |= v.z >= 24.0f;
  }
  EXPECT_TRUE(aroundTheWall);
  smooth.Free();
}

TEST(NavPathQuery, ReachabilityShortcuts) {
  NavWorldScope islands(TwoIslandsOneRegion());
  NavLocation a = Locate(0.5f, 0.5f), b = Locate(5.5f, 0.5f), a2 = Locate(0.2f, 0.7f);
  // Both points lie in the first quad, so no edge has to be crossed.
  NavPathRequest sameFace = RequestBetween(&a, &a2);
  EXPECT_TRUE(NavQuery::IsReachable(sameFace));
  NavPathRequest across = RequestBetween(&a, &b);
  EXPECT_FALSE(NavQuery::IsReachable(across)) << "no path between the islands";
  // With the region search on, equal regions are enough for a yes. The FindPath call below, with
  // the same request, still returns an empty path, so this answer does not promise a route.
  across.regionSearch = 1;
  EXPECT_TRUE(NavQuery::IsReachable(across)) << "one region answers true without a path";
  EngineArray path;
  NavQuery::FindPath(across, &path, nullptr);
  EXPECT_EQ(path.count, 0);
  path.Free();
}

TEST(NavCasts, LinesStopAtWallsAndMovesReportFullLength) {
  NavWorldScope scope(BuildNavWallGridResource(16));
  const NavLocation west = Locate(2.5f, 2.5f), east = Locate(12.5f, 2.5f), north = Locate(2.5f, 6.5f);
  Float3 stop{};
  EXPECT_EQ(NavQuery::CastLine(west, east, 0.1f, &stop, nullptr), 0);
  // The tolerance of 0.15 leaves room for a stop one radius (0.1) before the wall at x 8.
  EXPECT_NEAR(stop.x, 8.0f, 0.15f) << "stopped at the wall";
  EXPECT_NE(NavQuery::CastLine(west, north, 0.1f, nullptr, nullptr), 0);

  Float3 out{};
  // The direction is normalized: a distance of 3 from z 2.5 ends at 5.5, although the vector has
  // length 2. Unnormalized it would end at 8.5.
  EXPECT_TRUE(NavQuery::MoveAlong(west, 3.0f, {0, 0, 2}, 0.0f, &out));
  EXPECT_TRUE(NearlyEqual(out, Float3{2.5f, 0, 5.5f}, 1e-4f));
  // Ten units would end at x 12.5. The result is false because the wall cuts the move short, yet
  // the stop point is still written.
  EXPECT_FALSE(NavQuery::MoveAlong(west, 10.0f, {1, 0, 0}, 0.0f, &out));
  EXPECT_NEAR(out.x, 8.0f, 1e-4f);
  EXPECT_TRUE(NavQuery::MoveAlongToStop(west, 10.0f, {1, 0, 0}, 0.0f, &out)) << "stopped is an answer too";
  EXPECT_TRUE(NavQuery::MoveAlong(west, 1.0f, {0, 0, 0}, 0.0f, &out)) << "zero direction";
  // A zero direction separates the two calls: MoveAlong counts it as a finished move,
  // MoveAlongToStop as no answer.
  EXPECT_FALSE(NavQuery::MoveAlongToStop(west, 1.0f, {0, 0, 0}, 0.0f, &out));
}

TEST(NavWalls, NearestWallAndOpenAngles) {
  NavWorldScope scope(GridResource(16));
  const NavLocation nearWest = Locate(0.5f, 8.0f), corner = Locate(0.5f, 0.5f), middle = Locate(8.0f, 8.0f);
  Float3 wall{};
  EXPECT_NEAR(NavQuery::NearestWall(nearWest, 2.0f, &wall), 0.5f, 1e-4f);
  EXPECT_TRUE(NearlyEqual(wall, Float3{0, 0, 8}, 1e-4f));
  // With no wall in reach the radius itself comes back, so a result equal to the radius means open
  // floor.
  EXPECT_FLOAT_EQ(NavQuery::NearestWall(middle, 2.0f, &wall), 2.0f) << "no wall within the radius";

  EngineArray ranges;
  NavQuery::OpenAngleRanges(middle, 2.0f, 0.1f, &ranges, nullptr);
  ASSERT_EQ(ranges.count, 1);
  // The count is in ranges, each a pair of floats, so one range fills the float indices 0 and 1.
  EXPECT_FLOAT_EQ(ArrayAt<float>(ranges, 0), -3.1415927f);
  EXPECT_FLOAT_EQ(ArrayAt<float>(ranges, 1), 3.1415927f);
  // In the south-west corner only about a quarter turn is open: after the
  // shift that range crosses the half turn and splits in two.
  NavQuery::OpenAngleRanges(corner, 2.0f, 0.0f, &ranges, nullptr);
  ASSERT_EQ(ranges.count, 2);
  // The split range ends at the half turn and starts again at its negative, so floats 1 and 2 are
  // the same direction.
  EXPECT_FLOAT_EQ(ArrayAt<float>(ranges, 1), 3.1415927f);
  EXPECT_FLOAT_EQ(ArrayAt<float>(ranges, 2), -3.1415927f);
  for (int32_t i = 0; i < ranges.count * 2; ++i) EXPECT_LE(std::fabs(ArrayAt<float>(ranges, i)), 3.1415927f);
  ranges.Free();
}

TEST(NavSurface, RaysFacesBelowAndReachablePoints) {
  NavWorldScope scope(BuildNavWallGridResource(16));
  NavQuery::SurfaceHit hit;
  // The floor is 2 units below the origin: a ray of length 5 reaches it, the ray of length 1
  // further down does not.
  ASSERT_TRUE(NavQuery::RaycastSurface({3.5f, 2.0f, 4.5f}, 5.0f, {0, -1, 0}, &hit));
  EXPECT_TRUE(NearlyEqual(hit.point, Float3{3.5f, 0, 4.5f}, 1e-5f));
  EXPECT_EQ(hit.face, 3 * 16 + 4);
  EXPECT_FALSE(NavQuery::RaycastSurface({3.5f, 2.0f, 4.5f}, 1.0f, {0, -1, 0}, &hit)) << "too short";
  EXPECT_FALSE(NavQuery::RaycastSurface({3.5f, 2.0f, 4.5f}, 5.0f, {0, 0, 0}, &hit));
  Float3 below;
  EXPECT_EQ(NavQuery::FindFaceBelow({3.5f, 1.0f, 4.5f}, &below), 3 * 16 + 4);
  EXPECT_EQ(NavQuery::FindFaceBelow({40, 1, 40}, &below), -1);
  // On a miss the output receives the input point.
  EXPECT_TRUE(NearlyEqual(below, Float3{40, 1, 40}, 1e-6f));

  // The target lies beyond the wall: the closest point within the radius
  // is on this side of it.
  Float3 out;
  // The wall at x 8 is 1 unit from the target, inside the radius of 3, and can be reached from x
  // 6.5.
  NavQuery::ClosestReachablePoint(&out, {6.5f, 0, 2.5f}, nullptr, {9.0f, 0, 2.5f}, 3.0f);
  EXPECT_TRUE(NearlyEqual(out, Float3{8.0f, 0, 2.5f}, 1e-4f)) << out.x << " " << out.z;
  NavQuery::ClosestReachablePoint(&out, {60, 0, 60}, nullptr, {9.0f, 0, 2.5f}, 3.0f);
  EXPECT_TRUE(NearlyEqual(out, Float3{60, 0, 60}, 1e-6f)) << "not located: the start";
}

TEST(NavSurface, ClearPositionStepsAwayFromTheWallAtMostTwentyTimes) {
  NavWorldScope scope(GridResource(64));
  Float3 out;
  NavLocation location;
  NavQuery::FindClearPosition(&out, {0.1f, 0, 32.0f}, 2.0f, &location, nullptr);
  EXPECT_GE(out.x, 2.0f - 1e-3f) << "reached the clearance";
  EXPECT_LT(out.x, 2.6f);
  // The grid is 64 wide, so a clearance of 30 does exist near its middle. The step limit ends the
  // walk, not the mesh.
  NavQuery::FindClearPosition(&out, {0.1f, 0, 32.0f}, 30.0f, &location, nullptr);
  // An accepted step gains the step distance less the back-off.
  const float perStep = NavConstants::ClearStepDistance - NavConstants::ClearBackOff;
  EXPECT_NEAR(out.x, 0.1f + 20 * perStep, 0.05f) << "twenty accepted steps, still short of 30";
  NavQuery::FindClearPosition(&out, {32.0f, 0, 32.0f}, 2.0f, &location, nullptr);
  EXPECT_TRUE(NearlyEqual(out, Float3{32, 0, 32}, 1e-5f)) << "already clear";
  NavQuery::FindClearPosition(&out, {99.0f, 0, 32.0f}, 2.0f, &location, nullptr);
  EXPECT_TRUE(NearlyEqual(out, Float3{99, 0, 32}, 1e-6f)) << "not located";
}

}  // namespace
}  // namespace engine
