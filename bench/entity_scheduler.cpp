// The entity update scheduler: the cost of one timer tick per member, and
// how evenly 10,000 entities at 10 Hz spread their updates over 60 Hz frames
// once the random first phases and the jitter have settled (two seconds).
// The spread is reported as counters: per_frame is the mean number of
// updates per frame (about 10,000 / 6), worst_deviation the largest share
// by which one frame's count left that mean (it should stay under 0.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "core/entity/entity_world.h"
#include "core/entity/update_timer.h"
#include "core/jobs/frame_pacing.h"

namespace {

using engine::Entity;
using engine::EntityUpdateSchedulerInstance;

class CountingComponent : public engine::EntityComponent {
 public:
  ~CountingComponent() override { Detach(); }
  bool Update() override {
    ++updates;
    return true;
  }
  int64_t updates = 0;
};

struct Scene {
  std::vector<Entity*> entities;
  std::vector<CountingComponent*> components;

  explicit Scene(int count) {
    engine::CreateEntityWorlds();
    engine::CreateEntityUpdateScheduler();
    engine::FrameDeltaTime = 1.0f / 60.0f;
    for (int i = 0; i < count; ++i) {
      Entity* entity = Entity::Create("timed");
      auto* component = new CountingComponent();
      component->SetEntity(entity);
      component->Register();
      entity->updateTimer.SetFrequency(10);
      entities.push_back(entity);
      components.push_back(component);
    }
  }
  ~Scene() {
    for (CountingComponent* c : components) delete c;
    for (Entity* e : entities) e->Release();
    engine::DestroyEntityUpdateScheduler();
    engine::DestroyEntityWorlds();
  }
  int64_t Updates() const {
    int64_t n = 0;
    for (const CountingComponent* c : components) n += c->updates;
    return n;
  }
  static void Frame() {
    auto& scheduler = *EntityUpdateSchedulerInstance;
    scheduler.ApplyPending();
    for (int32_t i = 0; i < scheduler.MemberCount(); ++i) scheduler.RunMember(i);
  }
};

void BM_SchedulerTick(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (int f = 0; f < 120; ++f) Scene::Frame();
  for (auto _ : state) Scene::Frame();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchedulerTick)->Arg(10000);

void BM_SchedulerSpread(benchmark::State& state) {
  for (auto _ : state) {
    Scene scene(10000);
    for (int f = 0; f < 120; ++f) Scene::Frame();
    std::vector<int64_t> perFrame;
    for (int f = 0; f < 60; ++f) {
      const int64_t before = scene.Updates();
      Scene::Frame();
      perFrame.push_back(scene.Updates() - before);
    }
    double mean = 0.0;
    for (int64_t n : perFrame) mean += static_cast<double>(n);
    mean /= static_cast<double>(perFrame.size());
    double worst = 0.0;
    for (int64_t n : perFrame) worst = std::max(worst, std::fabs(static_cast<double>(n) - mean) / mean);
    state.counters["per_frame"] = mean;
    state.counters["worst_deviation"] = worst;
  }
}
BENCHMARK(BM_SchedulerSpread)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
