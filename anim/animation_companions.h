#pragma once
// The native objects behind the animation module's holder classes and the
// companions among them: the aim constraint, the two direction drivers, the
// locomotion driver, the stall detector, the surface probe and the arm
// component. Each is counted (the script object's holder keeps one count),
// keeps a weak back reference to its script object and works on one bound
// component and model (AnimationBinding).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "anim/animation_binding.h"
#include "anim/animation_instance.h"
#include "anim/animation_updaters.h"
#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"
#include "platform/physics/triangle_query.h"

namespace engine {

class FloatParameterHandle;
class ModelInstance;
namespace platform {
class ScriptVm;
}
using platform::ScriptVm;
class TransformAttachment;
struct TransformChange;

class AnimationNativeObject : public AnimationUpdatable {
 public:
  ~AnimationNativeObject() override = default;
  // The component part of the classes whose native is also a component of
  // an entity (null for the others).
  virtual EntityComponent* EntityPart() { return nullptr; }
  // The bases' Component and Model setters.
  virtual void SetComponent(const ScriptRef& value) { binding.SetComponent(value); }
  virtual void SetModel(const ScriptRef& value) { binding.SetModel(value); }
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  void Update() override {}

  // The model instance of the bound model object (null when gone).
  ModelInstance* GetModelInstance() const;

  int32_t refCount = 1;
  WeakRef scriptBackRef;
  AnimationUpdaterKind updater{};  // 0: kept by none
  AnimationBinding binding;
};

// Resolves the entity behind an entity reference that is usable: a live
// entity whose parent attachment evaluates. False otherwise.
bool EvaluateEntityReference(const ScriptRef& entity, Matrix4* out);

// --- Aim constraint -------------------------------------------------------------

class AimConstraint final : public AnimationNativeObject {
 public:
  static constexpr uint32_t AimedMember = 0xf0ccc32cu;
  AimConstraint();
  ~AimConstraint() override;

  EntityComponent* EntityPart() override { return &entityPart; }
  void SetComponent(const ScriptRef& value) override;
  // The aim updater's step.
  void Update() override { RunDeferredPose(); }

  void SetEnabled(bool on);
  void SetRegistered(bool on);
  bool IsReady() const;
  void OnTransformChanged(const TransformChange* change);
  void RunDeferredPose();

  class Part final : public EntityComponent {
   public:
    explicit Part(AimConstraint* owner) : EntityComponent(3), owner_(owner) {}
    void OnTransformChanged(const TransformChange* change) override { owner_->OnTransformChanged(change); }
    // In the entity's component list while linked, so its transform
    // updates reach the owner.
    void OnAttach(Entity*) override { Register(); }
    void OnDetach(Entity*) override { Unregister(); }

   private:
    AimConstraint* owner_;
  };

  Part entityPart{this};
  ScriptRef aimEntity;
  ScriptRef supportEntity;
  ScriptRef targetEntity;
  ScriptRef baseEntity;
  float aimTolerance = 0.0f;
  bool enabled = false;
  bool useTargetForward = false;
  ParameterRef yawParameter;
  ParameterRef pitchParameter;
  ParameterRef targetParameter;
  bool aimed = false;
  bool registered = false;
  // Posts of OnAimed so far (every rise), for the run's line and tests.
  int32_t aimedPosts = 0;
};

// --- Drivers ----------------------------------------------------------------------

// The float handle embedded in a live handle object, or null.
FloatParameterHandle* FloatHandleOf(const ScriptRef& handle);

class DirectionDriver final : public AnimationNativeObject {
 public:
  // Speed s and the turn from the model's forward to t; false (a script
  // error raised) for a missing vector or model.
  bool Drive(const ScriptRef& direction, float speed);
  ScriptRef speedHandle;
  ScriptRef turnHandle;
};

class InputDirectionDriver final : public AnimationNativeObject {
 public:
  bool Drive(const ScriptRef& input, const ScriptRef& reference);
  ScriptRef speedHandle;
  ScriptRef turnHandle;
};

class LocomotionDriver final : public AnimationNativeObject {
 public:
  LocomotionDriver();
  // The small-object updater's step.
  void Update() override { Step(nullptr); }
  // One frame; false when it stopped at one of its checks. From the job (no
  // VM) a failure is logged only; with a VM a script error is raised.
  bool Step(ScriptVm* vm);
  ScriptRef speedHandle;
  ScriptRef headingHandle;
  float speedBlend = 0.0f;
  float headingBlend = 0.0f;
  float headingThreshold = 0.0f;
  float minSpeed = 0.0f;
  float speedRateLimit = 0.0f;
};

class StallDetector final : public AnimationNativeObject {
 public:
  static constexpr uint32_t StalledMember = 0xb335d0b8u;
  void SetModel(const ScriptRef& value) override;
  // Accumulates the model's displacement along the detector's direction;
  // no job calls it.
  void Step();
  int32_t sampleCount = 0;
  float displacementSum = 0.0f;
  Float3 lastPosition;
};

// --- Surface probe ----------------------------------------------------------------

// Mesh reference (5 words), part, triangle.
using ProbeTriangleEntry = phx::TriangleEntry;

class SurfaceProbe final : public AnimationNativeObject {
 public:
  static constexpr uint32_t HitMember = 0x330f134du;
  static constexpr uint32_t MissMember = 0x7f1eea1eu;
  static constexpr uint32_t ClassHash = 0xc8f05c79u;
  SurfaceProbe();
  ~SurfaceProbe() override;
  // The probes' part of the module's start and end, for a start of this
  // part on its own: the start makes the probes' updater (kept when there)
  // and registers their class with the program's script environment, and
  // answers true; the end takes the class out (the updater goes with the
  // module's others).
  static bool InitModule();
  static void ShutdownModule();
  void Update() override;
  bool TestTriangles(const ProbeTriangleEntry* entries, int32_t count, float slope, const Matrix4& frame,
                     float* top, float* minDist, float* maxDist, float* result) const;

