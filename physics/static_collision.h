#pragma once
// The debounce in front of the level's static collision rebuild: models
// whose physics lists must be made again are queued, every change restarts
// a countdown of RebuildDelay seconds that the frame time runs down, and the
// tick that crosses zero rebuilds once for the whole burst of changes.
// Main thread only (the object model's hooks and the frame update).
#include <cstdint>

namespace engine {

struct ModelResource;
class ModelObject;

inline constexpr float RebuildDelay = 1.0f;

struct StaticCollisionRebuild {
  // The object model's model-physics hook: queues the model's list (once)
  // and restarts the countdown.
  static void QueueModelPhysicsRebuild(const ModelResource* resource);
  // The object model's model-changed hook.
  static void RestartRebuildCountdown(ModelObject* model);
  // Once per frame with the frame time.
  static void TickRebuildCountdown(float dt);
  // Without a primary world nothing happens (the queue stays); otherwise
  // the queued lists are taken and the rebuild is counted.
  static void Rebuild();

  static float Countdown();
  static int32_t QueuedModelLists();
  static int32_t RebuildCount();
  // Back to idle with an empty queue.
  static void Reset();
};

}  // namespace engine
