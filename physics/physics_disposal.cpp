/*
 * Destroys objects that live in the physics engine's heap and totals the bytes handed back. A drop
 * of the last count in ReleaseReference goes on to Dispose, which alone frees memory.
 */
#include "physics/physics_disposal.h"

#include "platform/physics/middleware_runtime.h"
#include "platform/physics/physics_engine.h"

namespace engine {

namespace {
std::atomic<size_t> g_freed{0};
}

void* EngineHeapObject::Allocate(size_t bytes) { return phx::AllocateRuntimeMemory(bytes); }

void EngineHeapObject::Dispose(EngineHeapObject* object, uint32_t flags) {
  if (object == nullptr) return;
  // Read before the destructor runs, since neither the word nor the virtual FixedSize may be used
  // afterwards.
  const uint16_t recorded = object->RecordedSize();
  const size_t size = recorded == FixedSizeMark ? object->FixedSize() : recorded;
  object->~EngineHeapObject();
  if ((flags & DisposeFreeMemory) == 0 || (flags & DisposeInPlace) != 0) return;
  phx::FreeRuntimeMemory(object, size);
  g_freed.fetch_add(size);
}

void EngineHeapObject::ReleaseReference(EngineHeapObject*& object) {
  EngineHeapObject* held = object;
  object = nullptr;
  if (held == nullptr || held->RecordedSize() == 0) return;
  // Only the count half changes; the size half is kept as it is.
  uint32_t seen = held->word.load();
  uint32_t next;
  do {
    // The mask stops a borrow from reaching the size: 0x00400001 becomes 0x00400000, leaving size
    // 0x40 and count 0.
    next = (seen & 0xffff0000u) | ((seen - 1u) & 0xffffu);
  } while (!held->word.compare_exchange_weak(seen, next));
  if ((next & 0xffffu) == 0) Dispose(held, DisposeFreeMemory);
}

size_t EngineHeapObject::FreedBytes() { return g_freed.load(); }

}  // namespace engine
