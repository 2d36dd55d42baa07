#pragma once
// The scene drawn through the render device: the shown models in table
// order, each with its render mode and placement, then its shown mesh
// nodes, one draw per draw item with the item's material bound (one draw
// for a mesh without items). What a frame recorded is what the models
// showed, so tests read it back from the device's events:
//   SetPipeline        a: the model's render mode, b: its render switches; object: the model
//   BindShaderBuffer   a: SceneDrawMaterialSlot; object: the item's material (null: none)
//   DrawVertices       a: SceneDrawTriangles, c: the node's corner count; object: the node
//
// Main thread, inside a device frame.
#include <cstdint>

namespace engine {

namespace platform {
class CommandContext;
}
class ModelInstance;
class Scene;
struct SceneNode;

inline constexpr uint32_t SceneDrawMaterialSlot = 2;
inline constexpr uint32_t SceneDrawTriangles = 4;

struct SceneDrawCounts {
  int32_t models = 0;
  int32_t nodes = 0;
  int32_t draws = 0;
};

// Whether the scene draws the model: shown, not held back for streaming
// and not hidden from view.
bool IsModelDrawn(const ModelInstance& model);
// Whether a node of a drawn model is drawn: it has a mesh and is not hidden.
bool IsNodeDrawn(const SceneNode& node);

SceneDrawCounts DrawScene(Scene& scene, platform::CommandContext* context);
SceneDrawCounts DrawModel(ModelInstance& model, platform::CommandContext* context);

}  // namespace engine
