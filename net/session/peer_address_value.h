#pragma once
// The peer-address value in the bit stream: a script object of the
// peer-address class travels as its peer reference. A received value goes
// into the object the value holds, or into a new one.
#include "engine/script/values/script_value.h"

namespace engine {

class BitReader;
class BitWriter;
struct ValueSerializer;

bool WritePeerAddressValue(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
bool ReadPeerAddressValue(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);
// Registers the two under the class's hash (the session's start-up does).
void RegisterPeerAddressValueSerializer();

}  // namespace engine
