#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/scene/scene.h"
#include "core/scene/scene_marking.h"

namespace engine {
namespace {

// The indices of a node's children, read through its ring.
std::vector<int32_t> Children(SceneNodeTree& tree, int32_t index) {
  std::vector<int32_t> out;
  const SceneNode* node = tree.At(index);
  const int32_t first = node->FirstChild();
  for (int32_t at = first; at >= 0 && out.size() <= static_cast<size_t>(tree.Count());) {
    out.push_back(at);
    at = tree.At(at)->NextSibling();
    if (at == first) break;
  }
  return out;
}

bool Marked(const SceneNode* node) { return (node->hideWord & SceneNode::MarkBit) != 0; }

TEST(SceneNodeTreeTest, AddLinksEachNodeIntoItsParentsRingOfChildren) {
  SceneNodeTree tree;
  tree.Add("root", 1, -1, Float3{});  // 0
  tree.Add("a", 2, 0, Float3{});      // 1
  tree.Add("b", 3, 0, Float3{});      // 2
  tree.Add("a1", 4, 1, Float3{});     // 3
  tree.Add("c", 5, 0, Float3{});      // 4
  tree.Add("later", 6, 99, Float3{}); // 5: its parent is not in the tree
  EXPECT_EQ(Children(tree, 0), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(tree.At(4)->NextSibling(), 1) << "the last child leads back to the first";
  EXPECT_EQ(Children(tree, 1), (std::vector<int32_t>{3}));
  EXPECT_EQ(tree.At(3)->NextSibling(), 3) << "an only child is a ring of one";
  for (int32_t leaf : {2, 3, 4, 5}) EXPECT_EQ(tree.At(leaf)->FirstChild(), -1) << leaf;
  EXPECT_EQ(tree.At(5)->NextSibling(), -1);

  // A moved tree takes its nodes along, and they name the new tree.
  SceneNodeTree moved(std::move(tree));
  EXPECT_EQ(moved.At(3)->GetNodeArray(), &moved);
  SceneNodeTree assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.At(0)->GetNodeArray(), &assigned);
  EXPECT_EQ(Children(assigned, 0), (std::vector<int32_t>{1, 2, 4}));
  SceneNode alone;
  EXPECT_EQ(alone.GetNodeArray(), nullptr);
}

// A held node is found again where its tree keeps it now; a node outside
// any tree is held where it is; a tree that handed its nodes on holds none.
TEST(SceneNodeTreeTest, AHeldNodeIsFoundWhereItsTreeKeepsItNow) {
  SceneNodeTree tree;
  tree.Add("root", 1, -1, Float3{});
  const SceneNodeRef held = tree.At(tree.Add("held", 2, 0, Float3{}));
  for (int32_t k = 0; k < 100; ++k) tree.Add("later", 10 + k, 0, Float3{});
  ASSERT_NE(held.Get(), nullptr);
  EXPECT_EQ(held.Get(), tree.FindByName("held"));
  EXPECT_EQ(held->key, 2u);

  SceneNode alone;
  const SceneNodeRef loose = &alone;
  EXPECT_EQ(loose.Get(), &alone);
  EXPECT_FALSE(SceneNodeRef());
  EXPECT_FALSE(SceneNodeRef(nullptr));
  SceneNodeTree other;
  other.Add("other", 1, -1, Float3{});
  EXPECT_EQ(tree.IndexOf(other.At(0)), -1) << "another tree's node has no place here";
  EXPECT_EQ(tree.IndexOf(&alone), -1);

  SceneNodeTree taken = std::move(tree);
  EXPECT_FALSE(held) << "the nodes left with the tree they were handed to";
}

// The property hooks are handed each node of a model as it is made; what
// they were handed is still the node once the whole model is made.
std::vector<const SceneNode*>& HandedNodes() {
  static std::vector<const SceneNode*> nodes;
  return nodes;
}
void RecordHandedNode(std::string_view, SceneNode* node) { HandedNodes().push_back(node); }

TEST(SceneNodeTreeTest, ANodeHandedToThePropertyHooksStaysWhereItWasMade) {
  ModelResource resource;
  for (int32_t k = 0; k < 40; ++k) {
    ModelNodeTemplate t;
    char name[16];
    std::snprintf(name, sizeof(name), "n%d", k);
    t.name = name;
    t.parent = k - 1;
    resource.nodes.push_back(std::move(t));
  }
  HandedNodes().clear();
  ASSERT_TRUE(AddNodePropertyHook(&RecordHandedNode));
  std::unique_ptr<ModelInstance> model(ModelInstance::FromResource(&resource, Matrix4(), 1));
  auto& hooks = NodePropertyHooks();
  hooks.erase(std::find(hooks.begin(), hooks.end(), &RecordHandedNode));
  ASSERT_EQ(HandedNodes().size(), resource.nodes.size());
  for (int32_t k = 0; k < model->Nodes().Count(); ++k)
    EXPECT_EQ(HandedNodes()[static_cast<size_t>(k)], model->Nodes().At(k)) << k;
}

// A world: root { a { a1, a2 { deep } }, locked { under } , b }, with other
// hide bits set that the marking must keep.
struct MarkingTree {
  SceneNodeTree tree;
  int32_t root, a, a1, a2, deep, locked, under, b;
  MarkingTree() {
    root = tree.Add("root", 1, -1, Float3{});
    a = tree.Add("a", 2, root, Float3{});
    a1 = tree.Add("a1", 3, a, Float3{});
    a2 = tree.Add("a2", 4, a, Float3{});
    deep = tree.Add("deep", 5, a2, Float3{});
    locked = tree.Add("locked", 6, root, Float3{});
    under = tree.Add("under", 7, locked, Float3{});
    b = tree.Add("b", 8, root, Float3{});
    tree.At(locked)->typeWord = SceneNode::LockedBit;
    for (int32_t i = 0; i < tree.Count(); ++i) tree.At(i)->hideWord = 0x4;
  }
  std::vector<int32_t> MarkedNodes() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < tree.Count(); ++i)
      if (Marked(tree.At(i))) out.push_back(i);
    return out;
  }
};

