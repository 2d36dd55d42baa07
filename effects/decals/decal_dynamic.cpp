// Dynamic decals: boxes kept in the local space of the scene object (or
// node) a hit landed on, at most MaxDecalsPerList per object or node, drawn
// from instance constants.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"
#include "effects/decals/decal_manager.h"

namespace engine {

namespace {

// CreateDynamicDecal hands these out in turn by its colour counter, so decals made one after
// another can be told apart.
const Vector4 DebugColours[DecalColourCount] = {
    {1, 0, 0, 1},    {0, 1, 0, 1},    {0, 0, 1, 1},    {1, 1, 0, 1},       {1, 0, 1, 1},
    {0, 1, 1, 1},    {1, 0.5f, 0, 1}, {0.5f, 1, 0, 1}, {0, 0.5f, 1, 1},    {1, 0, 0.5f, 1},
    {0.5f, 0, 1, 1}, {0, 1, 0.5f, 1}, {1, 1, 1, 1},    {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0, 0, 1},
    {0, 0.5f, 0, 1}, {0, 0, 0.5f, 1}, {0.5f, 0.5f, 0, 1}, {0, 0.5f, 0.5f, 1}};

// A squared distance: a node this far away or farther is never chosen as the nearest.
constexpr float NearestNodeStart = 1.0e30f;

// A posed node's world matrix: its pose placed by the model.
Matrix4 PosedNodeWorld(const ModelInstance& model, const ModelNode& node) {
  Matrix4 world;
  // The pose comes first in the product, then the model's placement; swapping them would turn and
  // scale the model's position by the node's pose.
  Matrix4::Multiply(&world, node.pose, model.world);
  return world;
}

Float3 NormalizeVector3OrUp(const Float3& v) {
  // The negated test also sends a NaN length to the up vector. {0, 3, 4} has the squared length 25
  // and becomes {0, 0.6, 0.8}.
  const float l2 = LengthSquared(v);
  if (!(l2 > 0.0f)) return Float3{0.0f, 1.0f, 0.0f};
  return v * (1.0f / std::sqrt(l2));
}

// The object's (or its node's) world matrix; false when it gives none.
bool AnchorOf(CompositeObject* object, std::string_view node, Matrix4* out) {
  // The attachment is made only to read one matrix; the reference adopted here ends with the
  // function.
  AttachmentRef anchor = AttachmentRef::Adopt(node.empty() ? NewObjectAttachment(object, {})
                                                           : CreateNodeAttachment(object, node));
  return anchor && anchor->Evaluate(out);
}

}  // namespace

// Compares squared distances, which give the same order without a root. Of two equally near nodes
// the lower index wins; -1 means no model or no usable node.
int32_t FindNearestNode(const ModelInstance* model, const Float3& point) {
  if (model == nullptr) return -1;
  int32_t nearest = -1;
  float best = NearestNodeStart;
  for (int32_t i = 0; i < model->NodeCount(); ++i) {
    const ModelNode* node = model->NodeAt(i);
    if (node == nullptr) continue;
    const float d2 = LengthSquared(PosedNodeWorld(*model, *node).GetTranslation() - point);
    if (d2 < best) best = d2, nearest = i;
  }
  return nearest;
}

// Chooses the space the decal is kept in: a model goes to SpawnOnModel, other objects to a named
// node or the whole object. A hit on no object places nothing.
void DecalManager::SpawnOnObject(const DecalSpawn& spawn) {
  CompositeObject* object = DecalHitObject(spawn.hit);
  if (object == nullptr) return;
  const uint32_t key = DecalObjectKey(object);
  if (ModelInstance* model = object->GetModelInstance()) {
    SpawnOnModel(spawn, key, model);
    return;
  }
  // An object without a model: on the hit's node when the object can place
  // one, else on the whole object.
  const phx::SceneNode* node = spawn.hit.GetSceneNode();
  Matrix4 world;
  if (node != nullptr && !node->name.empty() && AnchorOf(object, node->GetName(), &world)) {
    SpawnOnNode(spawn, key, node->index, world);
    return;
  }
  // Without any anchor the identity makes local space equal world space. The node id -1 stands for
  // the whole object throughout the attachment lists.
  if (!AnchorOf(object, {}, &world)) world = Matrix4::Identity();
  SpawnOnNode(spawn, key, -1, world);
}

// Posed models get one decal at one node. Models without posed nodes get one on each receiving
// node of their scene tree, so a single hit can create several.
void DecalManager::SpawnOnModel(const DecalSpawn& spawn, uint32_t key, ModelInstance* model) {
  if (model == nullptr) return;
  // A posed (animated) model: the decal goes to the whole object, anchored
  // at the hit's node or else the node nearest the hit.
  if (model->NodeCount() > 0) {
    // Checked before the node search, since CreateDynamicDecal expects its caller to have made
    // sure the list has room.
    if (IsAttachmentListFull(key, -1)) return;
    const phx::SceneNode* node = spawn.hit.GetSceneNode();
    int32_t index = -1;
    if (node != nullptr) {
      if (node->index >= model->NodeCount()) return;  // a node outside the posed nodes
      index = node->index;
    } else {
      index = FindNearestNode(model, spawn.position);
    }
    const ModelNode* anchorNode = model->NodeAt(index);
    const Matrix4 anchor = anchorNode != nullptr ? PosedNodeWorld(*model, *anchorNode) : model->world;
    Matrix4 inverse;
    // The matrix is the node's, but the decal is filed under -1, so all decals of a posed model
    // count against one list. An anchor without an inverse gets no decal.
    if (Matrix4::Invert(&inverse, anchor)) CreateDynamicDecal(spawn, inverse, key, -1);
    return;
  }
  // Every receiving node of the tree, depth first from each root: first
  // child, then its siblings. No node is visited twice, so a damaged ring
  // cannot loop.
  SceneNodeTree& tree = model->Nodes();
  const int32_t count = tree.Count();
  std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
  std::vector<int32_t> stack;
  for (int32_t root = 0; root < count; ++root) {
    // Only a node whose parent id leads to no node starts a walk; the others are reached through
    // their parents.
    if (tree.At(tree.At(root)->parent) != nullptr) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const int32_t at = stack.back();
      stack.pop_back();
      SceneNode* node = tree.At(at);
      // A node can be pushed more than once before it is visited, so the mark is tested again when
      // it is taken.
      if (node == nullptr || seen[static_cast<size_t>(at)] != 0) continue;
      seen[static_cast<size_t>(at)] = 1;
      if (CanReceive(spawn, model, node)) {
        if ((node->roleFlags & ReceiverCompositeBit) != 0) {
          SpawnOnNodeParts(spawn, key, model, node);
          // The split placed on its parts: the walk must not place on them
          // a second time when it reaches them (they receive now).
          for (int16_t id : node->partNodes) {
            if (id >= 0 && id < count) seen[static_cast<size_t>(id)] = 1;
          }
        } else {
          SpawnOnNode(spawn, key, node->index, node->world);
        }
      }
      // The children in reverse, so that the first child is taken next.
      const size_t mark = stack.size();
      const int32_t first = node->FirstChild();
      // Siblings may form a ring, so the walk ends at a negative id, on return to the first child,
      // or after `count` steps at the latest.
      for (int32_t child = first, n = 0; child >= 0 && n < count; ++n) {
        if (child < count && seen[static_cast<size_t>(child)] == 0) stack.push_back(child);
        const SceneNode* c = tree.At(child);
        child = c != nullptr ? c->NextSibling() : -1;
        if (child == first) break;
      }
      // Children 4, 5, 6 are stacked as 6, 5, 4, so 4 is taken next and its own children come
      // before 5.
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  }
}

// Breaks a composite into its parts and places the decal on each part that can receive it. With a
// split table the node must have an entry there; without a table the split is made but not
// recorded.
void DecalManager::SpawnOnNodeParts(const DecalSpawn& spawn, uint32_t key, ModelInstance* model, SceneNode* node) {
  if (model == nullptr || node == nullptr || (node->hideWord & ReceiverSplitBit) != 0) return;
  std::vector<int16_t>* split = nullptr;
  if (model->nodeSplits != nullptr) {
    for (ModelInstance::NodeSplit& entry : *model->nodeSplits) {
      if (entry.node == node->index) split = &entry.parts;
    }
    if (split == nullptr) return;  // the table does not track this node
  }
  // The composite no longer receives and is hidden; its parts are drawn on
  // their own from now on.
  node->hideWord |= ReceiverNoDecalBits;
  SceneNodeTree& tree = model->Nodes();
  std::vector<int16_t> remembered;
  for (int16_t id : node->partNodes) {
    SceneNode* part = tree.At(id);
    // A composite that lists itself is skipped, or the lines below would clear the bits just set
    // on it.
    if (part == nullptr || part == node) continue;
    // The part is switched to being drawn on its own before CanReceive is asked, so the answer is
    // for its new state.
    part->hideWord &= ~SplitPartClearBits;
    part->drawFlags |= SceneNode::DrawPartBit;
    part->roleFlags &= ~SplitPartFirstClearBit;
    // Keeps each id once: with 3 already recorded, the parts 3, 5, 5 add a single 5.
    if (split != nullptr && std::find(split->begin(), split->end(), id) == split->end() &&
        std::find(remembered.begin(), remembered.end(), id) == remembered.end()) {
      remembered.push_back(id);
    }
    if (CanReceive(spawn, model, part)) SpawnOnNode(spawn, key, part->index, part->world);
  }
  if (split != nullptr) split->insert(split->end(), remembered.begin(), remembered.end());
  // Once, after the flags of the composite and all its parts have changed.
  model->Refresh();
}

// Places the decal in the node's local space. A full list or a matrix without an inverse, such as
// one scaled to zero, leaves everything unchanged.
void DecalManager::SpawnOnNode(const DecalSpawn& spawn, uint32_t objectKey, int32_t nodeId,
                               const Matrix4& nodeWorld) {
  if (IsAttachmentListFull(objectKey, nodeId)) return;
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, nodeWorld)) return;
  CreateDynamicDecal(spawn, inverse, objectKey, nodeId);
}

