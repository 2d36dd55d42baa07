// Navigation objects read by id: the entries of the mesh instance's object
// table by type and packed index, the end points the library gives for
// link-like objects, and the names scripts see.
#include "engine/string.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_types.h"

namespace engine {

namespace {

const NavObjectSubRecord kEmptySubRecord{};

const NavObjectEntry* EntryOf(const NavMeshInstance* instance, int32_t type, int32_t index) {
  const NavObjectTable* table = instance != nullptr ? instance->objectTable : nullptr;
  return table != nullptr ? table->Entry(type, index) : nullptr;
}

// Bits outside IdMask are dropped before the table unpacks type and index, so ids that differ only
// there reach the same entry.
const NavObjectEntry* EntryById(const NavMeshInstance* instance, uint32_t id) {
  const NavObjectTable* table = instance != nullptr ? instance->objectTable : nullptr;
  if (table == nullptr) return nullptr;
  id &= NavObjects::IdMask;
  return table->Entry(table->GetType(id), table->GetIndex(id));
}

// Null until a world state exists and has a mesh instance; it serves the functions that take only
// an id.
NavMeshInstance* ModuleInstance() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr ? world->meshRuntime : nullptr;
}

}  // namespace

InternedString NavObjects::GetName(const NavMeshInstance* instance, int32_t type, int32_t index) {
  const NavObjectEntry* entry = EntryOf(instance, type, index);
  return entry != nullptr ? entry->name : InternedString();
}

// A missing entry gives all bits set, not zero. The entry's id word is returned as stored, without
// the mask.
uint32_t NavObjects::GetId(const NavMeshInstance* instance, int32_t type, int32_t index) {
  const NavObjectEntry* entry = EntryOf(instance, type, index);
  return entry != nullptr ? entry->idWord : 0xffffffffu;
}

uint32_t NavObjects::GetIdOf(const NavMeshInstance* instance, uint32_t id) {
  const NavObjectTable* table = instance != nullptr ? instance->objectTable : nullptr;
  if (table == nullptr) return 0xffffffffu;
  id &= IdMask;
  return GetId(instance, table->GetType(id), table->GetIndex(id));
}

// An unknown id leaves both outputs untouched, so callers should initialise them. Either pointer
// may be null when only one link is wanted.
void NavObjects::GetLinks(const NavMeshInstance* instance, uint32_t id, int32_t* first, uint32_t* second) {
  const NavObjectEntry* entry = EntryById(instance, id);
  if (entry == nullptr) return;
  if (first != nullptr) *first = entry->firstLink;
  if (second != nullptr) *second = entry->secondLink;
}

// Zero can mean a missing entry as well as a cleared flag.
uint8_t NavObjects::GetFlag(const NavMeshInstance* instance, int32_t type, int32_t index) {
  const NavObjectEntry* entry = EntryOf(instance, type, index);
  return entry != nullptr ? entry->flag : 0;
}

const NavObjectSubRecord* NavObjects::GetSubRecord(const NavMeshInstance* instance, uint32_t id) {
  const NavObjectEntry* entry = EntryById(instance, id);
  return entry != nullptr ? &entry->sub : &kEmptySubRecord;
}

// Tests only that the id unpacks to a non-negative index; the entry itself is not looked up.
bool NavObjects::Exists(const NavObjectTable* table, uint32_t id) {
  return table != nullptr && table->GetIndex(id & IdMask) >= 0;
}

// Only types 2 and 5 have end points here. On success out holds the first point's x, y, z and then
// the second's; on failure it is not written.
bool NavObjects::GetEndPoints(const NavObjectTable* table, uint32_t id, const float position[3], float out[6]) {
  if (table == nullptr) return false;
  id &= IdMask;
  const Vector4 at{position[0], position[1], position[2], 0.0f};
  Vector4 first, second;
  bool found = false;
  switch (table->GetType(id)) {
    case 2: found = table->GetEndPointsType2(id, at, &first, &second); break;
    case 5: found = table->GetEndPointsType5(id, at, &first, &second); break;
    default: return false;
  }
  if (!found) return false;
  out[0] = first.x, out[1] = first.y, out[2] = first.z;
  out[3] = second.x, out[4] = second.y, out[5] = second.z;
  return true;
}

// Measures up to the first end point and ignores the second. With the point at height 1.5 and that
// end at 4 the result is 2.5; with no end points and a fallback height of 1 it is -0.5.
float NavObjects::HeightAbove(uint32_t id, const float point[3], const float fallback[3]) {
  const NavMeshInstance* instance = ModuleInstance();
  float ends[6];
  if (instance != nullptr && GetEndPoints(instance->objectTable, id, point, ends)) return ends[1] - point[1];
  return fallback[1] - point[1];
}

// An unknown id overwrites the output with an empty string, so no earlier text is left in it.
void NavObjects::GetNameText(EngineString* out, uint32_t id) {
  const NavObjectEntry* entry = EntryById(ModuleInstance(), id);
  *out = EngineString(entry != nullptr ? entry->name.CStr() : "");
}

}  // namespace engine
