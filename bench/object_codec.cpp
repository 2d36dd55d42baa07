// Object coding hot paths: an object of 16 int fields, a 1,024-int array
// and a 256-entry int map written and read through the value codec, next
// to the same number of 32-bit keyed fields of the bit stream (per element
// the codec should stay within 2x of a keyed field). Objects and buffers
// are set up before the timed loops; writing allocates nothing (the engine
// allocator's count is reported as a check).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "net/session/object_codec.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace {

using namespace engine;

constexpr FieldKey kKey = FieldKey::Make(0x874f43c3u);

// Values and buffer shared by the benchmarks below. The members are destroyed in reverse order, so
// the script references go before the environment and the vm they came from; keep vm declared
// first, since environment takes its address.
struct World {
  World() {
    SetScriptEnvironment(&environment);
    record = vm.CreateClass("Record");
    ClassLayout* layout = platform::LayoutOf(record.Get());
    ScriptCodec* codec = RegisterScriptCodec(record->NameHash());
    codec->scriptClass.Assign(record.Get());
    codec->creationMarker = ScriptCodec::CreateMissingInstance;
    // Each member is declared in the layout and registered with the codec under the same index,
    // before the object is created, so that the object has all 16 fields to set.
    for (int32_t i = 0; i < 16; ++i) {
      layout->AddMember("field" + std::to_string(i), platform::FieldMember, ScriptType::Int());
      codec->AddField(i);
    }
    vm.CreateObject(vm.ObjectAllocator(), record, &object);
    for (uint32_t i = 0; i < 16; ++i) platform::SetField(object.Get(), i, ScriptValue::FromInt(static_cast<int32_t>(i * 977)));
    NewScriptArray(&array, ScriptType::Int());
    // The same i * 31 values as in BM_KeyedInt32Fields, 0 to 31,713, so both encode equal numbers.
    for (int32_t i = 0; i < 1024; ++i) GetScriptArray(array)->PushBack(ScriptValue::FromInt(i * 31));
    NewScriptMap(&map, ScriptType::Int());
    for (int32_t i = 0; i < 256; ++i) {
      // The keys k0 to k255 are distinct, so no insert replaces another and the map ends with the
      // 256 entries ElementsOf reports.
      GetScriptMap(map)->entries.InsertOrAssign(EngineString(std::string("k").append(std::to_string(i))),
                                                ScriptValue::FromInt(i));
    }
    bytes.assign(64 * 1024, 0);
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef record;
  ScriptRef object;
  ScriptRef array;
  ScriptRef map;
  std::vector<uint8_t> bytes;
};

// Built on the first call. The benchmarks call it ahead of their loops, which keeps the setup out
// of the measured time.
World& TheWorld() {
  static World world;
  return world;
}

// Starts at bit 0 on every call, so each pass overwrites the one before. The vector must not be
// resized while the writer is in use.
BitWriter WriterOver(std::vector<uint8_t>& bytes) {
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, 0);
  return writer;
}

BitReader ReaderOver(const std::vector<uint8_t>& bytes, int32_t bits) {
  BitReader reader;
  reader.Init(1);
  ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  reader.AttachBuffer(&view, 0, bits);
  return reader;
}

void Finish(benchmark::State& state, int64_t elements, int64_t allocationsBefore) {
  state.SetItemsProcessed(state.iterations() * elements);
  // An inverted rate is elapsed time over elements, in seconds: 1,000 passes of 1,024 elements in
  // 2.048 ms give 2e-9, that is 2 ns.
  state.counters["ns_per_element"] = benchmark::Counter(static_cast<double>(state.iterations() * elements),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // A total over all passes, not a figure per pass; the caller takes the starting count after its
  // own setup.
  state.counters["engine_allocs"] =
      static_cast<double>(GetAllocationStats().totalAllocations - allocationsBefore);
}

// What to write: 0 the object, 1 the array, 2 the map.
const ScriptType& TypeOf(int64_t which) {
  static const ScriptType types[3] = {ScriptType::Object("Record"), MakeScriptArrayType(ScriptType::Int()),
                                      MakeScriptMapType(ScriptType::Int())};
  // No range check: which has to be 0, 1 or 2, as the registered Args are.
  return types[which];
}
ScriptObject* ValueOf(World& w, int64_t which) {
  return which == 0 ? w.object.Get() : which == 1 ? w.array.Get() : w.map.Get();
}
int64_t ElementsOf(int64_t which) { return which == 0 ? 16 : which == 1 ? 1024 : 256; }

void BM_WriteCodedValue(benchmark::State& state) {
  World& w = TheWorld();
  const int64_t which = state.range(0);
  ValueStreamContext context;
  const int64_t allocations = GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitWriter writer = WriterOver(w.bytes);
    // The writer lives for one pass only, so the context, which is reused, must be pointed at the
    // new one each time.
    context.writer = &writer;
    const bool ok = WriteScriptObjectValue(kKey, TypeOf(which), ValueOf(w, which), &context);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("the write failed");
  }
  Finish(state, ElementsOf(which), allocations);
}
BENCHMARK(BM_WriteCodedValue)->Arg(0)->Arg(1)->Arg(2);

void BM_ReadCodedValue(benchmark::State& state) {
  World& w = TheWorld();
  const int64_t which = state.range(0);
  ValueStreamContext out;
  BitWriter writer = WriterOver(w.bytes);
  out.writer = &writer;
  // Encodes the input once, untimed. The buffer is shared with the other benchmarks, so its
  // earlier contents cannot be relied on.
  WriteScriptObjectValue(kKey, TypeOf(which), ValueOf(w, which), &out);
  const int32_t bits = writer.cursorBit;
  // Empty for the first pass only; later passes read into whatever the previous one left here.
  ScriptRef target;
  ValueStreamContext context;
  const int64_t allocations = GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitReader reader = ReaderOver(w.bytes, bits);
    context.reader = &reader;
    const bool ok = ReadScriptObjectValue(kKey, TypeOf(which), &target, &context);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("the read failed");
  }
  Finish(state, ElementsOf(which), allocations);
}
BENCHMARK(BM_ReadCodedValue)->Arg(0)->Arg(1)->Arg(2);

// The reference: 1,024 keyed 32-bit fields in hashed tag mode.
void BM_KeyedInt32Fields(benchmark::State& state) {
  World& w = TheWorld();
  const int64_t allocations = GetAllocationStats().totalAllocations;
  for (auto _ : state) {
    BitWriter writer = WriterOver(w.bytes);
    for (int32_t i = 0; i < 1024; ++i) writer.WriteInt32B(kKey, 32, static_cast<uint32_t>(i * 31));
    benchmark::DoNotOptimize(writer.cursorBit);
  }
  // With 1,024 elements, ns_per_element compares directly with the array rows, Arg(1).
  Finish(state, 1024, allocations);
}
BENCHMARK(BM_KeyedInt32Fields);

}  // namespace
