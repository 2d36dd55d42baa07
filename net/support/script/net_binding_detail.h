#pragma once
// The table type of the module's binding tables and the step that fills
// one from its class's rows, for code that builds a table of its own.
#include "engine/script/binding_table.h"
#include "net/support/script/net_catalogue.h"

namespace engine::net_script {

using NetTable = ScriptBindingTableOf<kMaxRows>;
// Appends the class's entries in row order (row k on slot k).
void FillBindingTable(NetTable& table, const ClassInfo& info);

}  // namespace engine::net_script
