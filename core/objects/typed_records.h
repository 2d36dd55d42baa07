#pragma once
// The typed record family: factory-made, counted records held through
// DescriptorRefs and declared in the module's registries. TypedRecord is
// the root (no fields), EmptyTypedRecord adds nothing, TypedRecordList
// holds an ordered list of records of any class of the family, created
// through the element registry.
//
// Binary tags: TypedRecord 0, EmptyTypedRecord 0 (its parent's),
// TypedRecordList 0xeb6919e9.
#include <cstdint>
#include <string_view>

#include "core/objects/object_types.h"
#include "engine/array.h"

namespace engine {

class TypedRecord : public RecordDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0;
  static uint32_t Tag();

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
};

class EmptyTypedRecord final : public TypedRecord {
 public:
  static constexpr uint32_t OwnTag = 0;
  static uint32_t Tag();

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
};

class TypedRecordList final : public TypedRecord {
 public:
  static constexpr uint32_t OwnTag = 0xeb6919e9u;
  static uint32_t Tag();

  TypedRecordList() = default;
  ~TypedRecordList() override;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The list without the tags in front.
  bool ReadBinaryBody(TaggedBinaryReader& reader);

  EngineArray items;  // DescriptorRef
};

// Declares the family in the single and the element registries (handler
// objects in the single one, in the order TypedRecord, TypedRecordList,
// EmptyTypedRecord). Declaring again changes nothing.
void DeclareTypedRecordTypes();

}  // namespace engine
