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
#include "net/session/field_path.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

// The state handed through every call of the value codec.
struct ValueStreamContext {
  uint64_t root = 0;
  // Where the value being coded sits: one entry per nesting level (member,
  // array element, map key), at most 32.
  ValuePath path;
  BitWriter* writer = nullptr;
  BitReader* reader = nullptr;
  // The replication object the value is coded for (passed through).
  void* owner = nullptr;
  // Object references carry their class when it differs from the declared.
  uint8_t writeClassNames = 0;
  // 1 until a reader of replicated-object references records one it could
  // not resolve yet.
  uint8_t referencesResolved = 1;
  // Set by the field coder before each field: it must not be empty.
  uint8_t fieldRequired = 0;
  // Reading objects: an object already held whose class is not the
  // declared one is dropped and a fresh one read (set), or is an error.
  uint8_t replaceMismatchedObject = 0;
};
using ScriptValueCodecContext = ValueStreamContext;

// The serializers of named types: script/bitstream/value_serializers.h.

// True when the value was written. An unregistered named type is logged
// and answers false without touching the stream; an unsupported kind
// answers false silently. Every other failure leaves the writer in error.
bool WriteScriptValue(FieldKey key, const ScriptType& type, const ScriptValue& value, ValueStreamContext* context);
// True when a value was read and stored; on failure the reader is in error
// and the value keeps what it held.
bool ReadScriptValue(FieldKey key, const ScriptType& type, ScriptValue* value, ValueStreamContext* context);

// The object field: the object codec of net/session/object_codec.h.
bool WriteObjectField(FieldKey key, const ScriptType& type, ScriptObject* object, ValueStreamContext* context);
// `value` holds the object to fill (or none) and, on success, the result.
bool ReadObjectField(FieldKey key, const ScriptType& type, ScriptValue* value, ValueStreamContext* context);

}  // namespace engine
