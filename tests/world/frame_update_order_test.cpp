// The modules' per-frame jobs run after the frame's update node, whichever
// of them sets up first and whether or not the particle module (the one
// that used to make the node) runs at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/emitter_component.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/job_node.h"
#include "core/jobs/object_list_job.h"
#include "core/startup/deferred_calls.h"
#include "effects/gameplay/particle_effect_module.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "world/timeline/timeline_task.h"

namespace engine {
namespace {

const char* const kProbeName = "before the update node";

// Linked in front of the update node every frame: when it runs, none of
// the jobs that wait for the node may have started yet.
class BeforeUpdateProbe : public JobNode {
 public:
  BeforeUpdateProbe() : JobNode(&kProbeName, 1, false) {}
  void Prepare() override {
    if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(FrameUpdateNode, this);
  }
  void Run() override {
    ++runs;
    for (ReplicatedJob* job : watched) startedEarly += job->started.load() != 0 ? 1 : 0;
  }
  std::vector<ReplicatedJob*> watched;
  int runs = 0;
  int startedEarly = 0;
};

enum class Module { Audio, Timeline, Particles };

TEST(FrameUpdateOrder, AudioTimelineAndParticleJobsRunAfterTheUpdateNodeInAnySetUpOrder) {
  using S = Module;
  const std::vector<std::vector<S>> orders = {
      {S::Audio, S::Timeline, S::Particles},
      {S::Particles, S::Timeline, S::Audio},
      {S::Timeline, S::Audio},  // no particle module at all
  };
  StopJobSystem();
  MaxFrameRate.SetValue(0.0f);  // frames never wait for the real clock
  JobWorkerThreads.SetValue(2);
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << "order starting with " << static_cast<int>(order[0]) << ", "
                                    << order.size() << " modules");
    ASSERT_TRUE(StartJobSystem());
    ASSERT_NE(FrameUpdateNode, nullptr) << "the job system's start makes it";
    ScriptVm vm;
    ScriptEnvironment environment{&vm};
    ScriptEnvironment* previous = SetScriptEnvironment(&environment);
    BeforeUpdateProbe probe;
    std::unique_ptr<ObjectListJob> emitters;
    std::unique_ptr<TimelineComponentJob> timeline;
    bool particles = false;
    for (S step : order) {
      if (step == S::Audio) {
        emitters.reset(NewEmitterUpdateJob());
        probe.watched.push_back(emitters.get());
      } else if (step == S::Timeline) {
        timeline = std::make_unique<TimelineComponentJob>();
        probe.watched.push_back(timeline.get());
      } else {
        ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
        RunDeferredCalls();
        particles = true;
        ASSERT_NE(gameplay::GetExposureJob(), nullptr);
        probe.watched.push_back(gameplay::GetExposureJob());
      }
    }
    for (int frame = 1; frame <= 2; ++frame) {
      TickFrame();
      EXPECT_EQ(probe.runs, frame);
      EXPECT_TRUE(FrameUpdateNode->IsCompleted());
      for (ReplicatedJob* job : probe.watched) EXPECT_NE(job->started.load(), 0) << "ran in the frame";
    }
    EXPECT_EQ(probe.startedEarly, 0);
    if (particles) ParticleEffectModule::Shutdown(nullptr);
    emitters.reset();
    timeline.reset();
    SetScriptEnvironment(previous);
    ASSERT_NE(FrameUpdateNode, nullptr) << "held until the job system stops";
    StopJobSystem();
    EXPECT_EQ(FrameUpdateNode, nullptr);
  }
  JobWorkerThreads.SetValue(0);
}

}  // namespace
}  // namespace engine
