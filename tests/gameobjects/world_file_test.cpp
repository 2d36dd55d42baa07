/*
 * Feeds small JSON texts to ReadWorldFileText and checks the WorldFile it fills: types, objects
 * with their parents and transforms, decal receivers and the particle preset section. Bad parent
 * links are repaired without failing the read, while values of the wrong shape fail the whole
 * document and leave the output without objects. The error text is optional, so some calls pass
 * null for it.
 */
#include "gameobjects/world/world_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Builds a document with one object per entry, named by its index. {-1, 0} gives o0 with parent -1
// and o1 with parent 0, so the numbers in a case are indices into that same list.
std::string Objects(const std::vector<int>& parents) {
  std::string text = R"({"objects": [)";
  for (size_t i = 0; i < parents.size(); ++i) {
    if (i > 0) text += ',';
    text += R"({"name": "o)" + std::to_string(i) + R"(", "parent": )" + std::to_string(parents[i]) + "}";
  }
  return text + "]}";
}

TEST(WorldFile, ReadsTypesAndRecordsWithTheirFields) {
  const char* text = R"({"types": [{"name": "Crate", "class": "Box"}],
    "objects": [{"name": "root", "type": "Crate",
                 "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1], "fields": {"mass": 3}},
                {"name": "child", "type": "Crate", "parent": 0}]})";
  WorldFile file;
  EngineString error;
  ASSERT_TRUE(ReadWorldFileText(text, &file, &error)) << error.View();
  ASSERT_EQ(file.types.size(), 1u);
  EXPECT_EQ(file.types[0].name.View(), "Crate");
  EXPECT_EQ(MemberDocument::GetStringView(MemberDocument::GetMember(&file.types[0].document, "class")), "Box");
  ASSERT_EQ(file.objects.size(), 2u);
  // The sixteen numbers fill the matrix row by row: the fourth row is 5, 6, 7, 1, so m[3][1] is 6.
  EXPECT_EQ(file.objects[0].transform.m[3][1], 6.0f);
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(&file.objects[0].fields, "mass")), 3);
  // The first object names no parent, and -1 is how a record without one reads.
  EXPECT_EQ(file.objects[0].parent, -1);
  EXPECT_EQ(file.objects[1].parent, 0);
  EXPECT_EQ(file.objects[1].transform.m[0][0], 1.0f);  // identity by default
}

TEST(WorldFile, ParentsOutsideTheRecordsOwnOrClosingACycleAreDropped) {
  struct Case {
    std::vector<int> parents;
    std::vector<int> kept;
  };
  // A parent may come later in the list than its child. In {2, 0, 1} record 0 hangs under 2, 2
  // under 1 and 1 under 0. The links of records 0 and 1 stay and the link of record 2, which
  // closes the ring, becomes -1. In {-1, 0, 3, 2} only records 2 and 3 form a ring, so record 1
  // keeps its parent.
  const Case cases[] = {
      {{-1, 0, 1}, {-1, 0, 1}},
      {{3, -1}, {-1, -1}},           // outside
      {{-7, 1}, {-1, -1}},           // below -1; its own
      {{0, 0}, {-1, 0}},             // its own
      {{1, 0}, {1, -1}},             // the link closing the cycle goes
      {{2, 0, 1}, {2, 0, -1}},
      {{-1, 0, 3, 2}, {-1, 0, 3, -1}},
  };
  for (const Case& c : cases) {
    WorldFile file;
    // Success is expected for the bad links too: they are dropped, not reported.
    ASSERT_TRUE(ReadWorldFileText(Objects(c.parents), &file, nullptr));
    std::vector<int> kept;
    for (const auto& record : file.objects) kept.push_back(record.parent);
    EXPECT_EQ(kept, c.kept) << Objects(c.parents);
  }
}

