/*
 * Checks two helpers over node trees built by hand: one finds an anchor node by name and falls
 * back to the model's own node, the other turns a list of mesh nodes into cull proxies. The
 * culling test passes the same list before and after adding the key node, so that node alone
 * decides between nothing and three proxies.
 */
#include "effects/particles/node_culling.h"

#include <gtest/gtest.h>

#include "core/scene/model_instance.h"

namespace engine {
namespace {

TEST(NodeAnchors, ANamedNodeOrTheModelItself) {
  ModelInstance model(7);
  model.Nodes().Add("root", 7, -1, Float3{});
  model.Nodes().Add("muzzle", 8, 0, Float3{0.0f, 1.0f, 0.0f});
  SceneNode* own = model.OwnNode();
  // A null here would let the fallback checks below pass on a null result.
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(FindAnchorNode(&model, "muzzle"), model.FindNodeByName("muzzle"));
  EXPECT_EQ(FindAnchorNode(&model, "absent"), own);
  EXPECT_EQ(FindAnchorNode(&model, ""), own);  // no default anchor name
  EXPECT_EQ(FindAnchorNode(nullptr, "muzzle"), nullptr);
}

// Mesh nodes get proxies by whether they draw, with their boxes; a tree
// without the culling key, or an empty list, enables nothing.
TEST(NodeCulling, MeshNodesGetProxiesOfTheirKindWithTheirBoxes) {
  ModelInstance model(1);
  SceneNodeTree& nodes = model.Nodes();
  nodes.Add("root", 1, -1, Float3{});
  for (const char* name : {"drawn", "plain", "composite", "skipped", "world", "empty"}) nodes.Add(name, 0, 0, Float3{});
  const std::vector<Float3> cube = {{0, 0, 0}, {1, 2, 3}, {1, 0, 0}};
  auto node = [&](const char* name) { return model.FindNodeByName(name); };
  for (const char* name : {"drawn", "plain", "composite", "skipped", "world"}) {
    SceneNode* n = node(name);
    n->hasMesh = true;
    n->meshTriangles = cube;
    n->world = Matrix4::Translation({10.0f, 0.0f, 0.0f});
  }
  for (const char* name : {"drawn", "composite", "skipped"}) {
    node(name)->items.resize(1);
    node(name)->itemCount = 1;
  }
  // These two have items just as "drawn" does, so only the flags set here keep them out of the
  // proxies.
  node("composite")->roleFlags |= SceneNode::RoleComposite;
  node("skipped")->drawFlags |= 0x400000;
  // Turned a quarter about z: the world-axis box spans the turned corners.
  node("world")->roleFlags |= 0x1;
  // Replaces the translation set above. The 1 by 2 by 3 box turns to extents 2, 1, 3; the test
  // compares extents, so the turn's direction doesn't matter.
  node("world")->world = Matrix4::RotateZ(1.5707963f);
  const std::vector<SceneNode*> list = {node("drawn"), node("plain"), node("composite"), node("skipped"),
                                        node("world"), node("empty")};

  NodeCullProxies proxies;
  EXPECT_FALSE(EnableNodeCulling(list, proxies));  // no culling key in the tree
  EXPECT_FALSE(EnableNodeCulling({}, proxies));
  EXPECT_TRUE(proxies.empty());
  // The list already holds node pointers, so growing the tree must not move its nodes.
  nodes.Add(std::string(NodeCullingKey), 0, 0, Float3{});
  ASSERT_TRUE(EnableNodeCulling(list, proxies));
  // Of six nodes, "composite", "skipped" and the meshless "empty" drop out; the rest keep list
  // order.
  ASSERT_EQ(proxies.size(), 3u);
  EXPECT_EQ(proxies[0]->node, node("drawn"));
  EXPECT_EQ(proxies[0]->proxy.kind, 11);
  EXPECT_EQ(proxies[1]->node, node("plain"));
  EXPECT_EQ(proxies[1]->proxy.kind, 0);
  for (int32_t i = 0; i < 2; ++i) {
    const CullProxy& p = proxies[static_cast<size_t>(i)]->proxy;
    ASSERT_TRUE(p.hasBox);
    EXPECT_NEAR(p.boxMin.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.boxMax.x, 11.0f, 1e-5f);
    EXPECT_NEAR(p.boxMax.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.boxMax.z, 3.0f, 1e-5f);
  }
  const CullProxy& turned = proxies[2]->proxy;
  EXPECT_EQ(proxies[2]->node, node("world"));
  EXPECT_NEAR(turned.boxMax.x - turned.boxMin.x, 2.0f, 1e-4f);
  EXPECT_NEAR(turned.boxMax.y - turned.boxMin.y, 1.0f, 1e-4f);
  EXPECT_NEAR(turned.boxMax.z - turned.boxMin.z, 3.0f, 1e-4f);
}

}  // namespace
}  // namespace engine
