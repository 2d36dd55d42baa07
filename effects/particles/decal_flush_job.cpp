/*
 * Keeps one flush callback for the whole program and calls it from a single-item job on the main
 * thread, linked anew each frame behind the particle update.
 */
#include "effects/particles/decal_flush_job.h"

#include <atomic>

#include "effects/particles/particle_update_job.h"

namespace engine {

namespace {

std::atomic<DecalSpawnFlush> g_flush{nullptr};
const char* const kName = "decal flush";

}  // namespace

void SetDecalSpawnFlush(DecalSpawnFlush flush) { g_flush.store(flush, std::memory_order_release); }
DecalSpawnFlush GetDecalSpawnFlush() { return g_flush.load(std::memory_order_acquire); }

DecalFlushJob::DecalFlushJob() : ReplicatedJob(kName, 1) {
  batchLimit = 1;
  RunFirstOnMainThread();
}

void DecalFlushJob::RunItem(int32_t) {
  // Loaded once into a local, so the test and the call use the same pointer even if another thread
  // stores null in between.
  if (DecalSpawnFlush flush = GetDecalSpawnFlush()) flush();
}

void DecalFlushJob::PrepareFrame() { LinkDependencies(ParticleUpdateDone()); }

void DecalFlushJob::LinkDependencies(CoreJobNode* node) {
  ResetCounters();
  if (node != nullptr) DependOn(node);
}

}  // namespace engine
