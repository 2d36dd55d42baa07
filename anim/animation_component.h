#pragma once
// AnimationComponent: the entity component that makes an entity animated.
// It owns the entity's AnimationInstance and drives it every frame:
//   advance step  on the workers, in the module's component advance job
//                 (entities of the default world are advanced in their
//                 transform update instead);
//   apply step    the component's transform-changed operation (order 2):
//                 the remaining stage, root motion into the world matrix,
//                 turn rules, upright, then the pose onto the model;
//   hook step     its entity hook (order 6), after the entity's other
//                 components: the events of the finished step go to the
//                 listeners, the new world transform to the runtime.
// The module's frame passes finish what the steps collected in the fixed
// per-frame lists: slots are taken by atomic increment and never written or
// read past a list's storage, which is sized from the advance job's count
// before it runs.
//
// Scripts bind a model (the instance is made from the component's
// descriptor), query and steer the instance, and act on its rig bodies.
// Body operations asked for while the physics step runs wait as commands in
// the component's queue until the frame-end pass; so does the release of a
// physics-driven instance. Components whose bodies came to rest take a slot
// of the resting list, which the frame-end pass keeps within its limits.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "anim/animation_instance.h"
#include "core/entity/entity_component.h"
#include "core/jobs/object_list_job.h"
#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class EntityWorld;
class AnimationComponent;
class AnimationComponentDesc;
struct ComponentBodyParts;
class AnimationEventListener;
class ModelInstance;
struct AnimRig;
namespace phx {
struct RayHit;
}
namespace platform {
class ScriptVm;
}
using platform::ScriptVm;

// A turn rule: while `whenTag` is active (and rising) and `unlessTag` is
// not, turn toward the rule's target about the entity's up row.
// A script's new turn rule turns two full turns a second with no largest
// angle. The angles are radians (as SignedAngleAround answers them): the
// defaults' 720 and 360 are degrees, and taken as radians they made every
// default rule snap the entity round in one frame.
inline constexpr float DefaultTurnSpeed = 4.0f * 3.14159265358979f;     // 720 degrees a second
inline constexpr float DefaultTurnMaxAngle = 2.0f * 3.14159265358979f;  // 360 degrees: any angle
struct TurnRule {
  int32_t kind;  // 0 aim direction, 1 toward the look target, 2 away from it
  InternedString whenTag;
  InternedString unlessTag;
  float speed;
  float deadZone;
  float maxAngle;
  float angleOffset;
};

// The entity hook: the component's step after the entity's other components.
class AnimationEntityHook final : public EntityComponent {
 public:
  explicit AnimationEntityHook(AnimationComponent* owner) : EntityComponent(6), owner(owner) {}
  void OnTransformChanged(const TransformChange* change) override;

  AnimationComponent* owner;
  int32_t restingFrames = -1;
};

// A fixed per-frame list of pointers: writers take slots by atomic
// increment of a counter that starts at -1; a slot beyond the storage is
// dropped. The storage is sized on the main thread only.
class FrameList {
 public:
  explicit FrameList(int32_t minimum) : minimum_(minimum) {}
  ~FrameList() { items_.Free(ElementWordOf<void*>()); }
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;

  // Main thread, between frames: room for at least max(minimum, count).
  bool Reserve(int32_t count);
  // Any thread; false when the slot lay beyond the storage.
  bool Push(void* item);
  // Entries written this frame.
  int32_t Count() const;
  void* At(int32_t index) const { return ArrayAt<void*>(items_, index); }
  void Reset() { counter_.store(-1, std::memory_order_relaxed); }
  int32_t Capacity() const { return items_.count; }

 private:
  EngineArray items_;
  std::atomic<int32_t> counter_{-1};
  int32_t minimum_;
};

// A direction that other threads publish (drivers on the script thread,
// constraints on the workers) while the apply step reads it: every store
// and load moves the three floats as one copy.
class SharedFloat3 {
 public:
  SharedFloat3() = default;
  SharedFloat3(const SharedFloat3&) = delete;
  SharedFloat3& operator=(const SharedFloat3&) = delete;
  SharedFloat3& operator=(const Float3& value) {
    Store(value);
    return *this;
  }
  void Store(const Float3& value);
  Float3 Load() const;

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<float> value_[3] = {0.0f, 0.0f, 0.0f};
};

