// Session hot paths: one session message through the connection manager's
// id dispatch next to a direct virtual call of the same handler, which reads
// the message id as every handler does (the dispatch should stay within
// 2x), and one million int, float and string
// script values written by type next to the raw keyed 32-bit writes of the
// same stream (within 1.5x for ints and floats). Streams and buffers are set
// up before the timed loops.
//
// Also a three-argument remote call of the session component written, read
// and run on the receiving replica's script object: at most 1 us per call,
// and no heap allocation but the one of the read call's argument values
// (the allocations per call are reported as a counter).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/heap_counter.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/connection_manager.h"
#include "net/session/null_session_transport.h"
#include "net/session/path_text.h"
#include "net/session/replica_core.h"
#include "net/session/value_stream.h"
#include "net/support/class_table_channel.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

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
    writer.WriteInt32(kMessageKindKey, kMessageKindBits, 0);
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

// A host's replica core whose script object's class is a call target with
// a method of three int arguments that the stand-in VM runs.
struct CallSession {
  CallSession() {
    // Call traces (level 1) are off, as outside a debugging session.
    SetStandardErrorLogging(false);
    SetLogLevelLimit(2);
    SetScriptEnvironment(&environment);
    target = environment.BuildClass("Ping");
    platform::MemberInfo& method =
        platform::LayoutOf(target.Get())->AddMember("ping", platform::MethodMember, ScriptType::Void());
    method.AddAttribute(net_attributes::RemoteMethod);
    for (const char* p : {"a", "b", "c"}) method.parameters.push_back({EngineString(p), ScriptType::Int()});
    platform::ScriptVm::DeclareMember(target->Scope(), NameHash("ping"), nullptr);
    vm.ImplementMember(target->Scope(), NameHash("ping"),
                       [this](platform::ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         for (int32_t i = 0; i < argc; ++i) sum += argv[i].AsInt();
                         return true;
                       });
    vm.CreateObject(vm.ObjectAllocator(), target, &owner);
    manager.Start();
    core.Init(owner, &manager, true);
    core.NetPeer().SetCallTarget(target, 3);
    call.target = ClassOrObjectRef::FromClass(target);
    call.path.Push(static_cast<uint32_t>(platform::LayoutOf(target.Get())->FindMember("ping")) * 2);
    for (int32_t k = 1; k <= 3; ++k) call.arguments.push_back(ScriptValue::FromInt(k));
  }
  ~CallSession() {
    core.Release();
    ClassTableChannel::Destroy();
    manager.Stop();
  }

  platform::ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef target;
  ScriptRef owner;
  NullSessionTransport transport;
  ConnectionManager manager{&transport};
  ReplicaCore core;
  RpcCall call;
  uint8_t buffer[256] = {};
  int64_t sum = 0;
};

void BM_RemoteCallWriteReadRun(benchmark::State& state) {
  static CallSession session;
  const ConnectionHandle sender = MakeConnectionHandle(1, 0);
  int64_t calls = 0;
  int64_t before = 0;
  for (auto _ : state) {
    if (calls == 1) before = HeapAllocationCount();  // after the first call's one-time set-up
    BitWriter writer;
    writer.Init(1);
    BitBufferView out{session.buffer, sizeof(session.buffer)};
    writer.AttachBuffer(&out, 0, 0);
    session.core.NetPeer().WriteRemoteCall(0, 3, session.call, &writer);
    BitReader reader;
    reader.Init(1);
    ConstBitBufferView in{session.buffer, sizeof(session.buffer)};
    reader.AttachBuffer(&in, 0, writer.BitsWritten());
    if (!session.core.NetPeer().ReceiveRemoteCall(sender, &reader)) state.SkipWithError("the call was refused");
    // The stand-in VM records every call it runs; its records are reused.
    if ((++calls & 4095) == 0) session.vm.ClearRecords();
  }
  benchmark::DoNotOptimize(session.sum);
  state.SetItemsProcessed(state.iterations());
  if (calls > 1) {
    state.counters["allocs_per_call"] =
        static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(calls - 1);
  }
}
BENCHMARK(BM_RemoteCallWriteReadRun);


}  // namespace
