// The particle frame: 100 emitters of 1,000 particles updated on 1 and 8
// workers (update and render preparation: every particle is drawn), next
// to a memcpy over the same rings; sorting a full draw list
// next to std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/runtime/effect_instance.h"

namespace {

using namespace engine;
using namespace engine::effects;

struct Scene {
  TimedEffectInstance owner;
  EmitterSettings settings;
  std::vector<EmitterInstance*> emitters;

  Scene() {
    owner.AssignDescriptor(DescriptorRef::Adopt(new EffectModuleDescriptor()));
    settings.rateMin = settings.rateMax = 0.0f;  // the rings stay full: no spawn, no retirement
    settings.gravity = Float3{0, -9.8f, 0};
    settings.drag = 0.1f;
    settings.layers[0].enabled = true;  // drawn: every particle becomes a draw item
    for (int i = 0; i < 100; ++i) {
      EmitterInstance* e = CreateEmitterInstance(&owner, &settings, "bench", nullptr, nullptr);
      e->Restart();
      ParticleRecord p{};
      p.ageRate = 1e-6f;
      p.size = 0.5f;
      p.secondSize = 1.0f;
      for (int k = 0; k < 1000; ++k) {
        p.position = Float3{static_cast<float>(k), 0, 0};
        e->particles.Push(p);
      }
      emitters.push_back(e);
    }
    ParticleUpdateStep::Prepare(8, 1);
  }
  ~Scene() {
    GetEmitterTable().Clear();
    for (EmitterInstance* e : emitters) EmitterInstance::Release(e);
  }
};

void BM_ParticleFrame(benchmark::State& state) {
  Scene scene;
  const int workers = static_cast<int>(state.range(0));
  ParticleViewSet views;
  views.count = 1;
  views.views[0].position = Float3{0.0f, 0.0f, -10.0f};
  views.views[0].forward = Float3{0.0f, 0.0f, 1.0f};
  views.views[0].forwardOffset = 10.0f;
  for (auto _ : state) {
    ParticleUpdateStep::Prepare(workers, 1);
    if (workers == 1) {
      ParticleUpdateStep::Run(0, views, 1.0f / 60.0f);
    } else {
      std::vector<std::thread> threads;
      for (int w = 0; w < workers; ++w) threads.emplace_back([&, w] { ParticleUpdateStep::Run(w, views, 1.0f / 60.0f); });
      for (std::thread& thread : threads) thread.join();
    }
  }
  state.SetItemsProcessed(state.iterations() * 100 * 1000);
  size_t drawn = 0;
  for (WorkerDrawLists& worker : GetWorkerDrawLists()) drawn += worker.lists[0][0].size();
  state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_ParticleFrame)->Arg(1)->Arg(8)->UseRealTime();

void BM_RingMemcpy(benchmark::State& state) {
  Scene scene;
  std::vector<ParticleRecord> copy(1000);
  for (auto _ : state) {
    for (EmitterInstance* e : scene.emitters) {
      std::memcpy(static_cast<void*>(copy.data()), e->particles.Items(), sizeof(ParticleRecord) * 1000);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 100 * 1000);
}
BENCHMARK(BM_RingMemcpy);

std::vector<DrawItem>& Items() {
  static std::vector<DrawItem> items = [] {
    std::vector<DrawItem> v(SortedDrawList::Capacity);
    std::mt19937 random(7);
    for (DrawItem& item : v) item.key = static_cast<int32_t>(random());
    return v;
  }();
  return items;
}

void BM_SortDrawList(benchmark::State& state) {
  auto list = std::make_unique<SortedDrawList>();
  for (auto _ : state) {
    state.PauseTiming();
    list->count = SortedDrawList::Capacity;
    for (int32_t i = 0; i < list->count; ++i) list->items[i] = &Items()[static_cast<size_t>(i)];
    state.ResumeTiming();
    SortDrawList(*list);
  }
}
BENCHMARK(BM_SortDrawList);

void BM_StdSort(benchmark::State& state) {
  std::vector<const DrawItem*> pointers(SortedDrawList::Capacity);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &Items()[i];
    state.ResumeTiming();
    std::sort(pointers.begin(), pointers.end(), [](const DrawItem* a, const DrawItem* b) { return a->key > b->key; });
  }
}
BENCHMARK(BM_StdSort);

}  // namespace
