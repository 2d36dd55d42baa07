// How the entity frame grows with the entity count: 1,000 to 1,000,000
// entities with transforms in the default world, one in ten attached to a
// parent, a tenth of them moved on the main thread before every frame (not
// timed), on 1 and 8 workers. The time is one whole frame (TickFrame); the
// time per entity should stay flat across the sizes.
#include <cstdio>
#include <string>

#include "bench_jobs.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_tick.h"
#include "engine/log.h"
#include "entity_scene.h"
#include "scale_table.h"

int main(int argc, char** argv) {
  using namespace engine;
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  scale::PrintMachine("entity frame");
  for (int workers : {1, 8}) {
    bench::JobWorkers jobs(workers);
    CreateEntityWorlds();
    {
      scale::Table table("entity-frame", std::to_string(workers) + (workers == 1 ? " worker" : " workers"), "entity",
                         "entities", nullptr, true);
      for (int count : {1000, 10000, 100000, 1000000}) {
        if (!options.Wanted(count)) continue;
        bench::EntityScene scene(count, 10, 1);
        TickFrame();  // the scene joins the world
        table.Add(count, scale::MedianSeconds([] { TickFrame(); }, options.seconds, [&] { scene.Move(); }));
      }
    }
    DestroyEntityWorlds();
  }
  return 0;
}
