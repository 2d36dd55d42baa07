/*
 * Connects descriptor classes to the class registries and creates descriptors from documents
 * through them. Registration picks a row of kForms and stores create, copy and instance functions
 * in a property; creation later finds that property by type name and calls those functions. The
 * member-document and table entry points both end in CreateOfNamedClass, which either shares the
 * class's default or copies a starting descriptor and reads the table over it. A class must
 * therefore be registered before a document names it; otherwise the result is an empty reference.
 */
#include "gameobjects/registration.h"

#include <new>

#include "core/reflection/typed_descriptor.h"
#include "engine/document/member_document.h"
#include "gameobjects/components/node_timing.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"
#include "gameobjects/spawner_descriptor.h"

namespace engine {

namespace {

// Handed out by address, both through the getters below and in the property rows, so these must
// stay objects of static lifetime.
TypeKey g_objectTypeKey;
TypeKey g_typedDescriptorKey;

DescriptorBase* NewObjectType() {
  auto* type = new ObjectType;
  // The record is looked up at each creation under the constant name, even when the type was
  // registered under a given one. If the lookup finds nothing, CreateOfNamedClass fills in the
  // property it used.
  type->typeRecord = GetNavClassDesc()->FindProperty(ObjectTypeClassName);
  return type;
}
// A null or an object of another class on either side fails the cast and gives false, which makes
// CreateOfNamedClass drop the half-made descriptor.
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
// A typed descriptor configures a plain part: the holder base itself.
void* NewTypedInstance(const DescriptorBase*) { return new (std::nothrow) RefHolderBase; }

}  // namespace

TypeKey* GetObjectTypeKey() { return &g_objectTypeKey; }
TypeKey* GetTypedDescriptorKey() { return &g_typedDescriptorKey; }

// Both registrations are attempted before the results are combined, so a failure of the first does
// not skip the second. Object types go into the nav class descriptor, typed descriptors into the
// module one.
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

// Returns a counted pointer whose creation count belongs to the caller, who must release it. Null
// means the class is not registered or its create function gave nothing; the outcome of reading
// the entry is not reported.
ObjectType* NewObjectTypeFromMember(std::string_view name, const MemberDocument* entry) {
  PropertyDesc* typeClass = GetNavClassDesc()->FindProperty(ObjectTypeClassName);
  if (typeClass == nullptr || typeClass->create == nullptr) return nullptr;
  // The static cast holds as long as the property of this name was registered with a create
  // function that makes an ObjectType.
  auto* type = static_cast<ObjectType*>(typeClass->create());
  if (type == nullptr) return nullptr;
  type->name = EngineString(name);
  type->ReadMemberDocument(entry);
  // Reading resolves a type that has a script class; this call also covers one without, whose
  // component hooks would otherwise not be registered.
  type->Resolve();
  return type;
}

namespace {

// The descriptor's own members from a node-tree table.
void ReadTableInto(DescriptorBase* descriptor, const DocumentTable& table) {
  // A descriptor that is neither kind is left as the copy made it, with the table unread.
  if (auto* type = dynamic_cast<ObjectType*>(descriptor)) {
    type->ReadDocument(table);
  } else if (auto* component = dynamic_cast<GameComponentDescriptor*>(descriptor)) {
    component->ReadDocument(table);
  }
}

// Equal names count as the same class, so a prototype whose record comes from another registry
// still matches. The type must not be null.
bool OfClass(const DescriptorBase* descriptor, const PropertyDesc* type) {
  return descriptor != nullptr && descriptor->typeRecord != nullptr &&
         (descriptor->typeRecord == type || descriptor->typeRecord->name.View() == type->name.View());
}

// The creation both document forms share once the type name and the
// number of members are known; `table` reads the members when more than
// the type name is given.
CountedRef CreateOfNamedClass(ModuleClassDesc* registry, std::string_view typeName, int32_t memberCount,
                              const DocumentTable& table, const DescriptorBase* prototype) {
  PropertyDesc* type = registry->FindProperty(typeName);
  if (type == nullptr || type->create == nullptr) return {};
  // The class's shared default starts the read; a class without one starts
  // from a new descriptor of its own.
  CountedRef start = type->defaultDescriptor;
  // Adopt takes over the creation count, so this temporary is freed on return unless it is itself
  // the result.
  if (!start) start = CountedRef::Adopt(type->create());
  if (!start) return {};
  // The count includes the type name. {type: Body} has one member and yields the shared default,
  // which callers must not modify; {type: Body, mass: 2} has two and yields a new descriptor,
  // copied from the base and then given mass 2. An empty table also takes the copying path.
  if (memberCount == 1) return start;  // the default itself, not a copy
  // A prototype of another class is ignored, since its members could not be copied into this one.
  const DescriptorBase* base = OfClass(prototype, type) ? prototype : start.GetAs<DescriptorBase>();
  CountedRef made = CountedRef::Adopt(type->create());
  auto* descriptor = made.GetAs<DescriptorBase>();
  if (descriptor == nullptr) return {};
  if (descriptor->typeRecord == nullptr) descriptor->typeRecord = type;
  // The copy has to come before the table is read, or it would overwrite the values the content
  // gives.
  if (type->copy != nullptr && base != nullptr && !type->copy(descriptor, base)) return {};
  ReadTableInto(descriptor, table);
  return made;
}

}  // namespace

CountedRef CreateFromMemberDocument(ModuleClassDesc* registry, const MemberDocument* value,
                                    const DescriptorBase* prototype) {
  if (registry == nullptr) return {};
  const MemberDocument* typeMember = MemberDocument::GetMember(value, DescriptorTypeMember);
  if (MemberDocument::GetType(typeMember) != MemberType::String) return {};
  const auto count = static_cast<int32_t>(MemberDocument::GetSize(value));
  // With one member the table is never read, so the conversion to a node tree is skipped.
  const DocumentNode node = count > 1 ? MemberValueToNode(value) : DocumentNode();
  return CreateOfNamedClass(registry, MemberDocument::GetStringView(typeMember), count, node.GetTable(), prototype);
}

CountedRef CreateFromDocumentTable(ModuleClassDesc* registry, const DocumentTable& table,
                                   const DescriptorBase* prototype) {
  if (registry == nullptr || !table.IsTable()) return {};
  const EngineString typeName = table.GetString(DescriptorTypeMember, "");
  if (typeName.Empty()) return {};
  return CreateOfNamedClass(registry, typeName.View(), table.GetCount(), table, prototype);
}

// The class name comes from the caller, but the one-member rule still applies to the table's
// count: the table is expected to hold its class entry too.
CountedRef CreateOfClassFromTable(ModuleClassDesc* registry, std::string_view className, const DocumentTable& table) {
  if (registry == nullptr || className.empty() || !table.IsTable()) return {};
  return CreateOfNamedClass(registry, className, table.GetCount(), table, nullptr);
}

void ReadRegistryObjectNode(CountedRef* descriptor, const DocumentNode& node) {
  // An empty node keeps the current descriptor. A node with a value replaces it, and clears it
  // when nothing could be made. The current descriptor serves as prototype and stays referenced
  // until the new one is finished.
  if (descriptor == nullptr || !node.HasValue()) return;
  // A value that is not a table names no class: nothing is made.
  CountedRef made = CreateFromDocumentTable(GetNavClassDesc(), node.GetTable(), descriptor->GetAs<DescriptorBase>());
  *descriptor = static_cast<CountedRef&&>(made);
}

namespace {

enum class FormType : uint8_t { Object, Typed, NodeTiming };

// One registration variant. For example {Object, true, false, true, false} installs the
// game-object factory, passes no type key, keeps the caller's name and category, and passes
// returnsProperty as false.
struct FormRow {
  FormType type;
  bool instances;     // installs the instance factory
  bool key;           // registers the type key when it is not set
  bool givenNames;    // else the constant name and category
  bool returnsProperty;
};
// In the order of DescriptorTypeForm; the spawner descriptor's member forms
// come with the spawner.
constexpr FormRow kForms[] = {
    {FormType::Object, true, true, true, true},       {FormType::Typed, true, true, true, true},
    {FormType::Object, false, false, true, true},     {FormType::Object, true, false, true, false},
    {FormType::Object, true, true, true, true},       {FormType::Object, true, true, false, true},
    {FormType::Typed, true, false, true, false},      {FormType::Typed, true, true, true, true},
    {FormType::Typed, true, true, false, true},       {FormType::Typed, false, false, true, true},
    {FormType::NodeTiming, true, true, true, true},   {FormType::NodeTiming, true, false, true, false},
    {FormType::NodeTiming, true, true, true, true},   {FormType::NodeTiming, true, true, false, true},
    {FormType::NodeTiming, false, false, true, true},
};
// Catches a form added without a row, but not rows in the wrong order.
static_assert(sizeof(kForms) / sizeof(kForms[0]) == static_cast<size_t>(DescriptorTypeForm::Count));

const char* ConstantName(FormType type) {
  switch (type) {
    case FormType::Object: return ObjectTypeClassName;
    case FormType::Typed: return TypedDescriptorClassName;
    case FormType::NodeTiming: return NodeTimingDescriptorClassName;
  }
  return "";
}

}  // namespace

PropertyDesc* AddDescriptorTypeProperty(DescriptorTypeForm form, ModuleClassDesc* desc, std::string_view name,
                                        std::string_view category) {
  const int32_t index = static_cast<int32_t>(form);
  // The range check must precede the table access, as a form cast from an arbitrary integer could
  // index past kForms.
  if (desc == nullptr || index < 0 || index >= static_cast<int32_t>(DescriptorTypeForm::Count)) return nullptr;
  const FormRow& row = kForms[index];
  ComponentPropertyRow property;
  switch (row.type) {
    case FormType::Object:
      property.info = {&NewObjectType, &CopyObjectType, row.instances ? &NewGameObject : nullptr,
                       row.key ? &g_objectTypeKey : nullptr};
      break;
    case FormType::Typed:
      property.info = {&NewTypedDescriptor, &CopyTypedDescriptor, row.instances ? &NewTypedInstance : nullptr,
                       row.key ? &g_typedDescriptorKey : nullptr};
      break;
    case FormType::NodeTiming:
      property.info = {&NewNodeTimingDescriptor, &CopyNodeTimingDescriptor,
                       row.instances ? &NewNodeTimingComponent : nullptr,
                       row.key ? GetNodeTimingComponentKey() : nullptr};
      // Set for node timing whether or not the row registers a key; the other two kinds leave
      // parentKey at its default.
      property.parentKey = GetNodeTimingParentKey();
      break;
  }
  property.returnsProperty = row.returnsProperty;
  // Rows without given names discard the caller's name and category.
  if (!row.givenNames) {
    name = ConstantName(row.type);
    category = DescriptorTypeCategory;
  }
  return AddComponentProperty(desc, name, category, property);
}

// Spawner descriptors are declared as a member of a type record registry instead of going through
// kForms, with just a create and a copy function supplied.
MemberDesc* AddSpawnerDescriptorMember(TypeRecordRegistry* registry, std::string_view name, std::string_view category) {
  return DeclareDescriptorType(registry, name, category, {&NewSpawnerDescriptor, &CopySpawnerDescriptor});
}

MemberDesc* AddSpawnerDescriptorMember(TypeRecordRegistry* registry) {
  return AddSpawnerDescriptorMember(registry, SpawnerDescriptorClassName, DescriptorTypeCategory);
}

}  // namespace engine
