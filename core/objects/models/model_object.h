#pragma once
// ModelObject: the part that shows a model instance of the scene at its
// entity's transform. CompositeObject::GetModelInstance returns its model.
#include "core/objects/message_handlers.h"
#include "core/objects/transform_holder.h"

namespace engine {

class ModelInstance;

class ModelObject : public TransformHolder {
 public:
  ModelObject() = default;
  ~ModelObject() override = default;

  // The create-part function of the model descriptor type.
  static RefHolderBase* Create(PartList* list, ClassDesc* classDesc, PartEntry* entry);

  // The model object's handlers (after the transform holder's): object
  // set-up and attachment creation.
  static void RegisterHandlers(MessageHandlerTable* table);

  // The object's set-up step of the model: true when it may go on.
  bool OnSetup(void* argument);

  ModelInstance* model = nullptr;
};

}  // namespace engine
