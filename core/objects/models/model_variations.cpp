/*
 * Picks and shows parts of a model by weighted random choice from a tree of named groups, which is
 * read from a text document on first lookup. Applying a variation hides the mesh nodes, seeds the
 * random source from the instance's position, walks the group tree to unhide and move the chosen
 * nodes, and then builds the link group. The global catalogue holds the groups, the offsets and
 * one index of node lists per model resource, and the part creates that index before it applies
 * anything. Groups cache node numbers under the address of an index, so those entries must go
 * before the index is freed.
 */
#include "core/objects/models/model_variations.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/objects/message_handlers.h"
#include "core/objects/models/model_object.h"
#include "core/objects/descriptor_refs.h"
#include "core/objects/object_registries.h"
#include "core/objects/typed_records.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "core/scene/scene.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr const char* kGroupsKey = "groups";
constexpr const char* kOffsetsKey = "offsets";
constexpr const char* kModeKey = "choice";
constexpr const char* kWeightKey = "weight";
// The one value of the "choice" key that picks a single child by weight; with another value the
// children are rolled independently.
constexpr int32_t kExclusiveMode = 1;

constexpr LogSite kTooDeepSite(4, "objects", "variation group '{}' nests deeper than the limit; its children are left out");
constexpr LogSite kBadDocumentSite(4, "objects", "the variation document '{}' is missing or malformed");
constexpr LogSite kPreviewSite(3, "objects", "previewing a variation");
constexpr LogSite kPreviewKeptSite(4, "objects", "a preview is already saved; keeping it");
constexpr LogSite kSavingSite(3, "objects", "saving the node states");
constexpr LogSite kPreviewedSite(3, "objects", "variation previewed");
constexpr LogSite kRestoreSite(3, "objects", "restoring the node states");
constexpr LogSite kNothingSavedSite(5, "objects", "no node states are saved");
constexpr LogSite kRestoredSite(3, "objects", "node states restored");

ModelVariationCatalogue* g_catalogue = nullptr;
// The string is allocated once and not deleted, so it stays usable while other static objects are
// being destroyed.
std::string& DocumentPath() {
  static std::string* path = new std::string("data/model_variations.txt");
  return *path;
}

// Release hook with a plain function signature, so it reaches the catalogue through the global
// pointer and does nothing when there is none.
void RemoveFromGlobal(const ModelResource* resource) {
  if (g_catalogue != nullptr) g_catalogue->RemoveIndex(resource);
}

// Reserved keys of a group table are not children.
bool IsGroupSetting(std::string_view key) { return key == kModeKey || key == kWeightKey; }

// Cache keys are bare index addresses. An entry left behind could match a later index allocated at
// the same address and give a node number of the wrong model. Removing keeps the remaining order,
// which the binary search in CachedNode needs.
void DropCacheEntries(VariationGroup* group, const ModelPartIndex* index) {
  auto& cache = group->nodeCache;
  cache.erase(std::remove_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == index; }), cache.end());
  for (auto& child : group->children) DropCacheEntries(child.get(), index);
}

std::vector<SceneNode*> MeshNodes(ModelInstance* instance) {
  std::vector<SceneNode*> out;
  SceneNodeTree& tree = instance->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    if (tree.At(i)->hasMesh) out.push_back(tree.At(i));
  }
  return out;
}

}  // namespace

// ---- small helpers -----------------------------------------------------------------

uint32_t HashVector3(const Float3& v) {
  // The raw bytes of the three floats are hashed, so there is no tolerance: a slightly different
  // position gives different input, and so do 0.0 and -0.0, although they compare equal.
  const float values[3] = {v.x, v.y, v.z};
  return HashData(0, values, sizeof values);
}

// Appends to the output in link order and takes each node once. With links to nodes 4, 9 and 4 on
// an instance of 8 nodes, only a single 4 is added. A null instance leaves the output as it was.
void CollectLinkedNodes(ModelInstance* instance, const std::vector<NodeLink>& links, std::vector<int16_t>* out) {
  if (instance == nullptr) return;
  const int32_t count = instance->Nodes().Count();
  // One bit per node of this instance; indices outside it are skipped.
  std::vector<bool> seen(static_cast<size_t>(count), false);
  for (const NodeLink& link : links) {
    if (link.node < 0 || link.node >= count || seen[static_cast<size_t>(link.node)]) continue;
    seen[static_cast<size_t>(link.node)] = true;
    out->push_back(link.node);
  }
}

// Binary search by index address, which relies on MarkVariationNode inserting in sorted order. The
// returned pointer leads into the vector, so it is good only until the cache next changes.
const int32_t* VariationGroup::CachedNode(const ModelPartIndex* index) const {
  auto it = std::lower_bound(nodeCache.begin(), nodeCache.end(), index,
                             [](const auto& e, const ModelPartIndex* key) { return e.first < key; });
  return it != nodeCache.end() && it->first == index ? &it->second : nullptr;
}

// Both names must match, and the first entry in document order wins when a pair occurs twice.
const AttachmentOffset* AttachmentOffsetList::Find(std::string_view parentNode, std::string_view node) const {
  for (const AttachmentOffset& entry : entries) {
    if (entry.parentNodeName == parentNode && entry.nodeName == node) return &entry;
  }
  return nullptr;
}

// ---- the catalogue ----------------------------------------------------------------------

bool ModelVariationCatalogue::Create() {
  // Repeated calls keep the existing catalogue and do not add the hook again, so callers can call
  // this right before Get() and use the result without a null check.
  if (g_catalogue == nullptr) {
    g_catalogue = new ModelVariationCatalogue();
    AddModelReleaseHook(&RemoveFromGlobal);
  }
  return true;
}

void ModelVariationCatalogue::Destroy() {
  if (g_catalogue == nullptr) return;
  // The hook goes first so that a model released during the teardown cannot call into the
  // catalogue. ClearIndexes must run before the delete because it also clears the bone sets kept
  // on the resources.
  RemoveModelReleaseHook(&RemoveFromGlobal);
  g_catalogue->ClearIndexes();
  delete g_catalogue;
  g_catalogue = nullptr;
}

bool ModelVariationCatalogue::InstallReleaseHook() { return AddModelReleaseHook(&RemoveFromGlobal); }

void ModelVariationCatalogue::ClearGroupsAndHook(ModelVariationCatalogue* catalogue) {
  // The hook is removed even when the catalogue passed in is null.
  RemoveModelReleaseHook(&RemoveFromGlobal);
  if (catalogue != nullptr) catalogue->ClearGroups();
}

