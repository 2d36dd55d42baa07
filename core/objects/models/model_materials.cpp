// The model object's render attributes, materials, material parameters,
// saved draw-item states and node groups.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "script/binding/thunk.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

constexpr LogSite kMaskNodeSite(5, "objects", "no node '{}' to set attributes on");
constexpr LogSite kGroupNodeSite(5, "objects", "no node '{}' for a node group");
constexpr const char* kGroupNodeError = "a node group names a node the model does not have";
constexpr LogSite kGroupKindSite(5, "objects", "node group kind {} for '{}' is outside 0 to 6");
constexpr const char* kGroupKindError = "node group kinds are 0 to 6";
constexpr int32_t kMaxGroupKind = 6;

// Hide-word bits consulted by material changes.
constexpr uint32_t kMaterialHiddenBit = 0x100000;
constexpr uint32_t kMaterialLockedBit = 0x20000;
// State word: the node's materials are current.
constexpr uint32_t kMaterialsCurrent = 0x100;
// Change word: nodes whose mesh colour is fixed.
constexpr uint64_t kColourLockMask = 0x400;
constexpr const char* kDefaultHashText = "default";

// Installed from outside through SetNodeGroupFactory; while it is null, the group functions below
// return false.
NodeGroupFactory g_groupFactory = nullptr;
ENGINE_HOOK_SLOT(NodeGroupFactory, "texture requests", g_groupFactory != nullptr);

// Clears `bit` in the flag byte of each draw item of the node's mesh, unless
// the node is excluded from refreshes.
template <class T>
T* NodeRecord(SceneNodeTree& tree, SceneNode* node) {
  NodeAttributeBlock* block = tree.GetNodeAt(node->index, true);
  return block != nullptr ? block->Get<T>(true) : nullptr;
}

// A colour channel: truncated toward zero into 0..255 (NaN is 0).
uint32_t ColourByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(v);
}

float ClampColour(float v) {
  // Written as a negated comparison so that NaN, which fails each comparison, also becomes 0
  // instead of reaching a material.
  if (!(v > 0.0f)) return 0.0f;
  return v > ModelObject::ColourMaximum ? ModelObject::ColourMaximum : v;
}

bool LessByName(const ModelObject::ParameterSlotList& a, std::string_view b) {
  return a.name.View() < b;  // byte-wise, as unsigned bytes
}

// Binary search, so the lists must be sorted in the byte order LessByName uses, as
// BindMaterialParameters leaves them. lower_bound yields the first entry not less than the name,
// which may be a later name, hence the equality test. The pointer holds until the lists are next
// rebuilt.
const ModelObject::ParameterSlotList* FindSlots(const std::vector<ModelObject::ParameterSlotList>& lists,
                                                std::string_view name) {
  auto it = std::lower_bound(lists.begin(), lists.end(), name, LessByName);
  return it != lists.end() && it->name.View() == name ? &*it : nullptr;
}

}  // namespace

void SetNodeGroupFactory(NodeGroupFactory factory) { g_groupFactory = factory; }
NodeGroupFactory GetNodeGroupFactory() { return g_groupFactory; }

// Empty text is hashed as the word default, so an empty parameter name and the literal name
// default select the same parameter id.
uint32_t HashStringOrDefault(const EngineString& text) {
  const std::string_view view = text.Empty() ? std::string_view(kDefaultHashText) : text.View();
  return HashData(0, view.data(), view.size());
}

// ---- attributes ------------------------------------------------------------------

void ModelObject::MarkMeshNodes() {
  if (model == nullptr) return;
  ForEachNodeInSubtree(RootNode(), [&](SceneNode* node) {
    if (node->hasMesh && NodeRecord<NodeMarkerAttribute>(model->Nodes(), node) != nullptr)
      InvalidateNodeItems(node, DrawItem::AttributesCurrent);
  });
}

void ModelObject::MarkModel() {
  if (model != nullptr) model->Attributes().Get<ModelMarkerAttribute>(true);
}

