#pragma once
// The scene and model layer: model resources (a named node template with
// rest matrices), model instances made from them in the scene, each a tree
// of scene nodes with local and world matrices and the words that show,
// hide and lock them, the skeleton's bone groups and collision capsules,
// and, as animation reaches the model, its posed nodes (pose matrix, flags,
// morph targets, attachments by type key), its skeleton (node names with
// property texts), selection callbacks and the mutex that guards its node
// matrices. Nodes of the tree are found by the model's key (its own node)
// or by name.
//
// Matrices follow the row-vector convention: a node's world matrix is its
// local matrix times its parent's world matrix (the model's world matrix
// for a root node).
//
// Everything here runs on the main thread.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
#include "core/scene/mesh_streams.h"
#include "core/scene/scene_materials.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine::platform {
class AnimationPlayer;
}

namespace engine {

class ModelLodController;
class SceneNodeTree;

// The node hierarchy of a model: names and property texts by node index.
// Weak references to it see it go.
class ModelSkeleton {
 public:
  struct Node {
    EngineString name;
    EngineString properties;
  };

  ModelSkeleton() = default;
  ~ModelSkeleton();
  ModelSkeleton(const ModelSkeleton&) = delete;
  ModelSkeleton& operator=(const ModelSkeleton&) = delete;

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // Appends a node; its index, -1 when memory runs out.
  int32_t AddNode(std::string_view name, std::string_view properties = {});
  // The index of the first node of the name, -1 when none.
  int32_t FindNode(std::string_view name) const;
  const Node* NodeAt(int32_t index) const;
  int32_t NodeCount() const { return nodes_.count; }

 private:
  WeakRefBlock* weakBlock_ = nullptr;  // first word: weak references find it here
  EngineArray nodes_;                  // Node
};

// True when a property text ("key=value;key;...") names the key.
bool NodePropertiesHave(std::string_view properties, std::string_view key);
// The value of the key in a property text (empty when none or no value).
std::string_view NodePropertyValue(std::string_view properties, std::string_view key);

struct ModelResource;
class ModelInstance;

// The engine-side object of a link node: a mesh node of a shared model tied
// to a named link, with the nearest mesh ancestor it hangs from, the text
// of its target and its switch.
class NodeLinkObject {
 public:
  // False when the node or the ancestor is not a node of the resource, or
  // the link has no name: such a link ties nothing.
  bool Init(const ModelResource* resource, int32_t node, int32_t ancestor, const InternedString& name,
            std::string_view target, bool linkSwitch);

  const ModelResource* resource = nullptr;
  int16_t node = -1;
  int16_t ancestor = -1;
  InternedString name;
  EngineString target;
  bool linkSwitch = false;
};

// A node tied to its link object through a counted handle of the
// process-wide handle table: copies share the object, the last one gone
// deletes it.
struct NodeLink {
  int16_t node = -1;
  VmHandle handle;

  // Takes the object into a new handle (count 1); false, and the object
  // deleted, when the table cannot grow.
  static bool Make(int16_t node, NodeLinkObject* object, NodeLink* out);
  // Null for a link without an object.
  NodeLinkObject* Object() const;
};

// The linked nodes of a model handed to the engine as one group, holding a
// count of each link.
struct NodeLinkGroup {
  // Null when there is nothing to link (no node and no link).
  static std::unique_ptr<NodeLinkGroup> Create(const std::vector<int16_t>& nodes, const std::vector<NodeLink>& links);
  // The model whose nodes the group's links follow.
  void Bind(ModelInstance* instance) { boundTo = instance; }
  // Hands the group to the model, which keeps it (replacing its previous one).
  static NodeLinkGroup* Attach(std::unique_ptr<NodeLinkGroup> group, ModelInstance* instance);