// An object or node without an entry has room. For nodeId -1 both lookups reach the same list.
bool DecalManager::IsAttachmentListFull(uint32_t objectKey, int32_t nodeId) const {
  auto entry = attachments_.find(objectKey);
  if (entry == attachments_.end()) return false;
  // A full whole-object list refuses every node of the object too.
  auto whole = entry->second.find(-1);
  if (whole != entry->second.end() && whole->second.count >= MaxDecalsPerList) return true;
  auto list = entry->second.find(nodeId);
  return list != entry->second.end() && list->second.count >= MaxDecalsPerList;
}

// Adds up the whole-object list and every node's list; AttachedCount looks at just one of them.
int32_t DecalManager::CountObjectDecals(uint32_t objectKey) const {
  auto entry = attachments_.find(objectKey);
  if (entry == attachments_.end()) return 0;
  int32_t count = 0;
  for (const auto& [node, list] : entry->second) count += list.count;
  return count;
}

int32_t DecalManager::AttachedCount(uint32_t objectKey, int32_t nodeId) const {
  auto entry = attachments_.find(objectKey);
  if (entry == attachments_.end()) return 0;
  auto list = entry->second.find(nodeId);
  return list != entry->second.end() ? list->second.count : 0;
}

bool DecalManager::AttachDynamic(uint32_t objectKey, int32_t nodeId, int32_t index) {
  // The index operators create the object's and the node's entry on first use.
  AttachmentList& list = attachments_[objectKey][nodeId];
  if (list.count >= MaxDecalsPerList) return false;
  list.items[list.count++] = index;
  return true;
}

