/*
 * Keeps a list of round zones that change the speed of the movers inside them, each zone growing
 * from hits and later fading out. AddDisturbance gives a hit to an existing zone that covers the
 * point, or else starts a new one where CanPlaceDisturbance allows it. UpdateDisturbances then
 * steps the zones, which mark and slow or speed movers, and afterwards tells the owner which
 * movers changed state. The settings come from the snapshot's owner; without them no zone is added
 * or stepped.
 */
#include "world/timeline/disturbance.h"

#include <cmath>
#include <cstring>

#include "world/timeline/timeline_snapshot.h"

namespace engine {

// The axes are the matrix rows and the position is row 3, for points multiplied from the left.
// Direction (0, 0, 1) gives x = (1, 0, 0) and y = (0, 1, 0).
Matrix4 FrameFromPositionAndDirection(const Float3& position, const Float3& direction) {
  const Float3 z = Normalize(direction);
  Float3 x = Cross(Float3{0.0f, 1.0f, 0.0f}, z);
  // A vertical direction has no usable cross product with world up, so a fixed x axis replaces it.
  x = LengthSquared(x) < kTimelineEpsilonSquared ? Float3{1.0f, 0.0f, 0.0f} : Normalize(x);
  const Float3 y = Cross(z, x);
  Matrix4 frame;
  const Float3 rows[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    frame.m[r][0] = rows[r].x;
    frame.m[r][1] = rows[r].y;
    frame.m[r][2] = rows[r].z;
    frame.m[r][3] = 0.0f;
  }
  frame.SetTranslation(position);
  frame.m[3][3] = 1.0f;
  return frame;
}

// The first hit fixes centre and frame. A later one must lie within the current radius, edge
// included, and updates the hit count and radii but not the centre, phase or age.
bool MoverDisturbance::Add(const DisturbanceSettings& settings, const Float3& point, const Float3& direction) {
  if (hits == 0) {
    center = point;
    Matrix4 inverse;
    if (Matrix4::AffineInverse(&inverse, FrameFromPositionAndDirection(point, direction))) localFrame = inverse;
    phase = Growing;
  } else if (LengthSquared(point - center) > radius * radius) {
    return false;
  }
  ++hits;
  radius = settings.radiusCurve.Evaluate(static_cast<float>(hits));
  innerRadius = settings.innerRadius;
  return true;
}

// False tells the caller to remove the record.
bool MoverDisturbance::Update(const DisturbanceSettings& settings, MoverList& movers, float dt) {
  if (phase == Ended) return false;
  // This uses the strength left by the previous step, before the new one is worked out below. With
  // smoothing 0.25 and strength held at 1, a value of 0 goes to 0.25, then 0.4375.
  smoothedStrength = (1.0f - settings.smoothing) * smoothedStrength + settings.smoothing * strength;
  nearbyCount = 0;
  affectedCount = 0;
  for (const Mover& m : movers)
    if (!m.free && LengthSquared(m.position - center) <= innerRadius * innerRadius) ++nearbyCount;
  const float g = settings.strengthCurve.Evaluate(static_cast<float>(nearbyCount));
  if (phase == Growing) {
    strength = g;
  } else if (phase == Fading) {
    // While fading, a larger crowd cannot raise the strength again, but a changed count can lower
    // it.
    strength = std::fmin(g, strength);
  } else {
    phase = Ended;
    return false;
  }
  for (Mover& m : movers) {
    if (m.free || std::fabs(m.speed) < kTimelineEpsilon) continue;
    // A mover already marked is left alone, so zones do not add up on it.
    if (LengthSquared(m.position - center) > radius * radius || m.disturbed) continue;
    ++affectedCount;
    const Float3& p = m.position;
    const Matrix4& f = localFrame;
    // Only local x and z are needed, as height is compared in world space. With centre (2, 0, 3)
    // and direction (0, 0, 1), the point (3, 0, 5) gives lx = 1 and lz = 2.
    const float lx = p.x * f.m[0][0] + p.y * f.m[1][0] + p.z * f.m[2][0] + f.m[3][0];
    const float lz = p.x * f.m[0][2] + p.y * f.m[1][2] + p.z * f.m[2][2] + f.m[3][2];
    if (std::fabs(lx) > radius || std::fabs(lz) > radius || std::fabs(p.y - center.y) > kDisturbanceHeightLimit)
      continue;
    const float magnitude = settings.falloffZCurve.Evaluate(lz / radius) *
                            settings.falloffXCurve.Evaluate(lx / radius) * smoothedStrength;
    // A negligible effect leaves the mover unmarked, so another zone can still claim it.
    if (std::fabs(magnitude) < kTimelineEpsilon) continue;
    m.disturbance = magnitude;
    m.disturbed = 1;
    m.speedRate = 0.0f;
    // Working from baseSpeed keeps repeated steps from compounding: a curve value of 0.5 on base
    // speed 10 gives 5 each time.
    m.speed = settings.speedCurve.Evaluate(lz / radius) * m.baseSpeed;
  }
  if (phase == Fading) {
    strength -= dt * fadeRate;
    if (strength >= kTimelineEpsilon) return true;
    phase = Ended;
    return false;
  }
  age += dt;
  if (age <= settings.growTime) return true;
  // A fade time near zero cannot be divided by, and a strength near zero has nothing to fade, so
  // both end the zone at once. Otherwise strength 0.6 over fade time 2 gives a rate of 0.3.
  if (std::fabs(settings.fadeTime) >= kTimelineEpsilon && std::fabs(strength) >= kTimelineEpsilon) {
    phase = Fading;
    fadeRate = strength / settings.fadeTime;
    return true;
  }
  phase = Ended;
  return false;
}

bool MoverDisturbance::operator==(const MoverDisturbance& o) const {
  // Centre and frame are compared by their bytes, so 0.0 and -0.0 differ there, while they are
  // equal in the plain float fields.
  return std::memcmp(&center, &o.center, sizeof center) == 0 && radius == o.radius &&
         innerRadius == o.innerRadius && hits == o.hits && nearbyCount == o.nearbyCount &&
         affectedCount == o.affectedCount && age == o.age && strength == o.strength &&
         smoothedStrength == o.smoothedStrength && fadeRate == o.fadeRate &&
         std::memcmp(&localFrame, &o.localFrame, sizeof localFrame) == 0 && phase == o.phase;
}

// --- The list in the snapshot ---------------------------------------------------

bool TimelineSnapshot::CanPlaceDisturbance(const Float3& point) const {
  const DisturbanceSettings* settings = owner != nullptr ? owner->Disturbances() : nullptr;
  if (settings == nullptr || !settings->enabled) return false;
  const float minSquared = settings->minGateDistance * settings->minGateDistance;
  const int32_t excluded = owner->ExcludedGateTag();
  for (const Gate& gate : gates) {
    if (gate.tag == excluded) continue;
    const Float3 mid = (gate.endA + gate.endB) * 0.5f;
    if (LengthSquared(point - mid) < minSquared) return false;
  }
  // The spacing is the same for every existing zone, whatever its own radius or hit count.
  const float spacing = settings->radiusCurve.Evaluate(kSpacingReference) * kSpacingScale + settings->spacingBase;
  for (const MoverDisturbance& d : disturbances)
    if (LengthSquared(point - d.center) <= spacing * spacing) return false;
  return true;
}

bool TimelineSnapshot::AddDisturbance(const Float3& point, const Float3& direction) {
  const DisturbanceSettings* settings = owner != nullptr ? owner->Disturbances() : nullptr;
  if (settings == nullptr || !settings->enabled) return false;
  // The first zone in list order that accepts the hit takes it, before the placement rules are
  // consulted.
  for (MoverDisturbance& d : disturbances)
    if (d.Add(*settings, point, direction)) return true;
  if (!CanPlaceDisturbance(point)) return false;
  MoverDisturbance fresh;
  fresh.Add(*settings, point, direction);
  disturbances.push_back(fresh);
  return true;
}

void TimelineSnapshot::UpdateDisturbances(float dt) {
  const DisturbanceSettings* settings = owner != nullptr ? owner->Disturbances() : nullptr;
  if (settings != nullptr) {
    // Going from the back lets a removed slot be refilled without skipping a zone, and gives later
    // records first claim on a mover.
    for (size_t k = disturbances.size(); k-- > 0;) {
      if (disturbances[k].Update(*settings, movers, dt)) continue;
      // The last record (already updated in this pass) takes the slot.
      disturbances[k] = disturbances.back();
      disturbances.pop_back();
    }
  }
  for (size_t i = 0; i < movers.size(); ++i) {
    Mover& m = movers[i];
    if (m.free) continue;
    if (m.disturbed && !m.disturbedBefore) {
      // The reference m is written again after this call, so the callback must not move the
      // storage of movers.
      if (owner != nullptr) owner->OnDisturbedChanged(static_cast<int32_t>(i), true);
    } else if (!m.disturbed && m.disturbedBefore) {
      // Speed is restored before the owner is told, so the callback already sees the base speed.
      m.speed = m.baseSpeed;
      m.speedRate = 0.0f;
      if (owner != nullptr) owner->OnDisturbedChanged(static_cast<int32_t>(i), false);
    }
    m.disturbedBefore = m.disturbed;
  }
}

}  // namespace engine
