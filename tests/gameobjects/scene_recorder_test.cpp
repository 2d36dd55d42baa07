/*
 * Drives the recorder through the event registry, as a running world would. While a recorder is
 * alive and active, raising CollectNamesEvent fills an option array with the world's resource
 * names, and raising LoadContentEvent appends the records of a described world to the scene.
 * Whether it becomes active is decided at construction, from the recording setting and the
 * resource graph, so both must be in place first. Destroying it ends the subscriptions.
 */
#include "gameobjects/world/scene_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/log_capture.h"
#include "gameobjects/world/world_manager.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

// town.wld lists the key of "rock" and links to "hill", which links back.
class Graph : public ResourceGraph {
 public:
  Graph() {
    // The world's own file name resolves by key as well as having a node. "elsewhere.wld" has
    // neither, which is what keeps its recorder inactive.
    texts_[ResourceKeyOf("town.wld")] = "town.wld";
    texts_[11] = "rock";
    texts_[12] = "grass";
    nodes_["town.wld"] = ResourceNode{{11}, {EngineString("hill")}};
    nodes_["hill"] = ResourceNode{{12}, {EngineString("town.wld")}};
  }
  const ResourceNode* FindNode(std::string_view name) const override {
    const auto it = nodes_.find(std::string(name));
    return it != nodes_.end() ? &it->second : nullptr;
  }
  bool ResolveKey(uint64_t key, EngineString* text) const override {
    const auto it = texts_.find(key);
    if (it == texts_.end()) return false;
    *text = EngineString(it->second);
    return true;
  }

 private:
  std::map<uint64_t, std::string> texts_;
  std::map<std::string, ResourceNode> nodes_;
};

class Store : public WorldResourceStore {
 public:
  bool FindText(std::string_view, EngineString*) const override { return false; }
  const ResourceGraph* Graph() const override { return &graph; }
  // The keyword "class" is needed because the member function Graph() hides the type of the same
  // name inside Store.
  class Graph graph;
};

class SceneRecorderTest : public ::testing::Test {
 protected:
  // The setting is global and has to be on before a test constructs its recorder. TearDown turns
  // it off and empties the start world so that neither reaches the next test.
  void SetUp() override { SceneEventRecording.SetValue(true); }
  void TearDown() override {
    SceneEventRecording.SetValue(false);
    StartWorldSetting.SetValue("");
  }
  Store store_;
  WorldEventRegistry events_;
  Scene scene_;
};

TEST_F(SceneRecorderTest, CollectsTheNamesIntoTheOptionsWhileSubscribed) {
  RefPairArray options;
  {
    // Given without an extension; the graph is searched for "town.wld".
    SceneEventRecorder recorder(&store_, &events_, &scene_, "town");
    ASSERT_TRUE(recorder.active);
    events_.Raise(CollectNamesEvent, nullptr, &options);
    NameSetResult* first = FindNameSet(options);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->names.Count(), 2);  // the cycle back to town ends the walk
    EXPECT_TRUE(first->Contains("rock"));
    EXPECT_TRUE(first->Contains("grass"));
    // A second raise replaces the first result.
    events_.Raise(CollectNamesEvent, nullptr, &options);
    EXPECT_NE(FindNameSet(options), nullptr);
  }
  // Empties the array first, so that a set found after the next raise could only come from a
  // handler that is still subscribed.
  options.ReleaseAll();
  events_.Raise(CollectNamesEvent, nullptr, &options);  // both handlers are gone
  EXPECT_EQ(FindNameSet(options), nullptr);
}

TEST_F(SceneRecorderTest, StaysInertWhenOffOrWhenTheWorldIsNotInTheGraph) {
  LogCapture capture;
  {
    SceneEventRecorder unknown(&store_, &events_, &scene_, "elsewhere");
    EXPECT_FALSE(unknown.active);
    EXPECT_EQ(unknown.firstId, NoCallbackKey);
  }
  EXPECT_TRUE(capture.Contains("elsewhere.wld"));
  // Here the world is in the graph, so the setting alone keeps this second recorder inactive.
  SceneEventRecording.SetValue(false);
  SceneEventRecorder off(&store_, &events_, &scene_, "town");
  EXPECT_FALSE(off.active);
  EXPECT_EQ(off.secondId, NoCallbackKey);
  RefPairArray options;
  events_.Raise(CollectNamesEvent, nullptr, &options);
  EXPECT_EQ(FindNameSet(options), nullptr);
}

// Parents in a world file are indices into that file's own objects, so they shift by the number of
// records already in the scene. With 3 old records, r0 lands at index 3 and r1 at 4, and r1's
// parent 0 becomes 0 + 3 = 3. An object without a parent keeps -1 and is not shifted.
TEST_F(SceneRecorderTest, DescribedContentAppendsItsRecordsWithParentsMovedPastTheOldOnes) {
  testing::TempFolder folder("scene_recorder");
  ASSERT_TRUE(folder.Ok());
  std::filesystem::create_directories(folder.Path("worlds"));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // event loads it.
  std::ofstream(folder.Path("worlds/extra.wld"))
      << R"({"types": [{"name": "Rock"}], "objects": [{"name": "r0", "type": "Rock"}, {"name": "r1", "type": "Rock", "parent": 0}]})";
  // The described world is looked up beside the start world, so "extra" leads to worlds/extra.wld.
  // The start file itself is not created, as just its folder matters here.
  StartWorldSetting.SetValue(folder.Path("worlds/start"));
  scene_.spawnRecords.resize(3);
  SceneEventRecorder recorder(&store_, &events_, &scene_, "town");
  MemberDocument description;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"world": "extra"})", description));
  events_.Raise(LoadContentEvent, &description, nullptr);
  ASSERT_EQ(scene_.spawnRecords.size(), 5u);
  EXPECT_EQ(std::string(scene_.spawnRecords[4].name.View()), "r1");
  EXPECT_EQ(scene_.spawnRecords[4].parent, 3);
  EXPECT_EQ(scene_.spawnRecords[3].parent, -1);
  EXPECT_EQ(scene_.descriptors.size(), 1u);
  // A description without a world, naming none on disk, or naming a path
  // (the file itself, by its absolute path) adds nothing.
  const std::string absolute = R"({"world": ")" + folder.Path("worlds/extra.wld") + R"("})";
  for (const std::string& text : {std::string(R"({"other": 1})"), std::string(R"({"world": "missing"})"),
                                  std::string(R"({"world": "../worlds/extra"})"), absolute}) {
    MemberDocument bad;
    // Every text parses, so a false result below comes from the content and not from broken JSON.
    // LoadDescribedContent is called directly because raising the event would not give its result
    // to the test.
    ASSERT_TRUE(MemberDocument::ParseView(text, bad));
    EXPECT_FALSE(LoadDescribedContent(&scene_, &bad)) << text;
  }
  // Refused descriptions leave the scene as it was: the 3 old records plus the 2 from "extra".
  EXPECT_EQ(scene_.spawnRecords.size(), 5u);
}

}  // namespace
}  // namespace engine