ModelVariationCatalogue* ModelVariationCatalogue::Get() { return g_catalogue; }
// Takes effect only for a document that is not loaded yet, since Load returns early once its flag
// is set.
void ModelVariationCatalogue::SetDocumentPath(std::string_view path) { DocumentPath() = std::string(path); }

ModelVariationCatalogue::~ModelVariationCatalogue() = default;

bool ModelVariationCatalogue::Load() {
  if (loaded_) return true;
  // Set before the read, so a missing or malformed document is tried and logged once and not again
  // at each lookup, all of which call Load.
  loaded_ = true;
  std::vector<uint8_t> bytes;
  DocumentNode root;
  DocumentTextError error;
  // The steps run left to right and stop at the first failure: read the bytes, parse them as text,
  // then fill the catalogue. One message covers all three.
  if (!ReadWholeFile(DocumentPath(), &bytes) ||
      !ParseDocumentText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), root, error) ||
      !LoadFromNode(root)) {
    kBadDocumentSite.Log({DocumentPath()});
    return false;
  }
  return true;
}

bool ModelVariationCatalogue::LoadFromNode(const DocumentNode& root) {
  // Also set here, so that content handed in directly is not followed by a load of the document at
  // the first lookup. Groups and offset lists are appended to those already present.
  loaded_ = true;
  if (!IsTableNode(root)) return false;
  const DocumentTable table = root.GetTable();
  const DocumentTable groups = table.GetTable(std::string_view(kGroupsKey));
  for (int32_t i = 0; i < groups.GetCount(); ++i) {
    auto group = std::make_unique<VariationGroup>();
    ReadGroup(group.get(), nullptr, groups.GetKeyAt(i).View(), groups.GetChildAt(i), 0);
    groups_.push_back(std::move(group));
  }
  // Three nested tables, keyed by list name, parent node name and node name, are flattened into
  // one entry per pair of parent and node.
  const DocumentTable offsets = table.GetTable(std::string_view(kOffsetsKey));
  for (int32_t i = 0; i < offsets.GetCount(); ++i) {
    AttachmentOffsetList& list = offsetLists_.emplace_back();
    list.name = offsets.GetKeyAt(i).View();
    const DocumentTable parents = offsets.GetChildAt(i).GetTable();
    for (int32_t p = 0; p < parents.GetCount(); ++p) {
      const DocumentTable nodes = parents.GetChildAt(p).GetTable();
      for (int32_t n = 0; n < nodes.GetCount(); ++n) {
        AttachmentOffset entry;
        entry.parentNodeName = parents.GetKeyAt(p).View();
        entry.nodeName = nodes.GetKeyAt(n).View();
        const DocumentArray values = nodes.GetChildAt(n).GetArray();
        // The array is read in this order: translation, rotation, scale. A shorter array sets only
        // the leading values: three numbers change the translation and leave rotation and scale at
        // their defaults. Numbers after the ninth are ignored.
        float* targets[9] = {&entry.translation.x, &entry.translation.y, &entry.translation.z,
                             &entry.rotation.x,    &entry.rotation.y,    &entry.rotation.z,
                             &entry.scale.x,       &entry.scale.y,       &entry.scale.z};
        // A NaN or infinite number (the text form has both) would reach the
        // node's local matrix: that value keeps its default.
        for (int32_t k = 0; k < 9 && k < values.GetCount(); ++k) {
          float value = 0.0f;
          if (values.GetElement(k).ReadFloat(value) && std::isfinite(value)) *targets[k] = value;
        }
        list.entries.push_back(std::move(entry));
      }
    }
  }
  return true;
}

// Fills one group from its table and recurses into its child tables, with depth 0 for the top
// groups. A group at the depth limit keeps its name, mode and weight but gets no children. The
// callers here ignore the result, so such a group still stays in the tree.
bool ModelVariationCatalogue::ReadGroup(VariationGroup* group, VariationGroup* parent, std::string_view name,
                                        const DocumentNode& node, int32_t depth) {
  group->name = name;
  group->parent = parent;
  const DocumentTable table = node.GetTable();
  // The starting values are an exclusive choice and, below, a weight of 100.
  int32_t mode = kExclusiveMode;
  table.GetChild(std::string_view(kModeKey)).ReadInt(mode);
  group->exclusive = mode == kExclusiveMode;
  int32_t weight = 100;
  table.GetChild(std::string_view(kWeightKey)).ReadInt(weight);
  // A weight below zero would make the running ranges in SelectVariation go backwards, and the
  // upper bound keeps the sum of the children's weights limited.
  group->weight = std::clamp(weight, 0, MaxWeight);
  group->totalWeight = 0;
  if (depth >= MaxGroupDepth) {
    kTooDeepSite.Log({name});
    return false;
  }
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const std::string_view key = table.GetKeyAt(i).View();
    // Entries that are not tables are skipped, so a stray number or text in a group does not
    // become a child.
    if (IsGroupSetting(key) || !IsTableNode(table.GetChildAt(i))) continue;
    // Counts accepted children, so settings and skipped entries do not use up the limit. Tables
    // after it are left out.
    if (static_cast<int32_t>(group->children.size()) >= MaxChildren) break;
    auto child = std::make_unique<VariationGroup>();
    ReadGroup(child.get(), group, key, table.GetChildAt(i), depth + 1);
    // ReadGroup sets the weight before its depth check, so a child cut off at the limit still
    // counts in the total. The total must equal the sum over the stored children, because
    // SelectVariation draws below it.
    group->totalWeight += child->weight;  // at most MaxChildren x MaxWeight
    group->children.push_back(std::move(child));
  }
  return true;
}

// Searches the top-level groups only, not their children, and returns the first one with the name.
// The first call may read the document from disk.
const VariationGroup* ModelVariationCatalogue::FindGroup(std::string_view name) {
  Load();
  for (const auto& group : groups_) {
    if (group->name == name) return group.get();
  }
  return nullptr;
}

const AttachmentOffsetList* ModelVariationCatalogue::FindOffsetList(std::string_view name) {
  Load();
  for (const AttachmentOffsetList& list : offsetLists_) {
    if (list.name == name) return &list;
  }
  return nullptr;
}

int32_t ModelVariationCatalogue::GetGroupCount() {
  Load();
  return static_cast<int32_t>(groups_.size());
}

// The load must come before the range check, or the first call would see an empty list and return
// null for a valid position.
const VariationGroup* ModelVariationCatalogue::GetGroupAt(int32_t index) {
  Load();
  if (index < 0 || index >= static_cast<int32_t>(groups_.size())) return nullptr;
  return groups_[static_cast<size_t>(index)].get();
}

