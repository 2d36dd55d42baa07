#pragma once
// The frame's decal flush: decal requests are queued by whichever thread
// makes them, and once per frame one job on the main thread hands them all
// to the decal manager. The job is one instance of a replicated job with a
// single item, so it takes part in the frame graph like the other jobs.
// The emitters queue decals from their collisions while they update, so
// every frame the flush is linked behind the whole particle update.
#include <cstdint>

#include "core/jobs/replicated_job.h"

namespace engine {

// What the decal manager installs while it exists: its flush of the queued
// spawns. Null (no decal manager): the job runs and flushes nothing.
using DecalSpawnFlush = void (*)();
void SetDecalSpawnFlush(DecalSpawnFlush flush);
DecalSpawnFlush GetDecalSpawnFlush();

class DecalFlushJob : public ReplicatedJob {
 public:
  DecalFlushJob();
  int32_t TotalCount() override { return 1; }
  void RunItem(int32_t index) override;
  // The frame's round: linked behind the particle update's done node (none
  // while no update job runs).
  void PrepareFrame() override;
  // A new round, run after `node` (the links last one round).
  void LinkDependencies(CoreJobNode* node);
  int32_t GetInstanceCount() const { return InstanceCount(); }
};

}  // namespace engine