  std::vector<int16_t> nodes;
  std::vector<NodeLink> links;
  ModelInstance* boundTo = nullptr;
  bool flag = false;
};

// A bone set of a model's skeleton: bones with their bind matrices and the
// node each hangs from.
struct ModelBoneSet {
  struct Bone {
    int16_t node;
    int16_t parent;
    Matrix4 bind;
  };
  std::vector<Bone> bones;
};

// One posed node of a model instance.
struct ModelNode {
  static constexpr uint32_t MorphTargetsFlag = 0x80000;
  static constexpr int32_t MaxAttachments = 4;

  uint32_t flags = 0;
  Matrix4 pose;
  // The node's morph target names (geometry), empty when it has none.
  EngineArray morphTargets;  // EngineString
  struct Attachment {
    const void* typeKey;
    void* object;
  };
  Attachment attachments[MaxAttachments] = {};

  ModelNode() = default;
  ~ModelNode();
  ModelNode(const ModelNode&) = delete;
  ModelNode& operator=(const ModelNode&) = delete;

  // Replaces the attachment of the type key or takes a free place; false
  // when all places are taken.
  bool SetAttachment(const void* typeKey, void* object);
  void* FindAttachment(const void* typeKey) const;
  // Frees the type key's place; false when it has none.
  bool RemoveAttachment(const void* typeKey);
};

// The animation data of a node: tracks of per-frame samples, each found by
// its key and covering the frames [start, end) (sample i is frame start + i).
struct NodeAnimationTrack {
  struct Sample {
    Float3 position;
    float value = 0.0f;
  };
  uint32_t key = 0;
  int32_t start = 0;
  int32_t end = 0;
  std::vector<Sample> samples;

  // The sample of a frame; frames before or past the samples take the
  // nearest one, a track without samples a zero sample.
  Sample SampleAt(int32_t frame) const;
};

struct NodeAnimationData {
  std::vector<NodeAnimationTrack> tracks;
  // The first track of the key, null when none has it.
  const NodeAnimationTrack* FindTrack(uint32_t key) const;
};

struct SceneNode {
  // Type word: a locked node (LockedBit, or LockPairBit without
  // UnlockBit) is never shown or hidden; NoTransformBit: the node
  // contributes no transform to its children's rest composition.
  static constexpr uint32_t LockedBit = 0x8;
  static constexpr uint32_t NoTransformBit = 0x200;
  static constexpr uint32_t LockPairBit = 0x800;
  static constexpr uint32_t UnlockBit = 0x1000;
  // Hide word: the bits scripts set, the bits that count as hidden, the mesh mark.
  static constexpr uint32_t ScriptHideBits = 0x140000;
  static constexpr uint32_t HiddenBits = 0x41000dc;
  static constexpr uint32_t MeshMark = 0x2000000;
  // Change word: set with every change of the hide bits.
  static constexpr uint64_t HideChanged = 0x100;
  // Hide word: the bit the scene-marking commands set and clear (one of
  // HiddenBits).
  static constexpr uint32_t MarkBit = 0x10;

