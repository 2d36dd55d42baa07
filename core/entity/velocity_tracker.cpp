/*
 * Derives linear and angular velocity from the last recorded world matrix and the new one whenever
 * the entity's transform changes, and writes them to whichever script vectors are usable.
 */
#include "core/entity/velocity_tracker.h"

#include "core/entity/entity.h"
#include "core/entity/update_timer.h"
#include "core/jobs/frame_pacing.h"
#include "script/shared/vector_ops.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

Float3 Forward(const Matrix4& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

}  // namespace

VelocityTracker::~VelocityTracker() { Detach(); }

void VelocityTracker::OnTransformChanged(const TransformChange* change) {
  Entity* entity = GetEntity();
  if (entity == nullptr || change == nullptr || change->newWorld == nullptr) return;
  if (entity->GetUpdateDeltaTime() < UpdatePeriodThreshold) return;
  UpdateLock hold(*this);
  const Matrix4& world = *change->newWorld;
  const float now = TotalTime;
  if (previousTime > 0.0f) {
    const float elapsed = now - previousTime;
    // Returns without recording, so the older matrix and time remain the start of the next
    // measurement.
    if (elapsed < MinimumMeasuringTime) return;
    if (Usable(linearVelocity)) {
      WriteScriptVector3(linearVelocity, (world.GetTranslation() - previousMatrix.GetTranslation()) * (1.0f / elapsed));
    }
    if (Usable(angularVelocity)) {
      const Float3 before = Forward(previousMatrix);
      const Float3 after = Forward(world);
      Float3 axis = Cross(before, after);
      Float3 result{};
      // Parallel or opposite directions have no cross product to normalize, so the result stays
      // zero. A quarter turn in 0.5 seconds gives a length of about 3.14.
      if (NormalizeVector3(&axis)) result = axis * (AngleBetweenVectors(before, after) / elapsed);
      WriteScriptVector3(angularVelocity, result);
    }
  }
  previousMatrix = world;
  previousTime = now;
}

}  // namespace engine
