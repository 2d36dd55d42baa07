/*
 * Fills in, registers and copies the type keys of descriptors. A binary reader ends in
 * FinishBinaryRead, which gives an unset key the class default and then runs ResolveTypeKey, where
 * the owner and the class reference decide whether the key is copied, registered under a parent or
 * left alone. The class receives a pointer to the key inside the descriptor, not a copy, so that
 * key must outlive the class's use of it. The two shared keys at the end register themselves on
 * first request, parent before child.
 */
#include "core/reflection/typed_descriptor.h"

#include "core/reflection/class_desc.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kSharedClassWarning(3, "reflection", "descriptor of shared class {} (owner {}) takes no type of its own");
constexpr LogSite kNoClassWarning(3, "reflection", "descriptor without a class (owner {}) takes no type of its own");

void CopyKey(TypeKey* to, const TypeKey* from) {
  // A null source leaves the target as it was; the base DefaultTypeKey returns null.
  if (from != nullptr && to != from) *to = *from;
}

std::string_view OwnerName(const DescriptorOwner* owner) {
  return owner != nullptr ? std::string_view(owner->name.CStr()) : std::string_view();
}

}  // namespace

void TypedDescriptor::ResolveTypeKey() {
  if (owner == nullptr) {
    CopyKey(&typeKey, DefaultTypeKey());
    return;
  }
  ClassDesc* classDesc = classRef.classDesc;
  if (classRef.owned != 0) {
    if (owner->primary != this) return;
    if (owner->useClassDefault != 0) {
      CopyKey(&typeKey, DefaultTypeKey());
    } else {
      const DescriptorOwner* up = owner->parent;
      // The cast also yields null for an untyped primary, and the key is then registered without a
      // parent.
      const auto* parentDescriptor = up != nullptr ? dynamic_cast<const TypedDescriptor*>(up->primary) : nullptr;
      GetTypeRegistry()->Register(&typeKey, parentDescriptor != nullptr ? &parentDescriptor->typeKey : nullptr);
    }
    if (classDesc != nullptr) classDesc->typeKey = &typeKey;
    return;
  }
  if (classDesc != nullptr) {
    kSharedClassWarning.Log({std::string_view(classDesc->Name().CStr()), OwnerName(owner)});
  } else {
    kNoClassWarning.Log({OwnerName(owner)});
  }
  if (owner->useClassDefault != 0) CopyKey(&typeKey, DefaultTypeKey());
}

bool TypedDescriptor::FinishBinaryRead(bool baseRead) {
  if (!baseRead) return false;
  if (!typeKey.IsSet()) CopyKey(&typeKey, DefaultTypeKey());
  // Fills only an empty pointer; ResolveTypeKey may still replace it when the class is owned.
  if (classRef.classDesc != nullptr && classRef.classDesc->typeKey == nullptr) classRef.classDesc->typeKey = &typeKey;
  ResolveTypeKey();
  return true;
}

bool TypedDescriptor::CopyFrom(const TypedDescriptor& from) {
  bool ok = DescriptorBase::CopyFrom(this, &from);
  if (this != &from) {
    // The assignment stands left of && so that it runs even when the base copy failed.
    ok = typeKey.indices.AssignFrom(from.typeKey.indices, TypeKey::IndexElementWord) && ok;
    for (int32_t i = 0; i < TypeKey::ValueWords; ++i) typeKey.value[i] = from.typeKey.value[i];
  }
  return ok;
}

ComponentDescriptor::~ComponentDescriptor() {
  items.Free();
  CountedObject::Release(resource);
  resource = nullptr;
}

bool ComponentDescriptor::CopyFrom(const ComponentDescriptor& from) {
  bool ok = TypedDescriptor::CopyFrom(from);
  if (this == &from) return ok;
  componentName = from.componentName;
  secondText = from.secondText;
  flagWord = from.flagWord;
  if (from.resource != nullptr) from.resource->AddRef();
  CountedObject* old = resource;
  resource = from.resource;
  CountedObject::Release(old);
  value0 = from.value0;
  value1 = from.value1;
  value2 = from.value2;
  enabledFlag = from.enabledFlag;
  value3 = from.value3;
  return items.AssignFrom(from.items, ItemElementWord) && ok;
}

TypeKey* EnsureTypeKeyUnder(TypeKey* key, TypeKey* parent) {
  if (key->IsSet()) return key;
  GetTypeRegistry()->Register(key, TypeKey::IsSet(parent) ? parent : nullptr);
  return key;
}

TypeKey* GetSharedTypeKey() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetModuleTypeKey());
}

TypeKey* GetSharedSubTypeKey() {
  static TypeKey key;
  // Asking for the parent through its getter registers it first, whichever getter is called first.
  return EnsureTypeKeyUnder(&key, GetSharedTypeKey());
}

}  // namespace engine
