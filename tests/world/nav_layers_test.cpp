/*
 * Checks how a navigation layer answers lookups when its base data is overlaid with copies of
 * edited items and with added items. Layers put together by hand over borrowed arrays pin down the
 * index rules and the transform, while built grids exercise the code that makes the copies. The
 * remaining tests cover the walk over a face's edges and the debug output. Face and edge ids hold
 * the layer index from bit 22 up and the index within that layer below it.
 */
#include <gtest/gtest.h>

#include "nav_fixture.h"
#include "world/navigation/nav_layers.h"

namespace engine {
namespace {

using nav::MiddlewareArray;
using nav::NavEdge;
using nav::NavFace;
using nav::NavMeshLayer;
using testing_nav::GridResource;
using testing_nav::NavWorldScope;

// Points a layer array at a test's local array. The not-owned bit marks the storage as belonging
// to someone else, so the items must outlive their use through the layer.
template <class T, size_t N>
void Borrow(MiddlewareArray* array, T (&items)[N], int32_t count = static_cast<int32_t>(N)) {
  array->data = items;
  array->count = count;
  array->capacityWord = nav::NotOwnedBit | static_cast<uint32_t>(N);
}

// The first edge serves as a tag here: its hundreds tell which array a face was read from, and the
// rest tells the index.
NavFace FaceWithFirstEdge(int32_t e) {
  NavFace f;
  f.firstEdge = e;
  return f;
}

TEST(NavLayerLookup, FollowsTheCopyOnWriteRule) {
  NavFace base[2] = {FaceWithFirstEdge(100), FaceWithFirstEdge(101)};
  NavFace copied[2] = {FaceWithFirstEdge(200), FaceWithFirstEdge(201)};
  NavFace added[1] = {FaceWithFirstEdge(300)};
  // The stride is 2, so face i has its word at index 2 * i; the zeros between are padding that a
  // wrong stride would hit.
  int32_t baseWords[4] = {10, 0, 11, 0}, copiedWords[4] = {20, 0, 21, 0}, addedWords[2] = {30, 0};
  struct Case {
    const char* what;
    std::vector<int32_t> remap;
    int32_t expected[3];  // faces 0, 1, 2 (first edge), user word = 10 x hundreds + the rest
  };
  const Case cases[] = {
      {"empty remap reads the copies at the index", {}, {200, 201, 300}},
      {"remap -1 reads the base, r reads copy r", {-1, 0}, {100, 200, 300}},
  };
  for (const Case& c : cases) {
    NavMeshLayer layer;
    Borrow(&layer.faces, base);
    layer.baseFaceCount = 2;
    Borrow(&layer.copiedFaces, copied);
    Borrow(&layer.addedFaces, added);
    layer.addedFaceCount = 1;
    layer.faceUserStride = 2;
    Borrow(&layer.faceUserData, baseWords);
    Borrow(&layer.copiedFaceUserData, copiedWords);
    Borrow(&layer.addedFaceUserData, addedWords);
    std::vector<int32_t> remap = c.remap;
    layer.faceRemap.data = remap.data();
    layer.faceRemap.count = static_cast<int32_t>(remap.size());
    // Faces 0 and 1 are below the base count and go through the remap; face 2 is past it and reads
    // added face 2 - 2 = 0.
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(layer.Face(i).firstEdge, c.expected[i]) << c.what << " face " << i;
      // Turns the face tag into its matching word: 201 gives 201 / 100 * 10 + 1 = 21, the word of
      // copy 1.
      EXPECT_EQ(static_cast<int32_t>(layer.FaceUserWord(i)), c.expected[i] / 100 * 10 + c.expected[i] % 100) << c.what << " face " << i;
    }
    // The word arrays are still attached, so the stride alone decides whether there is user data.
    layer.faceUserStride = 0;
    EXPECT_EQ(layer.FaceUserWord(0), 0u) << "no face user data";
  }
}

TEST(NavLayerLookup, EdgeEndsComeFromBaseOrAddedVerticesThroughTheLayerTransform) {
  // Base edge 0 runs 0 -> 1 but has a copy that runs 1 -> 0; added edge 1
  // runs from base vertex 1 to the first added vertex (index 2).
  NavEdge base[1], copied[1], added[1];
  base[0].startVertex = 0;
  base[0].endVertex = 1;
  copied[0].startVertex = 1;
  copied[0].endVertex = 0;
  added[0].startVertex = 1;
  added[0].endVertex = 2;
  // Entry 0 sends base edge 0 to copy 0; -1 would have left it on the base edge.
  int32_t remap[1] = {0};
  Vector4 vertices[2] = {{1, 0, 0, 0}, {0, 1, 1, 0}};
  Vector4 addedVertices[1] = {{1, 1, 1, 0}};
  NavMeshLayer layer;
  Borrow(&layer.edges, base);
  layer.baseEdgeCount = 1;
  Borrow(&layer.copiedEdges, copied);
  Borrow(&layer.edgeRemap, remap);
  Borrow(&layer.addedEdges, added);
  layer.addedEdgeCount = 1;
  Borrow(&layer.vertices, vertices);
  layer.baseVertexCount = 2;
  Borrow(&layer.addedVertices, addedVertices);
  // x is doubled, z tripled, then everything moves by (10, 20, 30).
  layer.transform[0] = {2, 0, 0, 0};
  layer.transform[2] = {0, 0, 3, 0};
  // Vertex 1, (0, 1, 1), becomes (0 * 2 + 10, 1 + 20, 1 * 3 + 30) = (10, 21, 33). Row 1 is left at
  // its default, and the expected y values rely on it passing y through unchanged.
  layer.transform[3] = {10, 20, 30, 1};
  nav::NavLayerEntry entries[1];
  entries[0].layer = &layer;
  nav::NavLayerTable table;
  Borrow(&table.entries, entries);

  struct Case {
    uint32_t id;
    bool found;
    Float3 start, end;
  };
  const Case cases[] = {
      {0, true, {10, 21, 33}, {12, 20, 30}},  // the copy's direction, not the base's
      {1, true, {10, 21, 33}, {12, 21, 33}},  // the end is added vertex 0
      {2, false, {}, {}},                      // past the edges
      {1u << 22, false, {}, {}},               // no second layer
      {0xffffffffu, false, {}, {}},
  };
  for (const Case& c : cases) {
    Float3 start{-1, -1, -1}, end{-1, -1, -1};
    ASSERT_EQ(NavGeometry::GetEdgeWorldEnds(table, c.id, &start, &end), c.found) << c.id;
    if (!c.found) continue;
    EXPECT_TRUE(NearlyEqual(start, c.start, 1e-6f)) << c.id;
    EXPECT_TRUE(NearlyEqual(end, c.end, 1e-6f)) << c.id;
  }
}

TEST(NavFaceWalk, UserEdgesFirstThenPlainOnes) {
  NavFace withUser;
  withUser.firstUserEdge = 10;
  withUser.userEdgeCount = 2;
  withUser.firstEdge = 0;
  withUser.edgeCount = 3;
  std::vector<int32_t> seen;
  // The walk goes from the last user edge, 11, to the first plain edge, 0, and ends with -1 after
  // edge 2.
  for (int32_t e = FirstWalkEdge(withUser); e != -1; e = NextFaceEdge(withUser, e)) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 11, 0, 1, 2}));
  NavFace plain;
  plain.firstEdge = 4;
  plain.edgeCount = 3;
  seen.clear();
  for (int32_t e = FirstWalkEdge(plain); e != -1; e = NextFaceEdge(plain, e)) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 5, 6})) << "firstUserEdge -1 never matches a plain edge";
  // Stepping on from the end marker stays at the end.
  EXPECT_EQ(NextFaceEdge(plain, -1), -1);
}

