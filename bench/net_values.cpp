// Values of the replication stream and the session recording:
//   - a look-at transform node with two fixed children and an effect value,
//     written and read back; the counter reports the heap allocations of
//     writing (goal: none) per pass;
//   - a frame of 1,000 object-state commands recorded into a memory stream
//     beside protobuf's own SerializeToArray of the same frame, in one run;
//     the counter reports the time ratio recorder / protobuf (goal: at most 2).
#include <benchmark/benchmark.h>

#include "heap_counter.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/entity/attachment_script.h"
#include "core/entity/relative_attachments.h"
#include "core/entity/transform_link.h"
#include "engine/script/script_environment.h"
#include "net/replication/effect_value_stream.h"
#include "net/replication/transform_node_stream.h"
#include "net/session/recording_stream.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

// The two writes alone lie between the allocation counts, so whatever reading back allocates stays
// out of the counter. Both values share one bit buffer and are read in the order they were
// written.
void BM_NodeAndEffectValue(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The environment is a local, so the one installed before is kept and put back at the end;
  // otherwise the installed pointer would outlive its object.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  {
    ClassRef nodeClass = vm.CreateClass("NodeAttachment");
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    nodeClass->SetCallbacks(&partSize, nullptr, nullptr);
    NodeAttachmentClassSlot().Assign(nodeClass.Get());
    ScriptRef eye;
    ScriptRef focus;
    ScriptRef look;
    NewNodeAttachmentObject(AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({1, 2, 3}))).Get(), &eye);
    NewNodeAttachmentObject(AttachmentRef::Adopt(NewFixedAttachment(Matrix4::Translation({4, 5, 6}))).Get(), &focus);
    NewNodeAttachmentObject(AttachmentRef::Adopt(NewLookAtAttachment(eye.Get(), focus.Get())).Get(), &look);
    ScriptRef received;
    NewEmptyNodeAttachmentObject(&received);
    EffectValue value;
    value.placement.first = {1, 2, 3};
    value.placement.optional = 0.5f;
    EffectValue back;
    std::vector<uint8_t> bytes(4096);
    int64_t writeAllocations = 0;
    int64_t passes = 0;
    for (auto _ : state) {
      BitWriter writer;
      writer.Init(1);
      BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
      writer.AttachBuffer(&view, 0, 0);
      const int64_t before = HeapAllocationCount();
      const bool wrote = WriteNodeValue(&writer, *TransformLink::Of(look)) && WriteEffectValue(&writer, value);
      writeAllocations += HeapAllocationCount() - before;
      BitReader reader;
      reader.Init(1);
      ConstBitBufferView in{bytes.data(), static_cast<int32_t>(bytes.size())};
      // The limit is the bit count this pass wrote, not the 4,096 bytes of the buffer.
      reader.AttachBuffer(&in, 0, writer.BitsWritten());
      const bool read = ReadNodeValue(&reader, TransformLink::Of(received)) && ReadEffectValue(&reader, &back);
      if (!wrote || !read) state.SkipWithError("a value did not travel");
      benchmark::DoNotOptimize(back.valueA);
      ++passes;
    }
    // The cast comes before the division, so fractions survive: 5 allocations in 10 passes report
    // 0.5.
    state.counters["write_allocs_per_pass"] = passes > 0 ? static_cast<double>(writeAllocations) / passes : 0;
    // The slot is shared while vm is a local, so its class reference has to go before vm does. The
    // script references of this scope are dropped at the closing brace, with the environment still
    // installed.
    NodeAttachmentClassSlot().Release();
  }
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_NodeAndEffectValue);

constexpr int32_t kCommands = 1000;

// Each pass is timed by hand in two halves: start to mid is the recorder, mid to end is protobuf
// building, sizing and serializing. The benchmark's own time and item rate cover both together.
void BM_RecordedFrame(benchmark::State& state) {
  const uint8_t bits[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Recorder recorder;
  MemoryStream stream;
  recorder.OpenStream(&stream, "bench");
  recorder.WriteHeader();
  // Kept across passes with out: Clear and resize hold on to memory already obtained, so later
  // passes can reuse it.
  RecordedFrame frame;
  std::vector<uint8_t> out;
  double recordSeconds = 0;
  double protobufSeconds = 0;
  for (auto _ : state) {
    // Also drops the header written before the loop, so ByteSize below measures one frame alone.
    stream.Clear();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kCommands; ++i) {
      // From bit 3 to bit 61 is 58 bits, the count the protobuf half sets by hand; 58 bits round
      // up to the 8 bytes passed to set_data.
      BitSpan span{bits, 8, 3, 61};
      recorder.AddObjectState(static_cast<uint32_t>(i), static_cast<uint32_t>(i % 64), &span);
    }
    recorder.WriteFrame(1, 50, 0.05f);
    const auto mid = std::chrono::steady_clock::now();
    // The same frame through the generated code alone.
    frame.Clear();
    for (int32_t i = 0; i < kCommands; ++i) {
      RecordedCommand* command = frame.add_commands();
      command->set_kind(recording::ObjectState);
      ObjectStateCommand* body = command->mutable_objectstate();
      body->set_objectid(static_cast<uint32_t>(i));
      body->set_partindex(static_cast<uint32_t>(i % 64));
      BitPayload* payload = body->mutable_payload();
      payload->set_bitcount(58);
      payload->set_data(reinterpret_cast<const char*>(bits), 8);
    }
    frame.set_timems(50);
    frame.set_framevalue(0.05f);
    out.resize(frame.ByteSizeLong());
    frame.SerializeToArray(out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
    const auto end = std::chrono::steady_clock::now();
    recordSeconds += std::chrono::duration<double>(mid - start).count();
    protobufSeconds += std::chrono::duration<double>(end - mid).count();
    // The recorder's stream must hold exactly 4 bytes more than the bare message. This compares
    // sizes, not contents, and guards the ratio against halves that encode different amounts.
    if (stream.ByteSize() != out.size() + 4) state.SkipWithError("the frames differ");
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
  state.counters["recorder_over_protobuf"] = protobufSeconds > 0 ? recordSeconds / protobufSeconds : 0;
  recorder.SetFrameStamp(-1);
  recorder.Close();
}
BENCHMARK(BM_RecordedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
