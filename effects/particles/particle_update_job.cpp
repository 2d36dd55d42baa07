#include "effects/particles/particle_update_job.h"

#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/runtime/particle_trail.h"

namespace engine {

namespace {

const char* const kName = "particle update";
const char* const kDoneName = "particle update done";
ParticleUpdateJob* g_job = nullptr;

}  // namespace

ParticleUpdateDoneNode::ParticleUpdateDoneNode() : JobNode(&kDoneName, 1, false) {}

ParticleUpdateJob::ParticleUpdateJob(CoreJobNode* drawAfterNode)
    : ReplicatedJob(kName, WorkerPool != nullptr ? -1 : 1), drawAfter(drawAfterNode) {
  // One item is one worker's whole run: it claims the emitters itself.
  batchLimit = 1;
  SetCameraView(Float3{}, Float3{0.0f, 0.0f, 1.0f});
}

ParticleUpdateJob::~ParticleUpdateJob() {
  GpuEmitter::SetViews(nullptr);
  SetTrailViews(nullptr);
}

void ParticleUpdateJob::SetCameraView(const Float3& position, const Float3& forward) {
  views.count = 1;
  views.views[0].position = position;
  views.views[0].forward = forward;
  views.views[0].forwardOffset = -Dot(forward, position);  // depth 0 at the camera
}

void ParticleUpdateJob::PrepareFrame() {
  ReplicatedJob::PrepareFrame();
  ParticleUpdateStep::Prepare(TotalCount(), 1);
  GetGpuParticleSystem().BeginEmitterUpdate();
  GpuEmitter::SetViews(&views);
  // Trails keep a point of their own near a camera of these views.
  SetTrailViews(&views);
  // Emitters follow their owners' nodes, which the entity worlds move this
  // frame: the update reads them once the worlds are done.
  if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
  if (drawAfter != nullptr) AddDependent(drawAfter);
  AddDependent(&done);
}

void ParticleUpdateJob::RunItem(int32_t index) {
  // The item's index names its request ring, also for the GPU children its
  // CPU emitters spawn: no two running items share one.
  ScopedGpuRequestRing ring(index);
  // The step updates the GPU emitters too, with its own dt (0 or none at
  // all while the frame is paused).
  ParticleUpdateStep::Run(index, views, FrameDeltaTime);
}

bool StartParticleUpdateJob(CoreJobNode* drawAfter) {
  if (g_job != nullptr) return false;
  g_job = new ParticleUpdateJob(drawAfter);
  return true;
}

void StopParticleUpdateJob() {
  GpuEmitter::SetViews(nullptr);
  SetTrailViews(nullptr);
  delete g_job;
  g_job = nullptr;
}

ParticleUpdateJob* GetParticleUpdateJob() { return g_job; }

CoreJobNode* ParticleUpdateDone() { return g_job != nullptr ? &g_job->done : nullptr; }

}  // namespace engine
