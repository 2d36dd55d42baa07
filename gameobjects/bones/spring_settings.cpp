/*
 * Converts the settings descriptor and its two record lists to and from three forms: the node
 * tree, the member document and the tagged binary stream. The two document forms go key by key, so
 * an absent key leaves its field as it was, and the reads stop once the shared DocumentFailureFlag
 * is raised; the descriptor's own reads lower it again when they end. The binary form has no keys:
 * a tag opens the descriptor and each record, and the fields follow by position, so each writer
 * and its reader must keep the same order. The last functions create and copy descriptors through
 * their base type.
 */
#include "gameobjects/bones/spring_settings.h"

#include "core/objects/object_registries.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"

namespace engine {

namespace {
constexpr const char* NodesKey = "nodes";
constexpr const char* CollidersKey = "colliders";
// Upper limit handed to ReadString for each name, so a damaged length in the stream cannot ask for
// an arbitrarily large string.
constexpr uint32_t MaxNameLength = 4096;
// The fewest bytes a record takes in the stream: its tag, the string
// lengths and the fixed fields.
constexpr int64_t NodeRecordMinBytes = 4 + 4 + 4 * 3 + 1 + 4 + 1 + 4;
// Both minimums assume empty names: 30 bytes for a node and 17 for a collider. A new field in
// WriteBinary needs its bytes added here too, or the count check grows looser than the format.
constexpr int64_t ColliderRecordMinBytes = 4 + 4 + 4 + 4 + 1;

// Leaves the field alone when the member is not present, so defaults survive partial documents.
// The flag is tested after the lookup, which covers a failure raised earlier as well as one raised
// by the lookup itself.
template <class T>
void ReadMemberKey(const MemberDocument* object, const char* key, T& field) {
  const MemberDocument* value = MemberDocument::GetMember(object, key);
  if (!DocumentFailureFlag() && IsPresentMember(value)) ReadMemberField(value, field);
}

template <class T>
void WriteMemberKey(MemberDocument& object, const char* key, const T& field) {
  MemberDocument value;
  WriteMemberField(field, value);
  MemberDocument::SetMember(&object, key, static_cast<MemberDocument&&>(value));
}

// Node tree counterpart of ReadMemberKey. Here the flag is tested before the lookup, so after a
// failure the remaining keys of a record fall through without touching the table.
template <class T>
void ReadNodeKey(const DocumentTable& table, const char* key, T& field) {
  if (DocumentFailureFlag()) return;
  const DocumentNode child = table.GetChild(std::string_view(key));
  if (child.HasValue()) ReadNodeField(child, field);
}

template <class T>
void WriteNodeKey(DocumentTable& table, const char* key, const T& field) {
  DocumentNode value;
  WriteNodeField(field, value);
  table.SetChild(std::string_view(key), static_cast<DocumentNode&&>(value));
}

// Consumes the tag whether or not it matches. After a successful MatchesTag the caller must go on
// with ReadBinaryBody; calling ReadBinary would take the next four bytes for a second tag.
bool ReadTagged(TaggedBinaryReader& reader, uint32_t tag) {
  uint32_t read = 0;
  return reader.ReadTag(&read) && read == tag;
}

// Replaces the list's length with the array's; a missing member or one that is not an array leaves
// the list untouched. Records that were already there are read over in place, so keys absent from
// the document keep their earlier values.
template <class Record>
void ReadMemberArray(const MemberDocument* object, const char* key, std::vector<Record>& records) {
  const MemberDocument* array = MemberDocument::GetMember(object, key);
  if (DocumentFailureFlag() || array == nullptr || MemberDocument::GetType(array) != MemberType::Array) return;
  const size_t n = MemberDocument::GetSize(array);
  records.resize(n);
  // A failure ends the loop after the resize, so the list keeps its full length and the records
  // not reached hold defaults or their earlier values.
  for (size_t i = 0; i < n && !DocumentFailureFlag(); ++i) records[i].ReadMember(MemberDocument::GetElement(array, i));
}

template <class Record>
void WriteMemberArray(MemberDocument& object, const char* key, const std::vector<Record>& records) {
  // Starting from an array value means an empty list is still written as an empty array, which on
  // reading sets the list to length zero; a missing key would leave it unchanged.
  MemberDocument array = MemberDocument::NewArray();
  for (const Record& r : records) {
    MemberDocument value;
    r.WriteMember(value);
    MemberDocument::Append(&array, static_cast<MemberDocument&&>(value));
  }
  MemberDocument::SetMember(&object, key, static_cast<MemberDocument&&>(array));
}

// Accepts two shapes under the key. An array sets the list's length and fills it by index, while a
// table adds to what is there; other kinds of value are ignored.
template <class Record>
void ReadNodeArray(const DocumentTable& table, const char* key, std::vector<Record>& records) {
  if (DocumentFailureFlag()) return;
  const DocumentNode child = table.GetChild(std::string_view(key));
  if (!child.HasValue()) return;
  if (IsArrayNode(child)) {
    const DocumentArray array = child.GetArray();
    records.resize(static_cast<size_t>(array.GetCount()));
    for (int32_t i = 0; i < array.GetCount() && !DocumentFailureFlag(); ++i) {
      // Elements are not filtered here, unlike table entries: an array of three always gives three
      // records, and each keeps its index.
      records[static_cast<size_t>(i)].ReadNode(array.GetElement(i));
    }
    return;
  }
  if (!IsTableNode(child)) return;
  // A table appends one record per non-null entry; the records present stay.
  const DocumentTable entries = child.GetTable();
  for (int32_t i = 0; i < entries.GetCount() && !DocumentFailureFlag(); ++i) {
    const DocumentNode entry = entries.GetChildAt(i);
    // With three entries of which one is null, two records are appended. The test comes before
    // emplace_back, so a skipped entry leaves no default record behind.
    if (!entry.HasValue() || entries.GetEntry(i).IsNull()) continue;
    records.emplace_back();
    records.back().ReadNode(entry);
  }
}

template <class Record>
void WriteNodeArray(DocumentTable& table, const char* key, const std::vector<Record>& records) {
  DocumentArray array;
  array.SetEmpty();
  for (const Record& r : records) {
    DocumentNode value;
    r.WriteNode(value);
    array.Append(static_cast<DocumentNode&&>(value));
  }
  table.SetChild(std::string_view(key), array.ToNode());
}
}  // namespace

// ---- node records ----------------------------------------------------------

void SpringBoneNodeSettings::WriteBinary(TaggedBinaryWriter& writer) const {
  // The fields after the tag must stay in the order ReadBinaryBody reads them; nothing in the
  // stream names them, so a swap of two floats would go unnoticed.
  writer.WriteTag(SpringNodeSettingsTag);
  writer.WriteString(name.View());
  writer.WriteFloat(stiffness);
  writer.WriteFloat(damping);
  writer.WriteFloat(mass);
  writer.WriteBool(noOrient);
  writer.WriteFloat(maxAngle);
  writer.WriteBool(flipAxis);
  writer.WriteFloat(bend);
}

bool SpringBoneNodeSettings::MatchesTag(TaggedBinaryReader& reader) { return ReadTagged(reader, SpringNodeSettingsTag); }

bool SpringBoneNodeSettings::ReadBinary(TaggedBinaryReader& reader) {
  return MatchesTag(reader) && ReadBinaryBody(reader);
}

bool SpringBoneNodeSettings::ReadBinaryBody(TaggedBinaryReader& reader) {
  // The && chain stops at the first failed read. Fields before that point already hold new values,
  // so a false result means a partly filled record.
  return reader.ReadString(&name, MaxNameLength) && reader.ReadFloat(&stiffness) && reader.ReadFloat(&damping) &&
         reader.ReadFloat(&mass) && reader.ReadBool(&noOrient) && reader.ReadFloat(&maxAngle) &&
         reader.ReadBool(&flipAxis) && reader.ReadFloat(&bend);
}

void SpringBoneNodeSettings::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  ReadMemberKey(value, "name", name);
  ReadMemberKey(value, "stiffness", stiffness);
  ReadMemberKey(value, "damping", damping);
  ReadMemberKey(value, "mass", mass);
  ReadMemberKey(value, "noOrient", noOrient);
  ReadMemberKey(value, "maxAngle", maxAngle);
  ReadMemberKey(value, "flipAxis", flipAxis);
  ReadMemberKey(value, "bend", bend);
}

