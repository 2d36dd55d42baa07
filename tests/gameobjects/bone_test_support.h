#pragma once
// Small models for the secondary-motion tests: nodes placed by local
// translations under their parents, world matrices brought up to date.
// The tree keeps its nodes in one array: take node pointers only after the
// last node was added.
#include <memory>
#include <string>

#include "core/scene/model_instance.h"

namespace engine::bonetest {

inline int32_t AddNode(ModelInstance& model, const std::string& name, int32_t parent, const Float3& offset) {
  const int32_t index = model.Nodes().Add(name, 0, parent, offset);
  SceneNode* node = model.Nodes().At(index);
  node->local = Matrix4::Translation(offset);
  model.Nodes().UpdateWorld(node, model.world);
  return index;
}

inline SceneNode* Node(ModelInstance& model, const char* name) { return model.FindNodeByName(name); }

inline void UpdateAll(ModelInstance& model) {
  for (int32_t i = 0; i < model.Nodes().Count(); ++i) model.Nodes().UpdateWorld(model.Nodes().At(i), model.world);
}

}  // namespace engine::bonetest
