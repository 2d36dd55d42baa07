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
//                 components: the new world transform handed to the runtime.
// The module's frame passes finish what the steps collected in the fixed
// per-frame lists: slots are taken by atomic increment and never written or
// read past a list's storage, which is sized from the advance job's count
// before it runs.
//
// Physics-driven instances (ragdoll mode) wait for the physics integration:
// the candidate lists and their passes are here, the bodies are not.
#include <atomic>
#include <cstdint>

#include "anim/animation_instance.h"
#include "core/entity/entity_component.h"
#include "core/jobs/object_list_job.h"
#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class AnimationComponent;
class ModelInstance;

// A turn rule: while `whenTag` is active (and rising) and `unlessTag` is
// not, turn toward the rule's target about the entity's up row.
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
  AnimationComponent();
  ~AnimationComponent() override;

  // The native of a new script object of the component class: a component
  // queued with the advance job; null when memory runs out. The text is not
  // used.
  static AnimationComponent* Create(std::string_view unused = {});

  void AddRef() { refCount.fetch_add(1, std::memory_order_acq_rel); }
  // Deletes the component at 0.
  static void Release(AnimationComponent* component);

  // Into the entity's list at order 2 with the hook at order 6.
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;
  bool NeedsUpdate() override { return true; }

  // The model the component animates and the asset it plays: a new instance
  // from the module's manager (the previous one destroyed). False when no
  // instance could be made.
  bool SetModel(ModelInstance* model, InternedString asset);
  void ReleaseInstance();

  void JoinAdvanceJob();
  void LeaveAdvanceJob();
  void SetPlaying(int32_t value) { playing = static_cast<uint8_t>(value) != 0; }

  void Advance();
  void OnTransformChanged(const TransformChange* change) override;
  void OnHookStep(const TransformChange* change);
  void ApplyTurnRules(float dt, Matrix4* m);
  void TurnToward(float dt, const TurnRule& rule, Matrix4* m);
  bool IsTagActive(InternedString tag, bool requireRising) const;
  bool AddTurnRule(const TurnRule& rule);

  std::atomic<int32_t> refCount{1};
  // The component's script object, set by the class's bind callback.
  WeakRef scriptObject;
  bool rootMotion = true;
  bool turnRulesEnabled = true;
  bool optionC = true;
  Float3 lookTarget{};
  Float3 aimDirection{};
  EngineString defaultLayerName;
  float valueA = 50.0f;
  float sizeThreshold = 6.0f;
  float rootBlend = 11.0f;
  EngineString layerParameterName;
  AnimationInstance* physicsInstance = nullptr;
  uint8_t releasePending = 0;
  uint8_t refreshA = 0;
  uint8_t refreshB = 0;
  ModelInstance* model = nullptr;
  AnimationInstance* instance = nullptr;
  AnimationEntityHook entityHook{this};
  EngineArray turnRules;  // TurnRule
  float rootSpeed = 0.0f;
  int32_t pendingSignal = 0;
  bool lockRuntime = false;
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
  InternedString assetName;
  // Script-facing objects of the component's members: the object that holds
  // its turn rules and the names of the bodies physics takes over.
  ScriptRef turnRuleSet;
  ScriptRef bodyNames;
};

// The component part of the module: the advance job and the frame lists.
// Made by the module's start-up, null outside it.
struct AnimationComponentPart {
  AnimationComponentPart();
  ~AnimationComponentPart();

  ObjectListJob* advanceJob = nullptr;
  FrameList finalizeList{500};
  FrameList physicsCandidates{500};
  EngineArray physicsDrivenList;  // AnimationComponent*
  std::atomic<int32_t> physicsPoseCounter{-1};
  // Whether the physics integration simulates (set through
  // SetPhysicsSimulationActive until the physics module does).
  bool physicsActive = false;
};

AnimationComponentPart* GetAnimationComponentPart();
bool CreateAnimationComponentPart(bool insertAtFront);
void DestroyAnimationComponentPart();
void SetPhysicsSimulationActive(bool active);

// The frame passes (main thread).
void AnimationFrameBeginPass();
void AnimationFrameResetPass();
void AnimationPostJobsPass();
void AnimationFrameEndPass();

// The angle about `axis` that turns `from` onto `to` (both projected onto
// the plane of the axis), in radians; false when a projection vanishes.
bool SignedAngleAround(const Float3& from, const Float3& to, const Float3& axis, float* angle);

}  // namespace engine
