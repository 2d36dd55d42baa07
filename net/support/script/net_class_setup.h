#pragma once
// The replication class set-up that the session manager runs at its start
// (three steps) and undoes at its stop:
//   1. the fourteen replication classes, the seven codecs of the replicated
//      components and values, and two global functions;
//   2. the registry's two classes and the session's class registry;
//   3. five global functions whose native side is empty.
// Each step answers true; without a script environment the class and
// function steps do nothing (the codecs need none). The tear-downs remove
// everything their step registered, so a second start in the same process
// finds nothing left over.
#include <cstdint>

#include "platform/scriptvm/script_vm.h"

namespace engine {

class BoolVariable;

bool RegisterReplicationClasses();
void UnregisterReplicationClasses();
bool RegisterRegistryClasses();
void UnregisterRegistryClasses();
bool RegisterNetworkGlobalFunctions();
void UnregisterNetworkGlobalFunctions();

namespace net_script {

// The setting that global function 0xfeb55c8b writes.
BoolVariable& ScriptSwitchSetting();

// The global functions of the set-up: 0xfeb55c8b (bool) writes the switch
// setting; 0x1ea8ec0f (object) and the five of step 3 only check their
// arguments.
bool SetScriptSwitchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool ObjectNoOpThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool VoidNoOpThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

}  // namespace net_script

}  // namespace engine