  EngineString name;
  uint32_t key = 0;
  int32_t parent = -1;  // index in the tree; -1 for a root
  Float3 worldPosition;  // the translation of `world`
  int32_t index = -1;    // in the tree
  uint32_t typeWord = 0;
  uint32_t hideWord = 0;
  uint64_t changeWord = 0;
  uint32_t stateFlags = 0;
  uint32_t flagsB = 0;
  uint32_t flagsC = 0;
  uint8_t mode = 0;
  bool hasMesh = false;
  // How the node is followed (2: by an attachment); the model's controller
  // keeps followed nodes up to date.
  uint32_t followed = 0;
  // The mesh record: its draw items in `items` from `firstItem`, and its
  // packed colour (alpha, red, green, blue from the high byte).
  int32_t firstItem = 0;
  int32_t itemCount = 0;
  uint32_t colour = 0xffffffffu;
  // The mesh's byte value (draw items re-read it when LevelCurrent is
  // cleared) and its second value (with ColourCurrent).
  uint8_t meshLevel = 0;
  int32_t secondValue = 0;
  // The node's user properties ("key=value;key").
  EngineString properties;
  // The node's first flag word. Skeleton roles: disabled on the engine
  // side, a bone, a skinned mesh; bit 8 marks a composite node, whose mesh
  // stands for the nodes it lists in `partNodes`.
  static constexpr uint32_t RoleDisabled = 0x8;
  static constexpr uint32_t RoleComposite = 0x100;
  static constexpr uint32_t RoleBone = 0x800;
  static constexpr uint32_t RoleSkinned = 0x1000;
  uint32_t roleFlags = 0;
  // The draw flag word (decals set DrawPartBit on the parts of a split
  // composite node) and the nodes a composite node lists, by tree index.
  static constexpr uint32_t DrawPartBit = 0x20;
  uint32_t drawFlags = 0;
  std::vector<int16_t> partNodes;
  // The node's data block: its draw items (empty without a mesh).
  std::vector<DrawItem> items;
  std::vector<NodeMaterialOption> materialOptions;
  // Made by the first attribute lookup that creates.
  std::unique_ptr<NodeAttributeBlock> attributes;
  Matrix4 local;
  Matrix4 world;
  Matrix4 rest;  // the resource's rest local matrix
  // The node's mesh as triangles (three corners each, in the node's space,
  // placed by `world`); empty for a node without a mesh.
  std::vector<Float3> meshTriangles;
  // The node's drawable geometry, shared with its resource's template (null
  // for a node without one).
  std::shared_ptr<const MeshStreams> meshStreams;
  // A mesh record's query flags: what the name hooks (engine/query_flags.h)
  // gave its name when the model was made.
  uint64_t queryFlags = 0;
  // The node's animation data, when animation reached it (null otherwise).
  std::unique_ptr<NodeAnimationData> animation;

  bool IsLocked() const {
    return (typeWord & LockedBit) != 0 || ((typeWord & LockPairBit) != 0 && (typeWord & UnlockBit) == 0);
  }
  bool IsHidden() const { return (hideWord & HiddenBits) != 0; }
  void SetFlags(uint32_t mask, bool on) { hideWord = on ? (hideWord | mask) : (hideWord & ~mask); }
  void SetSecondaryFlags(uint64_t mask, bool on) { changeWord = on ? (changeWord | mask) : (changeWord & ~mask); }
  void SetStateFlags(uint32_t mask, bool on) { stateFlags = on ? (stateFlags | mask) : (stateFlags & ~mask); }
  void SetFlagsB(uint32_t mask, bool on) { flagsB = on ? (flagsB | mask) : (flagsB & ~mask); }
  void SetFlagsC(uint32_t mask, bool on) { flagsC = on ? (flagsC | mask) : (flagsC & ~mask); }
  void MarkFollowed(uint32_t how) { followed |= how; }
  // Whether the node's data block holds its mesh's draw items.
  bool HasItems() const {
    return hasMesh && itemCount > 0 && firstItem >= 0 && static_cast<size_t>(firstItem) + itemCount <= items.size();
  }
  // Draw item j of the mesh (null outside the mesh).
  DrawItem* Item(int32_t j) {
    return HasItems() && j >= 0 && j < itemCount ? &items[static_cast<size_t>(firstItem + j)] : nullptr;
  }
  const SceneMaterial* GetItemMaterial(int32_t j) {
    DrawItem* item = Item(j);
    return item != nullptr ? item->material : nullptr;
  }
  // Whether a layer of a draw item's material is the named material with
  // that parameter id.
  bool HasMaterial(std::string_view material, uint32_t parameterId);
  void SetMaterial(uint32_t id);
  void ResetMaterial();
  // Items whose material's first layer is `from` get `to`'s material.
  void ReplaceMaterial(std::string_view from, uint32_t to);
  void SetMaterialOption(uint32_t id, bool value);

