// How the CPU particle frame grows with the particle count: 10,000 to
// 1,000,000 particles in emitters of 1,000 (full rings, all drawn), updated
// and prepared for drawing by one job instance per worker on 1 and 8
// workers. The time is the update's prepare step and one round of its
// instances; the time per particle should stay flat across the sizes.
#include <cstdio>
#include <memory>
#include <string>

#include "bench_jobs.h"
#include "core/jobs/replicated_job.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/frame_steps.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "particle_scene.h"
#include "scale_table.h"

namespace {

using namespace engine;

// One instance per worker, each item one worker's run over the emitter
// table (the workers share its claim counter).
class UpdateJob : public ReplicatedJob {
 public:
  UpdateJob(int32_t workers, const ParticleViewSet* views)
      : ReplicatedJob("particle scale", workers), workers_(workers), views_(views) {
    batchLimit = 1;
  }
  int32_t TotalCount() override { return InstanceCount(); }
  void RunItem(int32_t index) override { ParticleUpdateStep::Run(index, *views_, 1.0f / 60.0f); }

  void RunFrame(CoreJobNode& done) {
    ParticleUpdateStep::Prepare(workers_, 1);
    PrepareFrame();
    bench::RunInstancesAndWait(*this, done);
  }

 private:
  int32_t workers_;
  const ParticleViewSet* views_;
};

}  // namespace

int main(int argc, char** argv) {
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  scale::PrintMachine("particles");
  // What the update reads and writes a particle: its fields in the ring's
  // arrays, four bytes each, every one touched every frame. The draw
  // preparation reads the same arrays and brings the front of a drawn
  // particle's record up to date for the draw.
  std::printf("# a particle's update: %zu bytes read and written (%d arrays); its record: %zu bytes, the draw's\n",
              ParticleRing::ArrayCount * sizeof(float), ParticleRing::ArrayCount, sizeof(ParticleRecord));
  for (int workers : {1, 8}) {
    bench::JobWorkers jobs(workers);
    scale::Table table("particles", std::to_string(workers) + (workers == 1 ? " worker" : " workers"), "particle",
                       "particles", nullptr, true);
    for (int count : {10000, 100000, 1000000}) {
      if (!options.Wanted(count)) continue;
      bench::ParticleScene scene(count / bench::ParticleScene::ParticlesPerEmitter);
      UpdateJob job(workers, &scene.Views());
      CoreJobNode done;
      table.Add(scene.ParticleCount(), scale::MedianSeconds([&] { job.RunFrame(done); }, options.seconds));
    }
  }
  return 0;
}
