#pragma once
// Readable names of what the modules bind for scripts.
//
// Bound classes and members are registered by their 32-bit name hash; many
// of those hashes are not the hash of any name a person could guess. Each
// module keeps one table beside its registrations that names every class,
// method, property, declared member and global function it binds:
//
//   // net/session/session_script_names.cpp
//   namespace {
//   constexpr engine::ScriptNameRow kRows[] = {
//     {0xe37cdeabu, engine::ScriptNameKind::Class, 0xe37cdeabu, "Motion",
//      "the script face of an entity's motion"},
//     {0xe37cdeabu, engine::ScriptNameKind::Property, 0x5c41294eu, "Velocity",
//      "the linear velocity, a vector the component reads every update"},
//   };
//   const engine::ScriptNameTableRegistrar kNames("motion", kRows);
//   }
//
// A class row names the class (its `hash` is the class hash itself); the
// other rows name a member of the class `classHash`. Global functions use
// class hash 0. `summary` is one line for the generated reference.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class ScriptNameKind : uint8_t { Class = 0, Method = 1, Property = 2, Member = 3, Function = 4 };

struct ScriptNameRow {
  uint32_t classHash;
  ScriptNameKind kind;
  uint32_t hash;
  const char* name;
  const char* summary;
};

struct ScriptNameTable {
  const char* module;
  std::span<const ScriptNameRow> rows;
};

// Adds a module's table to the process-wide list; the table must outlive
// every lookup (a namespace-scope constant does).
void RegisterScriptNameTable(const ScriptNameTable& table);
// Every table registered so far, in registration order.
std::span<const ScriptNameTable* const> ScriptNameTables();

// Registers at static initialisation, so a module's names exist before any
// script runs.
struct ScriptNameTableRegistrar {
  template <size_t N>
  ScriptNameTableRegistrar(const char* module, const ScriptNameRow (&rows)[N]) : table{module, rows} {
    RegisterScriptNameTable(table);
  }
  ScriptNameTable table;
};

// ---------------------------------------------------------------------------
// Look-ups over every registered table. The tables are indexed on first use
// (again whenever a table was added since). Names live in scopes: a class's
// members in the scope of its hash, the class names and the global
// functions in the global scope (0), as scripts see them in `_G`.
//
// Indexing refuses, with one error line naming the module, the class and
// both members, a row whose name or hash another row of its scope has
// already under another hash or name, and a row whose name's own NameHash
// is the hash of a different member of the scope (a script writing that
// name would reach the other member or this one by chance). The first row
// keeps its place.

// The member hash `name` stands for in the scope; false when no row names it.
bool FindScriptNameHash(uint32_t scope, std::string_view name, uint32_t* hash);
// The row naming `hash` in the scope (class rows live in scope 0), null for
// none.
const ScriptNameRow* FindScriptNameRow(uint32_t scope, uint32_t hash);
// A row whose summary starts with this mark names a member that is bound
// for the binding's own checks (a no-op or constant placeholder), not for
// scripts to use: scripts still reach it by name, the reference leaves it
// out.
inline constexpr std::string_view ScriptScaffoldingMark = "(scaffolding)";
inline bool IsScriptScaffolding(const ScriptNameRow& row) {
  return row.summary != nullptr && std::string_view(row.summary).starts_with(ScriptScaffoldingMark);
}

// A summary explains its member in one field: what the member does, then,
// for a method or a function, one "@name meaning" per argument in the
// order the member takes them and "@return meaning" for what it answers:
//
//   "moves the element's top-left corner to a point of the movie
//    @x pixels from the movie's left edge @y pixels from its top edge
//    @depth the drawing order, higher in front"
//
// The reference writes the arguments' names and meanings beside their
// types, the editor annotations name the parameters with them.
struct ScriptSummaryArgument {
  std::string_view name;
  std::string_view meaning;
};
struct ScriptSummary {
  std::string_view text;  // what the member does
  std::vector<ScriptSummaryArgument> arguments;
  std::string_view result;  // "" when no "@return" is written
};
ScriptSummary ParseScriptSummary(std::string_view summary);

// What a row's summary fails to explain, one line each (empty when it
// explains the member): a text of four words or fewer, or not longer than
// the name's own words, or one with no word beyond the name's, its type's
// and filler words ("the acceleration, float", "gets"); an argument
// without a meaning of two words or more, or without a name scripts could
// write; and, for a method whose checker is known, arguments not matching
// the checker's count (`argumentCount`, -1 when the checker does not say)
// or a value it answers without "@return" (`answers`).
std::vector<std::string> ScriptSummaryProblems(const ScriptNameRow& row, int argumentCount, bool answers);

// The readable name of a class or a member; null when no row names it.
const char* ScriptClassName(uint32_t classHash);
const char* ScriptMemberName(uint32_t classHash, uint32_t memberHash);
// The module whose table holds the row, null for a row of no table.
const char* ScriptNameModuleOf(const ScriptNameRow* row);

// Indexes the tables now when they changed; the refusals it made in all
// (each logged once, when found).
std::span<const std::string> IndexScriptNames();

// Checks a set of tables the way indexing does, without indexing them: the
// refusal lines (empty when every row is taken).
std::vector<std::string> CheckScriptNameTables(std::span<const ScriptNameTable* const> tables);

}  // namespace engine
