#include "net/session/peer_address_value.h"

#include "net/session/peer_ref.h"
#include "net/session/session_script_parts.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

namespace {

// The field's own name key, not the class's: tagged streams name the field.
constexpr FieldKey kPeerAddressValueKey = FieldKey::Make(0x29e7383cu);

}  // namespace

bool WritePeerAddressValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer&) {
  const PeerRef* ref = PeerAddressScript::NativeOf(value.AsObject());
  return WritePeerRef(writer, kPeerAddressValueKey, ref != nullptr ? *ref : PeerRef{});
}

bool ReadPeerAddressValue(BitReader* reader, ScriptValue* value, const ValueSerializer&) {
  PeerRef ref;
  if (!ReadPeerRef(reader, kPeerAddressValueKey, &ref)) return false;
  if (PeerRef* held = PeerAddressScript::NativeOf(value->AsObject())) {
    *held = ref;
    return true;
  }
  ScriptRef made;
  if (!PeerAddressScript::Box(&made, ref)) return false;
  value->SetObject(made.Get());
  return true;
}

void RegisterPeerAddressValueSerializer() {
  RegisterValueSerializer(PeerAddressClassHash, &WritePeerAddressValue, &ReadPeerAddressValue, 0xffffffffu);
}

}  // namespace engine
