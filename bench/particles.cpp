// The particle frame: 100 emitters of 1,000 particles updated on 1 and 8
// workers (update and render preparation: every particle is drawn), next
// to a memcpy over the same rings; sorting a full draw list
// next to std::sort; 10,000 GPU spawn requests packed into emit batches
// next to a memcpy of their bytes; 2,048 GPU emitters updated on 1 worker
// and on 8.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench_jobs.h"
#include "particle_scene.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/replicated_job.h"
#include "core/jobs/thread_pools.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/runtime/effect_instance.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "platform/render/render_device.h"
#include "render/scene/model_instance.h"

namespace {

using namespace engine;

using Scene = bench::ParticleScene;

void BM_ParticleFrame(benchmark::State& state) {
  Scene scene(100);
  const int workers = static_cast<int>(state.range(0));
  const ParticleViewSet& views = scene.Views();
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
  Scene scene(100);
  std::vector<ParticleRecord> copy(1000);
  for (auto _ : state) {
    for (EmitterInstance* e : scene.Emitters()) {
      std::memcpy(static_cast<void*>(copy.data()), e->particles.Items(), sizeof(ParticleRecord) * 1000);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 100 * 1000);
}
BENCHMARK(BM_RingMemcpy);

std::vector<ParticleDrawItem>& Items() {
  static std::vector<ParticleDrawItem> items = [] {
    std::vector<ParticleDrawItem> v(SortedDrawList::Capacity);
    std::mt19937 random(7);
    for (ParticleDrawItem& item : v) item.key = static_cast<int32_t>(random());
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
  std::vector<const ParticleDrawItem*> pointers(SortedDrawList::Capacity);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = &Items()[i];
    state.ResumeTiming();
    std::sort(pointers.begin(), pointers.end(),
              [](const ParticleDrawItem* a, const ParticleDrawItem* b) { return a->key > b->key; });
  }
}
BENCHMARK(BM_StdSort);

// ----- GPU particles ------------------------------------------------------------

constexpr int kRequests = 10000;

std::vector<GpuSpawnRequest>& Requests() {
  static std::vector<GpuSpawnRequest> requests = [] {
    std::vector<GpuSpawnRequest> v(kRequests);
    std::mt19937 random(3);
    for (GpuSpawnRequest& r : v) {
      for (uint32_t& w : r.words) w = static_cast<uint32_t>(random());
      r.words[2] = 1 + random() % 64;
    }
    return v;
  }();
  return requests;
}

// The emit pass's packing without the device: every request into the 64 KB
// batch, a fresh batch where one fills.
void BM_PackGpuRequests(benchmark::State& state) {
  std::vector<uint8_t> buffer(GpuRequestBatch::Bytes);
  const std::vector<GpuSpawnRequest>& requests = Requests();
  int32_t batches = 0;
  for (auto _ : state) {
    GpuRequestBatch batch;
    batch.buffer = buffer.data();
    for (int32_t done = 0; done < kRequests;) {
      done += PackSpawnRequests(requests.data() + done, kRequests - done, batch);
      if (IsBatchFull(batch)) {
        batch = GpuRequestBatch{};
        batch.buffer = buffer.data();
        ++batches;
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["batches"] = static_cast<double>(batches) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PackGpuRequests);

// The same requests' bytes copied as they lie.
void BM_GpuRequestMemcpy(benchmark::State& state) {
  const std::vector<GpuSpawnRequest>& requests = Requests();
  std::vector<GpuSpawnRequest> copy(requests.size());
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(copy.data()), requests.data(), sizeof(GpuSpawnRequest) * requests.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_GpuRequestMemcpy);

constexpr int kGpuEmitters = 2048;
constexpr int kWorkers = 8;

// The GPU particle system on a recording device with 2,048 registered
// emitters of one settings block, spawning every frame; the job system with
// eight workers.
class GpuScene {
 public:
  explicit GpuScene(int emitters = kGpuEmitters) {
    SetLogLevelLimit(4);
    SetStandardErrorLogging(false);
    JobWorkerThreads.SetValue(kWorkers);
    StartJobSystem();
    JobWorkerThreads.SetValue(0);
    previous_ = platform::SetRenderDevice(&device_);
    GpuParticleSystem& system = GetGpuParticleSystem();
    system.SetRingCount(kWorkers);
    system.OnDeviceCreated();
    owner_.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
    model_.Nodes().Add("root", 1, -1, Float3{});
    settings_.run.rateMin = settings_.run.rateMax = 600.0f;
    settings_.run.maxLifetime = 1.0f;
    for (int i = 0; i < emitters; ++i) {
      GpuEmitter* e = TakeGpuEmitter();
      if (e == nullptr) break;
      // Past the state table's 256 records an emitter runs without its state
      // upload; it still spawns.
      e->Initialize(&owner_, &settings_, "bench", &model_);
      e->Restart();
      emitters_.push_back(e);
    }
  }
  ~GpuScene() {
    for (GpuEmitter* e : emitters_) ReturnGpuEmitter(e);
    GpuParticleSystem& system = GetGpuParticleSystem();
    system.Reset();
    system.ReleaseAll();
    system.OnDeviceDestroyed();
    platform::SetRenderDevice(previous_);
    StopJobSystem();
    DestroyThreadPools();
  }
  // The rings emptied between rounds, as the passes drain them.
  static void DrainRings() {
    GpuParticleSystem& system = GetGpuParticleSystem();
    for (int h = 0; h < 2; ++h) {
      for (int w = 0; w < system.RingCount(); ++w) system.Ring(h, w).Reset();
    }
  }
  size_t Count() const { return emitters_.size(); }

 private:
  platform::RenderDevice device_;
  platform::RenderDevice* previous_ = nullptr;
  TimedEffectInstance owner_;
  ModelInstance model_{1};
  GpuEmitterDescriptor settings_;
  std::vector<GpuEmitter*> emitters_;
};

// One instance per worker, each running the system's emitter update as
// that worker (they share the system's claim counter).
class GpuUpdateJob : public ReplicatedJob {
 public:
  explicit GpuUpdateJob(int32_t workers) : ReplicatedJob("gpu emitter bench", workers) { batchLimit = 1; }
  int32_t TotalCount() override { return InstanceCount(); }
  void RunItem(int32_t index) override { GetGpuParticleSystem().UpdateEmitters(1.0f / 60.0f, index); }
};

void BM_GpuEmitterUpdate(benchmark::State& state) {
  GpuScene scene;
  const int workers = static_cast<int>(state.range(0));
  GpuUpdateJob job(workers);
  CoreJobNode done;
  for (auto _ : state) {
    GpuScene::DrainRings();
    GetGpuParticleSystem().BeginEmitterUpdate();
    if (workers == 1) {
      GetGpuParticleSystem().UpdateEmitters(1.0f / 60.0f, 0);
    } else {
      job.PrepareFrame();
      bench::RunInstancesAndWait(job, done);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.Count()));
  state.counters["emitters"] = static_cast<double>(scene.Count());
}
BENCHMARK(BM_GpuEmitterUpdate)->Arg(1)->Arg(kWorkers)->UseRealTime();

// The same eight-worker round over an empty registry: what starting the
// workers and waiting for them costs, which no split of the emitters can
// take off the round above.
void BM_GpuEmitterUpdateNoEmitters(benchmark::State& state) {
  GpuScene scene(0);
  GpuUpdateJob job(kWorkers);
  CoreJobNode done;
  for (auto _ : state) {
    GpuScene::DrainRings();
    GetGpuParticleSystem().BeginEmitterUpdate();
    job.PrepareFrame();
    bench::RunInstancesAndWait(job, done);
  }
}
BENCHMARK(BM_GpuEmitterUpdateNoEmitters)->UseRealTime();

}  // namespace
