/*
 * Decides whether a caster's shape takes a target's centre or bounding sphere, and reports that
 * centre with its squared distance from an origin. MeasureSceneTarget finds both bodies by their
 * owner objects in the scene query world, gets the target's centre and radius from CentreOf, and
 * tests them against the caster's shape in ShapeTakes. Shape tests run in the shape's local frame,
 * and combined shapes recurse into their children. The measurer is reached through a hook that is
 * installed and withdrawn at the end.
 */
#include "physics/scene_target_measurer.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/physics_engine.h"
#include "render/scene/scene_query.h"
#include "script/utility/scene_queries.h"

namespace engine {

namespace {

Float3 Of(const Vector4& v) { return {v.x, v.y, v.z}; }

// The point in the shape's own frame.
Float3 ToLocal(const phx::Transform& pose, const Float3& p) {
  // The reverse of ToWorld: the position is subtracted before the rotation is undone. The
  // conjugate is the inverse only for a unit rotation.
  return Quaternion::RotateVector(Quaternion::Conjugate(pose.rotation), p - Of(pose.position));
}
Float3 ToWorld(const phx::Transform& pose, const Float3& p) {
  const Float3 r = Quaternion::RotateVector(pose.rotation, p);
  return {r.x + pose.position.x, r.y + pose.position.y, r.z + pose.position.z};
}

float SegmentDistance(const Float3& a, const Float3& b, const Float3& p) {
  const Float3 ab = b - a;
  const float len2 = Dot(ab, ab);
  // Clamping keeps the nearest point on the segment. For a = (0,0,0), b = (2,0,0), p = (3,0,0), t
  // is 6/4, clamped to 1, and the distance is 1. When both ends coincide t is 0, which avoids a
  // division by zero and measures to a.
  const float t = len2 > 0 ? std::clamp(Dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return Length(p - Float3{a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t});
}

// Whether the shape posed at `pose` reaches within `radius` of the point
// (radius 0: the point test; the sphere's radius: the sphere test).
bool ShapeTakes(const phx::Shape& shape, const phx::Transform& pose, const Float3& point, float radius) {
  const Float3 local = ToLocal(pose, point);
  switch (shape.type) {
    case phx::ShapeType::Sphere:
      return Length(local) <= static_cast<const phx::SphereShape&>(shape).radius + radius;
    case phx::ShapeType::Box: {
      const Vector4& h = static_cast<const phx::BoxShape&>(shape).halfExtents;
      // How far the point lies beyond each face, zero within it. Half extents (1,1,1) and local
      // (2,0.5,0) give (1,0,0), so a radius of 1 takes it and 0.5 doesn't. A point inside gives
      // length 0 and passes even with radius 0.
      const Float3 outside{std::max(std::fabs(local.x) - h.x, 0.0f), std::max(std::fabs(local.y) - h.y, 0.0f),
                           std::max(std::fabs(local.z) - h.z, 0.0f)};
      return Length(outside) <= radius;
    }
    case phx::ShapeType::Capsule: {
      const auto& c = static_cast<const phx::CapsuleShape&>(shape);
      return SegmentDistance(Of(c.a), Of(c.b), local) <= c.radius + radius;
    }
    case phx::ShapeType::Plane:
      // A signed test: everything behind the plane is taken however deep, since a negative value
      // is below any radius used here.
      return Dot(local, Of(static_cast<const phx::PlaneShape&>(shape).normal)) <= radius;
    case phx::ShapeType::Combined:
      for (const phx::CombinedShape::Instance& i : static_cast<const phx::CombinedShape&>(shape).instances) {
        if (i.shape == nullptr) continue;
        // The child's position is carried through the parent's pose and the rotations are
        // multiplied parent first, so nested combined shapes work by the same recursion. One child
        // that takes the point is enough.
        const Float3 at = ToWorld(pose, Of(i.placement.position));
        const phx::Transform placed{Quaternion::Multiply(pose.rotation, i.placement.rotation), {at.x, at.y, at.z, 0}};
        if (ShapeTakes(*i.shape, placed, point, radius)) return true;
      }
      return false;
    case phx::ShapeType::Mesh:
      // Level surfaces are not targets.
      return false;
  }
  return false;
}

// The centre and bounding radius of a body's shape; false for shapes
// without a centre.
bool CentreOf(const phx::Body& body, Float3* centre, float* radius) {
  // The outputs are written only when true is returned. A box's radius reaches its corners: half
  // extents (1,2,2) give 3. A capsule from (0,-1,0) to (0,1,0) with radius 0.5 gives 1 + 0.5 = 1.5
  // around the segment's midpoint.
  const phx::Shape* shape = body.GetShape();
  if (shape == nullptr) return false;
  const phx::Transform& pose = body.GetTransform();
  switch (shape->type) {
    case phx::ShapeType::Sphere:
      *centre = Of(pose.position);
      *radius = static_cast<const phx::SphereShape*>(shape)->radius;
      return true;
    case phx::ShapeType::Box:
      *centre = Of(pose.position);
      *radius = Length(Of(static_cast<const phx::BoxShape*>(shape)->halfExtents));
      return true;
    case phx::ShapeType::Capsule: {
      const auto* c = static_cast<const phx::CapsuleShape*>(shape);
      const Float3 a = Of(c->a), b = Of(c->b);
      *centre = ToWorld(pose, {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f});
      *radius = Length(b - a) * 0.5f + c->radius;
      return true;
    }
    case phx::ShapeType::Plane:
    case phx::ShapeType::Combined:
    case phx::ShapeType::Mesh:
      return false;
  }
  return false;
}

// An owner of several bodies is represented by the first in the world's order. A null owner would
// match a body without one, so the caller rules null out beforehand.
const phx::Body* BodyOwnedBy(const phx::World& world, const ScriptObject* owner) {
  for (const phx::Body* body : world.bodies)
    if (body != nullptr && body->ownerObject == owner) return body;
  return nullptr;
}

}  // namespace

bool MeasureSceneTarget(ScriptObject* target, ScriptObject* caster, const Float3& origin, bool useBounds, Float3* point,
                        float* squaredDistance) {
  const phx::QueryWorld* query = script::GetSceneQueryWorld();
  if (query == nullptr || query->world == nullptr || target == nullptr || caster == nullptr) return false;
  const phx::Body* targetBody = BodyOwnedBy(*query->world, target);
  const phx::Body* casterBody = BodyOwnedBy(*query->world, caster);
  // The caster's shape is checked here because it is dereferenced below; a target without a shape
  // is turned away by CentreOf.
  if (targetBody == nullptr || casterBody == nullptr || casterBody->GetShape() == nullptr) return false;
  Float3 centre;
  float radius = 0;
  if (!CentreOf(*targetBody, &centre, &radius)) return false;
  if (!ShapeTakes(*casterBody->GetShape(), casterBody->GetTransform(), centre, useBounds ? radius : 0.0f))
    return false;
  *point = centre;
  if (squaredDistance != nullptr) {
    // The origin affects only this distance, not whether the target is taken. With bounds, d2 = 25
    // and radius 3 give 25 - 9 = 16; an origin inside the sphere, say d2 = 4, would give -5 and is
    // held at 0.
    const float d2 = LengthSquared(centre - origin);
    *squaredDistance = useBounds ? std::max(0.0f, d2 - radius * radius) : d2;
  }
  return true;
}

void InstallSceneTargetMeasurer() { SetSceneTargetMeasurer(&MeasureSceneTarget); }
void RemoveSceneTargetMeasurer() { SetSceneTargetMeasurer(nullptr); }

}  // namespace engine