  // The children: the first child's index in the tree (-1 for none), and
  // each child's next sibling, the last one's being the first child again
  // (a ring). The tree links a node into its parent's ring when it adds it.
  int32_t FirstChild() const { return firstChild_; }
  int32_t NextSibling() const { return nextSibling_; }
  // The tree that holds the node, whose indices the links name; null for a
  // node outside a tree.
  SceneNodeTree* GetNodeArray() const { return tree_; }

 private:
  friend class SceneNodeTree;
  SceneNodeTree* tree_ = nullptr;
  int32_t firstChild_ = -1;
  int32_t nextSibling_ = -1;
  int32_t lastChild_ = -1;  // where the next child joins the ring
};

// A collision capsule of a model's skeleton: along its local z, centred on
// its matrix; the two dimensions of the engine's capsule query.
struct ModelCapsule {
  Matrix4 world;
  float a = 0.0f;
  float b = 0.0f;
  bool enabled = true;
};

class SceneNodeTree {
 public:
  SceneNodeTree() = default;
  // The nodes go along and name their new tree.
  SceneNodeTree(SceneNodeTree&& other) noexcept;
  SceneNodeTree& operator=(SceneNodeTree&& other) noexcept;

  // Appends a node and returns its index. A parent already in the tree gets
  // the node as its last child; a node whose parent is not (yet) in the tree
  // is linked to none.
  int32_t Add(std::string_view name, uint32_t key, int32_t parent, const Float3& worldPosition);
  // Room for `count` nodes in all: additions up to it move no node.
  void Reserve(int32_t count) {
    if (count > 0) nodes_.reserve(static_cast<size_t>(count));
  }
  // The first node with that key; null when none (flags are reserved).
  SceneNode* FindNode(uint32_t key, uint32_t flags = 0);
  SceneNode* FindByName(std::string_view name);
  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  SceneNode* At(int32_t index) { return index >= 0 && index < Count() ? &nodes_[static_cast<size_t>(index)] : nullptr; }
  const SceneNode* At(int32_t index) const {
    return index >= 0 && index < Count() ? &nodes_[static_cast<size_t>(index)] : nullptr;
  }
  SceneNode* GetParent(const SceneNode* node) { return node != nullptr ? At(node->parent) : nullptr; }
  // A node's children in ring order, at most `limit` of them: a ring longer
  // than the tree is a broken one and ends there.
  std::vector<int32_t> ChildrenOf(const SceneNode& node, size_t limit) const {
    std::vector<int32_t> children;
    const int32_t first = node.FirstChild();
    for (int32_t c = first; c >= 0 && At(c) != nullptr && children.size() < limit;) {
      children.push_back(c);
      c = At(c)->NextSibling();
      if (c == first) break;
    }
    return children;
  }
  // Where the node lies in this tree's nodes; -1 for a node of another
  // tree, outside any, or null.
  int32_t IndexOf(const SceneNode* node) const {
    // std::less orders pointers into different objects too.
    const std::less<const SceneNode*> before;
    if (node == nullptr || nodes_.empty() || before(node, nodes_.data()) || !before(node, nodes_.data() + nodes_.size()))
      return -1;
    return static_cast<int32_t>(node - nodes_.data());
  }
  // The node and its descendants in depth-first pre-order, as a list for
  // the callers that keep or hand it on; ForEachNode (model_node_walk.h)
  // visits them without allocating.
  std::vector<SceneNode*> Subtree(SceneNode* node);
  // The attribute block of a node: made when `create` is set, else null
  // until then (and null for an index outside the tree).
  NodeAttributeBlock* GetNodeAt(int32_t index, bool create);
  // world = local x the parent's world (`rootWorld` for a root node).
  void UpdateWorld(SceneNode* node, const Matrix4& rootWorld);

