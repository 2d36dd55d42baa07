#pragma once
// Keyed tables of items: each item names an indexed asset and places it. An
// item is stored as three parts, each under its own lead; in the documents
// the three parts share one table or object. A new node-tree entry that
// starts from a sibling copies the sibling's item, the asset by its path
// alone.
#include <cstdint>

#include "effects/records/asset_refs.h"
#include "effects/records/effect_values.h"
#include "effects/records/keyed_tables.h"

namespace engine {

struct ItemSwitch {
  static constexpr uint32_t TypeHash = 0x2f47cf5au;
  bool enabled = true;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("enabled", self.enabled);
  }
};

struct ItemPlacement {
  static constexpr uint32_t TypeHash = 0x90732c82u;
  IndexedAssetRef asset;
  Float3 offset = DefaultModuleVector;
  Float3 direction = DefaultModuleVector;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("asset", self.asset);
    v("offset", self.offset);
    v("direction", self.direction);
  }
};

struct ItemShape {
  static constexpr uint32_t TypeHash = 0x8128111du;
  bool attached = false;
  Float3 rotation{0.0f, 0.0f, 0.0f};
  Float3 scale{1.0f, 1.0f, 1.0f};
  float weight = 1.0f;
  float delay = 0.0f;
  bool firstOption = false;
  bool secondOption = false;
  bool thirdOption = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("attached", self.attached);
    v("rotation", self.rotation);
    v("scale", self.scale);
    v("weight", self.weight);
    v("delay", self.delay);
    v("firstOption", self.firstOption);
    v("secondOption", self.secondOption);
    v("thirdOption", self.thirdOption);
  }
};

// No lead of its own: the three parts follow one another.
struct TableItem {
  static constexpr bool IsComposite = true;
  static constexpr uint32_t TypeHash = NoTypeHash;
  ItemSwitch head;
  ItemPlacement placement;
  ItemShape shape;
  template <class Self, class V>
  static void Bases(Self& self, V& v) {
    v(self.head);
    v(self.placement);
    v(self.shape);
  }
};

using ItemTable = KeyedTable<TableItem>;

}  // namespace engine
