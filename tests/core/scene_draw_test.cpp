#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/scene/scene.h"
#include "core/scene/scene_draw.h"
#include "model_test_support.h"
#include "platform/render/render_device.h"

namespace engine {
namespace {

using platform::ContextOp;
using platform::RenderDevice;
using platform::RenderEvent;
using platform::RenderEventKind;

struct Drawn {
  ContextOp op;
  uint32_t a;
  uint32_t b;
  uint32_t c;
  const void* object;
};

// The scene's draw events of the given models and their nodes, in order.
std::vector<Drawn> DrawFrame(const std::vector<ModelInstance*>& models) {
  RenderDevice device;
  device.BeginFrame(1);
  DrawScene(*GetGlobalScene(), device.Context());
  device.EndFrame();
  std::set<const void*> ours;
  for (ModelInstance* model : models) {
    ours.insert(model);
    for (int32_t i = 0; i < model->Nodes().Count(); ++i) ours.insert(model->Nodes().At(i));
  }
  std::vector<Drawn> drawn;
  const void* owner = nullptr;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    if (e.kind != RenderEventKind::ContextOp) continue;
    if (e.op == ContextOp::SetPipeline) owner = ours.count(e.object) != 0 ? e.object : nullptr;
    if (owner == nullptr) continue;
    if (e.op == ContextOp::SetPipeline || e.op == ContextOp::BindShaderBuffer || e.op == ContextOp::DrawVertices) {
      drawn.push_back(Drawn{e.op, e.a, e.b, e.c, e.object});
    }
  }
  return drawn;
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
  SceneMaterial material;
  bulb->items[1].material = &material;
  first->model->renderMode = 3;

  const std::vector<ModelInstance*> models = {first->model, second->model, dark->model};
  const SceneNode* locked = first->model->FindNodeByName("locked");
  std::vector<Drawn> drawn = DrawFrame(models);
  // The hidden model draws nothing; each lamp draws its two mesh nodes.
  const std::vector<Drawn> expected = {
      {ContextOp::SetPipeline, 3, 0, 0, first->model},
      {ContextOp::BindShaderBuffer, SceneDrawMaterialSlot, 0, 0, nullptr},
      {ContextOp::DrawVertices, SceneDrawTriangles, 0, 3, bulb},
      {ContextOp::BindShaderBuffer, SceneDrawMaterialSlot, 0, 0, &material},
      {ContextOp::DrawVertices, SceneDrawTriangles, 0, 3, bulb},
      {ContextOp::DrawVertices, SceneDrawTriangles, 0, 0, locked},
      {ContextOp::SetPipeline, 0, 0, 0, second->model},
      {ContextOp::DrawVertices, SceneDrawTriangles, 0, 0, second->model->FindNodeByName("bulb")},
      {ContextOp::DrawVertices, SceneDrawTriangles, 0, 0, second->model->FindNodeByName("locked")},
  };
  ASSERT_EQ(drawn.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(drawn[i].op, expected[i].op) << i;
    EXPECT_EQ(drawn[i].a, expected[i].a) << i;
    EXPECT_EQ(drawn[i].c, expected[i].c) << i;
    EXPECT_EQ(drawn[i].object, expected[i].object) << i;
  }
  RenderDevice device;
  SceneDrawCounts counts = DrawModel(*first->model, device.Context());
  EXPECT_EQ(counts.models, 1);
  EXPECT_EQ(counts.nodes, 2);
  EXPECT_EQ(counts.draws, 3);

  // Hidden nodes (locked ones stay), a hidden model, a model held for
  // streaming and the render switches reach the frame.
  first->HideAllNodes();
  first->SetRenderSwitch(-1);
  second->Hide();
  dark->Show();
  dark->model->flagsA |= ModelInstance::HeldForStreaming;
  drawn = DrawFrame(models);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].object, first->model);
  EXPECT_EQ(drawn[0].b, ModelInstance::RenderSwitch0 | ModelInstance::RenderSwitch1);
  EXPECT_EQ(drawn[1].object, locked);
  EXPECT_FALSE(IsModelDrawn(*dark->model));
  dark->model->flagsA &= ~ModelInstance::HeldForStreaming;
  EXPECT_TRUE(IsModelDrawn(*dark->model));
  EXPECT_EQ(DrawModel(*dark->model, nullptr).models, 0);
}

}  // namespace
}  // namespace engine
