#pragma once
// A pre-order walk over the subtree of a model node, and the two per-node
// value setters that make the node's draw items pick the value up. The
// nodes of a model's tree link parent, first child and next sibling by
// index; the siblings of a parent form a ring (the last one's next is the
// parent's first child).
#include <cstdint>

#include "core/scene/model_instance.h"

namespace engine {

// Nodes with either flag of the hide word leave their draw items alone.
inline constexpr uint32_t NodeKeepsItemsFlags = 0x4400000u;

// Clears `bits` in the flags of the node's draw items, so that they re-read
// the node's values; nothing for a node that keeps its items or has none.
void InvalidateNodeItems(SceneNode* node, uint8_t bits);
// Each stores the value first, then clears the colour bit of the node's items.
void SetNodePackedColour(SceneNode* node, uint32_t colour);
void SetNodeSecondValue(SceneNode* node, int32_t value);

struct ModelNodeWalk {
  SceneNode* root = nullptr;
  SceneNode* current = nullptr;
  // The tree whose indices the nodes' links name; the root's own when null.
  SceneNodeTree* tree = nullptr;
  uint8_t skipChildren = 0;

  // Starts a walk of the node's subtree at the node itself.
  explicit ModelNodeWalk(SceneNode* from = nullptr)
      : root(from), current(from), tree(from != nullptr ? from->GetNodeArray() : nullptr) {}

  // The next node of the subtree in pre-order; null after the last.
  void Next();

 private:
  SceneNode* At(int32_t index) const;
};

// Calls f on the node and, when `recursive` is set, on every node under it
// in pre-order, without allocating. f may change the nodes it is handed but
// not add nodes to the tree (that may move every node) nor relink them.
template <class F>
void ForEachNode(SceneNode* start, bool recursive, F&& f) {
  ModelNodeWalk walk(start);
  // Skipping the start's children ends the walk at its first step.
  walk.skipChildren = recursive ? 0 : 1;
  for (; walk.current != nullptr; walk.Next()) f(walk.current);
}

template <class F>
void ForEachNodeInSubtree(SceneNode* root, F&& f) {
  ForEachNode(root, true, static_cast<F&&>(f));
}

}  // namespace engine
