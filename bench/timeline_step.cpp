// The timeline's per-frame costs on a world of 500 gates and 1,000 movers:
// copying a snapshot (the work of every new step) next to memcpy of the same
// payload bytes (the copy should stay within 3x), stepping it, and a late
// call that rewinds and simulates 8 steps again. The snapshot's keyed write
// and read run next to as many raw keyed 32-bit fields (per field within
// 1.5x), and its step checksum next to the write alone (within 1.5x).
// A step of 500 movers hosted by a cell grid allocates nothing, and a
// snapshot holding 4 grids is copied next to memcpy of its bytes (within 3x).
// 1,000 followers fed a sample every step and updated every frame allocate
// nothing once their rings hold a display window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "bench_jobs.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "heap_counter.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/stable_random_table.h"
#include "core/jobs/object_list_job.h"
#include "world/timeline/timeline_natives.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_demo.h"

namespace {

using namespace engine;

constexpr int32_t kGates = 500;
constexpr int32_t kMovers = 1000;

// A ladder of gates, each linked to the next two (the last ones loop back).
void BuildWorld(TimelineSnapshot& s) {
  for (int32_t g = 0; g < kGates; ++g) s.AddGate(1, {0, 0, float(g)}, {4, 0, float(g)}, 0);
  for (int32_t g = 0; g < kGates; ++g) {
    s.AddLink(g, (g + 1) % kGates, true);
    s.AddLink(g, (g + 2) % kGates, true);
  }
  for (int32_t m = 0; m < kMovers; ++m) s.SpawnOnGate(m, m % kGates, 0.25f + 0.5f * float(m % 2), 1.0f + 0.001f * m);
}

size_t PayloadBytes(const TimelineSnapshot& s) {
  size_t bytes = s.movers.size() * sizeof(Mover) + s.gates.size() * sizeof(Gate) + s.scriptStateBits.size();
  for (const Gate& g : s.gates) bytes += g.links.size() * sizeof(GateLink) + g.incoming.size() * sizeof(int32_t);
  return bytes;
}

const TimelineSnapshot& World() {
  static TimelineSnapshot world = [] {
    TimelineSnapshot s;
    BuildWorld(s);
    return s;
  }();
  return world;
}

void BM_SnapshotCopy(benchmark::State& state) {
  const TimelineSnapshot& world = World();
  TimelineSnapshot copy;
  for (auto _ : state) {
    copy = world;
    benchmark::DoNotOptimize(copy.movers);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PayloadBytes(world)));
}
BENCHMARK(BM_SnapshotCopy);

void BM_SnapshotBytesMemcpy(benchmark::State& state) {
  const size_t bytes = PayloadBytes(World());
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SnapshotBytesMemcpy);

void BM_SnapshotStep(benchmark::State& state) {
  TimelineSnapshot s = World();
  for (auto _ : state) {
    s.Step(0.15f);
    benchmark::DoNotOptimize(s.movers);
  }
}
BENCHMARK(BM_SnapshotStep);

// A controller 9 steps ahead of its markers; each late call lands at the
// oldest step and the 8 later ones are simulated again.
void BM_RewindEightSteps(benchmark::State& state) {
  DemoScriptHost host;
  BitChannelHub hub;
  TimelineController controller(&host);
  controller.Start(&hub, "timeline", 0.15f, 0.0f);
  controller.SetTargetLag(0.0f);
  controller.Advance(0.0f);
  for (int32_t step = controller.BaseStep(); TimelineSnapshot* s = controller.SnapshotAt(step); ++step) {
    *s = World();
    s->owner = nullptr;
  }
  while (controller.SnapshotCount() < 9) controller.Advance(0.15f);
  std::vector<uint8_t> bytes(256, 0);
  const DemoCall call = DemoCall::Mark(1);
  for (auto _ : state) {
    std::fill(bytes.begin(), bytes.end(), 0);
    BitWriter writer;
    writer.Init(0);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
    writer.WriteInt32(FieldKey::Make(0x7bf5163cu), 4, 2);
    writer.WriteInt32(FieldKey::Make(0x88b8ea00u), 32, controller.BaseStep());
    writer.WriteInt32(FieldKey::Make(0x4c6f3e01u), 32, call.bits);
    writer.WriteBitsAt(FieldKey::Make(0x9ebaca89u), call.bytes.data(), 0, call.bits);
    controller.SetReceived(bytes.data(), static_cast<int32_t>(bytes.size()), writer.BitsWritten());
    controller.ParseReceived();
    controller.Advance(0.0f);
  }
  state.counters["rewinds"] = controller.RewindCount();
  state.counters["snapshots"] = controller.SnapshotCount();
  state.counters["movers"] = controller.NewestSnapshot()->liveMoverCount;
}
BENCHMARK(BM_RewindEightSteps);

