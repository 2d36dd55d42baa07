// The entity frame: a scene of three-level hierarchies (root, child,
// grandchild, all in the default world) of 10,000 and 100,000 entities, of
// which a tenth move every frame, run through whole frames of the job system
// (TickFrame) with 1, 2, 4 and 8 workers. One iteration moves the tenth of
// the entities on the main thread and runs one frame; items_per_second is
// entities per second. Each worker count is its own family, so the fitted
// complexity shows how the frame grows with the entity count (it should be
// linear).
#include <benchmark/benchmark.h>

#include "core/entity/entity_world.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"

#include "entity_scene.h"

namespace {

template <int Workers>
void BM_EntityFrame(benchmark::State& state) {
  const uint32_t logLimit = engine::GetLogLevelLimit();
  engine::SetLogLevelLimit(4);
  engine::JobWorkerThreads->SetValue(Workers);
  engine::StartJobSystem();
  engine::JobWorkerThreads->SetValue(0);
  engine::CreateEntityWorlds();

  {
    engine::bench::EntityScene scene(static_cast<int>(state.range(0)), 3, 2);
    engine::TickFrame();  // the scene joins the world

    for (auto _ : state) {
      scene.Move();
      engine::TickFrame();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["workers"] = engine::DefaultEntityWorld->InstanceCount();
  }
  engine::DestroyEntityWorlds();
  engine::StopJobSystem();
  engine::DestroyThreadPools();
  engine::SetLogLevelLimit(logLimit);
}

#define ENTITY_FRAME_BENCHMARK(workers)                        \
  BENCHMARK_TEMPLATE(BM_EntityFrame, workers)                  \
      ->Arg(10000)                                             \
      ->Arg(100000)                                            \
      ->Complexity(benchmark::oN)                              \
      ->UseRealTime()                                          \
      ->Unit(benchmark::kMillisecond)

ENTITY_FRAME_BENCHMARK(1);
ENTITY_FRAME_BENCHMARK(2);
ENTITY_FRAME_BENCHMARK(4);
ENTITY_FRAME_BENCHMARK(8);

}  // namespace
