#include "core/jobs/job_globals.h"

#include "platform/os/thread.h"

namespace engine {

IntVariable SimulationStartFrame("SimulationStartFrame");
BoolVariable SmoothFrameTime("SmoothFrameTime");
BoolVariable AverageDeltaTime("AverageDeltaTime");
FloatVariable MaxFrameRate("MaxFrameRate", DefaultMaxFrameRate);
FloatVariable BackgroundMaxFrameRate("BackgroundMaxFrameRate", DefaultBackgroundMaxFrameRate);
FloatVariable SmoothingFrameRate("SmoothingFrameRate", DefaultSmoothingFrameRate);
BoolVariable MinimalMode("MinimalMode");
StringVariable ViewSettingsFolder("ViewSettingsFolder");
BoolVariable AnimationJobOption("AnimationJobOption");
BoolVariable BoostAnimationJobPriority("BoostAnimationJobPriority");
IntVariable ReplicatedInstanceCount("ReplicatedInstanceCount");
IntVariable JobWorkerAffinity("JobWorkerAffinity");
IntVariable JobWorkerPriority("JobWorkerPriority");
IntVariable JobWorkerThreads("JobWorkerThreads");
IntVariable ReplicatedBoostPriority("ReplicatedBoostPriority");
IntVariable SingleThreadAffinity("SingleThreadAffinity");
IntVariable SingleThreadPriority("SingleThreadPriority");
IntVariable MainThreadAffinity("MainThreadAffinity");
IntVariable BackgroundAffinity("BackgroundAffinity");
IntVariable BackgroundThreads("BackgroundThreads");
IntVariable PriorityPoolAffinity("PriorityPoolAffinity");
IntVariable RenderPoolAffinity("RenderPoolAffinity");

namespace {

struct JobThreadSlot {
  uint32_t slot = platform::AllocTlsSlot();
  ~JobThreadSlot() {
    if (slot != platform::InvalidTlsSlot) platform::FreeTlsSlot(slot);
  }
};

JobThreadSlot gJobThreadSlot;

}  // namespace

uint32_t GetJobThreadSlot() { return gJobThreadSlot.slot; }

}  // namespace engine
