/*
 * Keeps one process-wide table of materials and attaches counted attribute records to nodes. A
 * material id is its position in the table, and a draw item points straight at the one-layer
 * material inside an entry, so nodes change material by swapping pointers. Each attribute class
 * takes a numeric type id on first use, and a node's block finds its records by that id. The node
 * methods resolve ids through the table before they touch a draw item, so an unknown id changes
 * nothing.
 */
#include "core/scene/scene_materials.h"

#include <deque>
#include <new>
#include <utility>

#include "core/scene/model_instance.h"
#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

namespace {

// Entries keep their address (draw items point at their one-layer material).
std::deque<MaterialEntry>& Table() {
  // Allocated once and never deleted, so entries stay readable while other static objects are
  // destroyed at exit.
  static std::deque<MaterialEntry>* table = new std::deque<MaterialEntry>();
  return *table;
}

}  // namespace

uint32_t MaterialLibrary::Add(std::string_view name, uint32_t parameterId) {
  // Names are unique: adding a known name returns its id and leaves the parameterId stored first
  // unchanged.
  const uint32_t found = FindId(name);
  if (found != NoMaterialId) return found;
  const uint32_t id = static_cast<uint32_t>(Table().size());
  MaterialEntry& entry = Table().emplace_back();
  entry.name = name;
  entry.parameterId = parameterId;
  // The entry's own material lists itself as layer 0; the other three layers stay NoMaterialId,
  // which ends the list.
  entry.single.layers[0] = id;
  return id;
}

uint32_t MaterialLibrary::FindId(std::string_view name) {
  for (size_t i = 0; i < Table().size(); ++i) {
    if (Table()[i].name == name) return static_cast<uint32_t>(i);
  }
  return NoMaterialId;
}

const MaterialEntry* MaterialLibrary::Entry(uint32_t id) {
  // Tested before masking, because the mask would turn NoMaterialId into the ordinary index
  // 0xffffff.
  if (id == NoMaterialId) return nullptr;
  const uint32_t index = id & MaterialIndexMask;
  return index < Table().size() ? &Table()[index] : nullptr;
}

EngineString MaterialLibrary::SurfaceName(uint32_t entry) {
  const MaterialEntry* material = Entry(entry & MaterialIndexMask);
  return material != nullptr ? material->name : EngineString();
}

Mutex& MaterialLibrary::Lock() {
  static Mutex* mutex = new Mutex();
  return *mutex;
}

// Destroys the entries, so pointers from Entry and draw items set to an entry's material must not
// be used afterwards; ids start again at 0.
void MaterialLibrary::Clear() { Table().clear(); }

bool MaterialLibrary::SetKind(uint32_t id, int32_t kind, uint32_t resourceId,
                              std::shared_ptr<const SurfaceMaterialParameters> parameters) {
  if (id == NoMaterialId || (id & MaterialIndexMask) >= Table().size()) return false;
  MaterialEntry& entry = Table()[id & MaterialIndexMask];
  entry.kind = kind;
  entry.resourceId = resourceId;
  entry.surface = std::move(parameters);
  return true;
}

bool MaterialLibrary::SetFlags(uint32_t id, uint32_t flags) {
  if (id == NoMaterialId || (id & MaterialIndexMask) >= Table().size()) return false;
  Table()[id & MaterialIndexMask].flags = flags;
  return true;
}

int32_t GetAttributeTypeId(NodeAttributeClass kind) {
  // One once-only id per class; concurrent first calls agree.
  static int32_t ids[NodeAttributeClassCount];
  static int32_t states[NodeAttributeClassCount];
  const auto k = static_cast<size_t>(kind);
  if (k >= NodeAttributeClassCount) return -1;
  // State 0 is untaken, 1 is being taken and 2 is ready; the id may be read only after 2 is seen.
  if (AtomicLoad(&states[k]) == 2) return ids[k];
  // Only the caller that moves the state from 0 to 1 allocates; the others wait below for 2.
  if (AtomicCompareExchange(&states[k], 1, 0) == 0) {
    ids[k] = AllocateTypeId();
    AtomicStore(&states[k], 2);
    return ids[k];
  }
  int32_t spins = 0;
  while (AtomicLoad(&states[k]) != 2) SpinWaitRound(&spins);
  return ids[k];
}

