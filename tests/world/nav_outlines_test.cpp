/*
 * Checks the step from triangle meshes to outlines and the queries made on those outlines. Small
 * meshes go in through a MeshPartView and come out of BuildMeshOutlines as an array of outlines,
 * each itself an array of Segment3. That nested list then feeds the adjacency and near-point
 * tests, while other tests grow one by hand to fix the exact edge order. Nothing here frees the
 * nested arrays on scope exit by itself: the tests call the matching Free function once the last
 * reference into a list has been read.
 */
#include "world/navigation/nav_outlines.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace engine {
namespace {

// Owns the vertex and index data that View only points into, so a Part must outlive its views and
// its vectors must not change while one is in use. Counts are narrowed to 16 bits, which holds for
// up to 65535 vertices or triangles.
struct Part {
  std::vector<Float3> positions;
  std::vector<uint16_t> indices;
  MeshPartView View() const {
    MeshPartView v;
    v.positions = positions.data();
    v.vertexCount = static_cast<uint16_t>(positions.size());
    v.indices = indices.data();
    v.triangleCount = static_cast<uint16_t>(indices.size() / 3);
    return v;
  }
};

// The outer array holds one EngineArray per outline, so the inner count is that outline's number
// of edges.
int32_t EdgeCount(const EngineArray& outlines, int32_t i) { return ArrayAt<EngineArray>(outlines, i).count; }

TEST(NavOutlines, SegmentsMatchEitherWayRoundWithinTheToleranceAndMeasureThemselves) {
  // A 3-4-5 triangle in the xz plane: the length is sqrt(9 + 16) = 5 and the midpoint is (1.5, 0,
  // 2).
  const Segment3 s{{0, 0, 0}, {3, 0, 4}};
  EXPECT_FLOAT_EQ(s.Length(), 5.0f);
  const Float3 mid = s.PointAt(0.5f), end = s.PointAt(1.0f);
  EXPECT_FLOAT_EQ(mid.x, 1.5f);
  EXPECT_FLOAT_EQ(mid.z, 2.0f);
  EXPECT_FLOAT_EQ(end.z, 4.0f);
  // One offset falls inside the tolerance and one outside it, so the cases hold whatever value the
  // constant has.
  const float off = NavCoordTolerance * 0.5f, far = NavCoordTolerance * 2.0f;
  // reversed: the other runs back along s (only that way round).
  struct Case {
    Segment3 other;
    bool matches, reversed;
  } cases[] = {
      {{{0, 0, 0}, {3, 0, 4}}, true, false},
      {{{3, 0, 4}, {0, 0, 0}}, true, true},
      {{{off, 0, 0}, {3, off, 4}}, true, false},
      {{{3 + off, 0, 4}, {0, 0, off}}, true, true},
      {{{3, 0, 4}, {NavCoordTolerance, 0, 0}}, false, false},  // a difference equal to the tolerance
      {{{far, 0, 0}, {3, 0, 4}}, false, false},
      {{{0, 0, 0}, {3, 0, 4 + far}}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Coincides(c.other), c.matches) << c.other.a.x << " " << c.other.b.z;
    EXPECT_EQ(s.Differs(c.other), !c.matches);
    // A pair that does not match must also report false here, so true means both coincident and
    // opposite in direction.
    EXPECT_EQ(Segment3::IsReversed(s, c.other), c.reversed) << c.other.a.x << " " << c.other.b.z;
  }
}

TEST(NavOutlines, GroupsCancelSharedEdgesAndKeepTheBoundary) {
  struct Case {
    const char* what;
    Part part;
    std::vector<int32_t> edges;  // per outline
  };
  // Two triangles bring six edges; a shared one is dropped from both, leaving 6 - 2 = 4. In the
  // third case the last triangle has corners 1, 3 and 4: it joins group 0, giving 3 + 3 = 6, and
  // its edge 3-4 does not cancel against the same edge in group 1, which keeps all 3.
  const Case cases[] = {
      {"a quad of two triangles: the diagonal cancels",
       {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3}},
       {4}},
      {"two triangles sharing a vertex: one group of six",
       {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {2, 0, 1}, {2, 0, 2}}, {0, 1, 2, 2, 3, 4}},
       {6}},
      {"a triangle touching groups 0 and 1 joins group 0",
       {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 0, 1}}, {0, 1, 2, 3, 4, 5, 1, 3, 4}},
       {6, 3}},
      {"nearly equal positions and a reversed edge still cancel",
       {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {9, 9, 9}, {1.0001f, 0, 1}, {0, 0, 1}}, {0, 1, 2, 0, 4, 5}},
       {4}},
      {"no triangles", {{}, {}}, {}},
  };
  for (const Case& c : cases) {
    EngineArray outlines;
    BuildMeshOutlines(c.part.View(), &outlines);
    ASSERT_EQ(outlines.count, static_cast<int32_t>(c.edges.size())) << c.what;
    for (size_t i = 0; i < c.edges.size(); ++i) EXPECT_EQ(EdgeCount(outlines, static_cast<int32_t>(i)), c.edges[i]) << c.what;
    FreeOutlineList(&outlines);
  }
}

