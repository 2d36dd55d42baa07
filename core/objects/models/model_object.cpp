#include "core/objects/models/model_object.h"

#include <new>

#include "core/objects/object_registries.h"

namespace engine {

namespace {

ModelObject* FindModelObject(CompositeObject* object) {
  return object != nullptr ? object->FindPartAs<ModelObject>(GetModelObjectTypeKey()) : nullptr;
}

bool HandleModelObjectSetup(CompositeObject* object, void* argument) {
  ModelObject* part = FindModelObject(object);
  return part == nullptr || part->OnSetup(argument);
}

// Attachments to a node of the model are made by the model's node
// attachment; an object without a model object part makes none.
bool HandleModelObjectAttachment(CompositeObject* object, void*) {
  (void)FindModelObject(object);
  return true;
}

}  // namespace

RefHolderBase* ModelObject::Create(PartList*, ClassDesc*, PartEntry*) { return new (std::nothrow) ModelObject(); }

void ModelObject::RegisterHandlers(MessageHandlerTable* table) {
  TransformHolder::RegisterHandlers(table);
  const PartHandler handlers[] = {
      {GetObjectSetupMessageKind(), &HandleModelObjectSetup},
      {GetCreateAttachmentMessageKind(), &HandleModelObjectAttachment},
  };
  RegisterPartClassHandlers(table, GetModelObjectClassBit(), handlers, 2);
}

bool ModelObject::OnSetup(void*) { return true; }

}  // namespace engine
