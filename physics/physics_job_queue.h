#pragma once
// The physics integration's job queue, as far as other modules step work on
// it: whether stepping uses it, opening it for a frame and finishing it.
// Until the physics world exists nothing uses the queue; the physics module
// installs its runtime's queue at start-up (a test may install its own).
#include <cstdint>

namespace engine {

struct PhysicsJobQueueHooks {
  void* context = nullptr;
  bool (*inUse)(void* context) = nullptr;
  bool (*multithreaded)(void* context) = nullptr;
  // Opens the frame's queue; null when it cannot.
  void* (*open)(void* context, uint32_t* word, int32_t a, int32_t b, int32_t c) = nullptr;
  bool (*finish)(void* context) = nullptr;
};

struct PhysicsJobQueue {
  // Copies the hooks (null restores the empty set, in which nothing is used).
  static void SetHooks(const PhysicsJobQueueHooks* hooks);
  static bool InUse();
  static bool Multithreaded();
  static void* Open(uint32_t* word, int32_t a, int32_t b, int32_t c);
  static bool Finish();
  // The runtime's queue (in use while a threaded set-up made one); removing
  // leaves hooks someone else installed alone.
  static void InstallRuntimeQueue();
  static void RemoveRuntimeQueue();
};

}  // namespace engine
