#include <gtest/gtest.h>

#include "core/model_test_support.h"
#include "core/objects/models/model_attachment.h"
#include "gameobjects/bones/transform_watcher.h"

namespace engine {
namespace {

// A watcher on a node of a model object measures in the world: the node
// attachment's matrix holds the model's placement once, so a model moved
// away from the origin moves the measure by exactly that much.
TEST_F(ModelFixture, AWatcherOnAModelNodeMeasuresTheModelsPlacementOnce) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* lamp = Spawn("lamp", Matrix4::Translation({10, 0, 0}));
  ASSERT_NE(lamp, nullptr);
  ModelObject* part = PartOf(lamp);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->model, nullptr);
  auto* arm = new ModelNodeAttachment();
  arm->SetTarget(part, part->model->FindNodeByName("arm"));
  TransformWatcher watcher;
  watcher.attachment.Assign(arm);
  TransformAttachment::Release(arm);

  // Measured from the identity: the arm's rest offset in the model plus the
  // model's placement.
  const Float3 fromOrigin = watcher.TranslationDelta();
  EXPECT_NEAR(fromOrigin.x, 10.0f, 1e-5f);
  EXPECT_NEAR(fromOrigin.y, 1.0f, 1e-5f);
  EXPECT_NEAR(fromOrigin.z, 0.0f, 1e-5f);

  // The model moves on: the watched node moves with it, once.
  Matrix4 rest;
  watcher.GetWorldMatrix(&rest);
  watcher.restMatrix = rest;
  part->model->SetWorldMatrix(Matrix4::Translation({13, 0, 4}));
  const Float3 moved = watcher.TranslationDelta();
  EXPECT_NEAR(moved.x, 3.0f, 1e-5f);
  EXPECT_NEAR(moved.y, 0.0f, 1e-5f);
  EXPECT_NEAR(moved.z, 4.0f, 1e-5f);
}

}  // namespace
}  // namespace engine