int32_t ModelVariationCatalogue::GlobalGroupCount() { return g_catalogue != nullptr ? g_catalogue->GetGroupCount() : 0; }

const VariationGroup* ModelVariationCatalogue::GlobalGroupAt(int32_t index) {
  return g_catalogue != nullptr ? g_catalogue->GetGroupAt(index) : nullptr;
}

// Looks up without building, so null means that nobody has asked for this model's index yet. The
// vector is sorted by resource address. The index itself is held by a unique_ptr, so its address
// stays the same when other entries are inserted.
ModelPartIndex* ModelVariationCatalogue::FindIndex(const ModelResource* resource) {
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), resource,
                             [](const auto& e, const ModelResource* key) { return e.first < key; });
  return it != indexes_.end() && it->first == resource ? it->second.get() : nullptr;
}

// Does not return null. A null resource also gets an entry, with empty lists, because both
// builders return early on it.
ModelPartIndex* ModelVariationCatalogue::FindOrCreateIndex(const ModelResource* resource) {
  if (ModelPartIndex* found = FindIndex(resource)) return found;
  auto index = std::make_unique<ModelPartIndex>();
  // One entry holds every list of the model, whichever use made it.
  BuildBoneLists(index.get(), resource);
  BuildNodeLinks(index.get(), resource);
  // The insert position is searched anew because FindIndex gives no position back; inserting there
  // keeps the vector sorted for the binary searches.
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), resource,
                             [](const auto& e, const ModelResource* key) { return e.first < key; });
  return indexes_.insert(it, {resource, std::move(index)})->second.get();
}

void ModelVariationCatalogue::EnsureClassified(const ModelResource* resource) {
  if (resource != nullptr && resource->HasSkeleton()) FindOrCreateIndex(resource);
}

void ModelVariationCatalogue::ClearIndexes() {
  for (auto& [resource, index] : indexes_) {
    // Bone sets live on the resource and not in the index. Dropping the index alone would leave
    // them there for the next BuildBoneLists to add to.
    if (resource != nullptr && resource->HasSkeleton()) resource->ClearBoneSets();
    // Must run before the indexes are cleared below, while the addresses used as cache keys still
    // belong to live objects.
    for (auto& group : groups_) DropCacheEntries(group.get(), index.get());
  }
  indexes_.clear();
  indexes_.shrink_to_fit();
}

void ModelVariationCatalogue::ClearGlobalIndexes() {
  if (g_catalogue != nullptr) g_catalogue->ClearIndexes();
}

// Gives false without touching the bits when the model has no index yet; it does not build one.
bool ModelVariationCatalogue::CollectNodeBits(std::vector<bool>* bits, const ModelResource* resource, int32_t selector,
                                              bool skipMarked) {
  const ModelPartIndex* index = FindIndex(resource);
  return index != nullptr && bits != nullptr && index->CollectNodeBits(bits, selector, skipMarked);
}

// The pointer leads into the index's own vector, so it is good only until that index is dropped.
// With no index or no such bones the result is null and the count 0; a longer list is reported as
// INT16_MAX.
const int16_t* ModelVariationCatalogue::GetClass0Bones(const ModelResource* resource, int16_t* count) {
  const ModelPartIndex* index = g_catalogue != nullptr ? g_catalogue->FindIndex(resource) : nullptr;
  const std::vector<int16_t>* bones = index != nullptr ? &index->classBones[0] : nullptr;
  if (count != nullptr) *count = bones != nullptr ? static_cast<int16_t>(std::min<size_t>(bones->size(), INT16_MAX)) : 0;
  return bones != nullptr && !bones->empty() ? bones->data() : nullptr;
}

// Only compares the resource's address and does not read the resource, which is being released
// when the hook calls this. For the same reason the bone sets are left alone here, unlike in
// ClearIndexes. The caches are cleaned before the erase frees the index.
void ModelVariationCatalogue::RemoveIndex(const ModelResource* resource) {
  ModelPartIndex* index = FindIndex(resource);
  if (index == nullptr) return;
  for (auto& group : groups_) DropCacheEntries(group.get(), index);
  indexes_.erase(std::find_if(indexes_.begin(), indexes_.end(), [&](const auto& e) { return e.first == resource; }));
}

void ModelVariationCatalogue::SelectVariation(VariationGroup* group, ModelInstance* instance,
                                              const AttachmentOffsetList* offsets, std::vector<uint8_t>* shown,
                                              const ModelPartIndex* index) {
  // The draw happens for every group, leaves included, so the sequence is
  // fixed by the seed and the tree.
  const int32_t r = random_.NextInRange(0, group->totalWeight - 1);
  int32_t sum = 0;
  for (auto& owned : group->children) {
    VariationGroup* child = owned.get();
    bool selected;
    if (group->exclusive) {
      // Each child owns a range as wide as its weight. With weights 30 and 70 the ranges are 0 to
      // 29 and 30 to 99, so a draw of 30 selects the second child. A child of weight 0 has an
      // empty range and is not selected.
      selected = sum <= r && r < sum + child->weight;
      sum += child->weight;
    } else {
      // Here the weight is a percentage and each child has its own roll, so several children or
      // none may be selected. Weight 0 fails every roll and 100 or more passes every roll. The
      // draw in r goes unused in this mode.
      selected = random_.NextInRange(0, 99) < child->weight;
    }
    // Called for unselected children too: their node is looked up and cached but their visibility
    // does not change.
    MarkVariationNode(child, instance, selected, shown, index);
    if (!selected) continue;
    // Needs the cache entry that MarkVariationNode has just made, and must come before the
    // recursion, because the offsets of deeper groups start from this group's accumulated offset.
    ApplyAttachmentOffset(child, instance, offsets, index);
    SelectVariation(child, instance, offsets, shown, index);
  }
}

// Finds the group's node by cached number or else by name. The cache is per model index, so
// instances of the same model share one lookup. A name the model lacks is not cached and is
// searched again next time.
void ModelVariationCatalogue::MarkVariationNode(VariationGroup* group, ModelInstance* instance, bool selected,
                                                std::vector<uint8_t>* shown, const ModelPartIndex* index) {
  const int32_t* cached = index != nullptr ? group->CachedNode(index) : nullptr;
  SceneNode* node;
  if (cached != nullptr) {
    node = instance->Nodes().At(*cached);
  } else {
    ++nameResolutions_;
    node = instance->FindNodeByName(group->name.View());
    if (node == nullptr) return;
    if (index != nullptr) {
      auto& cache = group->nodeCache;
      auto it = std::lower_bound(cache.begin(), cache.end(), index,
                                 [](const auto& e, const ModelPartIndex* key) { return e.first < key; });
      // Inserting at the lower bound keeps the cache sorted by index address, as CachedNode
      // requires.
      cache.insert(it, {index, node->index});
    }
  }
  // Nodes are only shown here; the hiding is done beforehand by HideAllMeshNodes in
  // ApplyVariation.
  if (node != nullptr && selected) SetSubtreeHidden(instance, node, false, shown, index);
}

