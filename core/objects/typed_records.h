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

#include "core/objects/object_registries.h"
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

// The steps every record class that adds nothing to the root shares.
namespace empty_record_detail {
uint32_t Tag();
bool IsTypeNamed(std::string_view name, const char* own);
void WriteBinary(const TypedRecord& record, TaggedBinaryWriter& writer);
bool ReadBinary(TypedRecord& record, TaggedBinaryReader& reader);
}  // namespace empty_record_detail

// A class of the family that adds nothing to the root but its name
// (`Names::Name`), told apart by its class alone: its own tag (0) before the
// root's, its name and the root's as its type names.
template <class Names>
class EmptyRecordOf final : public TypedRecord {
 public:
  static constexpr uint32_t OwnTag = 0;
  static uint32_t Tag() { return empty_record_detail::Tag(); }

  const char* GetTypeName() const override { return Names::Name; }
  bool IsTypeNamed(std::string_view name) const override {
    return empty_record_detail::IsTypeNamed(name, Names::Name);
  }
  void WriteBinary(TaggedBinaryWriter& writer) const override { empty_record_detail::WriteBinary(*this, writer); }
  bool ReadBinary(TaggedBinaryReader& reader) override { return empty_record_detail::ReadBinary(*this, reader); }
};

struct EmptyTypedRecordNames {
  static constexpr const char* Name = type_names::EmptyTypedRecord;
};
using EmptyTypedRecord = EmptyRecordOf<EmptyTypedRecordNames>;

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
