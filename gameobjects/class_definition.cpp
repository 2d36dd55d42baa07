// A class definition's reload reads an outside document over the class's
// type alone: it stands apart from the named objects it re-types.
#include "gameobjects/named_objects.h"

#include "core/reflection/class_desc.h"
#include "engine/document/member_document.h"
#include "gameobjects/object_type.h"

namespace engine {

bool ReloadClassDefinition(ModuleClassDesc* registry, std::string_view className, const MemberDocument* document) {
  PropertyDesc* property = registry != nullptr ? registry->FindProperty(className) : nullptr;
  // The registry keeps no documents of its own: without one given there is
  // nothing to reload from.
  if (property == nullptr || property->create == nullptr || document == nullptr) return false;
  CountedRef made = CountedRef::Adopt(property->create());
  auto* type = made.GetAs<ObjectType>();
  if (type == nullptr) return false;
  type->typeRecord = property;
  if (const auto* old = property->defaultDescriptor.GetAs<ObjectType>()) ObjectType::CopyFrom(type, old);
  type->name = EngineString(className);
  type->ReadMemberDocument(document);
  type->Resolve();
  property->defaultDescriptor = static_cast<CountedRef&&>(made);
  return true;
}

}  // namespace engine
