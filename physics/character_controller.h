#pragma once
// The character controller: a character body of the physics engine built
// from a standing and a crouching capsule, classified every step as resting,
// sliding, on an edge or falling, with its own gravity and slides, wall
// slides, teleports of long moves, and the script members it posts when
// ground is gained, lost or changes and when it hits something hard enough.
//
// Follow mode: whoever moves the entity tells the controller
// (OnEntityMoved); the difference to the body becomes the next step's
// displacement. Velocity mode: a script sets an explicit velocity and the
// controller system turns it into the displacement every frame.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "core/jobs/object_list_job.h"
#include "engine/weak_ref.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "physics/body_event_hub.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/deferred_call.h"

namespace engine {

class ScriptObject;

// Name hashes of the controller class's script-implemented members.
inline constexpr uint32_t LeaveGroundMember = 0x5794aa3a;
inline constexpr uint32_t LandMember = 0x2bed1729;
inline constexpr uint32_t GroundStateMember = 0x2165f94c;
inline constexpr uint32_t ImpactMember = 0xc49767d6;
inline constexpr uint32_t ContactEndMember = 0xc301b2e1;
inline constexpr uint32_t CharacterControllerHandler = 0xa0824940;

enum GroundState : int32_t { GroundNone = 0, GroundOnGround = 1, GroundOnCharacter = 2 };
enum MovementState : int32_t { MoveResting = 0, MoveSliding = 1, MoveEdgeSlide = 2, MoveFalling = 3 };

// Fixed values of the controller.
inline constexpr float ControllerStepEpsilon = 1e-4f;
inline constexpr float MinimumCapsuleLength = 0.01f;
inline constexpr float SlopeAngleFactor = kDegreesToRadians;  // the slope limits are kept in degrees
inline constexpr float StandingOnThreshold = 0.7f;
inline constexpr float GroundProbeFactor = 0.9f;
inline constexpr float SnapAllowance = 0.02f;  // A
inline constexpr float SnapThreshold = 0.7f;   // T
inline constexpr float SnapSlope = SnapAllowance / (1.0f - SnapThreshold);  // S: no allowance on level ground
inline constexpr float SnapFactor = 0.5f;
inline constexpr float WallNormalEpsilon = 1e-4f;
inline constexpr float NoContactAngle = 360.0f;
inline constexpr float TangentOffsetAngle = 90.0f;
inline constexpr float VelocityLengthThreshold = 1e-3f;
inline constexpr float DampingConstant = 1.0f;

// A contact for a script member: queued for the member `handle` of the
// target with the two vectors, the value and the object, in that order.
// Target and object are held weakly: a target gone by the time the queue
// runs gets no call, an object gone arrives as null.
bool DeliverContactToScript(platform::DeferredCallQueue* queue, ScriptObject* target, uint32_t handle, const Float3& a,
                            const Float3& b, float value, ScriptObject* object);

// Where the script events go (the VM's queue unless a test sets one).
void SetControllerEventQueue(platform::DeferredCallQueue* queue);
// The member handles of the five members (the name hashes until set).
void SetControllerMemberHandles(const uint32_t handles[5]);

// The native part of a smoothing curve object: the vertical speed at which
// the shown height follows a step of `gap` from `lastY` (the body moved by
// `bodyDelta` since the last smoothing).
class ControllerSmoothingCurve {
 public:
  virtual ~ControllerSmoothingCurve() = default;
  virtual float Speed(float gap, float lastY, float bodyDelta) = 0;
};

// The vertical smoothing record: restarted by clearing both flags.
struct ControllerSmoothing {
  float lastBodyY = 0;
  float lastOutputY = 0;
  uint8_t hasBodyY = 0;
  uint8_t hasOutputY = 0;
};

class CharacterControllerComponent;

// Added to the entity (order 0) when the controller moves its entity into
// the physics entity world, so that the entity's component list names the
// controller's world. The controller tells it of every follow move after
// its own work, and it keeps the entity where the body is: the move has
// become the next step's displacement, so the entity shows the body's place
// (what the simulation allowed) rather than where it was pushed. It does
// not act on the entity's own notices, which reach it before the
// controller (order 0 before 3) and would undo the move before the
// controller saw it.
class ControllerWorldLink : public EntityComponent {
 public:
  explicit ControllerWorldLink(CharacterControllerComponent* owner) : EntityComponent(0), owner(owner) {}
  // With a body that is active and `skip` clear: the matrix's translation
  // becomes the body's position and the entity's world matrix the result.
  void ApplyControllerPosition(Matrix4* record, bool skip) const;
  CharacterControllerComponent* owner;
};

// What the controller reads of the model it is built around.
struct ControllerModel {
  Float3 position;
  Float3 velocity;
  bool alive = true;
  ScriptObject* owner = nullptr;  // the model's owner object (weak)
  // Set by the controller's follow moves: its entity runs outside the
  // physics entity world.
  uint8_t outsidePhysicsWorld = 0;
};

// The contact listener the controller registers on its body while it has
// one (counted in engine memory); it takes the engine's calls and acts on
// none of them.
class ControllerBodyListener : public phx::Object, public phx::ContactListener {};

class CharacterControllerComponent : public EntityComponent, public BodyContactListener {
 public:
  static constexpr int32_t ComponentOrder = 3;
  CharacterControllerComponent();
  ~CharacterControllerComponent() override;

