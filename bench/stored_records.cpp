// Stored records: a 10,000-triangle mesh record read from its tagged binary
// form beside a memcpy of the same bytes (the read should stay within 5x of
// the copy), and 10,000 reflected effect list elements written and read
// back column by column.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/mesh_strip.h"
#include "effects/records/columnar_array.h"
#include "effects/records/stored_forms.h"
#include "script/utility/mesh_descriptor.h"

namespace {

using engine::MemoryStream;
using engine::TaggedBinaryReader;
using engine::TaggedBinaryWriter;

// A strip of 10,000 triangles along x, with a texture coordinate per corner.
script::MeshDescriptor* StripRecord() {
  // The caller owns the returned record and must give it back with CountedObject::Release, as
  // StripBytes does.
  auto* d = script::CreateMeshDescriptor();
  d->geometry = bench::MeshStrip(10000);
  script::MeshGeometry& g = d->geometry;
  // The strip holds two vertices per column, so halving the vertex count gives the columns. The
  // loop then adds coordinate 2 * i with v = 1 and 2 * i + 1 with v = 0.
  const int32_t columns = static_cast<int32_t>(g.vertices.size()) / 2;
  for (int32_t i = 0; i < columns; ++i) {
    g.uvs.push_back({float(i) / float(columns), 1});
    g.uvs.push_back({float(i) / float(columns), 0});
  }
  // Triangles 2j and 2j + 1 fill the quad between columns j and j + 1, and differ in their last
  // corner. Triangle 4 has j = 2 and gets 4, 7, 6, while triangle 5 gets 4, 7, 5. The last one,
  // 9999, reaches index 10001, so the strip needs 5,001 columns.
  for (size_t t = 0; t < g.triangles.size(); ++t) {
    const int32_t j = static_cast<int32_t>(t / 2);
    g.triangles[t].uv[0] = 2 * j;
    g.triangles[t].uv[1] = 2 * j + 3;
    g.triangles[t].uv[2] = t % 2 == 0 ? 2 * j + 2 : 2 * j + 1;
  }
  d->textureName = engine::EngineString::FromCString("strip");
  return d;
}

std::vector<uint8_t> StripBytes() {
  script::MeshDescriptor* d = StripRecord();
  // WriteBinary has to run before the release below. The bytes are a separate vector and outlive
  // the record.
  std::vector<uint8_t> bytes = engine::TaggedBytes([&](TaggedBinaryWriter& w) { d->WriteBinary(w); });
  engine::CountedObject::Release(d);
  return bytes;
}

void BM_MeshRecordRead(benchmark::State& state) {
  const std::vector<uint8_t> bytes = StripBytes();
  // One record takes every read, which keeps its creation and release out of the timed loop.
  script::MeshDescriptor* d = script::CreateMeshDescriptor();
  for (auto _ : state) {
    // A new stream and reader start each pass at the first byte again.
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(d->ReadBinary(reader));
    benchmark::DoNotOptimize(d->geometry.triangles.data());
  }
  state.counters["triangles"] = static_cast<double>(d->geometry.triangles.size());
  // The memcpy benchmark counts the same number of bytes per pass, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  engine::CountedObject::Release(d);
}

void BM_MeshRecordMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> bytes = StripBytes();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The elements mix zero and nonzero weights, set and unset names, and empty and one-point lists.
// Element 4 has weight 4, a name and no points. Element 9 has weight 0, no name and one point.
std::vector<engine::EffectListEntry> Entries() {
  std::vector<engine::EffectListEntry> list(10000);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].weight = (i % 3 == 0) ? 0.0f : float(i);
    list[i].orientation.direction = {0, 1, float(i)};
    if (i % 4 == 0) list[i].name = engine::EngineString::FromCString("entry");
    list[i].points.resize(i % 2);
  }
  return list;
}

void BM_ReflectedWrite(benchmark::State& state) {
  const auto list = Entries();
  const auto& type = engine::GetEffectListEntryType();
  size_t size = 0;
  for (auto _ : state) {
    MemoryStream out;
    TaggedBinaryWriter writer(out);
    engine::WriteReflectedArray(type, list, writer, nullptr);
    // The stream is new in each pass, so its position is the size of one written array and not a
    // running total.
    size = static_cast<size_t>(out.Position());
    benchmark::DoNotOptimize(out.Data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_ReflectedRead(benchmark::State& state) {
  const auto list = Entries();
  const auto& type = engine::GetEffectListEntryType();
  const std::vector<uint8_t> bytes = engine::TaggedBytes(
      [&](TaggedBinaryWriter& w) { engine::WriteReflectedArray(type, list, w, nullptr); });
  // The vector lives outside the loop, so from the second pass on each read meets the elements
  // left by the one before.
  std::vector<engine::EffectListEntry> read;
  for (auto _ : state) {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(engine::ReadReflectedArray(type, read, reader, nullptr));
  }
  state.counters["elements"] = static_cast<double>(read.size());
}

}  // namespace

BENCHMARK(BM_MeshRecordRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshRecordMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReflectedWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReflectedRead)->Unit(benchmark::kMicrosecond);
