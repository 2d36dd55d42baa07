#include "gameobjects/registration.h"

#include "core/reflection/typed_descriptor.h"
#include "engine/document/member_document.h"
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
  const bool objects = AddDescriptorTypeProperty(DescriptorTypeForm::ObjectType, GetNavClassDesc(),
                                                 ObjectTypeClassName, DescriptorTypeCategory) != nullptr;
  const bool typed = AddDescriptorTypeProperty(DescriptorTypeForm::TypedDescriptor, GetModuleClassDesc(),
                                               TypedDescriptorClassName, DescriptorTypeCategory) != nullptr;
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
  type->ReadMemberDocument(entry);
  type->Resolve();
  return type;
}

namespace {

// The descriptor's own members from a member-document value.
void ReadMembersInto(DescriptorBase* descriptor, const MemberDocument* value) {
  if (auto* type = dynamic_cast<ObjectType*>(descriptor)) {
    type->ReadMemberDocument(value);
  } else if (auto* component = dynamic_cast<GameComponentDescriptor*>(descriptor)) {
    const DocumentNode node = MemberValueToNode(value);
    component->ReadDocument(node.GetTable());
  }
}

bool OfClass(const DescriptorBase* descriptor, const PropertyDesc* type) {
  return descriptor != nullptr && descriptor->typeRecord != nullptr &&
         (descriptor->typeRecord == type || descriptor->typeRecord->name.View() == type->name.View());
}

}  // namespace

CountedRef CreateFromMemberDocument(ModuleClassDesc* registry, const MemberDocument* value,
                                    const DescriptorBase* prototype) {
  if (registry == nullptr) return {};
  const MemberDocument* typeMember = MemberDocument::GetMember(value, DescriptorTypeMember);
  if (MemberDocument::GetType(typeMember) != MemberType::String) return {};
  PropertyDesc* type = registry->FindProperty(MemberDocument::GetStringView(typeMember));
  if (type == nullptr || type->create == nullptr) return {};
  // The class's shared default starts the read; a class without one starts
  // from a new descriptor of its own.
  CountedRef start = type->defaultDescriptor;
  if (!start) start = CountedRef::Adopt(type->create());
  if (!start) return {};
  if (MemberDocument::GetSize(value) == 1) return start;  // the default itself, not a copy
  const DescriptorBase* base = OfClass(prototype, type) ? prototype : start.GetAs<DescriptorBase>();
  CountedRef made = CountedRef::Adopt(type->create());
  auto* descriptor = made.GetAs<DescriptorBase>();
  if (descriptor == nullptr) return {};
  if (descriptor->typeRecord == nullptr) descriptor->typeRecord = type;
  if (type->copy != nullptr && base != nullptr && !type->copy(descriptor, base)) return {};
  ReadMembersInto(descriptor, value);
  return made;
}

namespace {

struct FormRow {
  bool objectType;    // else the typed descriptor
  bool instances;     // installs the instance factory
  bool key;           // registers the type key when it is not set
  bool givenNames;    // else the constant name and category
  bool returnsProperty;
};
// In the family's order; the node timing and spawner forms come with
// their types.
constexpr FormRow kForms[] = {
    {true, true, true, true, true},    {false, true, true, true, true},   {true, false, false, true, true},
    {true, true, false, true, false},  {true, true, true, true, true},    {true, true, true, false, true},
    {false, true, false, true, false}, {false, true, true, true, true},   {false, true, true, false, true},
    {false, false, false, true, true},
};
static_assert(sizeof(kForms) / sizeof(kForms[0]) == static_cast<size_t>(DescriptorTypeForm::Count));

}  // namespace

PropertyDesc* AddDescriptorTypeProperty(DescriptorTypeForm form, ModuleClassDesc* desc, std::string_view name,
                                        std::string_view category) {
  const int32_t index = static_cast<int32_t>(form);
  if (desc == nullptr || index < 0 || index >= static_cast<int32_t>(DescriptorTypeForm::Count)) return nullptr;
  const FormRow& row = kForms[index];
  ComponentPropertyRow property;
  if (row.objectType) {
    property.info = {&NewObjectType, &CopyObjectType, row.instances ? &NewGameObject : nullptr,
                     row.key ? &g_objectTypeKey : nullptr};
  } else {
    property.info = {&NewTypedDescriptor, &CopyTypedDescriptor, row.instances ? &NewTypedInstance : nullptr,
                     row.key ? &g_typedDescriptorKey : nullptr};
  }
  property.returnsProperty = row.returnsProperty;
  if (!row.givenNames) {
    name = row.objectType ? ObjectTypeClassName : TypedDescriptorClassName;
    category = DescriptorTypeCategory;
  }
  return AddComponentProperty(desc, name, category, property);
}

}  // namespace engine
