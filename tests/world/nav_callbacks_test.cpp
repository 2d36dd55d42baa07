/*
 * Tests area costs, face collectors, the face graph search, the test grid's edge links and the
 * holder of runtime objects. Most cases use small square grids whose face numbers and distances
 * can be worked out by hand: a quad's face is its x times the grid size plus its z. Collectors
 * answer each face with whether to go on, and the graph search returns how many faces it closed,
 * or -1 when it refuses the layer.
 */
#include <gtest/gtest.h>

#include "nav_fixture.h"
#include "world/navigation/nav_layers.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

TEST(NavAreaCostRecord, PricesFlaggedAreasByTheirCheapestFactor) {
  NavAreaCost cost;
  cost.SetFactor(0, 3.0f);
  cost.SetFactor(1, 0.5f);
  cost.SetFactor(2, 2.0f);
  struct Case {
    uint32_t flags;
    float base, expected;
  };
  // Flags 5 select factors 3 and 2; the cheaper gives 2 * 2 = 4. Without flags the cost is 1
  // whatever the base, and flag 8, which none of the three factors covers, costs the cap.
  const Case cases[] = {{0, 7.0f, 1.0f}, {1, 2.0f, 6.0f}, {5, 2.0f, 4.0f}, {2, 2.0f, 1.0f}, {8, 2.0f, NavAreaCost::CostCap}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(cost.GetCost(c.flags, c.base), c.expected) << c.flags;
  // Queries leave a trace: 0, 1, 5, 2 and 8 combined by OR give 0xf.
  EXPECT_EQ(cost.seenFlags, 0xfu);

  EXPECT_EQ(cost.SetFactor(3, 9.0f), 3);
  EXPECT_EQ(cost.SetFactor(-1, 9.0f), -1);
  cost.ScalePenalties(2.0f);
  EXPECT_FLOAT_EQ(cost.factor[0], 6.0f);
  EXPECT_FLOAT_EQ(cost.factor[1], 0.5f) << "factors of 1.0 or below stay";
  EXPECT_FLOAT_EQ(cost.factor[2], 4.0f);
  cost.ResetFactors();
  EXPECT_FLOAT_EQ(cost.factor[0], 1.0f);

  cost.SetUsageCost(0.5f, 1.0f);
  EXPECT_EQ(cost.usageEnabled, 1);
  // The expected cost is 8: the base 2 plus 2 for each of the 3 counted uses.
  EXPECT_FLOAT_EQ(NavCost::WithUsage(cost, NavUsage::WithCounter(0x7, 3), 2.0f), 2.0f + (1.0f + 1.0f) * 3);
  cost.SetUsageCost(0.0f, 0.0f);
  EXPECT_EQ(cost.usageEnabled, 0);
  EngineString text;
  cost.Describe(text);
  EXPECT_NE(std::string_view(text.CStr()).find("rough"), std::string_view::npos);
}

TEST(NavCollectors, FaceSetStaysSortedAndNearestPointStopsOnAnExactHit) {
  EngineArray ids;
  NavFaceSet set(&ids);
  // Duplicates are dropped but still answer true, so a repeated face does not stop the search.
  for (int32_t face : {5, 1, 5, 3, 1}) EXPECT_TRUE(set.OnFace(face));
  ASSERT_EQ(ids.count, 3);
  EXPECT_EQ(ArrayAt<int32_t>(ids, 0), 1);
  EXPECT_EQ(ArrayAt<int32_t>(ids, 2), 5);
  // The set writes into the caller's array, which the caller has to free.
  ids.Free();

  NavWorldScope scope(GridResource(2));
  NavNearestPointCollector collector({3.0f, 0.0f, 0.5f});
  EXPECT_TRUE(collector.OnFace(scope.Layer(), 0));
  // Face 0 ends at x = 1, two units from the point at x = 3, which gives 4. Face 2 ends at x = 2
  // and gives 1.
  EXPECT_FLOAT_EQ(collector.bestSquaredDistance, 4.0f);
  EXPECT_TRUE(collector.OnFace(scope.Layer(), 2 * 1 + 0));
  EXPECT_FLOAT_EQ(collector.bestSquaredDistance, 1.0f) << "the nearer face's point wins";
  NavNearestPointCollector exact({0.5f, 0.0f, 0.5f});
  EXPECT_FALSE(exact.OnFace(scope.Layer(), 0)) << "an exact hit stops the search";

  EngineArray copy;
  const int32_t values[] = {4, 5, 6};
  CopyIntList(values, 3, &copy);
  ASSERT_EQ(copy.count, 3);
  EXPECT_EQ(ArrayAt<int32_t>(copy, 2), 6);
  copy.Free();
}

TEST(NavFaceGraphSearch, FloodsWithinTheLimitAndRefusesLayersPastSixteenBits) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 4);
  // The flag goes on the east edge of face 0 and must be set before Build, since the search runs
  // on the built layer.
  builder.EdgeAt(builder.FaceAt(0).firstEdge + 1).flags |= NavFaceEdgeWalker::SkipFlag;
  NavWorldScope scope(builder.Build());
  NavFaceGraph graph(scope.Layer());
  const int32_t start[] = {0};
  EXPECT_EQ(graph.Search(nullptr, start, 1, 1000.0f, 0, 0), 16);
  EngineArray bits;
  graph.CollectClosed(&bits);
  ASSERT_EQ(bits.count, 1);
  // Sixteen closed faces fill the low sixteen bits of a single word.
  EXPECT_EQ(ArrayAt<uint32_t>(bits, 0), 0xffffu);
  EXPECT_EQ(graph.Search(nullptr, start, 1, 1.5f, 0, 0), 3) << "the start and its two neighbours";
  EXPECT_EQ(graph.IsClosed(4), 1) << "the east neighbour";
  EXPECT_EQ(graph.Search(nullptr, start, 1, 1.0f, 1, 0), 2) << "the flagged east edge is skipped";
  // Face 4 was closed by the search before, so each search must start from a cleared state.
  EXPECT_EQ(graph.IsClosed(4), 0);
  bits.Free();

  nav::NavMeshLayer big;
  // Only the count is set and no faces stand behind it, so the refusal has to come before any face
  // is read.
  big.baseFaceCount = NavFaceGraph::MaxNodes + 1;
  NavFaceGraph tooLarge(&big);
  EXPECT_EQ(tooLarge.Search(nullptr, start, 1, 1.0f, 0, 0), -1);
}