// A body operation waiting for the physics step to end; it runs with the
// component's model and instance of the moment it runs.
class BodyCommand {
 public:
  virtual ~BodyCommand() = default;
  virtual void Run(AnimationComponent* component, ModelInstance* model, AnimationInstance* instance) = 0;
};

// Module constants of the component.
inline constexpr float ComponentEpsilon = 1e-4f;
inline constexpr float SquaredLengthEpsilon = 1e-8f;
inline constexpr float ParallelTolerance = 1e-3f;
inline constexpr float MinTurnStep = 0.1f;
inline constexpr float HalfTurn = 3.14159265f;
inline constexpr float FullTurn = 6.28318531f;
inline constexpr Float3 UpAxis{0.0f, 1.0f, 0.0f};

class AnimationComponent final : public EntityComponent {
 public:
  // Script-implemented members posted when the instance turns
  // physics-driven and when it stops.
  static constexpr uint32_t BecamePhysicsDrivenMember = 0xd37fe459u;
  static constexpr uint32_t StoppedPhysicsDrivenMember = 0x2ac0242au;
  // Posted by the apply step while the model's size (the sum of its
  // bounds' half extents) is above sizeThreshold.
  static constexpr uint32_t OversizedMember = 0xb21106cbu;

  AnimationComponent();
  ~AnimationComponent() override;

  // The native of a new script object of the component class: a component
  // queued with the advance job; null when memory runs out. The text is not
  // used.
  static AnimationComponent* Create(std::string_view unused = {});

  void AddRef() { refCount.fetch_add(1, std::memory_order_acq_rel); }
  // The counts the module's frame lists hold (the physics candidates and
  // the physics-driven list, the flagged list, the command list): a
  // component whose every count is one of them has no owner left, and the
  // frame passes act on it no more. One list holding it is not enough to
  // tell, since a component may sit in several.
  void AddListCount() {
    listCounts.fetch_add(1, std::memory_order_acq_rel);
    AddRef();
  }
  static void ReleaseListCount(AnimationComponent* component);
  bool HeldOnlyByLists() const {
    return refCount.load(std::memory_order_acquire) <= listCounts.load(std::memory_order_acquire);
  }
  // Deletes the component at 0.
  static void Release(AnimationComponent* component);
  // Drops one count and answers the new count; the component is deleted at
  // 0 (null answers 0).
  static int32_t ReleaseComponentCount(AnimationComponent* component);

  // Into the entity's list at order 2 with the hook at order 6.
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;
  bool NeedsUpdate() override { return true; }

  WeakRefBlock** WeakBlockSlot() { return &selfWeak; }

  // --- Model binding and queries -------------------------------------------
  // Binds the model: the same live model changes nothing; otherwise the
  // instance goes and, when the descriptor names an asset, a new one is
  // made from the descriptor (default layer and named layers resolved, 0
  // for names that are no layer). Null unbinds. True when an instance is
  // bound afterwards.
  bool SetModel(ModelInstance* model);
  // The same with the descriptor's asset set first (another asset releases
  // the instance even for the same model).
  bool SetModel(ModelInstance* model, InternedString asset);
  // The model of a script object of the model object class (none for any
  // other object), then SetModel.
  void SetModelFromScript(const ScriptRef& object);
  // The script object the model came from while the model lives.
  ScriptObject* GetModelObject() const;
  ModelInstance* GetModelInstance() const { return modelInstance.GetAs<ModelInstance>(); }
  AnimationInstance* GetInstanceIfBound() const { return GetModelInstance() != nullptr ? instance : nullptr; }
  void DetachInstanceModel();
  // The descriptor new instances are made from (made on first use; null
  // when memory runs out).
  AnimationComponentDesc* Descriptor();
  void SetDescriptor(const AnimationComponentDesc& desc);

  // A new entity of the name in the alternate world becomes the component's.
  void CreateEntity(const char* name);
  void SetForcedLayer(int32_t layer);
  void SetPendingSignal(int32_t value);
  void PostPendingSignal();
  void SetTurnRuleSet(const ScriptRef& object);
  int32_t FindBodyIndexByNodeName(std::string_view name) const;
  int32_t GetBodyCount() const;
  bool HasMotionState() const;
  // A missing instance or model is a script error (false).
  bool IsPhysicsDrivenChecked(ScriptVm* vm = nullptr) const;
  bool IsAnimationDrivenChecked(ScriptVm* vm = nullptr) const;
  void AddEventListener(AnimationEventListener* listener);
  void RemoveEventListener(AnimationEventListener* listener);
  // The event pass: entries first reported in the step just finished reach
  // every matching listener, in list order.
  void DispatchEvents();
  EngineString GetDebugName() const;

