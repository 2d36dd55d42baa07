/*
 * Pairs physics bodies with skeleton nodes by name and carries transforms between them in the
 * direction the motion type asks for. A map shared per model and asset gives the pairs; each frame
 * the entity link calls the component's update, which either queues node matrices as body targets
 * or writes body transforms into the nodes. The queues are filled during entity updates and
 * drained by one job ahead of the physics step, so filling and draining must not overlap. The
 * physics model has to be set before the model, because the map is built from its asset.
 */
#include "physics/ragdoll.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "core/components/animated_model.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "core/scene/scene_hooks.h"
#include "engine/jobs/core_job.h"
#include "engine/starts_with.h"
#include "physics/body_binding.h"
#include "physics/physics_model.h"
#include "physics/physics_module.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "physics/rigid_body.h"
#include "script/binding/thunk.h"
#include "script/shared/keyed_arrays.h"
#include "script/shared/sort.h"

namespace engine {

// ---- bone maps ----------------------------------------------------------------------------

void BoneMap::MapBody(int32_t b, SceneNodeTree& skeleton, std::string_view bodyName) {
  // A null prefix becomes an empty view, which turns the prefix test off and leaves layer 1 at -1
  // for the body. Were the prefix "rd_", body "rd_arm" would look for node "arm" in layer 0 and
  // "rd_arm" in layer 1, while body "arm" would be looked up in layer 0 only.
  const std::string_view prefix = RagdollBonePrefix != nullptr ? RagdollBonePrefix : "";
  // A string_view need not end in a zero, and the prefix test walks C strings, so the name is
  // copied first.
  const std::string name(bodyName);
  const char* nameChars = name.c_str();
  const char* prefixChars = RagdollBonePrefix;
  const bool prefixed = !prefix.empty() && StartsWithAt(&nameChars, &prefixChars, 0, false);
  for (int layer = 0; layer < 2; ++layer) {
    BoneMapLayer& l = layers[layer];
    if (b < 0 || static_cast<size_t>(b) >= l.bodyToNode.size()) return;
    // Written before the lookups, so that each `continue` below leaves the body unmapped in this
    // layer.
    l.bodyToNode[static_cast<size_t>(b)] = -1;
    std::string_view nodeName = bodyName;
    if (layer == 0 && prefixed) nodeName = bodyName.substr(prefix.size());
    if (layer == 1 && !prefixed) continue;
    SceneNode* node = skeleton.FindByName(nodeName);
    // A body's node is kept in 16 bits: a node past them would wrap onto
    // another node, so the body drives none.
    if (node == nullptr || node->index > INT16_MAX) continue;
    l.bodyToNode[static_cast<size_t>(b)] = static_cast<int16_t>(node->index);
    // A later body takes over the nodes an earlier one mapped.
    ForEachNodeInSubtree(node, [&](SceneNode* n) {
      // The order of the bodies decides who owns a node. If body 0 maps to node 1 with subtree 1
      // to 5, and body 1 to node 3 with subtree 3 to 4, nodes 1, 2 and 5 end with body 0, and 3
      // and 4 with body 1. In the reverse order all five would belong to the body of node 1. The
      // earlier body's own bodyToNode entry is left as it was.
      if (n->index >= 0 && static_cast<size_t>(n->index) < l.nodeToBody.size()) l.nodeToBody[static_cast<size_t>(n->index)] = b;
    });
  }
}

std::shared_ptr<BoneMap> BoneMap::Build(SceneNodeTree& skeleton, const phx::PhysicsAsset& asset) {
  auto map = std::make_shared<BoneMap>();
  // Both layers get their full size before any body is mapped: MapBody checks its indices against
  // these sizes and never grows them.
  for (BoneMapLayer& l : map->layers) {
    l.nodeToBody.assign(static_cast<size_t>(skeleton.Count()), -1);
    l.bodyToNode.assign(asset.bodies.size(), -1);
  }
  for (size_t b = 0; b < asset.bodies.size(); ++b) map->MapBody(static_cast<int32_t>(b), skeleton, asset.bodies[b].name);
  return map;
}

namespace {

// Main thread only (ragdolls are set up by scripts; the scene end clears).
// The cache is a sorted array map keyed by model address: each entry holds
// a weak block of its model, so that an entry whose model died is known as
// stale even when a new model took its address, and its maps per asset,
// sorted by asset address.
struct BoneMapSlot {
  // Eight bytes of key plus the shared pointer. With 4-byte pointers the sum would no longer match
  // the struct, and the assert below stops such a build.
  static constexpr uint32_t ElementWord = MakeElementWord(sizeof(const void*) + sizeof(std::shared_ptr<BoneMap>), 8);
  uint64_t asset;
  std::shared_ptr<BoneMap> map;
};
static_assert(sizeof(BoneMapSlot) == ElementSizeOf(BoneMapSlot::ElementWord), "a slot is its element word's size");

EngineArray g_boneMaps;

// The slots live in raw array storage, so their destructors are run by hand; otherwise each map
// would keep a reference for good. The storage itself stays and is freed by the caller.
void FreeSlots(EngineArray& slots) {
  for (int32_t i = 0; i < slots.count; ++i) ArrayAt<BoneMapSlot>(slots, i).~BoneMapSlot();
  slots.count = 0;
}

uint64_t AddressKey(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Two lookups, by model address and then by asset address among that model's slots. Only a null
// argument gives null: where an entry cannot be stored, the caller still gets a map, just not a
// shared one.
std::shared_ptr<BoneMap> BoneMapCache::Get(ModelInstance* model, const phx::PhysicsAsset* asset) {
  if (model == nullptr || asset == nullptr) return nullptr;
  int32_t at = SortedArrayMapFind(g_boneMaps, AddressKey(model));
  if (at >= 0) {
    SortedArrayMapEntry& entry = ArrayAt<SortedArrayMapEntry>(g_boneMaps, at);
    if (entry.block == nullptr || entry.block->Target() != model) {
      // Another model at a dead one's address: the dead one's maps go.
      FreeSlots(entry.values);
      entry.values.Free();
      WeakRefBlock::Release(entry.block);
      entry.block = nullptr;
      at = -1;
    }
  }
  if (at < 0) {
    SortedArrayMapEntry fresh;
    fresh.key = AddressKey(model);
    fresh.block = WeakRefBlock::GetOrCreate(model->WeakBlockSlot(), model);
    // Without a weak block the entry could not be recognised as stale later, so this map is built
    // for the caller alone.
    if (fresh.block == nullptr) return BoneMap::Build(model->Nodes(), *asset);
    at = SortedArrayMapInsert(&g_boneMaps, &fresh, 0);
    if (at < 0) return BoneMap::Build(model->Nodes(), *asset);
  }
  EngineArray& slots = ArrayAt<SortedArrayMapEntry>(g_boneMaps, at).values;
  const uint64_t key = AddressKey(asset);
  const SortedSearchResult found =
      SearchSortedByKey<BoneMapSlot>(slots, key, [](const BoneMapSlot& s) -> const uint64_t& { return s.asset; });
  if (found.index >= 0) return ArrayAt<BoneMapSlot>(slots, found.index).map;
  std::shared_ptr<BoneMap> map = BoneMap::Build(model->Nodes(), *asset);
  // `found.lo` is where the missing key belongs, which keeps the slots sorted for the next search.
  // The new slot is raw memory, hence the placement new.
  void* slot = slots.InsertAt(found.lo, 1, nullptr, BoneMapSlot::ElementWord);
  if (slot != nullptr) ::new (slot) BoneMapSlot{key, map};
  return map;
}

// Counts model and asset pairs, not models: one model used with two assets counts as 2.
int32_t BoneMapCache::Count() {
  int32_t pairs = 0;
  for (int32_t i = 0; i < g_boneMaps.count; ++i) pairs += ArrayAt<SortedArrayMapEntry>(g_boneMaps, i).values.count;
  return pairs;
}

void BoneMapCache::Clear() { SortedArrayMapFree(&g_boneMaps, &FreeSlots); }

// ---- body target queues -----------------------------------------------------------------------

namespace {

std::vector<BodyTargetRecord> g_queues[BodyTargetQueues::QueueCount];
std::mutex g_sharedQueueLock;  // queue 0 only
int32_t g_frameStartKey = NoCallbackKey;
bool g_queuesRegistered = false;

// The job receives the address of this pointer, so it must be an object that outlives the job, not
// a literal.
const char* const BodyTargetJobName = "body targets";

// After the animated entities (they queue the targets) and the keyframed
// bodies, before the step; alone, so the bodies are driven by one thread.
class BodyTargetJob final : public JobNode {
 public:
  BodyTargetJob() : JobNode(&BodyTargetJobName, 1, true) {}
  // The step waits for this job, and this job waits for the other two. A neighbour that does not
  // exist simply adds no edge.
  void Prepare() override {
    if (JobNode* step = PhysicsModule::GetStepNode()) CoreJobNode::AddDependency(step, this);
    if (EntityWorld* alt = GetAltWorld()) alt->AddDependent(this);
    if (ObjectListJob* keyframed = GetKeyframedBodySystem()) keyframed->AddDependent(this);
  }
  void Run() override {
    PhysicsScene::PrepareThread();
    BodyTargetQueues::Run(FrameDeltaTime);
  }
};
BodyTargetJob* g_targetJob = nullptr;

// Queued records hold plain body pointers, so they must not be carried past the end of the scene.
void ClearBodyTargetsAndBoneMaps() {
  BodyTargetQueues::Clear();
  BoneMapCache::Clear();
}

}  // namespace

void BodyTargetQueues::Push(int32_t workerIndex, const BodyTargetRecord& record) {
  // Worker 0 writes queue 1 and worker 7 queue 8, each with a single writer and so without a lock.
  // Worker 8 or index -1 falls through to the locked queue 0.
  if (workerIndex >= 0 && workerIndex < QueueCount - 1) {
    g_queues[workerIndex + 1].push_back(record);
    return;
  }
  std::lock_guard<std::mutex> hold(g_sharedQueueLock);
  g_queues[0].push_back(record);
}

// Takes no lock, so every push must be finished. A body queued twice is driven twice, in queue
// order and then in push order.
void BodyTargetQueues::Run(float dt) {
  for (std::vector<BodyTargetRecord>& queue : g_queues) {
    for (const BodyTargetRecord& r : queue) PhysicsBodyDrive::DriveBodyTo(r.body, r.target, dt);
    queue.clear();
  }
}

void BodyTargetQueues::Clear() {
  for (std::vector<BodyTargetRecord>& queue : g_queues) queue.clear();
}

// To be called before the body is freed, as the records keep its bare address. The lock covers
// queue 0 only; the worker queues are edited without one, which is why no worker may be pushing.
void BodyTargetQueues::Forget(const phx::Body* body) {
  if (body == nullptr) return;
  std::lock_guard<std::mutex> hold(g_sharedQueueLock);
  for (std::vector<BodyTargetRecord>& queue : g_queues) {
    queue.erase(std::remove_if(queue.begin(), queue.end(), [body](const BodyTargetRecord& r) { return r.body == body; }),
                queue.end());
  }
}

int32_t BodyTargetQueues::Count(int32_t queue) {
  return queue >= 0 && queue < QueueCount ? static_cast<int32_t>(g_queues[queue].size()) : 0;
}

bool RegisterBodyTargetQueues() {
  if (g_queuesRegistered) return true;
  if (g_targetJob == nullptr) g_targetJob = new BodyTargetJob();
  // Drops targets left over from a frame in which the job did not run, so that they are not
  // applied a frame late.
  g_frameStartKey = GetFrameScheduler().afterFrameStartCallables.Add([] { BodyTargetQueues::Clear(); });
  AddSceneHook(SceneHookList::SceneEnd, &ClearBodyTargetsAndBoneMaps);
  g_queuesRegistered = true;
  return true;
}

void UnregisterBodyTargetQueues() {
  if (!g_queuesRegistered) return;
  RemoveSceneHook(SceneHookList::SceneEnd, &ClearBodyTargetsAndBoneMaps);
  if (g_frameStartKey != NoCallbackKey) GetFrameScheduler().afterFrameStartCallables.Remove(g_frameStartKey);
  g_frameStartKey = NoCallbackKey;
  delete g_targetJob;
  g_targetJob = nullptr;
  // Swapping with an empty vector gives the storage back, which clear() would not do.
  for (std::vector<BodyTargetRecord>& queue : g_queues) std::vector<BodyTargetRecord>().swap(queue);
  BoneMapCache::Clear();
  g_queuesRegistered = false;
}

// ---- the component ------------------------------------------------------------------------------

RagdollComponent::~RagdollComponent() {
  // The listener and the entity link both hold a plain pointer to this component, so both are
  // taken back before it goes.
  SetPhysicsModel(nullptr);
  link_.Detach();
}

// Run by the entity's world each frame, on the worker that updates it.
void RagdollComponent::EntityLink::OnTransformChanged(const TransformChange*) {
  // Without a pool the index is -1, which sends the records to the locked queue.
  owner_->Update(WorkerPool != nullptr ? WorkerPool->GetCurrentWorkerIndex() : -1);
}

void RagdollComponent::EntityLink::OnMoved(const Matrix4* newWorld, uint8_t, const Matrix4* oldWorld) {
  if (newWorld != nullptr && oldWorld != nullptr) owner_->OnMoved(*newWorld, *oldWorld);
}

PhysicsModelComponent* RagdollComponent::PhysicsModel() const { return physicsModel.GetAs<PhysicsModelComponent>(); }

// The model and the physics model are weak and may die between frames, so the methods that use
// them ask here first. After a true result their pointers are used without another null check.
bool RagdollComponent::Ready() const {
  const PhysicsModelComponent* p = PhysicsModel();
  return boneMap != nullptr && model.GetAs<ModelInstance>() != nullptr && p != nullptr && p->instance != nullptr;
}

void RagdollComponent::SetPhysicsModel(PhysicsModelComponent* p) {
  PhysicsModelComponent* old = PhysicsModel();
  // The key belongs to the old model, so it is used only while that model lives, and it is reset
  // either way; 0 means no listener.
  if (old != nullptr && listenerKey_ != 0) old->RemoveMotionTypeListener(listenerKey_);
  listenerKey_ = 0;
  physicsModel.Assign(p);
  if (p != nullptr) {
    listenerKey_ = p->AddMotionTypeListener([](void* self) { static_cast<RagdollComponent*>(self)->UpdateWorld(); }, this);
  }
}

void RagdollComponent::SetModel(ModelInstance* m, Entity* entity) {
  // Stored even when the early return below is taken. No map is fetched and no entity linked then,
  // so the call has to be repeated once the physics model has its instance.
  model.Assign(m);
  PhysicsModelComponent* physicsModel = PhysicsModel();
  if (physicsModel == nullptr || physicsModel->instance == nullptr || m == nullptr) return;
  boneMap = BoneMapCache::Get(m, physicsModel->asset);
  // A null entity keeps the present link, and the same entity is not registered twice.
  if (entity != nullptr && entity != link_.GetEntity()) {
    link_.Detach();
    link_.SetEntity(entity);
    link_.Register();
  }
  UpdateWorld();
}

void RagdollComponent::UpdateWorld() {
  if (!Ready()) return;
  PhysicsModelComponent* physicsModel = PhysicsModel();
  auto* instance = model.GetAs<ModelInstance>();
  const std::string_view name = physicsModel->motionTypeName.View();
  const bool keyframed = name == KeyframedMotionTypeName;
  const bool fixed = name == FixedMotionTypeName;
  const BoneMapLayer& l0 = boneMap->layers[0];
  for (size_t b = 0; b < l0.bodyToNode.size(); ++b) {
    for (const BoneMapLayer& l : boneMap->layers) {
      // Both layers hold one entry per body, so `b` indexes either. An unmapped body's -1 is
      // expected to come back from At as null.
      SceneNode* node = instance->Nodes().At(l.bodyToNode[b]);
      if (node == nullptr) continue;
      // Nodes the bodies drive are not animated on the model's side.
      if (keyframed) {
        node->flagsB &= ~2u;
      } else {
        // Fixed models come here too, not just dynamic ones. Only the mapped nodes themselves are
        // marked, not their subtrees.
        node->flagsB |= 2u;
      }
    }
  }
  world = keyframed ? RagdollWorld::Animated : fixed ? RagdollWorld::None : RagdollWorld::Physics;
  if (Entity* entity = link_.GetEntity()) {
    entity->SetWorld(keyframed ? GetAltWorld() : fixed ? nullptr : PhysicsModule::GetEntityWorld(), false);
  }
}

void RagdollComponent::Update(int32_t workerIndex) {
  if (!Ready()) return;
  PhysicsModelComponent* physicsModel = PhysicsModel();
  auto* instance = model.GetAs<ModelInstance>();
  const BoneMapLayer& l0 = boneMap->layers[0];
  // Only layer 0 is read, so each body gets at most one target per update. The matrix is copied
  // into the record, and later changes to the node do not reach it.
  if (physicsModel->motionTypeName.View() == KeyframedMotionTypeName) {
    for (size_t b = 0; b < l0.bodyToNode.size(); ++b) {
      SceneNode* node = instance->Nodes().At(l0.bodyToNode[b]);
      phx::Body* body = physicsModel->GetBody(static_cast<int32_t>(b));
      if (node != nullptr && body != nullptr) BodyTargetQueues::Push(workerIndex, {body, node->world});
    }
    return;
  }
  // Fixed models stop here. This tests the value UpdateWorld stored, so UpdateWorld must have run
  // after the motion type changed.
  if (world == RagdollWorld::None) return;
  const Float3 scale = instance->world.GetScale();
  bool active = false;
  for (size_t b = 0; b < l0.bodyToNode.size(); ++b) {
    phx::Body* body = physicsModel->GetBody(static_cast<int32_t>(b));
    if (body == nullptr) continue;
    Matrix4 m = phx::TransformToMatrix4(body->GetTransform());
    // The model's scale is put back on the left, so it stretches the axes and leaves the position
    // alone: with scale 2, a body at x = 10 gives a node at x = 10 with axes twice as long.
    const Matrix4 scaled = Matrix4::Scale(scale) * m;
    for (const BoneMapLayer& l : boneMap->layers) {
      if (SceneNode* node = instance->Nodes().At(l.bodyToNode[b])) node->world = scaled;
    }
    active = active || body->IsActive();
  }
  // The entity follows the first body, once more after every body fell asleep.
  if (!active && bodiesActive == 0) return;
  if (Entity* entity = link_.GetEntity()) {
    entity->SetFlagBits(Entity::MovedMark);
    if (phx::Body* first = physicsModel->GetBody(0)) {
      entity->SetWorldMatrix(Matrix4::Scale(scale) * phx::TransformToMatrix4(first->GetTransform()));
    }
  }
  // Starts at 1. In the first update with all bodies asleep it is still 1, so the entity is placed
  // a last time and this becomes 0; later updates return above until a body wakes. The nodes are
  // written in either case.
  bodiesActive = active ? 1 : 0;
}

void RagdollComponent::OnMoved(const Matrix4& newWorld, const Matrix4& oldWorld) {
  if (!Ready()) return;
  PhysicsModelComponent* physicsModel = PhysicsModel();
  if (physicsModel->GetBody(0) == nullptr) return;
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, oldWorld)) return;
  Matrix4 unscaled = newWorld;
  unscaled.RemoveScale();
  // Takes a body out of the old frame and into the new one. Without rotation or scale, a move from
  // x = 5 to x = 8 gives +3, and a body at x = 6 lands at 9.
  const Matrix4 move = inverse * unscaled;
  // Runs over the instance's bodies and not the map, so bodies without a node move along too.
  for (int32_t i = 0; i < physicsModel->GetBodyCount(); ++i) {
    phx::Body* body = physicsModel->GetBody(i);
    if (body == nullptr) continue;
    body->SetTransform(phx::Matrix4ToTransform(phx::TransformToMatrix4(body->GetTransform()) * move));
  }
}

void RagdollComponent::CopyPoseFromModel(ModelInstance* source) {
  if (source == nullptr || !Ready()) return;
  PhysicsModelComponent* physicsModel = PhysicsModel();
  auto* instance = model.GetAs<ModelInstance>();
  const std::vector<int16_t>& bodyToNode = boneMap->layers[0].bodyToNode;
  for (size_t b = 0; b < bodyToNode.size(); ++b) {
    const SceneNode* mine = instance->Nodes().At(bodyToNode[b]);
    if (mine == nullptr) continue;
    // Matched by name because the two skeletons may number their nodes differently.
    const SceneNode* node = source->FindNodeByName(mine->name.View());
    phx::Body* body = physicsModel->GetBody(static_cast<int32_t>(b));
    if (node != nullptr && body != nullptr) body->SetTransform(phx::Matrix4ToTransform(node->world));
  }
}

bool RagdollComponent::CapturePose(const Matrix4& reference) {
  // True means no error, not that a pose exists: a ragdoll that is not ready captures nothing, and
  // bit 0 stays clear.
  if (!Ready() || (poseFlags & 1) != 0) return true;
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, reference)) {
    RaiseScriptError(nullptr, "the pose reference cannot be inverted");
    return false;
  }
  poseFlags |= 1;
  auto* instance = model.GetAs<ModelInstance>();
  pose.clear();
  for (int16_t n : boneMap->layers[0].bodyToNode) {
    const SceneNode* node = instance->Nodes().At(n);
    // An unmapped body takes no place in `pose`. A mapped one whose node is missing still gets an
    // entry, from the identity, so that the count matches what ApplyCapturedPose steps through.
    if (n == -1) continue;
    Matrix4 w = node != nullptr ? node->world : Matrix4::Identity();
    w.RemoveScale();
    pose.push_back(w * inverse);
  }
  return true;
}

