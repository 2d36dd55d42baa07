#pragma once
// The small pieces the secondary-motion simulations share: the capsule
// collider base (a segment given by two points and a radius), the contact a
// test fills, the bone-carrying record base, the collision stage over a
// list of colliders, and the module switches (drift and collisions).
#include <cstdint>

#include "engine/math.h"

namespace engine {

struct SceneNode;
class Collider;

// Below this squared length a direction is undefined.
inline constexpr float BoneEpsilon = 1e-6f;
// The clearance of a point that no collider was tested against.
inline constexpr float NoContactClearance = 2000000.0f;

struct ColliderContact {
  Collider* collider = nullptr;
  bool hit = false;
  // Hit: the penetration depth; no hit: the gap to the surface.
  float distance = 0.0f;
  Float3 closest;  // the nearest point of the segment
};

class Collider {
 public:
  virtual ~Collider() = default;
  // Measures the point against the capsule.
  virtual void Test(const Float3& point, ColliderContact* out);
  // Pushes the point out of the capsule along the line from the contact's
  // closest point; false (out untouched) without a hit or when the point
  // lies on the segment.
  virtual bool Resolve(const Float3& point, const ColliderContact& contact, Float3* out);
  virtual Float3 SegmentStart() const = 0;
  virtual Float3 SegmentEnd() const = 0;
  virtual float Radius() const = 0;
};

// A record that carries a bone: the node and its last clearance. The
// direction query flips the turning direction of a sway controller.
class BoneRecord {
 public:
  explicit BoneRecord(SceneNode* node = nullptr) : node(node) {}
  virtual ~BoneRecord() = default;
  virtual bool FlipsSway() const { return false; }

  SceneNode* node;
  float clearance = 0.0f;
};

// The distance from the point to the segment [a, b], the nearest point of
// the segment written to `closest`.
float DistancePointToSegment(const Float3& point, const Float3& a, const Float3& b, Float3* closest);

// The collision stage: `nearest` := 2,000,000, then every collider is
// tested in order (a hit sets `nearest` to 0 and the deepest hit is kept,
// the first of equal depths; a miss lowers `nearest` to its gap). With a
// kept hit, its collider's Resolve decides (out untouched when it fails);
// otherwise out := point and false. With collisions off nothing is tested.
bool ResolveCollisions(Collider* const* colliders, int32_t count, const Float3& point, Float3* out, float* nearest);

// Module switches of the secondary motion: the drift velocity (set once at
// start-up), whether springs, cloth and sway act against it, and whether
// every collision test is skipped. Nothing in the module writes the two
// switches; tools and tests do.
extern Float3 DriftVelocity;
extern bool DriftEnabled;
extern bool CollisionsDisabled;
// Sets DriftVelocity from its built-in direction and magnitude.
void InitDriftVelocity();

// Writes a translation into a node's world matrix (and its cached
// position).
void SetNodeWorldPosition(SceneNode* node, const Float3& position);
Float3 NodeWorldPosition(const SceneNode* node);

}  // namespace engine
