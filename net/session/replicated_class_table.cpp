/*
 * Holds the two process-wide class tables and translates between script classes and their index in
 * the active one. A new class goes to the installed handler if there is one, otherwise straight
 * into the active table with its layout digest. The static lookups read the active table alone, so
 * a swap changes what an index means for every caller.
 */
#include "net/session/replicated_class_table.h"

#include <utility>

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/class_lookup.h"
#include "net/session/class_registry.h"

namespace engine {

namespace {

constexpr LogSite kTableFull(5, "net", "replicated class table is full; class {} left out");

ReplicatedClassTable g_active;
ReplicatedClassTable g_saved;
ClassTableHandler* g_handler = nullptr;

}  // namespace

ReplicatedClassTable& ActiveClassTable() { return g_active; }
ReplicatedClassTable& SavedClassTable() { return g_saved; }
// Moves contents, not identity: a reference from ActiveClassTable() stays with the active table
// and sees the other entries afterwards.
void SwapClassTables() { std::swap(g_active, g_saved); }

ClassTableHandler* GetClassTableHandler() { return g_handler; }
void SetClassTableHandler(ClassTableHandler* handler) { g_handler = handler; }

uint32_t ComputeClassLayoutDigest(const ScriptClass* scriptClass) { return HashNetworkMembers(scriptClass); }

int32_t ReplicatedClassTable::IndexOfName(std::string_view name) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].name.View() == name) return i;
  }
  return -1;
}

// Does not look for duplicates; Register does that first. A name appended twice would be found at
// its lower index only.
bool ReplicatedClassTable::Append(uint32_t digest, std::string_view name) {
  if (count_ >= kMaxEntries) {
    kTableFull.Log({name});
    return false;
  }
  entries_[count_].digest = digest;
  entries_[count_].name = InternedString::FromText(TextRef(name));
  ++count_;
  return true;
}

void ReplicatedClassTable::Register(const ClassRef& scriptClass) {
  if (scriptClass.Get() == nullptr) return;
  const EngineString name = scriptClass.Get()->Name();
  if (g_active.IndexOfName(name.View()) >= 0) return;
  if (g_handler != nullptr) {
    g_handler->RegisterClass(scriptClass);
    return;
  }
  g_active.Append(ComputeClassLayoutDigest(scriptClass.Get()), name.View());
}

ClassRef ReplicatedClassTable::ClassAt(uint16_t index) {
  // The -1 that IndexOf gives for an unknown class arrives here as 65535, past any count, and so
  // yields a null class.
  if (index >= g_active.Count()) return ClassRef();
  const std::string_view name = g_active.At(index).name.View();
  return FindScriptClassByName(GetScriptEnvironment(), name.data(), static_cast<int32_t>(name.size()));
}

int16_t ReplicatedClassTable::IndexOf(const ClassRef& scriptClass) {
  if (scriptClass.Get() == nullptr) return -1;
  return static_cast<int16_t>(g_active.IndexOfName(scriptClass.Get()->Name().View()));
}

}  // namespace engine
