// The audio scene's two shared structures under load.
//
// Emitter records: 10,000 records of two looping sounds each (every sound
// follows an entity and takes its motion parameters against the listener),
// updated by the emitter job's per-item work on 1 and on 8 worker
// instances. One run times both; `speedup` (1-worker time / 8-worker time)
// should be at least 4, and `allocs_per_round` must stay 0 once warm.
//
// Occlusion lookups: 8 threads looking up 4,096 bound probes in the probe
// table against the same lookups in a std::unordered_map under a
// std::shared_mutex, in one run; `ratio` (table time / peer time) should be
// at most 1.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/audio_system.h"
#include "audio/audio_view.h"
#include "audio/emitter_component.h"
#include "audio/occlusion_probes.h"
#include "audio/sound_instance.h"
#include "bench_jobs.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/jobs/thread_pools.h"
#include "engine/memory.h"
#include "platform/audio/audio_event_system.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// Handed out by address through BenchView. It is rewritten between job runs, on the benchmark's
// own thread, so a worker does not see it change in mid-run.
Matrix4 g_view;
const Matrix4* BenchView(int32_t index) { return index == 0 ? &g_view : nullptr; }

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Builds the records once, then lets a 1-instance and an 8-instance job take turns over them, so
// that both meet the same scene and the same disturbances on the machine. The audio systems
// installed here replace global ones, which are kept aside and put back at the end.
void BM_EmitterRecords(benchmark::State& state) {
  bench::JobSystem jobs;
  constexpr int kRecords = 10000;
  platform::AudioEventSystem events;
  events.SetRecording(false);
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(&events);
  events.Start();
  // Two events: a record starts one looping sound per event.
  const char* const loops[2] = {"bench/loopA", "bench/loopB"};
  for (const char* name : loops) {
    platform::AudioEventDefinition loop;
    loop.name = name;
    loop.parameterMask = 0xF;
    events.DefineEvent(loop);
  }
  auto* system = new AudioSystem;
  system->Resume();
  AudioSystem* oldSystem = SetAudioSystem(system);
  AudioViewSource oldView = SetAudioViewSource(&BenchView);
  FrameDeltaTime = 0.016f;

  // Sized once and not resized afterwards: every record is given the address of its element, which
  // growing the vector would change.
  std::vector<AudioEmitterOwner> owners(kRecords);
  std::vector<AudioEmitterComponent*> records;
  std::vector<Entity*> entities;
  for (int i = 0; i < kRecords; ++i) {
    auto* record = new AudioEmitterComponent();
    record->SetSoundOwner(&owners[static_cast<size_t>(i)]);
    owners[static_cast<size_t>(i)].records[0] = record;
    Entity* e = Entity::Create("bench");
    // A grid of 100 by 100, one unit apart: record 1234 stands at x = 34, z = 12.
    e->SetWorldMatrix(Matrix4::Translation({static_cast<float>(i % 100), 0, static_cast<float>(i / 100)}));
    for (int k = 0; k < 2; ++k) {
      SoundInstance* s = SoundInstance::Create();
      TransformAttachment* a = NewEntityFollowAttachment(e);
      s->SetFollowAttachment(a);
      TransformAttachment::Release(a);
      s->SetEventName(InternedString::FromCString(loops[k]));
      record->AddInstance(s);
      s->Play();
      SoundInstance::Release(s);
    }
    records.push_back(record);
    entities.push_back(e);
  }
  events.AdvanceFrame(0.0f);

  // Both jobs list the same records, which works only because `round` waits for one job before the
  // other starts.
  ObjectListJob one("bench emitters 1", &AudioEmitterComponent::Update, nullptr, 1);
  ObjectListJob eight("bench emitters 8", &AudioEmitterComponent::Update, nullptr, 8);
  for (AudioEmitterComponent* r : records) {
    one.Add(r, false);
    eight.Add(r, false);
  }
  CoreJobNode done;
  float z = 0.0f;
  // The view moves by 0.01 each time, so no round repeats the listener position of the one before.
  // UpdateListener and ApplyPending are called one after the other inside the timed span and gain
  // nothing from more workers: with 10 us of them and 800 us of records, 8 perfect workers give
  // 810 / 110, about 7.4, not 8.
  auto round = [&](ObjectListJob& job) {
    z += 0.01f;
    g_view = Matrix4::Translation({0, 0, z});
    system->UpdateListener(FrameDeltaTime);
    job.ApplyPending();
    bench::RunInstancesAndWait(job, done);
  };
  // Six untimed rounds, so that allocations made on first use fall before the count is read.
  for (int i = 0; i < 3; ++i) {
    round(one);
    round(eight);
  }

  double oneSeconds = 0.0;
  double eightSeconds = 0.0;
  int64_t rounds = 0;
  const int64_t before = GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    Clock::time_point t = Clock::now();
    round(one);
    oneSeconds += Seconds(t);
    t = Clock::now();
    round(eight);
    eightSeconds += Seconds(t);
    ++rounds;
  }
  const int64_t allocations = GetAllocationStats().totalAllocations - before;
  // An iteration runs two rounds, hence the 2: 50 allocations over 100 iterations give 0.25. The
  // difference is taken before the counters are stored, so storing them cannot add to it.
  state.counters["allocs_per_round"] = static_cast<double>(allocations) / static_cast<double>(2 * rounds);
  state.counters["us_1_worker"] = 1e6 * oneSeconds / static_cast<double>(rounds);
  state.counters["us_8_workers"] = 1e6 * eightSeconds / static_cast<double>(rounds);
  state.counters["speedup"] = eightSeconds > 0.0 ? oneSeconds / eightSeconds : 0.0;
  state.SetItemsProcessed(rounds * 2 * kRecords);

  // Records go first, while their entities and both audio systems still exist. The audio system is
  // deleted only once the global no longer points to it.
  for (AudioEmitterComponent* r : records) delete r;
  for (Entity* e : entities) e->Release();
  SetAudioViewSource(oldView);
  SetAudioSystem(oldSystem);
  delete system;
  events.Shutdown();
  platform::SetAudioEventSystem(oldEvents);
  FrameDeltaTime = 0.0f;
}
// Real time, because the work runs on worker threads, which the main thread's CPU time would miss.
BENCHMARK(BM_EmitterRecords)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr int kProbes = 4096;
constexpr int kThreads = 8;
constexpr int kLookupsPerThread = 200000;

