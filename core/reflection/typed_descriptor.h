#pragma once
// Descriptors that carry a type key (TypedDescriptor), the component
// descriptor base that component descriptors extend, and the two shared
// type keys under which descriptor types of several modules register.
#include <cstdint>

#include "core/reflection/descriptor.h"
#include "core/reflection/type_key.h"

namespace engine {

// What a typed descriptor's owner tells about the type: whether the type
// takes its class's default key, its name (for reports), the owner one level
// up (whose primary descriptor's key is the parent key) and the descriptor
// that owns the type.
class DescriptorOwner {
 public:
  uint8_t useClassDefault = 0;
  EngineString name;
  DescriptorOwner* parent = nullptr;
  DescriptorBase* primary = nullptr;
};

class TypedDescriptor : public DescriptorBase {
 public:
  TypedDescriptor() noexcept = default;
  ~TypedDescriptor() override = default;

  // DescriptorBase::CopyFrom, then (unless `from` is this) the key's path
  // and value. False when memory ran out.
  bool CopyFrom(const TypedDescriptor& from);

  // The default key of the descriptor's class; null when it has none.
  virtual const TypeKey* DefaultTypeKey() const { return nullptr; }

  // Makes the key valid once the descriptor was read:
  // - a class made for this descriptor (classRef.owned): only when the
  //   owner's primary is this descriptor, the key is the class default
  //   (useClassDefault) or registered under the key of the parent owner's
  //   primary descriptor, and the class points at the key;
  // - a shared class: a warning, and the class default with useClassDefault;
  // - no owner (a descriptor read on its own): the class default.
  void ResolveTypeKey();
  // The step of the binary readers after the base part: the class default
  // when the key is not set, the class pointed at the key when it has none,
  // then ResolveTypeKey. False, with the key unchanged, when the reader
  // failed on the base part.
  bool FinishBinaryRead(bool baseRead);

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
