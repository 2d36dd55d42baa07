#include "gameobjects/registration.h"

#include "core/reflection/typed_descriptor.h"
#include "engine/document/member_document.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"

namespace engine {

namespace {

// A member value as a node; objects become tables.
DocumentNode ToNode(const MemberDocument* value) {
  switch (MemberDocument::GetType(value)) {
    case MemberType::Object: {
      DocumentTable table;
      for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
        table.SetChild(MemberDocument::GetMemberName(value, i), ToNode(MemberDocument::GetMemberValue(value, i)));
      }
      return table.ToNode();
    }
    case MemberType::Bool: return DocumentNode::FromBool(MemberDocument::GetBool(value));
    case MemberType::Number: return DocumentNode::FromDouble(MemberDocument::GetDouble(value));
    case MemberType::String: return DocumentNode::FromString(MemberDocument::GetStringView(value));
    default: return DocumentNode();
  }
}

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

ObjectType* NewObjectTypeFromMember(std::string_view name, const MemberDocument* entry) {
  PropertyDesc* typeClass = GetNavClassDesc()->FindProperty(ObjectTypeClassName);
  if (typeClass == nullptr || typeClass->create == nullptr) return nullptr;
  auto* type = static_cast<ObjectType*>(typeClass->create());
  if (type == nullptr) return nullptr;
  type->name = EngineString(name);
  const DocumentNode node = ToNode(entry);
  type->ReadDocument(node.GetTable());
  type->Resolve();
  return type;
}

}  // namespace engine
