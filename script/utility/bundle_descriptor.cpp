#include "script/utility/bundle_descriptor.h"

#include <new>

#include "core/objects/descriptor_refs.h"
#include "engine/document/document_fields.h"

namespace script {

using namespace engine;

namespace {

constexpr uint32_t kTextWord = ElementWordOf<EngineString>();
// Every text takes at least its 4-byte length.
constexpr int64_t kMinTextBytes = 4;

EngineString& Text(const EngineArray& texts, int32_t index) { return ArrayAt<EngineString>(texts, index); }

// ---- texts in the two documents ----------------------------------------------------

void ReadTextsNode(const DocumentNode& node, ScriptBundleDescriptor& bundle) {
  if (!node.HasValue()) return;
  if (!IsArrayNode(node)) {
    RaiseDocumentFailure();
    return;
  }
  const DocumentArray array = node.GetArray();
  if (!bundle.ResizeTexts(array.GetCount())) {
    RaiseDocumentFailure();
    return;
  }
  for (int32_t i = 0; i < bundle.texts.count; ++i) ReadNodeField(array.GetElement(i), Text(bundle.texts, i));
}

void WriteTextsNode(const EngineArray& texts, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (int32_t i = 0; i < texts.count; ++i) {
    DocumentNode element;
    WriteNodeField(Text(texts, i), element);
    array.Append(static_cast<DocumentNode&&>(element));
  }
  out = array.ToNode();
}

void ReadTextsMember(const MemberDocument* value, ScriptBundleDescriptor& bundle) {
  if (MemberDocument::GetType(value) != MemberType::Array) {
    RaiseDocumentFailure();
    return;
  }
  const size_t size = MemberDocument::GetSize(value);
  if (size > static_cast<size_t>(INT32_MAX) || !bundle.ResizeTexts(static_cast<int32_t>(size))) {
    RaiseDocumentFailure();
    return;
  }
  for (int32_t i = 0; i < bundle.texts.count; ++i) {
    ReadMemberField(MemberDocument::GetElement(value, static_cast<size_t>(i)), Text(bundle.texts, i));
  }
}

void WriteTextsMember(const EngineArray& texts, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (int32_t i = 0; i < texts.count; ++i) {
    MemberDocument element;
    WriteMemberField(Text(texts, i), element);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(element));
  }
}

}  // namespace

ScriptBundleDescriptor::~ScriptBundleDescriptor() {
  FreeDescriptorRefArray(components);
  ResizeTexts(0);
  texts.Free(kTextWord);
}

const EngineString& ScriptBundleDescriptor::TextAt(int32_t index) const { return Text(texts, index); }

bool ScriptBundleDescriptor::ResizeTexts(int32_t count) {
  if (count < 0) return false;
  if (count > texts.capacity && !texts.Reserve(count, kTextWord)) return false;
  for (int32_t i = count; i < texts.count; ++i) Text(texts, i).~EngineString();
  for (int32_t i = texts.count; i < count; ++i) ::new (&Text(texts, i)) EngineString();
  texts.count = count;
  return true;
}

// ---- node tree ---------------------------------------------------------------------------

void ScriptBundleDescriptor::ReadNodeTree(const DocumentNode& node) {
  if (!node.HasValue()) return;
  const DocumentTable table = node.GetTable();
  // The base record has no stored fields; then the three members in order,
  // the first failure ending the read.
  ReadNodeField(table.GetChild(std::string_view(kBundleNameKey)), name);
  if (!TakeDocumentFailure()) {
    ReadDescriptorRefList(table.GetChild(std::string_view(kBundleComponentsKey)), components);
    if (!TakeDocumentFailure()) ReadTextsNode(table.GetChild(std::string_view(kBundleTextsKey)), *this);
  }
  DocumentFailureFlag() = false;
}

void ScriptBundleDescriptor::WriteNodeTree(DocumentNode& out) const {
  DocumentTable table;
  DocumentNode nameNode, componentsNode, textsNode;
  WriteNodeField(name, nameNode);
  table.SetChild(std::string_view(kBundleNameKey), static_cast<DocumentNode&&>(nameNode));
  WriteDescriptorRefList(components, componentsNode);
  table.SetChild(std::string_view(kBundleComponentsKey), static_cast<DocumentNode&&>(componentsNode));
  WriteTextsNode(texts, textsNode);
  table.SetChild(std::string_view(kBundleTextsKey), static_cast<DocumentNode&&>(textsNode));
  out = table.ToNode();
}

// ---- member document -------------------------------------------------------------------

void ScriptBundleDescriptor::ReadMembers(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  const MemberDocument* member = MemberDocument::GetMember(value, kBundleNameKey);
  if (IsPresentMember(member)) ReadMemberField(member, name);
  if (!TakeDocumentFailure()) {
    member = MemberDocument::GetMember(value, kBundleComponentsKey);
    if (IsPresentMember(member)) ReadDescriptorRefArray(member, components);
    if (!TakeDocumentFailure()) {
      member = MemberDocument::GetMember(value, kBundleTextsKey);
      if (IsPresentMember(member)) ReadTextsMember(member, *this);
    }
  }
  DocumentFailureFlag() = false;
}

void ScriptBundleDescriptor::WriteMembers(MemberDocument& out) const {
  out = MemberDocument::NewObject();
  MemberDocument nameMember, componentsMember, textsMember;
  WriteMemberField(name, nameMember);
  MemberDocument::SetMember(&out, kBundleNameKey, static_cast<MemberDocument&&>(nameMember));
  WriteDescriptorRefArray(components, componentsMember);
  MemberDocument::SetMember(&out, kBundleComponentsKey, static_cast<MemberDocument&&>(componentsMember));
  WriteTextsMember(texts, textsMember);
  MemberDocument::SetMember(&out, kBundleTextsKey, static_cast<MemberDocument&&>(textsMember));
}

// ---- tagged binary -------------------------------------------------------------------------

bool ScriptBundleDescriptor::CheckTypeHash(TaggedBinaryReader& reader) {
  static const uint32_t hash = TypeHash ^ 0u;
  if (hash == 0xffffffffu) return true;
  uint32_t tag = 0xffffffffu;
  return reader.ReadTag(&tag) && tag == hash;
}

void ScriptBundleDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(TypeHash);
  writer.WriteString(name.View());
  WriteDescriptorRefArrayBinary(components, writer);
  writer.WriteUInt(static_cast<uint32_t>(texts.count));
  for (int32_t i = 0; i < texts.count; ++i) writer.WriteString(Text(texts, i).View());
}

bool ScriptBundleDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckTypeHash(reader) && ReadBinaryBody(reader);
}

bool ScriptBundleDescriptor::ReadBinaryBody(TaggedBinaryReader& reader) {
  if (!reader.ReadString(&name)) return false;
  if (!ReadDescriptorRefArrayBinary(components, reader)) return false;
  uint32_t count = 0;
  if (!reader.ReadUInt(&count)) return false;
  if (!TaggedCountFits(reader, count, kMinTextBytes)) return reader.Refuse("a text count exceeds the data");
  if (!ResizeTexts(static_cast<int32_t>(count))) return reader.Refuse("out of memory");
  for (int32_t i = 0; i < texts.count; ++i) {
    if (!reader.ReadString(&Text(texts, i))) return false;
  }
  return true;
}

}  // namespace script
