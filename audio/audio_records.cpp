/*
 * Moves the named-parameter lists and the audio descriptors between memory and three forms:
 * document nodes, member documents and the tagged binary stream. One set of templates serves both
 * element types, and thin overloads at the end of that part pick the template by list type. The
 * component descriptors then handle their base class first and their own fields second, in
 * reading, writing and copying alike. In the stream that order is the format itself, so each write
 * and its read must change together. The document readers skip or default a bad entry and go on,
 * whereas the stream readers stop at the first failure.
 */
#include "audio/audio_records.h"

#include "engine/document/document_fields.h"

namespace engine {

namespace {

constexpr const char* kNameKey = "name";
constexpr const char* kBaseKey = "base";

// The element's values from a node: a quad as a record, a pair through the
// quad's first and third keys (the pair's own keys).
template <class E>
void ReadElementValues(const DocumentNode& node, E& element) {
  ReadFromNode(node, element.values);
}

// Merges the table into the list: elements already there stay, and an entry with a known name only
// updates its element. With wind = {valueA 0.5, fadeA 2} followed by rain = {base wind, valueA
// 0.8}, rain starts as 0.5, 2, 1, 1 and ends as 0.8, 2, 1, 1.
template <class E>
void ReadListNode(const DocumentNode& node, AudioParameterList<E>& list) {
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  const int32_t count = table.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const DocumentNode child = table.GetChildAt(i);
    InternedString name = table.GetKeyAt(i);
    // An entry without a key of its own, as in a plain array, takes its name from its "name"
    // child. If that gives no name either, the entry is skipped and the failure flag cleared, so
    // that the rest of the table is still read.
    if (!name.IsSet() || name.View().empty()) {
      if (!IsTableNode(child)) continue;
      const DocumentNode named = child.GetTable().GetChild(std::string_view(kNameKey));
      if (!named.HasValue() || !named.ReadName(name) || !name.IsSet()) {
        DocumentFailureFlag() = false;
        continue;
      }
    }
    E* element = list.Find(name);
    // The base counts only when the element is first created. A repeated name keeps the values it
    // has and is read over them, whatever base it gives.
    if (element == nullptr) {
      // Starts from the named base element when it exists already (a base
      // that comes later in the table is not there yet).
      decltype(E::values) start{};
      if (IsTableNode(child)) {
        const DocumentNode baseNode = child.GetTable().GetChild(std::string_view(kBaseKey));
        InternedString baseName;
        if (baseNode.HasValue() && baseNode.ReadName(baseName)) {
          // The values are copied out at once because FindOrAppend below can grow the vector and
          // move its elements, after which this pointer would dangle.
          if (E* base = list.Find(baseName)) start = base->values;
        }
        DocumentFailureFlag() = false;
      }
      element = &list.FindOrAppend(name);
      element->values = start;
    }
    ReadElementValues(child, *element);
    // A value that cannot be read costs only itself; without the reset it would count as a failure
    // of the whole document.
    DocumentFailureFlag() = false;
  }
}

// Writes every element with its full values. A base is resolved while reading and not remembered,
// so it does not appear in the output.
template <class E>
void WriteListNode(const AudioParameterList<E>& list, DocumentNode& out) {
  DocumentTable table;
  for (const E& element : list) {
    DocumentNode node;
    WriteToNode(element.values, node);
    table.SetChild(element.name.View(), static_cast<DocumentNode&&>(node));
  }
  out = table.ToNode();
}

// Merges into the list like the node form, but knows no base: a new name starts from the
// constructed values. Anything other than an object leaves the list as it is, without a failure.
template <class E>
void ReadListMember(const MemberDocument* value, AudioParameterList<E>& list) {
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const size_t count = MemberDocument::GetSize(value);
  // 1024 members pass and 1025 are refused. The return comes before the loop, which clears the
  // flag for each member, so this failure stays raised and the list is untouched.
  if (count > MaxAudioParameters) {
    RaiseDocumentFailure();
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const std::string_view key = MemberDocument::GetMemberName(value, i);
    E& element = list.FindOrAppend(InternedString::FromText(TextRef(key)));
    const MemberDocument* member = MemberDocument::GetMemberValue(value, i);
    // A member with no value still leaves its name in the list, with the constructed or earlier
    // values.
    if (IsPresentMember(member)) ReadFromMember(member, element.values);
    DocumentFailureFlag() = false;
  }
}

template <class E>
void WriteListMember(const AudioParameterList<E>& list, MemberDocument& out) {
  out = MemberDocument::NewObject();
  for (const E& element : list) {
    MemberDocument values = MemberDocument::NewObject();
    WriteToMember(element.values, values);
    MemberDocument::SetMember(&out, element.name.View(), static_cast<MemberDocument&&>(values));
  }
}

template <class E>
void WriteListTagged(const AudioParameterList<E>& list, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(list.size()));
  for (const E& element : list) {
    WriteTaggedField(element.name, writer);
    WriteTagged(element.values, writer);
  }
}

