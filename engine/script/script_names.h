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

}  // namespace engine
