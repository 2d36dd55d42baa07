// Recording playback against protobuf's own parse of the same batches.
//
// BM_ParseBatches:    ParseFromArray of 200 serialized batches (the floor).
// BM_PlayBatches:     the same batches read from the recording's stream,
//                     parsed and played into an object table (create,
//                     five field updates, an update, destroy per batch).
// BM_PlayOverParse:   both in one run; counter play_over_parse is the
//                     ratio (target: at most 2).
// BM_ValueCodecs:     a round of the float and flag value codecs;
//                     counter allocs is the allocations per round (target 0).
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/recording_messages.h"
#include "net/support/net_object_registry.h"
#include "net/support/script/net_value_codecs.h"
#include "net/transport/transport_settings.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/value_serializers.h"

namespace engine {
namespace {

// Both the number of batches recorded and the items counted per iteration, so the per-item rates
// of the parse and playback runs can be compared directly.
constexpr int32_t kBatches = 200;
// Written into each creation payload and registered by Player under the same value, which ties the
// recorded objects to ValueFactory.
constexpr uint32_t kType = 0x7e57c0deu;
constexpr FieldKey kTypeKey = FieldKey::Make(0x9f5323e0u);
constexpr FieldKey kBodyKey = FieldKey::Make(0x83a4a828u);
constexpr FieldKey kValueKey = FieldKey::Make(0x2d1f0a11u);

// Runs the callback on a zeroed 64-byte scratch buffer, then has the message copy the result,
// since the buffer dies on return. The callback's fields must fit in 512 bits.
template <class Write>
BitPayload Payload(Write write) {
  std::vector<uint8_t> bytes(64, 0);
  BitWriter w;
  w.Init(ConfiguredTagMode());
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  w.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  write(&w);
  BitPayload payload;
  payload.set_data(bytes.data(), static_cast<size_t>(w.BytesWritten()));
  // The exact bit count goes beside the bytes because the last byte may be only partly used.
  payload.set_bitcount(static_cast<uint32_t>(w.BitsWritten()));
  return payload;
}

// Decodes one 32-bit value per callback and keeps no state per object, so playback time is mostly
// stream reading, parsing and table work.
class ValueFactory : public NetObjectFactory {
 public:
  void* Create(BitReader* payload, uint32_t) override {
    payload->ReadInt32B(kValueKey, 32, &value);
    // The factory itself stands in for every object: creation allocates nothing, and Destroy has
    // nothing to release.
    return this;
  }
  void ReadField(BitReader* payload, uint32_t, int32_t, void*) override { payload->ReadInt32B(kValueKey, 32, &value); }
  void ReadUpdate(BitReader* payload, uint32_t, uint32_t, void*) override { payload->ReadInt32B(kValueKey, 32, &value); }
  void Destroy(uint32_t, void*) override {}
  uint32_t value = 0;
};

// The same batches twice: bare for ParseAll, and framed with lengths in one byte string for
// playback.
struct Recording {
  std::vector<std::string> batches;  // serialized
  std::string file;
};

// Built on the first call and shared by every benchmark afterwards. The stream is a 2-byte header
// length, the header, then a 4-byte length before each batch.
const Recording& TheRecording() {
  static const Recording recording = [] {
    ProtoMessages::InitDefaults();
    Recording r;
    const std::string header = RecordingHeader().SerializeAsString();
    // Low byte first: a header of 300 bytes (0x12c) would be stored as 2c 01.
    r.file.push_back(static_cast<char>(header.size() & 0xff));
    r.file.push_back(static_cast<char>(header.size() >> 8));
    r.file += header;
    for (int32_t b = 0; b < kBatches; ++b) {
      RecordedFrame frame;
      frame.set_timems(static_cast<uint32_t>(100 + b * 50));
      // The sum is taken before the OR. Batch 0 gives 1 | 8192 = 8193 and batch 199 gives 200 |
      // 8192 = 8392. The low part is at most 8000, so it never reaches bit 13.
      const uint32_t handle = static_cast<uint32_t>(b % 8000 + 1) | 1u << 13;
      RecordedCommand* c = frame.add_commands();
      c->set_kind(recording::ObjectCreated);
      c->mutable_objectcreated()->set_objectid(handle);
      *c->mutable_objectcreated()->mutable_payload() = Payload([&](BitWriter* w) {
        // The order matters: type hash, tag, then value. ValueFactory::Create reads only the
        // value, so the reader must already be past the first two.
        w->WriteNameHash(kTypeKey, kType);
        w->WriteTag(kBodyKey, 8);
        w->WriteInt32B(kValueKey, 32, static_cast<uint32_t>(b));
      });
      for (uint32_t f = 0; f < 5; ++f) {
        c = frame.add_commands();
        c->set_kind(recording::ObjectState);
        c->mutable_objectstate()->set_objectid(handle);
        c->mutable_objectstate()->set_partindex(f);
        *c->mutable_objectstate()->mutable_payload() =
            Payload([&](BitWriter* w) { w->WriteInt32B(kValueKey, 32, f); });
      }
      c = frame.add_commands();
      c->set_kind(recording::ObjectEvent);
      c->mutable_objectevent()->set_objectid(handle);
      c->mutable_objectevent()->set_eventtag(3);
      *c->mutable_objectevent()->mutable_payload() = Payload([&](BitWriter* w) { w->WriteInt32B(kValueKey, 32, 9); });
      c = frame.add_commands();
      c->set_kind(recording::ObjectRemoved);
      c->mutable_objectremoved()->set_objectid(handle);
      std::string bytes = frame.SerializeAsString();
      const uint32_t size = static_cast<uint32_t>(bytes.size());
      // Low byte first again: a batch of 0x123 bytes is preceded by 23 01 00 00.
      for (int i = 0; i < 4; ++i) r.file.push_back(static_cast<char>(size >> (8 * i) & 0xff));
      r.file += bytes;
      // The move comes last, as the length and the copy into the file still need the bytes.
      r.batches.push_back(std::move(bytes));
    }
    // A zero length where the next batch's would stand closes the stream.
    r.file.append(4, '\0');
    return r;
  }();
  return recording;
}

// Each batch holds 8 commands (one creation, five states, one event, one removal), so a pass
// returns 1,600. Reusing one frame lets protobuf keep the memory of earlier parses.
int64_t ParseAll(RecordedFrame* frame) {
  int64_t commands = 0;
  for (const std::string& bytes : TheRecording().batches) {
    frame->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
    commands += frame->commands_size();
  }
  return commands;
}

// A table that plays the whole recording once per call.
struct Player {
  Player() {
    NetTypeRecord type;
    type.typeHash = kType;
    type.factory = &factory;
    registry->RegisterType(type);
  }
  int32_t PlayAll() {
    const Recording& r = TheRecording();
    // Each call starts again from a new stream over the static recording, while the type
    // registered in the constructor is not registered again. This set-up is part of the measured
    // playback time.
    registry->Init(std::make_shared<MemoryStream>(r.file.data(), r.file.size()), nullptr, nullptr, nullptr);
    while (!registry->PlaybackEnded()) registry->PlaybackStep();
    return registry->BatchesPlayed();
  }
  // Declared before the registry, and so destroyed after it, because the registered type points at
  // this factory.
  ValueFactory factory;
  std::unique_ptr<NetObjectRegistry> registry = std::make_unique<NetObjectRegistry>();
};

void BM_ParseBatches(benchmark::State& state) {
  RecordedFrame frame;
  for (auto _ : state) benchmark::DoNotOptimize(ParseAll(&frame));
  state.SetItemsProcessed(state.iterations() * kBatches);
}
BENCHMARK(BM_ParseBatches);

void BM_PlayBatches(benchmark::State& state) {
  Player player;
  for (auto _ : state) benchmark::DoNotOptimize(player.PlayAll());
  state.SetItemsProcessed(state.iterations() * kBatches);
}
BENCHMARK(BM_PlayBatches);

void BM_PlayOverParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  RecordedFrame frame;
  Player player;
  double parse = 0, play = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    benchmark::DoNotOptimize(ParseAll(&frame));
    // One reading ends the parse and starts the playback, leaving no gap between the two
    // intervals.
    const auto b = Clock::now();
    benchmark::DoNotOptimize(player.PlayAll());
    const auto c = Clock::now();
    parse += std::chrono::duration<double>(b - a).count();
    play += std::chrono::duration<double>(c - b).count();
  }
  // A ratio of the summed times, not a mean of per-iteration ratios: 2 ms of parsing and 3 ms of
  // playing give 1.5.
  state.counters["play_over_parse"] = parse > 0 ? play / parse : 0.0;
}
BENCHMARK(BM_PlayOverParse);

