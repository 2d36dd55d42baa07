#pragma once
// Catalogues of polymorphic effect data types (effect, emitter, flare
// element and track descriptors). A catalogue is a class descriptor that
// keeps one member per registered type, sorted by name (unsigned bytes, each
// name once). A member holds the type's descriptor factory and copy; a typed
// member also makes the type's runtime instance and keeps a default
// descriptor. Keyed types file their TypeKey under their parent's key in the
// program's one type index space, so IsA never confuses keys of two
// catalogues.
//
// Registration runs during module start-up, before the catalogues are read;
// it takes no lock.
#include <cstdint>
#include <new>
#include <string_view>

#include "core/reflection/class_desc.h"
#include "core/reflection/descriptor.h"
#include "core/reflection/type_key.h"
#include "engine/array.h"
#include "engine/string.h"

namespace engine {
class DocumentTable;
class MemberDocument;
class TaggedBinaryReader;
class TaggedBinaryWriter;

class CatalogueMemberDesc;
class TypedMemberDesc;

// A descriptor made through a catalogue: it knows its type's member.
class CatalogueDescriptor : public DescriptorBase {
 public:
  CatalogueDescriptor() noexcept = default;
  ~CatalogueDescriptor() override = default;
  // Copies follow the descriptor copy rule: the object header (virtual
  // table, count) stays, the base members, the type member and slot are
  // copied, and the derived classes' members copy by their own kinds
  // (strings assigned, curves and descriptors shared by count, arrays
  // rebuilt, slot holders never copied).
  CatalogueDescriptor(const CatalogueDescriptor&) = delete;
  CatalogueDescriptor& operator=(const CatalogueDescriptor& other) {
    if (this != &other) {
      DescriptorBase::CopyFrom(this, &other);
      typeMember = other.typeMember;
      typeSlot = other.typeSlot;
    }
    return *this;
  }

  // The type key of the descriptor's class (null when it has none).
  virtual const TypeKey* GetTypeKey() const { return nullptr; }

  // The stored forms, one level per class (descriptor_records.h): each
  // override runs its base's first. At this level: no lead, and the type's
  // name under the type key in both documents.
  static uint32_t TypeHash() { return 0xffffffffu; }
  virtual uint32_t RecordTypeHash() const { return TypeHash(); }
  virtual void ReadDocument(const DocumentTable& table);
  virtual void WriteDocument(DocumentTable& table) const;
  virtual void ReadMemberFields(const MemberDocument* value);
  virtual void WriteMemberFields(MemberDocument& out) const;
  virtual bool ReadBinaryFields(TaggedBinaryReader& reader);
  virtual void WriteBinaryFields(TaggedBinaryWriter& writer) const;

  CatalogueMemberDesc* typeMember = nullptr;
  int32_t typeSlot = -1;
};

// A counted reference to a CatalogueDescriptor (or a class derived from it).
class CatalogueDescriptorRef {
 public:
  CatalogueDescriptorRef() noexcept = default;
  // Takes a count of its own.
  explicit CatalogueDescriptorRef(CatalogueDescriptor* descriptor) noexcept : descriptor_(descriptor) {
    if (descriptor_ != nullptr) descriptor_->AddRef();
  }
  // Takes over the caller's count.
  static CatalogueDescriptorRef Adopt(CatalogueDescriptor* descriptor) noexcept {
    CatalogueDescriptorRef ref;
    ref.descriptor_ = descriptor;
    return ref;
  }
  CatalogueDescriptorRef(const CatalogueDescriptorRef& other) noexcept : CatalogueDescriptorRef(other.descriptor_) {}
  CatalogueDescriptorRef(CatalogueDescriptorRef&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = nullptr;
  }
  ~CatalogueDescriptorRef() { Reset(); }
  CatalogueDescriptorRef& operator=(const CatalogueDescriptorRef& other) noexcept {
    if (other.descriptor_ != nullptr) other.descriptor_->AddRef();
    CatalogueDescriptor* old = descriptor_;
    descriptor_ = other.descriptor_;
    DescriptorBase::Release(old);
    return *this;
  }
  CatalogueDescriptorRef& operator=(CatalogueDescriptorRef&& other) noexcept {
    if (this != &other) {
      CatalogueDescriptor* old = descriptor_;
      descriptor_ = other.descriptor_;
      other.descriptor_ = nullptr;
      DescriptorBase::Release(old);
    }
    return *this;
  }
  void Reset() noexcept {
    CatalogueDescriptor* old = descriptor_;
    descriptor_ = nullptr;
    DescriptorBase::Release(old);
  }
  CatalogueDescriptor* Get() const noexcept { return descriptor_; }
  template <class T>
  T* As() const noexcept {
    return static_cast<T*>(descriptor_);
  }
  CatalogueDescriptor* operator->() const noexcept { return descriptor_; }
  explicit operator bool() const noexcept { return descriptor_ != nullptr; }

