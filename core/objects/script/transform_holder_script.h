#pragma once
// The transform holder class (NameHash 0xb7767a4f): script objects that
// refer weakly to a TransformHolder and attach, measure and drive it.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;
class ScriptObject;
class ScriptRef;
class TransformHolder;

inline constexpr uint32_t TransformHolderRefClassHash = 0xb7767a4fu;

ScriptBindingTable* GetTransformHolderRefTable();
// The registration body (the class slot assigned first).
void RegisterTransformHolderRefClass(ScriptClass* scriptClass);
// The handler under the class hash; nothing without an environment.
void RegisterTransformHolderRefHandler(ScriptEnvironment* environment);
void UnregisterTransformHolderRefHandler(ScriptEnvironment* environment);
// The holder behind an object of the class; null for any other object, a
// destroyed one or a holder that is gone.
TransformHolder* ResolveTransformHolderObject(ScriptObject* object);
// A new object of the class for `holder`; out is null without the class.
void NewTransformHolderObject(TransformHolder* holder, ScriptRef* out);

}  // namespace engine