TEST(WorldFile, ReadsTheDecalReceivers) {
  WorldFile file;
  EngineString error;
  ASSERT_TRUE(ReadWorldFileText(
      R"({"decalReceivers": [{"kind": 2, "triangles": 6, "min": [-1, -2, -3], "max": [1, 2, 3]},
                             {"min": [0, 0, 0], "max": [1, 1, 1]}]})",
      &file, &error))
      << error.View();
  ASSERT_EQ(file.decalReceivers.size(), 2u);
  EXPECT_EQ(file.decalReceivers[0].kind, 2);
  EXPECT_EQ(file.decalReceivers[0].triangles, 6u);
  EXPECT_EQ(file.decalReceivers[0].boundsMin.z, -3.0f);
  EXPECT_EQ(file.decalReceivers[0].boundsMax.y, 2.0f);
  EXPECT_EQ(file.decalReceivers[1].kind, 1) << "the default kind";
  // The second receiver gives neither kind nor triangles, so both values checked here are
  // defaults.
  EXPECT_EQ(file.decalReceivers[1].triangles, 2u);
}

TEST(WorldFile, KeepsTheGpuParticlePresetsSection) {
  WorldFile file;
  EngineString error;
  ASSERT_TRUE(ReadWorldFileText(R"({"gpuParticlePresets": {"lamp": {"rows": 4}}, "objects": []})", &file, &error))
      << error.View();
  const MemberDocument* lamp = MemberDocument::GetMember(&file.gpuParticlePresets, "lamp");
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(lamp, "rows")), 4);
  WorldFile none;
  ASSERT_TRUE(ReadWorldFileText(R"({"objects": []})", &none, &error));
  // A world without the section still reads well, so a user of gpuParticlePresets has to test its
  // type before looking up members.
  EXPECT_NE(MemberDocument::GetType(&none.gpuParticlePresets), MemberType::Object);
}

// The numbers 1e300 and -1e39 are valid JSON and fit a double, but they lie beyond the range of a
// float (about 3.4e38), so they must fail instead of turning into infinity.
TEST(WorldFile, MalformedDocumentsFailAndLeaveNothing) {
  for (const char* text : {"", "[]", "{\"objects\": 3}", "{\"objects\": [3]}", "{\"types\": [{}]}",
                           "{\"objects\": [{\"name\": 1}]}", "{\"objects\": [{\"transform\": [1, 2]}]}",
                           "{\"objects\": [{\"transform\": [1e300, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}]}",
                           "{\"decalReceivers\": [{\"min\": [0, 0, -1e39], \"max\": [1, 1, 1]}]}",
                           "{\"objects\": [{\"fields\": []}]}", "{\"objects\": [{\"parent\": \"x\"}]}",
                           "{\"objects\": [{\"parent\": 1.5}]}", "{\"gpuParticlePresets\": [1]}",
                           "{\"decalReceivers\": {}}", "{\"decalReceivers\": [{\"min\": [0, 0]}]}",
                           "{\"decalReceivers\": [{\"kind\": 3, \"min\": [0, 0, 0], \"max\": [1, 1, 1]}]}",
                           "{\"decalReceivers\": [{\"triangles\": -1, \"min\": [0, 0, 0], \"max\": [1, 1, 1]}]}",
                           "{\"volumeStates\": {\"name\": \"gate\"}}", "{\"volumeStates\": [\"gate\"]}"}) {
    WorldFile file;
    // An object put in beforehand shows that a failed read empties the output and doesn't just
    // leave it alone.
    file.objects.emplace_back();
    EngineString error;
    EXPECT_FALSE(ReadWorldFileText(text, &file, &error)) << text;
    EXPECT_TRUE(file.objects.empty());
    EXPECT_FALSE(error.View().empty());
  }
  WorldFile file;
  // A path that can't be opened fails the same way, here with no error text asked for.
  EXPECT_FALSE(ReadWorldFile("/nonexistent/world.wld", &file, nullptr));
}

}  // namespace
}  // namespace engine