// Returns the seconds from the common start until the last thread has joined. `lookup` is one
// object shared by all threads, so it must bear concurrent calls.
template <class Lookup>
double RunLookups(const std::vector<uint64_t>& handles, Lookup lookup) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::atomic<uint64_t> sink{0};
  Clock::time_point start;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint64_t local = 0;
      // Threads start 97 handles apart, so they do not walk the same entries in step. The last
      // begins at 7 * 97 = 679, so `handles` must hold more than that.
      size_t i = static_cast<size_t>(t) * 97;
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) {
      }
      for (int n = 0; n < kLookupsPerThread; ++n) {
        local += lookup(handles[i]);
        if (++i == handles.size()) i = 0;
      }
      // Summed locally and added once, so the threads do not contend for `sink` while timed; the
      // sum keeps the lookups from being optimised away.
      sink.fetch_add(local);
    });
  }
  while (ready.load() != kThreads) {
  }
  // Read once all threads are spinning and before they are let go: their creation is left out and
  // no lookup escapes the clock.
  start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();
  benchmark::DoNotOptimize(sink.load());
  return Seconds(start);
}

void BM_OcclusionLookups(benchmark::State& state) {
  // A fixed seed gives the same handles in every run.
  std::mt19937_64 random(11);
  std::vector<uint64_t> handles(kProbes);
  for (uint64_t& h : handles) h = random();
  OcclusionProbeTable table;
  std::unordered_map<uint32_t, OcclusionProbe*> peer;
  std::shared_mutex peerLock;
  std::vector<OcclusionProbe> peerProbes(kProbes);
  // Both structures are filled before any thread starts; the timed part only reads them. The map
  // points into `peerProbes`, which therefore must not be resized.
  for (int i = 0; i < kProbes; ++i) {
    table.GetOrCreate(handles[static_cast<size_t>(i)]);
    peer[platform::OcclusionKeyFromHandle(handles[static_cast<size_t>(i)])] = &peerProbes[static_cast<size_t>(i)];
  }
  double tableSeconds = 0.0;
  double peerSeconds = 0.0;
  for (auto _ : state) {
    tableSeconds += RunLookups(handles, [&](uint64_t h) {
      return reinterpret_cast<uintptr_t>(table.Find(h)) & 0xff;
    });
    peerSeconds += RunLookups(handles, [&](uint64_t h) {
      std::shared_lock<std::shared_mutex> hold(peerLock);
      auto it = peer.find(platform::OcclusionKeyFromHandle(h));
      return it != peer.end() ? reinterpret_cast<uintptr_t>(it->second) & 0xff : uintptr_t{0};
    });
  }
  const double lookups = static_cast<double>(state.iterations()) * kThreads * kLookupsPerThread;
  // Time per lookup as one thread sees it: 5 iterations make 5 * 8 * 200,000 = 8,000,000 lookups,
  // so 0.1 s in all gives 0.1e9 * 8 / 8e6 = 100 ns.
  state.counters["ns_table"] = 1e9 * tableSeconds * kThreads / lookups;
  state.counters["ns_peer"] = 1e9 * peerSeconds * kThreads / lookups;
  state.counters["ratio"] = peerSeconds > 0.0 ? tableSeconds / peerSeconds : 0.0;
}
BENCHMARK(BM_OcclusionLookups)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