// Order is not kept: removing 4 from 4, 7, 9 leaves 9, 7. An index that is not listed changes
// nothing.
void DecalManager::DetachDynamic(uint32_t objectKey, int32_t nodeId, int32_t index) {
  auto entry = attachments_.find(objectKey);
  if (entry == attachments_.end()) return;
  auto list = entry->second.find(nodeId);
  if (list == entry->second.end()) return;
  AttachmentList& l = list->second;
  for (int32_t i = 0; i < l.count; ++i) {
    if (l.items[i] != index) continue;
    l.items[i] = l.items[--l.count];  // the last entry takes its place
    break;
  }
  // Empty lists and objects are erased, so an entry in attachments_ means decals exist. `l` refers
  // into the erased list and must not be used after this.
  if (l.count == 0) entry->second.erase(list);
  if (entry->second.empty()) attachments_.erase(entry);
}

// Fills a pool slot with the decal turned into the anchor's local space and returns its index, or
// -1 when no slot can be had. `inverseAnchor` takes world space to that local space.
int32_t DecalManager::CreateDynamicDecal(const DecalSpawn& spawn, const Matrix4& inverseAnchor, uint32_t objectKey,
                                         int32_t nodeId) {
  int32_t index = dynamicPool_.Take();
  // With the pool used up, the first decal of the active list is given up for the new one,
  // whichever object it belongs to.
  if (index < 0 && dynamicActive_.count > 0) {
    FreeDynamicDecal(dynamicActive_.items[0]);
    index = dynamicPool_.Take();
  }
  if (index < 0) return -1;
  DynamicDecal& decal = dynamics_[static_cast<size_t>(index)];
  decal.spawn = spawn;
  decal.createTime = DecalTime();
  decal.index = index;
  decal.objectKey = objectKey;
  decal.nodeId = nodeId;
  // The attachment follows the hit object; a hit on none keeps the
  // placement where it was made.
  decal.attachment = AttachmentRef::Adopt(DecalHitObject(spawn.hit) != nullptr ? NewAttachmentFromRayHit(spawn.hit)
                                                                                : NewFixedAttachment(spawn.placement));
  ++colourCounter_;
  decal.debugColor = DebugColours[(colourCounter_ + 1) % DecalColourCount];
  const Float3 scale = inverseAnchor.GetScale();
  // The size is a world length and must follow the change of space: an anchor scaled by 2 has an
  // inverse scale of 0.5, so 0.3 becomes 0.15. With uneven scaling the largest factor counts.
  const float s = std::max({scale.x, scale.y, scale.z});
  decal.size = spawn.size;
  if (s > DecalEpsilon) decal.size *= s;
  const Matrix4& m = spawn.placement;
  decal.position = inverseAnchor.TransformPoint(spawn.position);
  // The placement's rows are its axes: row 0 first, row 1 normal, row 2 third. They are normalized
  // again because the inverse carries the anchor's scale.
  decal.normalAxis = NormalizeVector3OrUp(inverseAnchor.TransformDirection({m.m[1][0], m.m[1][1], m.m[1][2]}));
  decal.thirdAxis = NormalizeVector3OrUp(inverseAnchor.TransformDirection({m.m[2][0], m.m[2][1], m.m[2][2]}));
  decal.firstAxis = NormalizeVector3OrUp(inverseAnchor.TransformDirection({m.m[0][0], m.m[0][1], m.m[0][2]}));
  // Attachment list and active list must agree: FreeDynamicDecal takes the index out of both, and
  // ignores one that is not active.
  AttachDynamic(decal.objectKey, nodeId, index);
  dynamicActive_.Append(index);
  return index;
}

