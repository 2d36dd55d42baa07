// The per-frame copies of decals and strands against plain memcpy: the
// index buffers of 4,096 static decals rebuilt from their index arrays
// (visibility and quality tested per decal) against one memcpy per decal of
// the same indices, and the strand fast path filling 1,000 cells against a
// memcpy of the same entries. Each benchmark runs both in one run and
// reports the ratio (ours over memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "effects/decals/decal_manager.h"
#include "effects/strands/strand_frame.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr int32_t Decals = 4096;
constexpr int32_t VerticesPerDecal = DecalRingVertices / Decals;

void BM_DecalIndexBuffers(benchmark::State& state) {
  DecalManager manager;
  CatalogueDescriptorRef type = CatalogueDescriptorRef::Adopt(MakeDescriptor<DecalDescriptor>());
  type.As<DecalDescriptor>()->variants.emplace_back();
  DecalJob job;
  DecalSpawn spawn;
  spawn.descriptor = type;
  job.Init(spawn, 1);
  for (int32_t i = 0; i < Decals; ++i) {
    const int32_t record = manager.StaticPool().Take();
    manager.CreateStaticDecal(job, record, VerticesPerDecal, 0);
  }
  std::vector<uint16_t> out(DecalIndexCapacity), plain(DecalIndexCapacity);
  std::vector<const std::vector<uint16_t>*> sources;
  for (int32_t i = 0; i < manager.ActiveStatic().count; ++i) {
    sources.push_back(&manager.StaticAt(manager.ActiveStatic().items[i]).indices);
  }
  double ours = 0.0, reference = 0.0;
  int32_t written = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    written = manager.BuildPassIndices(0, out.data());
    benchmark::DoNotOptimize(out.data());
    const auto b = Clock::now();
    size_t offset = 0;
    for (const std::vector<uint16_t>* indices : sources) {
      std::memcpy(plain.data() + offset, indices->data(), indices->size() * sizeof(uint16_t));
      offset += indices->size();
    }
    benchmark::DoNotOptimize(plain.data());
    const auto c = Clock::now();
    ours += std::chrono::duration<double>(b - a).count();
    reference += std::chrono::duration<double>(c - b).count();
    benchmark::ClobberMemory();
  }
  state.counters["decals"] = static_cast<double>(sources.size());
  state.counters["indices"] = written;
  state.counters["ratio"] = reference > 0.0 ? ours / reference : 0.0;
}
BENCHMARK(BM_DecalIndexBuffers);

constexpr int32_t Cells = 1000;
constexpr int32_t Segments = 16;

void BM_StrandFastPath(benchmark::State& state) {
  StrandField field{StrandFieldInputs{}};
  field.strands.resize(2);
  field.segmentsPerStrand = Segments;
  StrandFieldParams params;
  StrandViewTable views;
  views.count = 1;
  StrandCell cell;
  cell.value = 1.0f;
  std::vector<StrandInstanceEntry> source(static_cast<size_t>(Cells) * Segments), plain(source.size());
  for (size_t i = 0; i < source.size(); ++i) source[i].instance = static_cast<int32_t>(i);
  double ours = 0.0, reference = 0.0;
  for (auto _ : state) {
    field.BeginFrame(views);
    const auto a = Clock::now();
    for (int32_t m = 0; m < Cells; ++m) field.AppendCellInstances(params, 0, m, cell, 0.0f);
    benchmark::DoNotOptimize(field.buffers[0].entries);
    const auto b = Clock::now();
    std::memcpy(plain.data(), source.data(), source.size() * sizeof(StrandInstanceEntry));
    benchmark::DoNotOptimize(plain.data());
    const auto c = Clock::now();
    field.Publish(views);
    ours += std::chrono::duration<double>(b - a).count();
    reference += std::chrono::duration<double>(c - b).count();
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = static_cast<double>(field.buffers[0].batchCount) * Segments;
  state.counters["ratio"] = reference > 0.0 ? ours / reference : 0.0;
}
BENCHMARK(BM_StrandFastPath);

}  // namespace
