#pragma once
// Per-thread slots: a slot index names one pointer per thread. A thread's
// value is set with a destructor, which runs when the thread ends or when
// the slot is freed, in both cases with the thread walk below locked. The threads that have set any value can be walked
// under one lock, so a main-thread job can collect what workers left there.
#include <cstdint>

namespace engine {

class ThreadSlot {
 public:
  static constexpr int32_t MaxSlots = 64;
  using Destructor = void (*)(void* value);

  // A free slot index, -1 when all are taken.
  static int32_t Allocate();
  // Runs the destructor of every thread's value of the slot and frees the
  // index. A slot that is not allocated is ignored.
  static void Free(int32_t slot);

  // The calling thread's value; null when unset or for a bad slot.
  static void* Get(int32_t slot);
  // Replaces the calling thread's value (the old one's destructor is not
  // run: the caller owns what it replaces). False for a bad slot or when
  // memory runs out.
  static bool Set(int32_t slot, void* value, Destructor destructor);

  // Walk of the registered threads: between LockThreads and UnlockThreads no
  // thread joins or leaves and no value of another thread is replaced.
  static void LockThreads();
  static void UnlockThreads();
  static int32_t GetThreadCount();
  static void* GetForThread(int32_t slot, int32_t threadIndex);
};

}  // namespace engine
