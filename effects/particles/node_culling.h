#pragma once
// The two node operations an emitter instance uses on its owner's model:
// the node it hangs from, found by name, and the visibility proxies of a
// list of mesh nodes, so that the renderer culls those nodes one by one.
#include <memory>
#include <string_view>
#include <vector>

#include "effects/particles/cull_proxy.h"

namespace engine {

class ModelInstance;
struct SceneNode;

// The node named `name` in the model's node tree; with an empty name the
// model's default anchor (a model has none: the model itself). The model's
// own node stands for the model when no node has the name.
SceneNode* FindAnchorNode(ModelInstance* model, std::string_view name);

// The node a culled node list is enabled for only when its tree holds a
// node of this name.
inline constexpr std::string_view NodeCullingKey = "cull";

// The proxies the culling made, one per mesh node, released with the set.
struct NodeCullProxy {
  SceneNode* node = nullptr;
  CullProxy proxy;
};
using NodeCullProxies = std::vector<std::unique_ptr<NodeCullProxy>>;

// Proxies for the mesh nodes of the list: a node with draw items gets one of
// kind 11 unless its draw flags hold 0x400000 or it is a composite node
// (role bit 0x100); a node without draw items one of kind 0. Each gets the
// node's box: with role bit 0x1 the world-axis box of its mesh, else the
// mesh's box turned with the node. False for an empty list or when the
// first node's tree has no node of the culling key.
bool EnableNodeCulling(const std::vector<SceneNode*>& nodes, NodeCullProxies& proxies);

}  // namespace engine
