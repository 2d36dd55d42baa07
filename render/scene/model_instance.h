#pragma once
// Model instances of the render scene as the effects see them: a tree of
// named scene nodes with world positions, and the skeleton's bone groups.
// Nodes are found by the model's key (its own node) or by name.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"

namespace engine {

struct SceneNode {
  EngineString name;
  uint32_t key = 0;
  int32_t parent = -1;  // index in the tree; -1 for a root
  Float3 worldPosition;
  // The node's mesh as triangles (three corners each, in the node's space,
  // placed by `world`); empty for a node without a mesh.
  std::vector<Float3> meshTriangles;
  Matrix4 world;
};

// A collision capsule of a model's skeleton: along its local z, centred on
// its matrix; the two dimensions of the engine's capsule query.
struct ModelCapsule {
  Matrix4 world;
  float a = 0.0f;
  float b = 0.0f;
  bool enabled = true;
};

class SceneNodeTree {
 public:
  // Appends a node and returns its index.
  int32_t Add(std::string_view name, uint32_t key, int32_t parent, const Float3& worldPosition);
  // The first node with that key; null when none (flags are reserved).
  SceneNode* FindNode(uint32_t key, uint32_t flags = 0);
  SceneNode* FindByName(std::string_view name);
  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  SceneNode* At(int32_t index) { return index >= 0 && index < Count() ? &nodes_[static_cast<size_t>(index)] : nullptr; }

 private:
  std::vector<SceneNode> nodes_;
};

class ModelInstance {
 public:
  explicit ModelInstance(uint32_t key = 0) : key_(key) {}

  uint32_t Key() const { return key_; }
  SceneNodeTree& Nodes() { return nodes_; }
  // The node of the model itself (the node under the model's key).
  SceneNode* OwnNode() { return nodes_.FindNode(key_, 0); }
  SceneNode* FindNodeByName(std::string_view name) { return nodes_.FindByName(name); }
  // The world position of the model's own node (the origin without one).
  Float3 GetNodePosition();
  // The model's facing: the third row of its world matrix.
  Float3 GetNodeDirection() const { return Float3{world.m[2][0], world.m[2][1], world.m[2][2]}; }

  EngineString name;
  Matrix4 world;       // placement in the world
  uint32_t flags = 0;  // bits 0 and 15: hidden

  std::vector<ModelCapsule>& Capsules() { return capsules_; }

  // Bone groups of the skeleton; a model without groups has no skeleton.
  std::vector<EngineString>& BoneGroups() { return boneGroups_; }
  bool HasSkeleton() const { return !boneGroups_.empty(); }
  // The index of a bone group, -1 when the skeleton has none of that name.
  int32_t BoneGroupIndex(std::string_view name) const;

 private:
  uint32_t key_;
  SceneNodeTree nodes_;
  std::vector<EngineString> boneGroups_;
  std::vector<ModelCapsule> capsules_;
};

}  // namespace engine
