#pragma once
// SlotPool: slots of one size carved side by side from chunks of one huge
// page, for objects the frame walks in bulk (entities, their parent links):
// made one after another they sit next to each other, so the walk reads
// memory in long runs over few pages. A freed slot is handed out again
// before new memory; chunks stay for the life of the process. Thread-safe.
#include <cstddef>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

class SlotPool {
 public:
  static constexpr size_t ChunkBytes = size_t{2} << 20;

  // slotBytes: at least a pointer, a multiple of the objects' alignment
  // (which must divide the chunk size).
  explicit SlotPool(size_t slotBytes) : slotBytes_(slotBytes) {}
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  // Null when a new chunk is needed and memory runs out.
  void* Allocate();
  // The slot must come from this pool; null is ignored.
  void Free(void* slot);

 private:
  const size_t slotBytes_;
  Mutex lock_;
  void* freeList_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  EngineArray chunks_;  // void*, kept so the chunks stay reachable
};

}  // namespace engine
