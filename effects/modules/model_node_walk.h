#pragma once
// A pre-order walk over the subtree of a model node, and the two per-node
// value setters that make the node's render items pick the value up. Nodes
// link parent, first child and next sibling by index; the siblings of a
// parent form a ring (the last one's next is the parent's first child).
#include <cstdint>
#include <vector>

namespace engine {

// The render items of a model instance: bit 3 of an item's flags says its
// cached colour values are current.
struct ModelRenderItems {
  static constexpr uint8_t ColourCurrentBit = 0x08;
  std::vector<uint8_t> flags;
};

struct ModelNodeData {
  int32_t firstItem = 0;
  int32_t itemCount = 0;
  uint32_t packedColour = 0xffffffffu;  // alpha in the top byte, then red, green, blue
  int32_t secondValue = 0;
};

struct ModelWalkNode {
  // Nodes with either flag leave their render items alone.
  static constexpr uint32_t KeepItemsFlags = 0x4400000u;
  ModelRenderItems* model = nullptr;
  uint32_t flags = 0;
  int16_t parent = -1;
  int16_t nextSibling = -1;
  int16_t firstChild = -1;
  ModelNodeData* data = nullptr;

  // Each stores the value first, then clears bit 3 of the node's items.
  void SetPackedColour(uint32_t colour);
  void SetSecondValue(int32_t value);
};

struct ModelNodeWalk {
  ModelWalkNode* root = nullptr;
  ModelWalkNode* current = nullptr;
  // Index i names entry i of *nodeTable when set, else node i of *nodeArray.
  ModelWalkNode* const* const* nodeTable = nullptr;
  ModelWalkNode* const* nodeArray = nullptr;
  uint8_t skipChildren = 0;

  // The next node of the subtree in pre-order; null after the last.
  void Next();

 private:
  ModelWalkNode* At(int32_t index) const;
};

}  // namespace engine
