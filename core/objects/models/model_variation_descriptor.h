#pragma once
// The descriptor of the model variation part: the variation group to apply
// (empty: none), whether the mesh nodes it did not select are hidden, and
// how the model's linked nodes are grouped afterwards.
//
// Binary: the type tag, the name, the flag, then the mode's tag and the
// mode as one word. The mode as a field of its own (VariationModeField)
// writes its tag and two words; each reader reads what its writer wrote.
#include <cstdint>

#include "core/objects/record_io.h"
#include "core/objects/typed_descriptor.h"
#include "core/reflection/class_desc.h"

namespace engine {

enum class VariationMode : int32_t {
  BuildLinkGroup = 0,
  BuildLinkGroupFlagged = 1,
  NoLinkGroup = 2,
  None = 3,  // the count; stored as an empty value
};

// The stored texts of the modes 0 to 2 (compared exactly).
const char* VariationModeText(int32_t mode);

struct VariationModeField {
  static constexpr uint32_t EnumTag = 0x41f38525u;
  int32_t value = 0;
};
// A text that names no mode, or an empty one, leaves the field unchanged;
// mode 3 is written as nothing.
void ReadNodeField(const DocumentNode& node, VariationModeField& field);
void WriteNodeField(const VariationModeField& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, VariationModeField& field);
void WriteMemberField(const VariationModeField& field, MemberDocument& out);
void WriteTaggedField(const VariationModeField& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(VariationModeField& field, TaggedBinaryReader& reader);

class ModelVariationDescriptor : public TypedRecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0xa014bd45u;

  ModelVariationDescriptor() = default;
  ~ModelVariationDescriptor() override;

  static bool CopyFrom(ModelVariationDescriptor* to, const ModelVariationDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // ReadBinary without the type tag.
  bool ReadBinaryBody(TaggedBinaryReader& reader);

  VariationMode Mode() const { return static_cast<VariationMode>(linkMode.value); }

  EngineString variationName;
  bool hideUnselected = false;
  VariationModeField linkMode;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("variationName", self.variationName);
    v("hideUnselected", self.hideUnselected);
    v("linkMode", self.linkMode);
  }
};

// Declares the descriptor's part type (the variation part as what it makes,
// `createPart`); the declared record, or null.
const PropertyDesc* DeclareModelVariationDescriptorType(PartFactory createPart = nullptr);
ModelVariationDescriptor* NewModelVariationDescriptor();

}  // namespace engine
