#pragma once
// The table of replicated classes peers agree on before objects travel:
// up to 2,048 entries {layout digest; class name} in registration order,
// the index of an entry naming its class compactly. There are two: the
// active table, and the saved one, where a joining peer keeps its own
// table while it holds the host's (the class-table channel swaps them).
//
// While a class-table channel exists, registering a class goes through the
// channel's handler (which announces it to the peers); otherwise the entry
// is appended here. Names arrive from peers: a 2,049th entry is refused
// with a log, and its name is not interned.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_class.h"
#include "engine/string.h"

namespace engine {

struct ReplicatedClassEntry {
  uint32_t digest = 0;
  InternedString name;
};

// What receives the channel's messages and the registrations made while a
// channel exists; one variant serves the host, one the other peers.
class ClassTableHandler {
 public:
  virtual ~ClassTableHandler() = default;
  virtual void RegisterClass(const ClassRef& scriptClass) = 0;
  virtual void OnText(std::string_view text) = 0;
  virtual void OnClassEntry(std::string_view name, uint32_t digest) = 0;
};

class ReplicatedClassTable {
 public:
  static constexpr int32_t kMaxEntries = 2048;

  int32_t Count() const { return count_; }
  const ReplicatedClassEntry& At(int32_t index) const { return entries_[index]; }
  // The first index of the name, or -1 (names compare byte for byte; no
  // name is the empty one).
  int32_t IndexOfName(std::string_view name) const;
  // False, with a log and nothing interned, when the table is full.
  bool Append(uint32_t digest, std::string_view name);
  void Clear() { count_ = 0; }

  static void Register(const ClassRef& scriptClass);
  // The class that entry `index` of the active table names; a null class
  // past the count or when no class has the name.
  static ClassRef ClassAt(uint16_t index);
  static int16_t IndexOf(const ClassRef& scriptClass);

 private:
  ReplicatedClassEntry entries_[kMaxEntries];
  int32_t count_ = 0;
};

ReplicatedClassTable& ActiveClassTable();
ReplicatedClassTable& SavedClassTable();
// Exchanges the contents of the two tables.
void SwapClassTables();

// The handler of the module's class-table channel (null when there is
// none); the channel installs it at its start and removes it at its end.
ClassTableHandler* GetClassTableHandler();
void SetClassTableHandler(ClassTableHandler* handler);

// The digest peers compare a class's replicated layout by.
uint32_t ComputeClassLayoutDigest(const ScriptClass* scriptClass);

}  // namespace engine
