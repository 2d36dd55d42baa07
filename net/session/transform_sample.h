#pragma once
// The session's timed transform record: a transform relative to the parent
// attachment it hangs from (the world transform without one), the rotation
// it was sent with, and its velocity and angular velocity. Timelines keep
// one per sample; replicators and receivers carry one as their live state.
//
// The sample holds a count on its parent attachment, so a parent that goes
// away while samples still name it stays valid until the last one drops it.
#include <cstdint>

#include "engine/math.h"

namespace engine {

class Entity;
class ReplicatedParentTable;
class TransformAttachment;

// Squared distance at which two sample positions differ, and the tolerance
// of the rotation and the six velocity floats.
inline constexpr float kSamplePositionThreshold = 1e-6f;
inline constexpr float kSampleTolerance = 1e-4f;

struct TransformSample {
  Matrix4 transform;
  TransformAttachment* parent = nullptr;
  const ReplicatedParentTable* parentTable = nullptr;
  Quaternion rotation;
  Float3 velocity;
  Float3 angularVelocity;

  TransformSample() = default;
  TransformSample(const TransformSample& other);
  TransformSample& operator=(const TransformSample& other);
  ~TransformSample();

  // Replaces the parent attachment (counted).
  void SetParent(TransformAttachment* attachment);
  // transform x the parent's matrix when the parent evaluates, else the
  // transform itself.
  Matrix4 GetWorldTransform() const;
  Float3 GetWorldTranslation() const {
    return parent == nullptr ? transform.GetTranslation() : GetWorldTransform().GetTranslation();
  }
  // The transform from a world matrix, through the inverse of the parent's
  // matrix when there is a parent; a parent that does not evaluate or
  // cannot be inverted leaves the transform as it was.
  void SetWorldTransform(const Matrix4& world);
  void SetWorldTranslation(const Float3& translation);
  // Gives the entity the sample's parent (re-parenting only when it
  // differs) and then the sample's world matrix.
  void AttachEntity(Entity* entity) const;
  // Takes the entity's state: its parent and local matrix when
  // parentRelative is set and it has a parent, else no parent and its world
  // matrix; the rotation of its world matrix.
  void CaptureEntity(const Entity& entity, bool parentRelative);
  // Parent index, parent-relative and world translation, at most 127
  // characters.
  void Describe(char* out, int32_t capacity) const;

  // A parent differs; the positions are at least the threshold apart
  // (squared); the rotations differ beyond the tolerance; or one of the six
  // velocity floats differs by the tolerance or more.
  static bool DiffersFrom(const TransformSample& a, const TransformSample& b);
};

}  // namespace engine