// Moves the group's node by the entry for its parent node and itself. Without an offset list, an
// index, a resolved parent or a matching entry the node's matrix stays as it is.
void ModelVariationCatalogue::ApplyAttachmentOffset(VariationGroup* group, ModelInstance* instance,
                                                    const AttachmentOffsetList* offsets, const ModelPartIndex* index) {
  if (offsets == nullptr || index == nullptr) return;
  const int32_t* own = group->CachedNode(index);
  if (own == nullptr) return;
  SceneNode* a = instance->Nodes().At(*own);
  // The search climbs to the nearest ancestor group that has a node in this model, so groups that
  // serve only to structure the choice are passed over.
  VariationGroup* p = group->parent;
  while (p != nullptr && p->CachedNode(index) == nullptr) p = p->parent;
  if (p == nullptr || a == nullptr) return;
  SceneNode* b = instance->Nodes().At(*p->CachedNode(index));
  if (b == nullptr) return;
  const AttachmentOffset* entry = offsets->Find(b->name.View(), a->name.View());
  if (entry == nullptr) return;
  // Copied before the node is changed, because it is needed again below to work out the
  // accumulated offset.
  const Matrix4 base = a->local;
  Matrix4 t;
  Matrix4::Multiply(&t, base, p->accumulatedOffset);
  // Scale, then rotate, then move: the offset in the parent part's space.
  Matrix4 r = Matrix4::FromAngles(entry->rotation);
  r.SetTranslation(entry->translation);
  Matrix4::Multiply(&r, Matrix4::Scale(entry->scale), r);
  Matrix4 moved;
  Matrix4::Multiply(&moved, t, r);
  a->local = moved;
  Matrix4 inverse;
  Matrix4::Invert(&inverse, base);
  // The moved matrix is base x parent offset x this entry. Multiplying by the inverse of base in
  // front leaves parent offset x this entry, which is what the child groups pick up in their turn.
  Matrix4::Multiply(&group->accumulatedOffset, inverse, moved);
}

// ---- visibility ----------------------------------------------------------------------

bool IsNodeHiddenByVariation(const SceneNode* node) { return node != nullptr && (node->flagsB & VariationHiddenBit) != 0; }

namespace {

bool HasBones(const ModelInstance* instance) { return instance->resource != nullptr && !instance->resource->bones.empty(); }

// The engine bits of the meshes a disabled bone carries.
void SetBoneMeshBits(ModelInstance* instance, const SceneNode* node, bool on, const ModelPartIndex* index) {
  // Only nodes with the disabled role get past this check, and without an index there is no list
  // of their meshes to work from.
  if (index == nullptr || (node->roleFlags & SceneNode::RoleDisabled) == 0 || !HasBones(instance)) return;
  if (const std::vector<int16_t>* meshes = FindNodeList(index->boneMeshes, static_cast<int16_t>(node->index))) {
    for (int16_t mesh : *meshes) instance->SetNodeBit(mesh, on);
  }
}

}  // namespace

// Nodes without a mesh keep their flags. The index may be null: the hidden bits are still set and
// only the bone mesh bits are skipped.
void HideAllMeshNodes(ModelInstance* instance, const ModelPartIndex* index) {
  if (instance == nullptr) return;
  for (SceneNode* node : MeshNodes(instance)) {
    node->SetFlagsB(VariationHiddenBit, true);
    SetBoneMeshBits(instance, node, true, index);
  }
}

void SetNodeHidden(ModelInstance* instance, SceneNode* node, bool hide, std::vector<uint8_t>* shown,
                   const ModelPartIndex* index) {
  if (instance == nullptr || node == nullptr) return;
  node->SetFlagsB(VariationHiddenBit, hide);
  // The shown array only collects: showing a node marks it, and hiding it later does not clear the
  // mark. ApplyVariation uses the marks to tell which nodes were never selected.
  if (!hide && shown != nullptr && node->index >= 0 && static_cast<size_t>(node->index) < shown->size()) {
    (*shown)[static_cast<size_t>(node->index)] = 1;
  }
  if (index == nullptr || !HasBones(instance)) return;
  SetBoneMeshBits(instance, node, hide, index);
  if (hide) return;
  // Showing an anchor also clears the bits of the meshes that depend on it. Hiding has no matching
  // step, as the function has already returned by then.
  if (const std::vector<int16_t>* dependents = FindNodeList(index->anchorDependents, static_cast<int16_t>(node->index))) {
    for (int16_t dependent : *dependents) instance->SetNodeBit(dependent, false);
  }
}

void SetSubtreeHidden(ModelInstance* instance, SceneNode* node, bool hide, std::vector<uint8_t>* shown,
                      const ModelPartIndex* index) {
  // A null node is accepted, so ShowNode and HideNode can pass on the result of a failed name
  // search unchecked.
  if (instance == nullptr || node == nullptr) return;
  ForEachNodeInSubtree(node, [&](SceneNode* n) { SetNodeHidden(instance, n, hide, shown, index); });
}

// ---- bone lists ----------------------------------------------------------------------

const std::vector<int16_t>* FindNodeList(const NodeListMap& map, int16_t key) {
  // The map is a vector sorted by node number. An entry with an empty list counts as missing, so
  // callers get either null or at least one node.
  auto it = std::lower_bound(map.begin(), map.end(), key, [](const auto& e, int16_t k) { return e.first < k; });
  return it != map.end() && it->first == key && !it->second.empty() ? &it->second : nullptr;
}

