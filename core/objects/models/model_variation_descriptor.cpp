/*
 * Stores and loads the model variation descriptor in three forms: document nodes, member documents
 * and tagged binary. The two document forms hold the link mode as text and go through the shared
 * text table, while binary holds its number. In each form the base class reads its part before
 * this class reads its own fields. The declaration at the end registers the type, and
 * NewModelVariationDescriptor depends on it for the type record.
 */
#include "core/objects/models/model_variation_descriptor.h"

#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "engine/document/document_fields.h"

namespace engine {

namespace {

// The position of a text is the mode's number, so "NoLinkGroup" at index 2 reads as 2; reordering
// the entries would change the meaning of stored texts and numbers.
constexpr const char* kModeTexts[] = {"BuildLinkGroup", "BuildLinkGroupFlagged", "NoLinkGroup"};
// Must equal the length of kModeTexts, since both the search and the range check in
// VariationModeText rely on it to stay inside the array.
constexpr int32_t kTextCount = 3;

void MatchModeText(std::string_view text, VariationModeField& field) {
  if (text.empty()) return;
  for (int32_t i = 0; i < kTextCount; ++i) {
    if (text == kModeTexts[i]) {
      field.value = i;
      return;
    }
  }
}

DescriptorBase* CreateDefault() { return new ModelVariationDescriptor(); }
bool Copy(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<ModelVariationDescriptor*>(to);
  auto* source = dynamic_cast<const ModelVariationDescriptor*>(from);
  return target != nullptr && source != nullptr && ModelVariationDescriptor::CopyFrom(target, source);
}

}  // namespace

const char* VariationModeText(int32_t mode) { return mode >= 0 && mode < kTextCount ? kModeTexts[mode] : nullptr; }

void ReadNodeField(const DocumentNode& node, VariationModeField& field) {
  if (node.HasValue()) MatchModeText(node.GetString().View(), field);
}
void WriteNodeField(const VariationModeField& field, DocumentNode& out) {
  // Mode 1 writes "BuildLinkGroupFlagged", and mode 3 leaves `out` as the caller passed it.
  // Another number, such as 7, writes an empty text, which MatchModeText skips on reading, so the
  // reader keeps the value it had.
  const char* text = VariationModeText(field.value);
  if (text != nullptr) {
    out = DocumentNode::FromString(text);
  } else if (field.value != static_cast<int32_t>(VariationMode::None)) {
    out = DocumentNode::FromString("");
  }
}
void ReadMemberField(const MemberDocument* value, VariationModeField& field) {
  if (MemberDocument::GetType(value) == MemberType::String) MatchModeText(MemberDocument::GetStringView(value), field);
}
void WriteMemberField(const VariationModeField& field, MemberDocument& out) {
  const char* text = VariationModeText(field.value);
  if (text != nullptr) {
    out = MemberDocument::FromString(text);
  } else if (field.value == static_cast<int32_t>(VariationMode::None)) {
    // Unlike the node form, mode 3 does assign `out` here, replacing whatever it held with a new
    // value.
    out = MemberDocument::NewValue();
  } else {
    out = MemberDocument::FromString("");
  }
}
void WriteTaggedField(const VariationModeField& field, TaggedBinaryWriter& writer) {
  writer.WriteTag(VariationModeField::EnumTag);
  writer.WriteInt(field.value);
  writer.WriteInt(0);
}
bool ReadTaggedField(VariationModeField& field, TaggedBinaryReader& reader) {
  if (!CheckRecordTag(reader, VariationModeField::EnumTag)) return false;
  int32_t words[2] = {};
  // The second word is read only to move past the zero that WriteTaggedField adds; the field
  // changes only after both reads succeed.
  if (!reader.ReadInt(&words[0]) || !reader.ReadInt(&words[1])) return false;
  field.value = words[0];
  return true;
}

ModelVariationDescriptor::~ModelVariationDescriptor() = default;

bool ModelVariationDescriptor::CopyFrom(ModelVariationDescriptor* to, const ModelVariationDescriptor* from) {
  if (!TypedRecordDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* ModelVariationDescriptor::GetTypeName() const { return type_names::ModelVariationDescriptor; }
bool ModelVariationDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {type_names::ModelVariationDescriptor, type_names::TypedDescriptor,
                              type_names::DescriptorBase});
}

void ModelVariationDescriptor::ReadNode(const DocumentNode& node) {
  TypedRecordDescriptor::ReadNode(node);
  // If the base read failed or the node has no value, this class's own fields keep their earlier
  // contents.
  if (TakeDocumentFailure() || !node.HasValue()) return;
  ReadFieldsFromTable(*this, node.GetTable());
}

void ModelVariationDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void ModelVariationDescriptor::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  TypedRecordDescriptor::ReadMember(value);
  if (TakeDocumentFailure()) return;
  ReadFieldsFromObject(*this, value);
}

void ModelVariationDescriptor::WriteMember(MemberDocument& out) const {
  // The base fills `out` first and this class then adds its fields to the same value, so the order
  // matters.
  TypedRecordDescriptor::WriteMember(out);
  WriteFieldsToObject(*this, out);
}

void ModelVariationDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag);
  TypedRecordDescriptor::WriteBinary(writer);
  writer.WriteString(variationName.View());
  writer.WriteBool(hideUnselected);
  // The mode takes one word after its tag here, with no trailing zero as in WriteTaggedField, so
  // ReadBinaryBody reads it directly instead of calling ReadTaggedField.
  writer.WriteTag(VariationModeField::EnumTag);
  writer.WriteTag(static_cast<uint32_t>(linkMode.value));
}

bool ModelVariationDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag) && ReadBinaryBody(reader);
}

bool ModelVariationDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  if (!TypedRecordDescriptor::ReadBinary(reader)) return false;
  // Reads must follow the order of WriteBinary. A failure further down returns false with the name
  // and flag already overwritten, so a failed read can leave the descriptor partly changed.
  if (!reader.ReadString(&variationName) || !reader.ReadBool(&hideUnselected)) return false;
  if (!CheckRecordTag(reader, VariationModeField::EnumTag)) return false;
  int32_t mode = 0;
  if (!reader.ReadInt(&mode)) return false;
  linkMode.value = mode;
  return true;
}

const PropertyDesc* DeclareModelVariationDescriptorType(PartFactory createPart) {
  PropertyDesc* type = DeclarePartType(nullptr, type_names::ModelVariationDescriptor, "objects",
                                       {&CreateDefault, &Copy, createPart, GetModelVariationTypeKey(),
                                        GetModuleTypeKey()});
  // A declaration made before the part class registered takes its factory now.
  if (type != nullptr && type->createPart == nullptr) type->createPart = createPart;
  // Runs on each call, including the one NewModelVariationDescriptor makes, and is skipped when
  // the record has no default descriptor.
  if (type != nullptr && type->defaultDescriptor) {
    type->defaultDescriptor.GetAs<ModelVariationDescriptor>()->ResolveTypeKey();
  }
  return type;
}

ModelVariationDescriptor* NewModelVariationDescriptor() {
  const PropertyDesc* type = DeclareModelVariationDescriptorType();
  if (type == nullptr) return nullptr;
  auto* descriptor = new ModelVariationDescriptor();
  descriptor->typeRecord = type;
  descriptor->ResolveTypeKey();
  return descriptor;
}

}  // namespace engine
