/*
 * Allocates, registers and destroys the entries of a binding table. Each Register turns its
 * entry's byte offset into the address of a slot in the given table and hands that to the VM with
 * the name hash.
 */
#include "engine/script/binding_table.h"

#include <new>

#include "engine/memory.h"
#include "platform/scriptvm/applied_tables.h"

namespace engine {

void* ScriptBindingEntry::operator new(size_t size) {
  void* block = EngineAlloc(size, 8);
  // A throwing operator new must not return null, or the constructor would run on a null block.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void ScriptBindingEntry::operator delete(void* block) noexcept { EngineFree(block); }

uint32_t ScriptMemberEntry::Register(ScriptBindingTable* table, ScriptScope* scope) const {
  return ScriptVm::DeclareMember(scope, nameHash, table->SlotAt(slotOffset));
}

uint32_t ScriptMethodEntry::Register(ScriptBindingTable* table, ScriptScope* scope) const {
  return ScriptVm::BindMethod(scope, nameHash, thunk, checker, table->SlotAt(slotOffset));
}

uint32_t ScriptPropertyEntry::Register(ScriptBindingTable* table, ScriptScope* scope) const {
  return ScriptVm::BindProperty(scope, nameHash, getter, setter, flags, table->SlotAt(slotOffset));
}

bool ScriptBindingTable::Append(ScriptBindingEntry* entry) {
  if (entries.count < entries.capacity) {
    static_cast<ScriptBindingEntry**>(entries.items)[entries.count] = entry;
    entries.count += 1;
    return true;
  }
  // Grow raises the count itself, unlike the branch above: from 2 of 2 it becomes 3, and the entry
  // goes to index 2.
  if (entries.Grow(EntryWord) == nullptr) {
    // Append owns the entry from the call on, so a caller must not use it after false.
    delete entry;
    return false;
  }
  static_cast<ScriptBindingEntry**>(entries.items)[entries.count - 1] = entry;
  return true;
}

void ScriptBindingTable::DestroyEntries() {
  platform::ForgetAppliedBindingTable(this);
  auto** items = static_cast<ScriptBindingEntry**>(entries.items);
  // The array holds the owning pointers, so the entries are deleted before it is freed.
  for (int32_t i = 0; i < entries.count; ++i) delete items[i];
  entries.Free();
}

}  // namespace engine
