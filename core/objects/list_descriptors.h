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

class WideListDescriptor final : public ListDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x71d0a94eu;
  static uint32_t Tag();

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from);

  Vector4 second;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("second", self.second);
  }
};

class ScalarListDescriptor final : public ListDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x0be6f315u;
  static uint32_t Tag();

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from);

  float scalar = 0.0f;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("scalar", self.scalar);
  }
};

// Declares the three types in the list class descriptor (the list as the
// root, the other two under its name). Declaring again changes nothing.
void DeclareListDescriptorTypes();

}  // namespace engine
