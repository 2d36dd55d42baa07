/*
 * Keeps script objects in arrays filed under sorted names and drops the ones that have died or
 * left the world. Lookups go through Locate's binary search, and the public operations on the
 * entries take the table's mutex for their whole body. References taken out by a removal are
 * parked in a local declared before the lock guard, so they are released only after the mutex is
 * free. The table created last is also reachable through a global pointer, which the per-frame
 * purge and the sensors' lookup use.
 */
#include "gameobjects/components/delegate_table.h"

#include <new>

#include "gameobjects/game_object.h"
#include "gameobjects/script/game_object_classes.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

// Holds no count: the table's destructor clears it, so it does not keep a table alive.
DelegateTableState* g_current = nullptr;

bool IsLiveObject(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

// A game object counts as present while it is registered in the world and
// neither asked to go nor torn down.
bool IsInWorld(const GameObject* object) {
  // Any one of these bits is enough to make the object count as gone, even while Registered is
  // still set.
  constexpr uint32_t Gone =
      RegisteredObject::DestroyRequested | RegisteredObject::TornDown | RegisteredObject::TearingDown;
  return object != nullptr && (object->objectFlags & RegisteredObject::Registered) != 0 &&
         (object->objectFlags & Gone) == 0;
}

// While the scene class handle is empty nothing counts as a scene object, and StaysListed then
// goes by liveness alone.
bool IsSceneObject(ScriptObject* object) {
  const ClassRef sceneClass = GameObjectClassHandle().Get();
  return sceneClass && platform::ClassIsA(ScriptVm::ClassOfObject(object), sceneClass.Get());
}

// Plain script objects stay as long as they are alive. Scene objects must also have a game object
// that is in the world, so a live script whose game object is gone drops out.
bool StaysListed(const ScriptValue& value) {
  if (!value.Is(ScriptValueTag::Object)) return false;
  ScriptObject* object = value.AsObject();
  if (!IsLiveObject(object)) return false;
  return !IsSceneObject(object) || IsInWorld(GameObjectOfScript(object));
}

// Compares by identity and gives the first match. A null array gives -1, so callers can pass
// GetScriptArray's result unchecked.
int32_t IndexOf(ScriptArrayPayload* array, ScriptObject* object) {
  for (int32_t i = 0; array != nullptr && i < array->Count(); ++i) {
    const ScriptValue& v = array->At(i);
    if (v.Is(ScriptValueTag::Object) && v.AsObject() == object) return i;
  }
  return -1;
}

// What an operation takes out of the table, released after the table's lock
// is let go: a released object may be the last holder of this very table (a
// scene object whose script keeps the table and lists itself in it), and
// its teardown frees the state, or calls back into the table.
struct Removed {
  std::vector<ScriptValue> values;
  std::vector<DelegateTableState::Entry> entries;
};

// The value at i taken out, the last moved into its place.
void RemoveAt(ScriptArrayPayload* array, int32_t i, Removed* removed) {
  // Order is not kept: removing index 1 from [a, b, c, d] leaves [a, d, c]. The caller must pass a
  // valid index, and a loop must look at the same index again, since another element now sits
  // there.
  const int32_t last = array->Count() - 1;
  ScriptValue& slot = ArrayAt<ScriptValue>(array->values, i);
  removed->values.push_back(static_cast<ScriptValue&&>(slot));
  if (i != last) {
    slot = static_cast<ScriptValue&&>(ArrayAt<ScriptValue>(array->values, last));
  }
  ArrayAt<ScriptValue>(array->values, last).~ScriptValue();
  --array->values.count;
}

}  // namespace

// The caller gets the initial count of 1 and gives it back through Release.
DelegateTableState* DelegateTableState::Create() {
  auto* state = new (std::nothrow) DelegateTableState;
  if (state != nullptr) g_current = state;
  return state;
}

DelegateTableState::~DelegateTableState() {
  // Only this table stops being purged; a newer current one stays current.
  if (g_current == this) g_current = nullptr;
}

void DelegateTableState::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }

void DelegateTableState::Release(DelegateTableState* state) {
  if (state != nullptr && __atomic_sub_fetch(&state->count, 1, __ATOMIC_ACQ_REL) <= 0) delete state;
}

// With blue, green and red in the table, "pink" first meets green at 1 (lo becomes 2), then red at
// 2 (hi becomes 2), and ends with *insertAt = 2, between the two. On a hit *insertAt is left
// untouched.
int32_t DelegateTableState::Locate(std::string_view name, int32_t* insertAt) const {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(entries.size());
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const std::string_view key = entries[mid].name.View();
    if (key < name) lo = mid + 1;
    else if (name < key) hi = mid;
    else return mid;
  }
  if (insertAt != nullptr) *insertAt = lo;
  return -1;
}

