#include "core/reflection/typed_descriptor.h"

namespace engine {

bool TypedDescriptor::CopyFrom(const TypedDescriptor& from) {
  bool ok = DescriptorBase::CopyFrom(this, &from);
  if (this != &from) {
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
  return EnsureTypeKeyUnder(&key, GetSharedTypeKey());
}

}  // namespace engine