 private:
  std::vector<SceneNode> nodes_;
};

// A scene node held past later additions to its tree. Adding a node may
// move every node of the tree (they live in one growing vector), so a
// holder keeps the tree and the node's place in it and finds the node again
// at each use. A node outside any tree is held by its address, as nothing
// moves it. Empty (null) by default; null as well once its tree no longer
// has the place (the tree was emptied or handed its nodes on).
class SceneNodeRef {
 public:
  SceneNodeRef() = default;
  // Implicit, so that holders take a node as they took its pointer.
  SceneNodeRef(SceneNode* node) {  // NOLINT(google-explicit-constructor)
    SceneNodeTree* tree = node != nullptr ? node->GetNodeArray() : nullptr;
    const int32_t index = tree != nullptr ? tree->IndexOf(node) : -1;
    if (index >= 0) {
      tree_ = tree;
      index_ = index;
    } else {
      loose_ = node;
    }
  }
  SceneNodeRef(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  SceneNode* Get() const { return tree_ != nullptr ? tree_->At(index_) : loose_; }
  SceneNode* operator->() const { return Get(); }
  SceneNode& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const SceneNode* node) const { return Get() == node; }

 private:
  SceneNodeTree* tree_ = nullptr;
  int32_t index_ = -1;
  SceneNode* loose_ = nullptr;
};

// One node of a resource's template.
struct ModelNodeTemplate {
  EngineString name;
  int32_t parent = -1;
  Matrix4 rest;
  uint32_t typeWord = 0;
  bool hasMesh = false;
  EngineString properties;
  // Skeleton roles (SceneNode::RoleDisabled, RoleBone, RoleSkinned) and, for
  // a skinned mesh, the bones it is bound to.
  uint32_t roleFlags = 0;
  std::vector<int16_t> boundBones;
  // The material id of each draw item of the node's mesh.
  std::vector<uint32_t> itemMaterials;
  // The mesh's drawable geometry (null: none); instances share it.
  std::shared_ptr<const MeshStreams> meshStreams;
  // The node's second flag word as instances start it. BoneHasMeshesBit is
  // set by the variation index (derived data, hence mutable) on a flagged
  // bone that skinned meshes are bound to.
  static constexpr uint32_t BoneHasMeshesBit = 0x10000;
  mutable uint32_t flagsB = 0;
};

// A loadable model: its name, its node template, whether it has streamed
// data, and its default render mode (0 none).
struct ModelResource {
  EngineString name;
  std::vector<ModelNodeTemplate> nodes;
  uint32_t streamedData = 0;
  uint32_t defaultRenderMode = 0;
  // Where streamed data lies: the file, its chunk table {byte offset, byte
  // size} and the chunks that are streamed (indices into the table); while
  // it is resident, the bytes read.
  struct Chunk {
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  EngineString filePath;
  std::vector<Chunk> chunkTable;
  std::vector<int32_t> streamedChunks;
  bool dataResident = false;
  std::vector<uint8_t> residentBytes;
  EngineString propertyText;
  // The skeleton's bones {node, flag}; a model without bones has no skeleton.
  struct Bone {
    int16_t node;
    uint8_t flag;
  };
  std::vector<Bone> bones;
  bool HasSkeleton() const { return !bones.empty(); }
  // The skeleton's bone sets. The variation index starts one per step of
  // its classification of the shared model and drops them with its index;
  // derived data that every instance shares, hence mutable.
  mutable std::vector<ModelBoneSet> boneSets;
  void BeginBoneSet() const { boneSets.emplace_back(); }
  // Into the last set begun (a set is begun when none is).
  void AddBone(int16_t node, const Matrix4& bind, int16_t parent) const {
    if (boneSets.empty()) BeginBoneSet();
    boneSets.back().bones.push_back({node, parent, bind});
  }
  void ClearBoneSets() const { boneSets.clear(); }
  // The model's box in its own space (faces 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z).
  Float3 boxMin{-0.5f, -0.5f, -0.5f};
  Float3 boxMax{0.5f, 0.5f, 0.5f};
};

// A model's controller: named entries that scripts look up.
struct ModelController {
  std::vector<EngineString> entries;
  int32_t Find(std::string_view name) const;
};

// Hooks told of every node of a model as it is made from its resource,
// with the node's property text (modules add theirs at start-up).
using NodePropertyHook = void (*)(std::string_view properties, SceneNode* node);
std::vector<NodePropertyHook>& NodePropertyHooks();
// Adds a hook once; false when it is listed already.
bool AddNodePropertyHook(NodePropertyHook hook);

// The render settings a model object hands to its model: seven values, the
// modes' enable, the negated first switch, the second switch, three modes,
// one more value and a value list.
struct ModelRenderSettings {
  float values[7] = {};
  bool modesEnabled = false;
  bool notSwitchA = false;
  bool switchB = false;
  int32_t modes[3] = {};
  float value7 = 0.0f;
  std::vector<float> valueList;
};

class ModelInstance {
 public:
  // Flag word A.
  static constexpr uint32_t VisibleBit = 0x1;
  static constexpr uint32_t HeldForStreaming = 0x8000;
  static constexpr uint32_t CreatedHeld = 0x4000;
  static constexpr uint32_t AllMeshesMarkA = 0x2000000;
  static constexpr uint32_t RenderModeChosen = 0x80000000u;
  // Flag word B.
  static constexpr uint32_t RenderSwitch0 = 0x80;
  static constexpr uint32_t RenderSwitch1 = 0x100;
  static constexpr uint32_t FinalSwitchBit = 0x20;
  static constexpr uint32_t Switch8Bit = 0x2000;
  static constexpr uint32_t TransformChanged = 0x200000;
  static constexpr uint32_t AllMeshesMarkB = 0x10000000;

