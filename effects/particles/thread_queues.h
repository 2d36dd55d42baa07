#pragma once
// Queues kept per thread in a thread slot, filled without locks by their
// own thread and read by one collector under the thread lock: the particle
// collision rays and the decal requests.
#include <cstdint>
#include <new>

#include "engine/thread_slot.h"

namespace engine {

// The calling thread's queue in `slot`, made on first use (deleted when the
// thread ends or the slot is freed); null when it cannot be had.
template <class Queue>
Queue* ThreadQueueOf(int32_t slot) {
  if (slot < 0) return nullptr;
  auto* queue = static_cast<Queue*>(ThreadSlot::Get(slot));
  if (queue != nullptr) return queue;
  queue = new (std::nothrow) Queue();
  if (queue == nullptr) return nullptr;
  if (!ThreadSlot::Set(slot, queue, [](void* value) { delete static_cast<Queue*>(value); })) {
    delete queue;
    return nullptr;
  }
  return queue;
}

// Calls `visit` with the queue of every registered thread that has one, in
// thread order, at most `most` of them, under the thread lock. The number
// visited.
template <class Queue, class Visit>
int32_t ForEachThreadQueue(int32_t slot, int32_t most, Visit&& visit) {
  if (slot < 0) return 0;
  ThreadSlot::LockThreads();
  const int32_t threads = ThreadSlot::GetThreadCount();
  int32_t visited = 0;
  for (int32_t t = 0; t < threads && visited < most; ++t) {
    auto* queue = static_cast<Queue*>(ThreadSlot::GetForThread(slot, t));
    if (queue == nullptr) continue;
    ++visited;
    visit(*queue);
  }
  ThreadSlot::UnlockThreads();
  return visited;
}

}  // namespace engine
