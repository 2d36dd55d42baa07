#include "gameobjects/registration.h"

#include "core/reflection/typed_descriptor.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"

namespace engine {

namespace {

TypeKey g_objectTypeKey;
TypeKey g_typedDescriptorKey;

DescriptorBase* NewObjectType() {
  auto* type = new ObjectType;
  type->typeRecord = GetNavClassDesc()->FindProperty(ObjectTypeClassName);
  return type;
}
bool CopyObjectType(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<ObjectType*>(to);
  const auto* source = dynamic_cast<const ObjectType*>(from);
  return target != nullptr && source != nullptr && ObjectType::CopyFrom(target, source);
}
void* NewGameObject(const DescriptorBase*) { return new GameObject; }

DescriptorBase* NewTypedDescriptor() { return new TypedDescriptor; }
bool CopyTypedDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<TypedDescriptor*>(to);
  const auto* source = dynamic_cast<const TypedDescriptor*>(from);
  return target != nullptr && source != nullptr && target->CopyFrom(*source);
}
void* NewTypedInstance(const DescriptorBase*) { return nullptr; }

}  // namespace

TypeKey* GetObjectTypeKey() { return &g_objectTypeKey; }
TypeKey* GetTypedDescriptorKey() { return &g_typedDescriptorKey; }

bool RegisterGameObjectTypes() {
  ComponentPropertyRow objectRow;
  objectRow.info = {&NewObjectType, &CopyObjectType, &NewGameObject, &g_objectTypeKey};
  ComponentPropertyRow typedRow;
  typedRow.info = {&NewTypedDescriptor, &CopyTypedDescriptor, &NewTypedInstance, &g_typedDescriptorKey};
  const bool objects = AddComponentProperty(GetNavClassDesc(), ObjectTypeClassName, "GameObjects", objectRow) != nullptr;
  const bool typed =
      AddComponentProperty(GetModuleClassDesc(), TypedDescriptorClassName, "GameObjects", typedRow) != nullptr;
  return objects && typed;
}

bool IsObjectTypeDescriptor(const DescriptorBase* descriptor) {
  return dynamic_cast<const ObjectType*>(descriptor) != nullptr;
}

}  // namespace engine