  // --- Instance release, bodies and commands ---------------------------------
  // Gives the instance up; false when it waits (physics-driven during the
  // step: releasePending is set) or there is none.
  bool ReleaseInstance();
  // The instance a deferred release kept, destroyed now.
  void FinishPendingRelease();
  void SetBodiesVelocity(const Float3& velocity, ScriptVm* vm = nullptr);
  // A null point pushes at the body's centre.
  void ApplyBodyImpulse(int32_t part, const Float3& impulse, const Float3* point, ScriptVm* vm = nullptr);
  void ApplyRandomSpin(const ScriptRef& rangeMap, ScriptVm* vm = nullptr);
  void ApplyRandomVelocity(const ScriptRef& rangeMap, const ScriptRef& defaultVelocity, ScriptVm* vm = nullptr);
  void WakeBodies(ScriptVm* vm = nullptr);
  void ActivateBodies(ScriptVm* vm = nullptr);
  void LinkBodies(std::string_view nameA, std::string_view nameB);
  bool IsFirstBodyActive() const;
  void Teleport(const Float3& position, ScriptVm* vm = nullptr);
  // The rig body of the part of a named node of the model, or of its
  // nearest ancestor with one (the first two lookups), or of a part index;
  // null when none.
  void* FindBodyByNode(std::string_view nodeName) const;
  void* GetBodyBySceneNode(std::string_view nodeName) const;
  void* GetBodyByIndex(int32_t index) const;
  // A new object of the physics body class for a body (null for none or
  // without the class).
  static void WrapBody(void* body, ScriptRef* out);
  // Queued commands run (and are deleted) or are dropped.
  void RunCommands();
  void DropCommands();
  int32_t CommandCount() const { return commands.count; }

  // Physics signals. A contact of the first body with a body of another
  // model posts OnBodyHit with a hit record (nothing while the step runs).
  void OnBodyHit(const phx::RayHit& contact, const Float3& direction, const ModelInstance* otherModel);
  // The physics side's report of a contact of the first body (its hub's
  // contact listener): the other body's model comes from that body's hub.
  void OnBodyContact(void* otherBody, const Float3& position, const Float3& normal);
  // The bodies of a physics-driven instance report to the component: its
  // contact listener joins the hub of the first part's engine body (the
  // hub's owner becomes the model), and with bodyFlagsEnabled its activity
  // listener joins every part's hub. Detaching takes both out again (the
  // instance must still live). Outside the physics step only.
  void AttachPhysics();
  void DetachPhysics(AnimationInstance* from);
  AnimationInstance* BodiesAttachedTo() const { return bodiesAttached; }
  void OnFirstRefreshRequest();
  void OnSecondRefreshRequest();
  void BeginRestCount();
  void PostBodyRefresh();
  void OnBodySignal();
  // The resting pass and the budget: 1 the bodies rest (the slot goes,
  // OnRagdollRest posted, bodies fixed), 0 they woke (OnRagdollWake).
  void OnRestingChanged(int32_t state);
  void ApplyBudget(int32_t state) { OnRestingChanged(state); }
  // Posts one of the class's script-implemented members.
  void PostMember(uint32_t memberHash, const int32_t* intArgument = nullptr);

  void JoinAdvanceJob();
  void LeaveAdvanceJob();
  void SetPlaying(int32_t value) { playing = static_cast<uint8_t>(value) != 0; }

  void Advance();
  // The advance step's world hand-over: a physics-driven entity into the
  // ragdoll world, another back into the alternate world, while physics
  // does not simulate and the component does not keep its world.
  void MoveBetweenWorlds(Entity* entity);
  void OnTransformChanged(const TransformChange* change) override;
  void OnHookStep(const TransformChange* change);
  // The physics pose job's step for a physics-driven component: the
  // instance's third stage, the entity's matrix placed at the first body's
  // position (the root transform follows it), the frame finished and the
  // pose applied, so the model shows what its bodies do. Nothing without
  // instance, entity, model or a first body.
  void ApplyPhysicsPose();
  // Finishes a pose the advance step left to the constraint: stages two and
  // three, the frame finished and applied, the model told (with the
  // entity's moved flag). Without a deferred pose this frame it answers
  // whether a constraint defers the pose; true once it finished one.
  bool RunDeferredPose();
  // The restore countdown of a physics-driven component: while time remains,
  // it restarts from `restoreDuration` as long as the first body moves
  // faster than 1 (squared speed), then loses dt; once it runs out it ends
  // at -1 and the component joins the restored list.
  void TickRestore(float dt);
  void ApplyTurnRules(float dt, Matrix4* m);
  void TurnToward(float dt, const TurnRule& rule, Matrix4* m);
  bool IsTagActive(InternedString tag, bool requireRising) const;
  bool AddTurnRule(const TurnRule& rule);

