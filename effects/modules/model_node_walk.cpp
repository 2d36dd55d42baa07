/*
 * Steps through a model node's subtree by its index links alone, with no recursion and no stack,
 * and makes a value set on a node reach its render items by clearing their colour-current bit.
 */
#include "effects/modules/model_node_walk.h"

#include <cstddef>

namespace engine {

namespace {

void InvalidateItems(const ModelWalkNode& node) {
  if (node.data == nullptr || node.model == nullptr || (node.flags & ModelWalkNode::KeepItemsFlags) != 0) return;
  std::vector<uint8_t>& flags = node.model->flags;
  for (int32_t k = 0; k < node.data->itemCount; ++k) {
    // Summed in 64 bits, so a large firstItem plus k cannot overflow before the range test.
    const int64_t item = static_cast<int64_t>(node.data->firstItem) + k;
    // Items the instance does not have are passed over.
    if (item < 0 || item >= static_cast<int64_t>(flags.size())) continue;
    flags[static_cast<size_t>(item)] &= static_cast<uint8_t>(~ModelRenderItems::ColourCurrentBit);
  }
}

}  // namespace

void ModelWalkNode::SetPackedColour(uint32_t colour) {
  if (data != nullptr) data->packedColour = colour;
  InvalidateItems(*this);
}

void ModelWalkNode::SetSecondValue(int32_t value) {
  if (data != nullptr) data->secondValue = value;
  InvalidateItems(*this);
}

ModelWalkNode* ModelNodeWalk::At(int32_t index) const {
  // Only negative indices, such as the -1 of an absent link, become null; others must lie within
  // the array.
  if (index < 0) return nullptr;
  if (nodeTable != nullptr) return (*nodeTable)[index];
  return nodeArray != nullptr ? &(*nodeArray)[index] : nullptr;
}

void ModelNodeWalk::Next() {
  if (current == nullptr) return;
  if (skipChildren == 0 && current->firstChild != -1) {
    current = At(current->firstChild);
    return;
  }
  // The skip request lasts for one step: it is cleared here, before climbing.
  skipChildren = 0;
  for (;;) {
    // Tested before the siblings, so the walk never leaves through the root's own sibling link.
    if (current == root) {
      current = nullptr;
      return;
    }
    ModelWalkNode* parent = At(current->parent);
    if (parent == nullptr) {  // a node outside any subtree of the root: the walk ends
      current = nullptr;
      return;
    }
    // In a ring of children 4 and 7, node 7 links back to 4, the parent's first child, so the walk
    // climbs instead of repeating 4.
    if (current->nextSibling != parent->firstChild) {
      current = At(current->nextSibling);
      return;
    }
    current = parent;
  }
}

}  // namespace engine
