/*
 * Feeds hand-made paths straight into the NavPathPost steps that rework a search result: dropping
 * needless vertices, cutting small loops, offsetting corners, counting a flagged tail and
 * smoothing by clearance. The coordinates are picked so that each expected vertex can be worked
 * out on paper. Simplify needs no mesh here, while the other steps run inside a NavWorldScope that
 * holds a small one. Simplify, RemoveSmallLoops and OffsetCorners change their argument in place,
 * whereas SmoothByClearance fills a second array. Arrays and library paths are released by hand
 * once a test has read them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/log_capture.h"
#include "nav_fixture.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::Locate;
using testing_nav::NavWorldScope;
using testing_nav::PathOf;
using testing_nav::Vertex;

// The x values alone tell which vertices are left, because the Simplify cases give vertex i the x
// value i.
std::vector<float> Xs(const EngineArray& path) {
  std::vector<float> xs;
  for (int32_t i = 0; i < path.count; ++i) xs.push_back(ArrayAt<NavPathVertex>(path, i).x);
  return xs;
}

// A middle vertex goes when it lies within the tolerance of the line that replaces it, unless it
// has a link or a clearance jump. In the last case a line from (0, 0) to (4, 2) would pass (3, 0)
// at about 1.34, far over 0.1, so the run ends at vertex 3. The wobble of 0.01 at vertex 1 is
// under the tolerance and goes with vertex 2.
TEST(NavSimplify, KeepsEndsLinksAndClearanceJumps) {
  struct Case {
    const char* what;
    EngineArray path;
    std::vector<float> kept;
  };
  Case cases[] = {
      {"collinear plain vertices keep the ends", PathOf({Vertex(0, 0), Vertex(1, 0), Vertex(2, 0)}), {0, 2}},
      {"a linked middle stays", PathOf({Vertex(0, 0), Vertex(1, 0, 3), Vertex(2, 0)}), {0, 1, 2}},
      {"a clearance jump stops a run",
       PathOf({Vertex(0, 0, -1, 0.25f), Vertex(1, 0, -1, 2.0f), Vertex(2, 0, -1, 0.25f)}),
       {0, 1, 2}},
      {"a bend beyond the tolerance stays", PathOf({Vertex(0, 0), Vertex(1, 1), Vertex(2, 0)}), {0, 1, 2}},
      {"a long straight run", PathOf({Vertex(0, 0), Vertex(1, 0.01f), Vertex(2, 0), Vertex(3, 0), Vertex(4, 2)}),
       {0, 3, 4}},
  };
  for (Case& c : cases) {
    NavPathPost::Simplify(&c.path, 0.1f);
    EXPECT_EQ(Xs(c.path), c.kept) << c.what;
    c.path.Free();
  }
  EngineArray run = PathOf({Vertex(0, 0), Vertex(1, 0), Vertex(2, 0), Vertex(3, 3)});
  // The run cannot go on to (3, 3): seen from vertex 0 or vertex 1, that line passes vertex 2 at
  // more than 0.8, against a tolerance of 0.1.
  EXPECT_EQ(NavPathPost::FindSimplifyEnd(run, 0.1f, 1), 2);
  run.Free();
}

// The segment (4, 4) to (6, 4) is crossed by (5.5, 4.5) to (5, 3). The second one falls to z 4
// after a third of its length, at x 5.5 - 0.5 / 3 = 5.333. That one point takes the place of (6,
// 4) and (5.5, 4.5), so five vertices become four.
TEST(NavSmallLoops, ReplacesALoopByItsCrossing) {
  NavWorldScope scope(GridResource(8));
  EngineArray loop = PathOf({Vertex(4, 4), Vertex(6, 4), Vertex(5.5f, 4.5f), Vertex(5, 3), Vertex(5, 1)});
  NavPathPost::RemoveSmallLoops(&loop, 0.25f);
  ASSERT_EQ(loop.count, 4);
  const NavPathVertex& crossing = ArrayAt<NavPathVertex>(loop, 1);
  EXPECT_NEAR(crossing.x, 5.0f + 1.0f / 3.0f, 1e-4f);
  EXPECT_NEAR(crossing.z, 4.0f, 1e-4f);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(loop, 2).x, 5.0f);
  loop.Free();

  // Link 0 is a real link, as -1 is the value for none. The geometry is the same as above, so only
  // the link can keep the loop.
  EngineArray linked = PathOf({Vertex(4, 4), Vertex(6, 4, 0), Vertex(5.5f, 4.5f), Vertex(5, 3), Vertex(5, 1)});
  NavPathPost::RemoveSmallLoops(&linked, 0.25f);
  EXPECT_EQ(linked.count, 5) << "linked vertices and their neighbours stay";
  linked.Free();
  EngineArray shortPath = PathOf({Vertex(4, 4), Vertex(6, 4), Vertex(5.5f, 4.5f)});
  NavPathPost::RemoveSmallLoops(&shortPath, 0.25f);
  EXPECT_EQ(shortPath.count, 3) << "fewer than four vertices keep their loops";
  shortPath.Free();

  // The path is rewritten where it lies: the vertices after a loop (the
  // far one read as the next one's neighbour) come through whole.
  EngineArray tail =
      PathOf({Vertex(4, 4), Vertex(6, 4), Vertex(5.5f, 4.5f), Vertex(5, 3), Vertex(5, 1), Vertex(7, 1), Vertex(7, 3)});
  NavPathPost::RemoveSmallLoops(&tail, 0.25f);
  // Only the second and third vertices merge into the crossing, so seven become six and the later
  // ones move down one place with their values unchanged.
  const float want[][2] = {{4, 4}, {5.0f + 1.0f / 3.0f, 4}, {5, 3}, {5, 1}, {7, 1}, {7, 3}};
  ASSERT_EQ(tail.count, 6);
  for (int32_t i = 0; i < tail.count; ++i) {
    EXPECT_NEAR(ArrayAt<NavPathVertex>(tail, i).x, want[i][0], 1e-4f) << "vertex " << i;
    EXPECT_NEAR(ArrayAt<NavPathVertex>(tail, i).z, want[i][1], 1e-4f) << "vertex " << i;
  }
  tail.Free();
}

// The braces zero the fields that the test does not set.
nav::NavCorner Corner(float x, float z) {
  nav::NavCorner c{};
  c.position = {x, 0, z, 0};
  return c;
}

// A request between two located points with the corner offsets on.
NavPathRequest OffsetRequest(const NavLocation* start, const NavLocation* goal, float radius) {
  // The request takes pointers to the locations, so the caller's start and goal must outlive it.
  NavPathRequest request;
  request.start = start;
  request.goals = goal;
  request.goalCount = 1;
  request.radius = radius;
  request.cornerOffsets = 1;
  return request;
}

TEST(NavCornerOffsets, ACornerNearerThanTheRadiusMovesToExactlyTheRadius) {
  NavWorldScope scope(GridResource(4));
  const NavLocation start = Locate(0.5f, 0.5f), goal = Locate(1.5f, 0.5f);
  NavPathRequest request = OffsetRequest(&start, &goal, 0.3f);
  request.side = 1;  // the crossed edge's start vertex (1, 0) is the corner end
  nav::NavLibraryPath path;
  // The middle corner lies on the crossed edge, 0.1 from its start vertex (1, 0). With a radius of
  // 0.3 it has to slide along x 1 to z 0.3.
  for (const nav::NavCorner& c : {Corner(0.5f, 0.5f), Corner(1.0f, 0.1f), Corner(1.5f, 0.5f)})
    path.corners.Append(&c, sizeof(c));
  const uint32_t eastEdge = 1;
  path.corridor.Append(&eastEdge, 4);
  NavPathPost::OffsetCorners(request, &path);
  ASSERT_EQ(path.corners.count, 3);
  const Vector4 moved = path.corners.At<nav::NavCorner>(1).position;
  EXPECT_NEAR(moved.x, 1.0f, 1e-6f);
  EXPECT_NEAR(moved.z, 0.3f, 1e-6f);
  nav::FreePath(&path);
}

// A script's path settings are finite, but a radius near the largest float
// takes a corner on a short edge past any number: that corner stays where
// the search put it.
TEST(NavCornerOffsets, AnOffsetPastAnyNumberLeavesTheCornerInPlace) {
  nav::NavMeshBuilder builder;
  int32_t v[4];
  const Vector4 corners[4] = {{0, 0, 0, 0}, {0.5f, 0, 0, 0}, {0.5f, 0, 0.5f, 0}, {0, 0, 0.5f, 0}};
  for (int k = 0; k < 4; ++k) v[k] = builder.AddVertex(corners[k]);
  nav::NavFace face;
  face.firstEdge = 0;
  face.edgeCount = 4;
  builder.AddFace(face);
  // Edges get their indices in the order they are added, and the face claims indices 0 to 3. The
  // remainder closes the ring: edge 3 runs from vertex 3 back to vertex 0.
  for (int k = 0; k < 4; ++k) {
    nav::NavEdge e;
    e.startVertex = v[k];
    e.endVertex = v[(k + 1) % 4];
    builder.AddEdge(e);
  }
  NavWorldScope scope(builder.Build());
  const NavLocation start = Locate(0.1f, 0.25f);
  // The radius itself is finite, but divided by the edge length of 0.5 it gives 6e38, above the
  // float limit of about 3.4e38.
  const NavPathRequest request = OffsetRequest(&start, &start, 3.0e38f);
  nav::NavLibraryPath path;
  for (const nav::NavCorner& c : {Corner(0.1f, 0.25f), Corner(0.5f, 0.2f), Corner(0.1f, 0.4f)})
    path.corners.Append(&c, sizeof(c));
  const uint32_t eastEdge = 1;  // (0.5, 0) to (0.5, 0.5)
  path.corridor.Append(&eastEdge, 4);
  NavPathPost::OffsetCorners(request, &path);
  ASSERT_EQ(path.corners.count, 3);
  const Vector4 kept = path.corners.At<nav::NavCorner>(1).position;
  EXPECT_FLOAT_EQ(kept.x, 0.5f);
  EXPECT_FLOAT_EQ(kept.z, 0.2f);
  nav::FreePath(&path);
}

TEST(NavFlaggedTail, CountsTrailingFlaggedFacesWithinThePoints) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 4);
  // Grid faces are numbered x * size + z, so these are the quads (2, 0) and (3, 0), the last two
  // that the path enters.
  builder.SetFaceUserWord(2 * 4, 0x2);
  builder.SetFaceUserWord(3 * 4, 0x2);
  NavWorldScope scope(builder.Build());
  const NavLocation start = Locate(0.5f, 0.5f);
  NavPathRequest request;
  request.start = &start;
  nav::NavLibraryPath path;
  for (const nav::NavCorner& c : {Corner(0.5f, 0.5f), Corner(1.5f, 0.6f), Corner(2.5f, 0.4f), Corner(3.5f, 0.5f)})
    path.corners.Append(&c, sizeof(c));
  for (uint32_t quad : {0u, 1u, 2u}) {
    // With four edges a face, the three corridor edges are 1, 17 and 33.
    const uint32_t east = quad * 4 * 4 + 1;  // edge 1 of quad (quad, 0)
    path.corridor.Append(&east, 4);
  }
  EXPECT_EQ(NavPathPost::CountFlaggedTail(request, path), 0) << "trim flags off";
  // The trim flags are a bit mask: 0x2 shares a bit with the user words set above, 0x4 shares
  // none.
  request.trimFlags = 0x2;
  EXPECT_EQ(NavPathPost::CountFlaggedTail(request, path), 2);
  request.trimFlags = 0x4;
  EXPECT_EQ(NavPathPost::CountFlaggedTail(request, path), 0);
  nav::FreePath(&path);
}

TEST(NavSmoothing, OpenFloorKeepsTheRadiusAndStaysStraight) {
  NavWorldScope scope(GridResource(64));
  EngineArray input = PathOf({Vertex(10, 32), Vertex(30, 32)}), output;
  NavPathPost::SmoothByClearance(input, 1.0f, &output);
  // Two input vertices give at least three, as the smoothing puts samples along the segment.
  ASSERT_GE(output.count, 3);
  for (int32_t i = 0; i < output.count; ++i) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(output, i);
    EXPECT_FLOAT_EQ(v.clearance, 1.0f) << i;
    EXPECT_NEAR(v.z, 32.0f, 1e-4f) << i;
    EXPECT_EQ(v.link, -1);
  }
  EXPECT_NEAR(ArrayAt<NavPathVertex>(output, output.count - 1).x, 30.0f, 1e-4f);
  EngineArray one = PathOf({Vertex(10, 32)});
  // The output array still holds the first result, so a count of 0 also shows that a call empties
  // it first.
  NavPathPost::SmoothByClearance(one, 1.0f, &output);
  EXPECT_EQ(output.count, 0);
  input.Free();
  one.Free();
  output.Free();
}

// A segment too long to walk in samples (here of no finite length, where a
// float sum of the steps never reached its end) keeps the path as it came.
TEST(NavSmoothing, ASegmentPastTheWalksBoundKeepsThePath) {
  NavWorldScope scope(GridResource(16));
  // The length is 6e38, which overflows a float to infinity.
  EngineArray input = PathOf({Vertex(-3e38f, 8), Vertex(3e38f, 8)}), output;
  NavPathPost::SmoothByClearance(input, 1.0f, &output);
  ASSERT_EQ(output.count, 2);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(output, 1).x, 3e38f);
  input.Free();
  output.Free();
}

TEST(NavSmoothing, AnUnreachableSampleReturnsTheInputAndWarnsOnce) {
  NavWorldScope scope(GridResource(16));
  // Along the south border, leaving the mesh: the anchor keeps jumping to
  // the sample beyond the edge and snapping back.
  EngineArray input = PathOf({Vertex(2, 0.02f), Vertex(20, 0.02f)}), output;
  // The capture has to exist before the call to see its warning.
  LogCapture capture;
  NavPathPost::SmoothByClearance(input, 1.0f, &output);
  ASSERT_EQ(output.count, 2);
  EXPECT_FLOAT_EQ(ArrayAt<NavPathVertex>(output, 1).x, 20.0f);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(capture.Contains("path smoothing gave up"));
  input.Free();
  output.Free();
}

}  // namespace
}  // namespace engine
