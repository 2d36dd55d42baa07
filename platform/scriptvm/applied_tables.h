#pragma once
// Binding tables are process statics shared by every VM, and applying one
// writes the applying VM's member handles into its slots. The VM that
// applied a table last is remembered: when that VM goes, the table's slots
// go back to their unbound values (InvalidMemberHandle for declared
// members, 0 for methods and properties), so nothing reads a gone VM's
// handles from it, and the next VM applies its own. A table that goes
// before its VM (a test's, a static at the process's end) is forgotten
// first.
namespace engine {
struct ScriptBindingTable;
}

namespace engine::platform {

class ScriptVm;

void NoteAppliedBindingTable(const ScriptBindingTable* table, ScriptVm* vm);
void ForgetAppliedBindingTable(const ScriptBindingTable* table);
// Unbinds every table the VM applied last (its destruction calls it).
void UnbindTablesAppliedBy(const ScriptVm* vm);

}  // namespace engine::platform
