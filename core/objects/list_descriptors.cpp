#include "core/objects/list_descriptors.h"


#include "core/objects/object_registries.h"

namespace engine {

namespace {

bool CopyHeader(RecordDescriptor* to, const RecordDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  return true;
}

template <class T>
RecordDescriptor* CreateDefault() {
  return new T();
}

}  // namespace

// ---- ListDescriptor ---------------------------------------------------------------

uint32_t ListDescriptor::Tag() { return ChainRecordTag(OwnTag, NoRecordTag); }

ListDescriptor::~ListDescriptor() = default;

const char* ListDescriptor::GetTypeName() const { return type_names::ListDescriptor; }
bool ListDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::ListDescriptor});
}

bool ListDescriptor::ReadListTable(const DocumentTable& table) { return ReadFieldsFromTable(*this, table); }
bool ListDescriptor::ReadListObject(const MemberDocument* value) { return ReadFieldsFromObject(*this, value); }

void ListDescriptor::ReadNode(const DocumentNode& node) {
  if (node.HasValue()) ReadListTable(node.GetTable());
}

void ListDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void ListDescriptor::ReadMember(const MemberDocument* value) { ReadListObject(value); }

void ListDescriptor::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteFieldsToObject(*this, out);
}

void ListDescriptor::WriteListBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  WriteFieldsTagged(*this, writer);
}

bool ListDescriptor::ReadListBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && ReadFieldsTagged(*this, reader);
}

void ListDescriptor::WriteBinary(TaggedBinaryWriter& writer) const { WriteListBinary(writer); }
bool ListDescriptor::ReadBinary(TaggedBinaryReader& reader) { return ReadListBinary(reader); }

bool ListDescriptor::Copy(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<ListDescriptor*>(to);
  const auto* source = dynamic_cast<const ListDescriptor*>(from);
  if (target == nullptr || source == nullptr || !CopyHeader(to, from)) return false;
  CopyFields(*target, *source);
  return true;
}

// ---- the two children ------------------------------------------------------------
// Each reads and writes the list's fields and then its own in the same
// table or object; in the stream its tag leads the list's whole record.

#define ENGINE_LIST_CHILD(Class)                                                                      \
  uint32_t Class::Tag() { return ChainRecordTag(OwnTag, ListDescriptor::Tag()); }                    \
  const char* Class::GetTypeName() const { return type_names::Class; }                               \
  bool Class::IsTypeNamed(std::string_view name) const {                                             \
    return IsNameInChain(name, {type_names::Class, type_names::ListDescriptor});                     \
  }                                                                                                  \
  void Class::ReadNode(const DocumentNode& node) {                                                   \
    if (!node.HasValue()) return;                                                                    \
    const DocumentTable table = node.GetTable();                                                     \
    if (ReadListTable(table)) ReadFieldsFromTable(*this, table);                                     \
  }                                                                                                  \
  void Class::WriteNode(DocumentNode& out) const {                                                   \
    DocumentTable table;                                                                             \
    WriteRecordTypeNode(*this, table);                                                               \
    WriteFieldsToTable(static_cast<const ListDescriptor&>(*this), table);                            \
    WriteFieldsToTable(*this, table);                                                                \
    out = table.ToNode();                                                                            \
  }                                                                                                  \
  void Class::ReadMember(const MemberDocument* value) {                                              \
    if (ReadListObject(value)) ReadFieldsFromObject(*this, value);                                   \
  }                                                                                                  \
  void Class::WriteMember(MemberDocument& out) const {                                               \
    WriteRecordTypeMember(*this, out);                                                               \
    WriteFieldsToObject(static_cast<const ListDescriptor&>(*this), out);                             \
    WriteFieldsToObject(*this, out);                                                                 \
  }                                                                                                  \
  void Class::WriteBinary(TaggedBinaryWriter& writer) const {                                        \
    WriteRecordTag(writer, Tag());                                                                   \
    WriteListBinary(writer);                                                                         \
    WriteFieldsTagged(*this, writer);                                                                \
  }                                                                                                  \
  bool Class::ReadBinary(TaggedBinaryReader& reader) {                                               \
    return CheckRecordTag(reader, Tag()) && ReadListBinary(reader) && ReadFieldsTagged(*this, reader); \
  }                                                                                                  \
  bool Class::Copy(RecordDescriptor* to, const RecordDescriptor* from) {                             \
    auto* target = dynamic_cast<Class*>(to);                                                         \
    const auto* source = dynamic_cast<const Class*>(from);                                           \
    if (target == nullptr || source == nullptr || !ListDescriptor::Copy(to, from)) return false;     \
    CopyFields(*target, *source);                                                                    \
    return true;                                                                                     \
  }

ENGINE_LIST_CHILD(WideListDescriptor)
ENGINE_LIST_CHILD(ScalarListDescriptor)

#undef ENGINE_LIST_CHILD

void DeclareListDescriptorTypes() {
  TypeRecordRegistry* lists = GetListDescriptorClassDesc();
  if (lists == nullptr) return;
  DeclareDescriptorType(lists, type_names::ListDescriptor, NoneTypeName,
                        {&CreateDefault<ListDescriptor>, &ListDescriptor::Copy});
  DeclareDescriptorType(lists, type_names::ScalarListDescriptor, type_names::ListDescriptor,
                        {&CreateDefault<ScalarListDescriptor>, &ScalarListDescriptor::Copy});
  DeclareDescriptorType(lists, type_names::WideListDescriptor, type_names::ListDescriptor,
                        {&CreateDefault<WideListDescriptor>, &WideListDescriptor::Copy});
}

}  // namespace engine
