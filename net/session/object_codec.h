#pragma once
// Script objects, arrays and maps in the bit stream.
//
// An object reference is a presence bit, then (when the context asks for
// class names) whether the object's class differs from the declared one
// and that class's name, then the object's content through the codec
// registered under its class name: the codec's callbacks inside a block
// opened by the value's key, or the codec's field list, each field keyed by
// the hash of its member name. Arrays and maps travel element by element
// after a count of at most 1,024. Objects of classes derived from the
// reference-only base class travel through their codec's callbacks alone.
//
// Received data drives the readers: counts are ranged, nesting stops at the
// 32 entries of the context's path, and a class named by the peer must
// exist and derive from the declared class.
#include <cstdint>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "net/session/value_stream.h"
#include "script/bitstream/value_serializers.h"

namespace engine {

inline constexpr FieldKey kObjectPresentKey = FieldKey::Make(0x625fae5bu);
inline constexpr FieldKey kClassDiffersKey = FieldKey::Make(0xb4bd5837u);
inline constexpr FieldKey kClassNameKey = FieldKey::Make(0x8168b6bau);
inline constexpr FieldKey kArrayLengthKey = FieldKey::Make(0xa77bbdfeu);
inline constexpr uint32_t kArrayElementHash = 0x348b021fu;
inline constexpr FieldKey kMapCountKey = FieldKey::Make(0x12551cc8u);
inline constexpr FieldKey kMapKeyKey = FieldKey::Make(0x3efbdc4cu);
inline constexpr FieldKey kMapValueKey = FieldKey::Make(0x4c124fc8u);
inline constexpr int32_t kMaxContainerElements = 1024;

inline FieldKey ArrayElementKey(int32_t index) {
  return FieldKey::Make(kArrayElementHash, static_cast<int16_t>(index), 3);
}

// The base class of reference-only script classes (null: none). Its class
// loader installs it; the codec only compares against it.
void SetReferenceOnlyBaseClass(ScriptClass* base);
ScriptClass* ReferenceOnlyBaseClass();

// The context of the codec call running on this thread, for callbacks that
// need the position or the owner of the value they code (null outside one).
ValueStreamContext* ActiveCodecContext();

// The value a member of the type holds before anything is read into it:
// 0, false, 0.0, the empty text, or no object.
ScriptValue DefaultValueOf(const ScriptType& type);

bool WriteScriptObjectValue(FieldKey key, const ScriptType& declared, ScriptObject* object, ValueStreamContext* context);
// After a failure the target is empty.
bool ReadScriptObjectValue(FieldKey key, const ScriptType& declared, ScriptRef* target, ValueStreamContext* context);

bool WriteScriptObjectFields(FieldKey key, const ScriptCodec& codec, ScriptObject* object, ValueStreamContext* context);
bool ReadScriptObjectFields(FieldKey key, const ScriptCodec& codec, const ScriptRef& object, ValueStreamContext* context);

// A container above 1,024 elements fails the writer: its count field stops
// there and the elements after it would be read as what follows.
bool WriteScriptArray(FieldKey key, const ScriptType& elementType, ScriptObject* array, ValueStreamContext* context);
// An empty or destroyed target gets a new array; 0 elements empty it.
bool ReadScriptArray(FieldKey key, const ScriptType& elementType, ScriptRef* target, ValueStreamContext* context);
bool WriteScriptMap(FieldKey key, const ScriptType& valueType, ScriptObject* map, ValueStreamContext* context);
// Merges the entries read into the target; 0 entries leave it untouched.
bool ReadScriptMap(FieldKey key, const ScriptType& valueType, ScriptRef* target, ValueStreamContext* context);

// Arrays and maps by the generic's class; other generics code nothing.
bool WriteGenericScriptValue(FieldKey key, const ScriptType& type, ScriptObject* object, ValueStreamContext* context);
bool ReadGenericScriptValue(FieldKey key, const ScriptType& type, ScriptRef* target, ValueStreamContext* context);

}  // namespace engine
