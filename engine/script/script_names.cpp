#include "engine/script/script_names.h"

#include <vector>

namespace engine {

namespace {
// Built during static initialisation, read after it: a function-local
// vector avoids depending on the order in which objects initialise.
std::vector<const ScriptNameTable*>& Tables() {
  static std::vector<const ScriptNameTable*> tables;
  return tables;
}
}  // namespace

void RegisterScriptNameTable(const ScriptNameTable& table) { Tables().push_back(&table); }

std::span<const ScriptNameTable* const> ScriptNameTables() { return Tables(); }

}  // namespace engine
