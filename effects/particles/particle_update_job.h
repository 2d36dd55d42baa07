#pragma once
// The frame's particle update: a replicated job with one instance per
// worker. Once per frame its first instance's prepare runs the update's
// prepare step (the claim counter, the frame number, the pending emitters,
// the draw lists sized to the instances); each of its items is one worker's
// run step over the emitter table with the frame's delta time and the
// job's views. The draws of the frame come after it: the node given as
// `drawAfter` is linked behind every instance each frame, and so is the
// job's own `done` node, which what must follow the whole update (the decal
// flush of the requests the emitters queued) waits for.
#include <cstdint>

#include "core/jobs/job_node.h"
#include "core/jobs/replicated_job.h"
#include "effects/particles/emitter_instance.h"

namespace engine {

// A worker node that does nothing: it runs once every instance of the
// update has.
class ParticleUpdateDoneNode : public JobNode {
 public:
  ParticleUpdateDoneNode();
  void Run() override {}
};

class ParticleUpdateJob : public ReplicatedJob {
 public:
  // One instance per worker of the pool (one without a pool).
  explicit ParticleUpdateJob(CoreJobNode* drawAfter = nullptr);
  // Withdraws the views its prepare handed the GPU emitters and the trails:
  // they live in the job.
  ~ParticleUpdateJob() override;
  int32_t TotalCount() override { return InstanceCount(); }
  void PrepareFrame() override;
  void RunItem(int32_t index) override;

  // The one view the update sorts and culls for: a camera at `position`
  // looking along `forward` (unit length).
  void SetCameraView(const Float3& position, const Float3& forward);

  ParticleViewSet views;
  CoreJobNode* drawAfter;
  ParticleUpdateDoneNode done;
};

// The program's job, built when the effect system starts and destroyed at
// its shutdown (between frames). Start is false when the job runs already.
bool StartParticleUpdateJob(CoreJobNode* drawAfter);
void StopParticleUpdateJob();
ParticleUpdateJob* GetParticleUpdateJob();
// The program's job's `done` node; null while no job runs.
CoreJobNode* ParticleUpdateDone();

}  // namespace engine
