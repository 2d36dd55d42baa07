#pragma once
// Atomic helpers over plain integers. Increment and decrement return the new
// value; compare-exchange returns the value found before the exchange.
#include <cstdint>

namespace engine {

inline int32_t AtomicIncrement(int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline int32_t AtomicDecrement(int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline int64_t AtomicIncrement(int64_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline int64_t AtomicDecrement(int64_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline int32_t AtomicAdd(int32_t* value, int32_t delta) { return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST); }
inline int64_t AtomicAdd(int64_t* value, int64_t delta) { return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST); }

// Stores `desired` when *value equals `expected`; returns the previous value.
inline int32_t AtomicCompareExchange(int32_t* value, int32_t desired, int32_t expected) {
  __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline int64_t AtomicCompareExchange(int64_t* value, int64_t desired, int64_t expected) {
  __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline void* AtomicCompareExchangePointer(void** value, void* desired, void* expected) {
  __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

inline int32_t AtomicLoad(const int32_t* value) { return __atomic_load_n(value, __ATOMIC_ACQUIRE); }
inline void AtomicStore(int32_t* value, int32_t v) { __atomic_store_n(value, v, __ATOMIC_RELEASE); }
inline int32_t AtomicExchange(int32_t* value, int32_t v) { return __atomic_exchange_n(value, v, __ATOMIC_SEQ_CST); }

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  __asm__ __volatile__("" ::: "memory");
#endif
}

void YieldThread();  // engine/thread.h

// One round of a wait on another thread: spin briefly, then give up the
// processor on every round. A waiter of higher priority pinned to the
// processor of the thread it waits for would otherwise keep that thread from
// ever finishing.
inline void SpinWaitRound(int32_t* spins) {
  if (*spins < 128) {
    ++*spins;
    SpinPause();
  } else {
    YieldThread();
  }
}

// Once-only state: 0 not created, 1 being created, 2 created. The first caller
// runs `create`; others wait (SpinWaitRound) until the state reaches 2.
enum OnceState : int32_t { OnceNotStarted = 0, OnceRunning = 1, OnceDone = 2 };

template <class Fn>
inline void RunOnce(int32_t* state, Fn&& create) {
  if (AtomicLoad(state) == OnceDone) return;
  if (AtomicCompareExchange(state, OnceRunning, OnceNotStarted) == OnceNotStarted) {
    create();
    AtomicStore(state, OnceDone);
    return;
  }
  int32_t spins = 0;
  while (AtomicLoad(state) != OnceDone) SpinWaitRound(&spins);
}

}  // namespace engine
