/*
 * Hands out equal slots, first from a list of freed ones and then from the unused end of the
 * newest chunk. The list is threaded through the first word of each free slot, so it needs no
 * memory of its own. One lock covers both sources.
 */
#include "core/entity/slot_pool.h"

#include "engine/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SLOT_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOT_POOL_POISONS 1
#endif
#endif
#ifdef SLOT_POOL_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace engine {

namespace {

// Under the address sanitizer a free slot reads as freed memory, but for
// the free-list link in its first word.
void Poison(void* slot, size_t bytes) {
#ifdef SLOT_POOL_POISONS
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + sizeof(void*), bytes - sizeof(void*));
#else
  (void)slot;
  (void)bytes;
#endif
}

void Unpoison(void* slot, size_t bytes) {
#ifdef SLOT_POOL_POISONS
  ASAN_UNPOISON_MEMORY_REGION(slot, bytes);
#else
  (void)slot;
  (void)bytes;
#endif
}

}  // namespace

void* SlotPool::Allocate() {
  MutexLock hold(lock_, "SlotPool::Allocate");
  if (freeList_ != nullptr) {
    void* slot = freeList_;
    Unpoison(slot, slotBytes_);
    freeList_ = *static_cast<void**>(slot);
    return slot;
  }
  // Both pointers start null, so the first call takes this branch. A tail too short for a slot
  // stays unused: slots of 96 bytes fit 21845 times into a chunk and leave 32 bytes.
  if (static_cast<size_t>(end_ - next_) < slotBytes_) {
    void* chunk = EngineAlloc(ChunkBytes, ChunkBytes);
    if (chunk == nullptr) return nullptr;
    // The chunk is recorded before any slot is cut from it, so a failure here can still give it
    // back whole.
    if (chunks_.Grow(ElementWordOf<void*>(), &chunk) == nullptr) {
      EngineFree(chunk);
      return nullptr;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A hint: without huge pages the chunk works the same.
    madvise(chunk, ChunkBytes, MADV_HUGEPAGE);
#endif
    next_ = static_cast<char*>(chunk);
    end_ = next_ + ChunkBytes;
  }
  void* slot = next_;
  next_ += slotBytes_;
  return slot;
}

void SlotPool::Free(void* slot) {
  if (slot == nullptr) return;
  MutexLock hold(lock_, "SlotPool::Free");
  *static_cast<void**>(slot) = freeList_;
  freeList_ = slot;
  Poison(slot, slotBytes_);
}

}  // namespace engine
