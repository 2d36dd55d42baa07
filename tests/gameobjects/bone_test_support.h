#pragma once
// Small models for the secondary-motion tests: nodes placed by local
// translations under their parents, world matrices brought up to date.
// The tree keeps its nodes in one array: take node pointers only after the
// last node was added.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// The name of the cloth grid bone of column c and row r.
inline std::string GridName(int32_t c, int32_t r) {
  char name[64];
  std::snprintf(name, sizeof name, "cloth_%d_%d", c, r);
  return name;
}

// A root at the origin and a cloth grid hanging from it: column c at x = c,
// row r at y = -r; each bone's parent is the bone above it.
inline void AddGrid(ModelInstance& model, int32_t rows, int32_t columns) {
  AddNode(model, "root", -1, {0, 0, 0});
  std::vector<int32_t> above(static_cast<size_t>(columns), 0);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const Float3 offset = r == 0 ? Float3{static_cast<float>(c), 0, 0} : Float3{0, -1, 0};
      above[static_cast<size_t>(c)] = AddNode(model, GridName(c, r), above[static_cast<size_t>(c)], offset);
    }
  }
}

}  // namespace engine::bonetest
