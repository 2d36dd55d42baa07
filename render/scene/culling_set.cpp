#include "render/scene/culling_set.h"

namespace engine {

int32_t CullingSet::Register(int32_t kind) {
  MutexLock lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].live) {
      entries_[i] = Entry{};
      entries_[i].kind = kind;
      entries_[i].live = true;
      return static_cast<int32_t>(i);
    }
  }
  Entry entry;
  entry.kind = kind;
  entry.live = true;
  entries_.push_back(entry);
  return static_cast<int32_t>(entries_.size() - 1);
}

const CullingSet::Entry* CullingSet::Find(int32_t handle) const {
  if (handle < 0 || static_cast<size_t>(handle) >= entries_.size()) return nullptr;
  const Entry& entry = entries_[static_cast<size_t>(handle)];
  return entry.live ? &entry : nullptr;
}

void CullingSet::Release(int32_t handle) {
  MutexLock lock(mutex_);
  if (Find(handle) != nullptr) entries_[static_cast<size_t>(handle)].live = false;
}

void CullingSet::SetBounds(int32_t handle, const Float3& center, float radius) {
  MutexLock lock(mutex_);
  if (Find(handle) == nullptr) return;
  entries_[static_cast<size_t>(handle)].center = center;
  entries_[static_cast<size_t>(handle)].radius = radius;
}

bool CullingSet::IsInView(int32_t handle, int32_t view) const {
  MutexLock lock(mutex_);
  const Entry* entry = Find(handle);
  return entry != nullptr && view >= 0 && view < MaxViews && entry->inView[view];
}

void CullingSet::SetInView(int32_t handle, int32_t view, bool in) {
  MutexLock lock(mutex_);
  if (Find(handle) != nullptr && view >= 0 && view < MaxViews) entries_[static_cast<size_t>(handle)].inView[view] = in;
}

float CullingSet::RadiusOf(int32_t handle) const {
  MutexLock lock(mutex_);
  const Entry* entry = Find(handle);
  return entry != nullptr ? entry->radius : -1.0f;
}

Float3 CullingSet::CenterOf(int32_t handle) const {
  MutexLock lock(mutex_);
  const Entry* entry = Find(handle);
  return entry != nullptr ? entry->center : Float3{};
}

int32_t CullingSet::LiveCount() const {
  MutexLock lock(mutex_);
  int32_t live = 0;
  for (const Entry& entry : entries_) live += entry.live ? 1 : 0;
  return live;
}

CullingSet& GetCullingSet() {
  static CullingSet set;
  return set;
}

}  // namespace engine