TEST(NavDebugExport, AQuadGivesTwoTrianglesAndFourSegmentPairs) {
  NavWorldScope scope(GridResource(1));
  NavDebugGeometry out;
  NavDebug::BuildLayerGeometry(scope.Table(), true, &out);
  ASSERT_EQ(out.corners.count, 6);
  // The quad is cut as a fan from its first corner: corners 0, 1, 2 and then 0, 2, 3.
  const Float3 expected[6] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(NearlyEqual(ArrayAt<Float3>(out.corners, i), expected[i], 1e-6f)) << i;
  EXPECT_EQ(out.userWords.count, 2);
  EXPECT_EQ(out.marks.count, 2);
  EXPECT_EQ(ArrayAt<int32_t>(out.faceIndices, 1), 0);
  // Centres are stored per triangle but hold the centre of the whole face; the second triangle's
  // own centroid would be (1/3, 0, 2/3).
  EXPECT_TRUE(NearlyEqual(ArrayAt<Float3>(out.centres, 1), Float3{0.5f, 0, 0.5f}, 1e-6f));
  // Each segment takes two entries, one per end, so four border edges give 8.
  EXPECT_EQ(out.boundarySegments.count, 8) << "a 1 x 1 grid has four border edges";
  EXPECT_EQ(out.innerSegments.count, 0);
  // The same output is passed again, so a count of 0 also shows that the earlier corners were
  // cleared.
  NavDebug::BuildLayerGeometry(scope.Table(), false, &out);
  EXPECT_EQ(out.corners.count, 0) << "no added faces";
}

