/*
 * Implements a family of records that read and write themselves as document nodes, member
 * documents and tagged binary, and declares them in two registries. Each declaration pairs a
 * factory with a copy function, and only the single registry gets handler objects. In binary a
 * record writes its own tag, then its parent's, then its content; reading checks them in that
 * order and stops at the first mismatch. Document reads report through the shared failure flag
 * instead of a return value.
 */
#include "core/objects/typed_records.h"

#include <new>

#include "core/objects/descriptor_refs.h"
#include "core/objects/object_registries.h"
#include "core/scene/model_instance.h"

namespace engine {

namespace {

constexpr const char* kItemsKey = "items";

// The handlers of the indexed declarations. A record list makes a model
// controller with one entry per listed record, named by its type.
class TypedRecordListHandler final : public TypeHandlerBase {
 public:
  // Acts only for a record list on a model that has no controller yet, so a repeated call leaves
  // the first controller in place.
  void CreateController(const DescriptorRef& descriptor, ModelInstance* model) override {
    const auto* list = dynamic_cast<const TypedRecordList*>(descriptor.GetAs<RecordDescriptor>());
    if (list == nullptr || model == nullptr || model->controller != nullptr) return;
    auto* controller = new ModelController();
    for (int32_t i = 0; i < list->items.count; ++i) {
      // A null item still adds an entry with an empty name, so entry i keeps matching list item i.
      const RecordDescriptor* item = RecordOf(DescriptorRefAt(list->items, i));
      controller->entries.emplace_back(item != nullptr ? item->GetTypeName() : "");
    }
    model->controller = controller;
  }
};
class EmptyTypedRecordHandler final : public TypeHandlerBase {};

template <class T>
RecordDescriptor* CreateDefault() {
  return new T();
}

bool CopyRecordHeader(RecordDescriptor* to, const RecordDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  return true;
}

// The arguments arrive as base pointers, so both are checked to be lists before the items are
// touched. The header is copied ahead of that check, so it may have changed even when the result
// is false.
bool CopyTypedRecordList(RecordDescriptor* to, const RecordDescriptor* from) {
  if (!CopyRecordHeader(to, from)) return false;
  auto* target = dynamic_cast<TypedRecordList*>(to);
  auto* source = dynamic_cast<const TypedRecordList*>(from);
  if (target == nullptr || source == nullptr) return false;
  return AssignDescriptorRefArray(target->items, source->items);
}

void DeclareIn(TypeRecordRegistry* registry, bool withHandlers) {
  DeclareDescriptorType(registry, type_names::TypedRecord, NoneTypeName, {&CreateDefault<TypedRecord>, &CopyRecordHeader},
                        withHandlers ? new TypeHandlerBase() : nullptr);
  DeclareDescriptorType(registry, type_names::TypedRecordList, type_names::TypedRecord,
                        {&CreateDefault<TypedRecordList>, &CopyTypedRecordList},
                        withHandlers ? new TypedRecordListHandler() : nullptr);
  DeclareDescriptorType(registry, type_names::EmptyTypedRecord, type_names::TypedRecord,
                        {&CreateDefault<EmptyTypedRecord>, &CopyRecordHeader},
                        withHandlers ? new EmptyTypedRecordHandler() : nullptr);
}

}  // namespace

void DeclareTypedRecordTypes() {
  DeclareIn(GetSingleTypeRegistry(), true);
  DeclareIn(GetElementTypeRegistry(), false);
}

// ---- TypedRecord --------------------------------------------------------------

uint32_t TypedRecord::Tag() {
  // Computed on the first call, so a derived tag can ask for its parent's at any time without
  // depending on start-up order.
  static const uint32_t tag = ChainRecordTag(OwnTag, NoRecordTag);
  return tag;
}

const char* TypedRecord::GetTypeName() const { return type_names::TypedRecord; }
bool TypedRecord::IsTypeNamed(std::string_view name) const { return IsNameInChain(name, {type_names::TypedRecord}); }

// There are no fields, so the node is ignored and the read counts as good whatever it holds.
void TypedRecord::ReadNode(const DocumentNode&) { DocumentFailureFlag() = false; }

void TypedRecord::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  out = table.ToNode();
}

void TypedRecord::ReadMember(const MemberDocument* value) {
  // Nothing to read: a present value ends the read, a missing one leaves
  // the flag to whoever reads around it.
  if (IsPresentMember(value)) DocumentFailureFlag() = false;
}

void TypedRecord::WriteMember(MemberDocument& out) const { WriteRecordTypeMember(*this, out); }

void TypedRecord::WriteBinary(TaggedBinaryWriter& writer) const { WriteRecordTag(writer, Tag()); }

bool TypedRecord::ReadBinary(TaggedBinaryReader& reader) { return CheckRecordTag(reader, Tag()); }

// ---- records that add nothing ----------------------------------------------------

namespace empty_record_detail {

uint32_t Tag() {
  static const uint32_t tag = ChainRecordTag(0, TypedRecord::Tag());
  return tag;
}
bool IsTypeNamed(std::string_view name, const char* own) {
  return IsNameInChain(name, {own, type_names::TypedRecord});
}
void WriteBinary(const TypedRecord& record, TaggedBinaryWriter& writer) {
  WriteRecordTag(writer, Tag());
  // The qualified call bypasses virtual dispatch. A plain record.WriteBinary would land in
  // EmptyRecordOf's override, which calls this function again without end.
  record.TypedRecord::WriteBinary(writer);
}
bool ReadBinary(TypedRecord& record, TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && record.TypedRecord::ReadBinary(reader);
}

}  // namespace empty_record_detail

// ---- TypedRecordList ------------------------------------------------------------

uint32_t TypedRecordList::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, TypedRecord::Tag());
  return tag;
}

TypedRecordList::~TypedRecordList() { FreeDescriptorRefArray(items); }

const char* TypedRecordList::GetTypeName() const { return type_names::TypedRecordList; }
bool TypedRecordList::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::TypedRecordList, type_names::TypedRecord});
}

// The flag is cleared before the list is read and again afterwards, so trouble inside the list
// never makes the record itself count as failed.
void TypedRecordList::ReadNode(const DocumentNode& node) {
  DocumentFailureFlag() = false;
  ReadDescriptorRefList(node.GetTable().GetChild(std::string_view(kItemsKey)), items);
  DocumentFailureFlag() = false;
}

void TypedRecordList::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  DocumentNode list;
  WriteDescriptorRefList(items, list);
  table.SetChild(std::string_view(kItemsKey), static_cast<DocumentNode&&>(list));
  out = table.ToNode();
}

// Unlike the root, this clears the flag even for a missing value; the items are then left as they
// were.
void TypedRecordList::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value)) ReadDescriptorRefArray(MemberDocument::GetMember(value, kItemsKey), items);
  DocumentFailureFlag() = false;
}

void TypedRecordList::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  MemberDocument list;
  WriteDescriptorRefArray(items, list);
  MemberDocument::SetMember(&out, kItemsKey, static_cast<MemberDocument&&>(list));
}

// The order is list tag, root tag, items. ReadBinary and ReadBinaryBody take them back in the same
// order, so change them together.
void TypedRecordList::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  TypedRecord::WriteBinary(writer);
  WriteDescriptorRefArrayBinary(items, writer);
}

bool TypedRecordList::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && ReadBinaryBody(reader);
}

// Expects the list's own tag to be consumed already, while the root's tag is still next in the
// stream.
bool TypedRecordList::ReadBinaryBody(TaggedBinaryReader& reader) {
  return TypedRecord::ReadBinary(reader) && ReadDescriptorRefArrayBinary(items, reader);
}

}  // namespace engine
