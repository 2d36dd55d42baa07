#pragma once
// Script objects in their self-describing JSON form, as online services
// exchange them: {"class": the object's class name, "data": its fields as
// the value conversion writes them} and, for the script-side JSON objects of
// an instance of a generic class, "types": the class names of its type from
// the outer type inwards. As text for the service client; as script-side
// JSON objects (script document objects) for two global script functions.
// Also the conversions of string-keyed script maps. Script thread only.
#include <cstdint>

#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"

namespace engine {

class MemberDocument;
struct ScriptMapPayload;

inline constexpr const char* JsonClassMember = "class";
inline constexpr const char* JsonValueMember = "data";
inline constexpr const char* JsonTypeArgumentsMember = "types";

inline constexpr uint32_t ScriptObjectToJsonObjectHash = 0x5346b2de;
inline constexpr uint32_t ScriptObjectFromJsonObjectHash = 0x44a6bd25;
inline constexpr uint32_t JsonObjectClassHash = 0xf396dbdc;

// The JSON form (without type arguments) written as compact text.
EngineString* ScriptObjectToJsonText(EngineString* out, const ScriptRef* object);
// The class named in the text (its name into *className) filled from the
// text's value; false, *out untouched, for an unknown class, a class with a
// native part (the text comes from a service), an empty text or one that is
// not JSON.
bool ScriptObjectFromJsonText(ScriptValue* out, EngineString* className, const EngineString* text);

void ScriptValueFromOwnTypeDocument(ScriptValue* value, const MemberDocument* document);
MemberDocument* ScriptValueToOwnTypeDocument(MemberDocument* out, const ScriptValue* value);

// A null map gives a document null, an empty one {}.
MemberDocument* ScriptMapToDocument(MemberDocument* out, const ScriptType* elementType, const ScriptMapPayload* map);
// A new map of the map type filled from a document object; anything but an
// object leaves *out untouched.
void ScriptMapFromDocument(const ScriptType* mapType, ScriptValue* out, const MemberDocument* value);

// The natives of the two global functions: the JSON form as a script-side
// JSON object, and an object back from one (null after a logged level-5
// record and a script error).
ScriptRef* ScriptObjectToJsonObject(ScriptRef* out, const ScriptRef* object);
ScriptRef* ScriptObjectFromJsonObject(ScriptRef* out, const ScriptRef* jsonObject);

}  // namespace engine
