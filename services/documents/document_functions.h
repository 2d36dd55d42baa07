#pragma once
// The service-document module's two global script functions: 0xaba95fa5
// makes a service manager (bool local, service-owner object) and answers its
// script object; 0x31f69006 answers the current manager's script object (null
// without one). Registered with the script environment at the module's
// start-up; the environment binds them into its global scope when scripts
// name them.
#include <cstdint>

#include "engine/script/values/script_value.h"

namespace engine {

class ScriptObject;
namespace platform {
class ScriptVm;
}
using platform::ScriptVm;

inline constexpr uint32_t CreateServiceManagerFunction = 0xaba95fa5u;
inline constexpr uint32_t CurrentServiceManagerFunction = 0x31f69006u;

bool CreateServiceManagerThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool CurrentServiceManagerThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                ScriptValue* result);
void RegisterServiceManagerFunctions();
void UnregisterServiceManagerFunctions();

}  // namespace engine
