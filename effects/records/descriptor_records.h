#pragma once
// The stored forms of the polymorphic effect descriptors (the counted
// records made through the type catalogues): every class is one level that
// lists its own fields; its readers and writers run its base's level first.
//
// - Node tree: one table holding the fields of every level and, under the
//   type key, the type's name. Member document: one object the same way.
// - Tagged binary stream: the class's lead, then the fields of every level,
//   base first, with no lead between the levels. A class's lead is its own
//   constant XOR its base's lead (the constant alone at a root).
// - A level's document reader starts with the failure flag clear (a reader
//   that finds it raised reads none of its level), stops at the first field
//   that raises it and clears it, so a failing base level never stops the
//   derived level.
//
// Records held by records (a single attached record, named entry lists) are
// stored with their type: its name under the type key in the documents, its
// type id (the hash of the name) in the stream. A type the catalogue does not
// list leaves a document field as it was and fails a stream (its bytes
// cannot be passed over). Records nest at most 64 deep (the object model's
// nesting guard).
#include <cstdint>
#include <string_view>
#include <vector>

#include "effects/records/record_format.h"
#include "effects/types/catalogues.h"
#include "effects/types/type_catalogue.h"

namespace engine {

// The key of a nested record's type name in both documents.
inline constexpr char RecordTypeKey[] = "kind";
// The node tree's second place for it, read when the type key is empty.
inline constexpr char RecordAltTypeKey[] = "typeName";
// The type name of a node that names no record: a held record read from it
// is cleared (a table entry read from it stays as it was).
inline constexpr char NoRecordText[] = "none";
// The key of the entry a new named entry starts from (node tree).
inline constexpr char RecordBaseKey[] = "base";
// A node-tree entry holding this member alone names no record: it is
// skipped (a name kept in a document without a record behind it).
inline constexpr char RecordPlaceholderKey[] = "placeholder";
// The id written for no record.
inline constexpr uint32_t NoRecordTypeId = 0xffffffffu;

// ----- one level of a class --------------------------------------------------
// A level may add `static void AfterRead(Self&)`: it runs after each read of
// the level (the running fields that follow from the stored ones).

// The level's fields go through the record scheme's field walks; a level
// is the class whose overrides call these (Self is Level).
template <class Level, class Self>
void ReadLevelDocument(Self& self, const DocumentTable& table) {
  if (TakeDocumentFailure()) return;
  ReadFieldsFromTable<Level>(self, table);
  if constexpr (requires { Level::AfterRead(self); }) Level::AfterRead(self);
}

template <class Level, class Self>
void WriteLevelDocument(const Self& self, DocumentTable& table) {
  WriteFieldsToTable<Level>(self, table);
}

template <class Level, class Self>
void ReadLevelMember(Self& self, const MemberDocument* value) {
  if (!IsPresentMember(value) || TakeDocumentFailure()) return;
  ReadFieldsFromObject<Level>(self, value);
  if constexpr (requires { Level::AfterRead(self); }) Level::AfterRead(self);
}

template <class Level, class Self>
void WriteLevelMember(const Self& self, MemberDocument& out) {
  WriteFieldsToObject<Level>(self, out);
}

template <class Level, class Self>
bool ReadLevelBinary(Self& self, TaggedBinaryReader& reader) {
  const bool ok = ReadFieldsTagged<Level>(self, reader);
  if constexpr (requires { Level::AfterRead(self); }) Level::AfterRead(self);
  return ok;
}

template <class Level, class Self>
void WriteLevelBinary(const Self& self, TaggedBinaryWriter& writer) {
  WriteFieldsTagged<Level>(self, writer);
}

// Declares a level's overrides inside its class.
#define EFFECT_RECORD_LEVEL()                                                 \
  static uint32_t TypeHash();                                                 \
  uint32_t RecordTypeHash() const override { return TypeHash(); }            \
  void ReadDocument(const ::engine::DocumentTable& table) override;           \
  void WriteDocument(::engine::DocumentTable& table) const override;          \
  void ReadMemberFields(const ::engine::MemberDocument* value) override;      \
  void WriteMemberFields(::engine::MemberDocument& out) const override;       \
  bool ReadBinaryFields(::engine::TaggedBinaryReader& reader) override;       \
  void WriteBinaryFields(::engine::TaggedBinaryWriter& writer) const override

// Defines them (in a source file): `Own` is the class's own lead constant.
// Everything but the node-tree writer is the same for every level.
#define EFFECT_LEVEL_SHARED_DEFINITIONS(Class, Base, Own)                                  \
  uint32_t Class::TypeHash() {                                                             \
    static const uint32_t hash = ::engine::TemplateTypeHash(Base::TypeHash(), Own);        \
    return hash;                                                                           \
  }                                                                                        \
  void Class::ReadDocument(const ::engine::DocumentTable& table) {                         \
    Base::ReadDocument(table);                                                             \
    ReadLevelDocument<Class>(*this, table);                                                \
  }                                                                                        \
  void Class::ReadMemberFields(const ::engine::MemberDocument* value) {                    \
    Base::ReadMemberFields(value);                                                         \
    ReadLevelMember<Class>(*this, value);                                                  \
  }                                                                                        \
  void Class::WriteMemberFields(::engine::MemberDocument& out) const {                     \
    Base::WriteMemberFields(out);                                                          \
    WriteLevelMember<Class>(*this, out);                                                   \
  }                                                                                        \
  bool Class::ReadBinaryFields(::engine::TaggedBinaryReader& reader) {                     \
    return Base::ReadBinaryFields(reader) && ReadLevelBinary<Class>(*this, reader);        \
  }                                                                                        \
  void Class::WriteBinaryFields(::engine::TaggedBinaryWriter& writer) const {              \
    Base::WriteBinaryFields(writer);                                                       \
    WriteLevelBinary<Class>(*this, writer);                                                \
  }

// Records write their base's node-tree fields first.
#define EFFECT_RECORD_LEVEL_DEFINITIONS(Class, Base, Own)                                  \
  EFFECT_LEVEL_SHARED_DEFINITIONS(Class, Base, Own)                                        \
  void Class::WriteDocument(::engine::DocumentTable& table) const {                        \
    Base::WriteDocument(table);                                                            \
    WriteLevelDocument<Class>(*this, table);                                               \
  }

// Settings records, whose node tree holds a level's own fields before its
// base's (the member document keeps the base first).
#define EFFECT_SETTINGS_LEVEL_DEFINITIONS(Class, Base, Own)                                \
  EFFECT_LEVEL_SHARED_DEFINITIONS(Class, Base, Own)                                        \
  void Class::WriteDocument(::engine::DocumentTable& table) const {                        \
    ::engine::DocumentTable own;                                                           \
    WriteLevelDocument<Class>(*this, own);                                                 \
    ::engine::DocumentTable base;                                                          \
    Base::WriteDocument(base);                                                             \
    own.CopyContentsFrom(base, false);                                                     \
    table.CopyContentsFrom(own, false);                                                    \
  }

// The lead of a class without stored levels below it.
inline uint32_t RootTypeHash() { return NoTypeHash; }

// ----- a whole record ---------------------------------------------------------

// The record from the node (its table); nothing for a node without a value.
void ReadRecordNode(CatalogueDescriptor& record, const DocumentNode& node);
void WriteRecordNode(const CatalogueDescriptor& record, DocumentNode& out);
// An empty or null value reads nothing and leaves the flag alone.
void ReadRecordMember(CatalogueDescriptor& record, const MemberDocument* value);
// An empty or null target becomes an object first.
void WriteRecordMember(const CatalogueDescriptor& record, MemberDocument& out);
// False (the record as far as read) when the lead or a field fails.
bool ReadRecordBinary(CatalogueDescriptor& record, TaggedBinaryReader& reader);
void WriteRecordBinary(const CatalogueDescriptor& record, TaggedBinaryWriter& writer);

// ----- records held by records ------------------------------------------------

// The record a document child makes, starting from `start` (the field's
// record, or the entry a new entry starts from): the type named by the
// child (its type key, else its second type key; a plain text child names
// it alone), else `start`'s type, else the type named `fallbackName` (a
// table entry's key). A record of the same type as `start` starts as a
// copy of it; the copy is read, so a record shared elsewhere (a type's
// default among them) never changes. Empty when the child has no value,
// names a type the catalogue lacks or names NoRecordText (`*namesNone`
// then says so).
CatalogueDescriptorRef MakeRecordFromNode(TypeCatalogue* catalogue, const DocumentNode& node,
                                          const CatalogueDescriptorRef& start, std::string_view fallbackName = {},
                                          bool* namesNone = nullptr);
// From a member-document value: no type key (or a null one) gives no
// record; a value holding only the type key gives the type's default
// record; `known` says whether the catalogue has the type (false: keep).
CatalogueDescriptorRef MakeRecordFromMember(TypeCatalogue* catalogue, const MemberDocument* value,
                                   const CatalogueDescriptorRef& previous, bool* known);
// The type id and the record. Ids the catalogue lacks fail the stream.
bool ReadHeldRecordBinary(TypeCatalogue* catalogue, CatalogueDescriptorRef& field, TaggedBinaryReader& reader);
void WriteHeldRecordBinary(const CatalogueDescriptorRef& field, TaggedBinaryWriter& writer);
uint32_t RecordTypeId(const CatalogueDescriptorRef& record);

// A field holding one counted record of a catalogue.
template <TypeCatalogue* (*Catalogue)()>
struct HeldRecord {
  CatalogueDescriptorRef record;
};

template <TypeCatalogue* (*Catalogue)()>
void ReadNodeField(const DocumentNode& node, HeldRecord<Catalogue>& field) {
  if (!node.HasValue()) return;
  bool none = false;
  CatalogueDescriptorRef made = MakeRecordFromNode(Catalogue(), node, field.record, {}, &none);
  if (made || none) field.record = static_cast<CatalogueDescriptorRef&&>(made);
}
template <TypeCatalogue* (*Catalogue)()>
void WriteNodeField(const HeldRecord<Catalogue>& field, DocumentNode& out) {
  if (field.record) {
    WriteRecordNode(*field.record.Get(), out);
  } else {
    out = DocumentTable().ToNode();  // an empty table: no record
  }
}
template <TypeCatalogue* (*Catalogue)()>
void ReadMemberField(const MemberDocument* value, HeldRecord<Catalogue>& field) {
  bool known = true;
  CatalogueDescriptorRef made = MakeRecordFromMember(Catalogue(), value, field.record, &known);
  if (known) field.record = static_cast<CatalogueDescriptorRef&&>(made);
}
template <TypeCatalogue* (*Catalogue)()>
void WriteMemberField(const HeldRecord<Catalogue>& field, MemberDocument& out) {
  if (field.record) WriteRecordMember(*field.record.Get(), out);
}
template <TypeCatalogue* (*Catalogue)()>
void WriteTaggedField(const HeldRecord<Catalogue>& field, TaggedBinaryWriter& writer) {
  WriteHeldRecordBinary(field.record, writer);
}
template <TypeCatalogue* (*Catalogue)()>
bool ReadTaggedField(HeldRecord<Catalogue>& field, TaggedBinaryReader& reader) {
  return ReadHeldRecordBinary(Catalogue(), field.record, reader);
}

// A held record whose member-document reader takes absent and null members
// too: a document without the member (or naming no type) clears the field,
// so a reloaded asset that drops a reference loses it. A document that names
// a type the catalogue lacks clears it as well (the record it held is not
// the one the document describes); a node child naming no type refills the
// record it holds. Without a record the node tree holds the key with no
// value (not an empty table), which a reader passes over. Otherwise a
// HeldRecord.
template <TypeCatalogue* (*Catalogue)()>
struct ClearedHeldRecord : HeldRecord<Catalogue> {
  static constexpr bool ReadsAbsentMember = true;
};

template <TypeCatalogue* (*Catalogue)()>
void WriteNodeField(const ClearedHeldRecord<Catalogue>& field, DocumentNode& out) {
  if (field.record) WriteRecordNode(*field.record.Get(), out);
}

// Whether a document child names a record type (its type key, its second
// type key, or a plain text).
bool NodeNamesRecordType(const DocumentNode& node);

template <TypeCatalogue* (*Catalogue)()>
void ReadNodeField(const DocumentNode& node, ClearedHeldRecord<Catalogue>& field) {
  if (!node.HasValue()) return;
  bool none = false;
  CatalogueDescriptorRef made = MakeRecordFromNode(Catalogue(), node, field.record, {}, &none);
  if (made || none || NodeNamesRecordType(node)) field.record = static_cast<CatalogueDescriptorRef&&>(made);
}
template <TypeCatalogue* (*Catalogue)()>
void ReadMemberField(const MemberDocument* value, ClearedHeldRecord<Catalogue>& field) {
  bool known = true;
  field.record = MakeRecordFromMember(Catalogue(), value, field.record, &known);
}

// A named list of counted records over a vector of entries that carry a
// name (`Name`, text or interned) and a record (`Record`). The list is a
// view over its holder's vector, made where the level lists its fields.
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
struct NamedRecordList {
  std::vector<Entry>* entries;
};
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
struct ConstNamedRecordList {
  const std::vector<Entry>* entries;
};

namespace named_list_detail {

template <class Text>
std::string_view NameView(const Text& name) {
  return name.View();
}
template <class Text>
Text FromView(std::string_view text) {
  if constexpr (std::is_same_v<Text, InternedString>) {
    return InternedString::FromText(TextRef(text.data(), static_cast<int64_t>(text.size())));
  } else {
    return Text(text);
  }
}
template <class Entry, auto Name>
Entry* Find(std::vector<Entry>& entries, std::string_view name) {
  for (Entry& entry : entries) {
    if (NameView(entry.*Name) == name) return &entry;
  }
  return nullptr;
}

template <class Entry, auto Name>
Entry* Append(std::vector<Entry>& entries, std::string_view name) {
  entries.emplace_back();
  Entry& entry = entries.back();
  entry.*Name = FromView<std::remove_cvref_t<decltype(entry.*Name)>>(name);
  return &entry;
}

}  // namespace named_list_detail

// Node tree: a table of entries keyed by name (an unnamed child takes its
// record's `name`; neither: skipped; a child holding the placeholder member
// alone: skipped). An entry the table names is updated from its own
// record, or, when it has none, from the entry named under the base key,
// which a new name starts from too; the others stay.
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
void ReadNodeField(const DocumentNode& node, NamedRecordList<Entry, Name, Record, Catalogue>& field) {
  using namespace named_list_detail;
  if (!IsTableNode(node)) return;
  const DocumentTable table = node.GetTable();
  const int32_t count = table.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const DocumentNode child = table.GetChildAt(i);
    const DocumentTable childTable = table.GetEntry(i);
    if (IsTableNode(child) && childTable.GetCount() == 1 &&
        childTable.GetKeyAt(0).View() == std::string_view(RecordPlaceholderKey)) {
      continue;
    }
    const InternedString key = table.GetKeyAt(i);
    EngineString name = key.IsSet() ? EngineString(key.View()) : childTable.GetString("name");
    if (name.Empty() && !key.IsSet()) continue;
    Entry* entry = Find<Entry, Name>(*field.entries, name.View());
    CatalogueDescriptorRef start;
    if (entry != nullptr) start = (*entry).*Record;
    if (!start) {
      const EngineString base = childTable.GetString(RecordBaseKey);
      if (!base.Empty()) {
        if (Entry* from = Find<Entry, Name>(*field.entries, base.View())) start = (*from).*Record;
      }
    }
    CatalogueDescriptorRef made;
    if (child.HasValue()) {
      // Without a record to start from, the entry's name may name its type.
      made = MakeRecordFromNode(Catalogue(), child, start, name.View());
      DocumentFailureFlag() = false;
      if (!made) continue;  // a type the catalogue lacks: nothing to store
    }
    if (entry == nullptr) entry = Append<Entry, Name>(*field.entries, name.View());
    (*entry).*Record = static_cast<CatalogueDescriptorRef&&>(made);
  }
}

