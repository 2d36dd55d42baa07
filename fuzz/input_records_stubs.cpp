// What the input record readers link against but never reach: no script
// object exists in the target, so none is ever destroyed. The UI class
// registry is not part of the target either: a look settings record's
// response curve can only be absent here, so a stream that names a record
// type for it is refused as one of an unknown type would be, and a
// document's curve reads as none.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/script/values/script_object.h"
#include "ui/ui_descriptors.h"

namespace engine {

void ScriptObject::Destroy(ScriptObject*) { std::abort(); }

bool WriteUiObjectRef(const RecordDescriptor* object, TaggedBinaryWriter& writer) {
  if (object != nullptr) return false;
  return writer.WriteUInt(0xffffffffu) && !writer.Failed();
}

bool ReadUiObjectRef(UiObjectRef* field, TaggedBinaryReader& reader) {
  uint32_t index = 0;
  if (!reader.ReadUInt(&index)) return false;
  if (index != 0xffffffffu) return false;
  field->Reset();
  return true;
}

UiObjectRef ReadUiObjectFromMember(const MemberDocument*, const RecordDescriptor*) { return UiObjectRef(); }

void ReadUiObjectNode(const DocumentNode&, UiObjectRef*, std::string_view) {}

}  // namespace engine
