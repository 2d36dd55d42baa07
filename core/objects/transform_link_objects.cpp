// The transform-link operations that reach objects of the object model: node
// attachments through the creators of the object's type, and targets given
// as scene-object references.
#include <string>

#include "core/entity/transform_link.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/message_handlers.h"
#include "core/objects/object_part.h"
#include "core/objects/script/part_script.h"
#include "core/scene/model_instance.h"
#include "script/utility/hit_record.h"

namespace engine {

namespace {

CompositeObject* SceneObjectOf(const ScriptRef& ref) { return SceneObjectOfScriptObject(ref.Get()); }

bool Unset(const ScriptRef& ref) { return ref.Get() == nullptr || ref.Get()->IsDestroyed(); }

}  // namespace

TransformAttachment* RunNodeAttachmentCreators(CompositeObject* object, const EngineString& nodeName,
                                               TransformAttachment* candidate) {
  AttachmentRef offered = AttachmentRef::Adopt(candidate);
  if (object == nullptr || object->handlers == nullptr) return nullptr;
  AttachmentRef result;
  CreateAttachmentRequest request;
  request.nodeName = &nodeName;
  request.out = &result;
  int32_t count = 0;
  const MessageHandlerEntry* entries = object->handlers->Handlers(GetCreateAttachmentMessageKind(), &count);
  for (int32_t i = 0; i < count; ++i) {
    // Each creator is offered the candidate; the request carries a count of
    // its own, which the creator takes or drops.
    if (offered) offered->AddRef();
    request.candidate = offered.Get();
    entries[i].handler(object, &request);
    TransformAttachment::Release(request.candidate);
    request.candidate = nullptr;
    entries = object->handlers->Handlers(GetCreateAttachmentMessageKind(), &count);
  }
  TransformAttachment* out = result.Get();
  if (out != nullptr) out->AddRef();
  return out;
}

void TransformLink::AttachToNode(CompositeObject* object, const EngineString& name, bool keepOffsets) {
  if (object == nullptr) {
    attachment.Reset();
    return;
  }
  // An object whose end has come is in no world any more: a node of it
  // gives nothing to follow.
  if ((object->activationState & CompositeObject::EndedFlag) != 0) {
    const std::string message = "AttachToNode: the object '" + std::string(object->GetName().View()) +
                                "' is not in the world";
    ReportTransformLinkError(message.c_str());
    attachment.Reset();
    return;
  }
  TransformAttachment* candidate = nullptr;
  if (!keepOffsets && attachment) {
    candidate = attachment.Get();
    candidate->AddRef();
    // A recycled attachment starts without the old modifiers: the offset
    // vector rebuilds what it asks for.
    candidate->ClearOffsets();
  }
  TransformAttachment* made = RunNodeAttachmentCreators(object, name, candidate);
  if (made == nullptr) made = CreateNodeAttachment(object, name.View());
  SetAttachment(AttachmentRef::Adopt(made), keepOffsets);
}

bool TransformLink::AttachToRayHit(const ScriptRef& hit) {
  const script::HitRecord* record = script::HitRecordOf(hit);
  if (record == nullptr) return true;
  SetAttachment(AttachmentRef::Adopt(NewAttachmentFromRayHit(record->hit)), true);
  return true;
}

bool TransformLink::AttachToNodeOfScriptObject(const ScriptRef& object, const EngineString& name) {
  AttachToNode(SceneObjectOf(object), name, true);
  return true;
}

bool TransformLink::SetTarget(const ScriptRef& object) {
  if (Unset(target) && Unset(object)) return true;
  if (target.Get() == object.Get()) return true;
  target = object;
  if (Unset(target)) return true;
  AttachToNode(SceneObjectOf(target), nodeName, false);
  return true;
}

bool TransformLink::SetNodeName(const EngineString& name) {
  if (name.View() == nodeName.View()) return true;
  nodeName = name;
  if (Unset(target)) return true;
  AttachToNode(SceneObjectOf(target), nodeName, false);
  return true;
}

EngineString TransformLink::GetNodeName() const {
  const SceneNode* node = attachment ? attachment->GetNode() : nullptr;
  return node != nullptr ? node->name : EngineString();
}

bool TransformLink::GetNodeMatrix(ScriptRef* out) const {
  out->Reset();
  const SceneNode* node = IsAttachmentValid() ? attachment->GetNode() : nullptr;
  if (node != nullptr) CreateMatrixScriptObject(out, &node->world);
  return true;
}

bool TransformLink::GetTargetObject(ScriptRef* out) const {
  const CompositeObject* object = attachment ? attachment->GetTargetObject() : nullptr;
  *out = object != nullptr ? object->scriptObject : ScriptRef();
  return true;
}

}  // namespace engine