// Replaces the list instead of merging. Once the count has passed, a failure leaves the list
// already resized and only partly read, so its contents mean something only when the result is
// true.
template <class E>
bool ReadListTagged(AudioParameterList<E>& list, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadLength(&count, MaxAudioParameters)) return false;
  // A name (its length) and a value record (its tag and floats) each.
  constexpr int64_t minElement = 4 + 4 + 4 * static_cast<int64_t>(sizeof(decltype(E::values)) / sizeof(float));
  // The smallest element takes 16 bytes for a zone pair (4 + 4 + 2 floats) and 24 for a trigger
  // quad (4 + 4 + 4 floats). Ten trigger parameters thus need at least 240 bytes left, which stops
  // a corrupt count before it allocates.
  if (!TaggedCountFits(reader, count, minElement)) return reader.Refuse("audio parameter count exceeds the data");
  list.resize(count);
  for (E& element : list) {
    // resize keeps the elements that were there before, so each is reset first and no old name or
    // value shows through.
    element = E{};
    if (!ReadTaggedField(element.name, reader)) return false;
    if (!ReadTagged(element.values, reader)) return false;
  }
  return !reader.Failed();
}

}  // namespace

// A further element type needs its own set of these six forwards, since the templates are visible
// in this file only.
void ReadNodeField(const DocumentNode& node, TriggerParameterList& list) { ReadListNode(node, list); }
void ReadNodeField(const DocumentNode& node, ZoneMixParameterList& list) { ReadListNode(node, list); }
void WriteNodeField(const TriggerParameterList& list, DocumentNode& out) { WriteListNode(list, out); }
void WriteNodeField(const ZoneMixParameterList& list, DocumentNode& out) { WriteListNode(list, out); }
void ReadMemberField(const MemberDocument* value, TriggerParameterList& list) { ReadListMember(value, list); }
void ReadMemberField(const MemberDocument* value, ZoneMixParameterList& list) { ReadListMember(value, list); }
void WriteMemberField(const TriggerParameterList& list, MemberDocument& out) { WriteListMember(list, out); }
void WriteMemberField(const ZoneMixParameterList& list, MemberDocument& out) { WriteListMember(list, out); }
void WriteTaggedField(const TriggerParameterList& list, TaggedBinaryWriter& writer) { WriteListTagged(list, writer); }
void WriteTaggedField(const ZoneMixParameterList& list, TaggedBinaryWriter& writer) { WriteListTagged(list, writer); }
bool ReadTaggedField(TriggerParameterList& list, TaggedBinaryReader& reader) { return ReadListTagged(list, reader); }
bool ReadTaggedField(ZoneMixParameterList& list, TaggedBinaryReader& reader) { return ReadListTagged(list, reader); }

bool CheckQuadHeader(TaggedBinaryReader& reader) { return CheckRecordTag(reader, AudioValueQuad::Tag); }
bool CheckPairHeader(TaggedBinaryReader& reader) { return CheckRecordTag(reader, AudioValuePair::Tag); }

// ---- AudioTriggerDescriptor ---------------------------------------------------------

uint32_t AudioTriggerDescriptor::Tag() {
  // Worked out on the first call, so it does not depend on the order in which static objects are
  // initialised. A change to the volume descriptor's tag changes this one too, and streams written
  // before then no longer match.
  static const uint32_t tag = ChainRecordTag(OwnTag, VolumeDescriptor::Tag());
  return tag;
}

