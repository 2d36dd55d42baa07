#pragma once
// The debounce in front of the level's static collision rebuild: models
// whose physics lists must be made again are queued, every change restarts
// a countdown of RebuildDelay seconds that the frame time runs down, and the
// tick that crosses zero rebuilds once for the whole burst of changes.
// The rebuild gathers the mesh parts of the registered static colliders
// into the level body group. Main thread only (the object model's hooks,
// the frame update and the colliders' owners).
#include <cstdint>

#include "engine/weak_ref.h"

namespace engine {

struct ModelResource;
class ModelInstance;
class ModelObject;

// A model that serves as fixed collision while it is registered.
struct StaticModelCollider {
  WeakRef model;  // ModelInstance; cleared at unregister
};

inline constexpr float RebuildDelay = 1.0f;

struct StaticCollisionRebuild {
  // The object model's model-physics hook: queues the model's list (once)
  // and restarts the countdown.
  static void QueueModelPhysicsRebuild(const ModelResource* resource);
  // The object model's model-changed hook.
  static void RestartRebuildCountdown(ModelObject* model);
  // Once per frame with the frame time.
  static void TickRebuildCountdown(float dt);
  // The collider takes the model (null: none), whose physics is prepared
  // and which is marked static; the countdown restarts. Not owned; a
  // collider is registered once.
  static void RegisterStaticCollider(StaticModelCollider* collider, ModelInstance* model);
  // Takes the collider out (the last one takes its place), restarts the
  // countdown and lets the model go.
  static void UnregisterStaticCollider(StaticModelCollider* collider);
  static int32_t StaticColliderCount();
  // Without a primary world nothing happens (the queue stays). Otherwise the
  // level body group leaves the worlds, the queued models' lists are made
  // again, and the group is built from the level's own objects (its floor
  // and walls, kept by LevelPhysicsData::FillLevelGroup) and the mesh parts
  // of the colliders whose models are alive, at the parts' world
  // transforms, and placed in the worlds again; with neither it stays
  // empty.
  static void Rebuild();
  // Colliders' parts that went into the last rebuild.
  static int32_t LastRecordCount();

  // With the split on, every mesh part gives one record per element (a
  // triangle) with a shape of its own; an element whose shape cannot be
  // made is left out.
  static void SetSplitStaticParts(bool split);
  static float Countdown();
  static int32_t QueuedModelLists();
  static int32_t RebuildCount();
  // Back to idle with an empty queue and no colliders.
  static void Reset();
};

}  // namespace engine
