// Session hot paths: one session message through the connection manager's
// id dispatch next to a direct virtual call of the same handler, which reads
// the message id as every handler does (the dispatch should stay within
// 2x), and one million int, float and string
// script values written by type next to the raw keyed 32-bit writes of the
// same stream (within 1.5x for ints and floats). Streams and buffers are set
// up before the timed loops.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"
#include "net/session/value_stream.h"

namespace {

using namespace engine;

constexpr int32_t kValueCount = 1000000;
constexpr FieldKey kKey = FieldKey::Make(0x874f43c3u);

class CountingHandler : public SlotHandler {
 public:
  uint64_t Attach(ConnectionHandle) override { return 1; }
  bool OnMessage(ConnectionHandle, BitReader* reader, uint64_t) override {
    int32_t id = 0;
    const bool read = reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id);
    benchmark::DoNotOptimize(id);
    count += read;
    return read;
  }
  void Detach(ConnectionHandle, uint64_t) override {}
  int64_t count = 0;
};

struct Session {
  Session() {
    manager.Start();
    manager.MessageIds().Acquire(0xa, 5);
    manager.MessageIds().Acquire(0xb, 5);
    SmallList8 set;
    set.FindOrAdd(0xa, &other);
    set.FindOrAdd(0xb, &handler);
    manager.SetDefaultHandlers(&set);
    manager.SetSlotState(0, 3, 0);
    BitWriter writer;
    writer.Init(1);
    BitBufferView view{message, sizeof(message)};
    writer.AttachBuffer(&view, 0, 0);
    writer.WriteInt32(kMessageIdKey, kMessageIdBits, 7);
  }
  ~Session() { manager.Stop(); }
  BitReader Reader() const {
    BitReader reader;
    reader.Init(1);
    ConstBitBufferView view{message, sizeof(message)};
    reader.AttachBuffer(&view, 0, 0);
    return reader;
  }

  NullSessionTransport transport;
  ConnectionManager manager{&transport};
  CountingHandler other, handler;
  uint8_t message[8] = {};
};

void BM_DispatchMessage(benchmark::State& state) {
  static Session session;
  for (auto _ : state) {
    BitReader reader = session.Reader();
    session.manager.ReceiveMessage(0, &reader);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchMessage);

void BM_DirectVirtualCall(benchmark::State& state) {
  static Session session;
  SlotHandler* handler = &session.handler;
  benchmark::DoNotOptimize(handler);
  for (auto _ : state) {
    BitReader reader = session.Reader();
    handler->OnMessage(session.manager.HandleOfIndex(0), &reader, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectVirtualCall);

std::vector<uint8_t>& ValueBuffer() {
  // A string value of 4 characters in hashed mode takes 81 bits.
  static std::vector<uint8_t> buffer(static_cast<size_t>(kValueCount) * 11 + 64, 0);
  return buffer;
}

BitWriter WriterOver(std::vector<uint8_t>& bytes, uint8_t mode) {
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  return writer;
}

void BM_RawInt32Fields(benchmark::State& state) {
  std::vector<uint8_t>& bytes = ValueBuffer();
  for (auto _ : state) {
    BitWriter writer = WriterOver(bytes, static_cast<uint8_t>(state.range(0)));
    for (int32_t i = 0; i < kValueCount; ++i) writer.WriteInt32(kKey, 32, i * 2654435761u);
    benchmark::DoNotOptimize(writer.cursorBit);
  }
  state.SetItemsProcessed(state.iterations() * kValueCount);
}
BENCHMARK(BM_RawInt32Fields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WriteValues(benchmark::State& state, const ScriptType& type, const ScriptValue& value) {
  std::vector<uint8_t>& bytes = ValueBuffer();
  for (auto _ : state) {
    BitWriter writer = WriterOver(bytes, static_cast<uint8_t>(state.range(0)));
    ValueStreamContext context;
    context.writer = &writer;
    for (int32_t i = 0; i < kValueCount; ++i) WriteScriptValue(kKey, type, value, &context);
    benchmark::DoNotOptimize(writer.cursorBit);
    if (writer.errorFlag) state.SkipWithError("the buffer was too small");
  }
  state.SetItemsProcessed(state.iterations() * kValueCount);
}

void BM_IntValues(benchmark::State& state) { WriteValues(state, ScriptType::Int(), ScriptValue::FromInt(-12345)); }
BENCHMARK(BM_IntValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_FloatValues(benchmark::State& state) {
  WriteValues(state, ScriptType::Float(), ScriptValue::FromFloat(1.5f));
}
BENCHMARK(BM_FloatValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_StringValues(benchmark::State& state) {
  WriteValues(state, ScriptType::String(), ScriptValue::FromString("name"));
}
BENCHMARK(BM_StringValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
