#pragma once
// Named object lists for scripts: a table of script-object lists under
// names, kept sorted by name, guarded by its own mutex (sensors of other
// threads read the scene objects behind a name while scripts change the
// lists), and purged once per frame: dead objects and scene objects no
// longer live in the world drop out, and names whose list became empty go.
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class GameObject;

inline constexpr uint32_t DelegateTableClassHash = 0x53f4ebf4u;

struct DelegateTableState {
  struct Entry {
    EngineString name;
    ScriptRef list;  // a script array of objects
  };

  int32_t count = 1;
  std::vector<Entry> entries;  // sorted by name, names unique
  std::mutex lock;

  // The new state becomes the current (purged) table. Null when memory
  // runs out.
  static DelegateTableState* Create();
  void AddRef();
  static void Release(DelegateTableState* state);

  void Add(ScriptObject* object, std::string_view name);
  void Remove(ScriptObject* object, std::string_view name);
  // The name's list (a new count), or null.
  ScriptRef Find(std::string_view name);
  bool Contains(ScriptObject* object, std::string_view name);
  void Clear();
  // The game objects behind the live elements of the name's list, in list
  // order (out emptied first); false when the name has no entry.
  bool CollectNativeObjects(std::string_view name, std::vector<GameObject*>* out);
  // The same elements as weak references to their script objects, appended
  // (what the sensors search).
  bool CollectMemberRefs(std::string_view name, std::vector<WeakRef>* out);
  void Purge();

  int32_t EntryCount();
  // The names in table order (for tests and reports).
  std::vector<EngineString> Names();

 private:
  DelegateTableState() = default;
  ~DelegateTableState();
  // Under the lock: visit(script object, game object) for each live
  // element of the name's list that has a game object; *count is the list's
  // length. False when the name has no entry.
  template <class Visit>
  bool VisitListed(std::string_view name, int32_t* count, Visit&& visit);
  // Index of the name's entry, or -1 with *insertAt the place it would go.
  int32_t Locate(std::string_view name, int32_t* insertAt) const;
};

// The table the per-frame purge works on: the one made last, cleared when
// that one goes.
DelegateTableState* CurrentDelegateTable();
// The sensors' group source: the named list of the current table.
bool SensorMembersOfCurrentTable(std::string_view name, std::vector<WeakRef>* out);
// Per frame: purges the current table (nothing without one).
void DelegateTablePurgeTick();

}  // namespace engine