// The best of a few timed rounds of f, in seconds.
template <class F>
double BestOf(int rounds, F f) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_KeyedSnapshotNextToRawFields(benchmark::State& state) {
  const TimelineSnapshot& world = World();
  std::vector<uint8_t> bytes(8 << 20, 0);
  auto writer = [&bytes](uint8_t mode) {
    BitWriter w;
    w.Init(mode);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    w.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
    return w;
  };
  auto reader = [&bytes](uint8_t mode, int32_t bits) {
    BitReader r;
    r.Init(mode);
    ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    r.AttachBuffer(&view, 0, bits);
    return r;
  };
  // The fields of the keyed form: the tag bits that hashed tags add.
  BitWriter plain = writer(0);
  world.Write(&plain);
  BitWriter tagged = writer(1);
  world.Write(&tagged);
  const int32_t snapshotBits = tagged.BitsWritten();
  const int32_t fields = (snapshotBits - plain.BitsWritten()) / GetTagBitCount(1, 0);
  const FieldKey key = FieldKey::Make(0x874f43c3u);
  DemoScriptHost host;
  TimelineController controller(&host);
  double t[6] = {};
  bool ok = true;
  for (auto _ : state) {
    t[0] = BestOf(5, [&] {
      BitWriter w = writer(1);
      world.Write(&w);
      ok = ok && !w.errorFlag;
    });
    t[1] = BestOf(5, [&] {
      BitWriter w = writer(1);
      for (int32_t i = 0; i < fields; ++i) w.WriteInt32(key, 32, i);
    });
    // Read back the snapshot written last.
    BitWriter again = writer(1);
    world.Write(&again);
    t[2] = BestOf(5, [&] {
      BitReader r = reader(1, snapshotBits);
      TimelineSnapshot back;
      ok = back.Read(&r) && ok;
    });
    BitWriter raw = writer(1);
    for (int32_t i = 0; i < fields; ++i) raw.WriteInt32(key, 32, i);
    t[3] = BestOf(5, [&] {
      BitReader r = reader(1, raw.BitsWritten());
      int32_t sum = 0, v = 0;
      for (int32_t i = 0; i < fields; ++i) sum += r.ReadInt32(key, 32, &v) ? v : 0;
      benchmark::DoNotOptimize(sum);
    });
    // The checksum writes in the records' tag mode; the write it is set
    // against does too.
    t[4] = BestOf(5, [&] { benchmark::DoNotOptimize(controller.SnapshotChecksum(world)); });
    t[5] = BestOf(5, [&] {
      BitWriter w = writer(controller.RecordMode());
      world.Write(&w);
    });
  }
  if (!ok) state.SkipWithError("the snapshot did not round-trip");
  state.counters["fields"] = fields;
  state.counters["write_ns_per_field"] = t[0] * 1e9 / fields;
  state.counters["raw_write_ns_per_field"] = t[1] * 1e9 / fields;
  state.counters["write_ratio"] = t[0] / t[1];
  state.counters["read_ns_per_field"] = t[2] * 1e9 / fields;
  state.counters["raw_read_ns_per_field"] = t[3] * 1e9 / fields;
  state.counters["read_ratio"] = t[2] / t[3];
  state.counters["checksum_us"] = t[4] * 1e6;
  state.counters["checksum_to_write"] = t[4] / t[5];
}
BENCHMARK(BM_KeyedSnapshotNextToRawFields)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A grid 25 wide, 30 deep and 20 rows high against gates of its own,
// appended to `s` (gate indices after the ones it holds).
int32_t AddPileGrid(TimelineSnapshot& s, float x0) {
  const int32_t c = s.AddGate(1, {x0 + 25, 10, 0}, {x0, 10, 0}, 0);
  const int32_t b = s.AddGate(1, {x0 + 25, 0, 0}, {x0, 0, 0}, 0);
  const int32_t a = s.AddGate(1, {x0 + 25, 0, 30}, {x0, 0, 30}, 0);
  return s.AddGrid("pile", a, b, c, {1.0f, 1.0f, 1.0f}, 0, nullptr);
}