// Applies to the named node and everything below it, but nodes without a mesh are passed over.
// Items are invalidated where the mask was stored, so their attributes no longer count as current.
void ModelObject::SetNodeMask(const EngineString& name, int32_t mask) {
  if (model == nullptr) return;
  SceneNode* start = FindNode(name);
  if (start == nullptr) {
    kMaskNodeSite.Log({name.View()});
    return;
  }
  ForEachNodeInSubtree(start, [&](SceneNode* node) {
    if (!node->hasMesh) return;
    if (auto* record = NodeRecord<NodeMaskAttribute>(model->Nodes(), node)) {
      record->mask = mask;
      InvalidateNodeItems(node, DrawItem::AttributesCurrent);
    }
  });
}

void ModelObject::SetNodeMaskBits(const EngineString& name, const int32_t* bits, int32_t count) {
  uint32_t mask = 0;
  // Each number is a bit position taken modulo 32: positions 0 and 3 give 1 | 8 = 9, and 35 would
  // set bit 3 again. The unsigned cast keeps the shift in range for negative numbers too. An empty
  // list gives mask 0.
  for (int32_t i = 0; i < count; ++i) mask |= 1u << (static_cast<uint32_t>(bits[i]) & 31u);
  SetNodeMask(name, static_cast<int32_t>(mask));
}

void ModelObject::SetNodeMaskExcept(const EngineString& name, const int32_t* bits, int32_t count) {
  uint32_t mask = 0xffffffffu;
  // Starts from all ones and clears the listed positions: 0 and 3 leave 0xfffffff6. An empty list
  // leaves each bit set.
  for (int32_t i = 0; i < count; ++i) mask &= ~(1u << (static_cast<uint32_t>(bits[i]) & 31u));
  SetNodeMask(name, static_cast<int32_t>(mask));
}

void ModelObject::SetNodeFlagAttribute(const EngineString& name, bool value) {
  if (model == nullptr) return;
  SceneNode* node = FindNode(name);
  if (node == nullptr) {
    kMaskNodeSite.Log({name.View()});
    return;
  }
  if (!node->hasMesh) return;
  if (auto* record = NodeRecord<NodeFlagAttribute>(model->Nodes(), node)) {
    record->value = value ? 1 : 0;
    InvalidateNodeItems(node, DrawItem::AttributesCurrent);
  }
}

void ModelObject::SetMeshColour(float a, float b, float c, float d) {
  if (model == nullptr) return;
  // The fourth argument takes the top byte, followed by the first three in order: (255, 128, 0,
  // 255) packs to 0xFFFF8000. Each channel is already limited to 0..255, so none can spill into
  // its neighbour.
  const uint32_t colour = ColourByte(d) << 24 | ColourByte(a) << 16 | ColourByte(b) << 8 | ColourByte(c);
  ForEachNodeInSubtree(RootNode(), [&](SceneNode* node) {
    if (node->hasMesh && (node->changeWord & kColourLockMask) == 0) SetNodePackedColour(node, colour);
  });
}

void ModelObject::SetMaterialScalar(const EngineString& material, const EngineString& parameter, int32_t index,
                                    float value) {
  if (model == nullptr) return;
  const uint32_t id = HashStringOrDefault(parameter);
  ForEachNodeInSubtree(RootNode(), [&](SceneNode* node) {
    // A node qualifies through its material name and the hashed parameter name together. An index
    // outside 0..3 then leaves the record's four values alone.
    if (!node->hasMesh || !node->HasMaterial(material.View(), id)) return;
    auto* record = NodeRecord<NodeScalarAttribute>(model->Nodes(), node);
    if (record != nullptr && index >= 0 && index < 4) record->values[index] = value;
  });
}

void ModelObject::SetMaterialVector(const EngineString& material, const EngineString& parameter, int32_t index,
                                    float x, float y, float z, float w) {
  if (model == nullptr) return;
  const uint32_t id = HashStringOrDefault(parameter);
  ForEachNodeInSubtree(RootNode(), [&](SceneNode* node) {
    if (!node->hasMesh || !node->HasMaterial(material.View(), id)) return;
    auto* record = NodeRecord<NodeVectorAttribute>(model->Nodes(), node);
    if (record == nullptr || index < 0 || index >= 4) return;
    std::unique_ptr<float[]>& block = record->blocks[index];
    // Blocks are allocated at first use and owned by the record. A failed allocation skips this
    // node and the walk goes on.
    if (block == nullptr) block.reset(new (std::nothrow) float[4]{});
    if (block == nullptr) return;
    block[0] = ClampColour(x);
    block[1] = ClampColour(y);
    block[2] = ClampColour(z);
    block[3] = ClampColour(w);
  });
}