  // The entity's notices: a transform change is a follow move, a move told
  // by NotifyMoved a teleport.
  void OnTransformChanged(const TransformChange* change) override;
  void OnMoved(const Matrix4* newWorld, uint8_t mode, const Matrix4* oldWorld) override;
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;

  // Builds the body around the model and adds it to the primary world. A
  // body already attached is taken down first.
  void Attach(ControllerModel* model);
  // Takes the body down (the entity link stays: EntityComponent::Detach
  // ends that).
  void Detach();

  void OnEntityMoved(const Matrix4& newWorld, bool teleport);
  // The follow computation alone: the move to `newWorld` becomes the next
  // step's displacement (none while moving is off), or a pending teleport
  // when it is longer than the teleport distance (false: nothing to
  // classify). A move beyond the pass-through distance turns collisions off
  // for a step.
  bool FollowTarget(const Matrix4& newWorld);
  // The ground classification without member calls or air time: the
  // support of the body (a character beneath gives 2), else the ground
  // probe when it is on and the controller stood somewhere.
  int32_t SweepSupport(phx::SupportInfo* info, float dt);
  // The body's transform; the entity's world matrix without a body (the
  // identity without either).
  Matrix4 GetTransform() const;
  void StepWithVelocity(float dt);
  void PreStep(float dt);
  void OnContact(phx::Body* other, const Float3& position, const Float3& normal, float speed) override;
  void OnContactEnd() override;

  void SetMoveEnabled(bool move, bool gravity);
  void Teleport(const Matrix4& matrix);
  void SetCollisionLayer(std::string_view name);
  void SetCrouched(bool crouched);
  void SetExplicitVelocity(const Float3* velocity);
  void SetFallGravity(float gravity);
  void SetPendingTransform(const Matrix4& m);
  Float3 ComputeContactCorrection(const Float3& motion) const;
  bool IsFloorMissing();
  Float3 GetPosition() const;
  int32_t GetGroundState() const { return groundState; }
  // Kept for the next Attach.
  void SetStandingHeight(float height) { standingHeight = height; }
  void SetCrouchingHeight(float height) { crouchingHeight = height; }
  phx::CharacterBody* GetBody() const { return body; }
  void SetScriptSelf(ScriptObject* self);
  // Script objects of the controller class refer to it weakly.
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }
  // Script-facing operations that need a body: false (logged) without one.
  bool SetContactGroup(int32_t group);
  bool SetContactScaling(int32_t group, float selfScale, float otherScale);
  // The last ground normal while there is a body and ground; false otherwise.
  bool GetGroundNormal(Float3* out) const;
  void SetDebrisQuality(bool debris);
  // Appends the ground state's name and, on ground, the ground's slope in
  // degrees to a debug text ("ground 12.5", "character", "air").
  void FormatGroundState(EngineString* out) const;
  void SetVelocity(const Float3& v) { velocity = v; }
  void SetLiveBodyValue(float value);
  // Seconds of the controller clock (floor probe spacing).
  void SetClock(float now) { clock_ = now; }

