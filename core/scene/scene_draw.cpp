/*
 * Counts what a frame draws by walking the scene's slots and adding up each model's shown mesh
 * nodes and their draws. A model that fails IsModelDrawn adds nothing, and its nodes are not
 * visited. Nothing is cached, so the counts reflect the flags at the time of the call.
 */
#include "core/scene/scene_draw.h"

#include "core/scene/scene.h"

namespace engine {

namespace {

// Bits 0 and 15 of the model's own flag word hide it from view.
constexpr uint32_t kHiddenFromView = 0x1u | 0x8000u;

}  // namespace

bool IsModelDrawn(const ModelInstance& model) {
  return (model.flagsA & ModelInstance::VisibleBit) != 0 && (model.flagsA & ModelInstance::HeldForStreaming) == 0 &&
         (model.flags & kHiddenFromView) == 0;
}

bool IsNodeDrawn(const SceneNode& node) { return node.hasMesh && !node.IsHidden(); }

SceneDrawCounts CountModelDraws(ModelInstance& model) {
  SceneDrawCounts counts;
  if (!IsModelDrawn(model)) return counts;
  counts.models = 1;
  SceneNodeTree& nodes = model.Nodes();
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    const SceneNode* node = nodes.At(i);
    if (!IsNodeDrawn(*node)) continue;
    ++counts.nodes;
    // The conditional takes the whole && test: a node with 3 items adds 3, while one without items
    // or with a count of 0 adds 1.
    counts.draws += node->HasItems() && node->itemCount > 0 ? node->itemCount : 1;
  }
  return counts;
}

SceneDrawCounts CountSceneDraws(Scene& scene) {
  SceneDrawCounts counts;
  for (int32_t slot = 0; slot < Scene::SceneEntrySlots; ++slot) {
    ModelInstance* model = scene.EntryAt(slot);
    if (model == nullptr) continue;
    const SceneDrawCounts one = CountModelDraws(*model);
    counts.models += one.models;
    counts.nodes += one.nodes;
    counts.draws += one.draws;
  }
  return counts;
}

}  // namespace engine
