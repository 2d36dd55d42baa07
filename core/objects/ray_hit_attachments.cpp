// Attachments made from physics ray hits, and ground snapping.
#include "core/entity/attachment_constants.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "engine/log.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

Float3 ToFloat3(const Vector4& v) { return {v.x, v.y, v.z}; }

}  // namespace

namespace {
SceneObjectResolver g_sceneObjectResolver = nullptr;
}  // namespace

void SetSceneObjectResolver(SceneObjectResolver resolver) { g_sceneObjectResolver = resolver; }

CompositeObject* SceneObjectOfScriptObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  const TransformHolder* holder = ResolveTransformHolderObject(object);
  // A found holder settles the answer, even when its owner is null; the resolver is asked only
  // about objects without a holder.
  if (holder != nullptr) return holder->owner;
  return g_sceneObjectResolver != nullptr ? g_sceneObjectResolver(object) : nullptr;
}

TransformAttachment* CreateNodeAttachmentForNode(CompositeObject* object, const phx::SceneNode* node) {
  std::string_view name;
  // The tree's name for the node index wins, and the node's own name is the fallback. A null node
  // leaves the name empty, and the creators below still run with it.
  if (node != nullptr && node->tree != nullptr) name = node->tree->GetNodeName(node->index);
  if (node != nullptr && name.empty()) name = node->GetName();
  const EngineString nodeName(name);
  if (TransformAttachment* made = RunNodeAttachmentCreators(object, nodeName, nullptr)) return made;
  return CreateNodeAttachment(object, nodeName.View());
}

// The caller owns one reference to the result. A hit on a body whose scene object is found gives a
// node attachment of that object; other hits give an attachment fixed at the hit frame.
TransformAttachment* NewAttachmentFromRayHit(const phx::RayHit& hit) {
  if (!hit.HasHit()) return nullptr;
  Vector4 normal;
  const bool hasNormal = hit.GetNormal(&normal);
  const Float3 direction = hasNormal ? ToFloat3(normal) : kAttachmentUpVector;
  const Matrix4 frame = AttachmentFrame(ToFloat3(hit.GetPosition()), direction);
  phx::Body* body = hit.GetBody();
  CompositeObject* owner = body != nullptr ? SceneObjectOfScriptObject(body->ownerObject) : nullptr;
  if (owner != nullptr) {
    // A body made without a node of its own stands for the node its
    // collider gives it.
    const phx::SceneNode* node = hit.GetSceneNode();
    if (node == nullptr) {
      const phx::Collider* collider = hit.GetCollider();
      if (collider != nullptr) node = collider->NodeOfBody(*body);
    }
    AttachmentRef a = AttachmentRef::Adopt(CreateNodeAttachmentForNode(owner, node));
    Matrix4 world, inverse;
    // A node that cannot be evaluated gives no frame to offset from.
    if (!a || !a->Evaluate(&world) || !Matrix4::Invert(&inverse, world)) return nullptr;
    // Solves offset * world = frame, so the attachment evaluates to the hit frame. With
    // translations alone, a node at x = 10 hit at x = 12 gets an offset of 2.
    a->SetOffsetMatrix(frame * inverse, true);
    TransformAttachment* out = a.Get();
    // `a` drops its reference on return; this one goes to the caller.
    out->AddRef();
    return out;
  }
  if (!hasNormal) LogDirect(0, 5, "ray hit", "NewAttachmentFromRayHit", "the hit has no surface normal; facing up");
  return NewFixedAttachment(frame);
}

void SnapToGround(TransformAttachment* attachment, const phx::QueryWorld* world) {
  Matrix4 m;
  if (attachment == nullptr || world == nullptr || !attachment->IsValid() || !attachment->Evaluate(&m)) return;
  const Float3 origin = m.GetTranslation();
  // The probe runs from the attachment's origin against the up vector, so ground above the origin
  // is not found.
  const Float3 end = origin - kAttachmentUpVector * kGroundProbeLength;
  phx::QueryFilter filter;
  filter.Init(128, 0, 32, 0);
  phx::RayHit hit;
  if (!world->CastRay({origin.x, origin.y, origin.z, 0}, {end.x, end.y, end.z, 0}, filter, &hit) || !hit.HasHit()) {
    return;
  }
  // The translation is the displacement from origin to hit: ground 3 units below gives 3 units
  // against the up vector. A miss returns earlier and keeps the old offset.
  attachment->SetOffsetMatrix(Matrix4::Translation(ToFloat3(hit.GetPosition()) - origin), true);
}

}  // namespace engine
