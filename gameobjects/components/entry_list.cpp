/*
 * Reads, writes and copies the entry-list records in three forms: node tree, member document and
 * tagged binary. The component data handles its own keys or tags and passes the nested list to
 * EntryListResource, whose field visitor does the rest. The document forms report trouble through
 * a shared failure flag, which is checked between steps, while the binary forms return false. The
 * list is a counted object, so several component data records can share one.
 */
#include "gameobjects/components/entry_list.h"

#include "gameobjects/components/entry_list_component.h"

#include "core/objects/object_registries.h"

namespace engine::gameobjects {

namespace {

constexpr const char* kListKey = "list";
constexpr const char* kSettingsKey = "settings";
constexpr uint32_t kNoList = 0xffffffffu;

}  // namespace

const MemberDesc* FindEntryListResourceType() {
  const TypeRecordRegistry* lists = GetListDescriptorClassDesc();
  return lists != nullptr ? lists->FindType(EntryListResource::TypeName) : nullptr;
}

// The type record is null when the type is not registered yet. EntryListComponent::Rebuild builds
// no table from such a list, so registration has to come before loading.
EntryListResource* NewEntryListResource() {
  auto* list = new EntryListResource();
  list->typeRecord = FindEntryListResourceType();
  return list;
}

RecordDescriptor* NewEntryListResourceRecord() { return NewEntryListResource(); }

// A null pointer or another record type fails the cast and gives false with nothing changed. The
// type record is not copied.
bool CopyEntryListResource(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* d = dynamic_cast<EntryListResource*>(to);
  auto* s = dynamic_cast<const EntryListResource*>(from);
  if (d == nullptr || s == nullptr) return false;
  if (d != s) d->entries = s->entries;
  return true;
}

// A read failure left pending by the record around this one ends the
// reading before any field: a damaged record is not read further.
void EntryListResource::ReadNode(const DocumentNode& node) {
  if (TakeDocumentFailure() || !node.HasValue()) return;
  ReadFieldsFromTable(*this, node.GetTable());
}

void EntryListResource::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  WriteFieldsToTable(*this, table);
  out = table.ToNode();
}

void EntryListResource::ReadMember(const MemberDocument* value) {
  if (TakeDocumentFailure()) return;
  ReadFieldsFromObject(*this, value);
}

void EntryListResource::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  WriteFieldsToObject(*this, out);
}

void EntryListResource::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag);
  WriteFieldsTagged(*this, writer);
}

bool EntryListResource::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  if (!reader.ReadTag(&tag) || tag != Tag) return false;
  return ReadBody(reader);
}

bool EntryListResource::ReadBody(TaggedBinaryReader& reader) { return ReadFieldsTagged(*this, reader); }

// Afterwards both records refer to the same list object, so a change to its entries shows in both;
// the settings are separate copies.
bool EntryListComponentData::CopyFrom(const EntryListComponentData& from) {
  if (&from == this) return true;
  if (!ComponentDescriptor::CopyFrom(from)) return false;
  fieldValues = from.fieldValues;
  list = from.list;
  settings = from.settings;
  return true;
}

const TypeKey* EntryListComponentData::DefaultTypeKey() const { return GetEntryListComponentKey(); }

// The shared hooks go in first, then this component's own. RegisterEntryListHandlers guards
// against a second insertion into the same table.
void EntryListComponentData::RegisterHooks(HookTable& hooks) {
  GameComponentDescriptor::RegisterHooks(hooks);
  RegisterEntryListHandlers(nullptr, hooks);
}

// A node without a value leaves everything as it was, the type key included.
void EntryListComponentData::ReadNode(const DocumentNode& node) {
  if (!node.HasValue()) return;
  ReadDocument(node.GetTable());
}

