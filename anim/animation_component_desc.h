#pragma once
// AnimationComponentDesc: the stored description of an entity's animation:
// the asset by name, the instance's arena size, the definition's two
// capacity limits (negative: the runtime's defaults), an allocator option, a
// flag, and the layers with their thresholds in stored order. A descriptor
// type of the shared class descriptor; read and written in the three data
// formats.
//
// Stream form: u32 0xa629eb46; the asset name; arena size, limit A, limit
// B, allocator option (u32 each); the flag; u32 count; per layer {u32
// 0x2ab1704b, name, threshold}.
#include <cstdint>
#include <string_view>

#include "anim/animation_records.h"
#include "core/objects/object_types.h"

namespace engine {

class AnimationComponent;

inline constexpr uint32_t AnimationComponentDescTag = 0xa629eb46u;

// The document keys.
namespace anim_text {
inline constexpr const char* Asset = "asset";
inline constexpr const char* ArenaSize = "arenaSize";
inline constexpr const char* LimitA = "definitionLimitA";
inline constexpr const char* LimitB = "definitionLimitB";
inline constexpr const char* AllocatorOption = "allocatorOption";
inline constexpr const char* OptionFlag = "optionFlag";
inline constexpr const char* Layers = "layers";
}  // namespace anim_text

class AnimationComponentDesc final : public RecordDescriptor {
 public:
  static constexpr const char* TypeName = "AnimationComponentDesc";
  static constexpr const char* Category = "animation";

  // Null when the descriptor or its name reference cannot be made.
  static AnimationComponentDesc* Create();
  // The factory and copy callables of the descriptor type.
  static RecordDescriptor* CreateRecord() { return Create(); }
  static bool CopyRecord(RecordDescriptor* to, const RecordDescriptor* from);
  // Copies every value; the two name references stay distinct objects.
  static void CopyFrom(AnimationComponentDesc* to, const AnimationComponentDesc* from);

  ~AnimationComponentDesc() override;

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == TypeName; }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The stream form after the type word.
  bool ReadBinaryBody(TaggedBinaryReader& reader);
  // The node form into a fresh node, as its table.
  DocumentTable ToTable() const;

  InternedString AssetName() const { return source->name; }
  void SetAssetName(InternedString name) { source->name = name; }

  AnimationNameRef* source = nullptr;  // owned, never null once created
  int32_t arenaSize = 20000;
  int32_t definitionLimitA = -1;
  int32_t definitionLimitB = -1;
  int32_t allocatorOption = 0;
  bool optionFlag = false;
  NamedFloatArray layerThresholds;

 private:
  AnimationComponentDesc() = default;
};

// Stores the create and copy callables in a type record.
void SetAnimationComponentDescOps(MemberDesc* member);
// Declares the descriptor type in `registry` under a name and category; a
// listed name keeps its record (returned). Null without memory.
MemberDesc* RegisterAnimationComponentDesc(TypeRecordRegistry* registry, std::string_view name,
                                           std::string_view category);
// The same with the module's name and category.
MemberDesc* RegisterAnimationComponentDescDefault(TypeRecordRegistry* registry);

}  // namespace engine
