/*
 * Registers the model descriptor as a part type and builds new instances of it. The declaration
 * passes a factory, a copy function and the type keys to DeclarePartType, and NewModelDescriptor
 * runs that declaration first so that its result can point at the declared record.
 */
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"

namespace engine {

// ---- the part type ----------------------------------------------------------------

namespace {

DescriptorBase* CreateDefaultModelDescriptor() { return new ModelDescriptor(); }

bool CopyModelDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  // dynamic_cast yields null for a null pointer or another descriptor type, so a mismatched pair
  // returns false before CopyFrom is reached.
  auto* target = dynamic_cast<ModelDescriptor*>(to);
  auto* source = dynamic_cast<const ModelDescriptor*>(from);
  return target != nullptr && source != nullptr && ModelDescriptor::CopyFrom(target, source);
}

}  // namespace

const PropertyDesc* DeclareModelDescriptorType() {
  PropertyDesc* type =
      DeclarePartType(nullptr, type_names::ModelDescriptor, ModelPartGroup,
                      {&CreateDefaultModelDescriptor, &CopyModelDescriptor, &ModelObject::Create, GetModelObjectTypeKey(),
                       GetAudioModuleTypeKey()});
  if (type != nullptr && type->defaultDescriptor) type->defaultDescriptor.GetAs<ModelDescriptor>()->ResolveTypeKey();
  return type;
}

ModelDescriptor* NewModelDescriptor() {
  const PropertyDesc* type = DeclareModelDescriptorType();
  if (type == nullptr) return nullptr;
  // Allocated only once the declaration has succeeded, so the null return above has nothing to
  // free.
  auto* descriptor = new ModelDescriptor();
  descriptor->typeRecord = type;
  descriptor->ResolveTypeKey();
  return descriptor;
}

}  // namespace engine
