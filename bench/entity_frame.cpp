// The entity frame: a scene of three-level hierarchies (root, child,
// grandchild, all in the default world) of 10,000 and 100,000 entities, of
// which a tenth move every frame, run through whole frames of the job system
// (TickFrame) with 1, 2, 4 and 8 workers. One iteration moves the tenth of
// the entities on the main thread and runs one frame; items_per_second is
// entities per second. Each worker count is its own family, so the fitted
// complexity shows how the frame grows with the entity count (it should be
// linear).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"

namespace {

using engine::Entity;
using engine::Matrix4;

struct Scene {
  std::vector<Entity*> entities;  // root, child, grandchild, root, ...
  std::vector<Entity*> moving;    // every tenth entity
};

void BuildScene(Scene* scene, int count) {
  scene->entities.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i += 3) {
    Entity* root = Entity::Create("root");
    root->SetWorldMatrix(Matrix4::Translation({static_cast<float>(i), 0, 0}));
    scene->entities.push_back(root);
    Entity* parent = root;
    for (int level = 1; level < 3 && i + level < count; ++level) {
      Entity* child = Entity::Create("child");
      child->SetWorldMatrix(Matrix4::Translation({static_cast<float>(i), static_cast<float>(level), 0}));
      child->AttachToEntity(parent);
      scene->entities.push_back(child);
      parent = child;
    }
  }
  for (size_t i = 0; i < scene->entities.size(); i += 10) scene->moving.push_back(scene->entities[i]);
}

void MoveScene(Scene* scene, int frame) {
  const float angle = 0.01f * static_cast<float>(frame);
  for (Entity* e : scene->moving) {
    Matrix4 m = Matrix4::RotateY(angle);
    m.SetTranslation(e->LocalMatrix().GetTranslation());
    if (e->GetParentAttachment() != nullptr) {
      e->SetLocalMatrix(m);
    } else {
      m.SetTranslation(e->WorldMatrix().GetTranslation());
      e->SetWorldMatrix(m);
    }
  }
}

template <int Workers>
void BM_EntityFrame(benchmark::State& state) {
  const uint32_t logLimit = engine::GetLogLevelLimit();
  engine::SetLogLevelLimit(4);
  engine::JobWorkerThreads->SetValue(Workers);
  engine::StartJobSystem();
  engine::JobWorkerThreads->SetValue(0);
  engine::CreateEntityWorlds();

  Scene scene;
  BuildScene(&scene, static_cast<int>(state.range(0)));
  engine::TickFrame();  // the scene joins the world

  int frame = 0;
  for (auto _ : state) {
    MoveScene(&scene, ++frame);
    engine::TickFrame();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["workers"] = engine::DefaultEntityWorld->InstanceCount();

  for (auto it = scene.entities.rbegin(); it != scene.entities.rend(); ++it) (*it)->Release();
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
