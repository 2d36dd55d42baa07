#include "core/scene/model_node_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"

namespace engine {
namespace {

TEST(ModelNodeWalk, PreOrderWithinTheSubtreeAndSkippedChildren) {
  // 0 root {1, 2 {4}, 3}; 5 a second root outside its subtree.
  SceneNodeTree tree;
  for (int32_t parent : {-1, 0, 0, 0, 2, -1}) tree.Add("n", 0, parent, Float3{0.0f, 0.0f, 0.0f});
  auto walk = [&](int32_t from, int32_t skipAt) {
    std::vector<int32_t> seen;
    for (ModelNodeWalk w(tree.At(from)); w.current != nullptr; w.Next()) {
      seen.push_back(w.current->index);
      if (w.current->index == skipAt) w.skipChildren = 1;
    }
    return seen;
  };
  EXPECT_EQ(walk(0, -1), (std::vector<int32_t>{0, 1, 2, 4, 3}));
  EXPECT_EQ(walk(0, 2), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(walk(2, -1), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(walk(3, -1), (std::vector<int32_t>{3}));
  EXPECT_EQ(walk(5, -1), (std::vector<int32_t>{5}));
  // A node outside any tree is its own subtree.
  SceneNode loose;
  int visits = 0;
  ForEachNodeInSubtree(&loose, [&](SceneNode*) { ++visits; });
  EXPECT_EQ(visits, 1);
}

TEST(ModelNodeWalk, SettersStoreAndInvalidateUnlessTheNodeKeepsItsItems) {
  SceneNode node;
  node.hasMesh = true;
  node.items.resize(4);
  node.firstItem = 1;
  node.itemCount = 2;
  auto flags = [&] {
    std::vector<uint8_t> out;
    for (const DrawItem& item : node.items) out.push_back(item.flags);
    return out;
  };
  auto reset = [&] {
    for (DrawItem& item : node.items) item.flags = 0xff;
  };
  reset();
  SetNodePackedColour(&node, 0x80ff0000u);
  EXPECT_EQ(node.colour, 0x80ff0000u);
  EXPECT_EQ(flags(), (std::vector<uint8_t>{0xff, 0xf7, 0xf7, 0xff}));
  reset();
  node.hideWord = 0x400000u;
  SetNodeSecondValue(&node, 7);
  EXPECT_EQ(node.secondValue, 7);  // stored even though the items are kept
  EXPECT_EQ(flags(), (std::vector<uint8_t>(4, 0xff)));
  node.hideWord = 0;
  node.itemCount = 9;  // more than the node holds: no item is touched
  SetNodeSecondValue(&node, 8);
  EXPECT_EQ(flags(), (std::vector<uint8_t>(4, 0xff)));
}

// The list form and the walk agree, and the non-recursive form visits the
// start alone: the object model's material and matrix setters take either.
TEST(ModelNodeWalk, ListAndRecursiveFormsFollowTheWalk) {
  // 0 root {1 {3, 4 {5}}, 2}.
  SceneNodeTree tree;
  for (int32_t parent : {-1, 0, 0, 1, 1, 4}) tree.Add("n", 0, parent, Float3{0.0f, 0.0f, 0.0f});
  auto indices = [](const std::vector<SceneNode*>& nodes) {
    std::vector<int32_t> out;
    for (const SceneNode* n : nodes) out.push_back(n->index);
    return out;
  };
  EXPECT_EQ(indices(tree.Subtree(tree.At(0))), (std::vector<int32_t>{0, 1, 3, 4, 5, 2}));
  EXPECT_EQ(indices(tree.Subtree(tree.At(4))), (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(tree.Subtree(nullptr).empty());
  for (bool recursive : {false, true}) {
    std::vector<SceneNode*> seen;
    ForEachNode(tree.At(1), recursive, [&](SceneNode* n) { seen.push_back(n); });
    EXPECT_EQ(indices(seen), recursive ? (std::vector<int32_t>{1, 3, 4, 5}) : (std::vector<int32_t>{1}));
  }
  int visits = 0;
  ForEachNode(nullptr, true, [&](SceneNode*) { ++visits; });
  EXPECT_EQ(visits, 0);
}

TEST(ModelNodeWalk, ChainTransformAppliesTheRootFirstAndSkipsNodesWithoutOne) {
  // root (scale 2) -> mid (move x by 1) -> leaf (scale 3). With row vectors
  // the leaf's matrix comes first: the move is scaled by the root only, so
  // the composed translation is 2; the reverse order would give 3.
  SceneNodeTree tree;
  tree.Add("root", 0, -1, Float3{0.0f, 0.0f, 0.0f});
  tree.Add("mid", 0, 0, Float3{0.0f, 0.0f, 0.0f});
  tree.Add("leaf", 0, 1, Float3{0.0f, 0.0f, 0.0f});
  tree.At(0)->rest = Matrix4::Scale(Float3{2.0f, 2.0f, 2.0f});
  tree.At(1)->rest = Matrix4::Translation(Float3{1.0f, 0.0f, 0.0f});
  tree.At(2)->rest = Matrix4::Scale(Float3{3.0f, 3.0f, 3.0f});
  Matrix4 out;
  ComposeNodeChainTransform(tree.At(2), tree, &out);
  EXPECT_FLOAT_EQ(out.m[0][0], 6.0f);
  EXPECT_FLOAT_EQ(out.m[3][0], 2.0f);
  // A root that contributes no transform leaves its part out.
  tree.At(0)->typeWord = SceneNode::NoTransformBit;
  out = Matrix4{};
  ComposeNodeChainTransform(tree.At(2), tree, &out);
  EXPECT_FLOAT_EQ(out.m[0][0], 3.0f);
  EXPECT_FLOAT_EQ(out.m[3][0], 1.0f);
  Matrix4 unchanged;
  ComposeNodeChainTransform(tree.At(0), tree, &unchanged);
  EXPECT_EQ(unchanged.m[0][0], 1.0f);
}

TEST(ModelNodeWalk, NodeShownHonoursTheLocksAndMarksTheChange) {
  struct Case {
    uint32_t typeWord;
    bool changes;
  };
  for (const Case& c : {Case{0, true}, Case{SceneNode::LockedBit, false}, Case{SceneNode::LockPairBit, false},
                        Case{SceneNode::LockPairBit | SceneNode::UnlockBit, true}}) {
    SCOPED_TRACE(c.typeWord);
    SceneNode node;
    node.typeWord = c.typeWord;
    node.hideWord = 0x1;
    SetNodeShown(&node, false, 0x140000);
    EXPECT_EQ(node.hideWord, c.changes ? 0x140001u : 0x1u);
    EXPECT_EQ(node.changeWord, c.changes ? SceneNode::HideChanged : 0u);
    SetNodeShown(&node, true, 0x40000);
    EXPECT_EQ(node.hideWord, c.changes ? 0x100001u : 0x1u);
    EXPECT_EQ(node.changeWord, 0u);
  }
  SetNodeShown(nullptr, false, 0x1);  // nothing to do, no crash
}

}  // namespace
}  // namespace engine