TEST(NavOutlines, AdjacencyAndEdgesNearAPoint) {
  // Two quads side by side (separate vertex indices), sharing the edge x = 1.
  Part part{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}},
            {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}};
  EngineArray outlines, adjacency;
  BuildMeshOutlines(part.View(), &outlines);
  // Grouping goes by vertex index, not position: the quads use indices 0 to 3 and 4 to 7, so they
  // stay two outlines and the edge at x = 1 survives in both.
  ASSERT_EQ(outlines.count, 2);
  BuildOutlineAdjacency(outlines, &adjacency);
  ASSERT_EQ(adjacency.count, 2);
  const OutlineAdjacency& a = ArrayAt<OutlineAdjacency>(adjacency, 0);
  const OutlineAdjacency& b = ArrayAt<OutlineAdjacency>(adjacency, 1);
  ASSERT_EQ(a.neighbours.count, 1);
  EXPECT_EQ(ArrayAt<int32_t>(a.neighbours, 0), 1);
  EXPECT_EQ(ArrayAt<int32_t>(b.neighbours, 0), 0);
  // sharedEdges runs parallel to neighbours and indexes the record's own outline, so entry 0 of a
  // is looked up in outline 0.
  const Segment3& shared = ArrayAt<Segment3>(ArrayAt<EngineArray>(outlines, 0), ArrayAt<int32_t>(a.sharedEdges, 0));
  EXPECT_FLOAT_EQ(shared.a.x, 1.0f);
  EXPECT_FLOAT_EQ(shared.b.x, 1.0f);

  EngineArray outlineHits, edgeHits;
  EXPECT_EQ(FindOutlineEdgesNearPoint(outlines, {0, 0, 0}, 0.01f, &outlineHits, &edgeHits), 2)
      << "a shared corner gives two hits";
  EXPECT_EQ(ArrayAt<int32_t>(outlineHits, 1), 0);
  // The midpoint of the shared edge hits once in each outline. The hit arrays still hold the last
  // result, where entry 1 was 0; reading 1 now shows that a search replaces old hits.
  EXPECT_EQ(FindOutlineEdgesNearPoint(outlines, {1, 0, 0.5f}, 0.01f, &outlineHits, &edgeHits), 2);
  EXPECT_EQ(ArrayAt<int32_t>(outlineHits, 1), 1);
  outlineHits.Free();
  edgeHits.Free();
  FreeOutlineAdjacency(&adjacency);
  FreeOutlineList(&outlines);
}

// Builds a list with a single outline, keeping the edges in the order given. The inner array is
// not freed here; callers release everything through FreeOutlineList.
EngineArray OneOutline(std::initializer_list<Segment3> edges) {
  EngineArray outline;
  for (const Segment3& e : edges) outline.Grow(SegmentWord, &e);
  EngineArray list;
  list.Grow(OutlineWord, &outline);
  return list;
}

