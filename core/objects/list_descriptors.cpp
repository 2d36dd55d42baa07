/*
 * Reads, writes and copies the list record in three formats: document tables, member objects and a
 * tagged binary stream. The virtual entry points forward to protected list helpers, which the
 * child template calls before handling its own fields. The declaring function puts the factory and
 * copy function of all three types into one registry, which creates and copies records through
 * them.
 */
#include "core/objects/list_descriptors.h"

namespace engine {

namespace {

// Both pointers are checked before the first write, so a failed call leaves the target unchanged.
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

// A node without a value leaves the fields as they were.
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

// Kept apart from the virtual WriteBinary so that a child can write its own tag first. A child's
// stream is then: child tag, list tag, list fields, child fields.
void ListDescriptor::WriteListBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  WriteFieldsTagged(*this, writer);
}

// A tag mismatch ends the read before any field is taken.
bool ListDescriptor::ReadListBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && ReadFieldsTagged(*this, reader);
}

void ListDescriptor::WriteBinary(TaggedBinaryWriter& writer) const { WriteListBinary(writer); }
bool ListDescriptor::ReadBinary(TaggedBinaryReader& reader) { return ReadListBinary(reader); }

// The casts also accept children of the list, which is how a child's Copy reuses this for the
// shared fields. Both casts are tested before the header is written, so a wrong type on either
// side changes nothing.
bool ListDescriptor::Copy(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<ListDescriptor*>(to);
  const auto* source = dynamic_cast<const ListDescriptor*>(from);
  if (target == nullptr || source == nullptr || !CopyHeader(to, from)) return false;
  CopyFields(*target, *source);
  return true;
}

void DeclareListDescriptorTypes() {
  TypeRecordRegistry* lists = GetListDescriptorClassDesc();
  if (lists == nullptr) return;
  // The root is declared first because the next two declarations name it as their parent.
  DeclareDescriptorType(lists, type_names::ListDescriptor, NoneTypeName,
                        {&CreateDefault<ListDescriptor>, &ListDescriptor::Copy});
  DeclareDescriptorType(lists, type_names::ScalarListDescriptor, type_names::ListDescriptor,
                        {&CreateDefault<ScalarListDescriptor>, &ScalarListDescriptor::Copy});
  DeclareDescriptorType(lists, type_names::WideListDescriptor, type_names::ListDescriptor,
                        {&CreateDefault<WideListDescriptor>, &WideListDescriptor::Copy});
}

}  // namespace engine
