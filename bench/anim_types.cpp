// The reflected array serializer on a string array: 100,000 names of 6 to
// 20 characters written to the tagged binary stream and read back into an
// array that held them before (a level's names reloaded). The peer copies
// the same characters with memcpy into one buffer and back out into the
// strings' own storage, the least any store and load of them costs. The
// last benchmark runs both in one loop and prints their ratio (target:
// within 4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "anim/array_stream.h"
#include "engine/stream.h"

namespace {

using namespace engine;

constexpr int32_t kStrings = 100000;
constexpr uint32_t kStringWord = 0x8000018u;

struct Names {
  EngineArray array;
  int64_t characters = 0;

  Names() {
    array.Reserve(kStrings, kStringWord);
    char text[32];
    for (int32_t i = 0; i < kStrings; ++i) {
      const int length = 6 + (i * 7) % 15;
      for (int k = 0; k < length; ++k) text[k] = static_cast<char>('a' + (i + k * 3) % 26);
      ::new (array.Grow(kStringWord)) EngineString(std::string_view(text, static_cast<size_t>(length)));
      characters += length;
    }
  }
  ~Names() {
    for (int32_t i = 0; i < array.count; ++i) ArrayAt<EngineString>(array, i).~EngineString();
    array.Free(kStringWord);
  }
};

struct Serializer {
  Names source;
  Names target;
  MemoryStream stream;

  bool Run() {
    stream.Clear();
    TaggedBinaryWriter writer(stream);
    GetStringArrayStreamDesc()->WriteArray(&source.array, writer, nullptr);
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    return GetStringArrayStreamDesc()->ReadArray(&target.array, reader, nullptr);
  }
};

struct MemcpyPeer {
  Names source;
  Names target;
  std::vector<char> buffer;

  MemcpyPeer() : buffer(static_cast<size_t>(source.characters)) {}
  void Run() {
    char* out = buffer.data();
    for (int32_t i = 0; i < kStrings; ++i) {
      const EngineString& s = ArrayAt<EngineString>(source.array, i);
      std::memcpy(out, s.CStr(), s.Length());
      out += s.Length();
    }
    const char* in = buffer.data();
    for (int32_t i = 0; i < kStrings; ++i) {
      EngineString& s = ArrayAt<EngineString>(target.array, i);
      std::memcpy(const_cast<char*>(s.CStr()), in, s.Length());
      in += s.Length();
    }
    benchmark::DoNotOptimize(buffer.data());
  }
};

void BM_StringArrayWriteRead(benchmark::State& state) {
  Serializer serializer;
  for (auto _ : state) {
    if (!serializer.Run()) state.SkipWithError("the array did not read back");
  }
  state.SetItemsProcessed(state.iterations() * kStrings);
  state.SetBytesProcessed(state.iterations() * serializer.source.characters);
}
BENCHMARK(BM_StringArrayWriteRead)->Unit(benchmark::kMillisecond);

void BM_MemcpyPeer(benchmark::State& state) {
  MemcpyPeer peer;
  for (auto _ : state) peer.Run();
  state.SetItemsProcessed(state.iterations() * kStrings);
  state.SetBytesProcessed(state.iterations() * peer.source.characters);
}
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond);

// Both in turn within each iteration, so load on the machine falls on both
// alike; `ratio` is serializer time over peer time.
void BM_SerializerVersusMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Serializer serializer;
  MemcpyPeer peer;
  serializer.Run();
  peer.Run();
  double serializerSeconds = 0.0;
  double peerSeconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point a = Clock::now();
    serializer.Run();
    const Clock::time_point b = Clock::now();
    peer.Run();
    const Clock::time_point c = Clock::now();
    serializerSeconds += std::chrono::duration<double>(b - a).count();
    peerSeconds += std::chrono::duration<double>(c - b).count();
  }
  state.counters["ratio"] = peerSeconds > 0.0 ? serializerSeconds / peerSeconds : 0.0;
}
BENCHMARK(BM_SerializerVersusMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