namespace {

// Inserts an empty list at the sorted place when the key is new. The reference must be used before
// the next insertion, which may move the lists.
std::vector<int16_t>& FindOrInsertList(NodeListMap& map, int16_t key) {
  auto it = std::lower_bound(map.begin(), map.end(), key, [](const auto& e, int16_t k) { return e.first < k; });
  if (it == map.end() || it->first != key) it = map.insert(it, {key, {}});
  return it->second;
}

// The template nodes in depth-first pre-order (parents before children,
// children in node order).
std::vector<int32_t> WalkOrder(const ModelResource& resource) {
  // Node numbers are stored as int16_t in the lists, so nodes from INT16_MAX on are left out.
  const int32_t count = static_cast<int32_t>(std::min<size_t>(resource.nodes.size(), INT16_MAX));
  std::vector<std::vector<int32_t>> children(static_cast<size_t>(count));
  std::vector<int32_t> roots;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t parent = resource.nodes[static_cast<size_t>(i)].parent;
    if (parent >= 0 && parent < count && parent != i) {
      children[static_cast<size_t>(parent)].push_back(i);
    } else {
      // A node whose parent is missing, out of range or itself counts as a root. Nodes whose
      // parents form a longer loop have no root above them and do not appear in the result.
      roots.push_back(i);
    }
  }
  std::vector<int32_t> order;
  std::vector<bool> seen(static_cast<size_t>(count), false);
  // The stack is filled backwards so that the lowest number is popped first. With roots 0 and 3,
  // and 1 and 2 as children of 0, the stack starts as 3, 0 and the order becomes 0, 1, 2, 3.
  std::vector<int32_t> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    const int32_t at = stack.back();
    stack.pop_back();
    if (seen[static_cast<size_t>(at)]) continue;  // a cycle in a broken template
    seen[static_cast<size_t>(at)] = true;
    order.push_back(at);
    const auto& kids = children[static_cast<size_t>(at)];
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

// The bone's flag: -1 when the node is not in the bone list.
int32_t BoneFlag(const ModelResource& resource, int32_t node) {
  for (const ModelResource::Bone& bone : resource.bones) {
    if (bone.node == node) return bone.flag;
  }
  return -1;
}

// A node is an anchor if its bone flag is 0, if it has the bone role, or if it is skinned to at
// least one bone of flag 0. Nodes outside the bone list have flag -1 and do not pass the flag
// tests.
bool IsAnchor(const ModelResource& resource, int32_t node) {
  const ModelNodeTemplate& t = resource.nodes[static_cast<size_t>(node)];
  if (BoneFlag(resource, node) == 0 || (t.roleFlags & SceneNode::RoleBone) != 0) return true;
  if ((t.roleFlags & SceneNode::RoleSkinned) == 0) return false;
  return std::any_of(t.boundBones.begin(), t.boundBones.end(), [&](int16_t b) { return BoneFlag(resource, b) == 0; });
}

}  // namespace

// Fills the index's bone lists in steps that build on each other: the dependents need the finished
// mesh lists. It also writes to the resource, adding bone sets and setting a flag on node
// templates. A model without bones leaves the index as it was.
void BuildBoneLists(ModelPartIndex* index, const ModelResource* resource) {
  if (index == nullptr || resource == nullptr || resource->bones.empty()) return;
  const ModelResource& r = *resource;
  const int32_t count = static_cast<int32_t>(std::min<size_t>(r.nodes.size(), INT16_MAX));
  const std::vector<int32_t> walk = WalkOrder(r);
  // Keeps node numbers at or above MaxNodeBits out of the lists, whose entries are later passed to
  // SetNodeBit.
  auto indexed = [](int32_t i) { return i < ModelInstance::MaxNodeBits; };
  auto parentOf = [&](int32_t i) {
    const int32_t p = r.nodes[static_cast<size_t>(i)].parent;
    return p >= 0 && p < count && p != i ? p : -1;
  };

  // Each list of bones below is also a bone set of the skeleton, its bones
  // in the order met, each with its bind matrix and the node it hangs from.
  auto addBoneSet = [&](const std::vector<std::pair<int32_t, int32_t>>& bones) {
    // An empty list starts no set, so the position of a set on the skeleton depends on which
    // earlier lists had entries.
    if (bones.empty()) return;
    r.BeginBoneSet();
    for (const auto& [node, from] : bones) {
      r.AddBone(static_cast<int16_t>(node), r.nodes[static_cast<size_t>(node)].rest, static_cast<int16_t>(from));
    }
  };

  // Class bones, each class in reverse walk order.
  std::vector<std::pair<int32_t, int32_t>> classified;
  for (int32_t i : walk) {
    const ModelNodeTemplate& t = r.nodes[static_cast<size_t>(i)];
    if ((t.roleFlags & SceneNode::RoleBone) == 0 || !indexed(i)) continue;
    if (!NodePropertiesHave(t.properties.View(), BoneClassProperty)) continue;
    std::string_view value = NodePropertyValue(t.properties.View(), BoneClassProperty);
    // Only the text before the first comma counts. A value that matches neither class text,
    // including an empty one, puts the bone in class 0.
    value = value.substr(0, value.find(','));
    const int32_t kind = value == BoneClass2Text ? 2 : value == BoneClass1Text ? 1 : 0;
    // Inserting at the front puts children before their parents in the class list, while the bone
    // set built from the same loop keeps parents first.
    index->classBones[kind].insert(index->classBones[kind].begin(), static_cast<int16_t>(i));
    classified.emplace_back(i, parentOf(i));
  }
  addBoneSet(classified);

  // Skinned meshes by the bones they are bound to.
  for (int32_t i : walk) {
    const ModelNodeTemplate& t = r.nodes[static_cast<size_t>(i)];
    if ((t.roleFlags & SceneNode::RoleSkinned) == 0 || !indexed(i)) continue;
    for (int16_t bone : t.boundBones) {
      std::vector<int16_t>& meshes = FindOrInsertList(index->boneMeshes, bone);
      // A mesh that names the same bone twice is listed once under it.
      if (std::find(meshes.begin(), meshes.end(), i) == meshes.end()) meshes.push_back(static_cast<int16_t>(i));
    }
  }
  // Meshes of flagged bones depend on their nearest anchor.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const auto& [bone, meshes] : index->boneMeshes) {
    // Bones of flag 0 and nodes outside the bone list are passed over; only meshes of bones with a
    // positive flag become dependents.
    if (BoneFlag(r, bone) <= 0) continue;
    if (!meshes.empty() && bone >= 0 && bone < count) {
      r.nodes[static_cast<size_t>(bone)].flagsB |= ModelNodeTemplate::BoneHasMeshesBit;
    }
    for (int16_t mesh : meshes) {
      // Climbs from the mesh's parent to the first anchor and stops there. If that anchor's number
      // is too high for the node bits, the mesh gets no pair; the search does not go on to a
      // farther anchor. A mesh with no anchor above it gets none either.
      for (int32_t a = parentOf(mesh); a >= 0; a = parentOf(a)) {
        if (!IsAnchor(r, a)) continue;
        if (indexed(a)) pairs.emplace_back(mesh, a);
        break;
      }
    }
  }
  addBoneSet(pairs);
  // All dependents are marked before the next loop reads the marks, because an anchor may itself
  // be a dependent that comes later in the pairs. A mesh bound to several flagged bones appears
  // once for each of them in the dependent list.
  std::vector<bool> dependent(static_cast<size_t>(count), false);
  for (const auto& [mesh, anchor] : pairs) {
    index->dependentNodes.push_back(static_cast<int16_t>(mesh));
    dependent[static_cast<size_t>(mesh)] = true;
  }
  for (const auto& [mesh, anchor] : pairs) {
    // Climbs past anchors that are dependents themselves. If mesh 7 has anchor 5, and 5 is a
    // dependent whose parent 2 is not, then 7 is listed under node 2.
    int32_t c = anchor;
    while (c >= 0 && dependent[static_cast<size_t>(c)]) c = parentOf(c);
    if (c >= 0) FindOrInsertList(index->anchorDependents, static_cast<int16_t>(c)).push_back(static_cast<int16_t>(mesh));
  }

  // Bones marked by name, in node order.
  std::vector<std::pair<int32_t, int32_t>> marked;
  for (int32_t i = 0; i < count && indexed(i); ++i) {
    const ModelNodeTemplate& t = r.nodes[static_cast<size_t>(i)];
    if ((t.roleFlags & SceneNode::RoleBone) != 0 && !t.name.Empty() &&
        t.name.View().find(MarkedBoneText) != std::string_view::npos) {
      index->markedBones.push_back(static_cast<int16_t>(i));
      marked.emplace_back(i, parentOf(i));
    }
  }
  addBoneSet(marked);
}

