#pragma once
// What the motion natives register with the script environment, and a
// small geometric helper. The registrations run from other modules' init
// and shutdown (the tool-window module's until the graphs-and-constraints
// and session-report modules have their own; the view module's start-up
// makes the character motor's registration too).
#include "engine/math.h"

namespace engine {

// The nine approach controller classes' registration handlers, in order;
// true. The release removes them in reverse order and releases their class
// handles; it does nothing without an environment.
bool RegisterConstraintHandlers();
void UnregisterConstraintHandlers();

// The TransformMotion, FollowTarget and RailConstraint classes' handlers;
// true. The release removes them in reverse order.
bool RegisterSceneHandlers();
void UnregisterSceneHandlers();

// The character motor class's handler (unless one is registered under its
// hash already), then its two named query filters (a name already present
// keeps its maker), so the tool-window module and the view module can both
// start with it. True; false only when the module's further start-up step
// fails, which it does not.
bool RegisterMotorFactories();
// The shutdown counterpart: removes the class handler (the filter makers
// stay with the registry).
void UnregisterMotorFactories();

// d = dot(normal, point - origin): below `min` the point moves along the
// normal up to min; above `max` it moves back to max. The lower bound is
// tested first, so with min > max a point between them goes to min.
Float3 ClampToSlab(const Float3& origin, const Float3& normal, float min, float max, const Float3& point);

}  // namespace engine
