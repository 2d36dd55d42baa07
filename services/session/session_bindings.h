#pragma once
// Binding tables of the session module's classes that are bound so far
// (their methods' thunks call the native methods of the service objects and
// the flow). The other classes are defined without members.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

ScriptBindingTable* EntryRecordBindingTable();
ScriptBindingTable* DetailRecordBindingTable();
ScriptBindingTable* SessionRequestBindingTable();
ScriptBindingTable* ServiceObjectABindingTable();
ScriptBindingTable* FlowIdleStateBindingTable();
ScriptBindingTable* ServiceObjectBBindingTable();
ScriptBindingTable* FlowRequestingStateBindingTable();

}  // namespace engine
