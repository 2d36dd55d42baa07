#pragma once
// Descriptors that carry a type key (TypedDescriptor), the component
// descriptor base that component descriptors extend, and the two shared
// type keys under which descriptor types of several modules register.
#include <cstdint>

#include "core/reflection/descriptor.h"
#include "core/reflection/type_key.h"

namespace engine {

class TypedDescriptor : public DescriptorBase {
 public:
  TypedDescriptor() noexcept = default;
  ~TypedDescriptor() override = default;

  // DescriptorBase::CopyFrom, then (unless `from` is this) the key's path
  // and value. False when memory ran out.
  bool CopyFrom(const TypedDescriptor& from);

  TypeKey typeKey;
};

class ComponentDescriptor : public TypedDescriptor {
 public:
  static constexpr uint32_t ItemElementWord = 0x8000008u;

  ComponentDescriptor() noexcept = default;
  // Empties and frees `items`, releases `resource`; the strings and the
  // typed part go after.
  ~ComponentDescriptor() override;

  // TypedDescriptor::CopyFrom, the two strings, the flag word, the resource
  // (the new one counted before the old one is released, so copying the
  // same resource keeps it alive), the four words and the flag, and (unless
  // `from` is this) the items. False when memory ran out.
  bool CopyFrom(const ComponentDescriptor& from);

  EngineString componentName;
  EngineString secondText;
  uint64_t flagWord = 0;
  CountedObject* resource = nullptr;  // counted
  uint32_t value0 = 0;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  uint8_t enabledFlag = 0;
  uint32_t value3 = 0;
  EngineArray items;  // 8-byte values
};

// Registered on first use: the shared key under the module type key, its
// sub-key under it.
TypeKey* GetSharedTypeKey();
TypeKey* GetSharedSubTypeKey();

// Registers `key` under `parent` when it is not set yet (the parent is
// passed only when it is set) and returns it.
TypeKey* EnsureTypeKeyUnder(TypeKey* key, TypeKey* parent);

}  // namespace engine
