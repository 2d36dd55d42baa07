// Datagram paths on 1,200-byte payloads. The dictionary codec beside the
// same LZ4 calls made directly (goal: within 1.25x), and receive, decode,
// queue and dequeue through the receive queue beside a bare receive loop on
// the same loopback socket (goal: at least 80% of its rate). Sending is not
// timed: each batch of 64 datagrams is sent first, then received.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "net/transport/datagram_link.h"
#include "net/transport/datagram_queue.h"
#include "net/transport/payload_codecs.h"

namespace {

using namespace engine;

constexpr int32_t kPayload = 1200;
constexpr int32_t kBatch = 64;

std::vector<uint8_t> Dictionary() {
  std::vector<uint8_t> d(16384);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>("position rotation velocity "[i % 27]);
  return d;
}

std::vector<uint8_t> Payload() {
  std::vector<uint8_t> p(kPayload);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i % 9 == 0) ? i : "velocity "[i % 9]);
  return p;
}

void BM_DictionaryCodec(benchmark::State& state) {
  const std::vector<uint8_t> dictionary = Dictionary(), payload = Payload();
  DictionaryCodec* codec = DictionaryCodec::Create("");
  codec->SetDictionary(dictionary.data(), static_cast<int32_t>(dictionary.size()));
  std::vector<uint8_t> out(4096);
  int32_t size = 0;
  for (auto _ : state) {
    codec->Compress(payload.data(), kPayload, out.data(), 4096, &size);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
  state.counters["compressed"] = size;
  codec->Release();
}
BENCHMARK(BM_DictionaryCodec);

void BM_DirectLz4(benchmark::State& state) {
  const std::vector<uint8_t> payload = Payload();
  std::vector<uint8_t> buffer(131072);
  const std::vector<uint8_t> dictionary = Dictionary();
  std::memcpy(buffer.data(), dictionary.data(), dictionary.size());
  LZ4_stream_t* loaded = LZ4_createStream();
  LZ4_stream_t* working = LZ4_createStream();
  LZ4_loadDict(loaded, reinterpret_cast<const char*>(buffer.data()), static_cast<int>(dictionary.size()));
  uint8_t* staging = buffer.data() + dictionary.size();
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    std::memcpy(staging, payload.data(), kPayload);
    std::memcpy(working, loaded, sizeof(LZ4_stream_t));
    benchmark::DoNotOptimize(LZ4_compress_fast_continue(working, reinterpret_cast<const char*>(staging),
                                                        reinterpret_cast<char*>(out.data() + 2), kPayload, 4094, 1));
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
  LZ4_freeStream(loaded);
  LZ4_freeStream(working);
}
BENCHMARK(BM_DirectLz4);

struct Pair {
  std::unique_ptr<DatagramLink> sender{DatagramLink::Create(EndpointKind::Ipv4)};
  DatagramLink* receiver = DatagramLink::Create(EndpointKind::Ipv4);
  NetEndpoint to;
  Pair() {
    SetNetworkModuleUp(true);
    NetEndpoint any;
    any.kind = EndpointKind::Ipv4;
    any.ipv4 = 0x7f000001u;
    sender->Bind(any);
    receiver->Bind(any);
    receiver->SetBlocking(false);
    receiver->GetLocalAddress(&to);
  }
  void SendBatch(const uint8_t* frame, int32_t size) {
    for (int32_t i = 0; i < kBatch; ++i) sender->SendTo(frame, size, to);
  }
};

template <class Receive>
void RunReceive(benchmark::State& state, Pair& pair, const uint8_t* frame, int32_t size, Receive receive) {
  int64_t got = 0;
  for (auto _ : state) {
    pair.SendBatch(frame, size);
    const auto start = std::chrono::steady_clock::now();
    got += receive();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(got);
}

void BM_BareReceive(benchmark::State& state) {
  Pair pair;
  std::vector<uint8_t> frame(kPayload + 2, 7);
  frame[0] = 0x52;
  frame[1] = 0x1F;
  uint8_t buffer[2048];
  RunReceive(state, pair, frame.data(), static_cast<int32_t>(frame.size()), [&] {
    int64_t n = 0;
    NetEndpoint from;
    while (pair.receiver->ReceiveFrom(buffer, sizeof buffer, &from) > 0) ++n;
    return n;
  });
  delete pair.receiver;
}
BENCHMARK(BM_BareReceive)->UseManualTime();

void BM_QueueReceive(benchmark::State& state) {
  Pair pair;
  DatagramQueue queue;
  queue.Reset();
  queue.Register(pair.receiver);
  std::vector<uint8_t> payload = Payload(), frame(2048);
  const int32_t size = queue.EncodeFrame(payload.data(), kPayload, frame.data(), 2048);
  uint8_t buffer[2048];
  RunReceive(state, pair, frame.data(), size, [&] {
    int64_t n = 0;
    queue.Pump(false);
    NetEndpoint from;
    int32_t time = 0;
    while (queue.Dequeue(0, buffer, sizeof buffer, &from, &time) > 0) ++n;
    return n;
  });
}
BENCHMARK(BM_QueueReceive)->UseManualTime();

}  // namespace
