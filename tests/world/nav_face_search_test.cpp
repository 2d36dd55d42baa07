/*
 * Checks the search over mesh faces on small square grids: the order in which faces are expanded,
 * ties, repeated starts, stopping at a goal, and edges refused because of their twin. A query
 * object logs the faces as they are expanded and can name one as the goal, so the tests read the
 * order from the log and the costs, parents and closed marks from the graph afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_face_search.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

// Records the order of expansion; names a goal after `stopAfter` faces.
class RecordingQuery final : public SearchQuery {
 public:
  // With the default of -1 no face is a goal, so the search runs until nothing is left to expand.
  explicit RecordingQuery(int32_t stop = -1) : stopAfter(stop) {}
  bool Accept(uint16_t, uint16_t) override { return true; }
  bool IsGoal(uint16_t face, float) override {
    // The goal test doubles as the log: the face is noted before the answer, so a stop of 1 ends
    // the search at the first face with one entry.
    expanded.push_back(face);
    return stopAfter >= 0 && static_cast<int32_t>(expanded.size()) >= stopAfter;
  }
  void Reset() override { ++resets; }
  std::vector<uint16_t> expanded;
  int32_t stopAfter;
  int32_t resets = 0;
};

// Gives the graph one node per face before a search uses it, which SearchFaceGraph is handed ready
// made here.
struct SizedGraph : NavFaceGraph {
  explicit SizedGraph(const nav::NavMeshLayer* layer) : NavFaceGraph(layer) {
    nodes.Resize(NodeCount(), ElementWordOf<Node>());
  }
};

TEST(FaceSearch, TiesGoToTheFirstFaceInBucketOrderAndKeepTheFirstParent) {
  EXPECT_EQ(FaceKeyHash::Hash(16) % 17, 0u);
  EXPECT_EQ(FaceKeyHash::Hash(1) % 17, 1u);
  NavWorldScope scope(GridResource(5));
  SizedGraph graph(scope.Layer());
  // Listed 1 first, but 16 sits in bucket 0.
  const uint16_t starts[] = {1, 16};
  RecordingQuery query(2);
  // Face 16 is expanded first and face 1 second, so the stop after two names face 1.
  EXPECT_EQ(SearchFaceGraph(&graph, 2, starts, &query), 1);
  ASSERT_EQ(query.expanded.size(), 2u);
  EXPECT_EQ(query.expanded[0], 16);
  EXPECT_EQ(query.resets, 1);

  // From face 0, faces 1 and 5 both reach face 6 at cost 2: face 1 (bucket
  // 1) is expanded before face 5 (bucket 5) and keeps the parent.
  const uint16_t corner[] = {0};
  RecordingQuery all;
  EXPECT_EQ(SearchFaceGraph(&graph, 1, corner, &all), NavNoFace);
  EXPECT_EQ(all.expanded.size(), 25u);
  EXPECT_FLOAT_EQ(graph.GetCost(6), 2.0f);
  EXPECT_EQ(graph.GetParent(6), 1);
}

TEST(FaceSearch, SeedsARepeatedStartOnceAndStopsAtAGoalWithoutExpandingMore) {
  NavWorldScope scope(GridResource(4));
  SizedGraph graph(scope.Layer());
  const uint16_t twice[] = {5, 5};
  RecordingQuery all;
  EXPECT_EQ(SearchFaceGraph(&graph, 2, twice, &all), NavNoFace);
  EXPECT_EQ(all.expanded.size(), 16u) << "every face once";
  EXPECT_EQ(all.expanded[0], 5);

  RecordingQuery first(1);
  EXPECT_EQ(SearchFaceGraph(&graph, 1, twice, &first), 5);
  EXPECT_EQ(first.expanded.size(), 1u);
  for (uint16_t f : {1, 4, 6, 9}) {
    EXPECT_FALSE(graph.IsClosed(f));
    EXPECT_FLOAT_EQ(graph.GetCost(f), 1.0f) << "relaxed before the goal test";
  }
  // Face 0 touches face 5 at a corner alone, so it takes two steps and keeps its starting cost.
  EXPECT_GE(graph.GetCost(0), NavSearchInfinity) << "never reached";
  EXPECT_EQ(SearchFaceGraph(&graph, 0, nullptr, &first), NavNoFace) << "no start";
}

TEST(FaceSearch, CheckTwinRefusesEdgesWhoseTwinIsFlagged) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 2);
  // Face 0's east edge (to face 2) is usable, but its twin is flagged.
  const nav::NavEdge& east = builder.EdgeAt(builder.FaceAt(0).firstEdge + 1);
  builder.EdgeAt(east.oppositeEdge).flags |= NavFaceEdgeWalker::SkipFlag;
  NavWorldScope scope(builder.Build());
  NavFaceGraph graph(scope.Layer());
  const int32_t start[] = {0};
  // The result 3 fits faces 0, 1 and 2, those within one step of face 0. With the last argument at
  // 1 the flagged twin closes the way to face 2, and 2 remain.
  EXPECT_EQ(graph.Search(nullptr, start, 1, 1.0f, 0, 0), 3);
  EXPECT_TRUE(graph.IsClosed(2));
  EXPECT_EQ(graph.Search(nullptr, start, 1, 1.0f, 0, 1), 2);
  EXPECT_FALSE(graph.IsClosed(2));
}

}  // namespace
}  // namespace engine