  std::atomic<int32_t> refCount{1};
  std::atomic<int32_t> listCounts{0};
  WeakRefBlock* selfWeak = nullptr;
  // The component's script object, set by the class's bind callback.
  WeakRef scriptObject;
  bool rootMotion = true;
  bool turnRulesEnabled = true;
  bool optionC = true;
  SharedFloat3 lookTarget;
  SharedFloat3 aimDirection;
  EngineString defaultLayerName;
  float valueA = 50.0f;
  float sizeThreshold = 6.0f;
  float rootBlend = 11.0f;
  EngineString layerParameterName;
  AnimationInstance* physicsInstance = nullptr;
  uint8_t releasePending = 0;
  uint8_t refreshA = 0;
  uint8_t refreshB = 0;
  WeakRef modelInstance;
  AnimationInstance* instance = nullptr;
  EngineArray eventListeners;  // AnimationEventListener*
  AnimationEntityHook entityHook{this};
  EngineArray turnRules;  // TurnRule
  float rootSpeed = 0.0f;
  int32_t pendingSignal = 0;
  bool lockRuntime = false;
  EngineArray commands;  // BodyCommand*
  // The listener parts the physics side calls (made on first attach) and
  // the instance whose bodies hold them.
  ComponentBodyParts* bodyParts = nullptr;
  AnimationInstance* bodiesAttached = nullptr;
  bool inAdvanceJob = false;
  bool poseDeferredByConstraint = false;
  bool poseDeferredThisFrame = false;
  bool physicsDriven = false;
  bool playing = true;
  bool advanced = false;
  bool keepWorld = false;
  float restoreDuration = -1.0f;
  float restoreRemaining = -1.0f;
  bool bodyFlagsEnabled = false;
  // The physics state the script object was last told of (1 driven).
  uint8_t physicsStatePosted = 0;
  // The instance and its finished step whose events the hook step last
  // dispatched.
  const AnimationInstance* eventsInstance = nullptr;
  uint32_t eventsStep = 0;
  // The budget's fields: set while the component goes; smaller ranks first.
  bool retired = false;
  int32_t priority = 0;
  // The resting list's round (AnimationComponentPart::restingRound) in which
  // the component took its slot: one slot a frame.
  uint32_t restingRound = 0;
  // Set once the budget acted on the component's rest (its bodies fixed or
  // the script told): the rest is not listed again, and so not acted on
  // every frame, until the hook step finds the first body awake.
  bool restingHandled = false;
  // The asset the current instance holds a use of, and the instance (with
  // its asset) a deferred release keeps until the frame end.
  InternedString assetName;
  InternedString pendingAssetName;
  AnimationComponentDesc* descriptor = nullptr;  // owned
  WeakRef modelObject;
  // Script-facing objects of the component's members: the object that holds
  // its turn rules and the names of the bodies physics takes over.
  ScriptRef turnRuleSet;
  ScriptRef bodyNames;

 private:
  bool QueueCommand(BodyCommand* command);
  AnimRig* Rig() const;
  // Lists the component in this frame's resting list, unless it is listed
  // already or the list is full.
  void TakeRestingSlot();
};

// The rig body operations behind the component's body members, on the rig
// of an instance (its ragdoll binding's). A null instance is a script error
// (an impulse treats it as one without parts); velocities need a
// physics-driven instance; random draws take z, then y, then x.
void SetRigLinearVelocity(AnimationInstance* instance, const Float3& velocity, ScriptVm* vm = nullptr);
void SetRigLinearVelocityRandom(ModelInstance* model, AnimationInstance* instance, const Matrix4& rotation,
                                const ScriptRef& rangeMap, const ScriptRef& defaultVelocity, ScriptVm* vm = nullptr);
void ApplyRigAngularImpulseRandom(ModelInstance* model, AnimationInstance* instance, const ScriptRef& rangeMap,
                                  ScriptVm* vm = nullptr);