TEST(NavOutlines, TwoSharedEdgesGiveTwoEntriesInLoopOrderAndRebuildsReplaceOldContent) {
  const Float3 A{0, 0, 0}, B{1, 0, 0}, C{1, 0, 1}, D{0, 0, 1}, E{2, 0, 0};
  // Outline 0 holds A-B and B-C; outline 1 holds C-B (B-C reversed), a
  // free edge, then A-B.
  EngineArray outlines = OneOutline({{A, B}, {B, C}, {C, D}});
  EngineArray second;
  for (const Segment3& e : {Segment3{C, B}, Segment3{B, E}, Segment3{A, B}}) second.Grow(SegmentWord, &e);
  outlines.Grow(OutlineWord, &second);
  // A stale third record must not survive a rebuild for two outlines.
  EngineArray adjacency;
  adjacency.Resize(3, AdjacencyWord);
  // Record 0 starts with a stale pair too: a rebuild that appended would leave {7, 7} ahead of the
  // real entries.
  const int32_t stale = 7;
  ArrayAt<OutlineAdjacency>(adjacency, 0).neighbours.Grow(IndexWord, &stale);
  ArrayAt<OutlineAdjacency>(adjacency, 0).sharedEdges.Grow(IndexWord, &stale);
  BuildOutlineAdjacency(outlines, &adjacency);
  ASSERT_EQ(adjacency.count, 2);
  // Zips the two parallel arrays into (neighbour, own edge) pairs, so one comparison covers both
  // the order and the pairing.
  auto entries = [&](int32_t o) {
    const OutlineAdjacency& r = ArrayAt<OutlineAdjacency>(adjacency, o);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < r.neighbours.count; ++i)
      out.emplace_back(ArrayAt<int32_t>(r.neighbours, i), ArrayAt<int32_t>(r.sharedEdges, i));
    EXPECT_EQ(r.neighbours.count, r.sharedEdges.count);
    return out;
  };
  using Entries = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(entries(0), (Entries{{1, 0}, {1, 1}}));
  // Outline 0's A-B comes first and sits at index 2 of outline 1, then B-C, found reversed at
  // index 0. Outline 1's own edge order would give {0, 0} before {0, 2}.
  EXPECT_EQ(entries(1), (Entries{{0, 2}, {0, 0}})) << "filled in the order of outline 0's edges";
  FreeOutlineAdjacency(&adjacency);

  // Building a part into a list of more outlines leaves only the part's.
  Part quad{{A, B, C, D}, {0, 1, 2, 0, 2, 3}};
  BuildMeshOutlines(quad.View(), &outlines);
  ASSERT_EQ(outlines.count, 1);
  EXPECT_EQ(EdgeCount(outlines, 0), 4);
  FreeOutlineList(&outlines);
}

TEST(NavOutlineChaining, WalksTheLoopAndSeparatesLoopsIntoRuns) {
  const Float3 A{0, 0, 0}, B{1, 0, 0}, C{1, 0, 1}, D{0, 0, 1};
  struct Case {
    const char* what;
    std::vector<Segment3> input, expected;
  };
  // Edge 0 stays in front and each following edge shares a corner with the one before it; the
  // input order decides which way round the loop runs. Segments are moved but not flipped: walking
  // backwards, D-A still runs from D to A.
  const Case cases[] = {
      {"loop order walks backwards", {{A, B}, {B, C}, {C, D}, {D, A}}, {{A, B}, {D, A}, {C, D}, {B, C}}},
      {"the successor moved first walks forwards", {{A, B}, {C, D}, {D, A}, {B, C}}, {{A, B}, {B, C}, {C, D}, {D, A}}},
      {"one edge stays", {{A, B}}, {{A, B}}},
  };
  for (const Case& c : cases) {
    EngineArray list;
    EngineArray outline;
    for (const Segment3& e : c.input) outline.Grow(SegmentWord, &e);
    list.Grow(OutlineWord, &outline);
    ChainOutlineEdges(&list);
    const EngineArray& out = ArrayAt<EngineArray>(list, 0);
    ASSERT_EQ(out.count, static_cast<int32_t>(c.expected.size())) << c.what;
    for (int32_t i = 0; i < out.count; ++i) {
      EXPECT_TRUE(NearlyEqual(ArrayAt<Segment3>(out, i).a, c.expected[static_cast<size_t>(i)].a, 1e-6f)) << c.what << i;
      EXPECT_TRUE(NearlyEqual(ArrayAt<Segment3>(out, i).b, c.expected[static_cast<size_t>(i)].b, 1e-6f)) << c.what << i;
    }
    FreeOutlineList(&list);
  }
  // Two separate triangles' loops in one outline: the chaining ends, with
  // every edge kept.
  const Float3 E{5, 0, 0}, F{6, 0, 0}, G{5, 0, 1};
  // The edges of triangles A-B-C and E-F-G alternate and share no corner, so no single chain can
  // link all six. Only the count is checked, not the resulting order.
  EngineArray twoLoops = OneOutline({{A, B}, {E, F}, {B, C}, {F, G}, {C, A}, {G, E}});
  ChainOutlineEdges(&twoLoops);
  EXPECT_EQ(ArrayAt<EngineArray>(twoLoops, 0).count, 6);
  FreeOutlineList(&twoLoops);
  EngineArray withEmpty;
  EngineArray none;
  withEmpty.Grow(OutlineWord, &none);
  ChainOutlineEdges(&withEmpty);
  EXPECT_EQ(ArrayAt<EngineArray>(withEmpty, 0).count, 0) << "an empty outline is skipped";
  FreeOutlineList(&withEmpty);
}

}  // namespace
}  // namespace engine
