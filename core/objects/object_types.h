#pragma once
// Type declarations of the object model: part types in the module class
// descriptor (PropertyDesc records with their create-part function and type
// key) and descriptor types in the module's type registries (MemberDesc
// records, with a per-type handler object in the indexed form).
//
// Registries keep their records sorted by name as unsigned bytes; a name
// that is listed already is not declared again (the first declaration
// stays). Declarations run once during module start-up on one thread; the
// registry getters are safe from any thread.
#include <cstdint>
#include <string_view>

#include "core/objects/object_part.h"
#include "core/objects/record_io.h"
#include "core/reflection/class_desc.h"
#include "core/reflection/type_key.h"
#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/string.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

struct MemberDesc;

// The header of the small descriptors (records) of the registries: the
// count of CountedObject, the type record and a 32-bit value (-1 new); the
// formats of RecordIO.
class RecordDescriptor : public CountedObject, public RecordIO {
 public:
  RecordDescriptor() = default;
  ~RecordDescriptor() override;

  const MemberDesc* typeRecord = nullptr;
  int32_t headerIndex = -1;
};

using RecordFactory = RecordDescriptor* (*)();
using RecordCopyFunction = bool (*)(RecordDescriptor* to, const RecordDescriptor* from);

// The type record of a descriptor type of a registry.
struct MemberDesc {
  RecordCopyFunction copy = nullptr;
  RecordFactory create = nullptr;
  uint8_t flags[4] = {};
  EngineString category;  // the base type's name, or NoneTypeName
  EngineString name;
  CountedRef defaultDescriptor;
  int32_t typeIndex = -1;     // the declaration's position in its registry
  int16_t handlerIndex = -1;  // indexed form: the handler's position; -1 none
};

// A new record of the type (count 1) starting from `base`'s values when one
// is given (else the type's defaults), then read from a node or a member
// value. Null when the type makes none.
RecordDescriptor* CreateRecordFromNode(const MemberDesc* type, const DocumentNode& node, const RecordDescriptor* base);
RecordDescriptor* CreateRecordFromMember(const MemberDesc* type, const MemberDocument* value,
                                         const RecordDescriptor* base);
// A new record of the type with its defaults; null when it makes none.
RecordDescriptor* CreateRecord(const MemberDesc* type);

// The per-type handler objects of a registry (nothing but a table).
class TypeHandlerBase {
 public:
  TypeHandlerBase() = default;
  virtual ~TypeHandlerBase();
  TypeHandlerBase(const TypeHandlerBase&) = delete;
  TypeHandlerBase& operator=(const TypeHandlerBase&) = delete;
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  // Makes the model's controller from a descriptor of the handler's type
  // (the model keeps it); the base makes none.
  virtual void CreateController(const DescriptorRef& descriptor, ModelInstance* model) {
    (void)descriptor;
    (void)model;
  }
  // Makes the link of a record-list item of the handler's type, number n,
  // into `out` (a counted handle to its link object); false, and `out`
  // left empty, when the type makes none (the base).
  virtual bool MakeNodeLink(VmHandle* out, ModelInstance* model, uint16_t n, const DescriptorRef& item) {
    (void)out;
    (void)model;
    (void)n;
    (void)item;
    return false;
  }
};

// A class descriptor whose entries are descriptor type records, sorted by
// name, with the handler objects of its indexed types.
class TypeRecordRegistry : public ClassDesc {
 public:
  TypeRecordRegistry(std::string_view name, std::string_view category);
  // With the folder of the class's definition documents.
  TypeRecordRegistry(std::string_view name, std::string_view category, std::string_view folder);
  ~TypeRecordRegistry() override;

