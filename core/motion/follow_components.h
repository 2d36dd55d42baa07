#pragma once
// Entity components that move their entity smoothly with approach
// controllers that scripts hand them (scalar controllers, as script
// objects): TransformMotion holds a position and a rotation controller;
// FollowTarget moves and turns the entity onto a target's transform,
// optionally attaching to it, and tells its script when it arrives;
// RailConstraint keeps the entity on the segment between two reference
// transforms and tells its script when an end is reached.
//
// They run inside the entity's transform update (a world job): the script
// references they read are swapped under the component's lock, and their
// script calls are queued through a weak reference to their own script
// object, resolved on the script thread.
#include <cstdint>

#include "core/entity/script_component.h"
#include "engine/math.h"

namespace engine {

class ScalarApproach;

inline constexpr float FollowEpsilon = 1e-6f;
// How near an end of the rail counts as at it, per axis.
inline constexpr float RailClose = 1e-3f;

class TransformMotion : public ScriptValueComponent {
 public:
  static constexpr int32_t ComponentOrder = 3;

  TransformMotion() : ScriptValueComponent(ComponentOrder) {}
  ~TransformMotion() override;
  bool NeedsUpdate() override { return true; }

  // Shrinks the distance from `from` to `to` with the position controller
  // (its current value set to the distance, its target to 0, then one
  // step); *offset is the part of to - from covered. Without a (live,
  // scalar) controller, or when the points nearly coincide, the whole way is
  // covered and the step is done. Call with the lock held (the update does).
  bool StepPosition(float dt, const Float3& from, const Float3& to, Float3* offset);
  // The same for the angle between two rotations with the rotation
  // controller; *out is the rotation reached.
  bool StepRotation(float dt, const Quaternion& from, const Quaternion& to, Quaternion* out);

  ScriptRef positionController;
  ScriptRef rotationController;

 protected:
  // The scalar controller behind a controller object; null when it is gone
  // or of another kind.
  static ScalarApproach* ScalarOf(const ScriptRef& controller);
};

class FollowTarget : public TransformMotion {
 public:
  ~FollowTarget() override;
  void OnTransformChanged(const TransformChange* change) override;

  // Script thread. pending = 1, attachOnStart = attach, done = 0; the target
  // (a node attachment object) is held, the old one let go.
  void SetTarget(const ScriptRef& node, bool attach);
  // Script thread. Lets the target go and stops (done = 1).
  void ClearTarget();
  ScriptRef GetTarget() { return ReadRef(target); }

  ScriptRef target;
  uint8_t useGivenTransform = 0;
  uint8_t keepFollowing = 0;
  uint8_t pending = 0;
  uint8_t attachOnStart = 0;
  uint8_t done = 0;
  Matrix4 startTransform;
};

class RailConstraint : public TransformMotion {
 public:
  enum State : int32_t { None = 0, AtEndA = 1, AtEndB = 2 };

  ~RailConstraint() override;
  void OnTransformChanged(const TransformChange* change) override;
  void OnDetach(Entity* entity) override;

  ScriptRef endA;
  ScriptRef endB;
  ScriptRef carrier;
  int32_t state = None;

 private:
  // The carrier's position at the last update, to carry the entity by how
  // far it moved since.
  Float3 carrierPosition_{};
  bool haveCarrierPosition_ = false;
  // The world matrix the last update gave the entity: where it was before
  // whatever moved it since.
  Matrix4 lastWorld_;
  bool haveLastWorld_ = false;
};

// Member handles of the script members the components call; set when their
// classes are registered, InvalidMemberHandle otherwise.
uint32_t& FollowArrivedMember();
uint32_t& RailEndAMember();
uint32_t& RailEndBMember();

}  // namespace engine
