#pragma once
// The scene-marking commands: they set (on) or clear (off) SceneNode::MarkBit
// in the hide word of scene nodes, the scene's objects and the root nodes of
// its model instances, so that a view can pick out what the commands left
// alone. Nodes with SceneNode::LockedBit in their type word are never marked
// (their children still are); the commands by name only touch nodes with a
// mesh.
//
// Main thread only, like the scene.
#include <string_view>

namespace engine {

namespace platform {
class Texture;
}
class Scene;
struct SceneNode;

// Marks the node and everything below it (through each node's ring of
// children). Nothing for null. The texture is handed along for the caller's
// choice of nodes; every node is marked whatever it is.
void MarkSceneNodeTree(SceneNode* node, const platform::Texture* texture, bool on);

// MarkSceneNodeTree on every object of the scene, then on the root node of
// every model instance, with the render device's texture of that name (null
// when there is none). `scene` null: the global scene.
void MarkAllSceneNodes(std::string_view textureName, bool on, Scene* scene = nullptr);

// Marks the node unless it is locked, has no mesh or has that name (compared
// byte for byte). Nothing for null.
void MarkSceneNodeUnlessNamed(SceneNode* node, std::string_view name, bool on);

// MarkSceneNodeUnlessNamed on every object of the scene; then the root node of
// every model instance whose resource has another name is marked (locked or
// not). `scene` null: the global scene.
void MarkSceneUnlessNamed(std::string_view name, bool on, Scene* scene = nullptr);

}  // namespace engine