TEST(NavEdgeUsage, CountersSaturateAndRemoveNeverCopies) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 2);
  builder.SetEdgeUserWord(1, 0x00000123u);
  builder.SetEdgeUserWord(2, NavUsage::WithCounter(0, NavUsageMaximum - 1));
  NavWorldScope scope(builder.Build());
  NavMeshLayer* layer = scope.Layer();
  // Edge 2 starts one below the maximum and is named twice, so its second addition must saturate.
  // The fourth id names layer 5, which does not exist, and 999 is past the edges.
  const int32_t ids[] = {1, 2, 2, static_cast<int32_t>((5u << 22) | 1), 999};
  NavUsage::Remove(scope.Table(), ids, 1);
  EXPECT_EQ(layer->copiedEdges.count, 0) << "Remove never copies";
  NavUsage::Add(scope.Table(), ids, 5);
  EXPECT_EQ(layer->copiedEdges.count, 2) << "missing layers and ids past the edges are skipped";
  // The last argument false reads the word without making a copy. The bits 0x123 lie outside the
  // counter and must survive the count.
  EXPECT_EQ(static_cast<uint32_t>(*NavGeometry::GetEdgeUserData(layer, 1, false)), NavUsage::WithCounter(0x123, 1));
  EXPECT_EQ(NavUsage::Counter(static_cast<uint32_t>(*NavGeometry::GetEdgeUserData(layer, 2, false))), NavUsageMaximum);
  // Three removals meet a counter of 1: the first brings it to 0, and the other two must not
  // borrow from the neighbouring bits.
  const int32_t once[] = {1, 1, 1};
  NavUsage::Remove(scope.Table(), once, 3);
  EXPECT_EQ(static_cast<uint32_t>(*NavGeometry::GetEdgeUserData(layer, 1, false)), 0x123u) << "stays at 0";
  EXPECT_EQ(layer->Edge(1).startVertex, layer->edges.At<NavEdge>(1).startVertex) << "the copy is the base edge";
}

TEST(NavEdgeUsage, FirstEditsOfManyEdgesMoveTheCopiesOnlyAFewTimes) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 8);
  // Shifting the index gives every edge a word of its own, so a copy taken from the wrong edge
  // shows up.
  for (int32_t e = 0; e < 64; ++e) builder.SetEdgeUserWord(e, static_cast<uint32_t>(e) << 4);
  NavWorldScope scope(builder.Build());
  NavMeshLayer* layer = scope.Layer();
  ASSERT_GE(layer->baseEdgeCount, 64);
  int32_t edgeMoves = 0;
  int32_t wordMoves = 0;
  for (int32_t e = 0; e < 64; ++e) {
    // A changed data pointer after the edit means the array was moved to larger storage.
    const void* edges = layer->copiedEdges.data;
    const void* words = layer->copiedEdgeUserData.data;
    int32_t* copied = NavGeometry::GetEdgeUserData(layer, e, true);
    ASSERT_NE(copied, nullptr) << e;
    EXPECT_EQ(static_cast<uint32_t>(*copied), static_cast<uint32_t>(e) << 4) << "the copy holds the base words";
    edgeMoves += layer->copiedEdges.data != edges ? 1 : 0;
    wordMoves += layer->copiedEdgeUserData.data != words ? 1 : 0;
  }
  EXPECT_EQ(layer->copiedEdges.count, 64);
  // Doubling from 1 to 64 takes 7 allocations, within the bound of 8; growing by one could move
  // the array at nearly every edit.
  EXPECT_LE(edgeMoves, 8) << "the copies grow geometrically, not by one per edit";
  EXPECT_LE(wordMoves, 8);
  // Read again after all the growth, to show that copies made early survived the later moves.
  for (int32_t e = 0; e < 64; ++e) {
    EXPECT_EQ(static_cast<uint32_t>(*NavGeometry::GetEdgeUserData(layer, e, false)), static_cast<uint32_t>(e) << 4) << e;
  }
}

TEST(NavQueryLayers, FaceCountResolveAndUserWordOfTheIdsLayer) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 2);
  builder.SetFaceUserWord(3, 0x40);
  NavWorldScope scope(builder.Build());
  EXPECT_EQ(NavQueryLayers::GetFaceCount(scope.Table()), 4);
  EXPECT_EQ(NavQueryLayers::ResolveFaceId(scope.Table(), 3), 3u);
  EXPECT_EQ(NavQueryLayers::ResolveFaceId(scope.Table(), 77), 77u) << "unresolved ids come back as they were";
  NavLocation at;
  at.face = 3;
  EXPECT_EQ(NavQueryLayers::GetFaceUserData(scope.Table(), at), 0x40u);
  at.face = static_cast<int32_t>((1u << 22) | 3);
  // Face 3 of layer 0 has 0x40, so the layer bits are not ignored. A result of 0 can mean a
  // missing layer as well as an empty word.
  EXPECT_EQ(NavQueryLayers::GetFaceUserData(scope.Table(), at), 0u) << "layer 1 does not exist";
}

TEST(NavDebugDump, WritesCountsValuesAndIndices) {
  const Vector4 vertices[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  const int32_t triangles[3] = {0, 1, 0};
  const std::string path = ::testing::TempDir() + "nav_dump_test.txt";
  ASSERT_TRUE(NavDebug::DumpTriangleMesh({vertices, 2, triangles, 1}, path.c_str()));
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[512] = {};
  // Reading one byte less than the buffer holds keeps the final zero from the initialiser, which
  // the string comparison needs.
  const size_t n = std::fread(text, 1, sizeof(text) - 1, f);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_GT(n, 0u);
  // The header counts single numbers: 2 vertices of x, y, z make 6, with the fourth component left
  // out, and 1 triangle makes 3 indices.
  EXPECT_STREQ(text, "vertices 6\n1.000000, 2.000000, 3.000000,\n4.000000, 5.000000, 6.000000\nindices 3\n0, 1, 0\n");
}

}  // namespace
}  // namespace engine
