#include "core/objects/models/model_variations.h"

#include <algorithm>
#include <string>

#include "core/objects/message_handlers.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_registries.h"
#include "core/scene/model_instance.h"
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
std::string& DocumentPath() {
  static std::string* path = new std::string("data/model_variations.txt");
  return *path;
}

void RemoveFromGlobal(const ModelResource* resource) {
  if (g_catalogue != nullptr) g_catalogue->RemoveIndex(resource);
}

// Reserved keys of a group table are not children.
bool IsGroupSetting(std::string_view key) { return key == kModeKey || key == kWeightKey; }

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
  const float values[3] = {v.x, v.y, v.z};
  return HashData(0, values, sizeof values);
}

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

const int32_t* VariationGroup::CachedNode(const ModelPartIndex* index) const {
  auto it = std::lower_bound(nodeCache.begin(), nodeCache.end(), index,
                             [](const auto& e, const ModelPartIndex* key) { return e.first < key; });
  return it != nodeCache.end() && it->first == index ? &it->second : nullptr;
}

const AttachmentOffset* AttachmentOffsetList::Find(std::string_view parentNode, std::string_view node) const {
  for (const AttachmentOffset& entry : entries) {
    if (entry.parentNodeName == parentNode && entry.nodeName == node) return &entry;
  }
  return nullptr;
}

// ---- the catalogue ----------------------------------------------------------------------

bool ModelVariationCatalogue::Create() {
  if (g_catalogue == nullptr) {
    g_catalogue = new ModelVariationCatalogue();
    AddModelReleaseHook(&RemoveFromGlobal);
  }
  return true;
}

void ModelVariationCatalogue::Destroy() {
  if (g_catalogue == nullptr) return;
  RemoveModelReleaseHook(&RemoveFromGlobal);
  delete g_catalogue;
  g_catalogue = nullptr;
}

ModelVariationCatalogue* ModelVariationCatalogue::Get() { return g_catalogue; }
void ModelVariationCatalogue::SetDocumentPath(std::string_view path) { DocumentPath() = std::string(path); }

ModelVariationCatalogue::~ModelVariationCatalogue() = default;

bool ModelVariationCatalogue::Load() {
  if (loaded_) return true;
  loaded_ = true;
  std::vector<uint8_t> bytes;
  DocumentNode root;
  DocumentTextError error;
  if (!ReadWholeFile(DocumentPath(), &bytes) ||
      !ParseDocumentText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), root, error) ||
      !LoadFromNode(root)) {
    kBadDocumentSite.Log({DocumentPath()});
    return false;
  }
  return true;
}

bool ModelVariationCatalogue::LoadFromNode(const DocumentNode& root) {
  loaded_ = true;
  if (!IsTableNode(root)) return false;
  const DocumentTable table = root.GetTable();
  const DocumentTable groups = table.GetTable(std::string_view(kGroupsKey));
  for (int32_t i = 0; i < groups.GetCount(); ++i) {
    auto group = std::make_unique<VariationGroup>();
    ReadGroup(group.get(), nullptr, groups.GetKeyAt(i).View(), groups.GetChildAt(i), 0);
    groups_.push_back(std::move(group));
  }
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
        float* targets[9] = {&entry.translation.x, &entry.translation.y, &entry.translation.z,
                             &entry.rotation.x,    &entry.rotation.y,    &entry.rotation.z,
                             &entry.scale.x,       &entry.scale.y,       &entry.scale.z};
        for (int32_t k = 0; k < 9 && k < values.GetCount(); ++k) values.GetElement(k).ReadFloat(*targets[k]);
        list.entries.push_back(std::move(entry));
      }
    }
  }
  return true;
}

bool ModelVariationCatalogue::ReadGroup(VariationGroup* group, VariationGroup* parent, std::string_view name,
                                        const DocumentNode& node, int32_t depth) {
  group->name = name;
  group->parent = parent;
  const DocumentTable table = node.GetTable();
  int32_t mode = kExclusiveMode;
  table.GetChild(std::string_view(kModeKey)).ReadInt(mode);
  group->exclusive = mode == kExclusiveMode;
  int32_t weight = 100;
  table.GetChild(std::string_view(kWeightKey)).ReadInt(weight);
  group->weight = std::clamp(weight, 0, MaxWeight);
  group->totalWeight = 0;
  if (depth >= MaxGroupDepth) {
    kTooDeepSite.Log({name});
    return false;
  }
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const std::string_view key = table.GetKeyAt(i).View();
    if (IsGroupSetting(key) || !IsTableNode(table.GetChildAt(i))) continue;
    if (static_cast<int32_t>(group->children.size()) >= MaxChildren) break;
    auto child = std::make_unique<VariationGroup>();
    ReadGroup(child.get(), group, key, table.GetChildAt(i), depth + 1);
    group->totalWeight += child->weight;  // at most MaxChildren x MaxWeight
    group->children.push_back(std::move(child));
  }
  return true;
}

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