void EntryListComponentData::ReadDocument(const DocumentTable& table) {
  // The typed part first: the key is made valid whatever the fields hold.
  ResolveTypeKey();
  if (TakeDocumentFailure()) return;
  const DocumentNode listNode = table.GetChild(std::string_view(kListKey));
  if (listNode.HasValue()) {
    CountedRef made = CountedRef::Adopt(NewEntryListResource());
    static_cast<EntryListResource*>(made.Get())->ReadNode(listNode);
    // Assigned even if reading the list failed, so the record then holds whatever was read up to
    // that point. The check below stops before the settings in that case.
    list = made;
  } else {
    list.Reset();
  }
  if (TakeDocumentFailure()) return;
  ReadNodeAny(table.GetChild(std::string_view(kSettingsKey)), settings);
  // A failure raised by the settings ends here and is not passed on to the record around this one.
  DocumentFailureFlag() = false;
}

void EntryListComponentData::WriteNode(DocumentNode& out) const {
  DocumentTable table;
  // Without a list the key is left out, which ReadDocument turns back into a null list.
  if (const EntryListResource* resource = List()) {
    DocumentNode node;
    resource->WriteNode(node);
    table.SetChild(std::string_view(kListKey), static_cast<DocumentNode&&>(node));
  }
  DocumentNode node;
  WriteNodeAny(settings, node);
  table.SetChild(std::string_view(kSettingsKey), static_cast<DocumentNode&&>(node));
  out = table.ToNode();
}

// An absent value changes nothing, but a present value without a list member clears the list.
void EntryListComponentData::ReadMember(const MemberDocument* value) {
  if (TakeDocumentFailure() || !IsPresentMember(value)) return;
  const MemberDocument* listValue = MemberDocument::GetMember(value, kListKey);
  if (IsPresentMember(listValue)) {
    CountedRef made = CountedRef::Adopt(NewEntryListResource());
    static_cast<EntryListResource*>(made.Get())->ReadMember(listValue);
    list = made;  // counted before the old one is released
  } else {
    list.Reset();
  }
  if (TakeDocumentFailure()) return;
  ReadMemberAny(MemberDocument::GetMember(value, kSettingsKey), settings);
  DocumentFailureFlag() = false;
}

void EntryListComponentData::WriteMember(MemberDocument& out) const {
  WriteRecordTypeMember(*this, out);
  // Unlike WriteNode, this sets the list member even when there is no list; it then holds a
  // default document.
  MemberDocument listValue;
  if (const EntryListResource* resource = List()) resource->WriteMember(listValue);
  MemberDocument::SetMember(&out, kListKey, static_cast<MemberDocument&&>(listValue));
  MemberDocument settingsValue;
  WriteMemberAny(settings, settingsValue);
  MemberDocument::SetMember(&out, kSettingsKey, static_cast<MemberDocument&&>(settingsValue));
}

void EntryListComponentData::WriteBinary(TaggedBinaryWriter& writer) const {
  WriteRecordTag(writer, Tag);
  const EntryListResource* resource = List();
  // EntryListResource uses the same number as type id and as tag, so a stream with a list shows
  // 0x25e7b205 twice in a row: once from here and once from the list's own WriteBinary.
  writer.WriteTag(resource != nullptr ? EntryListResource::TypeId : kNoList);
  if (resource != nullptr) resource->WriteBinary(writer);
  WriteTaggedAny(settings, writer);
}

bool EntryListComponentData::ReadBinary(TaggedBinaryReader& reader) {
  uint32_t tag = 0;
  if (!reader.ReadTag(&tag) || tag != Tag) return false;
  return ReadBody(reader);
}

// The list is replaced only after the new one has been read in full, so an unknown type id or a
// damaged list leaves the old list in place. A failure in the settings comes later, when the new
// list is already set.
bool EntryListComponentData::ReadBody(TaggedBinaryReader& reader) {
  // The base part writes nothing: only the key is made valid.
  if (!FinishBinaryRead(true)) return false;
  uint32_t typeId = 0;
  if (!reader.ReadTag(&typeId)) return false;
  if (typeId == kNoList) {
    list.Reset();
  } else {
    if (typeId != EntryListResource::TypeId) return reader.Refuse("entry list of an unknown type");
    // Adopt takes over the count the new list starts with, so an early return frees it.
    CountedRef made = CountedRef::Adopt(NewEntryListResource());
    if (!static_cast<EntryListResource*>(made.Get())->ReadBinary(reader)) return false;
    list = made;
  }
  return ReadTaggedAny(settings, reader);
}

}  // namespace engine::gameobjects
