#pragma once
// A model descriptor that also carries named values, in stored order. In
// the documents the values are a table (an object) keyed by name; readers
// merge by name. Binary: the type tag, the model descriptor's record, the
// entry count, then per entry its name and its value.
#include <cstdint>
#include <vector>

#include "core/objects/models/model_descriptor.h"

namespace engine {

// The value of a named entry: a number and a text.
struct NamedValue {
  static constexpr uint32_t Tag = NoRecordTag;
  float number = 0.0f;
  EngineString text;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("number", self.number);
    v("text", self.text);
  }
};

struct NamedValueEntry {
  InternedString name;
  NamedValue value;
};

struct NamedValueMap {
  std::vector<NamedValueEntry> items;
  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  NamedValueEntry* Find(InternedString name);
  NamedValueEntry* FindOrAdd(InternedString name);
};
void ReadNodeField(const DocumentNode& node, NamedValueMap& field);
void WriteNodeField(const NamedValueMap& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, NamedValueMap& field);
void WriteMemberField(const NamedValueMap& field, MemberDocument& out);
void WriteTaggedField(const NamedValueMap& field, TaggedBinaryWriter& writer);
// A count above what the bytes left can hold is refused before anything is
// allocated; a count of 0 empties the map.
bool ReadTaggedField(NamedValueMap& field, TaggedBinaryReader& reader);

class NamedValueListDescriptor : public ModelDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0xd00a3589u;
  static uint32_t Tag();

  static bool CopyFrom(NamedValueListDescriptor* to, const NamedValueListDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  bool ReadBinaryBody(TaggedBinaryReader& reader);

  NamedValueMap namedValues;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("namedValues", self.namedValues);
  }
};

}  // namespace engine