  static constexpr uint32_t PosedFlag = 0x200000;

  explicit ModelInstance(uint32_t key = 0);
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;
  ~ModelInstance();

  // A model of the resource: one scene node per template node, at their
  // rest matrices, placed at `placement`.
  static ModelInstance* FromResource(const ModelResource* resource, const Matrix4& placement, uint32_t key);

  uint32_t Key() const { return key_; }
  SceneNodeTree& Nodes() { return nodes_; }
  const SceneNodeTree& Nodes() const { return nodes_; }
  // The node of the model itself (the node under the model's key).
  SceneNode* OwnNode() { return nodes_.FindNode(key_, 0); }
  SceneNode* FindNodeByName(std::string_view name) { return nodes_.FindByName(name); }
  // The world position of the model's own node (the origin without one).
  Float3 GetNodePosition();
  // The model's facing: the third row of its world matrix.
  Float3 GetNodeDirection() const { return Float3{world.m[2][0], world.m[2][1], world.m[2][2]}; }

  // Placement: the world matrix with the scale applied; every node's world
  // matrix follows.
  void SetWorldMatrix(const Matrix4& matrix);
  // Node placement. Mode 0 places the model's own node at `matrix` (the
  // model's placement, SetWorldMatrix) and keeps it as the node's relative
  // placement; mode 2 places it at that relative placement times `matrix`
  // (`matrix` as the parent's). Other modes change nothing.
  static constexpr int32_t PlaceAbsolute = 0;
  static constexpr int32_t PlaceRelative = 2;
  void PlaceNode(const Matrix4& matrix, int32_t mode);
  const Matrix4& WorldMatrix() const { return world; }
  void SetScale(const Float3& value);
  const Float3& Scale() const { return scale_; }
  void UpdateNodes();

  // Render state.
  void SetRenderMode(uint32_t mode) { renderMode = mode; }
  void ResetRenderMode() { renderMode = 0; }
  void RestoreRenderMode() { renderMode = savedRenderMode; }
  void Commit() { ++commits; }
  void Update() { ++updates; }
  void Refresh() { ++refreshes; }
  // The render side keeps the settings it draws the model with.
  void ApplyRenderSettings(const ModelRenderSettings& settings) { renderSettings = settings; }
  void ResetMotion() { ++motionResets; }

