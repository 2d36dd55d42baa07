#include "core/scene/scene_marking.h"

#include <vector>

#include "core/scene/scene.h"
#include "platform/render/texture_register.h"

namespace engine {

namespace {

// The engine's register, not a device: found whichever device the run has.
const platform::Texture* FindTextureByName(std::string_view name) {
  // The register takes zero-terminated names.
  const EngineString text(name);
  return platform::GetTextureRegister()->FindTexture(text.CStr());
}

}  // namespace

void MarkSceneNodeTree(SceneNode* node, const platform::Texture*, bool on) {
  if (node == nullptr) return;
  SceneNodeTree* tree = node->GetNodeArray();
  // A list instead of recursion: a long chain of nodes must not run out of
  // stack. The links only lead down, so every node is taken once.
  std::vector<SceneNode*> pending{node};
  while (!pending.empty()) {
    SceneNode* at = pending.back();
    pending.pop_back();
    const int32_t first = at->FirstChild();
    if (tree != nullptr && first >= 0) {
      for (SceneNode* child = tree->At(first); child != nullptr;) {
        pending.push_back(child);
        const int32_t next = child->NextSibling();
        if (next == first) break;
        child = tree->At(next);
      }
    }
    if ((at->typeWord & SceneNode::LockedBit) == 0) at->SetFlags(SceneNode::MarkBit, on);
  }
}

void MarkAllSceneNodes(std::string_view textureName, bool on, Scene* scene) {
  if (scene == nullptr) scene = GetGlobalScene();
  const platform::Texture* texture = FindTextureByName(textureName);
  for (int32_t i = 0; i < scene->GetObjectCount(); ++i) MarkSceneNodeTree(scene->GetObjectAt(i), texture, on);
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) MarkSceneNodeTree(model->OwnNode(), texture, on);
}

void MarkSceneNodeUnlessNamed(SceneNode* node, std::string_view name, bool on) {
  if (node == nullptr || (node->typeWord & SceneNode::LockedBit) != 0 || !node->hasMesh) return;
  if (node->name.View() != name) node->SetFlags(SceneNode::MarkBit, on);
}

void MarkSceneUnlessNamed(std::string_view name, bool on, Scene* scene) {
  if (scene == nullptr) scene = GetGlobalScene();
  for (int32_t i = 0; i < scene->GetObjectCount(); ++i) MarkSceneNodeUnlessNamed(scene->GetObjectAt(i), name, on);
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) {
    const std::string_view resourceName = model->resource != nullptr ? model->resource->name.View() : std::string_view();
    SceneNode* root = model->OwnNode();
    if (root != nullptr && resourceName != name) root->SetFlags(SceneNode::MarkBit, on);
  }
}

}  // namespace engine