 private:
  CatalogueDescriptor* descriptor_ = nullptr;
};

// The runtime objects that typed members make: they take descriptors through
// AssignDescriptor and are deleted through their virtual destructor.
class TypedInstance {
 public:
  TypedInstance() noexcept = default;
  virtual ~TypedInstance() = default;
  TypedInstance(const TypedInstance&) = delete;
  TypedInstance& operator=(const TypedInstance&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  virtual void AssignDescriptor(CatalogueDescriptorRef descriptor) = 0;
};

// A new descriptor of the type with count 1 (null when memory runs out).
using CreateDescriptorFunction = CatalogueDescriptor* (*)();
// Copies every member after the object header from `from` into `to`.
using CopyDescriptorFunction = void (*)(CatalogueDescriptor* to, const CatalogueDescriptor* from);
// The copy function of a descriptor class: its copy assignment.
template <class T>
void CopyDescriptorAs(CatalogueDescriptor* to, const CatalogueDescriptor* from) {
  if (to == nullptr || from == nullptr || to == from) return;
  *static_cast<T*>(to) = *static_cast<const T*>(from);
}
// A new runtime instance of the type, or null.
using CreateInstanceFunction = TypedInstance* (*)();
// The create functions of a class: a new object, or null when memory runs
// out (no message).
template <class T, class Base>
Base* MakeOrNull() {
  try {
    return new T();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
template <class D>
CatalogueDescriptor* MakeDescriptor() {
  return MakeOrNull<D, CatalogueDescriptor>();
}
template <class I>
TypedInstance* MakeInstance() {
  return MakeOrNull<I, TypedInstance>();
}
// Hands a type's instance factory to a caller's variable, the same function
// its registration holds; nothing else. T is the type's traits (a static
// Functions(), as the named registrations take), which reach every typed
// type, the track types and the instance-less flare element root included;
// or the class of its instances, for the types whose factory is MakeInstance.
template <class T>
void SetInstanceFactoryOut(CreateInstanceFunction* out) {
  if (out == nullptr) return;
  if constexpr (requires { T::Functions(); }) {
    *out = T::Functions().createInstance;
  } else {
    *out = &MakeInstance<T>;
  }
}

class CatalogueMemberDesc {
 public:
  explicit CatalogueMemberDesc(std::string_view name);
  virtual ~CatalogueMemberDesc();
  CatalogueMemberDesc(const CatalogueMemberDesc&) = delete;
  CatalogueMemberDesc& operator=(const CatalogueMemberDesc&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  const EngineString& Name() const { return name; }
  virtual bool IsTyped() const { return false; }

  // A new descriptor of this type, linked to this member; null when the
  // factory gives none.
  CatalogueDescriptorRef CreateDescriptor();
  // The type's default descriptor, made on first use (empty when the
  // factory gives none).
  const CatalogueDescriptorRef& DefaultDescriptor();

  CopyDescriptorFunction copyDescriptor = nullptr;
  CreateDescriptorFunction createDescriptor = nullptr;
  // Written before a nested record of the type in the tagged stream: the
  // hash of the type's name.
  uint32_t typeId = 0;
  uint8_t flags[3] = {};
  EngineString parentName;
  EngineString name;
  CatalogueDescriptorRef defaultDescriptor;
};

class TypedMemberDesc : public CatalogueMemberDesc {
 public:
  explicit TypedMemberDesc(std::string_view name) : CatalogueMemberDesc(name) {}
  bool IsTyped() const override { return true; }

  CreateInstanceFunction createInstance = nullptr;
};

// Parent name of the types at the root of a family.
inline constexpr const char* RootTypeName = "<root>";

// A class descriptor of a family of types. Typed catalogues register type
// keys; untyped ones keep members only.
class TypeCatalogue : public ClassDesc {
 public:
  TypeCatalogue(std::string_view name, std::string_view group, bool typed);
  ~TypeCatalogue() override;

  bool IsTyped() const { return typed_; }
  // CatalogueMemberDesc*, sorted by name.
  const EngineArray& Members() const { return members_; }
  int32_t MemberCount() const { return members_.count; }
  CatalogueMemberDesc* MemberAt(int32_t index) const;
  // Binary search by name; null when absent.
  CatalogueMemberDesc* FindMember(std::string_view name) const;
  TypedMemberDesc* FindTypedMember(std::string_view name) const;
  // By the stream's type id; null when no listed member has it.
  CatalogueMemberDesc* FindMemberById(uint32_t typeId) const;

  // Inserts `member` at its sorted place; false (nothing inserted) when the
  // name is listed or memory runs out. The catalogue owns inserted members.
  bool InsertMember(CatalogueMemberDesc* member);
  // Members that were built but not listed (their name was taken); the
  // catalogue keeps them so that what a registration returned stays valid.
  int32_t UnlistedCount() const { return unlisted_.count; }
  void KeepUnlisted(CatalogueMemberDesc* member);
  // Deletes every member, listed or not, and leaves the catalogue empty (a
  // later registration lists its name again). Descriptors made from them
  // must not ask them anything afterwards.
  void ReleaseMembers();
  // Takes the named member off the list (a later registration may list the
  // name again); the catalogue keeps it, so descriptors made from it stay
  // valid. False when the name is not listed.
  bool WithdrawMember(std::string_view name);

  // The program's type index space (null for untyped catalogues).
  TypeRegistry* Registry() const { return typed_ ? GetTypeRegistry() : nullptr; }

 private:
  EngineArray members_;   // CatalogueMemberDesc*
  EngineArray unlisted_;  // CatalogueMemberDesc*
  bool typed_;
};

// What one registration fixes for its type.
struct TypeFunctions {
  CreateDescriptorFunction createDescriptor = nullptr;
  CopyDescriptorFunction copyDescriptor = nullptr;
  CreateInstanceFunction createInstance = nullptr;
  TypeKey* key = nullptr;              // the type's own static key
  const TypeKey* parentKey = nullptr;  // null for a root type
};

// The registration variants. Each returns the member it built, also when the
// name was taken (then the list keeps the earlier member); null only when
// memory runs out.
// A typed member with its instance factory, its key registered.
TypedMemberDesc* RegisterType(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                              const TypeFunctions& functions);
// The effect module types register with the full registration.
inline TypedMemberDesc* RegisterEffectModuleType(TypeCatalogue* catalogue, std::string_view name,
                                                 std::string_view parentName, const TypeFunctions& functions) {
  return RegisterType(catalogue, name, parentName, functions);
}
// The same without registering the key.
TypedMemberDesc* RegisterTypeUnkeyed(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                                     const TypeFunctions& functions);
// A typed member with the two factories only: no instance factory, no key.
TypedMemberDesc* RegisterTypeFactories(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                                       const TypeFunctions& functions);
// A plain member: no instance factory, no key.
CatalogueMemberDesc* RegisterMemberType(TypeCatalogue* catalogue, std::string_view name, std::string_view parentName,
                               const TypeFunctions& functions);

// Named variants: a type's traits carry its fixed texts and functions
// (static Name, ParentName and Functions()).
template <class Traits>
TypedMemberDesc* RegisterNamedType(TypeCatalogue* catalogue) {
  return RegisterType(catalogue, Traits::Name, Traits::ParentName, Traits::Functions());
}
template <class Traits>
TypedMemberDesc* RegisterNamedTypeUnkeyed(TypeCatalogue* catalogue) {
  return RegisterTypeUnkeyed(catalogue, Traits::Name, Traits::ParentName, Traits::Functions());
}
template <class Traits>
CatalogueMemberDesc* RegisterNamedMemberType(TypeCatalogue* catalogue) {
  return RegisterMemberType(catalogue, Traits::Name, Traits::ParentName, Traits::Functions());
}

// Runtime objects from a typed member: the instance gets the type's default
// descriptor. Null when the member's factory gives none.
TypedInstance* CreateInstanceFromEntry(TypeCatalogue* catalogue, TypedMemberDesc* member);
// The same for a descriptor: the instance gets the default descriptor, then
// `descriptor` itself. The reference passed in is dropped either way.
TypedInstance* CreateInstanceForDescriptor(TypeCatalogue* catalogue, CatalogueDescriptorRef descriptor,
                                           const void* unused = nullptr);

}  // namespace engine