  // The model's weak-reference block; weak references read null once the
  // model is gone.
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // ---- as animation reaches the model -----------------------------------
  // Posed nodes are owned by the model; a null entry is allowed.
  bool AddNode(ModelNode* node);
  int32_t NodeCount() const { return posedNodes_.count; }
  ModelNode* NodeAt(int32_t index) const {
    return index >= 0 && index < posedNodes_.count ? static_cast<ModelNode* const*>(posedNodes_.items)[index] : nullptr;
  }
  ModelSkeleton* Skeleton() { return &skeleton_; }
  EngineString& Name() { return name; }
  CallbackList<void(float)>& SelectionCallbacks() { return selectionCallbacks_; }
  Mutex& GetMutex() { return mutex_; }
  void SetChangeFlags(uint32_t mask) { changeFlags_ |= mask; }
  void SetUpdateMode(uint32_t mode, bool on) { updateMode_ = on ? (updateMode_ | mode) : (updateMode_ & ~mode); }
  uint32_t ChangeFlags() const { return changeFlags_; }
  // A pose finished outside the component's own frame step (a deferred
  // pose): counted, so the renderer's next read takes the new node matrices.
  void NotifyPoseChanged() {
    ++poseChanges;
    SetChangeFlags(2);
  }
  // Whether the pose just applied follows a jump of its entity (the entity's
  // moved bit): nothing may blend from the previous pose.
  void SetPoseFlag(bool moved) { poseAfterMove = moved; }
  uint32_t UpdateMode() const { return updateMode_; }

  EngineString name;
  Matrix4 world;       // placement in the world (the scale included)
  uint32_t flags = 0;  // bits 0 and 15: hidden (the effects' view); bits 1 and 2: the light binding's; PosedFlag
  uint32_t flagsA = 0;
  uint32_t flagsB = 0;
  uint16_t channels = 0;
  uint32_t renderMode = 0;
  uint32_t savedRenderMode = 0;
  uint32_t options = 0;
  float factor = 0.0f;  // set by scripts; the render settings are apart
  ModelRenderSettings renderSettings;
  bool motionSnap = false;
  const ModelResource* resource = nullptr;
  void* owner = nullptr;  // the owning object
  EngineString ownerTypeName;
  ModelController* controller = nullptr;  // owned
  // The animation player an animated model component made for the model
  // (owned; replaced by the next one made).
  platform::AnimationPlayer* animationPlayer = nullptr;
  void SetAnimationPlayer(platform::AnimationPlayer* player);
  int32_t commits = 0;
  int32_t updates = 0;
  int32_t refreshes = 0;
  int32_t motionResets = 0;
  int32_t poseChanges = 0;
  bool poseAfterMove = false;

  // Motion as the object reports it: resting since a time (with the velocity
  // it rests at), or moving; the snap value of a jump.
  void SetRestingSince(const Float3& velocity, float time) {
    resting = true;
    restingSince = time;
    restVelocity = velocity;
  }
  void SetMoving() { resting = false; }
  void SetMotionSnap(bool on) { motionSnap = on; }
  bool resting = false;
  float restingSince = 0.0f;
  Float3 restVelocity;
  // The model's linear velocity as its mover reports it (zero until set).
  void SetVelocity(const Float3& v) { velocity_ = v; }
  Float3 GetVelocity() const { return velocity_; }
  Float3 velocity_;

  // The model's bounds in the world: a centre and half extents.
  struct Bounds {
    Float3 position;
    Float3 extent;
  };
  void SetBounds(const Bounds& bounds) { worldBounds = bounds; }
  // The corners of the world bounds (an extent counts by its size, whatever
  // its sign).
  void GetWorldBox(Float3* low, Float3* high) const {
    const Float3& c = worldBounds.position;
    const Float3 e{std::fabs(worldBounds.extent.x), std::fabs(worldBounds.extent.y), std::fabs(worldBounds.extent.z)};
    *low = {c.x - e.x, c.y - e.y, c.z - e.z};
    *high = {c.x + e.x, c.y + e.y, c.z + e.z};
  }
  Bounds worldBounds;