void ApplyRigBodyImpulse(AnimationInstance* instance, int32_t part, const Float3& impulse, const Float3& point,
                         bool atCentre, ScriptVm* vm = nullptr);
void FixRigBodies(AnimationInstance* instance, ScriptVm* vm = nullptr);
void WakeRigBodies(AnimationInstance* instance, ScriptVm* vm = nullptr);

// The skeleton node name of a rig part of the instance's model (empty when
// none).
std::string_view RigPartNodeName(ModelInstance* model, AnimationInstance* instance, int32_t part);

// The frame of the placement operations: three rows {x, y, z, w}; a
// degenerate first or second row becomes the unit axis and its w is
// cleared.
struct AxisFrame {
  float rows[3][4];
};
void OrthonormalizeFrame(AxisFrame* frame);

// The resting list: this frame's components whose bodies rest, at most
// RestingListCapacity, each once, kept within the soft and hard limits by
// the budget pass (main thread, after the workers). Every frame starts with
// an empty list.
inline constexpr int32_t RestingListCapacity = 150;
// The start of a frame's resting list (main thread, before the frame's
// entity updates): the slots are let go and a new round begins.
void AnimationRestingListReset();
// Ranks the listed components whose rest it has not acted on yet: beyond
// the hard limit the first by priority retire, beyond the soft limit the
// next reduce. True when it acted.
bool EnforceComponentBudget(int32_t softLimit, int32_t hardLimit);
// The pass with the limits from the settings.
bool RunContactLimitPass();

// The component part of the module: the advance job and the frame lists.
// Made by the module's start-up, null outside it.
struct AnimationComponentPart {
  AnimationComponentPart();
  ~AnimationComponentPart();

  ObjectListJob* advanceJob = nullptr;
  FrameList finalizeList{500};
  FrameList physicsCandidates{500};
  FrameList flaggedList{500};
  // Physics-driven components whose restore countdown ran out this frame;
  // emptied when the physics step finishes.
  FrameList restoredList{50};
  EngineArray physicsDrivenList;  // AnimationComponent*
  std::atomic<int32_t> physicsPoseCounter{-1};
  // Whether the physics integration simulates this frame: taken from it by
  // the frame-begin pass (SetPhysicsSimulationActive sets it between passes).
  bool physicsActive = false;
  // The world a physics-driven entity moves into while physics does not
  // simulate: the world registered under the physics entity world's name
  // when the part is made; null when there is none.
  EntityWorld* ragdollWorld = nullptr;
  // Set from the post-jobs pass to the frame end while physics simulates:
  // body operations queue and physics-driven releases wait.
  bool deferBodyCommands = false;
  bool deferInstanceRelease = false;
  // Components with queued commands (one count each).
  EngineArray commandComponents;  // AnimationComponent*
  // The resting list and its counter (-1: empty); the round counts the
  // frames the list was started for (a component's round 0 is none).
  WeakRef restingList[RestingListCapacity];
  std::atomic<int32_t> restingCounter{-1};
  uint32_t restingRound = 1;
  EngineArray budgetCandidates;  // AnimationComponent*, scratch
  // Instances whose bodies the physics step may still touch, destroyed by
  // the frame-end pass (each with the asset it holds a use of).
  struct PendingRelease {
    AnimationInstance* instance;
    InternedString asset;
  };
  EngineArray pendingReleases;  // PendingRelease
  void DestroyPendingReleases();
};

AnimationComponentPart* GetAnimationComponentPart();
// True on the thread that made the component part (the main thread).
bool IsComponentPartThread();
bool CreateAnimationComponentPart(bool insertAtFront);
void DestroyAnimationComponentPart();
// The physics pose job (the component part's; made by the module's
// start-up unless the runtime is reduced): late in each frame, while
// physics simulates, ApplyPhysicsPose for every component the frame made
// physics-driven, taken one at a time by the physics-pose counter.
bool CreatePhysicsPoseJob();
void DestroyPhysicsPoseJob();
ReplicatedJob* GetPhysicsPoseJob();
void SetPhysicsSimulationActive(bool active);

// The frame passes (main thread).
void AnimationFrameBeginPass();
void AnimationFrameResetPass();
void AnimationPostJobsPass();
void AnimationFrameEndPass();

// The angle about `axis` that turns `from` onto `to` (both projected onto
// the plane of the axis), in radians; false, with the angle left as it
// was, when a projection vanishes or a vector holds no number.
bool SignedAngleAround(const Float3& from, const Float3& to, const Float3& axis, float* angle);

}  // namespace engine