void DecalManager::FreeDynamicDecal(int32_t index) {
  // Makes a second call for the same decal harmless; otherwise its slot would be given to the pool
  // twice.
  if (dynamicActive_.Find(index) < 0) return;
  DynamicDecal& decal = dynamics_[static_cast<size_t>(index)];
  dynamicPool_.Give(index);
  // Uses the key and node id stored at creation, so they must not change while the decal is
  // active.
  DetachDynamic(decal.objectKey, decal.nodeId, index);
  dynamicActive_.Remove(index);
  decal.attachment.Reset();
  decal.spawn = DecalSpawn{};
}

// Writes four registers for each active decal, placed by its pool index, so a decal keeps its
// registers when others go. Registers of freed decals are not cleared.
void DecalManager::UploadDynamicInstances() {
  instanceConstants_.resize(static_cast<size_t>(MaxDynamicDecals) * 4);
  for (int32_t i = 0; i < dynamicActive_.count; ++i) {
    const DynamicDecal& decal = dynamics_[static_cast<size_t>(dynamicActive_.items[i])];
    if (decal.index < 0 || decal.index >= MaxDynamicDecals) continue;
    const DecalDescriptor* type = decal.spawn.Descriptor();
    // A decal of no size has no axes to scale (its registers stay zero).
    const float k = decal.size > DecalEpsilon ? DynamicInstanceScale / decal.size : 0.0f;
    // 0 for blend mode 3, 1 for the other modes and for a decal without a type.
    const int32_t blends = type != nullptr && type->blendMode == 3 ? 0 : 1;
    Vector4* r = instanceConstants_.data() + static_cast<size_t>(decal.index) * 4;
    r[0] = Vector4{decal.position.x, decal.position.y, decal.position.z, decal.size};
    // The unit axis times k turns an offset into a scaled coordinate: an offset of exactly `size`
    // along the axis gives DynamicInstanceScale.
    r[1] = Vector4{decal.firstAxis.x * k, decal.firstAxis.y * k, decal.firstAxis.z * k,
                   static_cast<float>(GetMaterialIndex(type))};
    r[2] = Vector4{decal.thirdAxis.x * k, decal.thirdAxis.y * k, decal.thirdAxis.z * k,
                   type != nullptr ? type->FadeAt(DecalAge(decal.createTime)) : 1.0f};
    // The flag travels as integer bits in a float register, so 1 is not 1.0f there and the reader
    // must take it as an integer.
    r[3] = Vector4{decal.normalAxis.x * k, decal.normalAxis.y * k, decal.normalAxis.z * k,
                   std::bit_cast<float>(blends)};
  }
}

