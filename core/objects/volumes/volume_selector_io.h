#pragma once
// The tagged binary form of a volume selector: its tag, then the included
// and the excluded names (each a u32 count and the strings), then the
// listener flag.
#include <cstdint>
#include <vector>

#include "core/objects/volumes/volume_selectors.h"

namespace engine {

class TaggedBinaryReader;
class TaggedBinaryWriter;

constexpr uint32_t VolumeSelectorTag = 0x0a4f825du;
// Names per list a stream may declare.
constexpr uint32_t MaxSelectorNames = 1024;

bool WriteStringListBinary(TaggedBinaryWriter& writer, const std::vector<EngineString>& names);
// False when the stream ends early or declares too many names; `out` then
// holds what was read.
bool ReadStringListBinary(TaggedBinaryReader& reader, std::vector<EngineString>* out);

bool WriteVolumeSelector(TaggedBinaryWriter& writer, const VolumeSelector& selector);
// False, with nothing read, when the tag differs.
bool ReadVolumeSelector(TaggedBinaryReader& reader, VolumeSelector* selector);
bool ReadVolumeSelectorBody(TaggedBinaryReader& reader, VolumeSelector* selector);

}  // namespace engine
