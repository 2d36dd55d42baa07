#pragma once
// Ragdolls tie a physics model's bodies to the skeleton nodes of a model.
// A bone map says which node each body drives: layer 0 maps a body by its
// name without the ragdoll prefix, layer 1 only prefixed bodies by their
// full name; every node of a mapped node's subtree belongs to that body.
// Keyframed physics models follow the animated nodes (their world matrices
// go to the body target queues, applied by one job before the step);
// dynamic ones drive the nodes from the bodies; fixed ones neither.
//
// Bone maps are shared by every ragdoll of the same (skeleton, physics
// asset) pair through the cache and freed with their last holder; the
// cache is emptied at each scene end.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"

namespace engine {

class Entity;
class ModelInstance;
class PhysicsModelComponent;
class SceneNodeTree;

struct BoneMapLayer {
  std::vector<int32_t> nodeToBody;  // per node: the driving body or -1
  std::vector<int16_t> bodyToNode;  // per body: its node or -1
};

struct BoneMap {
  BoneMapLayer layers[2];
  static std::shared_ptr<BoneMap> Build(SceneNodeTree& skeleton, const phx::PhysicsAsset& asset);
  // Maps body b by its name into both layers.
  void MapBody(int32_t b, SceneNodeTree& skeleton, std::string_view bodyName);
};

struct BoneMapCache {
  // The map of the pair (the model's skeleton, the asset's bodies), built on
  // first demand. The cache holds a weak reference to the model: a model
  // that died and was replaced by another at the same address gets a map of
  // its own skeleton, not the dead one's.
  static std::shared_ptr<BoneMap> Get(ModelInstance* model, const phx::PhysicsAsset* asset);
  static int32_t Count();
  // The scene end: the cache lets go of every map (holders keep theirs).
  static void Clear();
};

struct BodyTargetRecord {
  phx::Body* body;
  Matrix4 target;
};

// Nine queues: queue k (1 to 8) takes the records of worker k-1 of the
// job system's pool, queue 0 those of every other thread (under a lock,
// as several of them may write at once; also workers past the eighth).
struct BodyTargetQueues {
  static constexpr int32_t QueueCount = 9;
  static void Push(int32_t workerIndex, const BodyTargetRecord& record);
  // Drives every queued body to its target over dt, then empties the queues
  // (their storage kept).
  static void Run(float dt);
  static void Clear();
  // Drops every queued record of a body that goes (outside the frame's
  // pushes: the main or script thread).
  static void Forget(const phx::Body* body);
  static int32_t Count(int32_t queue);
};

// The queues' job before the step, the frame-start clear and the scene-end
// clear of the queues and the bone map cache; true.
bool RegisterBodyTargetQueues();
void UnregisterBodyTargetQueues();

enum class RagdollWorld : uint8_t { Unchanged, Animated, Physics, None };

class RagdollComponent {
 public:
  RagdollComponent() = default;
  ~RagdollComponent();
  RagdollComponent(const RagdollComponent&) = delete;
  RagdollComponent& operator=(const RagdollComponent&) = delete;

  // Listens to the new model's motion type changes (only its own listener
  // leaves the old model).
  void SetPhysicsModel(PhysicsModelComponent* model);
  // The model whose nodes the bodies drive. With the model's entity the
  // ragdoll becomes one of its components (order 3): the entity's world
  // runs its update, a move of the entity carries the bodies along, and the
  // motion type chooses the entity's world (the animated entities' when
  // keyframed, the physics entities' when dynamic, none when fixed).
  void SetModel(ModelInstance* model, Entity* entity = nullptr);
  void UpdateWorld();
  // One frame: keyframed models queue their nodes' matrices for the bodies
  // (from the worker of that index, -1 for another thread); dynamic ones
  // write the bodies' transforms into the nodes.
  void Update(int32_t workerIndex);
  // False (a script error) when `reference` cannot be inverted: nothing is
  // captured and a later capture may still succeed. A second capture after
  // a successful one does nothing.
  bool CapturePose(const Matrix4& reference);
  // False (a script error, no body changed) before any capture.
  bool ApplyCapturedPose(const Matrix4& reference);
  // The body driving node n (layer 0 first, then layer 1); null for none.
  phx::Body* GetBodyForNode(int32_t n) const;
  // The entity moved from oldWorld to newWorld at once: every body keeps
  // its place relative to it (nothing when oldWorld cannot be inverted).
  void OnMoved(const Matrix4& newWorld, const Matrix4& oldWorld);
  // Every mapped body to the world matrix of the node of the same name in
  // `source` (bodies whose node it lacks stay).
  void CopyPoseFromModel(ModelInstance* source);
  Entity* GetEntity() const { return link_.GetEntity(); }

  PhysicsModelComponent* PhysicsModel() const;
  WeakRef physicsModel;  // PhysicsModelComponent
  WeakRef model;                                  // ModelInstance
  std::shared_ptr<BoneMap> boneMap;
  uint8_t bodiesActive = 1;
  std::vector<Matrix4> pose;  // captured, relative to the reference
  uint32_t poseFlags = 0;     // bit 0: a pose was captured
  RagdollWorld world = RagdollWorld::Unchanged;
  // The script objects of the followed physics model and of the ragdoll.
  ScriptRef followed;
  WeakRef scriptSelf;

 private:
  bool Ready() const;
  // The ragdoll's side of the entity: the per-frame update and the moves.
  class EntityLink final : public EntityComponent {
   public:
    explicit EntityLink(RagdollComponent* owner) : EntityComponent(3), owner_(owner) {}
    bool NeedsUpdate() override { return true; }
    void OnTransformChanged(const TransformChange* change) override;
    void OnMoved(const Matrix4* newWorld, uint8_t mode, const Matrix4* oldWorld) override;

   private:
    RagdollComponent* owner_;
  };
  int32_t listenerKey_ = 0;
  EntityLink link_{this};
};

}  // namespace engine