void ModelObject::SetMaterialLevel(const EngineString& material, const EngineString& parameter, int32_t level) {
  if (model == nullptr) return;
  const uint32_t id = HashStringOrDefault(parameter);
  ForEachNodeInSubtree(RootNode(), [&](SceneNode* node) {
    if (!node->hasMesh) return;
    // The record belongs to the node and not to the item, so the first item whose first layer
    // matches settles it and ends the search. The stored level is capped at MaxLevel.
    for (int32_t j = 0; j < node->itemCount; ++j) {
      const SceneMaterial* m = node->GetItemMaterial(j);
      const MaterialEntry* entry = m != nullptr ? MaterialLibrary::Entry(m->layers[0]) : nullptr;
      if (entry == nullptr || entry->name != material.View() || entry->parameterId != id) continue;
      if (auto* record = NodeRecord<NodeLevelAttribute>(model->Nodes(), node)) record->level = std::min(level, MaxLevel);
      break;
    }
    // Done for each mesh node, whether or not one of its items matched.
    InvalidateNodeItems(node, DrawItem::LevelCurrent);
  });
}

// ---- materials -------------------------------------------------------------------

void ModelObject::SetNodeMaterial(const EngineString& material, const EngineString& nodeName, bool recursive,
                                  bool includeHidden) {
  if (model == nullptr) return;
  // An empty node name means the whole model, starting at the root.
  SceneNode* start = nodeName.Empty() ? RootNode() : FindNode(nodeName);
  if (start == nullptr) return;
  if (material.Empty()) {
    ForEachNode(start, recursive, [](SceneNode* node) { node->ResetMaterial(); });
    start->SetStateFlags(kMaterialsCurrent, false);
    return;
  }
  const uint32_t id = MaterialLibrary::FindId(material.View());
  // includeHidden lets hidden nodes through, but a locked node is refused either way.
  auto qualifies = [&](const SceneNode* node) {
    return (includeHidden || (node->hideWord & kMaterialHiddenBit) == 0) && (node->hideWord & kMaterialLockedBit) == 0;
  };
  ForEachNode(start, recursive, [&](SceneNode* node) {
    if (qualifies(node)) node->SetMaterial(id);
    node->SetStateFlags(kMaterialsCurrent, false);
  });
}

void ModelObject::ReplaceNodeMaterial(const EngineString& first, const EngineString& second,
                                      const EngineString& nodeName, bool recursive) {
  if (model == nullptr) return;
  SceneNode* start = nodeName.Empty() ? RootNode() : FindNode(nodeName);
  // A named node must carry a mesh to be a starting point; the root, chosen by an empty name, is
  // exempt from that.
  if (start == nullptr || (!nodeName.Empty() && !start->hasMesh)) return;
  const uint32_t to = second.Empty() ? NoMaterialId : MaterialLibrary::FindId(second.View());
  ForEachNode(start, recursive, [&](SceneNode* node) {
    // With no replacement given, each visited node is reset, whatever material it has, and first
    // is not consulted.
    if (second.Empty()) {
      node->ResetMaterial();
    } else {
      node->ReplaceMaterial(first.View(), to);
    }
  });
  start->SetStateFlags(kMaterialsCurrent, false);
}

void ModelObject::SetNodeMaterialOption(const EngineString& nodeName, EngineString option, bool value,
                                        bool recursive) {
  if (model == nullptr) return;
  SceneNode* start = nodeName.Empty() ? RootNode() : FindNode(nodeName);
  if (start == nullptr) return;
  // Held from the lookup to the end of the walk, so no other holder of the library's lock can run
  // between finding the id and setting the option on the nodes.
  MutexLock lock(MaterialLibrary::Lock());
  const uint32_t id = MaterialLibrary::FindId(option.View());
  ForEachNode(start, recursive, [&](SceneNode* node) {
    if (node->hasMesh) node->SetMaterialOption(id, value);
    node->SetStateFlags(kMaterialsCurrent, false);
  });
}

