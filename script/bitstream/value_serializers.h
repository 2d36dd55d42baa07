#pragma once
// The registry of bit-stream serializers of named script value types,
// keyed by the NameHash of the type's name. The units that own a value type
// register its pair at start-up; the session's value stream looks them up.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine {

class ScriptValue;
struct ValueSerializer;
using ValueWriteCallback = bool (*)(BitWriter* writer, const ScriptValue& value, const ValueSerializer& serializer);
using ValueReadCallback = bool (*)(BitReader* reader, ScriptValue* value, const ValueSerializer& serializer);

struct ValueSerializer {
  ValueWriteCallback write = nullptr;
  ValueReadCallback read = nullptr;
  uint32_t userValue = 0;
};

// Registration keeps one record per type hash (a second registration
// replaces the callbacks); the look-up hands back that same record, or
// null. Start-up and the session thread only.
const ValueSerializer* RegisterValueSerializer(uint32_t typeHash, ValueWriteCallback write, ValueReadCallback read,
                                               uint32_t userValue);
void UnregisterValueSerializer(uint32_t typeHash);
const ValueSerializer* FindValueSerializer(uint32_t typeHash);

}  // namespace engine
