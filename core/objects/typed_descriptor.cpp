#include "core/objects/typed_descriptor.h"

#include "core/objects/object_registries.h"

namespace engine {

// ---- TypedDescriptor ------------------------------------------------------------

bool TypedDescriptor::CopyFrom(TypedDescriptor* to, const TypedDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  const bool complete = DescriptorBase::CopyFrom(to, from);
  if (to != from) to->typeKey = from->typeKey;
  return complete;
}

void TypedDescriptor::ResolveTypeKey() {
  if (typeRecord != nullptr && typeRecord->typeKey != nullptr) typeKey = *typeRecord->typeKey;
}

const char* TypedDescriptor::GetTypeName() const { return type_names::TypedDescriptor; }
bool TypedDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::TypedDescriptor, type_names::DescriptorBase});
}

void TypedDescriptor::ReadNode(const DocumentNode&) { ResolveTypeKey(); }

void TypedDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  out = table.ToNode();
}

void TypedDescriptor::ReadMember(const MemberDocument*) { ResolveTypeKey(); }

void TypedDescriptor::WriteMember(MemberDocument& out) const { WriteRecordTypeMember(*this, out); }

void TypedDescriptor::WriteBinary(TaggedBinaryWriter&) const {}

bool TypedDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  ResolveTypeKey();
  return !reader.Failed();
}

// ---- NamedDescriptor ------------------------------------------------------------

uint32_t NamedDescriptor::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, NoRecordTag);
  return tag;
}

bool NamedDescriptor::CopyFrom(NamedDescriptor* to, const NamedDescriptor* from) {
  if (!TypedDescriptor::CopyFrom(to, from)) return false;
  to->label = from->label;
  to->note = from->note;
  to->flag = from->flag;
  return true;
}

const char* NamedDescriptor::GetTypeName() const { return type_names::NamedDescriptor; }
bool NamedDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::NamedDescriptor, type_names::TypedDescriptor, type_names::DescriptorBase});
}

bool NamedDescriptor::ReadNamedFields(const DocumentTable& table) {
  ResolveTypeKey();
  return ReadFieldsFromTable(*this, table);
}

void NamedDescriptor::WriteNamedFields(DocumentTable& table) const {
  WriteRecordTypeNode(*this, table);
  WriteFieldsToTable(*this, table);
}

bool NamedDescriptor::ReadNamedFields(const MemberDocument* value) {
  ResolveTypeKey();
  return ReadFieldsFromObject(*this, value);
}

void NamedDescriptor::WriteNamedFields(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteFieldsToObject(*this, out);
}

void NamedDescriptor::ReadNode(const DocumentNode& node) {
  if (node.HasValue()) ReadNamedFields(node.GetTable());
}

void NamedDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteNamedFields(table);
  out = table.ToNode();
}

void NamedDescriptor::ReadMember(const MemberDocument* value) { ReadNamedFields(value); }

void NamedDescriptor::WriteMember(MemberDocument& out) const { WriteNamedFields(out); }

void NamedDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  TypedDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool NamedDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && TypedDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

}  // namespace engine
