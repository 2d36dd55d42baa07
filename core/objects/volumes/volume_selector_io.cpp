#include "core/objects/volumes/volume_selector_io.h"

#include "engine/document/tagged_binary.h"

namespace engine {

bool WriteStringListBinary(TaggedBinaryWriter& writer, const std::vector<EngineString>& names) {
  if (!writer.WriteUInt(static_cast<uint32_t>(names.size()))) return false;
  for (const EngineString& name : names) {
    if (!writer.WriteString(name.View())) return false;
  }
  return true;
}

bool ReadStringListBinary(TaggedBinaryReader& reader, std::vector<EngineString>* out) {
  out->clear();
  uint32_t count = 0;
  if (!reader.ReadLength(&count, MaxSelectorNames)) return false;
  // Each name takes at least its 4-byte length.
  const int64_t remaining = reader.Remaining();
  if (remaining >= 0 && static_cast<int64_t>(count) * 4 > remaining) {
    return reader.Refuse("string list longer than the data left");
  }
  out->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    EngineString name;
    if (!reader.ReadString(&name)) return false;
    out->push_back(std::move(name));
  }
  return true;
}

bool WriteVolumeSelector(TaggedBinaryWriter& writer, const VolumeSelector& selector) {
  return writer.WriteTag(VolumeSelectorTag) && WriteStringListBinary(writer, selector.included) &&
         WriteStringListBinary(writer, selector.excluded) && writer.WriteBool(selector.listener);
}

bool ReadVolumeSelector(TaggedBinaryReader& reader, VolumeSelector* selector) {
  uint32_t tag = 0;
  if (!reader.PeekTag(&tag) || tag != VolumeSelectorTag) return false;
  reader.ReadTag(nullptr);
  return ReadVolumeSelectorBody(reader, selector);
}

bool ReadVolumeSelectorBody(TaggedBinaryReader& reader, VolumeSelector* selector) {
  return ReadStringListBinary(reader, &selector->included) && ReadStringListBinary(reader, &selector->excluded) &&
         reader.ReadBool(&selector->listener);
}

}  // namespace engine
