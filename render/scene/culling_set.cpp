/*
 * Hands out integer handles to entries that hold a bounding sphere and one visibility flag per
 * view. Entries sit in chunks allocated on demand and kept until the set is destroyed, so their
 * addresses stay fixed. Register, Release and LiveCount take the lock; the other public calls
 * reach an entry through Find without it and rely on the acquire and release order of `live` and
 * of the chunk pointers.
 */
#include "render/scene/culling_set.h"

#include <new>

namespace engine {

CullingSet::~CullingSet() {
  for (std::atomic<Chunk*>& chunk : chunks_) delete chunk.load(std::memory_order_relaxed);
}

// `live` is stored last, with release, so a thread that sees it true through an acquire load also
// sees the defaults written before it.
void CullingSet::Reset(Entry& entry, int32_t kind) {
  entry.kind.store(kind, std::memory_order_relaxed);
  for (std::atomic<bool>& in : entry.inView) in.store(true, std::memory_order_relaxed);
  for (std::atomic<float>& c : entry.center) c.store(0.0f, std::memory_order_relaxed);
  entry.radius.store(0.0f, std::memory_order_relaxed);
  entry.live.store(true, std::memory_order_release);
}

int32_t CullingSet::Register(int32_t kind) {
  MutexLock lock(mutex_);
  const int32_t size = size_.load(std::memory_order_relaxed);
  // The lowest released entry is used again first. A handle must not be used after Release, since
  // its number may by then belong to another object.
  for (int32_t i = 0; i < size; ++i) {
    Entry* entry = Find(i);
    if (entry != nullptr && !entry->live.load(std::memory_order_relaxed)) {
      Reset(*entry, kind);
      return i;
    }
  }
  // Entry 256 opens chunk 1 at slot 0. With 256 x 4096 places the last handle is 1048575.
  const int32_t chunk = size / ChunkSize;
  if (chunk >= MaxChunks) return -1;
  if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr) {
    Chunk* made = new (std::nothrow) Chunk();
    // A failed allocation looks the same to the caller as a full set.
    if (made == nullptr) return -1;
    chunks_[chunk].store(made, std::memory_order_release);
  }
  // Works before size_ is raised because Find looks at the chunk alone.
  Entry* entry = Find(size);
  Reset(*entry, kind);
  size_.store(size + 1, std::memory_order_release);
  return size;
}

// Does not test size_ or `live`: a place never handed out in an existing chunk is returned too, so
// callers check `live` themselves.
CullingSet::Entry* CullingSet::Find(int32_t handle) const {
  if (handle < 0 || handle / ChunkSize >= MaxChunks) return nullptr;
  Chunk* chunk = chunks_[handle / ChunkSize].load(std::memory_order_acquire);
  return chunk != nullptr ? &chunk->entries[handle % ChunkSize] : nullptr;
}

void CullingSet::Release(int32_t handle) {
  MutexLock lock(mutex_);
  if (Entry* entry = Find(handle)) entry->live.store(false, std::memory_order_release);
}

void CullingSet::SetBounds(int32_t handle, const Float3& center, float radius) {
  Entry* entry = Find(handle);
  if (entry == nullptr || !entry->live.load(std::memory_order_acquire)) return;
  entry->center[0].store(center.x, std::memory_order_relaxed);
  entry->center[1].store(center.y, std::memory_order_relaxed);
  entry->center[2].store(center.z, std::memory_order_relaxed);
  entry->radius.store(radius, std::memory_order_relaxed);
}

// Unknown or released handles and views outside 0 to 1 count as not in view.
bool CullingSet::IsInView(int32_t handle, int32_t view) const {
  const Entry* entry = Find(handle);
  return entry != nullptr && entry->live.load(std::memory_order_acquire) && view >= 0 && view < MaxViews &&
         entry->inView[view].load(std::memory_order_relaxed);
}

void CullingSet::SetInView(int32_t handle, int32_t view, bool in) {
  Entry* entry = Find(handle);
  if (entry != nullptr && entry->live.load(std::memory_order_acquire) && view >= 0 && view < MaxViews) {
    entry->inView[view].store(in, std::memory_order_relaxed);
  }
}

float CullingSet::RadiusOf(int32_t handle) const {
  const Entry* entry = Find(handle);
  return entry != nullptr && entry->live.load(std::memory_order_acquire) ? entry->radius.load(std::memory_order_relaxed)
                                                                         : -1.0f;
}

Float3 CullingSet::CenterOf(int32_t handle) const {
  const Entry* entry = Find(handle);
  if (entry == nullptr || !entry->live.load(std::memory_order_acquire)) return Float3{};
  return Float3{entry->center[0].load(std::memory_order_relaxed), entry->center[1].load(std::memory_order_relaxed),
                entry->center[2].load(std::memory_order_relaxed)};
}

int32_t CullingSet::LiveCount() const {
  MutexLock lock(mutex_);
  int32_t live = 0;
  const int32_t size = size_.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < size; ++i) {
    const Entry* entry = Find(i);
    live += entry != nullptr && entry->live.load(std::memory_order_relaxed) ? 1 : 0;
  }
  return live;
}

CullingSet& GetCullingSet() {
  static CullingSet set;
  return set;
}

}  // namespace engine
