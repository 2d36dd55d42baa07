#pragma once
// The selector record's formats. Node tree and member document: the two
// name lists and the listener flag by key (the writers also name the type,
// so the registry finds it again). Tagged binary: the tag, the included and
// the excluded names (each a u32 count and the strings), the listener flag.
#include <cstdint>
#include <vector>

#include "core/objects/volumes/volume_fields.h"
#include "core/objects/volumes/volume_selectors.h"

namespace engine {

class TaggedBinaryReader;
class TaggedBinaryWriter;

constexpr uint32_t VolumeSelectorTag = VolumeSelector::Tag;
// Names per list a stream may declare.
constexpr uint32_t MaxSelectorNames = MaxVolumeListEntries;

bool WriteStringListBinary(TaggedBinaryWriter& writer, const std::vector<EngineString>& names);
// False when the stream ends early or declares too many names; `out` then
// holds what was read.
bool ReadStringListBinary(TaggedBinaryReader& reader, std::vector<EngineString>* out);

bool WriteVolumeSelector(TaggedBinaryWriter& writer, const VolumeSelector& selector);
// False, with nothing read, when the tag differs.
bool ReadVolumeSelector(TaggedBinaryReader& reader, VolumeSelector* selector);
bool ReadVolumeSelectorBody(TaggedBinaryReader& reader, VolumeSelector* selector);

// A descriptor's selector: a counted reference through the selector
// registry. A node without a type name reads as a selector.
struct VolumeSelectorField {
  DescriptorRef ref;
  const VolumeSelector* Get() const { return dynamic_cast<const VolumeSelector*>(ref.GetAs<RecordDescriptor>()); }
};
void ReadNodeField(const DocumentNode& node, VolumeSelectorField& field);
void WriteNodeField(const VolumeSelectorField& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, VolumeSelectorField& field);
void WriteMemberField(const VolumeSelectorField& field, MemberDocument& out);
// The selector's type index (all ones for none), then the selector.
void WriteTaggedField(const VolumeSelectorField& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(VolumeSelectorField& field, TaggedBinaryReader& reader);

}  // namespace engine
