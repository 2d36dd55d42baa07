#pragma once
// The value entry of native parts: a native type that takes values from
// outside (a text a service answered, say) registers a receiver for its
// holder table; ReceiveScriptValue hands a value to an object's native part
// through it. Registered at module start-up, removed at shutdown.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

using ScriptValueReceiver = bool (*)(ScriptNativePart* part, const ScriptValue& value);

// False when the table is null or 32 receivers are registered already; a
// second registration of a table replaces its receiver.
bool RegisterValueReceiver(const ScriptHolderTable* holder, ScriptValueReceiver receiver);
void UnregisterValueReceiver(const ScriptHolderTable* holder);
// Receivers registered now (a shutdown check: none after the last module).
int32_t ValueReceiverCount();
// The receiver's answer; false for a null or destroyed object, an object
// without a native part or one whose holder has no receiver.
bool ReceiveScriptValue(ScriptObject* object, const ScriptValue& value);

}  // namespace engine
