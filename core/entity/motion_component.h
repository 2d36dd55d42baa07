#pragma once
// MotionComponent: moves its entity inside the entity's transform update by
// integrating velocities that scripts set. It turns the entity toward a
// target (a node attachment's position, else a direction) at a limited
// rate, or spins it by an angular velocity, and translates it by a linear
// velocity; accelerations and damping change the velocities in place, in
// the boxed vectors scripts gave it, so scripts read the integrated values.
// A target beyond the alert angle queues the script's alert member.
#include <cstdint>

#include "core/entity/script_component.h"

namespace engine {

class MotionComponent : public ScriptValueComponent {
 public:
  static constexpr int32_t ComponentOrder = 2;

  MotionComponent() : ScriptValueComponent(ComponentOrder) {}
  ~MotionComponent() override;

  // The integration step; see the class comment.
  void OnTransformChanged(const TransformChange* change) override;
  // The entity's transform update runs every frame while the component is
  // listed.
  bool NeedsUpdate() override { return true; }

  uint8_t worldSpaceVelocity = 0;
  ScriptRef velocity;
  ScriptRef acceleration;
  ScriptRef damping;
  ScriptRef angularVelocity;
  ScriptRef angularAcceleration;
  ScriptRef angularDamping;
  ScriptRef targetDirection;
  ScriptRef targetNode;  // node attachment object
  float turnThreshold = 0.0f;
  float maxTurnRate = 0.0f;
  float alertAngle = 0.0f;
  // Receives the rotation rate each update. It is written in place: the
  // update runs in a world job, which may not make or free script objects.
  ScriptRef turnOutput;
};

// The member handle of the script's alert member (direction vector, angle);
// set when the motion class is registered, InvalidMemberHandle otherwise.
uint32_t& MotionAlertMember();

}  // namespace engine
