// Reads of timed transforms: a 64-sample transform timeline evaluated at
// times spread over its samples, and a 256-sample remote transform buffer
// stepped through its playback. Each read should stay within 100 ns and the
// steady state allocates nothing.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/heap_counter.h"
#include "core/entity/entity.h"
#include "net/replication/remote_transform_buffer.h"
#include "net/replication/sample_timeline.h"
#include "net/transport/transport_clock.h"

namespace {

using namespace engine;

Matrix4 PoseAt(int32_t i) {
  const float t = 0.05f * static_cast<float>(i);
  return Matrix4::FromQuaternionTranslation(Quaternion::FromEulerAngles({0, 20.0f * t, 0}),
                                            {10.0f * std::cos(t), 1.0f, 10.0f * std::sin(t)});
}

void BM_TransformTimelineRead(benchmark::State& state) {
  SetNetClock(1);
  TransformTimeline timeline;
  timeline.Configure(1, 64);
  for (int32_t i = 0; i < 64; ++i) {
    timeline.value.transform = PoseAt(i);
    timeline.value.rotation = Quaternion::FromMatrix(timeline.value.transform);
    timeline.value.velocity = {1, 0, 0};
    timeline.Capture(100 + 33 * static_cast<uint32_t>(i));
  }
  uint32_t t = 100;
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(timeline.Evaluate(t, 0xffffffffu));
    benchmark::DoNotOptimize(timeline.value.transform.m[3][0]);
    t = t >= 100 + 33 * 63 ? 100 : t + 7;
  }
  state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformTimelineRead);

void BM_RemoteBufferRead(benchmark::State& state) {
  Entity* entity = Entity::Create("buffer");
  RemoteTransformBuffer buffer;
  buffer.SetEntity(entity);
  buffer.maxLeadMs = 1 << 30;
  SetNetClock(1000);
  int32_t clock = 1000;
  uint32_t senderTime = 100;
  // Poses are made before the timed loop, which feeds them round.
  static Matrix4 poses[RemoteTransformBuffer::kCapacity];
  for (int32_t i = 0; i < RemoteTransformBuffer::kCapacity; ++i) poses[i] = PoseAt(i);
  for (int32_t i = 0; i < RemoteTransformBuffer::kCapacity; ++i) buffer.AddSample(poses[i], senderTime += 10);
  int32_t next = 0;
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) {
    SetNetClock(clock += 10);
    buffer.Update();
    // Keep the buffer full: one sample in for the one that playback passed.
    if (buffer.SampleCount() < RemoteTransformBuffer::kCapacity) {
      buffer.AddSample(poses[next], senderTime += 10);
      next = (next + 1) % RemoteTransformBuffer::kCapacity;
    }
  }
  state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - before);
  state.SetItemsProcessed(state.iterations());
  buffer.Detach();
  entity->Release();
  SetNetClock(0);
}
BENCHMARK(BM_RemoteBufferRead);

}  // namespace
