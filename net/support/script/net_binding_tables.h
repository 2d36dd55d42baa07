#pragma once
// The binding tables of the network module's 30 script classes and the
// binders of its global functions.
//
// A class's table is built once, on its first registration or first read,
// from its catalogue rows (net_catalogue.h): every script-implemented
// member (its slot preset to the invalid member handle, so native code can
// tell a member the script has not declared) and every method and property
// whose thunk exists. Row k owns slot k whether or not its entry is in the
// table yet, so native code that reads a script member's slot finds it in
// the same place as members join. The three member-less classes have empty
// tables, applied like the others.
//
// Light: the class headers of the session and replication parts include it
// to name their tables.
#include <cstdint>

namespace engine {

struct ScriptBindingTable;
class ScriptClass;
class ScriptEnvironment;

// The table of one of the module's classes; null for any other hash.
ScriptBindingTable* NetBindingTable(uint32_t classHash);

// Class traits with the module's table for their class hash.
template <class Base>
struct WithNetBindingTable : Base {
  static ScriptBindingTable* Table() { return NetBindingTable(Base::ClassNameHash); }
};

namespace net_script {

enum class Registrar : char;
struct ThunkRow;

// The thunks of a class's member; null when it has none yet.
const ThunkRow* FindThunk(uint32_t classHash, uint32_t memberHash);
// Registers with the environment, in catalogue order, the binder of every
// global function of the registrar whose thunk exists (each binder binds
// its function on the global scope); Unregister removes them. Nothing
// happens without an environment. Returns how many were registered.
int32_t RegisterGlobalFunctions(ScriptEnvironment* environment, Registrar registrar);
void UnregisterGlobalFunctions(ScriptEnvironment* environment, Registrar registrar);

}  // namespace net_script

}  // namespace engine
