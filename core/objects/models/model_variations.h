#pragma once
// Model variations: the variation document (weighted trees of named model
// nodes, and attachment offsets between selected nodes), loaded once; per
// shared model the part index (flagged nodes and node links, worked out
// once from the nodes' property texts); and the variation part, which
// hides every mesh node of its object's model and shows a weighted
// selection seeded by the model's position, so one place always gets the
// same look.
//
// Main (script) thread.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/objects/models/model_variation_descriptor.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"
#include "engine/math.h"
#include "engine/random.h"
#include "engine/string.h"

namespace engine {

class DocumentNode;
class MessageHandlerTable;
class ModelInstance;
class ModelObject;
struct ModelResource;
class ScriptClass;
class ScriptEnvironment;
struct ScriptBindingTable;
struct SceneNode;

// Property keys of the nodes' property texts. A link node names its link
// with the link key's value; its target is the target key's text, else,
// on a node with the fallback key, the fallback target's; its switch the
// switch key's truth value (off when absent).
inline constexpr const char* FlagNodeProperty = "flag";
inline constexpr const char* LinkNodeProperty = "link";
inline constexpr const char* LinkTargetNodeProperty = "linkTarget";
inline constexpr const char* LinkFallbackNodeProperty = "linkFallback";
inline constexpr const char* LinkFallbackTargetNodeProperty = "fallbackTarget";
inline constexpr const char* LinkSwitchNodeProperty = "linkSwitch";
inline constexpr const char* KeepVisibleNodeProperty = "keepVisible";
// Second flag word (flagsB): the node is hidden by the variation.
inline constexpr uint32_t VariationHiddenBit = 0x8;
// First flag word (hide word): the node is disabled on the engine side;
// with the second bit, a node that its link draws.
inline constexpr uint32_t NodeDisabledBit = 0x8;
inline constexpr uint32_t NodeLinkedBits = 0x1008;

// Node property of class bones and its two named classes (any other value
// is class 0); the text that marks bones by name.
inline constexpr const char* BoneClassProperty = "boneClass";
inline constexpr const char* BoneClass1Text = "primary";
inline constexpr const char* BoneClass2Text = "secondary";
inline constexpr const char* MarkedBoneText = "_mark";

// Node lists keyed by a node index, sorted by key.
using NodeListMap = std::vector<std::pair<int16_t, std::vector<int16_t>>>;
const std::vector<int16_t>* FindNodeList(const NodeListMap& map, int16_t key);

// Per shared model: the node roles worked out once. Nodes with an index of
// ModelInstance::MaxNodeBits or more are left out of every bone list.
struct ModelPartIndex {
  // Class bones by class, each in reverse walk order.
  std::vector<int16_t> classBones[3];
  std::vector<int16_t> dependentNodes;  // meshes bound to a flagged bone
  std::vector<int16_t> markedBones;
  NodeListMap boneMeshes;        // bone -> the skinned meshes bound to it
  NodeListMap anchorDependents;  // anchor -> its dependent meshes
  std::vector<int16_t> flaggedNodes;
  std::vector<NodeLink> nodeLinks;  // sorted by node index

  // Sets the bits of the selected classes (0: none, 1: classes 1 and 2,
  // 2: class 1, other: all), the dependent nodes and, unless skipped, the
  // marked bones; true when a bit was set.
  bool CollectNodeBits(std::vector<bool>* bits, int32_t selector, bool skipMarked) const;
};
// The bone lists of a resource with a skeleton (nothing without one);
// each list of bones starts a bone set of the skeleton, and flagged bones
// that skinned meshes are bound to get their mark.
void BuildBoneLists(ModelPartIndex* index, const ModelResource* resource);
// The flagged nodes and the node links of a resource: a link node with a
// mesh, hanging from a mesh node, gets a link object; one whose object
// cannot be made (no name) gets none.
void BuildNodeLinks(ModelPartIndex* index, const ModelResource* resource);

// The indices of the distinct nodes the links name that exist in the
// instance, in link order.
void CollectLinkedNodes(ModelInstance* instance, const std::vector<NodeLink>& links, std::vector<int16_t>* out);
// A 32-bit hash of a position (its three floats' bytes).
uint32_t HashVector3(const Float3& v);

struct VariationGroup {
  EngineString name;
  // Per part index, the node the name resolved to; sorted by key.
  std::vector<std::pair<const ModelPartIndex*, int32_t>> nodeCache;
  bool exclusive = false;
  VariationGroup* parent = nullptr;
  std::vector<std::unique_ptr<VariationGroup>> children;
  int32_t weight = 100;
  int32_t totalWeight = 0;
  Matrix4 accumulatedOffset;