namespace {

// A property's truth value: present without a value, or with one that is
// not "0" or "false".
bool PropertyIsOn(std::string_view properties, std::string_view key) {
  if (!NodePropertiesHave(properties, key)) return false;
  const std::string_view value = NodePropertyValue(properties, key);
  // The comparison is exact, so a value such as "False" or "00" counts as on.
  return value != "0" && value != "false";
}

}  // namespace

// Unlike BuildBoneLists this also works for models without bones, since it reads only node
// properties and parents.
void BuildNodeLinks(ModelPartIndex* index, const ModelResource* resource) {
  if (index == nullptr || resource == nullptr) return;
  const ModelResource& r = *resource;
  const int32_t count = static_cast<int32_t>(std::min<size_t>(r.nodes.size(), INT16_MAX));
  for (int32_t i : WalkOrder(r)) {
    const ModelNodeTemplate& t = r.nodes[static_cast<size_t>(i)];
    const std::string_view properties = t.properties.View();
    // Taken before the mesh test below, so a flagged node needs no mesh.
    if (NodePropertiesHave(properties, FlagNodeProperty)) index->flaggedNodes.push_back(static_cast<int16_t>(i));
    if (!t.hasMesh || !NodePropertiesHave(properties, LinkNodeProperty)) continue;
    // The nearest mesh ancestor; the walk stops on a broken chain.
    int32_t ancestor = t.parent;
    // The step limit ends the climb when the parents form a loop. The loop can also end by running
    // out of the node range, so the result is checked again below before the node is used.
    for (int32_t steps = 0; ancestor >= 0 && ancestor < count && steps < count; ++steps) {
      if (r.nodes[static_cast<size_t>(ancestor)].hasMesh) break;
      ancestor = r.nodes[static_cast<size_t>(ancestor)].parent;
    }
    if (ancestor < 0 || ancestor >= count || !r.nodes[static_cast<size_t>(ancestor)].hasMesh) continue;
    const std::string_view name = NodePropertyValue(properties, LinkNodeProperty);
    std::string_view target = NodePropertyValue(properties, LinkTargetNodeProperty);
    // The fallback target is read only when the main target is empty and the fallback property is
    // present.
    if (target.empty() && NodePropertiesHave(properties, LinkFallbackNodeProperty)) {
      target = NodePropertyValue(properties, LinkFallbackTargetNodeProperty);
    }
    // The object belongs to this function until Init succeeds, hence the delete on failure. After
    // that it is passed to NodeLink::Make and is not deleted here.
    auto* object = new NodeLinkObject();
    if (!object->Init(resource, i, ancestor,
                      InternedString::FromText(TextRef(name.data(), static_cast<int32_t>(name.size()))), target,
                      PropertyIsOn(properties, LinkSwitchNodeProperty))) {
      delete object;
      continue;
    }
    NodeLink link;
    if (!NodeLink::Make(static_cast<int16_t>(i), object, &link)) continue;
    auto& links = index->nodeLinks;
    // The walk follows the tree and not the node numbers, so each link is inserted at its sorted
    // place by node number.
    auto at = std::lower_bound(links.begin(), links.end(), link.node,
                               [](const NodeLink& e, int16_t node) { return e.node < node; });
    if (at == links.end() || at->node != link.node) links.insert(at, static_cast<NodeLink&&>(link));
  }
}

// Selector 0 takes no class bones, 1 takes classes 1 and 2, 2 takes class 1 alone, and other
// values take all three. Dependent nodes are added in every case. The bit array is not resized:
// entries beyond its end set no bit but still make the result true.
bool ModelPartIndex::CollectNodeBits(std::vector<bool>* bits, int32_t selector, bool skipMarked) const {
  bool set = false;
  auto mark = [&](const std::vector<int16_t>& list) {
    for (int16_t node : list) {
      if (node >= 0 && static_cast<size_t>(node) < bits->size()) (*bits)[static_cast<size_t>(node)] = true;
      set = true;
    }
  };
  if (selector == 1) {
    mark(classBones[1]);
    mark(classBones[2]);
  } else if (selector == 2) {
    mark(classBones[1]);
  } else if (selector != 0) {
    mark(classBones[0]);
    mark(classBones[1]);
    mark(classBones[2]);
  }
  mark(dependentNodes);
  if (!skipMarked) mark(markedBones);
  return set;
}