// Registers the script's members on a new class before creating an object of it, and returns the
// reference that holds the object.
template <class Script>
ScriptRef Make(platform::ScriptVm* vm, const char* name) {
  ClassRef made = vm->CreateClass(name);
  Script::Register(made.Get());
  ScriptRef out;
  vm->CreateObject(vm->ObjectAllocator(), made, &out);
  return out;
}

void BM_ValueCodecs(benchmark::State& state) {
  using namespace net_script;
  platform::ScriptVm vm;
  ScriptRef range = Make<FloatRecord3Script>(&vm, "Range");
  *FloatRecord3Script::NativeOf(range.Get()) = {0.0f, 10.0f, 0.5f};
  ScriptRef sent = Make<SentFloatScript>(&vm, "Sent");
  // Both value objects share the one range object, so the two codecs work with the same settings.
  SentFloatScript::NativeOf(sent.Get())->settings = range;
  SentFloatScript::NativeOf(sent.Get())->value = 3.5f;
  ScriptRef ranged = Make<ReceivedFloatScript>(&vm, "Ranged");
  ReceivedFloatScript::NativeOf(ranged.Get())->settings = range;
  std::vector<uint8_t> bytes(64, 0);
  LocalSnapshotContext context;
  ValueSerializer serializer;
  int64_t allocations = 0;
  for (auto _ : state) {
    // Counted inside the loop, so the objects, the buffer and the serializer made above stay out
    // of the figure.
    const int64_t before = HeapAllocationCount();
    BitWriter writer;
    writer.Init(1);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, 0);
    writer.context = &context;
    bool ok = WriteNotifyingFloatValue(&writer, ScriptValue::FromObject(sent.Get()), serializer);
    // The call stands left of the && so that it runs even after an earlier failure; the reads
    // below rely on the same order.
    ok = WriteRangedFloatValue(&writer, ScriptValue::FromObject(ranged.Get()), serializer) && ok;
    BitReader reader;
    reader.Init(1);
    ConstBitBufferView in{bytes.data(), static_cast<int32_t>(bytes.size())};
    // The reader gets the writer's final bit position, which keeps it to what this round wrote.
    // Its mode must match the writer's.
    reader.AttachBuffer(&in, 0, writer.cursorBit);
    reader.context = &context;
    ScriptValue first = ScriptValue::FromObject(sent.Get());
    ScriptValue second = ScriptValue::FromObject(ranged.Get());
    ok = ReadNotifyingFloatValue(&reader, &first, serializer) && ok;
    ok = ReadRangedFloatValue(&reader, &second, serializer) && ok;
    allocations += HeapAllocationCount() - before;
    if (!ok) {
      state.SkipWithError("a codec failed");
      // SkipWithError does not leave a range-based loop by itself.
      break;
    }
  }
  state.counters["allocs"] = state.iterations() > 0 ? static_cast<double>(allocations) / state.iterations() : 0.0;
}
BENCHMARK(BM_ValueCodecs);

}  // namespace
}  // namespace engine