void ModelObject::SaveItemStates() {
  // A second save before a restore is ignored, so the first snapshot, taken before later changes,
  // is the one that comes back.
  if (model == nullptr || savedItemStates.Count() > 0) return;
  SceneNodeTree& tree = model->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    SceneNode* node = tree.At(i);
    if (!node->HasItems()) continue;
    std::vector<void*> pointers(static_cast<size_t>(node->itemCount));
    // Just the material pointers are saved, in item order; the materials are neither copied nor
    // owned, so they must outlive the snapshot.
    for (int32_t j = 0; j < node->itemCount; ++j) pointers[static_cast<size_t>(j)] = const_cast<SceneMaterial*>(node->Item(j)->material);
    // RestoreItemStates builds its key through the same casts; changing one side alone would make
    // the lookup miss.
    savedItemStates.InsertOrAssign(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(node->index))), pointers);
  }
}

void ModelObject::RestoreItemStates() {
  if (model == nullptr || savedItemStates.Count() == 0) return;
  SceneNodeTree& tree = model->Nodes();
  bool restored = false;
  for (int32_t i = 0; i < tree.Count(); ++i) {
    SceneNode* node = tree.At(i);
    if (!node->HasItems()) continue;
    const std::vector<void*>* saved =
        savedItemStates.FindValue(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(node->index))));
    // A mesh whose item count changed keeps its current materials.
    if (saved == nullptr || saved->size() != static_cast<size_t>(node->itemCount)) continue;
    for (int32_t j = 0; j < node->itemCount; ++j) {
      DrawItem* item = node->Item(j);
      item->material = static_cast<const SceneMaterial*>((*saved)[static_cast<size_t>(j)]);
      item->flags = static_cast<uint8_t>((item->flags & ~DrawItem::ColourCurrent) | DrawItem::Restored);
    }
    restored = true;
  }
  if (restored) {
    if (SceneNode* root = RootNode()) root->SetStateFlags(kMaterialsCurrent, false);
  }
  // Emptied even when nodes were skipped, so the next SaveItemStates can take a new snapshot.
  savedItemStates.ClearKeepBuckets();
}

std::vector<EngineString> ModelObject::GetMaterialNames() const {
  std::vector<EngineString> names;
  if (model == nullptr) return names;
  ForEachNodeInSubtree(RootNode(), [&](SceneNode* node) {
    if (!node->hasMesh) return;
    for (int32_t j = 0; j < node->itemCount; ++j) {
      const SceneMaterial* m = node->GetItemMaterial(j);
      if (m == nullptr) continue;
      for (uint32_t layer : m->layers) {
        // The first NoMaterialId ends the layers; anything after it is not read.
        if (layer == NoMaterialId) break;
        const MaterialEntry* entry = MaterialLibrary::Entry(layer);
        if (entry == nullptr || entry->name.Empty()) continue;
        const bool listed = std::any_of(names.begin(), names.end(),
                                        [&](const EngineString& n) { return n.View() == entry->name.View(); });
        if (!listed) names.push_back(entry->name);
      }
    }
  });
  return names;
}

// ---- material parameters --------------------------------------------------------------

void ModelObject::BindMaterialParameters(const std::vector<ParameterGroup>& floatGroups,
                                         const std::vector<ParameterGroup>& vectorGroups) {
  // Rebuilds one slot list per group from scratch. For each binding it finds the item's parameter
  // block, writes the binding's initial value there and records the address, so that
  // SetMaterialParameter can later write by name without walking nodes. The addresses are raw
  // pointers into blocks the items hold; they must be bound again if those blocks move or go away.
  auto bind = [&](const std::vector<ParameterGroup>& groups, std::vector<ParameterSlotList>& slots) {
    slots.clear();
    slots.resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      slots[g].name = groups[g].name;
      SceneNode* node = nullptr;
      DrawItem* item = nullptr;
      int32_t lastNode = -2;
      int32_t lastItem = -2;
      for (const ParameterBinding& binding : groups[g].bindings) {
        // Consecutive bindings on one item share a single lookup. A new node also resets the
        // remembered item, because item 0 of another node is a different item.
        if (binding.node != lastNode) {
          node = model != nullptr ? model->Nodes().At(binding.node) : nullptr;
          lastNode = binding.node;
          lastItem = -2;
        }
        if (binding.item != lastItem) {
          item = node != nullptr ? node->Item(binding.item) : nullptr;
          lastItem = binding.item;
        }
        if (item == nullptr || binding.value == nullptr) continue;
        uint8_t* block = item->GetBlock(binding.value->block);
        const size_t bytes = binding.kind == 2 ? 16 : 4;
        // The whole value must lie inside the block, not just its start: a 16-byte value at offset
        // 8 needs 24 bytes.
        if (block == nullptr || binding.value->offset + bytes > DrawItem::BlockBytes) continue;
        uint8_t* address = block + binding.value->offset;
        for (int32_t r = 0; r < binding.repeat; ++r) {
          std::memcpy(address, binding.value->value, bytes);
          slots[g].addresses.push_back(address);
        }
        if (binding.repeat > 0) item->flags |= DrawItem::ParametersBound;
      }
    }
    // FindSlots searches by name and needs this order. The stable sort keeps groups of equal name
    // in their given order, so the lookup finds the first of them.
    std::stable_sort(slots.begin(), slots.end(),
                     [](const ParameterSlotList& a, const ParameterSlotList& b) { return a.name.View() < b.name.View(); });
  };
  bind(floatGroups, floatParameterSlots);
  bind(vectorGroups, vectorParameterSlots);
}

