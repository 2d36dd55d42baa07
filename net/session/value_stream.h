#pragma once
// Script values in the bit stream, encoded by the static type both peers
// know from the class schema (nothing in the stream says which kind
// follows): an int or float as 32 bits, a bool as one bit, a string as the
// text record, an object as the object field, and a named value type
// (kind 10) by the serializer registered under the NameHash of its type
// name. Every field is keyed by the caller's key and preceded by its tag.
#include <cstdint>

#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

struct ValueStreamContext {
  BitWriter* writer = nullptr;
  BitReader* reader = nullptr;
  // Reading objects: an object already held whose class is not the
  // declared one is dropped and a fresh one read (set), or is an error.
  uint8_t replaceMismatchedObject = 0;
};

// The serializers of named types: script/bitstream/value_serializers.h.

// True when the value was written. An unregistered named type is logged
// and answers false without touching the stream; an unsupported kind
// answers false silently. Every other failure leaves the writer in error.
bool WriteScriptValue(FieldKey key, const ScriptType& type, const ScriptValue& value, ValueStreamContext* context);
// True when a value was read and stored; on failure the reader is in error
// and the value keeps what it held.
bool ReadScriptValue(FieldKey key, const ScriptType& type, ScriptValue* value, ValueStreamContext* context);

// The object field, in its least form: a tagged presence bit, then the
// object through the serializer registered under its class name. A present
// object whose class has no serializer cannot travel yet and fails.
bool WriteObjectField(FieldKey key, const ScriptType& type, ScriptObject* object, ValueStreamContext* context);
// `value` holds the object to fill (or none) and, on success, the result.
bool ReadObjectField(FieldKey key, const ScriptType& type, ScriptValue* value, ValueStreamContext* context);

}  // namespace engine
