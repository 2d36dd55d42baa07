/*
 * Builds live models from resources and keeps their nodes in place. FromResource copies the
 * templates into a SceneNodeTree, runs the hooks on the nodes and ends in SetWorldMatrix, which
 * later moves and scalings also go through. That call recomputes world matrices in index order,
 * which works because SceneNodeTree::Add links a node only under an earlier one. The rest supports
 * this: animation samples, skeleton nodes, property strings, attachments and reference-counted
 * links between nodes.
 */
#include "core/scene/model_instance.h"

#include "core/scene/model_lod.h"
#include "core/scene/model_node_walk.h"
#include "engine/query_flags.h"
#include "platform/animplayer/animation_player.h"

#include <new>
#include <utility>

namespace engine {

// Nodes point back at their tree, so after a move they must be pointed at the new one.
SceneNodeTree::SceneNodeTree(SceneNodeTree&& other) noexcept : nodes_(std::move(other.nodes_)) {
  other.nodes_.clear();
  for (SceneNode& node : nodes_) node.tree_ = this;
}

SceneNodeTree& SceneNodeTree::operator=(SceneNodeTree&& other) noexcept {
  // Without this test, assigning a tree to itself would go on to clear its nodes.
  if (this != &other) {
    nodes_ = std::move(other.nodes_);
    other.nodes_.clear();
    for (SceneNode& node : nodes_) node.tree_ = this;
  }
  return *this;
}

int32_t SceneNodeTree::Add(std::string_view name, uint32_t key, int32_t parent, const Float3& worldPosition) {
  SceneNode node;
  node.name = name;
  node.key = key;
  node.parent = parent;
  node.worldPosition = worldPosition;
  node.world.SetTranslation(worldPosition);
  // The index the node will have once pushed. Links are stored as indices, so they still hold when
  // the storage moves.
  node.index = Count();
  node.tree_ = this;
  // Only an earlier node can be the parent here, so every child's index is
  // above its parent's: the links never lead back up.
  if (SceneNode* up = At(parent)) {
    if (up->firstChild_ < 0) {
      up->firstChild_ = node.index;
    } else {
      nodes_[static_cast<size_t>(up->lastChild_)].nextSibling_ = node.index;
    }
    // Siblings form a ring: the last child points back to the first, and an only child to itself.
    // Children 1, 2 and 3 link 1 to 2, 2 to 3 and 3 to 1, so a walk has to stop on reaching the
    // first child again.
    node.nextSibling_ = up->firstChild_;
    up->lastChild_ = node.index;
  }
  nodes_.push_back(static_cast<SceneNode&&>(node));
  return Count() - 1;
}

// Returns the first match and ignores the second argument. FromResource gives key 0 to all nodes
// but the first, so 0 does not identify a node.
SceneNode* SceneNodeTree::FindNode(uint32_t key, uint32_t) {
  for (SceneNode& node : nodes_) {
    if (node.key == key) return &node;
  }
  return nullptr;
}

SceneNode* SceneNodeTree::FindByName(std::string_view name) {
  for (SceneNode& node : nodes_) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

std::vector<SceneNode*> SceneNodeTree::Subtree(SceneNode* node) {
  std::vector<SceneNode*> out;
  ForEachNodeInSubtree(node, [&](SceneNode* n) { out.push_back(n); });
  return out;
}

// Returns the node's attribute block, not the node. Null means a bad index, no block while
// `create` is false, or a failed allocation.
NodeAttributeBlock* SceneNodeTree::GetNodeAt(int32_t index, bool create) {
  SceneNode* node = At(index);
  if (node == nullptr) return nullptr;
  if (node->attributes == nullptr && create) node->attributes.reset(new (std::nothrow) NodeAttributeBlock());
  return node->attributes.get();
}

// Updates this node only and takes the parent's world matrix as it stands, so the parent must be
// updated first.
void SceneNodeTree::UpdateWorld(SceneNode* node, const Matrix4& rootWorld) {
  if (node == nullptr) return;
  const SceneNode* parent = GetParent(node);
  Matrix4::Multiply(&node->world, node->local, parent != nullptr ? parent->world : rootWorld);
  node->worldPosition = node->world.GetTranslation();
}

NodeAnimationTrack::Sample NodeAnimationTrack::SampleAt(int32_t frame) const {
  if (samples.empty()) return Sample{};
  // Widened to 64 bits so that the subtraction cannot overflow. Frames outside the track hold its
  // end samples: with start 10 and 3 samples, frame 11 gives the second, and frames 5 and 40 the
  // first and last.
  const int64_t i = static_cast<int64_t>(frame) - start;
  if (i <= 0) return samples.front();
  if (i >= static_cast<int64_t>(samples.size())) return samples.back();
  return samples[static_cast<size_t>(i)];
}

const NodeAnimationTrack* NodeAnimationData::FindTrack(uint32_t key) const {
  for (const NodeAnimationTrack& track : tracks) {
    if (track.key == key) return &track;
  }
  return nullptr;
}

int32_t ModelController::Find(std::string_view name) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {

constexpr uint32_t SkeletonNodeWord = ElementWordOf<ModelSkeleton::Node>();
constexpr uint32_t NodePointerWord = ElementWordOf<ModelNode*>();
constexpr uint32_t StringWord = ElementWordOf<EngineString>();

}  // namespace

ModelSkeleton::~ModelSkeleton() {
  WeakRefBlock::DetachTarget(&weakBlock_);
  // Grow hands out raw slots and AddNode constructs into them, so the nodes are destroyed by hand
  // before the storage goes.
  for (int32_t i = 0; i < nodes_.count; ++i) ArrayAt<Node>(nodes_, i).~Node();
  nodes_.Free(SkeletonNodeWord);
}

int32_t ModelSkeleton::AddNode(std::string_view name, std::string_view properties) {
  void* slot = nodes_.Grow(SkeletonNodeWord);
  if (slot == nullptr) return -1;
  Node* node = ::new (slot) Node();
  node->name = name;
  node->properties = properties;
  return nodes_.count - 1;
}

int32_t ModelSkeleton::FindNode(std::string_view name) const {
  for (int32_t i = 0; i < nodes_.count; ++i) {
    if (ArrayAt<Node>(nodes_, i).name.View() == name) return i;
  }
  return -1;
}

const ModelSkeleton::Node* ModelSkeleton::NodeAt(int32_t index) const {
  return index >= 0 && index < nodes_.count ? &ArrayAt<Node>(nodes_, index) : nullptr;
}

namespace {
// The item of the key: its value (empty without one); false when none.
bool FindNodeProperty(std::string_view properties, std::string_view key, std::string_view* value) {
  size_t start = 0;
  // Walks the items between semicolons; the first match wins and spaces count. In "bone;lod=2",
  // "lod" gives "2" and "bone" an empty value. An empty key never matches.
  while (start <= properties.size() && !key.empty()) {
    size_t end = properties.find(';', start);
    if (end == std::string_view::npos) end = properties.size();
    std::string_view item = properties.substr(start, end - start);
    const size_t equals = item.find('=');
    if (item.substr(0, equals) == key) {
      *value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}
}  // namespace

// Tells a key without a value from a missing key, which NodePropertyValue cannot, as it returns an
// empty view for both.
bool NodePropertiesHave(std::string_view properties, std::string_view key) {
  std::string_view value;
  return FindNodeProperty(properties, key, &value);
}

// The result points into `properties` and is valid only as long as that text is.
std::string_view NodePropertyValue(std::string_view properties, std::string_view key) {
  std::string_view value;
  FindNodeProperty(properties, key, &value);
  return value;
}

ModelNode::~ModelNode() {
  for (int32_t i = 0; i < morphTargets.count; ++i) ArrayAt<EngineString>(morphTargets, i).~EngineString();
  morphTargets.Free(StringWord);
}

bool ModelNode::SetAttachment(const void* typeKey, void* object) {
  // Looks for the key first and for a free slot only afterwards, so that a key already present is
  // replaced and does not take a second slot. The replaced object is not deleted, and false means
  // that all slots are taken.
  for (Attachment& a : attachments) {
    if (a.typeKey == typeKey) {
      a.object = object;
      return true;
    }
  }
  for (Attachment& a : attachments) {
    if (a.typeKey == nullptr) {
      a = Attachment{typeKey, object};
      return true;
    }
  }
  return false;
}

bool ModelNode::RemoveAttachment(const void* typeKey) {
  for (Attachment& a : attachments) {
    // A null key marks a free slot, so a null argument must not count as a match.
    if (a.typeKey == typeKey && typeKey != nullptr) {
      a = Attachment{nullptr, nullptr};
      return true;
    }
  }
  return false;
}

void* ModelNode::FindAttachment(const void* typeKey) const {
  for (const Attachment& a : attachments) {
    if (a.typeKey == typeKey) return a.object;
  }
  return nullptr;
}

ModelInstance::ModelInstance(uint32_t key) : key_(key) { mutex_.Init(); }

// The instance owns the player and deletes the old one; the test for the same pointer keeps it
// from deleting the player it is about to store.
void ModelInstance::SetAnimationPlayer(platform::AnimationPlayer* player) {
  if (player == animationPlayer) return;
  delete animationPlayer;
  animationPlayer = player;
}

ModelInstance::~ModelInstance() {
  WeakRefBlock::DetachTarget(&weakBlock_);
  delete controller;
  delete animationPlayer;
  for (int32_t i = 0; i < posedNodes_.count; ++i) delete ArrayAt<ModelNode*>(posedNodes_, i);
  posedNodes_.Free(NodePointerWord);
  mutex_.Destroy();
}

// On true the instance owns the node and deletes it in its destructor; on false it stays with the
// caller.
bool ModelInstance::AddNode(ModelNode* node) { return posedNodes_.Grow(NodePointerWord, &node) != nullptr; }

std::vector<NodePropertyHook>& NodePropertyHooks() {
  // Constructed on first use, so hooks can be added while other static objects are still being
  // initialised.
  static std::vector<NodePropertyHook> hooks;
  return hooks;
}

bool AddNodePropertyHook(NodePropertyHook hook) {
  auto& hooks = NodePropertyHooks();
  // A hook added twice would run twice on each node.
  if (hook == nullptr || std::find(hooks.begin(), hooks.end(), hook) != hooks.end()) return false;
  hooks.push_back(hook);
  return true;
}

ModelInstance* ModelInstance::FromResource(const ModelResource* resource, const Matrix4& placement, uint32_t key) {
  auto* model = new ModelInstance(key);
  model->resource = resource;
  if (resource != nullptr) {
    model->name = resource->name;
    // The property hooks are handed each node as it is made: the nodes made
    // after it must not move it.
    model->nodes_.Reserve(static_cast<int32_t>(resource->nodes.size()));
    for (size_t i = 0; i < resource->nodes.size(); ++i) {
      const ModelNodeTemplate& t = resource->nodes[i];
      // The first node is the model's own (root) node.
      const int32_t at = model->nodes_.Add(t.name.View(), i == 0 ? key : 0, t.parent, Float3{});
      SceneNode* node = model->nodes_.At(at);
      node->local = t.rest;
      node->rest = t.rest;
      node->typeWord = t.typeWord;
      node->hasMesh = t.hasMesh;
      node->properties = t.properties;
      node->roleFlags = t.roleFlags;
      node->flagsB = t.flagsB;
      node->meshStreams = t.meshStreams;
      // At this point the parent link exists, but later nodes, materials and world matrices do
      // not. For a node with a mesh, query flags set by a hook are overwritten just below.
      for (NodePropertyHook hook : NodePropertyHooks()) hook(node->properties.View(), node);
      if (t.hasMesh) {
        QueryFlagRecord named;
        RunQueryFlagHooks(t.name.View(), &named);
        node->queryFlags = named.flags;
      }
      if (t.hasMesh && !t.itemMaterials.empty()) {
        node->itemCount = static_cast<int32_t>(t.itemMaterials.size());
        node->items.resize(t.itemMaterials.size());
        for (size_t j = 0; j < t.itemMaterials.size(); ++j) {
          const MaterialEntry* entry = MaterialLibrary::Entry(t.itemMaterials[j]);
          // A material without a library entry leaves both pointers null.
          node->items[j].material = node->items[j].original = entry != nullptr ? &entry->single : nullptr;
        }
      }
    }
  }
  // Gives the nodes their first real world matrices; also runs for a null resource, which yields a
  // model without nodes.
  model->SetWorldMatrix(placement);
  return model;
}

void ModelInstance::UpdateNodes() {
  for (int32_t i = 0; i < nodes_.Count(); ++i) nodes_.UpdateWorld(nodes_.At(i), world);
}

void ModelInstance::SetWorldMatrix(const Matrix4& matrix) {
  // Kept without the scale, so that SetScale can start from it again: a scale of 2 followed by 3
  // gives 3, not 6.
  placement_ = matrix;
  world = matrix;
  world.Scale(scale_, MatrixOrder::Local);
  UpdateNodes();
}

void ModelInstance::PlaceNode(const Matrix4& matrix, int32_t mode) {
  if (mode == PlaceAbsolute) {
    nodePlacement_ = matrix;
    SetWorldMatrix(matrix);
  } else if (mode == PlaceRelative) {
    // Measured from the last absolute placement, not the current one: two relative moves by 1
    // along x end 1 away, not 2. Modes other than these two do nothing.
    SetWorldMatrix(nodePlacement_ * matrix);
  }
}

void ModelInstance::SetScale(const Float3& value) {
  scale_ = value;
  SetWorldMatrix(placement_);
}

Float3 ModelInstance::GetNodePosition() {
  SceneNode* node = OwnNode();
  return node != nullptr ? node->worldPosition : Float3{};
}

int32_t ModelInstance::BoneGroupIndex(std::string_view name) const {
  for (size_t i = 0; i < boneGroups_.size(); ++i) {
    if (boneGroups_[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- node links ------------------------------------------------------------------

bool NodeLinkObject::Init(const ModelResource* owner, int32_t linkNode, int32_t linkAncestor,
                          const InternedString& linkName, std::string_view linkTarget, bool on) {
  const auto inResource = [owner](int32_t index) {
    return index >= 0 && index <= INT16_MAX && static_cast<size_t>(index) < owner->nodes.size();
  };
  // The null test must come first, as inResource reads through `owner`. Members are written only
  // once all tests have passed, so a refused call changes nothing.
  if (owner == nullptr || !inResource(linkNode) || !inResource(linkAncestor) || !linkName.IsSet()) return false;
  resource = owner;
  node = static_cast<int16_t>(linkNode);
  ancestor = static_cast<int16_t>(linkAncestor);
  name = linkName;
  target = EngineString(linkTarget);
  linkSwitch = on;
  return true;
}

// Takes over `object` whatever the result: the handle gets a deleter for it, or it is deleted here
// when the handle cannot be assigned. `out` loses its old link even on failure.
bool NodeLink::Make(int16_t node, NodeLinkObject* object, NodeLink* out) {
  out->node = node;
  out->handle.Release();
  if (object == nullptr) return false;
  if (!out->handle.Assign(object, [](void* o) { delete static_cast<NodeLinkObject*>(o); })) {
    delete object;
    return false;
  }
  return true;
}

NodeLinkObject* NodeLink::Object() const {
  return handle.table != nullptr ? static_cast<NodeLinkObject*>(handle.table->TargetOf(handle.index)) : nullptr;
}

std::unique_ptr<NodeLinkGroup> NodeLinkGroup::Create(const std::vector<int16_t>& nodes,
                                                     const std::vector<NodeLink>& links) {
  if (nodes.empty() && links.empty()) return nullptr;
  auto group = std::make_unique<NodeLinkGroup>();
  group->nodes = nodes;
  group->links = links;  // one count more on each
  return group;
}

NodeLinkGroup* NodeLinkGroup::Attach(std::unique_ptr<NodeLinkGroup> group, ModelInstance* instance) {
  // With a null instance the group is destroyed on return, since it was passed by value.
  if (group == nullptr || instance == nullptr) return nullptr;
  // Taken before the move, which leaves `group` empty; the caller gets a pointer it does not own.
  NodeLinkGroup* kept = group.get();
  instance->AttachLinkGroup(std::move(group));
  return kept;
}

}  // namespace engine
