#include "core/objects/models/named_value_list.h"

#include "core/objects/object_registries.h"

namespace engine {

namespace {
// The fewest bytes an entry takes: the name's length, the number and the
// text's length.
constexpr size_t kMinEntryBytes = 12;
}  // namespace

NamedValueEntry* NamedValueMap::Find(InternedString name) {
  for (NamedValueEntry& entry : items) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

NamedValueEntry* NamedValueMap::FindOrAdd(InternedString name) {
  if (NamedValueEntry* found = Find(name)) return found;
  items.push_back(NamedValueEntry{name, {}});
  return &items.back();
}

void ReadNodeField(const DocumentNode& node, NamedValueMap& field) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    NamedValueEntry* target = NodeMapTarget(field, table, i);
    if (target == nullptr) continue;
    ReadRecordNode(target->value, table.GetChildAt(i));
    DocumentFailureFlag() = false;
  }
}

void WriteNodeField(const NamedValueMap& field, DocumentNode& out) {
  DocumentTable table;
  for (const NamedValueEntry& entry : field.items) {
    DocumentNode value;
    WriteRecordNode(entry.value, value);
    MarkEmptyNodeMapName(entry.name, value);
    table.SetChild(entry.name.View(), static_cast<DocumentNode&&>(value));
  }
  out = table.ToNode();
}

void ReadMemberField(const MemberDocument* value, NamedValueMap& field) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  for (size_t i = 0; i < MemberDocument::GetSize(value); ++i) {
    const InternedString key = InternedString::FromText(TextRef(MemberDocument::GetMemberName(value, i)));
    NamedValueEntry* target = field.FindOrAdd(key);
    ReadRecordMember(target->value, MemberDocument::GetMemberValue(value, i));
    DocumentFailureFlag() = false;
  }
}

void WriteMemberField(const NamedValueMap& field, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const NamedValueEntry& entry : field.items) {
    MemberDocument value;
    WriteRecordMember(entry.value, value);
    MemberDocument::SetMember(&out, entry.name.View(), static_cast<MemberDocument&&>(value));
  }
}

void WriteTaggedField(const NamedValueMap& field, TaggedBinaryWriter& writer) {
  writer.WriteUInt(static_cast<uint32_t>(field.Count()));
  for (const NamedValueEntry& entry : field.items) {
    writer.WriteString(entry.name.View());
    WriteRecordTagged(entry.value, writer);
  }
}

bool ReadTaggedField(NamedValueMap& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  if (!TaggedCountFits(reader, count, kMinEntryBytes)) {
    return reader.Refuse("a value count is negative or exceeds the data");
  }
  field.items.resize(count);
  for (NamedValueEntry& entry : field.items) {
    EngineString name;
    if (!reader.ReadString(&name)) return false;
    entry.name = InternedString::FromText(name.GetView());
    if (!ReadRecordTaggedBody(entry.value, reader)) return false;
  }
  return !reader.Failed();
}

uint32_t NamedValueListDescriptor::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, ModelDescriptor::Tag());
  return tag;
}

bool NamedValueListDescriptor::CopyFrom(NamedValueListDescriptor* to, const NamedValueListDescriptor* from) {
  if (!ModelDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* NamedValueListDescriptor::GetTypeName() const { return type_names::NamedValueListDescriptor; }
bool NamedValueListDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::NamedValueListDescriptor, type_names::ModelDescriptor,
                              type_names::NamedDescriptor, type_names::TypedDescriptor, type_names::DescriptorBase});
}

void NamedValueListDescriptor::ReadNode(const DocumentNode& node) {
  ModelDescriptor::ReadNode(node);
  if (TakeDocumentFailure() || !node.HasValue()) return;
  ReadFieldsFromTable(*this, node.GetTable());
}

void NamedValueListDescriptor::WriteNode(DocumentNode& out) const {
  ModelDescriptor::WriteNode(out);
  DocumentTable table = out.GetTable();
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void NamedValueListDescriptor::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  ModelDescriptor::ReadMember(value);
  if (TakeDocumentFailure()) return;
  ReadFieldsFromObject(*this, value);
}

void NamedValueListDescriptor::WriteMember(MemberDocument& out) const {
  ModelDescriptor::WriteMember(out);
  WriteFieldsToObject(*this, out);
}

void NamedValueListDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  ModelDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool NamedValueListDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && ReadBinaryBody(reader);
}

bool NamedValueListDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  return ModelDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

}  // namespace engine
