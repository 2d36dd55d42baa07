#include "engine/script/script_names.h"

#include <cstdio>
#include <set>
#include <unordered_map>

#include "engine/hash.h"
#include "engine/log.h"

namespace engine {

namespace {
// Built during static initialisation, read after it: a function-local
// vector avoids depending on the order in which objects initialise.
std::vector<const ScriptNameTable*>& Tables() {
  static std::vector<const ScriptNameTable*> tables;
  return tables;
}

// Class names share the global scope with the global functions: both are
// names in `_G`.
uint32_t ScopeOf(const ScriptNameRow& row) {
  return row.kind == ScriptNameKind::Class || row.kind == ScriptNameKind::Function ? 0 : row.classHash;
}

uint64_t Key(uint32_t scope, uint32_t hash) { return (static_cast<uint64_t>(scope) << 32) | hash; }

struct Entry {
  const ScriptNameRow* row;
  const char* module;
};

struct Index {
  size_t tableCount = static_cast<size_t>(-1);
  std::unordered_map<uint64_t, Entry> byHash;
  std::unordered_map<uint32_t, std::unordered_map<std::string_view, uint32_t>> byName;
  std::vector<std::string> refusals;
};

std::string Hex(uint32_t hash) {
  char text[12];
  std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(hash));
  return text;
}

// "class Motion (e37cdeab)", or the global scope.
std::string ScopeLabel(const Index& index, uint32_t scope) {
  if (scope == 0) return "the global scope";
  auto found = index.byHash.find(Key(0, scope));
  if (found != index.byHash.end() && found->second.row->kind == ScriptNameKind::Class) {
    return std::string("class ") + found->second.row->name + " (" + Hex(scope) + ")";
  }
  return "class " + Hex(scope);
}

std::string MemberLabel(const ScriptNameRow& row) { return std::string(row.name) + " (" + Hex(row.hash) + ")"; }

void Refuse(Index* index, const char* module, uint32_t scope, const std::string& what) {
  index->refusals.push_back("script names: module " + std::string(module != nullptr ? module : "?") + ", " +
                            ScopeLabel(*index, scope) + ": " + what);
}

void Build(std::span<const ScriptNameTable* const> tables, Index* index) {
  index->byHash.clear();
  index->byName.clear();
  index->refusals.clear();
  index->tableCount = tables.size();
  for (const ScriptNameTable* table : tables) {
    for (const ScriptNameRow& row : table->rows) {
      if (row.name == nullptr || row.name[0] == '\0') continue;
      const uint32_t scope = ScopeOf(row);
      const std::string_view name(row.name);
      auto& names = index->byName[scope];
      auto sameHash = index->byHash.find(Key(scope, row.hash));
      auto sameName = names.find(name);
      if (sameHash != index->byHash.end() && sameHash->second.row->name == name) continue;  // a repeat
      if (sameHash != index->byHash.end()) {
        Refuse(index, table->module, scope,
               MemberLabel(*sameHash->second.row) + " and " + MemberLabel(row) + " name one member; " + row.name +
                   " is refused");
        continue;
      }
      if (sameName != names.end()) {
        Refuse(index, table->module, scope,
               std::string(row.name) + " names both " + Hex(sameName->second) + " and " + Hex(row.hash) + "; " +
                   MemberLabel(row) + " is refused");
        continue;
      }
      index->byHash.emplace(Key(scope, row.hash), Entry{&row, table->module});
      names.emplace(name, row.hash);
    }
  }
  // A name whose own hash is another member's: a script writing it would
  // get one member from the name and the other from its hash.
  std::vector<std::pair<uint32_t, const ScriptNameRow*>> shadowing;
  for (const auto& [key, entry] : index->byHash) {
    const uint32_t scope = static_cast<uint32_t>(key >> 32);
    const uint32_t own = NameHash(std::string_view(entry.row->name));
    if (own == entry.row->hash) continue;
    auto other = index->byHash.find(Key(scope, own));
    if (other == index->byHash.end()) continue;
    shadowing.emplace_back(scope, entry.row);
    Refuse(index, entry.module, scope,
           MemberLabel(*entry.row) + " is a name whose own hash is that of " + MemberLabel(*other->second.row) + "; " +
               entry.row->name + " is refused");
  }
  for (const auto& [scope, row] : shadowing) {
    index->byHash.erase(Key(scope, row->hash));
    index->byName[scope].erase(std::string_view(row->name));
  }
}

Index& TheIndex() {
  static Index index;
  return index;
}

const Index& Current() {
  IndexScriptNames();
  return TheIndex();
}

}  // namespace

void RegisterScriptNameTable(const ScriptNameTable& table) { Tables().push_back(&table); }

std::span<const ScriptNameTable* const> ScriptNameTables() { return Tables(); }

std::span<const std::string> IndexScriptNames() {
  Index& index = TheIndex();
  if (index.tableCount != Tables().size()) {
    Build(Tables(), &index);
    // Each refusal is logged once in the process, however often the
    // tables are indexed again.
    static std::set<std::string> logged;
    for (const std::string& line : index.refusals) {
      if (logged.insert(line).second) LogDirect(0, 5, "script", "names", "%s", line.c_str());
    }
  }
  return index.refusals;
}

std::vector<std::string> CheckScriptNameTables(std::span<const ScriptNameTable* const> tables) {
  Index index;
  Build(tables, &index);
  return index.refusals;
}

bool FindScriptNameHash(uint32_t scope, std::string_view name, uint32_t* hash) {
  const Index& index = Current();
  auto names = index.byName.find(scope);
  if (names == index.byName.end()) return false;
  auto found = names->second.find(name);
  if (found == names->second.end()) return false;
  *hash = found->second;
  return true;
}

const ScriptNameRow* FindScriptNameRow(uint32_t scope, uint32_t hash) {
  const Index& index = Current();
  auto found = index.byHash.find(Key(scope, hash));
  return found != index.byHash.end() ? found->second.row : nullptr;
}

const char* ScriptClassName(uint32_t classHash) {
  const ScriptNameRow* row = FindScriptNameRow(0, classHash);
  return row != nullptr && row->kind == ScriptNameKind::Class ? row->name : nullptr;
}

const char* ScriptMemberName(uint32_t classHash, uint32_t memberHash) {
  const ScriptNameRow* row = FindScriptNameRow(classHash, memberHash);
  if (classHash == 0 && row != nullptr && row->kind == ScriptNameKind::Class) return nullptr;
  return row != nullptr ? row->name : nullptr;
}

const char* ScriptNameModuleOf(const ScriptNameRow* row) {
  if (row == nullptr) return nullptr;
  for (const ScriptNameTable* table : Tables()) {
    if (row >= table->rows.data() && row < table->rows.data() + table->rows.size()) return table->module;
  }
  return nullptr;
}

}  // namespace engine
