/*
 * Moves a volume selector between memory and its three stored forms, and registers the type so
 * that generic code can create and copy one. The node, member and binary methods delegate to
 * shared field helpers, so the three forms work on the same record fields. The registry made on
 * first use by GetVolumeSelectorClassDesc ties this together: NewVolumeSelector creates through
 * it, and the VolumeSelectorField readers pass it on to build the referenced record. The free
 * functions are thin wrappers that add a success result or start after the tag.
 */
#include "core/objects/volumes/volume_selector_io.h"

#include <new>

#include "core/objects/descriptor_refs.h"
#include "engine/document/tagged_binary.h"
#include "engine/memory.h"

namespace engine {

// ---- the record -------------------------------------------------------------------

VolumeSelector::VolumeSelector(const VolumeSelector& other)
    : RecordDescriptor(), included(other.included), excluded(other.excluded), listener(other.listener) {
  // The base is default-constructed above, so its two fields must be copied by hand; without this
  // a copy would lose its link to its registered type.
  typeRecord = other.typeRecord;
  headerIndex = other.headerIndex;
}

VolumeSelector& VolumeSelector::operator=(const VolumeSelector& other) {
  if (this == &other) return *this;
  typeRecord = other.typeRecord;
  headerIndex = other.headerIndex;
  included = other.included;
  excluded = other.excluded;
  listener = other.listener;
  return *this;
}

VolumeSelector::~VolumeSelector() = default;

const char* VolumeSelector::GetTypeName() const { return VolumeSelectorTypeName; }
bool VolumeSelector::IsTypeNamed(std::string_view name) const { return name == VolumeSelectorTypeName; }

// A node without a value leaves the fields as they were, so defaults or earlier contents survive.
void VolumeSelector::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  ReadFieldsFromTable(*this, node.GetTable());
}

// Builds a fresh table and assigns it at the end, so whatever the node held before is replaced,
// not merged.
void VolumeSelector::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void VolumeSelector::ReadMember(const MemberDocument* value) { ReadFieldsFromObject(*this, value); }

void VolumeSelector::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteFieldsToObject(*this, out);
}

void VolumeSelector::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(Tag);
  WriteFieldsTagged(*this, writer);
}

bool VolumeSelector::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  // Peeking first leaves a foreign tag in the stream for another reader to try; the tag is
  // consumed only once it is known to match.
  if (!reader.PeekTag(&tag) || tag != Tag) return false;
  reader.ReadTag(nullptr);
  return ReadBinaryBody(reader);
}

// Expects the stream just past the tag, for callers that have already consumed it to choose the
// type.
bool VolumeSelector::ReadBinaryBody(TaggedBinaryReader& reader) { return ReadFieldsTagged(*this, reader); }

namespace {

RecordDescriptor* CreateSelector() { return new VolumeSelector(); }

// Both casts also fail on null, so a null or a record of another type returns false with the
// target untouched.
bool CopySelector(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<VolumeSelector*>(to);
  auto* source = dynamic_cast<const VolumeSelector*>(from);
  if (target == nullptr || source == nullptr) return false;
  *target = *source;
  return true;
}

}  // namespace

TypeRecordRegistry* GetVolumeSelectorClassDesc() {
  // The lambda runs once, on the first call, and its result is kept for the rest of the process.
  // That includes a null from a failed allocation: later calls return null again without retrying,
  // so callers must allow for it.
  static TypeRecordRegistry* const registry = [] {
    void* block = EngineAlloc(sizeof(TypeRecordRegistry), alignof(TypeRecordRegistry));
    auto* made = block != nullptr ? ::new (block) TypeRecordRegistry("VolumeSelectors", "volumes") : nullptr;
    if (made != nullptr) DeclareDescriptorType(made, VolumeSelectorTypeName, NoneTypeName, {&CreateSelector, &CopySelector});
    return made;
  }();
  return registry;
}

VolumeSelector* NewVolumeSelector() {
  TypeRecordRegistry* registry = GetVolumeSelectorClassDesc();
  const MemberDesc* type = registry != nullptr ? registry->FindType(VolumeSelectorTypeName) : nullptr;
  // The static cast relies on CreateSelector being the creator registered under this type name;
  // registering another record type there would make it invalid.
  return static_cast<VolumeSelector*>(CreateRecord(type));
}

// ---- free forms -------------------------------------------------------------------

bool WriteStringListBinary(TaggedBinaryWriter& writer, const std::vector<EngineString>& names) {
  record_detail::WriteTaggedArray(names, writer);
  return !writer.Failed();
}

bool ReadStringListBinary(TaggedBinaryReader& reader, std::vector<EngineString>* out) {
  // Cleared before reading, so names from an earlier use of the vector never mix with those of
  // this stream.
  out->clear();
  return volume_lists::ReadTagged(*out, reader);
}

bool WriteVolumeSelector(TaggedBinaryWriter& writer, const VolumeSelector& selector) {
  selector.WriteBinary(writer);
  return !writer.Failed();
}

bool ReadVolumeSelector(TaggedBinaryReader& reader, VolumeSelector* selector) { return selector->ReadBinary(reader); }

bool ReadVolumeSelectorBody(TaggedBinaryReader& reader, VolumeSelector* selector) {
  return selector->ReadBinaryBody(reader);
}

// ---- the descriptor field ---------------------------------------------------------

void ReadNodeField(const DocumentNode& node, VolumeSelectorField& field) {
  ReadDescriptorRefThrough(GetVolumeSelectorClassDesc(), node, VolumeSelectorTypeName, field.ref);
}
void WriteNodeField(const VolumeSelectorField& field, DocumentNode& out) { WriteDescriptorRefNode(field.ref, out); }

void ReadMemberField(const MemberDocument* value, VolumeSelectorField& field) {
  // Counts nesting for as long as this call lasts, since a record may hold further records. Past
  // the limit the document is marked as failed and the field keeps its old reference.
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    RaiseDocumentFailure();
    return;
  }
  field.ref = CreateObjectFromMemberDocument(GetVolumeSelectorClassDesc(), value, RecordOf(field.ref));
}
void WriteMemberField(const VolumeSelectorField& field, MemberDocument& out) {
  WriteDescriptorRefMember(field.ref, out);
}

void WriteTaggedField(const VolumeSelectorField& field, TaggedBinaryWriter& writer) {
  WriteDescriptorRefBinary(writer, field.ref);
}
bool ReadTaggedField(VolumeSelectorField& field, TaggedBinaryReader& reader) {
  field.ref = ReadDescriptorRefBinary(GetVolumeSelectorClassDesc(), reader);
  // Success comes from the reader and not from the reference, because a null reference is a valid
  // result for a field stored with no selector.
  return !reader.Failed();
}

}  // namespace engine
