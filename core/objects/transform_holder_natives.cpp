// The transform holder's attach operations and measurements.
#include <cfloat>
#include <cmath>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "core/objects/transform_holder.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Raised when a script passes an argument that is null, destroyed or of the wrong kind.
constexpr const char* kInvalidArgument = "transform holder: invalid object argument";
constexpr const char* kNotFinitePoint = "transform holder: the point's components must be finite numbers";
// The first placeholder takes the name of the holder's own object, empty without an owner; the
// second takes the name that was looked up.
constexpr LogSite kMissingObject(5, "entity", "{}: no object named {} to attach to");
constexpr LogSite kMissingNode(5, "entity", "{}: no node named {} to attach to");
constexpr LogSite kNoOwnSource(5, "entity", "{}: the holder's own object gives no transform");
// Below this squared distance a target has no direction.
constexpr float kDirectionThreshold = 1.0e-6f;
constexpr Float3 kForwardReference{0.0f, 0.0f, 1.0f};

// The third row as it stands, not normalized: a scaled matrix gives an axis of that scale.
Float3 Forward(const Matrix4& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

// The point of a boxed vector, or the module's report. Scripts write a
// vector's components freely: one that is no finite number is refused, so
// no measure answers a value that is not a number.
bool ReadPoint(const ScriptRef& ref, Float3* out) {
  // The null and destroyed tests come first, so the vector read only sees a live object. After
  // false the callers answer 0 and leave the point unused.
  if (!ref || ref->IsDestroyed() || !ReadScriptVector3(ref, out)) {
    RaiseScriptError(nullptr, kInvalidArgument);
    return false;
  }
  if (!IsFinite(*out)) {
    RaiseScriptError(nullptr, kNotFinitePoint);
    return false;
  }
  return true;
}

// The squared distance of two finite points, taken in double: points far
// apart overflow the float's square (or even their difference), and are then
// as far as a float can say.
float FiniteDistanceSquared(const Float3& a, const Float3& b) {
  // The cast comes before the subtraction, so the difference itself is taken in double: 3e38 and
  // -3e38 lie 6e38 apart, which a float cannot hold.
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  const double dz = static_cast<double>(a.z) - b.z;
  const double d2 = dx * dx + dy * dy + dz * dz;
  // Points 2e19 apart have a square of 4e38, above FLT_MAX (about 3.4e38), so the answer is
  // FLT_MAX. The distances built on this therefore end at its root, about 1.8e19.
  return d2 < static_cast<double>(FLT_MAX) ? static_cast<float>(d2) : FLT_MAX;
}

}  // namespace

void TransformHolder::AttachToAttachment(TransformAttachment* attachment) {
  Entity* entity = GetEntity();
  if (entity == nullptr || attachment == nullptr) return;
  // Holds a count of its own through the call, so the attachment stays alive while the entity's
  // link is being replaced.
  AttachmentRef keep(attachment);
  // The flag is set only when the entity accepted the attachment; Detach and Shutdown clear it
  // again.
  if (entity->Attach(attachment, true)) entity->SetFlagBits(Entity::ExternallyDriven);
}

void TransformHolder::AttachToNodePath(std::string_view path, bool reset) {
  // Adopt takes over the count that came with the new attachment, so it is dropped on each way
  // out.
  AttachmentRef attachment = AttachmentRef::Adopt(CreateAttachmentFromPath(path));
  if (!attachment) return;
  // Set before attaching, because attaching snaps the entity to what the attachment gives at that
  // moment.
  if (reset) attachment->SetOverrideRotation(Matrix4::Identity());
  AttachToAttachment(attachment.Get());
}

void TransformHolder::AttachToNodePathKeepWorld(std::string_view path, bool) {
  AttachmentRef attachment = AttachmentRef::Adopt(CreateAttachmentFromPath(path));
  if (!attachment) return;
  // Must run before the attach: it reads the entity's present transform, which the attach then
  // replaces.
  KeepWorldOffset(attachment.Get());
  AttachToAttachment(attachment.Get());
}

void TransformHolder::AttachToObjectNode(CompositeObject* object, std::string_view node, bool keepWorld) {
  AttachmentRef attachment = AttachmentRef::Adopt(NewObjectAttachment(object, node));
  if (!attachment) return;
  if (keepWorld) KeepWorldOffset(attachment.Get());
  AttachToAttachment(attachment.Get());
}

void TransformHolder::AttachToObjectByName(CompositeObject* object, std::string_view node) {
  AttachmentRef attachment = AttachmentRef::Adopt(CreateNodeAttachment(object, node));
  if (attachment) AttachToAttachment(attachment.Get());
}

void TransformHolder::AttachWithOffset(CompositeObject* object, std::string_view node, const Matrix4& preOffset) {
  AttachmentRef attachment = AttachmentRef::Adopt(NewObjectAttachment(object, node));
  if (!attachment) return;
  // The offset is in place before the entity snaps, so the entity lands at the offset position at
  // once.
  attachment->SetOffsetMatrix(preOffset, true);
  AttachToAttachment(attachment.Get());
}