void SpringBoneNodeSettings::WriteMember(MemberDocument& out) const {
  MemberDocument value = MemberDocument::NewObject();
  WriteMemberKey(value, "name", name);
  WriteMemberKey(value, "stiffness", stiffness);
  WriteMemberKey(value, "damping", damping);
  WriteMemberKey(value, "mass", mass);
  WriteMemberKey(value, "noOrient", noOrient);
  WriteMemberKey(value, "maxAngle", maxAngle);
  WriteMemberKey(value, "flipAxis", flipAxis);
  WriteMemberKey(value, "bend", bend);
  // The object is built aside and then replaces whatever `out` held, unlike the descriptor's
  // WriteMember, which adds to the value it is given.
  out = static_cast<MemberDocument&&>(value);
}

void SpringBoneNodeSettings::ReadNode(const DocumentNode& node) {
  const DocumentTable table = node.GetTable();
  ReadNodeKey(table, "name", name);
  ReadNodeKey(table, "stiffness", stiffness);
  ReadNodeKey(table, "damping", damping);
  ReadNodeKey(table, "mass", mass);
  ReadNodeKey(table, "noOrient", noOrient);
  ReadNodeKey(table, "maxAngle", maxAngle);
  ReadNodeKey(table, "flipAxis", flipAxis);
  ReadNodeKey(table, "bend", bend);
}