  WeakRef scriptSelf;
  WeakRefBlock* weakBlock_ = nullptr;
  float bodyParams[8] = {};
  float liveBodyValue = 100.0f;
  float supportSlopeLimit;  // degrees
  float slideSlopeLimit;    // degrees
  float impactSpeedThreshold = 3.5f;
  // A colour object (r, g, b, a) for the body's debug display; none: white.
  ScriptRef debugColour;
  // Script-visible values the controller itself does not use.
  uint8_t extraFlag = 0;
  float extraValueA = 0.05f;
  float extraValueB = 20.0f;
  float extraValueC = -1.0f;
  uint8_t extraFlagB = 0;
  uint8_t extraFlagC = 0;
  float extraValueD = 0.0f;
  uint16_t extraShort = 0;
  float teleportDistance = 100.0f;
  float passThroughDistance = 100.0f;
  uint8_t passThrough = 0;
  uint8_t passThroughApplied = 0;
  uint32_t ownFilterWord = 0;  // the body's filter word as made (no layer named)
  uint8_t wallSlideEnabled = 0;
  uint8_t groundProbeEnabled = 0;
  // The ground probe takes the hit shape's own normal when it offers one.
  uint8_t useSurfaceNormal = 0;
  float wallContactMaxDistance = 0.05f;
  float wallSlideAngle = 80.0f;
  uint8_t bodyDriven = 1;
  float fallGravity = -9.8f;
  float fallTerminalSpeed = -50.0f;
  float horizontalDampingTime = 0.8f;
  float slideGravity = -1.0f;
  float slideTerminalSpeed = -2.0f;
  float slopeGravity = -9.8f;
  float maxSlopeSlideSpeed = 3.0f;
  float stepProbeInterval = -1.0f;
  float radius = 0.5f;
  float crouchRadius = -1.0f;
  float stepProbeRadius = 0.1f;
  float verticalFraction = 1.0f;
  float groundLossDelay = 0.0f;
  float stepHeight = 0.2f;
  uint8_t debrisQuality = 0;
  uint8_t crouched = 0;
  Float3 crouchOffset;
  bool hasCrouchOffset = false;
  uint8_t keepOwnWorld = 1;
  ControllerSmoothingCurve* smoothingCurve = nullptr;
  float smoothingMaxJump = 0.0f;
  uint8_t smoothingEnabled = 1;
  ControllerSmoothing* smoothing = nullptr;
  ControllerWorldLink worldLink{this};
  // Script-visible objects the controller keeps for its scripts.
  ScriptRef extraObject;
  ScriptRef smoothingObject;
  // The model a script attaches the controller to (its owner's position).
  ControllerModel scriptModel;

  phx::CharacterBody* body = nullptr;
  ControllerBodyListener* bodyListener = nullptr;
  phx::CapsuleShape* standingShape = nullptr;
  phx::CapsuleShape* crouchingShape = nullptr;
  ControllerModel* model = nullptr;
  uint8_t pendingTransformSet = 0;
  Matrix4 pendingTransform;
  int32_t groundState = GroundNone;
  Float3 groundNormal{0, 1, 0};
  float airTime = 0;
  uint8_t moveEnabled = 1;
  uint8_t gravityEnabled = 1;
  Float3 displacement;
  Float3 velocity;
  float standingHeight = 0;
  float crouchingHeight = 0;
  uint8_t explicitVelocityMode = 0;
  Float3 explicitVelocity;
  EngineString collisionLayer;
  int32_t movementState = MoveResting;
  float lastProbeTime = 0;
  uint8_t lastProbeFoundNothing = 0;

  // The classification steps (also used alone by the tests).
  int32_t UpdateGroundState(phx::SupportInfo* info, float dt);
  void SetStateFromSupport(const phx::SupportInfo& info);
  bool ProbeGround(phx::SupportInfo* info);
  void ApplyContactVelocity(const phx::SupportInfo& info);
  void UpdateVelocity(float dt);
  // Vertical smoothing of the shown height (the entity's matrix y).
  void SmoothHeight(Matrix4 matrix, float dt);

 private:
  float CurrentRadius() const;
  void ApplyCollisionLayer();
  void Classify(float dt);
  float clock_ = 0;
};

// The body's debug colour from a colour object: (a << 24) | (r << 16) |
// (g << 8) | b of its components' integer parts (low byte each); white
// (0xffffffff) without a live colour object.
uint32_t PackDebugColour(const ScriptRef& colour);

// The controllers with a body, in attach order.
int32_t AttachedControllerCount();
CharacterControllerComponent* AttachedController(int32_t index);
// The pre-step of every attached controller (start of the primary step).
void PreStepAllControllers(float dt);
// The object-list job that runs StepWithVelocity for every controller
// (null before the module registration).
ObjectListJob* GetControllerSystem();
void SetControllerFrameTime(float dt);

}  // namespace engine
