// Snapshot replication hot paths: the server's client update writer over
// 8,192 entities of 8 int fields with 5% of the entities changing one
// field per frame, for 1 and 32 clients (every update acknowledged at
// once), and a client's reader of those updates. The world is created and
// fully acknowledged before the timed loops; the steady state should
// allocate nothing (the heap count is reported as a check) and cost in
// proportion to entities x clients (ns per entity and client is reported).
// Then a session host's frame for 32 clients, written one after another
// and at once on 8 workers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/heap_counter.h"
#include "engine/jobs/core_job.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/quantized_vector.h"

namespace {

using namespace engine;

constexpr int32_t kEntities = 8192;
constexpr int32_t kFields = 8;
constexpr int32_t kChangedPerFrame = kEntities / 20;
constexpr ConnectionHandle KeyOf(int32_t c) { return MakeConnectionHandle(1, static_cast<uint32_t>(c)); }

struct Values {
  int32_t fields[kFields] = {};
};

class IntSerializer : public EntitySerializer {
 public:
  bool WriteCreation(EntityReplicator*, EntityHandle, void*, BitWriter*) override { return true; }
  void* ReadCreation(EntityReplicator* r, EntityHandle e, BitReader*) override {
    void* present = r->GetEntityObject(e);
    return present != nullptr ? present : &client[EntityIndexOf(e)];
  }
  void OnEntityComplete(EntityReplicator*, EntityHandle, void*) override {}
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t field, BitWriter* writer) override {
    return writer->WriteInt32(FieldKey::Make(0x1234u), 32, static_cast<Values*>(object)->fields[field]);
  }
  void OnFieldDelivery(EntityReplicator*, EntityHandle, void*, int32_t, int32_t, bool) override {}
  bool ReadField(EntityReplicator*, EntityHandle, void* object, int32_t field, BitReader* reader) override {
    return reader->ReadInt32(FieldKey::Make(0x1234u), 32, &static_cast<Values*>(object)->fields[field]);
  }
  bool ReceiveEvent(EntityReplicator*, EntityHandle, void*, int32_t, BitReader*) override { return true; }
  void OnEntityRemoved(EntityReplicator*, EntityHandle, void*) override {}
  std::vector<Values> client = std::vector<Values>(kEntities);
};

class Clocked : public EntityReplicator {
 public:
  uint32_t Now() override { return now; }
  uint32_t Frame() override { return frame; }
  uint32_t now = 1;
  uint32_t frame = 1;
};

struct World {
  explicit World(int32_t clients) : clientCount(clients) {
    server.Init(nullptr, true);
    reader.Init(nullptr, false);
    ReplicatedTypeDesc desc;
    desc.typeId = 0x77u;
    desc.fieldCount = kFields;
    desc.serializer = &serializer;
    const TypeHandle type = server.RegisterType(desc);
    reader.RegisterType(desc);
    for (int32_t c = 0; c < clients; ++c) server.AddClient(KeyOf(c));
    reader.AddClient(KeyOf(0));
    for (int32_t e = 0; e < kEntities; ++e) handles.push_back(server.CreateEntity(type, &values[static_cast<size_t>(e)]));
    // Everything created and acknowledged before the timed loop.
    while (server.HasPendingUpdate(KeyOf(0))) Step(true);
  }
  // One frame: changes, then one update per client, read by the reader
  // for client 0, each acknowledged at once.
  int64_t Step(bool read) {
    ++server.frame;
    ++server.now;
    for (int32_t i = 0; i < kChangedPerFrame; ++i) {
      const int32_t e = (next + i * 20) % kEntities;
      ++values[static_cast<size_t>(e)].fields[i % kFields];
      server.MarkFieldDirty(handles[static_cast<size_t>(e)], i % kFields, false);
    }
    next = (next + 1) % kEntities;
    int64_t bits = 0;
    for (int32_t c = 0; c < clientCount; ++c) {
      BitWriter writer;
      writer.Init(0);
      BitBufferView view{buffer.data(), static_cast<int32_t>(buffer.size())};
      writer.AttachBuffer(&view, 0, 0);
      server.WriteClientUpdate(c, sequence, &writer);
      bits += writer.BitsWritten();
      if (read && c == 0) {
        BitReader r;
        r.Init(0);
        ConstBitBufferView in{buffer.data(), static_cast<int32_t>(buffer.size())};
        r.AttachBuffer(&in, 0, writer.BitsWritten());
        reader.ReadClientUpdate(0, sequence, &r);
      }
      server.OnUpdateDelivery(c, sequence, true);
    }
    sequence = (sequence + 1) & 0xffff;
    return bits;
  }

  int32_t clientCount;
  Clocked server;
  Clocked reader;
  IntSerializer serializer;
  std::vector<Values> values = std::vector<Values>(kEntities);
  std::vector<EntityHandle> handles;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20, 0);
  int32_t sequence = 0;
  int32_t next = 0;
};