  const EngineString& Category() const { return category_; }
  // Binary search by name (unsigned bytes); null when absent.
  MemberDesc* FindType(std::string_view name) const;
  int32_t TypeCount() const { return types_.count; }
  MemberDesc* TypeAt(int32_t index) const;
  // The type with that binary type index; null when none has it.
  MemberDesc* FindTypeByIndex(int32_t typeIndex) const;
  int32_t DeclaredCount() const { return declared_; }
  // Inserts at the sorted place (owned from then on); false, and the
  // caller keeps the record, when the name is listed.
  bool InsertType(MemberDesc* record);
  // Types registered before they are made: they wait here (owned, sorted
  // by name, no type index and no default record yet) until a lookup or
  // the registering module's deferred call resolves them. False, and the
  // caller keeps the record, when the name is pending already.
  bool AddPendingType(MemberDesc* record);
  MemberDesc* FindPendingType(std::string_view name) const;
  int32_t PendingTypeCount() const { return pending_.count; }
  // Moves the pending type of that name into the types (it takes its type
  // index and default record now) and returns it; null when none is
  // pending. A name declared meanwhile keeps its declared type (returned)
  // and the pending record is deleted.
  MemberDesc* ResolvePendingType(std::string_view name);
  // FindType, else the pending type of that name resolved on this first
  // use. Resolving changes the registry: it runs on the thread that
  // registers types (the main thread), as declarations do.
  MemberDesc* FindOrResolveType(std::string_view name) const;
  // FindOrResolveType, else, for a registry with a folder of definition
  // documents, the type made from the document of that name: the document
  // names its base type under TypeKeyName (found or loaded the same way),
  // the new type makes records of the base's kind (with its handler), and
  // its default record is the base's default read over with the document.
  // The document is a member document or a node-tree table, as the
  // definitions' switch says (UseMemberDefinitions, class_desc.h). Null
  // when none of that gives a type. Runs on the main thread, as the
  // declarations do.
  MemberDesc* FindOrLoadType(std::string_view name) const;
  // Rebuilds a listed type from its document in place: the record keeps
  // its identity (records made from it before keep their values), takes
  // the kind and handler of the base that the document names under
  // TypeKeyName (found or loaded as FindOrLoadType does; a document that
  // names none keeps the type's own kind), and gets new defaults read from
  // the document over the base's (its own kind's without a base). A given
  // document is a member document; without one the type's document is
  // loaded in the definitions' form. False, with the type unchanged, when
  // there is no document, or the base it names cannot be had (or is the
  // type itself, or derives from it). A name that is no type is reloaded as a class
  // descriptor's entry.
  bool ReloadEntry(std::string_view name, const MemberDocument* document) override;
  // Appends a handler (owned from then on); its index, or -1 when memory ran out.
  int32_t AddHandler(TypeHandlerBase* handler);
  int32_t HandlerCount() const { return handlers_.count; }
  TypeHandlerBase* HandlerAt(int32_t index) const;

 private:
  int32_t LowerBound(std::string_view name, bool* found) const;
  MemberDesc* LoadType(std::string_view name, int32_t depth);

  EngineString category_;
  EngineArray types_;     // MemberDesc*
  EngineArray handlers_;  // TypeHandlerBase*
  EngineArray pending_;   // MemberDesc*, sorted by name
  int32_t declared_ = 0;
};

class SingleTypeRegistry final : public TypeRecordRegistry {
 public:
  using TypeRecordRegistry::TypeRecordRegistry;
};
class ElementTypeRegistry final : public TypeRecordRegistry {
 public:
  using TypeRecordRegistry::TypeRecordRegistry;
};

// The category of root types.
inline constexpr const char* NoneTypeName = "None";

// ---- Declarations -------------------------------------------------------------

struct PartTypeInfo {
  DescriptorFactory create = nullptr;
  DescriptorCopyFunction copy = nullptr;
  PartFactory createPart = nullptr;
  TypeKey* typeKey = nullptr;       // the part class's key
  const TypeKey* parentKey = nullptr;  // passed whether or not it is set yet
};

enum class PartDeclaration : uint8_t {
  Full,        // create-part function and type key
  NoKey,       // create-part function only
  RecordOnly,  // neither
};

// Declares a part type in the module class descriptor (`desc`, or the
// process-wide one when null): the record with the factories, first flag
// byte 1, third 0 and the category, inserted in name order. A listed name
// keeps its first record, which is returned. Null when memory runs out.
PropertyDesc* DeclarePartType(ModuleClassDesc* desc, std::string_view name, std::string_view category,
                              const PartTypeInfo& info, PartDeclaration form = PartDeclaration::Full);

struct RecordTypeInfo {
  RecordFactory create = nullptr;
  RecordCopyFunction copy = nullptr;
};

// Declares a descriptor type in a registry. With a handler (indexed form)
// the handler is appended to the registry's handlers and its position
// becomes the type's handler index; the registry owns it. A listed name
// keeps its first record (returned) and the handler is deleted unused.
MemberDesc* DeclareDescriptorType(TypeRecordRegistry* registry, std::string_view name, std::string_view category,
                                  const RecordTypeInfo& info, TypeHandlerBase* handler = nullptr);

// Registers a descriptor type to be made later (AddPendingType): the
// record with the factories, first flag byte 1, third 0 and the category.
// A declared or pending name keeps its record, which is returned; null
// when memory runs out.
MemberDesc* DeclarePendingDescriptorType(TypeRecordRegistry* registry, std::string_view name,
                                         std::string_view category, const RecordTypeInfo& info);

// The handler object of the referenced record's type; null when the
// reference, its type or its handler index is missing.
TypeHandlerBase* GetTypeHandler(const TypeRecordRegistry* registry, const DescriptorRef* descriptor);

// ---- Parts from descriptors -------------------------------------------------

// The part of a descriptor's type, with the type's default descriptor and
// then the descriptor applied; null when the type makes none.
RefHolderBase* CreatePartFromDescriptor(DescriptorRef descriptor);
// The same with the arguments handed to the create-part function.
RefHolderBase* CreatePartFromDescriptorWith(PartList* list, DescriptorRef descriptor, ClassDesc* classDesc);
// A part of a type with only the type's default descriptor applied.
RefHolderBase* CreatePartOfType(PartList* list, const PropertyDesc* type, ClassDesc* classDesc, PartEntry* entry);

}  // namespace engine
