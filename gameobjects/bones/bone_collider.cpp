/*
 * Measures points against capsules and pushes a penetrating point back to the surface.
 * ResolveCollisions runs Test on each collider, keeps the deepest hit and lets only that
 * collider's Resolve move the point. The contact from Test must go to Resolve with the same point,
 * as the push reuses its closest point and depth.
 */
#include "gameobjects/bones/bone_collider.h"

#include <cmath>

#include "core/scene/model_instance.h"

namespace engine {

Float3 DriftVelocity;
bool DriftEnabled = false;
bool CollisionsDisabled = false;

namespace {
// The drift runs along the world's forward axis at a slow walking pace.
constexpr Float3 DriftDirection{0.0f, 0.0f, 1.0f};
constexpr float DriftSpeed = 1.5f;
}  // namespace

void InitDriftVelocity() { DriftVelocity = DriftDirection * DriftSpeed; }

float DistancePointToSegment(const Float3& point, const Float3& a, const Float3& b, Float3* closest) {
  const Float3 ab = b - a;
  const float lengthSquared = LengthSquared(ab);
  float t = 0.0f;
  // A segment of zero length keeps t at 0, which avoids the division and makes the capsule a
  // sphere around a.
  if (lengthSquared > 0.0f) {
    t = Dot(point - a, ab) / lengthSquared;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  }
  *closest = a + ab * t;
  return Distance(point, *closest);
}

void Collider::Test(const Float3& point, ColliderContact* out) {
  const Float3 a = SegmentStart();
  const Float3 b = SegmentEnd();
  out->collider = this;
  const float d = DistancePointToSegment(point, a, b, &out->closest);
  const float r = Radius();
  // A point exactly on the surface is a miss with a gap of 0.
  if (d >= r) {
    out->distance = d - r;
    out->hit = false;
  } else {
    out->distance = r - d;
    out->hit = true;
  }
}

bool Collider::Resolve(const Float3& point, const ColliderContact& contact, Float3* out) {
  if (!contact.hit) return false;
  // With radius 1 and the point 0.25 from the segment, the depth is 0.75 and delta is scaled by 3,
  // so the point ends 0.25 + 0.75 = 1 away.
  const Float3 delta = point - contact.closest;
  const float q = LengthSquared(delta);
  if (q < BoneEpsilon) return false;
  *out = point + delta * (contact.distance / std::sqrt(q));
  return true;
}

bool ResolveCollisions(Collider* const* colliders, int32_t count, const Float3& point, Float3* out, float* nearest) {
  *nearest = NoContactClearance;
  if (CollisionsDisabled) {
    *out = point;
    return false;
  }
  ColliderContact best;
  ColliderContact contact;
  for (int32_t i = 0; i < count; ++i) {
    colliders[i]->Test(point, &contact);
    if (contact.hit) {
      *nearest = 0.0f;
      if (best.collider == nullptr || contact.distance > best.distance) best = contact;
    } else if (contact.distance < *nearest) {
      *nearest = contact.distance;
    }
  }
  if (best.collider != nullptr) return best.collider->Resolve(point, best, out);
  *out = point;
  return false;
}

void SetNodeWorldPosition(SceneNode* node, const Float3& position) {
  // Matrix and cached position must change together; NodeWorldPosition reads the matrix alone.
  node->world.SetTranslation(position);
  node->worldPosition = position;
}

Float3 NodeWorldPosition(const SceneNode* node) { return node->world.GetTranslation(); }

}  // namespace engine
