#pragma once
// Script objects as the service stores them: a text naming the object's
// class beside its value. The conversions are the online-service script
// layer's (a module above this one), which installs them when it starts and
// takes them out when it stops; until then no object is read from a text and
// objects are written as empty texts. Script thread only.
#include <string_view>

#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

using ObjectTextReader = bool (*)(ScriptValue* out, EngineString* className, const EngineString* text);
using ObjectTextWriter = EngineString* (*)(EngineString* out, const ScriptRef* object);
// Both at once; nulls take them out.
void SetScriptObjectTextConversions(ObjectTextReader reader, ObjectTextWriter writer);

// The class named in the text into *className and, when the class may be
// made from a service's text, *out a new object of it filled from the text's
// value (true). Otherwise false and *out is left.
bool ReadTypedDocument(ScriptValue* out, EngineString* className, std::string_view text);
// The object's text (empty without the conversions).
EngineString* SerializeScriptObject(EngineString* out, const ScriptRef* object);

}  // namespace engine