ModelPartIndex* ModelVariationCatalogue::FindIndex(const ModelResource* resource) {
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), resource,
                             [](const auto& e, const ModelResource* key) { return e.first < key; });
  return it != indexes_.end() && it->first == resource ? it->second.get() : nullptr;
}

ModelPartIndex* ModelVariationCatalogue::FindOrCreateIndex(const ModelResource* resource) {
  if (ModelPartIndex* found = FindIndex(resource)) return found;
  auto index = std::make_unique<ModelPartIndex>();
  if (resource != nullptr) {
    for (size_t i = 0; i < resource->nodes.size() && i <= INT16_MAX; ++i) {
      const ModelNodeTemplate& node = resource->nodes[i];
      const std::string_view properties = node.properties.View();
      if (NodePropertiesHave(properties, FlagNodeProperty)) index->flaggedNodes.push_back(static_cast<int16_t>(i));
      if (node.hasMesh && NodePropertiesHave(properties, LinkNodeProperty)) {
        index->nodeLinks.push_back({static_cast<int16_t>(i), EngineString(NodePropertyValue(properties, LinkNodeProperty))});
      }
    }
  }
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), resource,
                             [](const auto& e, const ModelResource* key) { return e.first < key; });
  return indexes_.insert(it, {resource, std::move(index)})->second.get();
}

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
      selected = sum <= r && r < sum + child->weight;
      sum += child->weight;
    } else {
      selected = random_.NextInRange(0, 99) < child->weight;
    }
    MarkVariationNode(child, instance, selected, shown, index);
    if (!selected) continue;
    ApplyAttachmentOffset(child, instance, offsets, index);
    SelectVariation(child, instance, offsets, shown, index);
  }
}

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
      cache.insert(it, {index, node->index});
    }
  }
  if (node != nullptr && selected) SetSubtreeHidden(instance, node, false, shown);
}

void ModelVariationCatalogue::ApplyAttachmentOffset(VariationGroup* group, ModelInstance* instance,
                                                    const AttachmentOffsetList* offsets, const ModelPartIndex* index) {
  if (offsets == nullptr || index == nullptr) return;
  const int32_t* own = group->CachedNode(index);
  if (own == nullptr) return;
  SceneNode* a = instance->Nodes().At(*own);
  VariationGroup* p = group->parent;
  while (p != nullptr && p->CachedNode(index) == nullptr) p = p->parent;
  if (p == nullptr || a == nullptr) return;
  SceneNode* b = instance->Nodes().At(*p->CachedNode(index));
  if (b == nullptr) return;
  const AttachmentOffset* entry = offsets->Find(b->name.View(), a->name.View());
  if (entry == nullptr) return;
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
  Matrix4::Multiply(&group->accumulatedOffset, inverse, moved);
}

// ---- visibility ----------------------------------------------------------------------

bool IsNodeHiddenByVariation(const SceneNode* node) { return node != nullptr && (node->flagsB & VariationHiddenBit) != 0; }

void HideAllMeshNodes(ModelInstance* instance) {
  if (instance == nullptr) return;
  for (SceneNode* node : MeshNodes(instance)) node->SetFlagsB(VariationHiddenBit, true);
}

void SetSubtreeHidden(ModelInstance* instance, SceneNode* node, bool hide, std::vector<uint8_t>* shown) {
  if (instance == nullptr || node == nullptr) return;
  for (SceneNode* n : instance->Nodes().Subtree(node)) {
    n->SetFlagsB(VariationHiddenBit, hide);
    if (!hide && shown != nullptr && n->index >= 0 && static_cast<size_t>(n->index) < shown->size()) {
      (*shown)[static_cast<size_t>(n->index)] = 1;
    }
  }
}

