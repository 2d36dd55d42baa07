#pragma once
// Binding tables of the session module's classes (their methods' thunks
// call the native methods of the service objects and the flow). The
// suspended flow state has no members and is defined without a table.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

// The script-implemented members of the D service object, in table order
// (their handle slots follow the eleven methods').
inline constexpr uint32_t ServiceObjectDMembers[] = {0x22b7b5c1u, 0xaac33a2fu, 0xfb9ea5b0u, 0x00057a91u, 0xd4723548u};
inline constexpr int32_t ServiceObjectDMemberCount = 5;
inline constexpr int32_t ServiceObjectDFirstMemberSlot = 11;

// The joined state's script-implemented members, after its fourteen methods;
// the first is the one it hears when it is left.
inline constexpr uint32_t FlowJoinedStateMembers[] = {0x4b298f98u, 0x2a0636edu, 0x4f2301f3u,
                                                      0xb06aa606u, 0xef2d0383u, 0x2b4bd4b2u};
inline constexpr int32_t FlowJoinedStateMemberCount = 6;

// The C service object's script-implemented members, after its ten methods.
inline constexpr uint32_t ServiceObjectCMembers[] = {0xbf34171fu, 0xc3abafbdu, 0x03f94d34u, 0x4fa87606u};
inline constexpr int32_t ServiceObjectCMemberCount = 4;

ScriptBindingTable* ServiceObjectCBindingTable();
ScriptBindingTable* ServiceObjectDBindingTable();
ScriptBindingTable* FlowJoinedStateBindingTable();
ScriptBindingTable* EntryRecordBindingTable();
ScriptBindingTable* DetailRecordBindingTable();
ScriptBindingTable* SessionRequestBindingTable();
ScriptBindingTable* ServiceObjectABindingTable();
ScriptBindingTable* FlowIdleStateBindingTable();
ScriptBindingTable* ServiceObjectBBindingTable();
ScriptBindingTable* FlowRequestingStateBindingTable();

}  // namespace engine
