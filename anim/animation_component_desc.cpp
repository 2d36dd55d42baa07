/*
 * Builds, copies, reads, writes and registers one descriptor type that holds an asset name, four
 * integers, a flag and a list of layers. The same values travel through three forms: document
 * nodes, member documents and a tagged binary stream. The first two find values by key, while the
 * binary form relies on order alone, so its writer and reader must change together. Registration
 * hands out the create and copy functions as callables, so a descriptor can be made and copied
 * through its base type.
 */
#include "anim/animation_component_desc.h"

#include <new>

#include "core/objects/record_io.h"
#include "engine/document/document_fields.h"

namespace engine {

namespace {

// u32 tag, u32 length, float.
constexpr int64_t MinLayerBytes = 12;

// The readers call this after each field, and a true result ends the read there. Fields already
// read keep their new values, and later ones keep what they held before.
bool Stop() { return TakeDocumentFailure(); }

}  // namespace

AnimationComponentDesc* AnimationComponentDesc::Create() {
  AnimationComponentDesc* desc = nullptr;
  try {
    desc = new AnimationComponentDesc();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The nothrow form reports lack of memory as null, so the check below can free the half-built
  // descriptor first.
  desc->source = new (std::nothrow) AnimationNameRef();
  if (desc->source == nullptr) {
    // A copy or a read would go through the missing reference.
    delete desc;
    return nullptr;
  }
  return desc;
}

// Create also gets here with a null source when the second allocation fails; deleting null does
// nothing.
AnimationComponentDesc::~AnimationComponentDesc() { delete source; }

void AnimationComponentDesc::CopyFrom(AnimationComponentDesc* to, const AnimationComponentDesc* from) {
  if (to == nullptr || from == nullptr || to == from) return;
  to->typeRecord = from->typeRecord;
  to->headerIndex = from->headerIndex;
  // Copies the name through the pointer. Copying the pointer itself would make both descriptors
  // own one reference and delete it twice.
  to->source->name = from->source->name;
  to->arenaSize = from->arenaSize;
  to->definitionLimitA = from->definitionLimitA;
  to->definitionLimitB = from->definitionLimitB;
  to->allocatorOption = from->allocatorOption;
  to->optionFlag = from->optionFlag;
  to->layerThresholds = from->layerThresholds;
}

bool AnimationComponentDesc::CopyRecord(RecordDescriptor* to, const RecordDescriptor* from) {
  // A null pointer or a descriptor of another type casts to null, so both cases return false with
  // the target unchanged.
  auto* target = dynamic_cast<AnimationComponentDesc*>(to);
  const auto* source = dynamic_cast<const AnimationComponentDesc*>(from);
  if (target == nullptr || source == nullptr) return false;
  CopyFrom(target, source);
  return true;
}

void AnimationComponentDesc::ReadNode(const DocumentNode& node) {
  const DocumentTable table = node.GetTable();
  ReadNamedRefNode(*source, anim_text::Asset, table);
  if (Stop()) return;
  // The two arrays are paired by index: i = 1 reads "definitionLimitA" into definitionLimitA. A
  // new integer needs an entry at the same position in both, and a higher loop bound.
  int32_t* ints[] = {&arenaSize, &definitionLimitA, &definitionLimitB, &allocatorOption};
  const char* keys[] = {anim_text::ArenaSize, anim_text::LimitA, anim_text::LimitB, anim_text::AllocatorOption};
  for (int32_t i = 0; i < 4; ++i) {
    ReadNodeField(table.GetChild(keys[i]), *ints[i]);
    if (Stop()) return;
  }
  ReadNodeField(table.GetChild(anim_text::OptionFlag), optionFlag);
  if (Stop()) return;
  ReadNamedFloatsNode(layerThresholds, table.GetChild(anim_text::Layers));
  // No field is left to skip, so the result is dropped.
  Stop();
}

void AnimationComponentDesc::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  DocumentNode asset;
  WriteNamedRefNode(*source, asset);
  table.SetChild(anim_text::Asset, std::move(asset));
  table.SetChild(anim_text::ArenaSize, DocumentNode::FromInt(arenaSize));
  table.SetChild(anim_text::LimitA, DocumentNode::FromInt(definitionLimitA));
  table.SetChild(anim_text::LimitB, DocumentNode::FromInt(definitionLimitB));
  table.SetChild(anim_text::AllocatorOption, DocumentNode::FromInt(allocatorOption));
  table.SetChild(anim_text::OptionFlag, DocumentNode::FromBool(optionFlag));
  DocumentNode layers;
  WriteNamedFloatsNode(layerThresholds, layers);
  table.SetChild(anim_text::Layers, std::move(layers));
  // The output is assigned only here, once the local table is complete.
  out = table.ToNode();
}

DocumentTable AnimationComponentDesc::ToTable() const {
  DocumentNode node;
  WriteNode(node);
  return node.GetTable();
}

void AnimationComponentDesc::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  // An asset name of another type is passed over; the other fields are
  // still read.
  ReadNamedRefMember(MemberDocument::GetMember(value, anim_text::Asset), *source);
  if (Stop()) return;
  // Same pairing by index as in ReadNode; keep the two lists in step.
  int32_t* ints[] = {&arenaSize, &definitionLimitA, &definitionLimitB, &allocatorOption};
  const char* keys[] = {anim_text::ArenaSize, anim_text::LimitA, anim_text::LimitB, anim_text::AllocatorOption};
  for (int32_t i = 0; i < 4; ++i) {
    ReadPresentMember(value, keys[i], *ints[i]);
    if (Stop()) return;
  }
  ReadPresentMember(value, anim_text::OptionFlag, optionFlag);
  if (Stop()) return;
  ReadNamedFloatsMember(MemberDocument::GetMember(value, anim_text::Layers), layerThresholds);
  Stop();
}

