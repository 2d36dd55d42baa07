#pragma once
// The four static collision layers, each rebuilt whole when anything in it
// changes: layers 0 to 2 from the registered models' collision parts (the
// model collision lists), layer 3 from the objects scripts register and
// from the providers other modules add. A rebuild releases what the last
// one made, gathers one record per collision part (plain records, and
// records whose groups become fixed bodies) and hands them to the layer
// builder, which packs them into groups of combined shapes.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "physics/body_groups.h"
#include "platform/physics/collision_registry.h"

namespace engine {

struct CollisionRecord {
  Matrix4 transform;
  void* owner = nullptr;  // the model (layers 0-2), null in layer 3
  const phx::CollisionPart* part = nullptr;
};

// What one layer-3 entry owns between two rebuilds.
struct CollisionSlot {
  int64_t kind = 0;  // low byte set: the entry's record goes to the body list
  phx::ShapeHolder* shapeHolder = nullptr;
  phx::CollisionRegistration* registration = nullptr;
  phx::CollisionInstance* instance = nullptr;
  // The holder is a provider's: the release gives back the slot's count
  // and leaves the shape to the provider.
  bool borrowedHolder = false;
};

// A module's shapes for layer 3, asked at every rebuild of the layer.
class CollisionProvider {
 public:
  virtual ~CollisionProvider() = default;
  virtual void Prepare() = 0;
  virtual int32_t Count() = 0;
  // Null skips the index; the holder stays the provider's.
  virtual phx::ShapeHolder* Shape(int32_t index) = 0;
  // False: the identity.
  virtual bool Transform(int32_t index, Matrix4* out) = 0;
  virtual int64_t Kind(int32_t index) = 0;
};

// The group operations of the layer builder (a group is a body group).
using CollisionGroup = BodyGroup;
void ResetCollisionGroup(CollisionGroup& group);
// Adds the record's shape of every present kind, placed by its transform and
// tagged with its owner; true for a record without part. False as soon as a
// kind's container is full (the kinds added so far stay).
bool AddRecordToGroup(const CollisionRecord& record, CollisionGroup& group);
void FinishCollisionGroup(CollisionGroup& group);
// Tells the registration of every holder whose shape a kind of the group
// holds (the frame's maintenance).
void NotifyGroupRegistrations(const CollisionGroup& group);

// What one build made for one layer.
struct CollisionLayerEntry {
  std::vector<CollisionGroup> groups;
  std::vector<phx::Body*> bodies;  // held by their worlds
  int32_t records = 0;
};

// The filter word of the bodies of layer L.
inline constexpr uint32_t CollisionLayerFilterBase = 2;

struct CollisionLayers {
  // Nothing for no records; else the layer's entry of the plain (or, with
  // bodies, the body) table, grown to hold it, gets the records' groups;
  // with bodies each group's shapes become fixed bodies of the worlds.
  static void BuildCollisionLayer(const std::vector<CollisionRecord>& records, int32_t layer, bool createBodies);
  // Takes the entry's bodies out of the worlds, drops its shapes, empties it.
  static void ReleaseCollisionLayer(CollisionLayerEntry& entry);
  static void RebuildModelCollisionLayer(int32_t layer);
  static void RebuildItemCollisionLayer();
  static void ReleaseCollisionSlot(CollisionSlot& slot);
  static void BuildCollisionSlot(CollisionSlot& slot, std::vector<CollisionRecord>& bodyRecords,
                                 std::vector<CollisionRecord>& plainRecords, phx::ShapeHolder* holder,
                                 const Matrix4& transform);
  // The frame's pass: each flagged model layer, then layer 3 when flagged;
  // each flag cleared after its rebuild.
  static void CollisionPerFramePass();
  // Every built group of both tables: NotifyGroupRegistrations.
  static void NotifyAllGroupRegistrations();
  static void MarkLayerDirty(int32_t layer);
  static void MarkAllLayersDirty();
  static bool IsLayerDirty(int32_t layer);

  static void AddCollisionProvider(CollisionProvider* provider);
  static void RemoveCollisionProvider(CollisionProvider* provider);
  static int32_t ProviderSlotCount(int32_t index);
  // The group notices the registration of a provider's slot received (-1
  // for no such slot).
  static int32_t ProviderSlotNotices(int32_t index, int32_t slot);

  static int32_t TableCount(bool bodies);
  static const CollisionLayerEntry* Entry(bool bodies, int32_t layer);
  // Rebuilds done since the last Reset (the run's report).
  static int32_t RebuildCount();
  // Record storage of the four lists (grows, never shrinks).
  static size_t RecordCapacity();
  // Every layer and every item's and provider's slot released (before the
  // worlds go: the layers' bodies are theirs).
  static void ReleaseAllLayers();
  // The same, and the providers dropped (the module's shutdown).
  static void Reset();
};

}  // namespace engine