template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
void WriteNodeField(const ConstNamedRecordList<Entry, Name, Record, Catalogue>& field, DocumentNode& out) {
  using namespace named_list_detail;
  DocumentTable table;
  for (const Entry& entry : *field.entries) {
    DocumentNode node;
    if ((entry.*Record)) WriteRecordNode(*(entry.*Record).Get(), node);
    table.SetChild(NameView(entry.*Name), static_cast<DocumentNode&&>(node));
  }
  out = table.ToNode();
}

// Member document: an object with one member per entry; the member's record
// replaces the entry's.
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
void ReadMemberField(const MemberDocument* value, NamedRecordList<Entry, Name, Record, Catalogue>& field) {
  using namespace named_list_detail;
  if (MemberDocument::GetType(value) != MemberType::Object) return;
  const size_t count = MemberDocument::GetSize(value);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = MemberDocument::GetMemberName(value, i);
    Entry* entry = Find<Entry, Name>(*field.entries, name);
    const CatalogueDescriptorRef previous = entry != nullptr ? (*entry).*Record : CatalogueDescriptorRef();
    bool known = true;
    CatalogueDescriptorRef made =
        MakeRecordFromMember(Catalogue(), MemberDocument::GetMemberValue(value, i), previous, &known);
    DocumentFailureFlag() = false;
    if (!known) continue;
    if (entry == nullptr) entry = Append<Entry, Name>(*field.entries, name);
    (*entry).*Record = static_cast<CatalogueDescriptorRef&&>(made);
  }
}

