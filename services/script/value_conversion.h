#pragma once
// Member-document values to script values of a statically known type and
// back. Two families:
//   typed: document values must match the static kind; an object may name
//     its dynamic class in the TypeMemberName member; fields are the class's
//     data members, each read from the document member of its own name;
//   keyed: scalars are read without a type test; objects are always of the
//     declared class; fields come from the document's own keys, each key
//     rewritten by KeyToFieldName ("max_count" fills "maxCount").
// Nesting deeper than MaxConversionDepth gives null (logged at level 5).
// Script thread only.
#include <cstdint>

#include "engine/string.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"

namespace engine {

class MemberDocument;
class ScriptClass;

// The document member that carries an object's class name.
inline constexpr const char* TypeMemberName = "$type";
inline constexpr int32_t MaxConversionDepth = 64;
// A class-name list of more names than this fails as an unknown class does.
inline constexpr int32_t MaxTypeListNames = 16;

// The key with its underscores dropped, each letter after one upper-cased
// and every other letter lower-cased; the first letter upper-cased when
// upperFirst is set. Returns out.
EngineString* KeyToFieldName(EngineString* out, const EngineString* key, bool upperFirst);

// --- typed family -------------------------------------------------------------

void ScriptValueFromDocument(const ScriptType* type, ScriptValue* out, const MemberDocument* value);
// Untouched unless value is an array.
void ScriptArrayFromDocument(const ScriptType* elementType, ScriptValue* out, const MemberDocument* value);
MemberDocument* ScriptValueToDocument(MemberDocument* out, const ScriptType* type, const ScriptValue* value);
MemberDocument* ScriptObjectToDocument(MemberDocument* out, const ScriptRef* object, const ScriptType* declaredType);
// The type a list of class names builds, innermost last ([Array, Map, T] is
// an array of maps of T). An unknown name, a non-generic class before the
// last or a list of more than MaxTypeListNames names: level 5, a script
// error and an empty type. The list is taken over and released.
ScriptType* ScriptTypeFromDocument(ScriptType* out, MemberDocument list);

// --- keyed family -------------------------------------------------------------

// A new array of objects of the element type's class, one per element;
// empty for a null value and for a value that is not an array.
void FieldArrayFromKeyedDocument(const ScriptType* elementType, ScriptValue* out, const MemberDocument* value);
void ScriptValueFromKeyedDocument(const ScriptType* type, ScriptValue* out, const MemberDocument* value);
// Sets the fields the document's keys name; a boxed 64-bit value object is
// replaced by a new one holding the document's number.
void FillObjectFromKeyedDocument(ScriptRef* object, const MemberDocument* value);
void ScriptArrayFromKeyedDocument(const ScriptType* elementType, ScriptValue* out, const MemberDocument* value);

// --- shared helpers -----------------------------------------------------------

// The value a member of the type holds before anything is read into it.
ScriptValue MakeDefaultValue(const ScriptType& type);
// The class of an object type (null for none or an unknown class).
ClassRef ClassOfScriptType(const ScriptType& type);
// The object type of a class: generic (with no argument yet) for the
// array and map classes.
ScriptType ScriptTypeOfClass(const ScriptClass* scriptClass);
// The generic type with `argument` as its type argument.
ScriptType InstantiateScriptType(const ScriptType& generic, const ScriptType& argument);
bool IsArrayGeneric(const ScriptType& type);
bool IsMapGeneric(const ScriptType& type);
// The value a ScriptValue holds as its own type: the array or map type of a
// container object (with its element type), the class type of another
// object, the scalar kind of a scalar.
ScriptType OwnTypeOfValue(const ScriptValue& value);
// Raises the script error of a failed conversion on the global VM.
void RaiseConversionError(const char* message);

}  // namespace engine
