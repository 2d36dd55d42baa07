#pragma once
// Maintenance operations of the physics module: the level's two tables of
// body groups by a small id, a sphere body launched with a velocity, and
// physics assets made by name.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "physics/body_groups.h"

namespace engine {

namespace phx {
class Body;
class PhysicsAsset;
}  // namespace phx

// Ids of the object tables stay below this, so a table never grows far.
inline constexpr int32_t MaxObjectTableId = 4096;
// The launched sphere.
inline constexpr float SpawnSphereRadius = 0.1f;
inline constexpr float SpawnSphereMass = 1.0f;

struct PhysicsObjectTables {
  // Resizes the chosen table to id + 1 slots (the groups of slots past it
  // leave the worlds) and replaces slot `id` with new groups of the objects
  // (the second table's groups become fixed bodies); nothing for no objects.
  // False for an id outside 0..MaxObjectTableId-1.
  static bool SetObjectTable(const std::vector<PlacedObject>& objects, int32_t id, bool second);
  // The groups of the slot leave the worlds.
  static void ClearObjectTable(int32_t id, bool second);
  static int32_t SlotCount(bool second);
  static int32_t GroupCount(int32_t id, bool second);
  static void Reset();
};

// The module's list of records queued for removal: each holds the object
// and an array of what goes with it, empty when queued. Nothing drains the
// list while the module runs; the module's shutdown frees it.
struct DeferredRemovals {
  struct Record {
    void* object = nullptr;
    std::vector<void*> items;
  };
  // Appends {object, empty array}.
  static void QueueDeferredRemoval(void* object);
  static int32_t Count();
  static const Record* At(int32_t index);
  // Frees every record's array, then the list.
  static void Free();
};

// A dynamic sphere at the position with the velocity, in the primary world
// (which holds its only count); null without a world.
phx::Body* SpawnSphereBody(const Float3& position, const Float3& velocity);

// The cache's asset of the path (no count for the caller).
phx::PhysicsAsset* CreatePhysicsAssetByName(std::string_view path);

}  // namespace engine