bool RagdollComponent::ApplyCapturedPose(const Matrix4& reference) {
  PhysicsModelComponent* physicsModel = PhysicsModel();
  // The model itself is not required: the bodies can be posed without it, and Update does its own
  // check before touching nodes.
  if (boneMap == nullptr || physicsModel == nullptr || physicsModel->instance == nullptr) return true;
  if ((poseFlags & 1) == 0) {
    RaiseScriptError(nullptr, "no pose was captured");
    return false;
  }
  // `k` counts mapped bodies only. With bodyToNode {4, -1, 7} the pose has two entries: body 0
  // takes pose[0] and body 2 takes pose[1]. It advances even when the body is null, to keep later
  // bodies on their own entries.
  size_t k = 0;
  const std::vector<int16_t>& bodyToNode = boneMap->layers[0].bodyToNode;
  for (size_t b = 0; b < bodyToNode.size() && k < pose.size(); ++b) {
    if (bodyToNode[b] == -1) continue;
    const Matrix4 t = pose[k++] * reference;
    if (phx::Body* body = physicsModel->GetBody(static_cast<int32_t>(b))) body->SetTransform(phx::Matrix4ToTransform(t));
  }
  // Lets the nodes of a dynamic model show the pose at once; for a keyframed model this queues
  // targets from the current nodes through the locked queue.
  Update(-1);
  return true;
}

phx::Body* RagdollComponent::GetBodyForNode(int32_t n) const {
  PhysicsModelComponent* physicsModel = PhysicsModel();
  if (!Ready() || n == -1) return nullptr;
  for (const BoneMapLayer& l : boneMap->layers) {
    // The map keeps the node count it was built with, so a higher index is treated as undriven.
    // Since whole subtrees are mapped, a node without a body of its own gives the body of a mapped
    // ancestor.
    if (n >= 0 && static_cast<size_t>(n) < l.nodeToBody.size() && l.nodeToBody[static_cast<size_t>(n)] != -1) {
      return physicsModel->GetBody(l.nodeToBody[static_cast<size_t>(n)]);
    }
  }
  return nullptr;
}

}  // namespace engine