void SpringBoneNodeSettings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteNodeKey(table, "name", name);
  WriteNodeKey(table, "stiffness", stiffness);
  WriteNodeKey(table, "damping", damping);
  WriteNodeKey(table, "mass", mass);
  WriteNodeKey(table, "noOrient", noOrient);
  WriteNodeKey(table, "maxAngle", maxAngle);
  WriteNodeKey(table, "flipAxis", flipAxis);
  WriteNodeKey(table, "bend", bend);
  out = table.ToNode();
}

// ---- collider records ------------------------------------------------------

void SpringBoneColliderSettings::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(SpringColliderSettingsTag);
  writer.WriteString(firstNode.View());
  writer.WriteString(secondNode.View());
  writer.WriteFloat(radius);
  writer.WriteBool(onParentModel);
}

bool SpringBoneColliderSettings::MatchesTag(TaggedBinaryReader& reader) {
  return ReadTagged(reader, SpringColliderSettingsTag);
}

bool SpringBoneColliderSettings::ReadBinary(TaggedBinaryReader& reader) {
  return MatchesTag(reader) && ReadBinaryBody(reader);
}

bool SpringBoneColliderSettings::ReadBinaryBody(TaggedBinaryReader& reader) {
  // Same order as WriteBinary: both names, the radius, then the flag. Each name is limited on its
  // own.
  return reader.ReadString(&firstNode, MaxNameLength) && reader.ReadString(&secondNode, MaxNameLength) &&
         reader.ReadFloat(&radius) && reader.ReadBool(&onParentModel);
}

void SpringBoneColliderSettings::ReadMember(const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  ReadMemberKey(value, "firstNode", firstNode);
  ReadMemberKey(value, "secondNode", secondNode);
  ReadMemberKey(value, "radius", radius);
  ReadMemberKey(value, "onParentModel", onParentModel);
}

void SpringBoneColliderSettings::WriteMember(MemberDocument& out) const {
  MemberDocument value = MemberDocument::NewObject();
  WriteMemberKey(value, "firstNode", firstNode);
  WriteMemberKey(value, "secondNode", secondNode);
  WriteMemberKey(value, "radius", radius);
  WriteMemberKey(value, "onParentModel", onParentModel);
  out = static_cast<MemberDocument&&>(value);
}

void SpringBoneColliderSettings::ReadNode(const DocumentNode& node) {
  const DocumentTable table = node.GetTable();
  ReadNodeKey(table, "firstNode", firstNode);
  ReadNodeKey(table, "secondNode", secondNode);
  ReadNodeKey(table, "radius", radius);
  ReadNodeKey(table, "onParentModel", onParentModel);
}

void SpringBoneColliderSettings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteNodeKey(table, "firstNode", firstNode);
  WriteNodeKey(table, "secondNode", secondNode);
  WriteNodeKey(table, "radius", radius);
  WriteNodeKey(table, "onParentModel", onParentModel);
  out = table.ToNode();
}

// ---- the descriptor --------------------------------------------------------

SpringBoneSettings::~SpringBoneSettings() = default;

const char* SpringBoneSettings::GetTypeName() const { return SpringBoneSettingsClassName; }

bool SpringBoneSettings::IsTypeNamed(std::string_view name) const {
  // Answers to the class's own name and to that of the descriptor base, so a lookup by either
  // finds this type.
  return IsNameInChain(name, {SpringBoneSettingsClassName, type_names::DescriptorBase});
}

