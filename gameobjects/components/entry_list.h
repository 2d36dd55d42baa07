#pragma once
// The entry-list component's stored data: a shared list resource of
// entries, and the component data that refers to one and embeds its
// settings, in the node-tree, member-document and tagged binary forms.
//
// Stream forms: the list is its tag 0x25e7b205, a u32 count (checked
// against the bytes left before the list is resized) and the entries; the
// component data is its tag 0xd71e363b, the list's type id (0xffffffff for
// no list, then no body), the list's body with its tag, and the settings.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_types.h"
#include "core/objects/record_io.h"
#include "gameobjects/object_type.h"
#include "engine/string.h"

namespace engine::gameobjects {

struct ListEntry {
  static constexpr uint32_t TypeHash = 0x5a0c3e71u;
  EngineString name;
  int32_t value = 0;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.name);
    v("value", self.value);
  }
};

struct EntryListSettings {
  static constexpr uint32_t TypeHash = 0x1b6f4d92u;
  int32_t mode = 0;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("mode", self.mode);
  }
};

class EntryListResource final : public RecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0x25e7b205u;
  // The list's registered type id in the component data's stream.
  static constexpr uint32_t TypeId = 0x25e7b205u;
  static constexpr const char* TypeName = "EntryListResource";

  std::vector<ListEntry> entries;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("entries", self.entries);
  }

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == TypeName; }
  // An empty list writes an empty array.
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  // A missing or non-array member leaves the list as it is.
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  // False for another tag (the list untouched), a count larger than the
  // bytes left (untouched) or the first entry that fails (the list keeps
  // what was read, already resized).
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The same without the tag (count first).
  bool ReadBody(TaggedBinaryReader& reader);
};

// The list resource type as the list registry knows it (null until it is
// registered), a new list of that type (count 1, its type record set when
// registered) and the type's factory and copy.
const MemberDesc* FindEntryListResourceType();
EntryListResource* NewEntryListResource();
RecordDescriptor* NewEntryListResourceRecord();
// The entries; false when either is no list. Onto itself changes nothing.
bool CopyEntryListResource(RecordDescriptor* to, const RecordDescriptor* from);

// A component an object type lists: a typed descriptor whose key is the
// component's, with the three stored forms of its own.
class EntryListComponentData final : public GameComponentDescriptor, public RecordIO {
 public:
  static constexpr uint32_t Tag = 0xd71e363bu;
  static constexpr const char* TypeName = "EntryListComponentData";

  CountedRef list;  // an EntryListResource; null: left out of the node tree, reads back null
  EntryListResource* List() const { return static_cast<EntryListResource*>(list.Get()); }
  EntryListSettings settings;

  // The base parts, the list (shared by count) and the settings.
  bool CopyFrom(const EntryListComponentData& from);
  const TypeKey* DefaultTypeKey() const override;
  // An object type listing the component takes its hooks.
  void RegisterHooks(HookTable& hooks) override;
  void ReadDocument(const DocumentTable& table) override;

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == TypeName; }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The same without the tag.
  bool ReadBody(TaggedBinaryReader& reader);
};

}  // namespace engine::gameobjects
