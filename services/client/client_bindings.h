#pragma once
// The client class's script interface: 109 native methods, each with the
// validator of its call sites and its thunk, and the 31 declared event
// members, in one binding table of 140 entries (entry i owns slot i). The
// methods' bodies run the client's requests, session control, immediate
// and composite operations.
// Script thread.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

inline constexpr int32_t ClientMethodCount = 109;
inline constexpr int32_t ClientEntryCount = 140;
using ClientBindingTableType = ScriptBindingTableOf<ClientEntryCount>;

// The table, built once on first use.
ScriptBindingTable* ClientBindingTable();
// Appends the 109 method entries, then the 31 event entries (each event's
// slot set to the invalid handle first), to an empty table.
void BuildClientBindingTable(ClientBindingTableType& table);
// The name hash of method entry `index` (0..108); 0 outside.
uint32_t ClientMethodHash(int32_t index);

}  // namespace engine