// Writes the value into each address bound under the name. memcpy is used because the blocks are
// byte arrays with no promise of float alignment. An unknown name writes nothing, but the model is
// still marked as changed.
void ModelObject::SetMaterialParameter(const EngineString& name, float value) {
  if (const ParameterSlotList* slots = FindSlots(floatParameterSlots, name.View())) {
    for (uint8_t* address : slots->addresses) std::memcpy(address, &value, sizeof value);
  }
  if (model != nullptr) model->MarkMaterialsChanged();
}

void ModelObject::SetMaterialParameterVector(const EngineString& name, const float value[4]) {
  if (const ParameterSlotList* slots = FindSlots(vectorParameterSlots, name.View())) {
    const float scaled[4] = {value[0] * ColourScale, value[1] * ColourScale, value[2] * ColourScale,
                             value[3] * ColourScale};
    for (uint8_t* address : slots->addresses) std::memcpy(address, scaled, sizeof scaled);
  }
  if (model != nullptr) model->MarkMaterialsChanged();
}

// ---- node groups ----------------------------------------------------------------------

bool ModelObject::CreateModelNodeGroup(ScriptRef* out, int32_t kind, std::string_view groupName) {
  if (model == nullptr) return false;
  // The vector lives just for this call, so the factory must copy any node pointers it wants to
  // keep.
  const std::vector<SceneNode*> nodes = model->Nodes().Subtree(RootNode());
  return g_groupFactory != nullptr &&
         g_groupFactory(out, nodes.data(), static_cast<int32_t>(nodes.size()), kind, groupName);
}

bool ModelObject::CreateNodeGroup(ScriptRef* out, const EngineString& name, bool recursive, int32_t kind,
                                  std::string_view groupName) {
  return CreateNodesGroup(out, &name, 1, recursive, kind, groupName);
}

bool ModelObject::CreateNodesGroup(ScriptRef* out, const EngineString* names, int32_t count, bool recursive,
                                   int32_t kind, std::string_view groupName) {
  std::vector<SceneNode*> nodes;
  for (int32_t i = 0; i < count; ++i) {
    SceneNode* node = FindNode(names[i]);
    // A missing name raises a script error but does not end the loop; the group is made from the
    // names that were found.
    if (node == nullptr) {
      kGroupNodeSite.Log({names[i].View()});
      RaiseScriptError(GetScriptVm(), kGroupNodeError);
      continue;
    }
    if (!recursive) {
      nodes.push_back(node);
      continue;
    }
    ForEachNodeInSubtree(node, [&](SceneNode* n) {
      // Subtrees can overlap, as when a parent and its child are both named, so a node already
      // collected is not added again. The non-recursive branch makes no such test, and a repeated
      // name is listed twice.
      if (std::find(nodes.begin(), nodes.end(), n) == nodes.end()) nodes.push_back(n);
    });
  }
  if (kind > kMaxGroupKind) {
    const std::string text = std::to_string(kind);
    kGroupKindSite.Log({text, count > 0 ? names[0].View() : std::string_view()});
    RaiseScriptError(GetScriptVm(), kGroupKindError);
  }
  return g_groupFactory != nullptr && g_groupFactory(out, nodes.data(), static_cast<int32_t>(nodes.size()), kind, groupName);
}

}  // namespace engine
