#pragma once
// Binding tables of the service-document module's classes: the active
// service (its methods call the service's virtual operations in slot order),
// the service manager and its queue handle, the named-entry list and the
// value classes. Each table is built on first use and kept for the process.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

// The active service's script-implemented members and their slots.
inline constexpr uint32_t ServicePairEventMember = 0x57207ada;
inline constexpr uint32_t ServiceEventBMember = 0xdd40002c;
inline constexpr uint32_t ServiceEventCMember = 0xe98f0da4;
inline constexpr uint32_t ServiceEventEMember = 0x720b70af;
inline constexpr uint32_t ServiceEventDMember = 0x79abd7a8;
inline constexpr uint32_t ServiceEventAMember = 0x86c9c487;
inline constexpr int32_t ActiveServiceEntryCount = 28;

// The manager's script-implemented members after its nine methods: the four
// it calls at once, then the five posted events A to E.
inline constexpr uint32_t ServiceManagerMembers[] = {0x6dfc8268u, 0x02457a0au, 0x89c80238u,
                                                     0x97f4e8c1u, 0xb3204c28u, 0xc5b32eb6u,
                                                     0x1a9f98b0u, 0x6fb32a1cu, 0xc49afe83u};
inline constexpr int32_t ServiceManagerMethodCount = 9;
inline constexpr int32_t ServiceManagerMemberCount = 9;

ScriptBindingTable* GetActiveServiceBindings();
ScriptBindingTable* GetServiceManagerBindings();
ScriptBindingTable* GetTaskQueueHandleBindings();
ScriptBindingTable* GetBindingsD63D65AC();  // the named-entry list
ScriptBindingTable* GetBindingsBC630FBF();  // text pair with a number
ScriptBindingTable* GetBindingsF1D0E46C();  // object pair
ScriptBindingTable* GetObjectHolderBindings();
ScriptBindingTable* GetIntegerValueBindings();
ScriptBindingTable* GetServiceOwnerBindings();

}  // namespace engine
