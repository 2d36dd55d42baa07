/*
 * Keeps a transform together with the parent it is relative to, and converts between that local
 * form and world space. Entity state comes in through CaptureEntity and goes back out through
 * AttachEntity, while DiffersFrom tells whether two samples are far enough apart to matter. Parent
 * changes go through SetParent, which keeps the reference count balanced; writing the pointer
 * directly would upset it.
 */
#include "net/session/transform_sample.h"

#include <cmath>
#include <cstdio>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"

namespace engine {

TransformSample::TransformSample(const TransformSample& other)
    : transform(other.transform),
      parent(other.parent),
      parentTable(other.parentTable),
      rotation(other.rotation),
      velocity(other.velocity),
      angularVelocity(other.angularVelocity) {
  // The copy holds its own count, which its destructor gives back.
  if (parent != nullptr) parent->AddRef();
}

TransformSample& TransformSample::operator=(const TransformSample& other) {
  if (this == &other) return *this;
  SetParent(other.parent);
  transform = other.transform;
  parentTable = other.parentTable;
  rotation = other.rotation;
  velocity = other.velocity;
  angularVelocity = other.angularVelocity;
  return *this;
}

TransformSample::~TransformSample() { TransformAttachment::Release(parent); }

void TransformSample::SetParent(TransformAttachment* attachment) {
  if (attachment == parent) return;
  // The new count first: the old parent may be the only holder of the new.
  if (attachment != nullptr) attachment->AddRef();
  TransformAttachment* old = parent;
  parent = attachment;
  TransformAttachment::Release(old);
}

// The local matrix stands on the left: a local x of 1 under an unrotated, unscaled parent at x 10
// gives world x 11.
Matrix4 TransformSample::GetWorldTransform() const {
  Matrix4 parentMatrix;
  if (parent != nullptr && parent->Evaluate(&parentMatrix)) return transform * parentMatrix;
  return transform;
}

void TransformSample::SetWorldTransform(const Matrix4& world) {
  if (parent == nullptr) {
    transform = world;
    return;
  }
  Matrix4 parentMatrix;
  Matrix4 inverse;
  if (!parent->Evaluate(&parentMatrix) || !Matrix4::Invert(&inverse, parentMatrix)) return;
  // Undoes the product in GetWorldTransform: world x 11 under that parent at x 10 is stored as 1.
  transform = world * inverse;
}

// Goes through the full world matrix so that only the translation changes, even under a rotated
// parent.
void TransformSample::SetWorldTranslation(const Float3& translation) {
  Matrix4 world = GetWorldTransform();
  world.SetTranslation(translation);
  SetWorldTransform(world);
}

void TransformSample::AttachEntity(Entity* entity) const {
  if (entity == nullptr) return;
  if (entity->ParentAttachmentRef().Get() != parent) {
    if (parent != nullptr) {
      entity->Attach(parent, false);
    } else {
      entity->ClearParentAttachment();
    }
  }
  // Set after the link, when the entity already has the sample's parent.
  entity->SetWorldMatrix(GetWorldTransform());
}

void TransformSample::CaptureEntity(const Entity& entity, bool parentRelative) {
  // Counted for as long as it is evaluated: the owner's thread may replace
  // the link meanwhile.
  const AttachmentRef attachment = parentRelative ? entity.ParentAttachmentRef() : AttachmentRef();
  Matrix4 parentMatrix;
  // The matrix is not used afterwards; evaluating only proves that the parent resolves. If it does
  // not, the sample falls back to world space.
  if (attachment && attachment->Evaluate(&parentMatrix)) {
    SetParent(attachment.Get());
    transform = entity.LocalMatrix();
  } else {
    SetParent(nullptr);
    transform = entity.WorldMatrix();
  }
  // Taken from the world matrix in both cases, so under a parent it is not the rotation of the
  // local transform. Both velocities and parentTable keep their earlier values.
  rotation = Quaternion::FromMatrix(entity.WorldMatrix());
}

void TransformSample::Describe(char* out, int32_t capacity) const {
  if (out == nullptr || capacity <= 0) return;
  const Float3 local = transform.GetTranslation();
  const Float3 world = GetWorldTranslation();
  // The size includes the terminator: a capacity of 20 leaves room for 19 characters, and longer
  // text is cut.
  std::snprintf(out, static_cast<size_t>(capacity < 128 ? capacity : 128),
                "parent %s, local (%.3f, %.3f, %.3f), world (%.3f, %.3f, %.3f)", parent != nullptr ? "set" : "none",
                static_cast<double>(local.x), static_cast<double>(local.y), static_cast<double>(local.z),
                static_cast<double>(world.x), static_cast<double>(world.y), static_cast<double>(world.z));
}

namespace {

bool FloatsDiffer(const Float3& a, const Float3& b) {
  return std::fabs(a.x - b.x) >= kSampleTolerance || std::fabs(a.y - b.y) >= kSampleTolerance ||
         std::fabs(a.z - b.z) >= kSampleTolerance;
}

}  // namespace

bool TransformSample::DiffersFrom(const TransformSample& a, const TransformSample& b) {
  // Checked first because the translations below are local and compare meaningfully only under the
  // same parent.
  if (a.parent != b.parent) return true;
  // Squared length against 1e-6 means a distance of 0.001: 0.002 apart gives 4e-6 and differs,
  // 0.0005 gives 2.5e-7 and does not.
  if (std::fabs(LengthSquared(a.transform.GetTranslation() - b.transform.GetTranslation())) >=
      kSamplePositionThreshold)
    return true;
  if (!Quaternion::NearlyEquals(a.rotation, b.rotation, kSampleTolerance)) return true;
  return FloatsDiffer(a.velocity, b.velocity) || FloatsDiffer(a.angularVelocity, b.angularVelocity);
}

}  // namespace engine
