#pragma once
// The timeline classes' binding tables as lists of entries in slot order:
// methods with their thunks and checkers, plain-field properties and the
// script-implemented members. Built once on first use.
#include <cstdint>
#include <iterator>

#include "engine/script/binding_table.h"
#include "script/jobbindings/motion_thunks.h"

namespace engine::timeline_binding {

using motion_thunks::BoolGet;
using motion_thunks::BoolSet;
using motion_thunks::FloatGet;
using motion_thunks::FiniteFloatSet;
using motion_thunks::FloatSet;
using motion_thunks::IntGet;
using motion_thunks::IntSet;
using motion_thunks::RefGet;
using motion_thunks::RefSet;

struct TableEntry {
  ScriptEntryKind kind;
  uint32_t hash;
  ScriptPropertyThunk get;
  ScriptPropertyThunk set;
  ScriptMethodThunk method = nullptr;
  ScriptSignatureChecker checker = nullptr;
  uint32_t flags = ScriptPropertyPlainField;  // properties only
};
constexpr TableEntry Member(uint32_t hash) { return {ScriptEntryKind::Member, hash, nullptr, nullptr}; }
constexpr TableEntry Property(uint32_t hash, ScriptPropertyThunk get, ScriptPropertyThunk set,
                              uint32_t flags = ScriptPropertyPlainField) {
  return {ScriptEntryKind::Property, hash, get, set, nullptr, nullptr, flags};
}
constexpr TableEntry MethodEntry(uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
  return {ScriptEntryKind::Method, hash, nullptr, nullptr, thunk, checker};
}
template <auto Field>
constexpr TableEntry IntField(uint32_t hash) {
  return Property(hash, &IntGet<Field>, &IntSet<Field>);
}
template <auto Field>
constexpr TableEntry FloatField(uint32_t hash) {
  return Property(hash, &FloatGet<Field>, &FloatSet<Field>);
}
// A float the module takes as an amount (a speed, a time, a distance, a
// scale): an infinity is refused as well as no number.
template <auto Field>
constexpr TableEntry FiniteFloatField(uint32_t hash) {
  return Property(hash, &FloatGet<Field>, &FiniteFloatSet<Field>);
}
template <auto Field>
constexpr TableEntry BoolField(uint32_t hash) {
  return Property(hash, &BoolGet<Field>, &BoolSet<Field>);
}
template <auto Field>
constexpr TableEntry ObjectField(uint32_t hash) {
  return Property(hash, &RefGet<Field>, &RefSet<Field>);
}

// Built once on first use, the entries in slot order.
template <auto& Entries>
ScriptBindingTable* TableOf() {
  constexpr int32_t n = static_cast<int32_t>(std::size(Entries));
  static ScriptBindingTableOf<n> table([](ScriptBindingTableOf<n>& t) {
    for (int32_t i = 0; i < n; ++i) {
      const TableEntry& e = Entries[i];
      if (e.kind == ScriptEntryKind::Member) {
        t.AddMember(e.hash, t.Slot(i));
      } else if (e.kind == ScriptEntryKind::Method) {
        t.AddMethod(e.hash, e.method, e.checker, t.Slot(i));
      } else {
        t.AddProperty(e.hash, e.get, e.set, e.flags, t.Slot(i));
      }
    }
  });
  return &table;
}

}  // namespace engine::timeline_binding

namespace engine {
// The controller class's table (its thunks live with the controller's
// script host) and the wander area handle's.
ScriptBindingTable* TimelineControllerTable();
ScriptBindingTable* WanderAreaTable();
// The gate and cell grid handles' tables.
ScriptBindingTable* GateRefTable();
ScriptBindingTable* MoverHandleTable();
ScriptBindingTable* MoverFollowerTable();
ScriptBindingTable* StepScriptTable();
ScriptBindingTable* GridRefTable();
// The path library, path set and path behaviour classes' tables.
ScriptBindingTable* PathSetTable();
ScriptBindingTable* PathLibraryTable();
ScriptBindingTable* PathBehaviourTable();
ScriptBindingTable* StopChanceBehaviourTable();
ScriptBindingTable* TimedPathBehaviourTable();
// The path record classes' tables.
ScriptBindingTable* MoverPathTable();
ScriptBindingTable* MoverPathFloatTable();
ScriptBindingTable* MoverPathPairTable();
ScriptBindingTable* MoverPathPointTable();
// The ride settings, action node and entity triple classes' tables.
ScriptBindingTable* RideMotionSettingsTable();
ScriptBindingTable* ActionNodeTable();
ScriptBindingTable* EntityTripleTable();
}  // namespace engine
