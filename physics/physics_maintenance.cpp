/*
 * Keeps the level's body groups in two tables of slots, a list of removal records, and helpers
 * that launch a sphere or look up an asset. The tables and the list are file-level state shared by
 * the static methods. Groups are taken out of the worlds before their slot is cleared or dropped.
 */
#include "physics/physics_maintenance.h"

#include "physics/physics_assets.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {

std::vector<std::vector<BodyGroup>> g_tables[2];

std::vector<std::vector<BodyGroup>>& Table(bool second) { return g_tables[second ? 1 : 0]; }

std::vector<DeferredRemovals::Record> g_deferredRemovals;

}  // namespace

bool PhysicsObjectTables::SetObjectTable(const std::vector<PlacedObject>& objects, int32_t id, bool second) {
  if (id < 0 || id >= MaxObjectTableId) return false;
  // An empty list succeeds without touching the table, so the slot's old groups stay;
  // ClearObjectTable is the call that takes them out.
  if (objects.empty()) return true;
  auto& table = Table(second);
  // The table takes exactly id + 1 slots: slots past it leave the worlds
  // and are freed, so a level that sets a smaller id last keeps no bodies
  // of an earlier, larger table.
  for (size_t i = static_cast<size_t>(id) + 1; i < table.size(); ++i) RemoveAllBodyGroups(table[i]);
  // With six slots and id 2, slots 3 to 5 have just left the worlds, the table shrinks to three,
  // and slots 0 and 1 keep their groups.
  table.resize(static_cast<size_t>(id) + 1);
  table.shrink_to_fit();
  // Taken only after the resize and the shrink, as both may move the slots.
  std::vector<BodyGroup>& slot = table[static_cast<size_t>(id)];
  RemoveAllBodyGroups(slot);
  slot.clear();
  BuildBodyGroups(objects, slot);
  if (second) SceneLevelBodiesForAll(slot);
  return true;
}

void PhysicsObjectTables::ClearObjectTable(int32_t id, bool second) {
  auto& table = Table(second);
  if (id >= 0 && static_cast<size_t>(id) < table.size()) RemoveAllBodyGroups(table[static_cast<size_t>(id)]);
}

int32_t PhysicsObjectTables::SlotCount(bool second) { return static_cast<int32_t>(Table(second).size()); }

int32_t PhysicsObjectTables::GroupCount(int32_t id, bool second) {
  auto& table = Table(second);
  return id >= 0 && static_cast<size_t>(id) < table.size() ? static_cast<int32_t>(table[static_cast<size_t>(id)].size())
                                                           : 0;
}

void PhysicsObjectTables::Reset() {
  for (auto& table : g_tables) {
    for (auto& slot : table) RemoveAllBodyGroups(slot);
    table.clear();
  }
}

void DeferredRemovals::QueueDeferredRemoval(void* object) { g_deferredRemovals.push_back(Record{object, {}}); }

int32_t DeferredRemovals::Count() { return static_cast<int32_t>(g_deferredRemovals.size()); }

const DeferredRemovals::Record* DeferredRemovals::At(int32_t index) {
  // The pointer goes into the vector, so a later queued record may invalidate it.
  return index >= 0 && index < Count() ? &g_deferredRemovals[static_cast<size_t>(index)] : nullptr;
}

void DeferredRemovals::Free() {
  // Swapping with an empty temporary releases the storage, which clear() would keep.
  for (Record& record : g_deferredRemovals) std::vector<void*>().swap(record.items);
  std::vector<Record>().swap(g_deferredRemovals);
}

phx::Body* SpawnSphereBody(const Float3& position, const Float3& velocity) {
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  if (world == nullptr) return nullptr;
  auto* shape = new phx::SphereShape(SpawnSphereRadius);
  phx::BodyDesc desc;
  desc.shape = shape;
  desc.motionType = phx::MotionDynamic;
  desc.filterWord = 2;
  desc.mass = SpawnSphereMass;
  desc.transform.position = phx::ToVector4(position);
  auto* body = new phx::Body(desc);
  // Drops the creator's count; the body built from the description keeps the shape.
  shape->RemoveReference();
  world->AddBody(body, 1);
  body->Activate();
  body->SetLinearVelocity(phx::ToVector4(velocity));
  // From here the world's count alone keeps the body alive, so the returned pointer is borrowed.
  body->RemoveReference();
  return body;
}

phx::PhysicsAsset* CreatePhysicsAssetByName(std::string_view path) {
  return PhysicsAssetCache::Find(EngineString(path), nullptr);
}

}  // namespace engine
