#pragma once
// The descriptor chain of the part types: DescriptorBase, then
// TypedDescriptor (the type's key, taken from the type record when read),
// then NamedDescriptor (two texts and a flag). A descriptor's writers emit
// its type name, so that documents can be read back by type.
//
// Binary: TypedDescriptor has no tag and no bytes of its own;
// NamedDescriptor's tag is 0x0667477f.
#include <cstdint>
#include <string_view>

#include "core/objects/record_io.h"
#include "core/reflection/descriptor.h"
#include "core/reflection/type_key.h"

namespace engine {

class TypedDescriptor : public DescriptorBase, public RecordIO {
 public:
  TypedDescriptor() = default;
  ~TypedDescriptor() override = default;

  // The base's members, then the key.
  static bool CopyFrom(TypedDescriptor* to, const TypedDescriptor* from);
  // The key of the descriptor's type record (unchanged without one).
  void ResolveTypeKey();

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  TypeKey typeKey;
};

class NamedDescriptor : public TypedDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x0667477fu;
  static uint32_t Tag();

  NamedDescriptor() = default;
  ~NamedDescriptor() override = default;

  static bool CopyFrom(NamedDescriptor* to, const NamedDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  // The named part's fields over a table or an object the derived class
  // shares (document forms), or after the tag (binary). False when a field
  // failed (documents) or the stream did.
  bool ReadNamedFields(const DocumentTable& table);
  void WriteNamedFields(DocumentTable& table) const;
  bool ReadNamedFields(const MemberDocument* value);
  void WriteNamedFields(MemberDocument& out) const;

  EngineString label;
  EngineString note;
  bool flag = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("label", self.label);
    v("note", self.note);
    v("flag", self.flag);
  }
};

}  // namespace engine