void SpringBoneSettings::ReadNode(const DocumentNode& node) {
  if (node.HasValue() && !DocumentFailureFlag()) {
    const DocumentTable table = node.GetTable();
    ReadNodeArray(table, NodesKey, nodeSettings);
    ReadNodeArray(table, CollidersKey, colliderSettings);
  }
  // Lowered on every path, even when the flag was already up on entry and nothing was read. A
  // failure therefore does not block the next descriptor, but the caller cannot learn of it from
  // the flag; what was read before it stays.
  DocumentFailureFlag() = false;
}

void SpringBoneSettings::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  WriteNodeArray(table, NodesKey, nodeSettings);
  WriteNodeArray(table, CollidersKey, colliderSettings);
  out = table.ToNode();
}

void SpringBoneSettings::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value) && !DocumentFailureFlag()) {
    ReadMemberArray(value, NodesKey, nodeSettings);
    ReadMemberArray(value, CollidersKey, colliderSettings);
  }
  // As in ReadNode, the failure ends with this descriptor and the records read so far are kept.
  DocumentFailureFlag() = false;
}

void SpringBoneSettings::WriteMember(MemberDocument& out) const {
  // Into the value as it is: an object keeps its other members, anything
  // else becomes an object first.
  WriteRecordTypeMember(*this, out);
  WriteMemberArray(out, NodesKey, nodeSettings);
  WriteMemberArray(out, CollidersKey, colliderSettings);
}

void SpringBoneSettings::WriteBinary(TaggedBinaryWriter& writer) const {
  writer.WriteTag(SpringBoneSettingsTag);
  // WriteTag serves here as a plain 32-bit write for the count, matched by ReadTag in ReadBinary.
  // Two nodes and one collider with empty names take 4 + 4 + 2 * 30 + 4 + 17 = 89 bytes.
  writer.WriteTag(static_cast<uint32_t>(nodeSettings.size()));
  for (const SpringBoneNodeSettings& n : nodeSettings) n.WriteBinary(writer);
  writer.WriteTag(static_cast<uint32_t>(colliderSettings.size()));
  for (const SpringBoneColliderSettings& c : colliderSettings) c.WriteBinary(writer);
}

bool SpringBoneSettings::MatchesTag(TaggedBinaryReader& reader) { return ReadTagged(reader, SpringBoneSettingsTag); }

bool SpringBoneSettings::ReadBinary(TaggedBinaryReader& reader) {
  if (!MatchesTag(reader)) return false;
  uint32_t n = 0;
  if (!reader.ReadTag(&n)) return false;
  // The count comes from the stream, so it is checked against the data before the resize;
  // otherwise a few damaged bytes could ask for billions of records. A count of 10 needs at least
  // 300 bytes.
  if (!TaggedCountFits(reader, n, NodeRecordMinBytes)) return reader.Refuse("spring node count past the data");
  nodeSettings.resize(n);
  // Each record read in full overwrites all of its fields, so nothing from records already in the
  // list shows through.
  for (SpringBoneNodeSettings& record : nodeSettings) {
    if (!record.ReadBinary(reader)) return false;
  }
  uint32_t m = 0;
  if (!reader.ReadTag(&m)) return false;
  if (!TaggedCountFits(reader, m, ColliderRecordMinBytes)) return reader.Refuse("spring collider count past the data");
  colliderSettings.resize(m);
  for (SpringBoneColliderSettings& record : colliderSettings) {
    if (!record.ReadBinary(reader)) return false;
  }
  return true;
}

// Copies the two lists by value along with typeRecord and headerIndex from the base. Other base
// state stays the target's own.
void SpringBoneSettings::CopyFrom(const SpringBoneSettings& source) {
  if (&source == this) return;
  typeRecord = source.typeRecord;
  headerIndex = source.headerIndex;
  nodeSettings = source.nodeSettings;
  colliderSettings = source.colliderSettings;
}

// Plain new behind a base pointer: the caller takes over the object, and running out of memory
// throws instead of giving null.
RecordDescriptor* NewSpringBoneSettings() { return new SpringBoneSettings(); }

bool CopySpringBoneSettings(RecordDescriptor* to, const RecordDescriptor* from) {
  // The casts give null for a null pointer as well as for another descriptor type, so both cases
  // return false with the target unchanged.
  auto* target = dynamic_cast<SpringBoneSettings*>(to);
  const auto* source = dynamic_cast<const SpringBoneSettings*>(from);
  if (target == nullptr || source == nullptr) return false;
  target->CopyFrom(*source);
  return true;
}

}  // namespace engine
