#pragma once
// The list descriptors: small counted records of the list class descriptor
// (GetListDescriptorClassDesc) that settings hold by reference. A list
// holds pairs of values and a block of four values for the list as a
// whole; the wide list adds a second block, the scalar list one value.
//
// Binary tags chain: ListDescriptor 0x3c1e57a2, its two children their own
// constant XOR that.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "engine/math.h"

namespace engine {

namespace type_names {
inline constexpr const char* ListDescriptor = "ListDescriptor";
inline constexpr const char* ScalarListDescriptor = "ScalarListDescriptor";
inline constexpr const char* WideListDescriptor = "WideListDescriptor";
}  // namespace type_names

class ListDescriptor : public RecordDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x3c1e57a2u;
  static uint32_t Tag();

  ListDescriptor() = default;
  ~ListDescriptor() override;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  // The copy of the type record: header, then the fields (a record copied
  // onto itself keeps them).
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from);

  std::vector<Float2> values;
  Vector4 block;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("values", self.values);
    v("block", self.block);
  }

 protected:
  // The list's own fields in the table or object (the children add theirs).
  bool ReadListTable(const DocumentTable& table);
  bool ReadListObject(const MemberDocument* value);
  // The record of this class alone, tag first.
  void WriteListBinary(TaggedBinaryWriter& writer) const;
  bool ReadListBinary(TaggedBinaryReader& reader);
};

// A child of the list: the list's fields, then the own fields of `Own` (a
// struct with the members, their `Fields` walk, `Name` and `OwnTag`), in the
// same table or object; in the stream its tag leads the list's whole record
// and its own fields follow.
template <class Own>
class ListDescriptorWith final : public ListDescriptor, public Own {
 public:
  static constexpr uint32_t OwnTag = Own::OwnTag;
  static uint32_t Tag() { return ChainRecordTag(OwnTag, ListDescriptor::Tag()); }

  const char* GetTypeName() const override { return Own::Name; }
  bool IsTypeNamed(std::string_view name) const override {
    return IsNameInChain(name, {Own::Name, type_names::ListDescriptor});
  }
  void ReadNode(const DocumentNode& node) override {
    if (!node.HasValue()) return;
    const DocumentTable table = node.GetTable();
    if (ReadListTable(table)) ReadFieldsFromTable(*this, table);
  }
  void WriteNode(DocumentNode& out) const override {
    DocumentTable table;
    WriteRecordTypeNode(*this, table);
    WriteFieldsToTable(static_cast<const ListDescriptor&>(*this), table);
    WriteFieldsToTable(*this, table);
    out = table.ToNode();
  }
  void ReadMember(const MemberDocument* value) override {
    if (ReadListObject(value)) ReadFieldsFromObject(*this, value);
  }
  void WriteMember(MemberDocument& out) const override {
    WriteRecordTypeMember(*this, out);
    WriteFieldsToObject(static_cast<const ListDescriptor&>(*this), out);
    WriteFieldsToObject(*this, out);
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override {
    WriteRecordTag(writer, Tag());
    WriteListBinary(writer);
    WriteFieldsTagged(*this, writer);
  }
  bool ReadBinary(TaggedBinaryReader& reader) override {
    return CheckRecordTag(reader, Tag()) && ReadListBinary(reader) && ReadFieldsTagged(*this, reader);
  }
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from) {
    auto* target = dynamic_cast<ListDescriptorWith*>(to);
    const auto* source = dynamic_cast<const ListDescriptorWith*>(from);
    if (target == nullptr || source == nullptr || !ListDescriptor::Copy(to, from)) return false;
    CopyFields(*target, *source);
    return true;
  }

  // The own fields only (the list's are walked as its own).
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    Own::Fields(self, v);
  }
};

struct WideListFields {
  static constexpr const char* Name = type_names::WideListDescriptor;
  static constexpr uint32_t OwnTag = 0x71d0a94eu;
  Vector4 second;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("second", self.second);
  }
};
using WideListDescriptor = ListDescriptorWith<WideListFields>;

struct ScalarListFields {
  static constexpr const char* Name = type_names::ScalarListDescriptor;
  static constexpr uint32_t OwnTag = 0x0be6f315u;
  float scalar = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("scalar", self.scalar);
  }
};
using ScalarListDescriptor = ListDescriptorWith<ScalarListFields>;

// Declares the three types in the list class descriptor (the list as the
// root, the other two under its name). Declaring again changes nothing.
void DeclareListDescriptorTypes();

}  // namespace engine
