/*
 * Checks that navigation objects written into a mesh can be read back, one table of rows serving
 * as both input and expectation. Each row becomes a record, the records are built into a test
 * grid, and the fixture loads the resulting bytes for every test. The tests then query by id, by
 * type and index, and by tagged edge, and compare the answers with the rows or with values worked
 * out from them. Some queries take neither instance nor table, so they depend on the fixture's
 * scope being alive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/string.h"
#include "nav_fixture.h"
#include "world/navigation/nav_corner_walk.h"
#include "world/navigation/nav_link_categories.h"
#include "world/navigation/nav_mesh_instance.h"

namespace engine {
namespace {

using testing_nav::NavWorldScope;

struct Object {
  uint32_t id;
  uint32_t type;
  const char* name;
  uint8_t flag;
  // The value GetId, GetIdOf and the link category answer with. It differs from id in every row,
  // so mixing the two up fails a test.
  uint32_t idWord;
  int32_t firstLink;
  uint32_t secondLink;
  float y;  // height of the end edge over the start edge
};
// Two objects of type 2 (the second's packed index is 1), one of type 5 and
// one of type 0; start edges at z = 1..2 of x = 1, end edges at x = 3.
const Object kObjects[] = {
    {5, 2, "ledge", 3, 9, 4, 0x77u, 2.0f},
    {7, 5, "ladder", 1, 12, -1, 0u, 3.0f},
    {9, 0, "door", 0, 2, 8, 1u, 0.0f},
    {11, 2, "step", 2, 5, 6, 2u, 0.5f},
};

// Derives the costs from the id so that each object has its own pair: id 11 gives 12 and 13.
// Points 0 and 1 form the start edge, points 2 and 3 the end edge raised by y, and the position is
// the middle of the start edge.
nav::NavObjectRecord RecordOf(const Object& o) {
  nav::NavObjectRecord r;
  r.id = o.id;
  r.type = o.type;
  std::strncpy(r.name, o.name, sizeof(r.name) - 1);
  r.flag = o.flag;
  r.idWord = o.idWord;
  r.firstLink = o.firstLink;
  r.secondLink = o.secondLink;
  r.costLow = 1.0f + static_cast<float>(o.id), r.costHigh = 2.0f + static_cast<float>(o.id);
  r.position = {1.0f, 0.0f, 1.5f, 0.0f};
  r.points[0] = {1, 0, 1, 0}, r.points[1] = {1, 0, 2, 0};
  r.points[2] = {3, o.y, 1, 0}, r.points[3] = {3, o.y, 2, 0};
  return r;
}

// Objects go in by row order, which fixes their index within a type: "ledge" gets 0 and "step"
// gets 1.
std::vector<uint8_t> GridWithObjects() {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 8);
  for (const Object& o : kObjects) builder.AddObject(RecordOf(o));
  return builder.Build();
}

class NavObjectsTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so the scope must stay above the two pointers
  // read from it.
  NavWorldScope scope{GridWithObjects()};
  const NavMeshInstance* instance = scope.Instance();
  const NavObjectTable* table = scope.Instance()->objectTable;
};

TEST_F(NavObjectsTest, RecordsAreFoundByIdWhateverItsHighBits) {
  ASSERT_NE(table, nullptr);
  int32_t typeTwo = 0;
  for (const Object& o : kObjects) {
    // The table takes masked ids, while the NavObjects calls take the id as it is, so 5 and
    // 0xfff00005 must reach the same record.
    for (const uint32_t id : {o.id, o.id | 0xfff00000u}) {
      const int32_t type = table->GetType(id & NavObjects::IdMask);
      const int32_t index = table->GetIndex(id & NavObjects::IdMask);
      EXPECT_EQ(type, static_cast<int32_t>(o.type)) << o.name;
      EXPECT_STREQ(NavObjects::GetName(instance, type, index).CStr(), o.name);
      EXPECT_EQ(NavObjects::GetId(instance, type, index), o.idWord) << o.name;
      EXPECT_EQ(NavObjects::GetIdOf(instance, id), o.idWord) << o.name;
      EXPECT_EQ(NavObjects::GetFlag(instance, type, index), o.flag) << o.name;
      // No row holds 100 in either link, so an output left unwritten shows up.
      int32_t first = 100;
      uint32_t second = 100;
      NavObjects::GetLinks(instance, id, &first, &second);
      EXPECT_EQ(first, o.firstLink) << o.name;
      EXPECT_EQ(second, o.secondLink) << o.name;
      EXPECT_FLOAT_EQ(NavObjects::GetSubRecord(instance, id)->costLow, 1.0f + static_cast<float>(o.id)) << o.name;
      EXPECT_TRUE(NavObjects::Exists(table, id)) << o.name;
      EngineString name;
      NavObjects::GetNameText(&name, id);
      EXPECT_EQ(name.View(), o.name);
    }
    // Outside the inner loop, so the count rises once per object and not once per spelling of its
    // id.
    if (o.type == 2) {
      EXPECT_EQ(table->GetIndex(o.id), typeTwo++) << "places among the records of one type";
    }
  }
  // Unknown ids and types outside 0 to 5 answer the defaults.
  EXPECT_FALSE(NavObjects::Exists(table, 6));
  EXPECT_EQ(table->GetType(6), -1);
  for (const int32_t type : {-1, 6}) {
    EXPECT_FALSE(NavObjects::GetName(instance, type, 0).IsSet());
    EXPECT_EQ(NavObjects::GetId(instance, type, 0), 0xffffffffu);
    EXPECT_EQ(NavObjects::GetFlag(instance, type, 0), 0);
  }
  EXPECT_EQ(NavObjects::GetIdOf(instance, 6), 0xffffffffu);
  int32_t untouched = 100;
  NavObjects::GetLinks(instance, 6, &untouched, nullptr);
  EXPECT_EQ(untouched, 100);
  // The result is dereferenced unchecked: an unknown id must still yield a readable record.
  EXPECT_FLOAT_EQ(NavObjects::GetSubRecord(instance, 6)->costHigh, 0.0f) << "the empty sub-record";
  // Type 2 has indices 0 and 1, so 2 is the first one past the end. The string_view makes this a
  // comparison of text, not of pointers.
  EXPECT_EQ(NavObjects::GetName(instance, 2, 2).CStr(), std::string_view()) << "beyond the records of a type";
}

TEST_F(NavObjectsTest, EndPointsAndHeightsOfLinkLikeObjects) {
  struct Case {
    const char* what;
    uint32_t id;
    Float3 from;
    bool found;
    Float3 first, second;
  };
  // Expected points are edge middles: the ledge's end edge runs from (3, 2, 1) to (3, 2, 2),
  // giving (3, 2, 1.5). Type 2 puts its end edge first wherever the query stands, while type 5
  // puts the edge away from the query point first.
  const Case cases[] = {
      {"one way: towards its end edge", 5, {1, 0, 1.5f}, true, {3, 2, 1.5f}, {1, 0, 1.5f}},
      {"one way, seen from its end", 5, {3, 2, 1.5f}, true, {3, 2, 1.5f}, {1, 0, 1.5f}},
      {"both ways, from the start", 7, {1, 0, 1.5f}, true, {3, 3, 1.5f}, {1, 0, 1.5f}},
      {"both ways, from the end", 7, {3, 3, 1.5f}, true, {1, 0, 1.5f}, {3, 3, 1.5f}},
      {"another type", 9, {1, 0, 1.5f}, false, {}, {}},
      {"unknown", 6, {1, 0, 1.5f}, false, {}, {}},
  };
  for (const Case& k : cases) {
    const float at[3] = {k.from.x, k.from.y, k.from.z};
    float out[6] = {};
    ASSERT_EQ(NavObjects::GetEndPoints(table, k.id, at, out), k.found) << k.what;
    if (!k.found) continue;
    EXPECT_FLOAT_EQ(Distance({out[0], out[1], out[2]}, k.first), 0.0f) << k.what;
    EXPECT_FLOAT_EQ(Distance({out[3], out[4], out[5]}, k.second), 0.0f) << k.what;
  }
  const float point[3] = {1, 0, 1.5f}, fallback[3] = {0, 0.75f, 0};
  // The end edge at height 2 less the point's height 0. The fallback counts only through its y,
  // 0.75.
  EXPECT_FLOAT_EQ(NavObjects::HeightAbove(5, point, fallback), 2.0f);
  EXPECT_FLOAT_EQ(NavObjects::HeightAbove(7 | 0x7f900000u, point, fallback), 3.0f);
  EXPECT_FLOAT_EQ(NavObjects::HeightAbove(9, point, fallback), 0.75f) << "type 0: the fallback";
}

TEST_F(NavObjectsTest, ObjectTagsGiveCategoriesCostsAndCornerInfos) {
  int32_t category = -1;
  ASSERT_TRUE(NavLinkEdgeCategory(NavObjects::ObjectTagBase | 11u, &category));
  EXPECT_EQ(category, 5) << "the object's id word";
  EXPECT_FALSE(NavLinkEdgeCategory(NavObjects::ObjectTagBase | 6u, &category)) << "no such object";
  float low = 0, high = 0;
  ASSERT_TRUE(NavLinkEdgeCostRange(NavObjects::ObjectTagBase | 11u, &low, &high));
  EXPECT_FLOAT_EQ(low, 12.0f);
  EXPECT_FLOAT_EQ(high, 13.0f);

  // The step lies at height 0, so the ledge's end edge at 2 gives a height of 2.
  NavRouteStepEntry entry{{1.0f, 0.0f, 1.5f, 0.0f}, NavObjects::ObjectTagBase | 5u};
  NavPathObjectInfo info;
  NavCornerWalks::FillInfo(&info, entry, 0.0f);
  EXPECT_EQ(info.link, nullptr);
  EXPECT_EQ(info.kind, 2);
  EXPECT_FLOAT_EQ(info.unset, 2.0f) << "the end edge's height over the step's position";
  EXPECT_EQ(info.name.View(), "ledge");
  EXPECT_FLOAT_EQ(Distance(info.vectors[3], {3, 2, 1}), 0.0f) << "point 2";
  // The door's edges are level, so a height worked out for it would be 0 and not the unset value.
  NavRouteStepEntry door{{1.0f, 0.0f, 1.5f, 0.0f}, NavObjects::ObjectTagBase | 9u};
  NavPathObjectInfo other;
  NavCornerWalks::FillInfo(&other, door, 0.0f);
  EXPECT_EQ(other.kind, 0);
  EXPECT_FLOAT_EQ(other.unset, NavUnsetFloat) << "no height for other types";
}

}  // namespace
}  // namespace engine
