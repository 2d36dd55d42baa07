/*
 * Gives each thread its own value per slot, with an optional destructor. A thread's values sit in
 * one record, made by its first Set of a non-null value; the thread reaches it through a
 * thread_local holder, other threads through the registry. One re-entrant lock covers the
 * registry, so a destructor that runs under it can call back into these functions.
 */
#include "engine/thread_slot.h"

#include <new>

#include "engine/array.h"
#include "engine/memory.h"
#include "engine/sync.h"

namespace engine {

namespace {

struct ThreadRecord {
  void* values[ThreadSlot::MaxSlots];
  ThreadSlot::Destructor destructors[ThreadSlot::MaxSlots];
};

struct SlotRegistry {
  Mutex lock;
  EngineArray threads;  // ThreadRecord*
  bool used[ThreadSlot::MaxSlots] = {};
};

SlotRegistry& Registry() {
  static SlotRegistry* registry = new SlotRegistry;  // outlives every thread-exit handler
  return *registry;
}

constexpr uint32_t RecordWord = ElementWordOf<ThreadRecord*>();

void RunAndClear(ThreadRecord* record, int32_t slot) {
  void* value = record->values[slot];
  ThreadSlot::Destructor destructor = record->destructors[slot];
  // Emptied before the call, so a destructor that reads the slot gets null and a nested Free does
  // not destroy the value twice.
  record->values[slot] = nullptr;
  record->destructors[slot] = nullptr;
  if (value != nullptr && destructor != nullptr) destructor(value);
}

// The thread's record; unregistered and its values destroyed at thread exit.
struct ThreadRecordHolder {
  ThreadRecord* record = nullptr;
  ~ThreadRecordHolder() {
    if (record == nullptr) return;
    SlotRegistry& registry = Registry();
    // Held to the end, so a Free on another thread finds either the whole record or none, not one
    // that is being torn down.
    MutexLock hold(registry.lock);
    for (int32_t i = 0; i < registry.threads.count; ++i) {
      if (ArrayAt<ThreadRecord*>(registry.threads, i) == record) {
        registry.threads.RemoveAt(i, 1, RecordWord);
        break;
      }
    }
    for (int32_t s = 0; s < ThreadSlot::MaxSlots; ++s) RunAndClear(record, s);
    EngineFree(record);
    record = nullptr;
  }
};

thread_local ThreadRecordHolder tRecord;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < ThreadSlot::MaxSlots; }

}  // namespace

int32_t ThreadSlot::Allocate() {
  SlotRegistry& registry = Registry();
  MutexLock hold(registry.lock);
  for (int32_t s = 0; s < MaxSlots; ++s) {
    if (!registry.used[s]) {
      registry.used[s] = true;
      return s;
    }
  }
  return -1;
}

void ThreadSlot::Free(int32_t slot) {
  if (!ValidSlot(slot)) return;
  SlotRegistry& registry = Registry();
  MutexLock hold(registry.lock);
  if (!registry.used[slot]) return;
  // The destructors run on the thread that calls Free, also for values other threads set. The slot
  // is given up only afterwards, so its next user does not meet the old values.
  for (int32_t i = 0; i < registry.threads.count; ++i) RunAndClear(ArrayAt<ThreadRecord*>(registry.threads, i), slot);
  registry.used[slot] = false;
}

void* ThreadSlot::Get(int32_t slot) {
  if (!ValidSlot(slot) || tRecord.record == nullptr) return nullptr;
  return tRecord.record->values[slot];
}

bool ThreadSlot::Set(int32_t slot, void* value, Destructor destructor) {
  if (!ValidSlot(slot)) return false;
  SlotRegistry& registry = Registry();
  MutexLock hold(registry.lock);
  if (tRecord.record == nullptr) {
    // Clearing a value the thread never set needs no record; making one
    // here would leave it registered for good when the thread's record has
    // already gone at its exit.
    if (value == nullptr) return true;
    void* memory = EngineAlloc(sizeof(ThreadRecord), alignof(ThreadRecord));
    if (memory == nullptr) return false;
    auto* record = ::new (memory) ThreadRecord{};
    // The thread adopts the record only once it is registered, as Free reaches values through the
    // registry alone.
    if (registry.threads.Grow(RecordWord, &record) == nullptr) {
      EngineFree(memory);
      return false;
    }
    tRecord.record = record;
  }
  // A value already there is overwritten without running its destructor.
  tRecord.record->values[slot] = value;
  tRecord.record->destructors[slot] = destructor;
  return true;
}

// A thread index is just a place in the array, which changes as threads come and go, so hold this
// lock from GetThreadCount to the last GetForThread.
void ThreadSlot::LockThreads() { Registry().lock.Lock(); }
void ThreadSlot::UnlockThreads() { Registry().lock.Unlock(); }
int32_t ThreadSlot::GetThreadCount() { return Registry().threads.count; }

void* ThreadSlot::GetForThread(int32_t slot, int32_t threadIndex) {
  SlotRegistry& registry = Registry();
  if (!ValidSlot(slot) || threadIndex < 0 || threadIndex >= registry.threads.count) return nullptr;
  return ArrayAt<ThreadRecord*>(registry.threads, threadIndex)->values[slot];
}

}  // namespace engine