bool TransformHolder::ApplyNamedDescriptor(const NamedDescriptor& descriptor) {
  const std::string_view objectName = descriptor.objectName.View();
  if (objectName.empty()) return true;
  const std::string_view ownName = owner != nullptr ? owner->GetName().View() : std::string_view();
  CompositeObject* object = FindSceneObject(objectName);
  // A missing object does not count as a failure of the descriptor: it is logged, and the holder
  // stays as it was.
  if (object == nullptr) {
    kMissingObject.Log({ownName, objectName});
    return true;
  }
  const std::string_view nodeName = descriptor.nodeName.View();
  // An empty node name skips this check and attaches to the object itself. A given name is looked
  // up in the model first, so a missing node is reported and nothing is attached.
  if (!nodeName.empty()) {
    ModelInstance* model = object->GetModelInstance();
    if (model == nullptr || model->FindNodeByName(nodeName) == nullptr) {
      kMissingNode.Log({ownName, nodeName});
      return false;
    }
  }
  AttachToObjectNode(object, nodeName, descriptor.keepWorld);
  return true;
}

void TransformHolder::DriveFromNode(std::string_view path, bool absolute) {
  AttachmentRef node = AttachmentRef::Adopt(CreateAttachmentFromPath(path));
  Matrix4 nodeMatrix;
  // A path that gives no attachment, or one that cannot be evaluated, leaves the holder where it
  // is.
  if (!node || !node->Evaluate(&nodeMatrix)) return;
  if (absolute) {
    SetTransform(&nodeMatrix);
    return;
  }
  // The empty node name asks for the object itself, whose matrix supplies the rotation and scale.
  AttachmentRef own = AttachmentRef::Adopt(NewObjectAttachment(owner, std::string_view()));
  Matrix4 ownMatrix;
  if (!own || !own->Evaluate(&ownMatrix)) {
    kNoOwnSource.Log({owner != nullptr ? owner->GetName().View() : std::string_view()});
    return;
  }
  // Only the position comes from the node: with the node turned and at (1, 2, 3) and the own
  // object unturned, the holder ends at (1, 2, 3) unturned.
  ownMatrix.SetTranslation(nodeMatrix.GetTranslation());
  SetTransform(&ownMatrix);
}

void TransformHolder::AttachToId(int32_t id) {
  AttachmentRef attachment = AttachmentRef::Adopt(NewIdAttachment(id));
  if (attachment) AttachToAttachment(attachment.Get());
}

void TransformHolder::SetTracked(bool tracked) {
  VolumeManager* manager = GetVolumeManager();
  if (!tracked) {
    // The source is removed by its id alone, so this also works after the entity has been
    // released, as Shutdown relies on.
    if (trackingId >= 0 && manager != nullptr) manager->RemoveSource(trackingId);
    trackingId = -1;
    return;
  }
  // A second call adds no second source. Without a manager or an entity the id stays -1, and a
  // later call can try again.
  if (trackingId >= 0 || manager == nullptr || GetEntity() == nullptr) return;
  AttachmentRef follow = AttachmentRef::Adopt(NewEntityFollowAttachment(GetEntity()));
  // The object's type, as the volume selectors know it: its descriptor.
  const VolumeTypeId chain[] = {owner != nullptr ? owner->descriptor.Get() : nullptr};
  trackingId = manager->AddSource(follow.Get(), chain, false, owner);
}

void TransformHolder::AttachToNodeObject(const ScriptRef& nodeObject) {
  TransformAttachment* source = ResolveNodeAttachmentObject(&nodeObject);
  if (source == nullptr || !source->IsValid()) {
    RaiseScriptError(nullptr, kInvalidArgument);
    return;
  }
  // The pointer still belongs to the script object; AttachToAttachment takes a count for the time
  // of the call.
  AttachToAttachment(source);
}

void TransformHolder::Detach() {
  Entity* entity = GetEntity();
  if (entity == nullptr) return;
  entity->ClearFlagBits(Entity::ExternallyDriven);
  entity->ClearParentAttachment();
}

void TransformHolder::KeepWorldOffset(TransformAttachment* attachment) const {
  Matrix4 current;
  Matrix4 evaluated;
  Matrix4 inverse;
  // On any failure the attachment keeps the offset it had, and a caller that goes on to attach
  // snaps the entity to it.
  if (attachment == nullptr || !GetTransform(&current) || !attachment->Evaluate(&evaluated)) return;
  // A matrix that flattens an axis, such as one with zero scale, has no inverse.
  if (!Matrix4::AffineInverse(&inverse, evaluated)) return;
  // The offset is applied ahead of the attachment's matrix. With translations only, an entity at x
  // = 5 and an attachment at x = 2 give an offset of 3, and 3 + 2 is 5 again.
  attachment->SetOffsetMatrix(current * inverse, true);
}