bool ApplyVariation(ModelVariationCatalogue* catalogue, std::string_view name, const std::vector<NodeLink>& links,
                    ModelObject* part, std::vector<int16_t>* linked, bool hideUnselected) {
  ModelInstance* instance = part != nullptr ? part->model : nullptr;
  if (instance == nullptr || catalogue == nullptr) return false;
  auto* group = name.empty() ? nullptr : const_cast<VariationGroup*>(catalogue->FindGroup(name));
  if (group != nullptr) {
    const AttachmentOffsetList* offsets = catalogue->FindOffsetList(name);
    HideAllMeshNodes(instance);
    std::vector<uint8_t> shown(static_cast<size_t>(instance->Nodes().Count()), 0);
    catalogue->Random().Seed(HashVector3(instance->GetNodePosition()));
    const ModelPartIndex* index = catalogue->FindIndex(instance->resource);
    catalogue->SelectVariation(group, instance, offsets, &shown, index);
    CollectLinkedNodes(instance, links, linked);
    if (hideUnselected && !catalogue->SuppressHiding()) {
      SceneNodeTree& tree = instance->Nodes();
      for (int32_t j = 0; j < tree.Count(); ++j) {
        SceneNode* node = tree.At(j);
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
  auto* part = object != nullptr ? object->FindPartAs<ModelVariationPart>(GetModelVariationTypeKey()) : nullptr;
  return part == nullptr || part->OnObjectSetup();
}

}  // namespace

RefHolderBase* ModelVariationPart::Create(PartList*, ClassDesc*, PartEntry*) {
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
  RefHolderBase::SetDescriptor(static_cast<DescriptorRef&&>(descriptor));
  ApplyFromDescriptor();
}

void ModelVariationPart::Apply(const EngineString& name, bool hideUnselected) {
  ModelInstance* instance = Instance();
  ModelVariationCatalogue::Create();
  ModelVariationCatalogue* catalogue = ModelVariationCatalogue::Get();
  if (instance == nullptr) return;
  ModelPartIndex* index = catalogue->FindOrCreateIndex(instance->resource);
  std::vector<int16_t> linked;
  ApplyVariation(catalogue, name.View(), index->nodeLinks, ModelPart(), &linked, hideUnselected);
  UpdateLinkGroup(linked, *index);
}

bool ModelVariationPart::ApplyFromDescriptor() {
  const ModelVariationDescriptor* d = Variation();
  const EngineString name = d != nullptr ? d->variationName : EngineString();
  appliedVariation = name;
  Apply(name, d != nullptr && d->hideUnselected);
  return true;
}

void ModelVariationPart::SetVariation(const EngineString& name) {
  appliedVariation = name;
  Apply(name, false);
}

void ModelVariationPart::UpdateLinkGroup(const std::vector<int16_t>& linked, const ModelPartIndex& index) {
  ModelInstance* instance = Instance();
  if (instance == nullptr) return;
  instance->SetFlaggedNodes(index.flaggedNodes);
  const ModelVariationDescriptor* d = Variation();
  const VariationMode mode = d != nullptr ? d->Mode() : VariationMode::BuildLinkGroup;
  if (mode == VariationMode::NoLinkGroup) return;
  auto group = std::make_unique<NodeLinkGroup>();
  group->nodes = linked;
  for (const NodeLink& link : index.nodeLinks) group->links.push_back(link.name);
  group->flag = mode == VariationMode::BuildLinkGroupFlagged;
  instance->AttachLinkGroup(std::move(group));
  for (const NodeLink& link : index.nodeLinks) {
    if (SceneNode* node = instance->Nodes().At(link.node)) node->SetFlags(NodeDisabledBit, true);
  }
}

void ModelVariationPart::HideAllMeshNodes() { engine::HideAllMeshNodes(Instance()); }

void ModelVariationPart::ShowNode(const EngineString& name) {
  ModelInstance* instance = Instance();
  if (instance != nullptr) SetSubtreeHidden(instance, instance->FindNodeByName(name.View()), false, nullptr);
}

void ModelVariationPart::HideNode(const EngineString& name) {
  ModelInstance* instance = Instance();
  if (instance != nullptr) SetSubtreeHidden(instance, instance->FindNodeByName(name.View()), true, nullptr);
}

void ModelVariationPart::SetInstanceInt(int32_t value) {
  if (ModelInstance* instance = Instance()) instance->instanceInt = value;
}

void ModelVariationPart::PreviewVariation(const EngineString& name) {
  ModelInstance* instance = Instance();
  if (instance == nullptr) return;
  kPreviewSite.Log();
  if (!savedNodeStates.empty()) {
    kPreviewKeptSite.Log();
  } else {
    kSavingSite.Log();
    SceneNodeTree& tree = instance->Nodes();
    for (int32_t i = 0; i < tree.Count(); ++i) savedNodeStates.push_back({i, IsNodeHiddenByVariation(tree.At(i))});
  }
  engine::HideAllMeshNodes(instance);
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
    engine::HideAllMeshNodes(instance);
    ModelVariationCatalogue::Create();
    ModelVariationCatalogue::Get()->FindOrCreateIndex(instance->resource);
    for (const SavedNodeState& state : savedNodeStates) {
      if (SceneNode* node = instance->Nodes().At(state.node)) node->SetFlagsB(VariationHiddenBit, state.hidden);
    }
    savedNodeStates.clear();
  }
  kRestoredSite.Log();
}

}  // namespace engine