template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
void WriteMemberField(const ConstNamedRecordList<Entry, Name, Record, Catalogue>& field, MemberDocument& out) {
  using namespace named_list_detail;
  out = MemberDocument::NewObject();
  for (const Entry& entry : *field.entries) {
    MemberDocument value;
    if ((entry.*Record)) WriteRecordMember(*(entry.*Record).Get(), value);
    MemberDocument::SetMember(&out, NameView(entry.*Name), static_cast<MemberDocument&&>(value));
  }
}

// Stream: the count, then per entry the name, the type id and the record.
// The list takes the count read (surplus entries go, new ones start empty).
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
void WriteTaggedField(const ConstNamedRecordList<Entry, Name, Record, Catalogue>& field, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(field.entries->size()));
  for (const Entry& entry : *field.entries) {
    WriteTaggedField(entry.*Name, writer);
    WriteHeldRecordBinary(entry.*Record, writer);
  }
}

template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
bool ReadTaggedField(NamedRecordList<Entry, Name, Record, Catalogue>& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  // An entry takes at least its name's length and its type id.
  if (!TaggedCountFits(reader, count, 8)) return reader.Refuse("an entry count is negative or exceeds the data");
  field.entries->resize(count);
  for (Entry& entry : *field.entries) {
    if (!ReadTaggedField(entry.*Name, reader) || !ReadHeldRecordBinary(Catalogue(), entry.*Record, reader)) {
      return false;
    }
  }
  return !reader.Failed();
}

