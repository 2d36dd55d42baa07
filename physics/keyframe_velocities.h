#pragma once
// Keyframed bodies follow target poses chosen by the game: each step they
// get the linear and angular velocity that carry them from where they are
// to the target within that step.
#include <cstdint>

#include "engine/math.h"
#include "platform/physics/physics_engine.h"

namespace engine {

// The speed of a 16-bit limit code (0 gives 0.0).
float ExpandVelocityLimit(uint16_t code);

// Sets the body's linear and angular velocity where a component changes by
// more than the tolerance (waking it), and answers whether the new linear
// or angular speed exceeds the body's limit. The velocities are set also
// then. Allocates nothing.
bool ApplyKeyframeVelocities(const Vector4& targetPosition, const Quaternion& targetRotation, float inverseStep,
                             phx::Body* body);

// The keyframe pass of one body: the target world matrix (rotation and
// translation of the body's origin) over one step of `stepTime`. A body
// whose velocities would exceed its limit is placed at the target at once
// and left without the velocities of the jump. True when it was placed.
bool KeyframeBodyToMatrix(phx::Body* body, const Matrix4& target, float stepTime);

struct KeyframeTarget {
  phx::Body* body;
  Matrix4 target;
};
// The pass over a caller's list; answers how many bodies were placed.
int32_t RunKeyframePass(const KeyframeTarget* items, int32_t count, float stepTime);

}  // namespace engine
