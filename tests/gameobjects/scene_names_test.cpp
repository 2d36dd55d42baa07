/*
 * Runs the walk that gathers resource names from a graph, using an in-memory graph that counts its
 * lookups. CollectNames starts at one node, resolves that node's keys into names and follows its
 * links; AttachNameSet stores such a result in an option array, where FindNameSet finds it.
 */
#include "gameobjects/world/scene_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace engine {
namespace {

class FakeGraph final : public ResourceGraph {
 public:
  const ResourceNode* FindNode(std::string_view name) const override {
    // Counted before the search, so names without a node are counted too. The map is mutable
    // because the interface makes this method const.
    ++lookups[std::string(name)];
    const auto it = nodes.find(std::string(name));
    return it != nodes.end() ? &it->second : nullptr;
  }
  bool ResolveKey(uint64_t key, EngineString* text) const override {
    const auto it = keys.find(key);
    if (it == keys.end()) return false;
    *text = it->second;
    return true;
  }
  void Node(const std::string& name, std::vector<uint64_t> nodeKeys, std::vector<std::string> links) {
    ResourceNode& node = nodes[name];
    node.keys = std::move(nodeKeys);
    for (const auto& link : links) node.linkedNames.emplace_back(std::string_view(link));
  }
  std::map<std::string, ResourceNode> nodes;
  std::map<uint64_t, std::string> keys;
  mutable std::map<std::string, int> lookups;
};

// The four nodes hold keys 1, 2, 99, 3 and 1 again. Key 1 adds its name once and 99 adds the empty
// name, which makes four names from five keys. A repeated visit to "shared" or "world" would raise
// a lookup count above 1.
TEST(SceneNames, EveryResourceIsProcessedOnceAlongCyclesAndSharedPaths) {
  FakeGraph graph;
  graph.keys = {{1, "tex/a"}, {2, "tex/b"}, {3, "mesh/c"}};
  graph.Node("world", {1}, {"left", "right"});
  graph.Node("left", {2}, {"shared", "world"});  // a cycle back to the start
  graph.Node("right", {99}, {"shared", "missing"});  // 99 resolves to nothing
  graph.Node("shared", {3, 1}, {"left"});
  NameSetResult result;
  // A leftover entry shows that CollectNames empties the result before filling it.
  result.names.InsertOrAssign(EngineString("stale"), 1);
  CollectNames(graph, "world", &result);
  EXPECT_EQ(result.names.Count(), 4);
  for (const char* name : {"tex/a", "tex/b", "mesh/c"}) EXPECT_TRUE(result.Contains(name)) << name;
  EXPECT_FALSE(result.Contains("stale"));
  EXPECT_TRUE(result.Contains(""));  // the key that resolves to nothing
  for (const auto& [name, count] : graph.lookups) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(graph.lookups.size(), 5u);  // missing is looked up once and skipped
}

TEST(SceneNames, TheNameSetOptionIsAttachedEvenEmptyAndReplaced) {
  FakeGraph graph;
  graph.keys = {{1, "tex/a"}};
  graph.Node("bare", {}, {});
  graph.Node("full", {1}, {});
  RefPairArray options;
  ASSERT_TRUE(AttachNameSet(graph, "bare", options));
  ASSERT_NE(FindNameSet(options), nullptr);
  EXPECT_EQ(FindNameSet(options)->names.Count(), 0);
  ASSERT_TRUE(AttachNameSet(graph, "full", options));
  EXPECT_EQ(options.count, 1);
  EXPECT_TRUE(FindNameSet(options)->Contains("tex/a"));
  // The option array holds the sole reference, so releasing the array's entry frees the set.
  EXPECT_EQ(FindNameSet(options)->RefCount(), 1);
}

}  // namespace
}  // namespace engine
