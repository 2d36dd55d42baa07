#pragma once
// What the scene draws: the shown models in table order and their shown
// mesh nodes, one draw per draw item (one for a mesh without items). The
// drawing device's frame inputs take the same models (IsModelDrawn); the
// counts are what a frame of them draws.
//
// Main thread.
#include <cstdint>

namespace engine {

class ModelInstance;
class Scene;
struct SceneNode;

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

SceneDrawCounts CountSceneDraws(Scene& scene);
SceneDrawCounts CountModelDraws(ModelInstance& model);

}  // namespace engine