// Does not look for duplicates: an object added twice under a name is listed twice, and one Remove
// takes out only the first.
void DelegateTableState::Add(ScriptObject* object, std::string_view name) {
  ScriptRef destroyedList;
  std::lock_guard<std::mutex> guard(lock);
  int32_t at = 0;
  int32_t index = Locate(name, &at);
  if (index < 0) {
    entries.insert(entries.begin() + at, Entry{EngineString(name), ScriptRef()});
    index = at;
  }
  Entry& entry = entries[index];
  // Null for a name just inserted and for a list whose script array is gone. The old reference
  // moves to destroyedList, declared before the guard, so it is released after the unlock.
  if (GetScriptArray(entry.list) == nullptr) {
    destroyedList = static_cast<ScriptRef&&>(entry.list);
    NewScriptArray(&entry.list, ScriptType::Object(std::string_view()));
  }
  if (ScriptArrayPayload* array = GetScriptArray(entry.list)) array->PushBack(ScriptValue::FromObject(object));
}

// A list that becomes empty here keeps its name until the next Purge.
void DelegateTableState::Remove(ScriptObject* object, std::string_view name) {
  Removed removed;
  std::lock_guard<std::mutex> guard(lock);
  const int32_t index = Locate(name, nullptr);
  if (index < 0) return;
  ScriptArrayPayload* array = GetScriptArray(entries[index].list);
  const int32_t at = IndexOf(array, object);
  if (at >= 0) RemoveAt(array, at, &removed);
}

// The result refers to the table's own array, not to a copy, so later additions under the name
// show up in it.
ScriptRef DelegateTableState::Find(std::string_view name) {
  std::lock_guard<std::mutex> guard(lock);
  const int32_t index = Locate(name, nullptr);
  return index >= 0 ? entries[index].list : ScriptRef();
}

bool DelegateTableState::Contains(ScriptObject* object, std::string_view name) {
  std::lock_guard<std::mutex> guard(lock);
  const int32_t index = Locate(name, nullptr);
  return index >= 0 && IndexOf(GetScriptArray(entries[index].list), object) >= 0;
}

void DelegateTableState::Clear() {
  Removed removed;
  std::lock_guard<std::mutex> guard(lock);
  removed.entries.swap(entries);
}

// visit runs with the mutex held and the mutex is not recursive, so it must not call back into
// this table. *count is left alone when the name has no usable array, so callers set it to 0
// first.
template <class Visit>
bool DelegateTableState::VisitListed(std::string_view name, int32_t* count, Visit&& visit) {
  std::lock_guard<std::mutex> guard(lock);
  const int32_t index = Locate(name, nullptr);
  if (index < 0) return false;
  ScriptArrayPayload* array = GetScriptArray(entries[index].list);
  if (array == nullptr) return true;
  *count = array->Count();
  for (int32_t i = 0; i < array->Count(); ++i) {
    const ScriptValue& v = array->At(i);
    if (!v.Is(ScriptValueTag::Object) || !IsLiveObject(v.AsObject())) continue;
    if (GameObject* object = GameObjectOfScript(v.AsObject())) visit(v.AsObject(), object);
  }
  return true;
}

bool DelegateTableState::CollectNativeObjects(std::string_view name, std::vector<GameObject*>* out) {
  out->clear();
  int32_t count = 0;
  return VisitListed(name, &count, [&](ScriptObject*, GameObject* object) {
    // The list's length is an upper bound, since dead elements and those without a game object are
    // skipped. Reserving on the first hit avoids an allocation when there is none.
    if (out->empty()) out->reserve(static_cast<size_t>(count));
    out->push_back(object);
  });
}

bool DelegateTableState::CollectMemberRefs(std::string_view name, std::vector<WeakRef>* out) {
  int32_t count = 0;
  return VisitListed(name, &count, [&](ScriptObject* script, GameObject*) {
    WeakRef ref;
    AssignWeak(&ref, script);
    out->push_back(std::move(ref));
  });
}

bool SensorMembersOfCurrentTable(std::string_view name, std::vector<WeakRef>* out) {
  DelegateTableState* table = CurrentDelegateTable();
  return table != nullptr && table->CollectMemberRefs(name, out);
}

void DelegateTableState::Purge() {
  // Declared before the guard: released once the lock is let go, and the
  // state is not touched after that (the release may free it).
  Removed removed;
  std::lock_guard<std::mutex> guard(lock);
  // Neither loop steps forward after a removal, because the next candidate has moved into the
  // current position. An entry is judged after its elements, so a list emptied in this pass loses
  // its name in the same pass.
  for (size_t e = 0; e < entries.size();) {
    ScriptArrayPayload* array = GetScriptArray(entries[e].list);
    for (int32_t i = 0; array != nullptr && i < array->Count();) {
      if (StaysListed(array->At(i))) ++i;
      else RemoveAt(array, i, &removed);
    }
    if (array == nullptr || array->Count() == 0) {
      removed.entries.push_back(static_cast<Entry&&>(entries[e]));
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(e));
    } else {
      ++e;
    }
  }
}

int32_t DelegateTableState::EntryCount() {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int32_t>(entries.size());
}

std::vector<EngineString> DelegateTableState::Names() {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<EngineString> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

DelegateTableState* CurrentDelegateTable() { return g_current; }

void DelegateTablePurgeTick() {
  if (g_current != nullptr) g_current->Purge();
}

}  // namespace engine
