/*
 * Checks that mesh vertices are gathered into polylines keyed by their rounded v coordinate and
 * ordered by u. The extraction test feeds several nodes into one map, so its expected point order
 * depends on the order of those calls.
 */
#include "gameobjects/components/mesh_polylines.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace engine {
namespace {

TEST(MeshPolylinesTest, LineKeysRoundHalvesAwayFromZero) {
  struct Case {
    float v;
    int32_t key;
  } cases[] = {{1.5f, 2},  {-1.5f, -2}, {-1.2f, -1}, {0.49f, 0}, {0.5f, 1},
               {-0.49f, 0}, {3e9f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), INT32_MIN}};
  // The 0.5 case tells this rounding from half-to-even, which would give 0. A value beyond int32
  // and NaN both give INT32_MIN.
  for (const Case& c : cases) EXPECT_EQ(PolylineKey(c.v), c.key) << c.v;
}

TEST(MeshPolylinesTest, PointsGatherPerLineInWorldSpaceSortedAcrossNodes) {
  LineMeshPart first;
  // Line 1: u 2 then 0 then a repeat of u 2 (one point); line 0: one point.
  first.positions = {{1, 0, 0}, {2, 0, 0}, {9, 9, 9}, {3, 0, 0}};
  first.texCoords = {{2.0f, 1.0f}, {0.0f, 0.6f}, {2.0f, 1.2f}, {5.0f, 0.1f}};
  LineMeshPart second;
  second.positions = {{4, 0, 0}, {5, 0, 0}};
  second.texCoords = {{1.0f, 1.0f}, {2.0f, 1.0f}};  // u 2 again, from another node: kept, after the first
  Matrix4 matrices[2];
  matrices[1].m[3][1] = 10.0f;  // the second node sits 10 up
  const Matrix4* world = matrices;
  U32EntryMap lines;
  ExtractMeshPolylines(PolylineNode{nullptr, 0}, &world, &lines);
  EXPECT_EQ(lines.Count(), 0);
  ExtractMeshPolylines(PolylineNode{&first, 0}, &world, &lines);
  ExtractMeshPolylines(PolylineNode{&second, 1}, &world, &lines);
  int32_t count = 0;
  const PolylinePoint* line = PolylinePoints(lines, 1, &count);
  ASSERT_EQ(count, 4);
  const float orders[] = {0.0f, 1.0f, 2.0f, 2.0f};
  const float xs[] = {2.0f, 4.0f, 1.0f, 5.0f};
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(line[i].order, orders[i]) << i;
    EXPECT_EQ(line[i].position.x, xs[i]) << i;
    EXPECT_EQ(line[i].extra.x, 0.0f);
  }
  // Point 1 came from the second node, so its y shows that node's matrix was applied.
  EXPECT_EQ(line[1].position.y, 10.0f);
  EXPECT_EQ(line[2].position.y, 0.0f);
  line = PolylinePoints(lines, 0, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(line[0].order, 5.0f);
}

}  // namespace
}  // namespace engine