// Returns true only when a group was applied. With an empty or unknown name the visibility stays
// as it is, but the linked nodes are still collected, because the caller builds the link group
// from them either way.
bool ApplyVariation(ModelVariationCatalogue* catalogue, std::string_view name, const std::vector<NodeLink>& links,
                    ModelObject* part, std::vector<int16_t>* linked, bool hideUnselected) {
  ModelInstance* instance = part != nullptr ? part->model : nullptr;
  if (instance == nullptr || catalogue == nullptr) return false;
  // Lookups hand out const groups, but the selection writes their node caches and accumulated
  // offsets.
  auto* group = name.empty() ? nullptr : const_cast<VariationGroup*>(catalogue->FindGroup(name));
  if (group != nullptr) {
    const AttachmentOffsetList* offsets = catalogue->FindOffsetList(name);
    // May be null, as nothing is built here; names are then resolved on every call and the
    // attachment offsets are skipped. ModelVariationPart::Apply creates the index beforehand.
    const ModelPartIndex* index = catalogue->FindIndex(instance->resource);
    // Must come before the selection, which only shows nodes; otherwise parts of the previous
    // variation would stay visible.
    HideAllMeshNodes(instance, index);
    std::vector<uint8_t> shown(static_cast<size_t>(instance->Nodes().Count()), 0);
    // Seeding from the position right before the walk ties the draws to the place of the instance
    // and not to whatever was drawn before.
    catalogue->Random().Seed(HashVector3(instance->GetNodePosition()));
    catalogue->SelectVariation(group, instance, offsets, &shown, index);
    CollectLinkedNodes(instance, links, linked);
    if (hideUnselected && !catalogue->SuppressHiding()) {
      SceneNodeTree& tree = instance->Nodes();
      for (int32_t j = 0; j < tree.Count(); ++j) {
        SceneNode* node = tree.At(j);
        // Only mesh nodes that the selection did not show are disabled. Those already disabled are
        // passed over, and a node with the keep-visible property is spared.
        if (shown[static_cast<size_t>(j)] != 0 || !node->hasMesh || (node->hideWord & NodeDisabledBit) != 0) continue;
        if (!NodePropertiesHave(node->properties.View(), KeepVisibleNodeProperty)) node->SetFlags(NodeDisabledBit, true);
      }
    }
    instance->RebuildRenderSide();
    part->ApplyInstanceSettings();
    return true;
  }
  CollectLinkedNodes(instance, links, linked);
  return false;
}

// ---- the part ----------------------------------------------------------------------------

namespace {

bool HandleModelVariationSetup(CompositeObject* object, void*) {
  // An object without this part yields true, the same as a part with nothing to object to.
  auto* part = object != nullptr ? object->FindPartAs<ModelVariationPart>(GetModelVariationTypeKey()) : nullptr;
  return part == nullptr || part->OnObjectSetup();
}

}  // namespace

RefHolderBase* ModelVariationPart::Create(PartList*, ClassDesc*, PartEntry*) {
  // Returns null when memory runs out instead of throwing.
  return new (std::nothrow) ModelVariationPart();
}

void ModelVariationPart::RegisterHandlers(MessageHandlerTable* table) {
  if (table == nullptr || !table->MarkClass(GetModelVariationPartClassBit())) return;
  table->Insert(GetObjectSetupMessageKind(), SetupPriority, &HandleModelVariationSetup);
}

const PropertyDesc* DeclareModelVariationPartType() {
  return DeclareModelVariationDescriptorType(&ModelVariationPart::Create);
}

const ModelVariationDescriptor* ModelVariationPart::Variation() const {
  // Null when there is no descriptor or it is of another type, so the callers test the result
  // before reading it.
  return dynamic_cast<const ModelVariationDescriptor*>(Descriptor());
}

ModelObject* ModelVariationPart::ModelPart() const {
  return Owner() != nullptr ? Owner()->FindPartAs<ModelObject>(GetModelObjectTypeKey()) : nullptr;
}

ModelInstance* ModelVariationPart::Instance() const {
  ModelObject* part = ModelPart();
  return part != nullptr ? part->model : nullptr;
}

void ModelVariationPart::SetDescriptor(DescriptorRef descriptor) {
  // The base class must store the descriptor first, because ApplyFromDescriptor reads it back
  // through Variation().
  RefHolderBase::SetDescriptor(static_cast<DescriptorRef&&>(descriptor));
  ApplyFromDescriptor();
}

void ModelVariationPart::Apply(const EngineString& name, bool hideUnselected) {
  ModelInstance* instance = Instance();
  ModelVariationCatalogue::Create();
  ModelVariationCatalogue* catalogue = ModelVariationCatalogue::Get();
  if (instance == nullptr) return;
  // Creating the index here lets the plain lookup inside ApplyVariation find it, and its node
  // links are needed even when no group matches the name.
  ModelPartIndex* index = catalogue->FindOrCreateIndex(instance->resource);
  std::vector<int16_t> linked;
  ApplyVariation(catalogue, name.View(), index->nodeLinks, ModelPart(), &linked, hideUnselected);
  UpdateLinkGroup(linked, *index);
}

// A part without a suitable descriptor applies the empty name, which selects nothing but still
// refreshes the link group. The result is true in all cases.
bool ModelVariationPart::ApplyFromDescriptor() {
  const ModelVariationDescriptor* d = Variation();
  const EngineString name = d != nullptr ? d->variationName : EngineString();
  appliedVariation = name;
  Apply(name, d != nullptr && d->hideUnselected);
  return true;
}

void ModelVariationPart::SetVariation(const EngineString& name) {
  appliedVariation = name;
  // Passes false, so meshes that are not selected get only the variation's hidden bit and are not
  // disabled as the descriptor can request.
  Apply(name, false);
}

void ModelVariationPart::UpdateLinkGroup(const std::vector<int16_t>& linked, const ModelPartIndex& index) {
  ModelInstance* instance = Instance();
  if (instance == nullptr) return;
  // Done before the mode is looked at, so the flagged nodes are set even when no link group is
  // wanted.
  instance->SetFlaggedNodes(index.flaggedNodes);
  const ModelVariationDescriptor* d = Variation();
  const VariationMode mode = d != nullptr ? d->Mode() : VariationMode::BuildLinkGroup;
  if (mode == VariationMode::NoLinkGroup) return;
  NodeLinkGroup* group = NodeLinkGroup::Attach(NodeLinkGroup::Create(linked, index.nodeLinks), instance);
  if (group == nullptr) return;
  group->flag = mode == VariationMode::BuildLinkGroupFlagged;
  // Every node with a link in the index is disabled, not just those in the collected list. This
  // happens only once a group is attached; otherwise the nodes stay as they were.
  for (const NodeLink& link : index.nodeLinks) {
    if (SceneNode* node = instance->Nodes().At(link.node)) node->SetFlags(NodeDisabledBit, true);
  }
}

// ---- link groups -----------------------------------------------------------------------