void BM_WriteClientUpdates(benchmark::State& state) {
  World world(static_cast<int32_t>(state.range(0)));
  // A full turn of the 256-sequence history first: each record keeps the
  // room it grew to.
  for (int32_t i = 0; i < 300; ++i) world.Step(false);
  const int64_t before = HeapAllocationCount();
  int64_t bits = 0;
  for (auto _ : state) bits += world.Step(false);
  state.counters["heap_allocs"] = static_cast<double>(HeapAllocationCount() - before);
  state.counters["ns_per_entity_client"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEntities * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_update"] =
      static_cast<double>(bits) / 8.0 / static_cast<double>(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteClientUpdates)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_WriteAndReadClientUpdate(benchmark::State& state) {
  World world(1);
  for (int32_t i = 0; i < 300; ++i) world.Step(true);
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) world.Step(true);
  state.counters["heap_allocs"] = static_cast<double>(HeapAllocationCount() - before);
  state.counters["ns_per_entity"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntities,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteAndReadClientUpdate)->Unit(benchmark::kMicrosecond);

// A session host's frame as bench_scale_session has it (1,000 entities,
// each moving every frame, a boxed position on a 1 cm grid), written for
// 32 clients at once: range(0) workers (0: one after another on this
// thread; else a pool of that many, the calling thread writing one client
// too). Each client's update is one packet of 64 KB, acknowledged at once.
class PositionWriter : public IntSerializer {
 public:
  bool WriteField(EntityReplicator*, EntityHandle, void* object, int32_t, BitWriter* writer) override {
    return box.Write(writer, FieldKey::Make(0x5ca1e001u), *static_cast<Float3*>(object));
  }
  const BoxedVector3Writer box{Float3{-64, -8, -64}, Float3{64, 8, 64}, 0.01f};
};

void BM_WriteSessionFrame(benchmark::State& state) {
  constexpr int32_t kMoving = 1000;
  constexpr int32_t kSessionClients = 32;
  const int32_t workers = static_cast<int32_t>(state.range(0));
  std::unique_ptr<ThreadPool> pool;
  if (workers > 0) pool = std::make_unique<ThreadPool>("session bench", workers, 0, 256, -1, 0, false);
  Clocked server;
  server.Init(nullptr, true);
  PositionWriter serializer;
  ReplicatedTypeDesc desc;
  desc.typeId = 0x5ca1e000u;
  desc.fieldCount = 1;
  desc.serializer = &serializer;
  const TypeHandle type = server.RegisterType(desc);
  for (int32_t c = 0; c < kSessionClients; ++c) server.AddClient(KeyOf(c));
  std::vector<Float3> positions(kMoving);
  std::vector<EntityHandle> handles;
  for (int32_t e = 0; e < kMoving; ++e) {
    handles.push_back(server.CreateEntity(type, &positions[static_cast<size_t>(e)]));
  }
  std::vector<std::vector<uint8_t>> buffers(kSessionClients, std::vector<uint8_t>(1 << 16, 0));
  // A writer per cache line, as packets of their own have them: writers
  // side by side would share lines every field write moves.
  struct alignas(64) Lane {
    BitWriter writer;
  };
  std::vector<Lane> lanes(kSessionClients);
  std::vector<EntityReplicator::ClientUpdateWrite> writes(kSessionClients);
  int32_t sequence = 0;
  int64_t atOnce = 0;
  double writeSeconds = 0;
  auto frame = [&] {
    ++server.frame;
    server.now += 16;
    for (int32_t e = 0; e < kMoving; ++e) {
      const float a = 0.01f * static_cast<float>(server.frame) + 0.00628f * static_cast<float>(e);
      positions[static_cast<size_t>(e)] = Float3{10.0f * std::cos(a), static_cast<float>(e % 16) * 0.5f - 4.0f,
                                                 10.0f * std::sin(a)};
      server.MarkFieldDirty(handles[static_cast<size_t>(e)], 0, false);
    }
    for (int32_t c = 0; c < kSessionClients; ++c) {
      BitWriter& w = lanes[static_cast<size_t>(c)].writer;
      w.Init(0);
      BitBufferView view{buffers[static_cast<size_t>(c)].data(), 1 << 16};
      w.AttachBuffer(&view, 0, 0);
      writes[static_cast<size_t>(c)] = {c, sequence, &w, false};
    }
    const auto start = std::chrono::steady_clock::now();
    if (server.WriteClientUpdates(writes.data(), kSessionClients, pool.get())) ++atOnce;
    writeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int32_t c = 0; c < kSessionClients; ++c) server.OnUpdateDelivery(c, sequence, true);
    sequence = (sequence + 1) & 0xffff;
  };
  // Every entity created and acknowledged, and a full turn of the history.
  for (int32_t i = 0; i < 300; ++i) frame();
  atOnce = 0;
  writeSeconds = 0;
  for (auto _ : state) frame();
  // The writes alone (the marks and the delivery reports stay on this thread).
  state.counters["write_us"] = writeSeconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["frames_at_once"] = static_cast<double>(atOnce) / static_cast<double>(state.iterations());
  state.counters["ns_per_entity_client"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kMoving * kSessionClients,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_client"] = static_cast<double>(lanes[0].writer.BytesWritten());
  server.Shutdown();
}
BENCHMARK(BM_WriteSessionFrame)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