// Makes the list view a level passes for its vector: a reading view for a
// changeable holder, a writing view for a constant one.
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
NamedRecordList<Entry, Name, Record, Catalogue> ListView(std::vector<Entry>& entries) {
  return {&entries};
}
template <class Entry, auto Name, auto Record, TypeCatalogue* (*Catalogue)()>
ConstNamedRecordList<Entry, Name, Record, Catalogue> ListView(const std::vector<Entry>& entries) {
  return {&entries};
}

// A keyed table of counted records of one catalogue (null entries allowed),
// stored as a named list: the readers merge by key, the first entry of a
// key is the one found.
template <TypeCatalogue* (*Catalogue)()>
struct ObjectTable {
  struct Entry {
    InternedString key;
    CatalogueDescriptorRef object;
  };
  std::vector<Entry> entries;

  CatalogueDescriptorRef* Find(InternedString key) {
    for (Entry& entry : entries) {
      if (entry.key == key) return &entry.object;
    }
    return nullptr;
  }
  auto View() { return ListView<Entry, &Entry::key, &Entry::object, Catalogue>(entries); }
  auto View() const { return ListView<Entry, &Entry::key, &Entry::object, Catalogue>(entries); }
};

template <TypeCatalogue* (*Catalogue)()>
void ReadNodeField(const DocumentNode& node, ObjectTable<Catalogue>& field) {
  auto view = field.View();
  ReadNodeField(node, view);
}
template <TypeCatalogue* (*Catalogue)()>
void WriteNodeField(const ObjectTable<Catalogue>& field, DocumentNode& out) {
  WriteNodeField(field.View(), out);
}
template <TypeCatalogue* (*Catalogue)()>
void ReadMemberField(const MemberDocument* value, ObjectTable<Catalogue>& field) {
  auto view = field.View();
  ReadMemberField(value, view);
}
template <TypeCatalogue* (*Catalogue)()>
void WriteMemberField(const ObjectTable<Catalogue>& field, MemberDocument& out) {
  WriteMemberField(field.View(), out);
}
template <TypeCatalogue* (*Catalogue)()>
void WriteTaggedField(const ObjectTable<Catalogue>& field, TaggedBinaryWriter& writer) {
  WriteTaggedField(field.View(), writer);
}
template <TypeCatalogue* (*Catalogue)()>
bool ReadTaggedField(ObjectTable<Catalogue>& field, TaggedBinaryReader& reader) {
  auto view = field.View();
  return ReadTaggedField(view, reader);
}

// One keyed entry of such a table.
template <TypeCatalogue* (*Catalogue)()>
using ObjectEntry = typename ObjectTable<Catalogue>::Entry;

// Effect-module records by name, and one held alone.
using ModuleObjectTable = ObjectTable<&GetEffectModuleClassDesc>;
using ModuleObjectRef = HeldRecord<&GetEffectModuleClassDesc>;
// The same over the particle-effect module's descriptor classes.
using EffectObjectTable = ObjectTable<&GetParticleEffectClassDesc>;
using EffectObjectRef = HeldRecord<&GetParticleEffectClassDesc>;

}  // namespace engine