  // Made by the model object when its descriptor has a LOD table.
  std::unique_ptr<ModelLodController> lodController;

  std::vector<ModelCapsule>& Capsules() { return capsules_; }

  // The model's own attribute block (its extension list).
  NodeAttributeBlock& Attributes() { return attributes_; }
  const NodeAttributeBlock& Attributes() const { return attributes_; }
  ExtensionList& Extensions() { return attributes_; }
  // Tell the renderer that the extension records, or the bits of `flags`
  // the effect bindings own, changed (counted: the scene draw reads the
  // colour and light records afresh every frame as it collects the
  // model's meshes, whether or not a change was told).
  void NotifyExtensionsChanged() { ++extensionChanges; }
  void NotifyFlagsChanged() { ++flagChanges; }
  int32_t extensionChanges = 0;
  int32_t flagChanges = 0;
  // Tells the renderer that material parameters changed.
  void MarkMaterialsChanged() { ++materialChanges; }
  int32_t materialChanges = 0;
  // The render side rebuilds the model's draw state.
  void RebuildRenderSide() { ++renderRebuilds; }
  int32_t renderRebuilds = 0;
  // The variation's integer slot of the render side.
  int32_t instanceInt = 0;
  void SetFlaggedNodes(const std::vector<int16_t>& nodes) { flaggedNodes = nodes; }
  std::vector<int16_t> flaggedNodes;
  // The engine's bit per node (at most MaxNodeBits), set for meshes that a
  // hidden disabled bone carries.
  static constexpr int32_t MaxNodeBits = 250;
  std::vector<bool> nodeBits;
  void SetNodeBit(int32_t index, bool on) {
    if (index < 0 || index >= MaxNodeBits) return;
    if (nodeBits.empty()) nodeBits.resize(static_cast<size_t>(std::min(nodes_.Count(), MaxNodeBits)));
    if (static_cast<size_t>(index) < nodeBits.size()) nodeBits[static_cast<size_t>(index)] = on;
  }
  // The model's node-split table: per composite node it tracks, the nodes
  // split from it so far. A model without a table splits untracked; with
  // one, only the composite nodes it lists are split.
  struct NodeSplit {
    int16_t node = -1;
    std::vector<int16_t> parts;
  };
  std::unique_ptr<std::vector<NodeSplit>> nodeSplits;
  void AttachLinkGroup(std::unique_ptr<NodeLinkGroup> group) { linkGroup = std::move(group); }
  std::unique_ptr<NodeLinkGroup> linkGroup;

  // Bone groups of the skeleton; a model without groups has no skeleton.
  std::vector<EngineString>& BoneGroups() { return boneGroups_; }
  bool HasSkeleton() const { return !boneGroups_.empty(); }
  // The index of a bone group, -1 when the skeleton has none of that name.
  int32_t BoneGroupIndex(std::string_view name) const;

 private:
  uint32_t key_;
  SceneNodeTree nodes_;
  std::vector<EngineString> boneGroups_;
  std::vector<ModelCapsule> capsules_;
  Float3 scale_{1.0f, 1.0f, 1.0f};
  Matrix4 placement_;  // the world matrix without the scale
  Matrix4 nodePlacement_;  // the last mode-0 node placement
  WeakRefBlock* weakBlock_ = nullptr;
  EngineArray posedNodes_;  // ModelNode*
  ModelSkeleton skeleton_;
  CallbackList<void(float)> selectionCallbacks_;
  Mutex mutex_;
  uint32_t changeFlags_ = 0;
  uint32_t updateMode_ = 0;
  NodeAttributeBlock attributes_;
};

}  // namespace engine