void TransformHolder::ApplyTransform(TransformAttachment* attachment, const Matrix4& matrix, uint8_t) {
  Entity* entity = GetEntity();
  if (entity == nullptr) return;
  if (attachment != nullptr) {
    entity->AttachWithLocal(attachment, matrix);
  } else {
    entity->SetWorldMatrix(matrix);
  }
  // The entity goes first, since its children are placed from its updated world matrix.
  entity->UpdateTransform();
  entity->UpdateChildTransforms();
}

bool TransformHolder::HasParentEntity() const {
  Entity* entity = GetEntity();
  return entity != nullptr && entity->GetParentEntity() != nullptr;
}

AttachmentRef TransformHolder::GetParentAttachment() const {
  Entity* entity = GetEntity();
  return AttachmentRef(entity != nullptr ? entity->GetParentAttachment() : nullptr);
}

// Runs at the destroy step and again at deletion, so every step must bear repeating: the entity
// block needs an entity, and SetTracked(false) removes nothing once the id is -1.
void TransformHolder::Shutdown() {
  if (Entity* entity = GetEntity()) {
    entity->ClearFlagBits(Entity::ExternallyDriven);
    entity->ClearParentAttachment();
    entity->DetachAllChildren();
    entity->ClearComponents();
  }
  // Comes after the block above, which reaches the entity through this component.
  component.ReleaseEntity();
  SetTracked(false);
}

float TransformHolder::DistanceSquaredTo(const TransformHolder* other) const {
  Matrix4 mine;
  Matrix4 theirs;
  // The 0 also stands for a missing transform, so a caller cannot tell that case from two holders
  // at the same place.
  if (other == nullptr || other == this || !GetTransform(&mine) || !other->GetTransform(&theirs)) return 0.0f;
  return FiniteDistanceSquared(theirs.GetTranslation(), mine.GetTranslation());
}

float TransformHolder::DistanceTo(const TransformHolder* other) const { return std::sqrt(DistanceSquaredTo(other)); }

float TransformHolder::DistanceSquaredToPoint(const ScriptRef& point) const {
  Float3 p;
  Matrix4 mine;
  // The point is read first, so a bad argument is reported even when the holder has no entity.
  if (!ReadPoint(point, &p) || !GetTransform(&mine)) return 0.0f;
  return FiniteDistanceSquared(p, mine.GetTranslation());
}

float TransformHolder::DistanceToPoint(const ScriptRef& point) const { return std::sqrt(DistanceSquaredToPoint(point)); }

namespace {

float HeadingToward(const Matrix4& mine, const Float3& target) {
  const Float3 own = mine.GetTranslation();
  // From x = -3e38 to x = 3e38 this gives infinity, while the halves give 3e38, which fits.
  Float3 d = target - own;
  // Far apart points overflow the difference; the halves point the same way
  // and cannot.
  if (!IsFinite(d)) d = target * 0.5f - own * 0.5f;
  // The threshold is a squared length, so it stands for 0.001 units: a target 0.0005 away gives
  // 2.5e-7 and the answer 0.
  return FiniteDistanceSquared(target, own) >= kDirectionThreshold ? HeadingAngle(Forward(mine), d) : 0.0f;
}

}  // namespace

// The holder itself needs no test here: its distance of 0 falls below the threshold.
float TransformHolder::DirectionTo(const TransformHolder* other) const {
  Matrix4 mine;
  Matrix4 theirs;
  if (other == nullptr || !GetTransform(&mine) || !other->GetTransform(&theirs)) return 0.0f;
  return HeadingToward(mine, theirs.GetTranslation());
}

float TransformHolder::DirectionToPoint(const ScriptRef& point) const {
  Float3 p;
  Matrix4 mine;
  if (!ReadPoint(point, &p) || !GetTransform(&mine)) return 0.0f;
  return HeadingToward(mine, p);
}

float TransformHolder::Heading() const {
  Matrix4 mine;
  return GetTransform(&mine) ? HeadingAngle(kForwardReference, Forward(mine)) : 0.0f;
}

void TransformHolder::SetHeading(float radians) {
  Matrix4 mine;
  const Float3 position = GetTransform(&mine) ? mine.GetTranslation() : Float3{};
  // The matrix is built anew from the turn about y, so any pitch, roll or scale of the former
  // transform is lost.
  Matrix4 turned = Matrix4::RotateY(radians);
  turned.SetTranslation(position);
  SetTransform(&turned);
}

float TransformHolder::Speed() const {
  Float3 v;
  // Virtual: the speed is 0 unless a derived class reports a velocity.
  GetVelocity(&v);
  return Length(v);
}

void TransformHolder::NewTransformObject(ScriptRef* out) const {
  Matrix4 mine;
  if (!GetTransform(&mine)) {
    // Clears what the caller's reference held, so an old matrix object is not taken for the
    // answer.
    out->Reset();
    return;
  }
  CreateMatrixScriptObject(out, &mine);
}

void TransformHolder::NewVelocityObject(ScriptRef* out) const {
  Float3 v;
  GetVelocity(&v);
  NewScriptVector3(v, out);
}

}  // namespace engine
