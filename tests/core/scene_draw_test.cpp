#include <gtest/gtest.h>

#include <vector>

#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/scene/scene.h"
#include "core/scene/scene_draw.h"
#include "model_test_support.h"

namespace engine {
namespace {

// The draws the scene counts for the given models: models, nodes, draws.
SceneDrawCounts CountOf(const std::vector<ModelInstance*>& models) {
  SceneDrawCounts total;
  for (ModelInstance* model : models) {
    const SceneDrawCounts one = CountModelDraws(*model);
    total.models += one.models;
    total.nodes += one.nodes;
    total.draws += one.draws;
  }
  return total;
}

TEST_F(ModelFixture, TheSceneDrawsWhatItsModelsShow) {
  DeclareType("lamp", "test/lamp");
  DeclareType("dark", "test/crate", false);
  ModelObject* first = PartOf(Spawn("lamp"));
  ModelObject* second = PartOf(Spawn("lamp", Matrix4::Translation({4, 0, 0})));
  ModelObject* dark = PartOf(Spawn("dark"));
  ASSERT_TRUE(first->model && second->model && dark->model);
  // The first lamp's bulb has a mesh of one triangle in two draw items.
  SceneNode* bulb = first->model->FindNodeByName("bulb");
  bulb->meshTriangles = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  bulb->items.resize(2);
  bulb->firstItem = 0;
  bulb->itemCount = 2;

  const std::vector<ModelInstance*> models = {first->model, second->model, dark->model};
  // The hidden model draws nothing; each lamp draws its two mesh nodes, the
  // bulb of the first once per item.
  SceneDrawCounts counts = CountModelDraws(*first->model);
  EXPECT_EQ(counts.models, 1);
  EXPECT_EQ(counts.nodes, 2);
  EXPECT_EQ(counts.draws, 3);
  counts = CountOf(models);
  EXPECT_EQ(counts.models, 2);
  EXPECT_EQ(counts.nodes, 4);
  EXPECT_EQ(counts.draws, 5);
  // The whole scene holds these models (and maybe more): at least theirs.
  EXPECT_GE(CountSceneDraws(*GetGlobalScene()).models, 2);

  // Hidden nodes (locked ones stay), a hidden model and a model held for
  // streaming.
  first->HideAllNodes();
  second->Hide();
  dark->Show();
  dark->model->flagsA |= ModelInstance::HeldForStreaming;
  counts = CountOf(models);
  EXPECT_EQ(counts.models, 1);
  EXPECT_EQ(counts.nodes, 1) << "the locked node";
  EXPECT_FALSE(IsModelDrawn(*dark->model));
  dark->model->flagsA &= ~ModelInstance::HeldForStreaming;
  EXPECT_TRUE(IsModelDrawn(*dark->model));
}

}  // namespace
}  // namespace engine
