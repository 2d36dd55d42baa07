/*
 * Stores catalogue records in three forms, a document node, a member document and the tagged
 * binary stream, both alone and held by other records. The whole-record functions wrap the
 * record's virtual field methods; at the base level these write just the type's name in the text
 * forms and nothing in the stream. A held record's type is settled before its fields: the text
 * forms look up a name in the catalogue, the stream a numeric id, and the record made from that
 * type then reads itself. Nested reads run under a RecordNestingGuard, which bounds the depth.
 */
#include "effects/records/descriptor_records.h"

#include "core/objects/record_io.h"

namespace engine {

namespace {

std::string_view TypeNameOf(const CatalogueDescriptor& record) {
  return record.typeMember != nullptr ? record.typeMember->Name().View() : std::string_view();
}

// A new record of the member's type: a copy of `start` when that is of the
// same type, else the type's defaults.
CatalogueDescriptorRef FreshRecord(CatalogueMemberDesc* type, const CatalogueDescriptorRef& start) {
  // The result can be null, so callers test it before reading fields into it. A type without
  // copyDescriptor keeps its defaults even when the start matches.
  CatalogueDescriptorRef made = type->CreateDescriptor();
  if (made && start && start->typeMember == type && type->copyDescriptor != nullptr) {
    type->copyDescriptor(made.Get(), start.Get());
  }
  return made;
}

}  // namespace

// ----- the level below every class -------------------------------------------

void CatalogueDescriptor::ReadDocument(const DocumentTable&) {}

// A record without a type member leaves the key out; MakeRecordFromNode then has to take the type
// from its start record or fallback name.
void CatalogueDescriptor::WriteDocument(DocumentTable& table) const {
  const std::string_view name = TypeNameOf(*this);
  if (!name.empty()) table.SetChild(std::string_view(RecordTypeKey), DocumentNode::FromString(name));
}

void CatalogueDescriptor::ReadMemberFields(const MemberDocument*) {}

void CatalogueDescriptor::WriteMemberFields(MemberDocument& out) const {
  const std::string_view name = TypeNameOf(*this);
  if (!name.empty()) MemberDocument::SetMember(&out, RecordTypeKey, MemberDocument::FromString(name));
}

// Succeeds without consuming a byte, matching the empty write below.
bool CatalogueDescriptor::ReadBinaryFields(TaggedBinaryReader&) { return true; }

void CatalogueDescriptor::WriteBinaryFields(TaggedBinaryWriter&) const {}

// ----- a whole record ---------------------------------------------------------

void ReadRecordNode(CatalogueDescriptor& record, const DocumentNode& node) {
  if (!node.HasValue()) return;
  record.ReadDocument(node.GetTable());
  // Cleared whatever the read did, so a bad field here does not count as a failure of the
  // surrounding document.
  DocumentFailureFlag() = false;
}

void WriteRecordNode(const CatalogueDescriptor& record, DocumentNode& out) {
  DocumentTable table;
  record.WriteDocument(table);
  out = table.ToNode();
}

void ReadRecordMember(CatalogueDescriptor& record, const MemberDocument* value) {
  if (!IsPresentMember(value)) return;
  record.ReadMemberFields(value);
  DocumentFailureFlag() = false;
}

void WriteRecordMember(const CatalogueDescriptor& record, MemberDocument& out) {
  // An existing object keeps its other members; any other value is replaced, since members can
  // only be set on an object.
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  record.WriteMemberFields(out);
}

bool ReadRecordBinary(CatalogueDescriptor& record, TaggedBinaryReader& reader) {
  const uint32_t hash = record.RecordTypeHash();
  // The hash is expected exactly when WriteRecordBinary writes one; both sides must test
  // NoTypeHash alike or the stream shifts.
  if (hash != NoTypeHash && !record_detail::ReadTypeHash(reader, hash)) return false;
  return record.ReadBinaryFields(reader) && !reader.Failed();
}

void WriteRecordBinary(const CatalogueDescriptor& record, TaggedBinaryWriter& writer) {
  const uint32_t hash = record.RecordTypeHash();
  if (hash != NoTypeHash) writer.WriteTag(hash);
  record.WriteBinaryFields(writer);
}

// ----- records held by records ------------------------------------------------

CatalogueDescriptorRef MakeRecordFromNode(TypeCatalogue* catalogue, const DocumentNode& node,
                                          const CatalogueDescriptorRef& start, std::string_view fallbackName,
                                          bool* namesNone) {
  if (namesNone != nullptr) *namesNone = false;
  if (catalogue == nullptr || !node.HasValue()) return {};
  // A plain node is the type name alone; a table or array carries the name under a key beside the
  // fields.
  const bool plain = !IsTableNode(node) && !IsArrayNode(node);
  const DocumentTable table = node.GetTable();
  EngineString name = plain ? node.GetString() : table.GetString(RecordTypeKey);
  // Tested before the fallbacks, so an explicit none is not replaced by the start record's type.
  // The flag lets the caller tell this null from an unknown type's.
  if (name.View() == std::string_view(NoRecordText)) {
    if (namesNone != nullptr) *namesNone = true;
    return {};
  }
  if (name.Empty() && !plain) name = table.GetString(RecordAltTypeKey);
  // With no name in the node, a start of type A and the fallback B give a copy of A, over which
  // the table's fields are then read.
  if (name.Empty() && start) name = EngineString(TypeNameOf(*start.Get()));
  if (name.Empty()) name = EngineString(fallbackName);
  CatalogueMemberDesc* type = name.Empty() ? nullptr : catalogue->FindMember(name.View());
  if (type == nullptr) return {};
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    RaiseDocumentFailure();
    return {};
  }
  CatalogueDescriptorRef made = FreshRecord(type, start);
  if (made && !plain) {
    made->ReadDocument(table);
    DocumentFailureFlag() = false;
  }
  return made;
}

