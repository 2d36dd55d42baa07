#pragma once
// The descriptor chain of the part types: DescriptorBase, then
// TypedRecordDescriptor (the key-carrying TypedDescriptor as a record; the
// key is taken from the type record when read), then NamedDescriptor (two
// texts and a flag). A descriptor's writers emit its type name, so that
// documents can be read back by type.
//
// Binary: TypedRecordDescriptor has no tag and no bytes of its own;
// NamedDescriptor's tag is 0x0667477f.
#include <cstdint>
#include <string_view>

#include "core/objects/record_io.h"
#include "core/reflection/typed_descriptor.h"

namespace engine {

// The record operations over the one key-carrying descriptor class; a class
// of its own name, so that its vtable and type information never stand in
// for those of TypedDescriptor.
class TypedRecordDescriptor : public TypedDescriptor, public RecordIO {
 public:
  TypedRecordDescriptor() = default;
  ~TypedRecordDescriptor() override = default;

  // The base's members, then the key. False when memory ran out.
  static bool CopyFrom(TypedRecordDescriptor* to, const TypedRecordDescriptor* from);
  // The key of the descriptor's type record.
  const TypeKey* DefaultTypeKey() const override;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
};

// Where a transform holder attaches its entity when its object is loaded:
// a scene object by name (empty: no attachment), optionally one of its
// model's nodes, and whether the entity keeps its world transform.
class NamedDescriptor : public TypedRecordDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x0667477fu;
  // The record tag check: OwnTag until changed; NoRecordTag (-1) turns the
  // tag off in both directions.
  static uint32_t& TagCheck();
  static uint32_t Tag() { return TagCheck(); }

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
  // ReadBinary without the tag.
  bool ReadBinaryUntagged(TaggedBinaryReader& reader);

  // The named part's fields over a table or an object the derived class
  // shares (document forms), or after the tag (binary). False when a field
  // failed (documents) or the stream did.
  bool ReadNamedFields(const DocumentTable& table);
  void WriteNamedFields(DocumentTable& table) const;
  bool ReadNamedFields(const MemberDocument* value);
  void WriteNamedFields(MemberDocument& out) const;

  EngineString objectName;
  EngineString nodeName;
  bool keepWorld = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("objectName", self.objectName);
    v("nodeName", self.nodeName);
    v("keepWorld", self.keepWorld);
  }
};

}  // namespace engine
