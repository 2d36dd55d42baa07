/*
 * Keeps a locked list of registered volumes and writes an impulse into the ring of each volume
 * whose box contains its point. Surface impacts take a separate path through an atomic function
 * pointer. The list holds plain pointers, so a volume must be removed before it is destroyed.
 */
#include "effects/particles/impulse_volumes.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/sync.h"

namespace engine {

namespace {

struct Volumes {
  Mutex lock;
  std::vector<ImpulseVolume*> list;
};

Volumes& All() {
  static Volumes volumes;
  return volumes;
}

}  // namespace

void AddImpulseVolume(ImpulseVolume* volume) {
  Volumes& all = All();
  MutexLock lock(all.lock);
  // A volume listed twice would record each impulse twice.
  if (volume != nullptr && std::find(all.list.begin(), all.list.end(), volume) == all.list.end()) {
    all.list.push_back(volume);
  }
}

void RemoveImpulseVolume(const ImpulseVolume* volume) {
  Volumes& all = All();
  MutexLock lock(all.lock);
  all.list.erase(std::remove(all.list.begin(), all.list.end(), volume), all.list.end());
}

int32_t ImpulseVolumeCount() {
  Volumes& all = All();
  MutexLock lock(all.lock);
  return static_cast<int32_t>(all.list.size());
}

void AddImpulseToVolumes(const float position[3], float radius, float strength) {
  Volumes& all = All();
  MutexLock lock(all.lock);
  const Float3 p{position[0], position[1], position[2]};
  for (ImpulseVolume* v : all.list) {
    if (p.x < v->boundsMin.x || p.y < v->boundsMin.y || p.z < v->boundsMin.z || p.x > v->boundsMax.x ||
        p.y > v->boundsMax.y || p.z > v->boundsMax.z) {
      continue;
    }
    v->ring[v->next] = Impulse{p, radius, strength};
    // The index wraps from 15 to 0 and overwrites the oldest impulse: after 18 impulses next is 2
    // and total is 18.
    v->next = (v->next + 1) % ImpulseVolume::RingSize;
    ++v->total;
  }
}

namespace {
std::atomic<SurfaceImpactSink> g_surfaceImpacts{nullptr};
}  // namespace

void SetSurfaceImpactSink(SurfaceImpactSink sink) { g_surfaceImpacts.store(sink, std::memory_order_release); }

void AddSurfaceImpact(const Float3& position, float radius, float strength) {
  // Loaded once, so a sink cleared meanwhile cannot turn null between test and call.
  if (SurfaceImpactSink sink = g_surfaceImpacts.load(std::memory_order_acquire)) sink(position, radius, strength);
}

}  // namespace engine
