// One effect asset holding every kind of effect value record, read from the
// node-tree document, the member document and the tagged binary stream. The
// allocations counter shows what a binary read allocates per pass: strings,
// curves and arrays only, never one per scalar field.
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "effects/records/effect_values.h"

namespace {

using namespace engine;

// Fields is the single list of members that the three formats share, so one asset type serves all
// the benchmarks here.
struct EveryValue {
  static constexpr uint32_t TypeHash = 0x0a55e701u;
  TermKind kind{2};
  FloatPair pair{1.0f, 2.0f};
  CurveFlagRange curveRange;
  ScalarOrCurve scalar;
  FloatPairOrCurveFlagRange drawn;
  RangeListBlock ranges;
  NameListBlock names;
  TextureSheetEntry sheet;
  FlaggedTermOrFlag flagged;
  RangeOrCurveSetting timing;
  NamedPlanarSettingPair planar;
  NamedShortPlanarSettingPair shortPlanar;
  NamedChoiceSettingPair choiceSetting;
  NamedChoicePair choices;
  SpawnSource spawn;
  // Self is deduced, so the same list can visit a const asset for writing and a mutable one for
  // reading. A new member needs its own line here, or the visitor never sees it.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("kind", self.kind);
    v("pair", self.pair);
    v("curveRange", self.curveRange);
    v("scalar", self.scalar);
    v("drawn", self.drawn);
    v("ranges", self.ranges);
    v("names", self.names);
    v("sheet", self.sheet);
    v("flagged", self.flagged);
    v("timing", self.timing);
    v("planar", self.planar);
    v("shortPlanar", self.shortPlanar);
    v("choiceSetting", self.choiceSetting);
    v("choices", self.choices);
    v("spawn", self.spawn);
  }
};

// Fills the parts that own memory: a curve of three keys, four range values, eight triples, two
// names and some strings. Members not set here keep their defaults but are still written and read.
EveryValue MakeAsset() {
  EveryValue asset;
  FloatCurve* curve = new FloatCurve();
  curve->keys = {{0.0f, 0.0f}, {0.5f, 2.0f}, {1.0f, 1.0f}};
  asset.curveRange.curve = FloatCurveRef::Adopt(curve);
  asset.ranges.values = {1.0f, 2.0f, 3.0f, 4.0f};
  asset.ranges.triples.resize(8);
  asset.names.names.resize(2);
  asset.sheet.texture.name = "smoke";
  asset.planar.sheet.name.name = "fire";
  asset.planar.pair.first.mode = 1;
  asset.spawn.mode = 2;
  asset.spawn.bones.bonePrefix = "hand_";
  return asset;
}

// The asset is written once before timing. The target lives outside the loop, so every pass after
// the first reads over an asset that is already filled, and its destruction is not timed.
void BM_ReadTagged(benchmark::State& state) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(MakeAsset(), writer);
  EveryValue asset;
  int64_t allocations = 0;
  for (auto _ : state) {
    // Taken before the stream and the reader are built, so anything they allocate counts as part
    // of the pass.
    const int64_t before = HeapAllocationCount();
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(ReadTagged(asset, reader));
    allocations += HeapAllocationCount() - before;
  }
  // kAvgIterations divides the sum by the iteration count: 500 allocations over 100 passes would
  // show as 5.
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.ByteSize()));
}
BENCHMARK(BM_ReadTagged);

// The node tree is built once. Unlike the tagged read, each pass starts from a new asset, so its
// construction and destruction are in the measured time.
void BM_ReadNodeTree(benchmark::State& state) {
  DocumentNode node;
  WriteToNode(MakeAsset(), node);
  for (auto _ : state) {
    EveryValue asset;
    ReadFromNode(node, asset);
    benchmark::DoNotOptimize(asset.pair.max);
  }
}
BENCHMARK(BM_ReadNodeTree);

// Also reads into a new asset each pass, so its time compares directly with the node-tree read.
void BM_ReadMemberDocument(benchmark::State& state) {
  MemberDocument value;
  WriteToMember(MakeAsset(), value);
  for (auto _ : state) {
    EveryValue asset;
    ReadFromMember(&value, asset);
    benchmark::DoNotOptimize(asset.pair.max);
  }
}
BENCHMARK(BM_ReadMemberDocument);

}  // namespace

// Defines main, which runs the benchmarks registered by every file linked into the program, so no
// other file of that program may define its own.
BENCHMARK_MAIN();