  const int32_t* CachedNode(const ModelPartIndex* index) const;
};

struct AttachmentOffset {
  EngineString parentNodeName;
  EngineString nodeName;
  Float3 translation;
  Float3 rotation;
  Float3 scale{1.0f, 1.0f, 1.0f};
};

struct AttachmentOffsetList {
  EngineString name;
  std::vector<AttachmentOffset> entries;
  const AttachmentOffset* Find(std::string_view parentNode, std::string_view node) const;
};

class ModelVariationCatalogue {
 public:
  // Groups nested deeper than this are refused (and logged).
  static constexpr int32_t MaxGroupDepth = 64;
  // Weights are clamped into 0..MaxWeight, so sums of any document fit.
  static constexpr int32_t MaxWeight = 1 << 20;
  static constexpr int32_t MaxChildren = 1024;

  // The global catalogue: made and installed as the model release hook by
  // Create, dropped by Destroy. Null in between.
  static bool Create();
  static void Destroy();
  static ModelVariationCatalogue* Get();
  // The release-hook steps of Create and Destroy alone: the first lists the
  // global catalogue's index removal among the model release hooks (true);
  // the second takes its first listing out and frees the catalogue's group
  // trees (its offset lists and indexes stay).
  static bool InstallReleaseHook();
  static void ClearGroupsAndHook(ModelVariationCatalogue* catalogue);
  // Where Load reads the document from.
  static void SetDocumentPath(std::string_view path);

  ModelVariationCatalogue() = default;
  ~ModelVariationCatalogue();

  // Loads the document on the first call only (a failed load is not tried
  // again); false when it is missing or malformed.
  bool Load();
  // Reads a parsed document (the groups and offsets tables).
  bool LoadFromNode(const DocumentNode& root);

  const VariationGroup* FindGroup(std::string_view name);
  const AttachmentOffsetList* FindOffsetList(std::string_view name);
  int32_t GetGroupCount();
  // The root group at an index in document order; null outside 0..count-1.
  const VariationGroup* GetGroupAt(int32_t index);
  // Frees every group tree (the offset lists and indexes stay).
  void ClearGroups() { groups_.clear(); }
  // The same reads on the global catalogue (0 and null without one).
  static int32_t GlobalGroupCount();
  static const VariationGroup* GlobalGroupAt(int32_t index);
  void SetSuppressHiding(bool on) { suppressHiding_ = on; }
  bool SuppressHiding() const { return suppressHiding_; }

  // The part index of a resource: found, or made (with its flagged nodes
  // and links) on first need.
  ModelPartIndex* FindIndex(const ModelResource* resource);
  ModelPartIndex* FindOrCreateIndex(const ModelResource* resource);
  // The index of a resource with a skeleton, made when it has none yet
  // (nothing for a model without one).
  void EnsureClassified(const ModelResource* resource);
  // Drops every index and the bone sets they started on their skeletons.
  void ClearIndexes();
  // The same on the global catalogue (nothing without one).
  static void ClearGlobalIndexes();
  // The bits of the resource's class bones (by selector), its dependent
  // nodes and, unless skipped, its marked bones; false without an index.
  bool CollectNodeBits(std::vector<bool>* bits, const ModelResource* resource, int32_t selector, bool skipMarked);
  // On the global catalogue: the resource's class-0 bones (null and 0
  // without an index).
  static const int16_t* GetClass0Bones(const ModelResource* resource, int16_t* count);
  // Drops the resource's index and every group's cache entry of it, so a
  // later index at the same address resolves its names anew.
  void RemoveIndex(const ModelResource* resource);
  void RemoveModelIndex(const ModelResource* resource) { RemoveIndex(resource); }
  int32_t IndexCount() const { return static_cast<int32_t>(indexes_.size()); }
  // How often a group's name was looked up in a model (the caches hold the
  // result per index).
  int64_t NameResolutions() const { return nameResolutions_; }

  // The variation's generator (reseeded by every application).
  RandomGenerator& Random() { return random_; }

  void SelectVariation(VariationGroup* group, ModelInstance* instance, const AttachmentOffsetList* offsets,
                       std::vector<uint8_t>* shown, const ModelPartIndex* index);

 private:
  bool ReadGroup(VariationGroup* group, VariationGroup* parent, std::string_view name, const DocumentNode& node,
                 int32_t depth);
  void MarkVariationNode(VariationGroup* group, ModelInstance* instance, bool selected, std::vector<uint8_t>* shown,
                         const ModelPartIndex* index);
  void ApplyAttachmentOffset(VariationGroup* group, ModelInstance* instance, const AttachmentOffsetList* offsets,
                             const ModelPartIndex* index);