bool AudioTriggerDescriptor::CopyFrom(AudioTriggerDescriptor* to, const AudioTriggerDescriptor* from) {
  // The pointers are dereferenced below only after the base copy has returned true.
  if (!VolumeDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* AudioTriggerDescriptor::GetTypeName() const { return type_names::AudioTriggerDescriptor; }
// Answers for the base's names as well, so a caller looking for a volume also finds a trigger.
bool AudioTriggerDescriptor::IsTypeNamed(std::string_view name) const {
  return name == type_names::AudioTriggerDescriptor || VolumeDescriptor::IsTypeNamed(name);
}
void AudioTriggerDescriptor::ReadNode(const DocumentNode& node) { ReadDerivedNode(*this, node); }
void AudioTriggerDescriptor::WriteNode(DocumentNode& out) const { WriteDerivedNode(*this, out); }
void AudioTriggerDescriptor::ReadMember(const MemberDocument* value) { ReadDerivedMember(*this, value); }
void AudioTriggerDescriptor::WriteMember(MemberDocument& out) const { WriteDerivedMember(*this, out); }

void AudioTriggerDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  VolumeDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool AudioTriggerDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  // Mirrors WriteBinary step by step: tag, base part, own fields. The && chain ends at the first
  // failure, and what was read up to then stays in the object.
  return CheckRecordTag(reader, Tag()) && VolumeDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

// ---- AudioZoneDescriptor ------------------------------------------------------------

uint32_t AudioZoneDescriptor::Tag() {
  static const uint32_t tag = ChainRecordTag(OwnTag, VolumeDescriptor::Tag());
  return tag;
}

bool AudioZoneDescriptor::CopyFrom(AudioZoneDescriptor* to, const AudioZoneDescriptor* from) {
  if (!VolumeDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* AudioZoneDescriptor::GetTypeName() const { return type_names::AudioZoneDescriptor; }
bool AudioZoneDescriptor::IsTypeNamed(std::string_view name) const {
  return name == type_names::AudioZoneDescriptor || VolumeDescriptor::IsTypeNamed(name);
}
void AudioZoneDescriptor::ReadNode(const DocumentNode& node) { ReadDerivedNode(*this, node); }
void AudioZoneDescriptor::WriteNode(DocumentNode& out) const { WriteDerivedNode(*this, out); }
void AudioZoneDescriptor::ReadMember(const MemberDocument* value) { ReadDerivedMember(*this, value); }
void AudioZoneDescriptor::WriteMember(MemberDocument& out) const { WriteDerivedMember(*this, out); }

// Same layout as the trigger's; the own part is the two snapshot names and then the mix list, in
// the order of Fields.
void AudioZoneDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag());
  VolumeDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool AudioZoneDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, Tag()) && VolumeDescriptor::ReadBinary(reader) && ReadFieldsTagged(*this, reader);
}

// ---- UiSoundDescriptor -------------------------------------------------------------

bool UiSoundDescriptor::CopyFrom(UiSoundDescriptor* to, const UiSoundDescriptor* from) {
  // No base copy is called here, so the null check and the base's headerIndex are handled by hand.
  // Copying a descriptor onto itself succeeds and changes nothing.
  if (to == nullptr || from == nullptr) return false;
  if (to != from) {
    to->headerIndex = from->headerIndex;
    to->sound = from->sound;
  }
  return true;
}

// Puts out the record type alone. The sound is not stored, and since ReadNode does nothing,
// reading back leaves the target's sound as it was.
void UiSoundDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  out = table.ToNode();
}

// ---- AudioEmitterDescriptor ---------------------------------------------------------

uint32_t& AudioEmitterDescriptor::TagCheck() {
  // Not chained from the base, unlike the volume descriptors' tags. The reference lets a caller
  // change the value for the whole process, for writing and reading at once, so a stream has to be
  // read under the same setting it was written with.
  static uint32_t tag = OwnTag;
  return tag;
}

bool AudioEmitterDescriptor::CopyFrom(AudioEmitterDescriptor* to, const AudioEmitterDescriptor* from) {
  if (!TypedRecordDescriptor::CopyFrom(to, from)) return false;
  CopyFields(*to, *from);
  return true;
}

const char* AudioEmitterDescriptor::GetTypeName() const { return type_names::AudioEmitterDescriptor; }
bool AudioEmitterDescriptor::IsTypeNamed(std::string_view name) const {
  return name == type_names::AudioEmitterDescriptor || TypedRecordDescriptor::IsTypeNamed(name);
}

void AudioEmitterDescriptor::ReadNode(const DocumentNode& node) {
  TypedRecordDescriptor::ReadNode(node);
  // A node without a value has no table to read, so the three switches then keep their present
  // values.
  if (node.HasValue()) ReadFieldsFromTable(*this, node.GetTable());
}

void AudioEmitterDescriptor::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void AudioEmitterDescriptor::ReadMember(const MemberDocument* value) {
  TypedRecordDescriptor::ReadMember(value);
  ReadFieldsFromObject(*this, value);
}

void AudioEmitterDescriptor::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteFieldsToObject(*this, out);
}

void AudioEmitterDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, TagCheck());
  TypedRecordDescriptor::WriteBinary(writer);
  WriteFieldsTagged(*this, writer);
}

bool AudioEmitterDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, TagCheck()) && TypedRecordDescriptor::ReadBinary(reader) &&
         ReadFieldsTagged(*this, reader);
}

}  // namespace engine