// Null for an index out of range or before the first upload has sized the buffer. Index 5 starts
// at register 20.
const Vector4* DecalManager::DynamicInstance(int32_t index) const {
  if (index < 0 || index >= MaxDynamicDecals || instanceConstants_.size() < static_cast<size_t>(MaxDynamicDecals) * 4) {
    return nullptr;
  }
  return instanceConstants_.data() + static_cast<size_t>(index) * 4;
}

void DecalManager::OnObjectDestroyed(const CompositeObject* object) {
  if (object != nullptr) FreeObjectDecals(DecalObjectKey(object));
}

// Frees the object's dynamic decals and then empties the static decal jobs that touch it, all
// under the manager's lock.
void DecalManager::FreeObjectDecals(uint32_t key) {
  MutexLock lock(managerMutex_);
  destroyRounds = 0;
  for (;;) {
    // Indices are copied out first because FreeDynamicDecal erases from the map being walked. 150
    // decals take rounds of 64, 64 and 22, so destroyRounds ends at 3.
    int32_t collected[64];
    int32_t count = 0;
    auto entry = attachments_.find(key);
    if (entry != attachments_.end()) {
      for (const auto& [node, list] : entry->second) {
        for (int32_t i = 0; i < list.count && count < 64; ++i) collected[count++] = list.items[i];
        if (count >= 64) break;
      }
    }
    if (count == 0) break;
    ++destroyRounds;
    // Each call must detach its index, or the next round would collect it again and the loop would
    // not end.
    for (int32_t i = 0; i < count; ++i) FreeDynamicDecal(collected[i]);
  }
  auto forget = [&](const ActiveIndexList<MaxDecalJobs>& list) {
    for (int32_t i = 0; i < list.count; ++i) {
      DecalJob& job = jobs_[static_cast<size_t>(list.items[i])];
      // One receiver of the object is enough to drop the job's whole list, including receivers of
      // other objects.
      const bool touches = std::any_of(job.receivers.begin(), job.receivers.end(),
                                       [&](const DecalReceiverNode* node) { return node->objectKey == key; });
      if (touches) job.receivers.clear();  // it generates nothing
    }
  };
  // Both lists are searched, as a job may be still waiting or already submitted.
  forget(pending_);
  forget(submitted_);
}

}  // namespace engine
