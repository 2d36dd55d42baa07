/*
 * Copies the two record descriptors and carries them to and from document tables, member documents
 * and tagged binary. In the document forms the type name is written ahead of the fields, and
 * reading resolves the key from the type record instead of taking it from the document. The binary
 * form holds a tag and the fields, and its reader must follow the writer's order. The named-field
 * helpers do the document work, so a derived class can put its own fields in the same table or
 * object.
 */
#include "core/objects/typed_descriptor.h"

#include "core/objects/object_registries.h"

namespace engine {

// ---- TypedRecordDescriptor --------------------------------------------------------

bool TypedRecordDescriptor::CopyFrom(TypedRecordDescriptor* to, const TypedRecordDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  // The qualified name is needed: a plain CopyFrom would find this class's static function.
  return to->TypedDescriptor::CopyFrom(*from);
}

const TypeKey* TypedRecordDescriptor::DefaultTypeKey() const {
  // Null for a descriptor without a type record.
  return typeRecord != nullptr ? typeRecord->typeKey : nullptr;
}

const char* TypedRecordDescriptor::GetTypeName() const { return type_names::TypedDescriptor; }
// The names run from the class to its base, so a descriptor also answers to its base's name.
bool TypedRecordDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::TypedDescriptor, type_names::DescriptorBase});
}

// Nothing in the node is looked at; the key depends on the type record alone.
void TypedRecordDescriptor::ReadNode(const DocumentNode&) { ResolveTypeKey(); }

void TypedRecordDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  out = table.ToNode();
}

void TypedRecordDescriptor::ReadMember(const MemberDocument*) { ResolveTypeKey(); }

void TypedRecordDescriptor::WriteMember(MemberDocument& out) const { WriteRecordTypeMember(*this, out); }

void TypedRecordDescriptor::WriteBinary(TaggedBinaryWriter&) const {}

// Stored records carry no base part (the writer emits none), so the base
// read accepts its absence and only fails with the stream.
bool TypedRecordDescriptor::ReadBinary(TaggedBinaryReader& reader) { return FinishBinaryRead(!reader.Failed()); }

// ---- NamedDescriptor ------------------------------------------------------------

uint32_t& NamedDescriptor::TagCheck() {
  // Worked out at the first call and then shared by all descriptors of this class. The caller gets
  // a reference, so a change holds for every later read and write.
  static uint32_t tag = ChainRecordTag(OwnTag, NoRecordTag);
  return tag;
}

bool NamedDescriptor::CopyFrom(NamedDescriptor* to, const NamedDescriptor* from) {
  // The base goes first; when it fails, the named fields of the target are left as they were.
  if (!TypedRecordDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* NamedDescriptor::GetTypeName() const { return type_names::NamedDescriptor; }
bool NamedDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::NamedDescriptor, type_names::TypedDescriptor, type_names::DescriptorBase});
}

bool NamedDescriptor::ReadNamedFields(const DocumentTable& table) {
  // The key is resolved before the fields, so it is set even when a field fails.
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
  // A node without a value changes nothing, and the key is not resolved either.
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
  // ReadBinary takes the parts in this same order, so a change here needs the same change there.
  WriteRecordTag(writer, Tag());
  TypedRecordDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool NamedDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  // A wrong tag stops the read before any field is touched.
  return CheckRecordTag(reader, Tag()) && ReadBinaryUntagged(reader);
}

bool NamedDescriptor::ReadBinaryUntagged(TaggedBinaryReader& reader) {
  // The base read adds no bytes but tests the stream, so a stream that has already failed leaves
  // the fields alone.
  return TypedRecordDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

}  // namespace engine