// The name is not looked up, so an unregistered type also gives true.
bool NodeNamesRecordType(const DocumentNode& node) {
  if (!node.HasValue()) return false;
  if (!IsTableNode(node) && !IsArrayNode(node)) return !node.GetString().Empty();
  const DocumentTable table = node.GetTable();
  return !table.GetString(RecordTypeKey).Empty() || !table.GetString(RecordAltTypeKey).Empty();
}

// A null result with known true means no type was given; known false means the type was not found
// or the nesting was too deep.
CatalogueDescriptorRef MakeRecordFromMember(TypeCatalogue* catalogue, const MemberDocument* value,
                                   const CatalogueDescriptorRef& previous, bool* known) {
  *known = true;
  const MemberDocument* kind = MemberDocument::GetMember(value, RecordTypeKey);
  if (catalogue == nullptr || !IsPresentMember(kind)) return {};
  CatalogueMemberDesc* type = catalogue->FindMember(MemberDocument::GetStringView(kind));
  if (type == nullptr) {
    *known = false;
    return {};
  }
  // The type key is present, so a size of 1 means it stands alone: the type's default is returned
  // and the previous record's values are not carried over.
  if (MemberDocument::GetSize(value) == 1) return type->DefaultDescriptor();
  RecordNestingGuard guard;
  if (guard.TooDeep()) {
    RaiseDocumentFailure();
    *known = false;
    return {};
  }
  // Members absent from the document keep the previous record's values if the type is unchanged,
  // else the default's.
  CatalogueDescriptorRef made =
      FreshRecord(type, previous && previous->typeMember == type ? previous : type->DefaultDescriptor());
  if (made) ReadRecordMember(*made.Get(), value);
  return made;
}

uint32_t RecordTypeId(const CatalogueDescriptorRef& record) {
  return record && record->typeMember != nullptr ? record->typeMember->typeId : NoRecordTypeId;
}

bool ReadHeldRecordBinary(TypeCatalogue* catalogue, CatalogueDescriptorRef& field, TaggedBinaryReader& reader) {
  uint32_t id = NoRecordTypeId;
  if (!reader.ReadUInt(&id)) return false;
  if (id == NoRecordTypeId) {
    field.Reset();
    return true;
  }
  CatalogueMemberDesc* type = catalogue != nullptr ? catalogue->FindMemberById(id) : nullptr;
  // Without its type the record's bytes cannot be passed over.
  if (type == nullptr) return reader.Refuse("a nested record names a type id no registered type has");
  RecordNestingGuard guard;
  if (guard.TooDeep()) return reader.Refuse("nested records lie too deep");
  CatalogueDescriptorRef made = type->CreateDescriptor();
  if (!made) return reader.Refuse("a nested record could not be made");
  if (!ReadRecordBinary(*made.Get(), reader)) return false;
  // Assigned last, so a failed read leaves the field's old record in place.
  field = static_cast<CatalogueDescriptorRef&&>(made);
  return true;
}

void WriteHeldRecordBinary(const CatalogueDescriptorRef& field, TaggedBinaryWriter& writer) {
  const CatalogueDescriptorRef held = field;  // kept alive while written
  const uint32_t id = RecordTypeId(held);
  // A null record and one without a type both write the bare NoRecordTypeId, which reads back as
  // null.
  writer.WriteUInt(id);
  if (id != NoRecordTypeId) WriteRecordBinary(*held.Get(), writer);
}

}  // namespace engine
