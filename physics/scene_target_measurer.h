#pragma once
// How awaitable scene queries measure their targets, from the physics side:
// a target is the owner object of a body of the query world, a caster the
// owner of another; the target's point is the centre of its shape (its
// bounding sphere with the query's use-bounds flag), and the caster's shape
// decides whether it takes that point (point test) or sphere (sphere test).
// Planes and combined shapes have no centre: their owners are not
// measurable. The physics module installs it at its start-up and withdraws
// it at its shutdown.
#include "engine/math.h"

namespace engine {

class ScriptObject;

// With bounds the squared distance is that of the target's bounding sphere,
// max(0, d^2 - r^2); without, that of its centre.
bool MeasureSceneTarget(ScriptObject* target, ScriptObject* caster, const Float3& origin, bool useBounds,
                        Float3* point, float* squaredDistance = nullptr);
void InstallSceneTargetMeasurer();
void RemoveSceneTargetMeasurer();

}  // namespace engine