TEST(NavTestGrid, OneQuadHasFourBorderEdgesAndNeighboursLinkFacingEdges) {
  nav::NavMeshBuilder one;
  BuildNavTestGrid(&one, 1);
  ASSERT_EQ(one.EdgeCount(), 4);
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(one.EdgeAt(k).oppositeEdge, -1);
    EXPECT_EQ(one.EdgeAt(k).flags, 4);
  }
  // As a plain int, 0xcdcd is 52685, which a 16-bit signed value cannot hold; the cast makes it
  // -12851 for the comparison.
  EXPECT_EQ(one.FaceAt(0).reserved, static_cast<int16_t>(0xcdcd));
  nav::NavMeshBuilder two;
  BuildNavTestGrid(&two, 2);
  // Quad (0, 0) is face 0; its edge 2 (z = 1) meets edge 0 of quad (0, 1).
  EXPECT_EQ(two.EdgeAt(2).oppositeFace, 1u);
  // Edges are numbered face * 4 + side, so side 0 of face 1 is edge 4; below, side 3 of face 2 is
  // edge 11.
  EXPECT_EQ(two.EdgeAt(2).oppositeEdge, 1 * 4 + 0);
  EXPECT_EQ(two.EdgeAt(1).oppositeFace, 2u) << "edge 1 (x = 1) meets quad (1, 0)";
  EXPECT_EQ(two.EdgeAt(1).oppositeEdge, 2 * 4 + 3);
}

// The holder empties the slot and takes over its count: one reference before and one after, not
// two.
TEST(NavRuntimeHolder, TakesTheObjectOutOfItsSlot) {
  auto* object = new nav::NavStepper(nullptr);
  nav::LibraryObject* slot = object;
  {
    NavRuntimeObjectHolder holder(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(holder.Get(), object);
    EXPECT_EQ(nav::LibraryReferenceCount(object), 1u);
  }
}

}  // namespace
}  // namespace engine
