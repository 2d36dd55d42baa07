/*
 * Stores scene nodes in one flat list whose lookups scan in insertion order, so the first of two
 * nodes with the same key or name wins. A model instance answers its position from its own node.
 */
#include "render/scene/model_instance.h"

namespace engine {

int32_t SceneNodeTree::Add(std::string_view name, uint32_t key, int32_t parent, const Float3& worldPosition) {
  SceneNode node;
  node.name = name;
  node.key = key;
  node.parent = parent;
  node.worldPosition = worldPosition;
  // The position is held twice, here and in worldPosition; GetNodePosition reads only the latter,
  // so change both together.
  node.world.SetTranslation(worldPosition);
  nodes_.push_back(static_cast<SceneNode&&>(node));
  return Count() - 1;
}

SceneNode* SceneNodeTree::FindNode(uint32_t key, uint32_t) {
  for (SceneNode& node : nodes_) {
    if (node.key == key) return &node;
  }
  return nullptr;
}

SceneNode* SceneNodeTree::FindByName(std::string_view name) {
  for (SceneNode& node : nodes_) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

Float3 ModelInstance::GetNodePosition() {
  SceneNode* node = OwnNode();
  return node != nullptr ? node->worldPosition : Float3{};
}

int32_t ModelInstance::BoneGroupIndex(std::string_view name) const {
  for (size_t i = 0; i < boneGroups_.size(); ++i) {
    if (boneGroups_[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace engine