  bool active = false;
  bool holdMaximum = false;
  ScriptRef subject;
  float restValue = 0.0f;
  float sweepWidth = 0.0f;
  ScriptRef surface;
  float maxHeight = 1.0f;
  float minHeight = -1.0f;
  float reach = 1.0f;
  int32_t maxResults = 500;
  float enterDistance = 1.0f;
  float exitDistance = 1.0f;
  float valueOffset = 0.1f;
  ScriptRef smoother;
  ScriptRef parameter;
  ProbeTriangleEntry* triangles = nullptr;  // kTriangleCapacity entries
  int32_t triangleCount = 0;
  // The last measurement (what the hit member receives) and the hit count.
  float lastResult[4] = {0, 0, 0, 0};
  int32_t hits = 0;
};

// --- Arm component ------------------------------------------------------------------

class JobNode;

class ArmComponent final : public AnimationNativeObject {
 public:
  static constexpr uint32_t ClassHash = 0x574637beu;
  ArmComponent();
  ~ArmComponent() override;
  // The arm's part of the module's start and end, for a start of this part
  // on its own: its class registered with the program's script environment
  // (the start answers true), and taken out again.
  static bool InitModule();
  static void ShutdownModule();
  ArmComponent(const ArmComponent&) = delete;
  ArmComponent& operator=(const ArmComponent&) = delete;
  EntityComponent* EntityPart() override { return &entityPart; }
  // The arm's own frame node: UpdateTiming on a worker once a frame, after
  // the entity worlds' update (the placement) is done. Null when memory ran
  // out.
  JobNode* TimingNode() const { return timingNode_; }

  void Kick();
  void UpdateTiming();
  void OnTransformChanged(const TransformChange* change);
  float CurveValue() const;
  float RampValue() const;
  float GetCurveValue() const;
  float GetRampValue() const;
  void KickOffset(int32_t kickIndex, float* x, float* y) const;
  void SwayAt(float phase, float* x, float* y) const;
  float RecoverCurveTime(float time, float budget) const;
  bool OrbitOffset(const Float3& point, float sideAngle, float upAngle, Float3* out) const;

  class Part final : public EntityComponent {
   public:
    explicit Part(ArmComponent* owner) : EntityComponent(3), owner_(owner) {}
    void OnTransformChanged(const TransformChange* change) override { owner_->OnTransformChanged(change); }
    // In the entity's component list while linked, so its transform
    // updates reach the owner.
    void OnAttach(Entity*) override { Register(); }
    void OnDetach(Entity*) override { Unregister(); }

   private:
    ArmComponent* owner_;
  };

  Part entityPart{this};
  ScriptRef model;
  float armLength = 10.0f;
  float targetRadius = 1.0f;
  float minDistance = 1.0f;
  ScriptRef target;
  float kickDuration = 0.1f;
  float curveTimeOverride = -1.0f;
  ScriptRef curve;
  float recoveryRate = 90.0f;
  int32_t ringColumns = 4;
  float ringRadius1 = 0.0f;
  float ringRadius2 = 0.0f;
  float ringRadius3 = 0.0f;
  float curveScale = 1.0f;
  EngineString pattern;
  float swayAmplitude = 0.0f;
  float swaySpeed = 0.0f;
  float rampScale = 1.0f;
  float angularSpeed = 10.0f;
  float angleCurveEnd = 1.0f;
  ScriptRef attached;
  ScriptRef hitObject;
  bool stopAtHit = true;
  ScriptRef endPoint;

  // Written by Kick on the script thread, read by UpdateTiming on its job:
  // exchanged under kickLock.
  mutable std::mutex kickLock;
  float lastKickTime = 0.0f;
  int32_t kickCount = 0;
  float curveTime = 0.0f;
  float kick[2];
  float kickFrom[2];
  float kickTo[2];
  float kickEndTime = 0.0f;
  float sway[2] = {0.0f, 0.0f};
  float distance = 10.0f;
  float swayPhase = 0.0f;
  // The arm length after the last cast (the full length without a hit).
  float lastLength = 0.0f;

 private:
  JobNode* timingNode_ = nullptr;  // owned
};

}  // namespace engine
