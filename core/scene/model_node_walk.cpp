/*
 * Walks a model node's subtree by the index links, without recursion or a stack, and stores
 * per-node values whose draw items must then read them again. Next first goes down, then along the
 * sibling ring, then up through parents until it is back at the root.
 */
#include "core/scene/model_node_walk.h"

#include "core/scene/scene_materials.h"

namespace engine {

void InvalidateNodeItems(SceneNode* node, uint8_t bits) {
  if (node == nullptr || (node->hideWord & NodeKeepsItemsFlags) != 0) return;
  // Item() answers null for items the node's data block does not hold.
  for (int32_t k = 0; k < node->itemCount; ++k) {
    if (DrawItem* item = node->Item(k)) item->flags &= static_cast<uint8_t>(~bits);
  }
}

void SetNodePackedColour(SceneNode* node, uint32_t colour) {
  if (node == nullptr) return;
  node->colour = colour;
  InvalidateNodeItems(node, DrawItem::ColourCurrent);
}

void SetNodeSecondValue(SceneNode* node, int32_t value) {
  if (node == nullptr) return;
  node->secondValue = value;
  InvalidateNodeItems(node, DrawItem::ColourCurrent);
}

SceneNode* ModelNodeWalk::At(int32_t index) const { return tree != nullptr ? tree->At(index) : nullptr; }

void ModelNodeWalk::Next() {
  if (current == nullptr) return;
  // skipChildren holds for one step: it is cleared below, so later nodes are entered again.
  if (skipChildren == 0 && current->FirstChild() != -1) {
    current = At(current->FirstChild());
    return;
  }
  skipChildren = 0;
  for (;;) {
    // Tested before the siblings, so a walk that starts below the tree's top never strays into the
    // start node's own siblings.
    if (current == root) {
      current = nullptr;
      return;
    }
    SceneNode* parent = At(current->parent);
    if (parent == nullptr) {  // a node outside any subtree of the root: the walk ends
      current = nullptr;
      return;
    }
    // Back at the first child means the ring is done. With root R, children A and B, and A1 under
    // A, the order is R, A, A1, B: A1 is its own next, so the walk climbs to A and moves on to B.
    if (current->NextSibling() != parent->FirstChild()) {
      current = At(current->NextSibling());
      return;
    }
    current = parent;
  }
}

}  // namespace engine
