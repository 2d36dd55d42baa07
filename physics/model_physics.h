#pragma once
// Physics lists of model instances: one entry per mesh part of a model (a
// scene node with triangles) holding a box around the part's triangles, made
// on first use and kept until the model goes or its resource changes. The
// model collision feature keeps registered models in three lists of weak
// references. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "platform/physics/collision_registry.h"
#include "engine/weak_ref.h"

namespace engine {

namespace phx {
class Shape;
}

class ModelInstance;
struct ModelResource;

struct ModelPhysicsEntry {
  int32_t part = -1;            // the scene node of the part
  phx::Shape* shape = nullptr;  // one reference held
  Matrix4 offset;               // the box centre in the part's space
  // The part's kind slots as the collision layers read them (kind 0: the
  // shape), filled by the layer rebuild.
  phx::CollisionPart collision;
};

struct ModelPhysicsList {
  // Flag word: the model's bodies go to the third cleanup list; prepared.
  static constexpr uint32_t SelectBit = 0x8;
  static constexpr uint32_t PreparedBit = 0x10;
  // Parts of one model that get an entry, and triangles read per part.
  static constexpr int32_t MaxParts = 1024;
  static constexpr size_t MaxPartTriangles = 1u << 20;

  ModelPhysicsList() = default;
  ModelPhysicsList(const ModelPhysicsList&) = delete;
  ModelPhysicsList& operator=(const ModelPhysicsList&) = delete;
  ~ModelPhysicsList() { ReleaseEntries(); }
  void ReleaseEntries();

  WeakRef model;
  uint32_t flags = 0;
  std::vector<ModelPhysicsEntry> entries;
};

// Model instance flags the physics reads and writes.
inline constexpr uint32_t ModelNoPhysicsFlag = 0x2;
inline constexpr uint32_t ModelStaticFlag = 0x4;
inline constexpr uint32_t ModelBodiesRegisteredFlag = 0x8;

struct ModelPhysics {
  // The list of a live model (made empty on first use; null for null).
  // Lists of models that are gone are dropped here.
  static ModelPhysicsList* ListOf(ModelInstance* model);
  // Empties the list and makes one entry per mesh part of its model.
  static void RebuildProxyList(ModelPhysicsList* list);
  // Marks the list prepared and builds it when empty; false when it still
  // has no entries.
  static bool PrepareModelPhysics(ModelPhysicsList* list);
  // Remakes the lists of the live models made from the resource; answers
  // how many.
  static int32_t RebuildListsOf(const ModelResource* resource);
  static int32_t ListCount();
  static void Reset();
};

}  // namespace engine