TEST(SceneMarkingTest, ANodeTreeIsMarkedThroughItsChildRingsExceptLockedNodes) {
  MarkingTree world;
  // The texture is passed along unread: a pointer to something else entirely.
  const int stranger = 0;
  const auto* texture = reinterpret_cast<const platform::Texture*>(&stranger);
  struct Case {
    int32_t start;
    std::vector<int32_t> marked;
  };
  const std::vector<Case> cases = {
      {world.root, {world.root, world.a, world.a1, world.a2, world.deep, world.under, world.b}},
      {world.a2, {world.a2, world.deep}},
      {world.locked, {world.under}},  // a locked node's children are still marked
      {world.deep, {world.deep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    MarkSceneNodeTree(world.tree.At(c.start), texture, true);
    EXPECT_EQ(world.MarkedNodes(), c.marked);
    MarkSceneNodeTree(world.tree.At(c.start), texture, false);
    EXPECT_TRUE(world.MarkedNodes().empty());
    for (int32_t i = 0; i < world.tree.Count(); ++i) EXPECT_EQ(world.tree.At(i)->hideWord, 0x4u) << i;
  }
  MarkSceneNodeTree(nullptr, texture, true);
}

// A scene of world objects (with and without mesh, locked, one named
// "target") and two model instances of two resources.
struct MarkingScene : ::testing::Test {
  Scene scene;
  ModelResource lamp, crate;
  ModelInstance* lampModel = nullptr;
  ModelInstance* crateModel = nullptr;

  static void AddTemplate(ModelResource& resource, const char* name, int32_t parent, bool mesh) {
    ModelNodeTemplate t;
    t.name = name;
    t.parent = parent;
    t.hasMesh = mesh;
    resource.nodes.push_back(std::move(t));
  }

  void SetUp() override {
    SceneNode* root = scene.AddRootNode("world");
    root->hasMesh = true;
    SceneNodeTree& nodes = scene.WorldNodes();
    auto object = [&](const char* name, int32_t parent, bool mesh, uint32_t type) {
      SceneNode* node = nodes.At(nodes.Add(name, 0, parent, Float3{}));
      node->hasMesh = mesh;
      node->typeWord = type;
    };
    object("target", 0, true, 0);       // 1
    object("rock", 0, true, 0);         // 2
    object("pebble", 2, true, 0);       // 3, under the rock
    object("marker", 0, false, 0);      // 4: no mesh
    object("fence", 0, true, SceneNode::LockedBit);  // 5
    for (ModelResource* resource : {&lamp, &crate}) {
      AddTemplate(*resource, "body", -1, false);
      AddTemplate(*resource, "bulb", 0, true);
    }
    lamp.name = "props/lamp";
    crate.name = "props/crate";
    lampModel = scene.CreateModelInstance(&lamp, Matrix4(), false);
    crateModel = scene.CreateModelInstance(&crate, Matrix4(), false);
    ASSERT_NE(lampModel, nullptr);
    ASSERT_NE(crateModel, nullptr);
  }

  // The marked world objects, then "lamp"/"crate" and their bulbs.
  std::vector<std::string> MarkedNames() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < scene.GetObjectCount(); ++i)
      if (Marked(scene.GetObjectAt(i))) out.emplace_back(scene.GetObjectAt(i)->name.View());
    for (ModelInstance* model : {lampModel, crateModel}) {
      const std::string prefix = model == lampModel ? "lamp " : "crate ";
      for (int32_t i = 0; i < model->Nodes().Count(); ++i)
        if (Marked(model->Nodes().At(i))) out.push_back(prefix + std::string(model->Nodes().At(i)->name.View()));
    }
    return out;
  }
};

