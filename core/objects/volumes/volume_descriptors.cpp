/*
 * Copies volume settings between descriptors and carries them through three forms: a node tree, a
 * member document and a tagged binary stream. Each class handles its base part and then its own
 * fields, whose names and order come from the Fields walk in the header, so readers and writers
 * share one list. A base part that fails ends the read or copy before the derived fields, with the
 * toggle's node form as the exception. In the binary form the order of calls is the layout, so a
 * read has to mirror its write.
 */
#include "core/objects/volumes/volume_descriptors.h"

#include "core/objects/object_registries.h"

namespace engine {

// ---- VolumeDescriptor -------------------------------------------------------------

VolumeDescriptor::~VolumeDescriptor() = default;

// Worked out on the first call and then kept. A changed tag in the base class changes this one
// too, and with it which binary records ReadBinary accepts.
uint32_t VolumeDescriptor::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, NamedDescriptor::Tag());
  return tag;
}

bool VolumeDescriptor::CopyFrom(VolumeDescriptor* to, const VolumeDescriptor* from) {
  // A refused base copy leaves the volume fields of the target as they were.
  if (!NamedDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* VolumeDescriptor::GetTypeName() const { return type_names::VolumeDescriptor; }
bool VolumeDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::VolumeDescriptor, type_names::NamedDescriptor, type_names::TypedDescriptor,
                              type_names::DescriptorBase});
}

bool VolumeDescriptor::ReadVolumeFields(const DocumentTable& table) {
  return ReadNamedFields(table) && ReadFieldsFromTable(*this, table);
}
void VolumeDescriptor::WriteVolumeFields(DocumentTable& table) const {
  WriteNamedFields(table);
  WriteFieldsToTable(*this, table);
}
bool VolumeDescriptor::ReadVolumeFields(const MemberDocument* value) {
  return ReadNamedFields(value) && ReadFieldsFromObject(*this, value);
}
void VolumeDescriptor::WriteVolumeFields(MemberDocument& out) const {
  WriteNamedFields(out);
  WriteFieldsToObject(*this, out);
}

void VolumeDescriptor::ReadNode(const DocumentNode& node) {
  // A node without a value changes nothing, so the defaults or earlier values stay.
  if (node.HasValue()) ReadVolumeFields(node.GetTable());
}

void VolumeDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteVolumeFields(table);
  // The table starts empty and replaces whatever out held, unlike WriteMember, which adds to an
  // existing object.
  out = table.ToNode();
}

void VolumeDescriptor::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value)) ReadVolumeFields(value);
}

// An object value the caller already holds keeps its other members; only an
// absent or non-object value is replaced by a new object.
void VolumeDescriptor::WriteMember(MemberDocument& out) const {
  WriteVolumeFields(out);
}

void VolumeDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  // The base writes its complete record here, so a volume's stream opens with its own tag, then
  // the named part, then the fields.
  NamedDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool VolumeDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && ReadBinaryBody(reader);
}

bool VolumeDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  return NamedDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

// ---- ParameterVolumeDescriptor ------------------------------------------------------

uint32_t ParameterVolumeDescriptor::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, VolumeDescriptor::Tag());
  return tag;
}

bool ParameterVolumeDescriptor::CopyFrom(ParameterVolumeDescriptor* to, const ParameterVolumeDescriptor* from) {
  if (!VolumeDescriptor::CopyFrom(to, from)) return false;
  // The static type picks this class's Fields, which hides the base's, so just the parameters are
  // copied here; the base call above has done the rest.
  CopyFields(*to, *from);
  return true;
}

const char* ParameterVolumeDescriptor::GetTypeName() const { return type_names::ParameterVolumeDescriptor; }
bool ParameterVolumeDescriptor::IsTypeNamed(std::string_view name) const {
  return name == type_names::ParameterVolumeDescriptor || VolumeDescriptor::IsTypeNamed(name);
}

void ParameterVolumeDescriptor::ReadNode(const DocumentNode& node) { ReadDerivedNode(*this, node); }

void ParameterVolumeDescriptor::WriteNode(DocumentNode& out) const { WriteDerivedNode(*this, out); }

void ParameterVolumeDescriptor::ReadMember(const MemberDocument* value) { ReadDerivedMember(*this, value); }

void ParameterVolumeDescriptor::WriteMember(MemberDocument& out) const { WriteDerivedMember(*this, out); }

void ParameterVolumeDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  VolumeDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool ParameterVolumeDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && VolumeDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

// ---- ToggleVolumeDescriptor ---------------------------------------------------------

bool ToggleVolumeDescriptor::CopyFrom(ToggleVolumeDescriptor* to, const ToggleVolumeDescriptor* from) {
  if (!VolumeDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* ToggleVolumeDescriptor::GetTypeName() const { return type_names::ToggleVolumeDescriptor; }
bool ToggleVolumeDescriptor::IsTypeNamed(std::string_view name) const {
  return name == type_names::ToggleVolumeDescriptor || VolumeDescriptor::IsTypeNamed(name);
}

// The flag is read before the volume part, so a failing volume field
// leaves it read.
void ToggleVolumeDescriptor::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  // The current value is the fallback, so a table without the key keeps the flag.
  followOwnerEnabled = table.GetBool("followOwnerEnabled", followOwnerEnabled);
  ReadVolumeFields(table);
}

void ToggleVolumeDescriptor::WriteNode(DocumentNode& out) const { WriteDerivedNode(*this, out); }

void ToggleVolumeDescriptor::ReadMember(const MemberDocument* value) { ReadDerivedMember(*this, value); }

void ToggleVolumeDescriptor::WriteMember(MemberDocument& out) const { WriteDerivedMember(*this, out); }

void ToggleVolumeDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  // No tag of its own goes out, so the stream starts with the volume tag and can't be told from a
  // plain volume record by it; the reader has to know the type beforehand.
  VolumeDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool ToggleVolumeDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return VolumeDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

}  // namespace engine