NodeLinkGroup* BuildLinkGroupForInstance(ModelInstance* instance) {
  // Builds a link group for an instance without going through a variation part, so no descriptor
  // mode is consulted. The catalogue and the index are made on demand.
  if (instance == nullptr) return nullptr;
  ModelVariationCatalogue::Create();
  const ModelPartIndex* index = ModelVariationCatalogue::Get()->FindOrCreateIndex(instance->resource);
  std::vector<int16_t> linked;
  CollectLinkedNodes(instance, index->nodeLinks, &linked);
  instance->SetFlaggedNodes(index->flaggedNodes);
  std::unique_ptr<NodeLinkGroup> made = NodeLinkGroup::Create(linked, index->nodeLinks);
  // Bound before the move below, after which the local pointer is empty.
  if (made != nullptr) made->Bind(instance);
  NodeLinkGroup* group = NodeLinkGroup::Attach(std::move(made), instance);
  if (group != nullptr) group->flag = false;
  // Linked nodes are drawn by their links, not as the model's own meshes.
  for (int16_t node : linked) {
    if (SceneNode* n = instance->Nodes().At(node)) n->SetFlags(NodeLinkedBits, true);
  }
  return group;
}

void CreateNodeLinksFromItems(const DescriptorRef& list, ModelInstance* instance, std::vector<int16_t>* nodes,
                              std::vector<NodeLink>* links) {
  const auto* records = dynamic_cast<const TypedRecordList*>(RecordOf(list));
  if (records == nullptr || nodes == nullptr || links == nullptr) return;
  nodes->reserve(nodes->size() + static_cast<size_t>(records->items.count));
  links->reserve(links->size() + static_cast<size_t>(records->items.count));
  const ElementTypeRegistry* registry = GetElementTypeRegistry();
  // Numbers the links made, not the items. If the second of three items is null or its handler
  // fails, the first and third get 0 and 1. Nodes and links therefore stay in step, one entry each
  // per link.
  uint16_t n = 0;
  for (int32_t i = 0; i < records->items.count; ++i) {
    const DescriptorRef& item = DescriptorRefAt(records->items, i);
    if (!item) continue;
    TypeHandlerBase* handler = GetTypeHandler(registry, &item);
    if (handler == nullptr) continue;
    NodeLink link;
    link.node = static_cast<int16_t>(n);
    if (!handler->MakeNodeLink(&link.handle, instance, n, item) || link.handle.IsNull()) continue;
    nodes->push_back(link.node);
    links->push_back(static_cast<NodeLink&&>(link));
    // Stops after the link numbered INT16_MAX; the next number would turn negative in the cast to
    // int16_t.
    if (n == INT16_MAX) break;  // numbers are node-sized
    ++n;
  }
}

NodeLinkGroup* BuildLinkGroupFromItems(const DescriptorRef& list, ModelInstance* instance) {
  std::vector<int16_t> nodes;
  std::vector<NodeLink> links;
  CreateNodeLinksFromItems(list, instance, &nodes, &links);
  // With no usable item nothing is attached to the instance.
  if (links.empty()) return nullptr;
  NodeLinkGroup* group = NodeLinkGroup::Attach(NodeLinkGroup::Create(nodes, links), instance);
  if (group != nullptr) group->flag = false;
  return group;
}

namespace {
// The catalogue's index of the instance's model, without making one.
const ModelPartIndex* KnownIndex(const ModelInstance* instance) {
  ModelVariationCatalogue* catalogue = ModelVariationCatalogue::Get();
  return catalogue != nullptr && instance != nullptr ? catalogue->FindIndex(instance->resource) : nullptr;
}
}  // namespace

// The engine:: prefix is needed because the member's own name hides the free function. With no
// index yet, only the node flags change.
void ModelVariationPart::HideAllMeshNodes() { engine::HideAllMeshNodes(Instance(), KnownIndex(Instance())); }

// Shows the whole subtree of the named node. A name that is not found gives a null node, which
// SetSubtreeHidden ignores.
void ModelVariationPart::ShowNode(const EngineString& name) {
  ModelInstance* instance = Instance();
  if (instance != nullptr) SetSubtreeHidden(instance, instance->FindNodeByName(name.View()), false, nullptr, KnownIndex(instance));
}

void ModelVariationPart::HideNode(const EngineString& name) {
  ModelInstance* instance = Instance();
  if (instance != nullptr) SetSubtreeHidden(instance, instance->FindNodeByName(name.View()), true, nullptr, KnownIndex(instance));
}

void ModelVariationPart::SetInstanceInt(int32_t value) {
  if (ModelInstance* instance = Instance()) instance->instanceInt = value;
}

void ModelVariationPart::PreviewVariation(const EngineString& name) {
  ModelInstance* instance = Instance();
  if (instance == nullptr) return;
  kPreviewSite.Log();
  // An earlier saved state is kept, so previewing one variation and then another still restores to
  // the state before the first.
  if (!savedNodeStates.empty()) {
    kPreviewKeptSite.Log();
  } else {
    kSavingSite.Log();
    SceneNodeTree& tree = instance->Nodes();
    // One entry per node, holding its number and whether the variation's hidden bit was set.
    for (int32_t i = 0; i < tree.Count(); ++i) savedNodeStates.push_back({i, IsNodeHiddenByVariation(tree.At(i))});
  }
  // SetVariation hides nothing when the name matches no group, so this call makes sure that such a
  // preview shows no mesh nodes left from before.
  engine::HideAllMeshNodes(instance, KnownIndex(instance));
  SetVariation(name);
  kPreviewedSite.Log();
}

void ModelVariationPart::RestoreNodeStates() {
  ModelInstance* instance = Instance();
  if (instance == nullptr) return;
  kRestoreSite.Log();
  if (savedNodeStates.empty()) {
    kNothingSavedSite.Log();
  } else {
    engine::HideAllMeshNodes(instance, KnownIndex(instance));
    ModelVariationCatalogue::Create();
    ModelVariationCatalogue::Get()->FindOrCreateIndex(instance->resource);
    for (const SavedNodeState& state : savedNodeStates) {
      // Writes the saved bit directly for each node number, in both directions, so nodes that were
      // visible before the preview appear again.
      if (SceneNode* node = instance->Nodes().At(state.node)) node->SetFlagsB(VariationHiddenBit, state.hidden);
    }
    // An empty list is the sign that nothing is saved, so the next preview stores a fresh state.
    savedNodeStates.clear();
  }
  kRestoredSite.Log();
}

}  // namespace engine
