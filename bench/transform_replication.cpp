// Transform replication: 10,000 moving entities written to 8 peers, each
// message against the peer's acknowledged baseline (default settings), next
// to writing the same twelve floats raw; a message should stay within 3x of
// the raw write and the steady state allocates nothing. A steady mover's
// message (default settings, deltas on, no tags) is reported in bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/heap_counter.h"
#include "core/entity/entity.h"
#include "core/globals/config_variable.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/transform_replicator.h"

namespace {

using namespace engine;

// Two benchmarks write every entity of a Scene for every peer into one reused bit buffer. The
// replicated one moves the entities with timing paused, then writes one peer's messages after
// another through that peer's context, setting its sequence before them and its ack after them.
// The raw one moves the scene once and writes matrix elements directly as the yardstick. Nothing
// is read back.
constexpr int32_t kEntities = 10000;
constexpr int32_t kPeers = 8;

struct Scene {
  Scene() {
    DeltaFloatsEnabled.SetValue(true);
    // Shift binds before or, so p sits in the low five bits below p + 1: peer 0 gets 32, peer 1
    // gets 65, peer 7 gets 263. The values are distinct and nonzero.
    for (int32_t p = 0; p < kPeers; ++p) contexts[p].peer = static_cast<uint32_t>((p + 1) << 5 | p);
    replicators.reserve(kEntities);
    for (int32_t i = 0; i < kEntities; ++i) {
      Entity* e = Entity::Create();
      entities.push_back(e);
      auto r = std::make_unique<TransformReplicator>();
      r->SetEntity(e);
      // All replicators share this one settings object, which is declared before them and so is
      // destroyed after them.
      r->settings.native = &settings;
      for (int32_t p = 0; p < kPeers; ++p) r->AddPeer(PeerAddress{1, contexts[p].peer});
      replicators.push_back(std::move(r));
    }
    buffer.resize(1 << 16);
  }
  ~Scene() {
    // Replicators detach while the scene still holds the entity references from Create; the
    // replicators themselves are destroyed later, with the members.
    for (auto& r : replicators) r->Detach();
    for (Entity* e : entities) e->Release();
  }
  void Move(int32_t frame) {
    for (int32_t i = 0; i < kEntities; ++i) {
      const float t = 0.05f * static_cast<float>(frame) + 0.001f * static_cast<float>(i);
      entities[static_cast<size_t>(i)]->SetWorldMatrix(Matrix4::FromQuaternionTranslation(
          Quaternion::FromEulerAngles({0, 20.0f * t, 0}), {static_cast<float>(i % 100) + std::cos(t), 0.5f,
                                                          static_cast<float>(i / 100) + std::sin(t)}));
    }
  }
  TransformReplicationSettings settings;
  LocalSnapshotContext contexts[kPeers];
  std::vector<Entity*> entities;
  std::vector<std::unique_ptr<TransformReplicator>> replicators;
  std::vector<uint8_t> buffer;
};

BitWriter WriterOver(std::vector<uint8_t>& buffer, uint8_t mode) {
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{buffer.data(), static_cast<int32_t>(buffer.size())};
  writer.AttachBuffer(&view, 0, 0);
  return writer;
}

void BM_TransformMessages(benchmark::State& state) {
  Scene scene;
  int32_t frame = 0;
  int64_t messages = 0, bits = 0;
  int64_t allocationsAfterWarmUp = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Move(frame);
    state.ResumeTiming();
    for (int32_t p = 0; p < kPeers; ++p) {
      LocalSnapshotContext& c = scene.contexts[p];
      c.sequence = frame;
      BitWriter writer = WriterOver(scene.buffer, 0);
      writer.context = &c;
      for (auto& r : scene.replicators) {
        // The writer is renewed between messages, once fewer than 1024 bits are left. A new writer
        // comes without a context, so it must be set again. The cursor is read only after this, or
        // the difference would span two writers.
        if (writer.BitsLeft() < 1024) writer = WriterOver(scene.buffer, 0), writer.context = &c;
        const int32_t before = writer.cursorBit;
        if (!r->WriteForPeer(writer)) state.SkipWithError("a message failed");
        bits += writer.cursorBit - before;
        ++messages;
      }
      c.ack = frame % 64;
    }
    // Taken at the end of the second frame, so what frames 0 and 1 allocate stays out of the
    // count.
    if (frame == 1) allocationsAfterWarmUp = HeapAllocationCount();
    ++frame;
  }
  state.counters["bits/message"] = static_cast<double>(bits) / static_cast<double>(messages);
  state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - allocationsAfterWarmUp);
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_TransformMessages)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RawTwelveFloats(benchmark::State& state) {
  Scene scene;
  scene.Move(0);
  int64_t messages = 0;
  const FieldKey key = FieldKey::Make(0xdddeb565u);
  for (auto _ : state) {
    for (int32_t p = 0; p < kPeers; ++p) {
      BitWriter writer = WriterOver(scene.buffer, 0);
      for (Entity* e : scene.entities) {
        if (writer.BitsLeft() < 1024) writer = WriterOver(scene.buffer, 0);
        const Matrix4& m = e->WorldMatrix();
        // Walks the first three rows: k = 6 reads m[1][2]. Twelve values of 32 bits come to 384,
        // within the 1024 checked above.
        for (int32_t k = 0; k < 12; ++k) writer.WriteFloat(key, 32, m.m[k / 4][k % 4]);
        ++messages;
      }
    }
    benchmark::DoNotOptimize(scene.buffer.data());
  }
  state.SetItemsProcessed(messages);
}
BENCHMARK(BM_RawTwelveFloats)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