void NodeAttribute::Release(NodeAttribute* record) {
  // A record starts with a count of 1 for its creator, so the Release that matches the last AddRef
  // or the creation deletes it.
  if (record != nullptr && --record->count_ <= 0) delete record;
}

NodeAttributeBlock::~NodeAttributeBlock() {
  for (Slot& slot : slots_) NodeAttribute::Release(slot.record);
}

NodeAttribute* NodeAttributeBlock::Find(int32_t typeId) const {
  for (int32_t i = 0; i < used_; ++i) {
    if (slots_[i].typeId == typeId) return slots_[i].record;
  }
  return nullptr;
}

// A full block still has room for an id that already owns a slot, since Put can fill that slot
// without a new one.
bool NodeAttributeBlock::HasRoomFor(int32_t typeId) const {
  for (int32_t i = 0; i < used_; ++i) {
    if (slots_[i].typeId == typeId) return true;
  }
  return used_ < Capacity;
}

// A slot of the id left empty by a failed creation takes the record; else
// it goes after the last used slot.
bool NodeAttributeBlock::Put(int32_t typeId, NodeAttribute* record) {
  for (int32_t i = 0; i < used_; ++i) {
    if (slots_[i].typeId == typeId) {
      // A second record for the same id is refused and stays with the caller, which has to release
      // it.
      if (slots_[i].record != nullptr) return false;
      slots_[i].record = record;
      return true;
    }
  }
  if (used_ >= Capacity) return false;
  slots_[used_].typeId = typeId;
  slots_[used_].record = record;
  ++used_;
  return true;
}

int32_t NodeAttributeBlock::Count() const {
  int32_t n = 0;
  for (int32_t i = 0; i < used_; ++i) n += slots_[i].record != nullptr ? 1 : 0;
  return n;
}

bool SceneNode::HasMaterial(std::string_view material, uint32_t parameterId) {
  for (int32_t j = 0; j < itemCount; ++j) {
    const SceneMaterial* m = GetItemMaterial(j);
    if (m == nullptr) continue;
    for (uint32_t layer : m->layers) {
      if (layer == NoMaterialId) break;
      const MaterialEntry* entry = MaterialLibrary::Entry(layer);
      if (entry != nullptr && entry->name == material && entry->parameterId == parameterId) return true;
    }
  }
  return false;
}

void SceneNode::SetMaterial(uint32_t id) {
  const MaterialEntry* entry = MaterialLibrary::Entry(id);
  if (entry == nullptr) return;
  for (int32_t j = 0; j < itemCount; ++j) {
    // Every item shares the entry's material; `original` is left alone so that ResetMaterial can
    // go back to it.
    if (DrawItem* item = Item(j)) item->material = &entry->single;
  }
}

void SceneNode::ResetMaterial() {
  for (int32_t j = 0; j < itemCount; ++j) {
    if (DrawItem* item = Item(j)) item->material = item->original;
  }
}

void SceneNode::ReplaceMaterial(std::string_view from, uint32_t to) {
  const MaterialEntry* target = MaterialLibrary::Entry(to);
  if (target == nullptr) return;
  for (int32_t j = 0; j < itemCount; ++j) {
    DrawItem* item = Item(j);
    if (item == nullptr || item->material == nullptr) continue;
    // Only the first layer's name is compared, but a match replaces all the item's layers with the
    // single target layer.
    const MaterialEntry* first = MaterialLibrary::Entry(item->material->layers[0]);
    if (first != nullptr && first->name == from) item->material = &target->single;
  }
}

void SceneNode::SetMaterialOption(uint32_t id, bool value) {
  for (NodeMaterialOption& option : materialOptions) {
    if (option.id == id) {
      option.value = value;
      return;
    }
  }
  materialOptions.push_back({id, value});
}

}  // namespace engine