TimelineSnapshot HostedWorld() {
  StableRandomTable::Fill();
  TimelineSnapshot s;
  const int32_t grid = AddPileGrid(s, 0.0f);
  CellGridOf(s, grid)->exitAtTop = 0;
  const int32_t entry = CellGridOf(s, grid)->gateA;
  for (int32_t m = 0; m < 500; ++m) {
    s.SpawnOnGate(m, entry, float(m % 25) / 25.0f + 0.02f, 2.0f);
    s.movers[m].fromGate = entry;
    s.EnterGateHost(m);
  }
  return s;
}

void BM_GridStepHostedMovers(benchmark::State& state) {
  TimelineSnapshot s = HostedWorld();
  // Into the steady pile first.
  for (int32_t i = 0; i < 50; ++i) s.Step(0.15f);
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) {
    s.Step(0.15f);
    benchmark::DoNotOptimize(s.movers);
  }
  const CellGrid* grid = CellGridOf(s, 0);
  state.counters["hosted"] = grid->CountHosted();
  state.counters["allocations_per_step"] =
      static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GridStepHostedMovers);

void BM_FollowersFrame(benchmark::State& state) {
  constexpr int32_t kFollowers = 1000;
  constexpr float kStep = 0.15f;
  constexpr float kFrame = 1.0f / 60.0f;
  std::vector<std::unique_ptr<MoverFollower>> followers;
  std::vector<Entity*> entities;
  for (int32_t i = 0; i < kFollowers; ++i) {
    followers.push_back(std::make_unique<MoverFollower>());
    entities.push_back(Entity::Create("follower"));
    followers.back()->SetEntity(entities.back());
    followers.back()->smoothing = 1;
  }
  float display = 0.0f;
  float sampled = 0.0f;
  auto frame = [&] {
    display += kFrame;
    // The motion runs a step ahead of the display.
    while (sampled < display + kStep) {
      sampled += kStep;
      for (int32_t i = 0; i < kFollowers; ++i) {
        MoverSample sample;
        sample.time = sampled;
        sample.position = {float(i % 40), 0.0f, sampled * 2.0f};
        sample.heading = {std::sin(sampled), 0.0f, std::cos(sampled)};
        sample.grounded = 0;
        followers[i]->PushSample(sample);
      }
    }
    for (int32_t i = 0; i < kFollowers; ++i) {
      followers[i]->TrimSamples(display);
      FollowerUpdateContext context;
      context.dt = kFrame;
      context.referencePosition = entities[i]->WorldMatrix().GetTranslation();
      followers[i]->UpdateAt(context, 1.0f, display, nullptr, nullptr);
    }
  };
  for (int32_t i = 0; i < 60; ++i) frame();
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) frame();
  state.counters["allocations_per_frame"] =
      static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(state.iterations());
  for (int32_t i = 0; i < kFollowers; ++i) {
    followers[i]->ReleaseEntity();
    entities[i]->Release();
  }
}
BENCHMARK(BM_FollowersFrame);

size_t GridBytes(const TimelineSnapshot& s) {
  size_t bytes = PayloadBytes(s);
  for (size_t i = 0; i < s.grids.size(); ++i) {
    const CellGrid* g = CellGridOf(s, static_cast<int32_t>(i));
    bytes += sizeof(CellGrid) + g->cells.size() * sizeof(int16_t) + g->occupancy.size() + g->coveredCells.size() +
             g->pieces.size() * sizeof(GridPiece) + g->columns.size() * sizeof(GridColumn) +
             g->sweep.settledHeights.size() + g->name.size();
  }
  return bytes;
}