  bool loaded_ = false;
  bool suppressHiding_ = false;
  std::vector<std::unique_ptr<VariationGroup>> groups_;
  std::vector<AttachmentOffsetList> offsetLists_;
  std::vector<std::pair<const ModelResource*, std::unique_ptr<ModelPartIndex>>> indexes_;  // sorted by key
  RandomGenerator random_;
  int64_t nameResolutions_ = 0;
};

// Hides every mesh node of the instance (variation bit); with the model's
// index, the meshes of disabled bones get their engine bits.
void HideAllMeshNodes(ModelInstance* instance, const ModelPartIndex* index = nullptr);
// Shows or hides the node alone (variation bit); a shown node is marked in
// `shown` when given. With the index, a disabled bone's meshes follow it in
// the engine bits, and showing clears its anchored dependents'.
void SetNodeHidden(ModelInstance* instance, SceneNode* node, bool hide, std::vector<uint8_t>* shown,
                   const ModelPartIndex* index);
// SetNodeHidden on the node and on each node of its subtree.
void SetSubtreeHidden(ModelInstance* instance, SceneNode* node, bool hide, std::vector<uint8_t>* shown,
                      const ModelPartIndex* index = nullptr);
bool IsNodeHiddenByVariation(const SceneNode* node);

// The link group of a model from its index: its linked nodes and links,
// bound and attached to it (flag clear), the flagged nodes handed over, and
// every linked node marked hidden and linked. Null when there is nothing
// to link.
NodeLinkGroup* BuildLinkGroupForInstance(ModelInstance* instance);
// Links made from the items of a record list (a TypedRecordList): each
// item whose element type has a handler that makes a link gets the next
// number n, appended to `nodes` and, with its handle, to `links`.
void CreateNodeLinksFromItems(const DescriptorRef& list, ModelInstance* instance, std::vector<int16_t>* nodes,
                              std::vector<NodeLink>* links);
// Those links as a group attached to the model (flag clear); null when no
// item made one.
NodeLinkGroup* BuildLinkGroupFromItems(const DescriptorRef& list, ModelInstance* instance);

// Applies the named variation to the part's model: every mesh node hidden,
// then the seeded selection shown; `linked` receives the linked nodes. False
// when no group has that name (nothing but the linked nodes changes).
bool ApplyVariation(ModelVariationCatalogue* catalogue, std::string_view name, const std::vector<NodeLink>& links,
                    ModelObject* part, std::vector<int16_t>* linked, bool hideUnselected);

class ModelVariationPart : public RefHolderBase {
 public:
  static RefHolderBase* Create(PartList* list, ClassDesc* classDesc, PartEntry* entry);
  // The set-up handler at priority 1000, before the other parts' handlers.
  static void RegisterHandlers(MessageHandlerTable* table);
  static constexpr uint32_t SetupPriority = 1000;

  // The script class (its name hash) and its table of seven methods.
  static constexpr uint32_t ClassHash = 0x1a99fdfeu;
  static constexpr int32_t TableEntries = 7;
  static ScriptBindingTable* GetBindingTable();
  static void RegisterScriptClass(ScriptClass* scriptClass);
  // The same bindings for a further class, which is not remembered.
  static void RegisterScriptAlias(ScriptClass* scriptClass);
  // Only the native-part callables: no members, the creation hook left as
  // it is, nothing remembered.
  static void RegisterScriptCallables(ScriptClass* scriptClass);
  // The class most recently registered (null before).
  static ClassRef RegisteredScriptClass();
  // Registers the class's handler under its name hash.
  static void RegisterScriptClassWith(ScriptEnvironment* environment);
  static void ReleaseScriptClass(ScriptEnvironment* environment);

  const ModelVariationDescriptor* Variation() const;
  void SetDescriptor(DescriptorRef descriptor) override;
  bool ApplyFromDescriptor();
  bool OnObjectSetup() { return ApplyFromDescriptor(); }

  void SetVariation(const EngineString& name);
  void HideAllMeshNodes();
  void ShowNode(const EngineString& name);
  void HideNode(const EngineString& name);
  void SetInstanceInt(int32_t value);
  void PreviewVariation(const EngineString& name);
  void RestoreNodeStates();

  EngineString appliedVariation;
  struct SavedNodeState {
    int32_t node;
    bool hidden;
  };
  std::vector<SavedNodeState> savedNodeStates;

 private:
  ModelObject* ModelPart() const;
  ModelInstance* Instance() const;
  void Apply(const EngineString& name, bool hideUnselected);
  void UpdateLinkGroup(const std::vector<int16_t>& linked, const ModelPartIndex& index);
};

// Declares the variation descriptor's part type with this part.
const PropertyDesc* DeclareModelVariationPartType();

}  // namespace engine
