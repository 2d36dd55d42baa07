/*
 * Installs stub targets in the render module glue and checks which arguments reach them. Each stub
 * overwrites one shared vector, so a test compares that vector to learn about the latest call and
 * clears it before expecting silence. The installed targets outlive a test, so the forwarding test
 * ends by installing an empty set. A separate test checks that a visit passes two references along
 * with each element.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/scene/model_instance.h"
#include "render/frame/view_set.h"
#include "render/scene/render_module_glue.h"

namespace engine::testing {
namespace {

std::vector<int32_t> g_seen;
// Reads through the object pointer, so a leading 9 in the result proves that the installed host
// object itself arrived.
void Host(void* object, int32_t a, int32_t b, int32_t c) {
  g_seen = {*static_cast<int32_t*>(object), a, b, c};
}
void Context(platform::CommandContext*, int32_t kind, int32_t a, int32_t b) { g_seen = {kind, a, b}; }
void Views(ViewSet* views, int32_t a, int32_t b, int32_t c) {
  g_seen = {static_cast<int32_t>(views->viewCount), a, b, c};
}
void Step(int32_t a, float first, float second, const void*) {
  g_seen = {a, static_cast<int32_t>(first), static_cast<int32_t>(second)};
}
void Reset(int32_t count) { g_seen = {count}; }

TEST(RenderModuleGlueTest, ForwardersPassTheirArgumentsToTheInstalledTargetsAndNothingWithout) {
  g_seen.clear();
  ForwardToRenderHost(1, 2, 3);
  ForwardToContext(nullptr, 1, 2);
  EXPECT_FALSE(SceneNodeStep(1));
  EXPECT_TRUE(g_seen.empty()) << "no targets: nothing happens";

  int32_t host = 9;
  SceneNodeTree tree;
  tree.Add("root", 42, -1, {});
  RenderModuleTargets targets;
  targets.hostObject = &host;
  targets.hostOperation = &Host;
  targets.contextOperation = &Context;
  targets.viewSetOperation = &Views;
  targets.sceneTree = &tree;
  targets.sceneKey = 42;
  targets.sceneValues[0] = 5;
  targets.sceneValues[1] = 6;
  targets.sceneStep = &Step;
  targets.resetRecords = &Reset;
  SetRenderModuleTargets(targets);

  ForwardToRenderHost(1, 2, 3);
  EXPECT_EQ(g_seen, (std::vector<int32_t>{9, 1, 2, 3}));
  // The leading 4 is no argument of this call: the forwarder supplies the kind itself.
  ForwardToContext(nullptr, 7, 8);
  EXPECT_EQ(g_seen, (std::vector<int32_t>{4, 7, 8}));
  ViewSet views;
  views.AddView(nullptr, 0, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  ForwardToViewSet(&views);
  EXPECT_EQ(g_seen, (std::vector<int32_t>{1, 0, 0, 0}));
  EXPECT_TRUE(SceneNodeStep(3));
  EXPECT_EQ(g_seen, (std::vector<int32_t>{3, 5, 6}));
  ResetTwelveRecords(&views);
  EXPECT_EQ(g_seen, (std::vector<int32_t>{12}));
  EXPECT_EQ(views.viewCount, 0u);
  // The step hook stays installed, so the false result and the empty vector show that the node
  // lookup comes before the hook.
  targets.sceneKey = 43;  // the tree has no such node
  SetRenderModuleTargets(targets);
  g_seen.clear();
  EXPECT_FALSE(SceneNodeStep(3));
  EXPECT_TRUE(g_seen.empty());
  // The targets point at this test's own host and tree, which die on return.
  SetRenderModuleTargets(RenderModuleTargets{});
  EXPECT_TRUE(RenderModuleYes());
  EXPECT_FALSE(RenderModuleNo());
}

class Elements : public CallbackVisitable {
 public:
  void Visit(const Callable<void(void*)>& callback) override {
    for (int32_t& e : items) callback(&e);
  }
  int32_t items[3] = {1, 2, 3};
};

TEST(RenderModuleGlueTest, VisitingHandsBothReferencesWithEveryElement) {
  Elements elements;
  int32_t sum = 0, count = 0;
  VisitWithCallback(&elements, &sum, &count, [](void* element, void* a, void* b) {
    *static_cast<int32_t*>(a) += *static_cast<int32_t*>(element);
    ++*static_cast<int32_t*>(b);
  });
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(count, 3);
  // A null visitable must return before the null callback is used.
  VisitWithCallback(nullptr, &sum, &count, nullptr);
}

}  // namespace
}  // namespace engine::testing
