/*
 * Serialises the model descriptor as a layer on top of its named base, in node, member and tagged
 * binary form. Reading and writing handle the base part first and then walk the descriptor's own
 * fields, and a base read that fails stops the rest. The free functions at the top give the linked
 * descriptor reference the same three formats, so the field walk can treat it like other fields.
 */
#include "core/objects/models/model_descriptor.h"

#include "core/objects/descriptor_refs.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"

namespace engine {

// ---- the linked descriptor -----------------------------------------------------

namespace {
constexpr const char* kLinkedKey = "linkedDescriptor";
}  // namespace

void ReadNodeField(const DocumentNode& node, LinkedDescriptorField& field) {
  ReadSingleDescriptorRef(node, kLinkedKey, field.ref);
}
void WriteNodeField(const LinkedDescriptorField& field, DocumentNode& out) { WriteDescriptorRefNode(field.ref, out); }
void ReadMemberField(const MemberDocument* value, LinkedDescriptorField& field) {
  // Creating the linked record can lead to further nested records, so the guard bounds the
  // recursion. Past the limit the document is marked as failed and the reference stays as it was.
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    RaiseDocumentFailure();
    return;
  }
  field.ref = CreateObjectFromMemberDocument(GetSingleTypeRegistry(), value, RecordOf(field.ref));
}
void WriteMemberField(const LinkedDescriptorField& field, MemberDocument& out) {
  WriteDescriptorRefMember(field.ref, out);
}
void WriteTaggedField(const LinkedDescriptorField& field, TaggedBinaryWriter& writer) {
  WriteDescriptorRefBinary(writer, field.ref);
}
bool ReadTaggedField(LinkedDescriptorField& field, TaggedBinaryReader& reader) {
  field.ref = ReadDescriptorRefBinary(GetSingleTypeRegistry(), reader);
  // Success is judged by the reader's state, not by the reference, so a null result alone does not
  // fail the read.
  return !reader.Failed();
}

// ---- ModelDescriptor ------------------------------------------------------------

ModelDescriptor::~ModelDescriptor() = default;

uint32_t ModelDescriptor::Tag() {
  // Worked out on the first call and kept; the language makes this initialisation thread-safe.
  static const uint32_t tag = ChainRecordTag(OwnTag, NamedDescriptor::Tag());
  return tag;
}

bool ModelDescriptor::CopyFrom(ModelDescriptor* to, const ModelDescriptor* from) {
  // The base copy runs first, and if it fails none of the own fields are copied.
  if (!NamedDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* ModelDescriptor::GetTypeName() const { return type_names::ModelDescriptor; }
bool ModelDescriptor::IsTypeNamed(std::string_view name) const {
  // The ancestors are listed by hand, so a change in the base chain must be repeated here.
  return IsNameInChain(name, {type_names::ModelDescriptor, type_names::NamedDescriptor, type_names::TypedDescriptor,
                              type_names::DescriptorBase});
}

void ModelDescriptor::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  if (ReadNamedFields(table)) ReadFieldsFromTable(*this, table);
}

void ModelDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteNamedFields(table);
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void ModelDescriptor::ReadMember(const MemberDocument* value) {
  // An absent member leaves the descriptor's current values in place.
  if (!IsPresentMember(value)) return;
  if (ReadNamedFields(value)) ReadFieldsFromObject(*this, value);
}

void ModelDescriptor::WriteMember(MemberDocument& out) const {
  // Replaces whatever the output held, so this must come before both groups of fields are added.
  out = MemberDocument::NewObject();
  WriteNamedFields(out);
  WriteFieldsToObject(*this, out);
}

void ModelDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  // The class-qualified call bypasses virtual dispatch; a plain WriteBinary would call this method
  // again without end. The base record sits between this tag and the own fields, and ReadBinary
  // expects that order.
  NamedDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool ModelDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && ReadBinaryBody(reader);
}

// Split from ReadBinary for callers that have already consumed the tag. The own fields are read
// only after the base record has been read successfully.
bool ModelDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  return NamedDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

}  // namespace engine