TEST_F(MarkingScene, MarkAllMarksEveryObjectAndModelWhateverTheTexture) {
  using Names = std::vector<std::string>;
  const Names all = {"world", "target", "rock", "pebble", "marker", "lamp body", "lamp bulb", "crate body",
                     "crate bulb"};
  MarkAllSceneNodes("no such texture", true, &scene);
  EXPECT_EQ(MarkedNames(), all) << "the locked fence stays as it was";
  MarkAllSceneNodes("no such texture", false, &scene);
  EXPECT_EQ(MarkedNames(), Names{});
}

TEST_F(MarkingScene, MarkUnlessNamedLeavesTheNamedObjectLockedAndMeshlessOnes) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    Names marked;
  };
  const Case cases[] = {
      // Instances are marked on their root node only, by resource name.
      {"target", {"world", "rock", "pebble", "lamp body", "crate body"}},
      {"TARGET", {"world", "target", "rock", "pebble", "lamp body", "crate body"}},  // bytes, not letters
      {"props/lamp", {"world", "target", "rock", "pebble", "crate body"}},
      {"", {"world", "target", "rock", "pebble", "lamp body", "crate body"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSceneUnlessNamed(c.name, true, &scene);
    EXPECT_EQ(MarkedNames(), c.marked);
    MarkSceneUnlessNamed(c.name, false, &scene);
    EXPECT_EQ(MarkedNames(), Names{});
  }

  // One node by itself: only an unlocked node with a mesh and another name.
  SceneNodeTree& nodes = scene.WorldNodes();
  const struct {
    int32_t node;
    const char* name;
    bool marked;
  } single[] = {{1, "rock", true}, {1, "target", false}, {4, "rock", false}, {5, "rock", false}};
  for (const auto& c : single) {
    SCOPED_TRACE(c.node);
    MarkSceneNodeUnlessNamed(nodes.At(c.node), c.name, true);
    EXPECT_EQ(Marked(nodes.At(c.node)), c.marked);
    MarkSceneNodeUnlessNamed(nodes.At(c.node), c.name, false);
    EXPECT_FALSE(Marked(nodes.At(c.node)));
  }
  MarkSceneNodeUnlessNamed(nullptr, "rock", true);
}

}  // namespace
}  // namespace engine
