#pragma once
// The registry of bit-stream codecs of named script value types and script
// classes, keyed by the NameHash of the type's name. The units that own a
// value type register its callbacks at start-up; replicated classes also
// register the list of fields their objects travel with. The session's
// value stream looks them up.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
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

struct ScriptCodec;

// How one field of a class's objects travels: through the nested codec's
// callbacks when it has them, else as a typed value; `required` forbids an
// empty reference in the field.
struct ScriptCodecField {
  int32_t fieldIndex = 0;
  const ScriptCodec* codec = nullptr;
  uint8_t required = 0;
};

// The codec of a class or value type: the serializer callbacks (either may
// be missing), and for classes coded field by field the class, the field
// entries sorted by field index and the fields in coding order.
struct ScriptCodec : ValueSerializer {
  static constexpr int64_t CreateMissingInstance = -1;

  WeakRef scriptClass;                   // the class whose instances it handles
  std::vector<ScriptCodecField> fields;  // sorted by fieldIndex
  std::vector<int32_t> fieldList;        // member indices in coding order
  int64_t creationMarker = 0;            // -1: a reader makes a missing instance
  uint8_t nonNullable = 0;               // a reference of the class must not be empty

  // The entry of a field index (binary search), or null.
  const ScriptCodecField* FindField(int32_t fieldIndex) const {
    return fields.empty() ? nullptr : FindListedField(fieldIndex);
  }
  // Adds the field to the coding order and, with a nested codec or the
  // required flag, to the sorted entries.
  void AddField(int32_t fieldIndex, const ScriptCodec* nested = nullptr, bool required = false);

 private:
  const ScriptCodecField* FindListedField(int32_t fieldIndex) const;
};

// The record and callbacks under the names the timeline's state blob codec
// was written with: one registry serves both.
using BitStreamSerializer = ValueSerializer;
using BitStreamValueWriter = ValueWriteCallback;
using BitStreamValueReader = ValueReadCallback;

// Registration keeps one record per type hash (a second registration
// replaces the callbacks); the look-up hands back that same record, or
// null. Start-up and the session thread only.
const ValueSerializer* RegisterValueSerializer(uint32_t typeHash, ValueWriteCallback write, ValueReadCallback read,
                                               uint32_t userValue);
// Other names of the same registration (script value classes register
// their pairs with user value -1 through them).
inline const ValueSerializer* RegisterBitStreamSerializer(uint32_t typeHash, ValueWriteCallback write,
                                                          ValueReadCallback read, uint32_t userValue) {
  return RegisterValueSerializer(typeHash, write, read, userValue);
}
inline const ValueSerializer* RegisterScriptValueSerializer(uint32_t typeHash, ValueWriteCallback write,
                                                            ValueReadCallback read, uint32_t userValue) {
  return RegisterValueSerializer(typeHash, write, read, userValue);
}
// The record of the hash, made empty when there is none, for the caller to
// fill in place (null when memory runs out).
ScriptCodec* RegisterScriptCodec(uint32_t typeHash);
void UnregisterValueSerializer(uint32_t typeHash);
const ValueSerializer* FindValueSerializer(uint32_t typeHash);
// The same look-up under the name of the bit-stream registration.
inline const ValueSerializer* FindBitStreamSerializer(uint32_t typeHash) { return FindValueSerializer(typeHash); }
const ScriptCodec* FindScriptCodec(uint32_t typeHash);
// By the NameHash of the name (its characters and the terminating zero).
const ScriptCodec* FindScriptCodecByName(std::string_view name);

}  // namespace engine
