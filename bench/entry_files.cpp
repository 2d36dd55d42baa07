// Stored entries: encode and decode of a 64 KiB entry next to zlib's own
// compress2 and uncompress at level 1 on the same bytes, timed in one run;
// the program prints both ratios at the end (ours / zlib's). Beside them,
// an item tracker's update of 10,000 items, which should allocate nothing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/heap_counter.h"
#include "services/documents/entry_blob.h"
#include "services/documents/item_tracker.h"
#include "platform/online/online_platform.h"

namespace {

constexpr size_t kEntryBytes = 64 * 1024;

// Text-like bytes that compress about as saved game state does.
std::vector<uint8_t> MakeEntry() {
  // A fixed seed gives the same bytes on every run. The 32-bit product wraps by design, and the
  // top byte picks one of 15 characters, so the literal's closing zero is never chosen. The first
  // step turns 12345 into 87628868, whose top byte is 5, which gives 'f'.
  std::vector<uint8_t> bytes(kEntryBytes);
  uint32_t seed = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>("abcdefgh:0123 \n"[(seed >> 24) % 15]);
  }
  return bytes;
}

// Built on the first call and then shared, so both encoders compress the same bytes.
const std::vector<uint8_t>& Entry() {
  static const std::vector<uint8_t> entry = MakeEntry();
  return entry;
}

void EncodeOurs(engine::EngineArray& out) {
  engine::EncodeEntryBlob("profile", Entry().data(), Entry().size(), &out);
}
void EncodeZlib(std::vector<uint8_t>& out) {
  // compress2 takes the buffer's capacity in `size` and replaces it with the compressed length, so
  // it is set again on every call. The vector itself keeps its full size.
  uLongf size = out.size();
  compress2(out.data(), &size, Entry().data(), Entry().size(), 1);
  benchmark::DoNotOptimize(size);
}

void EncodeEntry(benchmark::State& state) {
  engine::EngineArray out;
  for (auto _ : state) {
    EncodeOurs(out);
    benchmark::DoNotOptimize(out.items);
  }
  // The array is reused by every iteration and released by hand after the last one.
  out.Free();
  // The encode and decode benchmarks all count the 64 KiB of plain bytes, not the compressed size,
  // so their throughputs can be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(EncodeEntry);

void ZlibCompress2(benchmark::State& state) {
  std::vector<uint8_t> out(compressBound(kEntryBytes));
  for (auto _ : state) EncodeZlib(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(ZlibCompress2);

// The input of both decoders, made from the same entry: one blob from the engine's encoder, one
// from zlib at level 1.
struct Encoded {
  engine::EngineArray ours;
  std::vector<uint8_t> zlib;
  Encoded() {
    EncodeOurs(ours);
    zlib.resize(compressBound(kEntryBytes));
    uLongf size = zlib.size();
    compress2(zlib.data(), &size, Entry().data(), Entry().size(), 1);
    // Cut to the length compress2 reported, because DecodeZlib passes the vector's size as the
    // length of the compressed data.
    zlib.resize(size);
  }
};
const Encoded& Blobs() {
  static const Encoded blobs;
  return blobs;
}

void DecodeOurs(engine::EngineArray& out) {
  engine::DecodeEntryBlob("profile", static_cast<const uint8_t*>(Blobs().ours.items),
                          static_cast<size_t>(Blobs().ours.count), &out);
}
// `out` must have room for the whole decoded entry, 65536 bytes. As in EncodeZlib, `size` goes in
// as capacity and comes back as the length written.
void DecodeZlib(std::vector<uint8_t>& out) {
  uLongf size = out.size();
  uncompress(out.data(), &size, Blobs().zlib.data(), Blobs().zlib.size());
  benchmark::DoNotOptimize(size);
}

void DecodeEntry(benchmark::State& state) {
  engine::EngineArray out;
  for (auto _ : state) {
    DecodeOurs(out);
    benchmark::DoNotOptimize(out.items);
  }
  out.Free();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(DecodeEntry);

void ZlibUncompress(benchmark::State& state) {
  std::vector<uint8_t> out(engine::MaxDecodedEntryBytes);
  for (auto _ : state) DecodeZlib(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntryBytes));
}
BENCHMARK(ZlibUncompress);

// Every item found by the records, then gone: each round notifies
// (0, 1), (1, 2), (2, 1) and (1, 0) for every item.
void TrackerUpdate(benchmark::State& state) {
  constexpr int32_t kItems = 10000;
  // Builds a JSON array of 10,000 objects such as {"key":"k0","name":"item 0"}.
  std::string text = "[";
  for (int32_t i = 0; i < kItems; ++i) {
    if (i > 0) text += ',';
    text += "{\"key\":\"k" + std::to_string(i) + "\",\"name\":\"item " + std::to_string(i) + "\"}";
  }
  text += ']';
  // Declared after `text` and before the tracker: locals are destroyed in reverse order, so the
  // tracker goes before the catalog it was started with, and the catalog before the text it was
  // parsed from.
  engine::MemberDocument catalog;
  engine::MemberDocument::ParseView(text, catalog);
  // Switched off before the tracker starts and on again at the end. The setting is not local to
  // this function, so leaving it off would reach whatever runs later.
  engine::platform::SetServiceAvailable(false);
  engine::ItemTracker tracker("bench");
  tracker.Start(&catalog);
  int64_t notified = 0;
  tracker.AddSubscriber().push_back([&notified](std::string_view, int32_t, int32_t) { ++notified; });
  // Taken after parsing, Start and the subscription, so only the update rounds are counted. The
  // counter is the total over all rounds, not an average.
  const int64_t before = HeapAllocationCount();
  for (auto _ : state) {
    // Every item is marked before the second pass clears any. With four notifications per item, a
    // round should report 40,000.
    for (engine::TrackedItem& item : tracker.MutableItems()) {
      item.sourceFlags = engine::ItemInRecords;
      tracker.UpdateItem(item);
    }
    for (engine::TrackedItem& item : tracker.MutableItems()) {
      item.sourceFlags = 0;
      tracker.UpdateItem(item);
    }
  }
  state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - before);
  state.counters["notified_per_round"] = static_cast<double>(notified) / static_cast<double>(state.iterations());
  engine::platform::SetServiceAvailable(true);
}
BENCHMARK(TrackerUpdate);

// Returns the total seconds for all rounds, not the time of one; in a ratio of two calls with
// equal rounds the count cancels out.
template <class F>
double SecondsFor(int rounds, F&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times each side over 300 rounds, apart from the registered benchmarks. A ratio below 1 means the
// engine's code was faster: 0.03 s against 0.06 s prints 0.500. `ours` is reused as the decode
// output, which is fine because the decoders read from Blobs().
void PrintRatios() {
  constexpr int kRounds = 300;
  engine::EngineArray ours;
  std::vector<uint8_t> zlib(engine::MaxDecodedEntryBytes);
  const double encodeRatio = SecondsFor(kRounds, [&] { EncodeOurs(ours); }) /
                             SecondsFor(kRounds, [&] { EncodeZlib(zlib); });
  const double decodeRatio = SecondsFor(kRounds, [&] { DecodeOurs(ours); }) /
                             SecondsFor(kRounds, [&] { DecodeZlib(zlib); });
  ours.Free();
  std::printf("entry encode / compress2: %.3f, entry decode / uncompress: %.3f\n", encodeRatio, decodeRatio);
}

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the ratios can be printed after the
// benchmarks have run. They are measured and printed whichever benchmarks the command line
// selects.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
