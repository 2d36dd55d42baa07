#include "core/scene/scene_draw.h"

#include "core/scene/scene.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

// Bits 0 and 15 of the model's own flag word hide it from view.
constexpr uint32_t kHiddenFromView = 0x1u | 0x8000u;
constexpr uint32_t kRenderSwitches = ModelInstance::RenderSwitch0 | ModelInstance::RenderSwitch1;

}  // namespace

bool IsModelDrawn(const ModelInstance& model) {
  return (model.flagsA & ModelInstance::VisibleBit) != 0 && (model.flagsA & ModelInstance::HeldForStreaming) == 0 &&
         (model.flags & kHiddenFromView) == 0;
}

bool IsNodeDrawn(const SceneNode& node) { return node.hasMesh && !node.IsHidden(); }

SceneDrawCounts DrawModel(ModelInstance& model, platform::CommandContext* context) {
  SceneDrawCounts counts;
  if (context == nullptr || !IsModelDrawn(model)) return counts;
  using platform::ContextOp;
  counts.models = 1;
  context->Record(ContextOp::SetPipeline, model.renderMode, model.flagsB & kRenderSwitches, 0, &model);
  SceneNodeTree& nodes = model.Nodes();
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    SceneNode* node = nodes.At(i);
    if (!IsNodeDrawn(*node)) continue;
    ++counts.nodes;
    const uint32_t corners = static_cast<uint32_t>(node->meshTriangles.size());
    const int32_t items = node->HasItems() ? node->itemCount : 0;
    for (int32_t j = 0; j < items; ++j) {
      context->Record(ContextOp::BindShaderBuffer, SceneDrawMaterialSlot, 0, 0, node->GetItemMaterial(j));
      context->Record(ContextOp::DrawVertices, SceneDrawTriangles, 0, corners, node);
      ++counts.draws;
    }
    if (items == 0) {
      context->Record(ContextOp::DrawVertices, SceneDrawTriangles, 0, corners, node);
      ++counts.draws;
    }
  }
  return counts;
}

SceneDrawCounts DrawScene(Scene& scene, platform::CommandContext* context) {
  SceneDrawCounts counts;
  for (int32_t slot = 0; slot < Scene::SceneEntrySlots; ++slot) {
    ModelInstance* model = scene.EntryAt(slot);
    if (model == nullptr) continue;
    const SceneDrawCounts one = DrawModel(*model, context);
    counts.models += one.models;
    counts.nodes += one.nodes;
    counts.draws += one.draws;
  }
  return counts;
}

}  // namespace engine