// The copy of a snapshot with 4 grids (500 hosted movers in the first) and
// memcpy of as many bytes, in one run: the best of several rounds each.
void BM_SnapshotWithGridsCopyRatio(benchmark::State& state) {
  TimelineSnapshot world = HostedWorld();
  for (int32_t g = 1; g < 4; ++g) AddPileGrid(world, 40.0f * g);
  const size_t bytes = GridBytes(world);
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  TimelineSnapshot copy;
  double t[2] = {};
  for (auto _ : state) {
    t[0] = BestOf(20, [&] {
      copy = world;
      benchmark::DoNotOptimize(copy.movers);
    });
    t[1] = BestOf(20, [&] {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::DoNotOptimize(to.data());
    });
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["copy_us"] = t[0] * 1e6;
  state.counters["memcpy_us"] = t[1] * 1e6;
  state.counters["copy_to_memcpy"] = t[1] > 0.0 ? t[0] / t[1] : 0.0;
}
BENCHMARK(BM_SnapshotWithGridsCopyRatio)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Component jobs 1 and 2 (trackers, height sources) over 10,000 members
// each, on one worker and on eight, in one run: the best of several rounds.
constexpr int32_t kComponents = 10000;

double ComponentRound(ObjectRegistry<TimelineFrameComponent>& a, ObjectRegistry<TimelineFrameComponent>& b,
                      CoreJobNode& done) {
  const auto t0 = std::chrono::steady_clock::now();
  a.PrepareFrame();
  bench::RunInstancesAndWait(a, done);
  b.PrepareFrame();
  bench::RunInstancesAndWait(b, done);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every member follows an entity of its own on a fixed attachment, as the
// scripts set them up: a run evaluates the attachment and steps.
void BM_ComponentJobsSpeedup(benchmark::State& state) {
  bench::JobSystem jobs;
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  const WeakRef previousEntityClass = EntityRefClassSlot();
  ClassRef entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  EntityRefClassSlot().Assign(entityClass.Get());
  std::vector<Entity*> entities;
  std::vector<std::unique_ptr<TurnRateTracker>> trackers;
  std::vector<std::unique_ptr<HeightSource>> sources;
  for (int32_t i = 0; i < kComponents; ++i) {
    Entity* e = Entity::Create("bench target");
    const float x = static_cast<float>(i % 100), z = static_cast<float>(i / 100);
    e->Attach(NewFixedAttachment(Matrix4::Translation({x, 0.0f, z})), false);
    entities.push_back(e);
    trackers.push_back(std::make_unique<TurnRateTracker>());
    sources.push_back(std::make_unique<HeightSource>());
    NewEntityScriptObject(e, &trackers.back()->target);
    sources.back()->target = trackers.back()->target;
  }
  double best[2] = {1e9, 1e9};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const int32_t workers = k == 0 ? 1 : 8;
      ObjectRegistry<TimelineFrameComponent> job1(&TimelineFrameComponent::Update, "bench trackers", workers);
      ObjectRegistry<TimelineFrameComponent> job2(&TimelineFrameComponent::Update, "bench sources", workers);
      for (auto& t : trackers) job1.Add(t.get());
      for (auto& h : sources) job2.Add(h.get());
      CoreJobNode done;
      ComponentRound(job1, job2, done);
      // The best of many rounds: other work on the machine only slows one.
      for (int r = 0; r < 40; ++r) best[k] = std::min(best[k], ComponentRound(job1, job2, done));
    }
  }
  state.counters["one_worker_us"] = best[0] * 1e6;
  state.counters["eight_workers_us"] = best[1] * 1e6;
  state.counters["speedup"] = best[1] > 0.0 ? best[0] / best[1] : 0.0;
  trackers.clear();
  sources.clear();
  for (Entity* e : entities) e->Release();
  EntityRefClassSlot() = previousEntityClass;
  entityClass = ClassRef();
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_ComponentJobsSpeedup)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
