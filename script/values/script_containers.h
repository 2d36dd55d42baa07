#pragma once
// Script arrays and script document objects as native code makes them: a
// script array holds its element type (a VmHandle of the ScriptType) and
// its ScriptValues; a document object holds a member-document value. Both
// are objects of classes the global ScriptEnvironment builds on first use,
// their payload embedded in the native part. Script thread only, but for an
// array a worker's job reads under its guard.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/hash_map.h"
#include "engine/sync.h"
#include "platform/scriptvm/vm_handle.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"

namespace engine {

// The array class's name is the one whose NameHash (0x40acadd9) every
// member taking or giving an array checks for; scripts read it as `Array`
// through the script module's name table.
inline constexpr const char* ScriptArrayClassName = "array";
static_assert(NameHash(ScriptArrayClassName) == 0x40acadd9u, "the class the array checkers expect");
inline constexpr const char* ScriptDocumentClassName = DocumentValueClassName;
// The same for the map class (0x15a4b10f); scripts read it as `Map`.
inline constexpr const char* ScriptMapClassName = "dict";
static_assert(NameHash(ScriptMapClassName) == 0x15a4b10fu, "the class the map checkers expect");

struct ScriptArrayPayload {
  static constexpr uint32_t ValueWord = ElementWordOf<ScriptValue>();
  VmHandle elementType;
  EngineArray values;  // ScriptValue
  // The lock of a job that reads the array on a worker while scripts may
  // change it (null for other arrays): appends, in-place sets and the
  // array's end hold it, and so does that job while it reads.
  Mutex* guard = nullptr;

  bool PushBack(const ScriptValue& value);
  // Element `index` becomes `value`; at the end the value is appended. False
  // outside 0..Count().
  bool Set(int32_t index, const ScriptValue& value);
  int32_t Count() const { return values.count; }
  const ScriptValue& At(int32_t index) const { return ArrayAt<ScriptValue>(values, index); }
  // The element type (null when the handle holds none).
  const ScriptType* ElementType() const { return elementType.GetType(); }
};
// A script array as native code works on it.
using ScriptArray = ScriptArrayPayload;

// A new empty array of the element type into *out (null without an
// environment or when nothing could be made).
bool NewScriptArray(ScriptRef* out, const ScriptType& elementType);
// The array behind a reference; null for another object, a destroyed one
// or null.
ScriptArrayPayload* GetScriptArray(const ScriptRef& ref);
// A new array of the same element type holding copies of the values; false
// (out null) when the source is no live array.
bool CloneScriptArray(const ScriptRef& source, ScriptRef* out);
// The element values as a member-document array (ints, floats, bools and
// strings); false for other elements.
bool ScriptArrayToMember(const ScriptArrayPayload& array, MemberDocument& out);

// A script map: text keys to values of its item type, in the engine's
// string-keyed map (17 buckets on the first insert).
struct ScriptMapPayload {
  VmHandle itemType;
  EngineStringMapOf<ScriptValue> entries;

  const ScriptType* ItemType() const { return itemType.GetType(); }
};

bool NewScriptMap(ScriptRef* out, const ScriptType& itemType);
ScriptMapPayload* GetScriptMap(const ScriptRef& ref);
// The map type of scripts: kind 7 of the map class, generic over the item
// type.
ScriptType MakeScriptMapType(const ScriptType& itemType);

// The item type of an array or map type (its first type argument), or null.
const ScriptType* ContainerItemType(const ScriptType& type);

// A new document object holding a copy of `value`.
bool NewScriptDocument(ScriptRef* out, const MemberDocument& value);
const MemberDocument* GetScriptDocument(const ScriptRef& ref);

// The class of that name among those the global environment built (null
// for none); the array and map classes, built on first use, are built when
// named, so a type list or JSON form may name them before any was made.
ClassRef FindScriptClassNamed(std::string_view name);

// The array type of scripts: kind 7 of the array class, generic over the
// element type.
ScriptType MakeScriptArrayType(const ScriptType& elementType);
// True for a type of the array class.
bool IsScriptArrayType(const ScriptType& type);

}  // namespace engine