void AnimationComponentDesc::WriteMember(MemberDocument& out) const {
  // Unlike the node form, this form also records the descriptor's type.
  WriteRecordTypeMember(*this, out);
  MemberDocument asset;
  WriteNamedRefMember(*source, asset);
  MemberDocument::SetMember(&out, anim_text::Asset, std::move(asset));
  MemberDocument::SetMember(&out, anim_text::ArenaSize, MemberDocument::FromInt(arenaSize));
  MemberDocument::SetMember(&out, anim_text::LimitA, MemberDocument::FromInt(definitionLimitA));
  MemberDocument::SetMember(&out, anim_text::LimitB, MemberDocument::FromInt(definitionLimitB));
  MemberDocument::SetMember(&out, anim_text::AllocatorOption, MemberDocument::FromInt(allocatorOption));
  MemberDocument::SetMember(&out, anim_text::OptionFlag, MemberDocument::FromBool(optionFlag));
  MemberDocument layers;
  WriteNamedFloatsMember(layerThresholds, layers);
  MemberDocument::SetMember(&out, anim_text::Layers, std::move(layers));
}

// The order here is the format: ReadBinaryBody reads the values back by position, with no keys to
// match them.
void AnimationComponentDesc::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(AnimationComponentDescTag);
  WriteNamedRefBinary(*source, writer);
  writer.WriteInt(arenaSize);
  writer.WriteInt(definitionLimitA);
  writer.WriteInt(definitionLimitB);
  writer.WriteInt(allocatorOption);
  writer.WriteBool(optionFlag);
  WriteNamedFloatsBinary(layerThresholds, writer);
}

bool AnimationComponentDesc::ReadBinary(TaggedBinaryReader& reader) {
  // Another tag ends the read before any field changes.
  if (!NextTagIs(reader, AnimationComponentDescTag)) return false;
  return ReadBinaryBody(reader);
}

bool AnimationComponentDesc::ReadBinaryBody(TaggedBinaryReader& reader) {
  if (!ReadNamedRefBinary(*source, reader)) return false;
  reader.ReadInt(&arenaSize);
  reader.ReadInt(&definitionLimitA);
  reader.ReadInt(&definitionLimitB);
  reader.ReadInt(&allocatorOption);
  reader.ReadBool(&optionFlag);
  uint32_t count = 0;
  if (!reader.ReadLength(&count)) return false;
  // The count comes from the stream, so it is checked before it sizes the array. Three layers, for
  // example, need at least 3 * 12 = 36 bytes, even with empty names. Without this check, a corrupt
  // count could make resize request memory for billions of entries.
  if (!TaggedCountFits(reader, count, MinLayerBytes)) {
    reader.Refuse("layer count beyond the data");
    return false;
  }
  // A count of 0 empties the array and skips the loop, so layers from an earlier read do not
  // remain.
  layerThresholds.resize(count);
  for (NamedFloat& layer : layerThresholds) {
    if (!ReadNamedFloatBinary(layer, reader)) return false;
  }
  // The integer and flag reads above are not checked one by one; a failure in them is reported
  // here through the reader's state.
  return !reader.Failed();
}

// Fills in a type record that already exists, whereas RegisterAnimationComponentDesc declares one.
// Both must name the same pair of functions.
void SetAnimationComponentDescOps(MemberDesc* member) {
  if (member == nullptr) return;
  member->create = &AnimationComponentDesc::CreateRecord;
  member->copy = &AnimationComponentDesc::CopyRecord;
}

MemberDesc* RegisterAnimationComponentDesc(TypeRecordRegistry* registry, std::string_view name,
                                           std::string_view category) {
  RecordTypeInfo info;
  info.create = &AnimationComponentDesc::CreateRecord;
  info.copy = &AnimationComponentDesc::CopyRecord;
  return DeclareDescriptorType(registry, name, category, info);
}

MemberDesc* RegisterAnimationComponentDescDefault(TypeRecordRegistry* registry) {
  return RegisterAnimationComponentDesc(registry, AnimationComponentDesc::TypeName, AnimationComponentDesc::Category);
}

}  // namespace engine
