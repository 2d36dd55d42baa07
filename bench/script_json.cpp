// The online-service script layer: a script object of 1,000 fields written
// as its JSON text against nlohmann-json dumping a document of the same
// members, and 100,000 TupleCounter::Add against a std::map keyed by the
// tuple. The program prints both ratios at the end (ours / theirs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/script/json_conversion.h"
#include "services/script/tuple_counter.h"
#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"

namespace {

using namespace engine;

// Two pairs of workloads are timed, each as registered benchmarks and again by a plain stopwatch
// for the closing ratios. The JSON pair reads one shared static world in which a script object and
// a JSON document are filled by the same loop, so both sides serialize equal values. The counting
// pair walks one shared static list of tuples and starts from an empty container in each run.
// Every workload returns a size, which is handed to DoNotOptimize so that the work can't be
// dropped.
constexpr int kFields = 1000;
constexpr int kAdds = 100000;

// A class of 1,000 fields (ints, floats and texts in turn) and one object.
struct ObjectWorld {
  ObjectWorld() {
    // The environment is installed before the class is built and put back in the destructor after
    // the object is released.
    previous = SetScriptEnvironment(&environment);
    ClassRef made = environment.BuildClass("BenchRecord");
    platform::ClassLayout* layout = platform::LayoutOf(made.Get());
    for (int i = 0; i < kFields; ++i) {
      const std::string name = "field" + std::to_string(i);
      const ScriptType type = i % 3 == 0 ? ScriptType::Int() : (i % 3 == 1 ? ScriptType::Float() : ScriptType::String());
      layout->AddMember(name, platform::FieldMember, type);
    }
    vm.CreateObject(vm.ObjectAllocator(), made, &object);
    for (int i = 0; i < kFields; ++i) {
      const ScriptValue value = i % 3 == 0   ? ScriptValue::FromInt(i * 7)
                                : i % 3 == 1 ? ScriptValue::FromFloat(static_cast<float>(i) * 0.25f)
                                             : ScriptValue::FromString("text" + std::to_string(i));
      // The loop index serves as the field index, so the values must be set in the order in which
      // AddMember declared the fields. For example, i = 3 stores the int 21, i = 4 the float 1.0
      // and i = 5 the text "text5".
      platform::SetField(object.Get(), static_cast<uint32_t>(i), value);
      const std::string name = "field" + std::to_string(i);
      if (i % 3 == 0) {
        json["data"][name] = i * 7;
      } else if (i % 3 == 1) {
        // The product is computed in float and then widened, so the document holds exactly the
        // number given to the script field.
        json["data"][name] = static_cast<double>(static_cast<float>(i) * 0.25f);
      } else {
        json["data"][name] = "text" + std::to_string(i);
      }
    }
    json["class"] = "BenchRecord";
  }
  ~ObjectWorld() {
    object.Reset();
    SetScriptEnvironment(previous);
  }
  ScriptVm vm;
  // Takes the address of vm, so vm must stay declared above it: it's then built first and
  // destroyed last.
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ScriptRef object;
  nlohmann::json json;
};

ObjectWorld& World() {
  // Built on the first call and kept until the program exits; later calls from either side read
  // the same data.
  static ObjectWorld world;
  return world;
}

size_t OursOnce() {
  EngineString text;
  ScriptObjectToJsonText(&text, &World().object);
  return text.View().size();
}
size_t TheirsOnce() { return World().json.dump().size(); }

void ObjectToJsonText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OursOnce());
}
void NlohmannDump(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TheirsOnce());
}
BENCHMARK(ObjectToJsonText);

BENCHMARK(NlohmannDump);

// Tuples of three small ids from a fixed pseudo-random sequence.
const std::vector<std::vector<int32_t>>& Tuples() {
  static const std::vector<std::vector<int32_t>> tuples = [] {
    std::vector<std::vector<int32_t>> made;
    uint32_t seed = 12345;
    for (int i = 0; i < kAdds; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run. The first
      // step gives 87628868, whose bits make the tuple {0, 3, 1}. The ids stay below 16, 16 and 8,
      // so at most 2,048 distinct tuples exist and most adds hit a key already present.
      seed = seed * 1664525u + 1013904223u;
      made.push_back({static_cast<int32_t>(seed >> 28), static_cast<int32_t>((seed >> 20) & 15),
                      static_cast<int32_t>((seed >> 12) & 7)});
    }
    return made;
  }();
  return tuples;
}

int64_t CounterAdds() {
  // A new counter per run makes the cost of inserting the first keys part of the measurement, as
  // it is for the map below.
  TupleCounter counter;
  for (const auto& tuple : Tuples()) counter.Add(tuple, 1);
  return static_cast<int64_t>(counter.Entries().size());
}
int64_t MapAdds() {
  std::map<std::vector<int32_t>, int64_t> map;
  for (const auto& tuple : Tuples()) map[tuple] += 1;
  return static_cast<int64_t>(map.size());
}

void TupleCounterAdd(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CounterAdds());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAdds);
}
void StdMapAdd(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MapAdds());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAdds);
}
BENCHMARK(TupleCounterAdd);
BENCHMARK(StdMapAdd);

template <class F>
double SecondsOf(F f, int rounds) {
  // Returns the total for all rounds, not a mean, so a ratio is valid only between calls given the
  // same round count.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintRatios() {
  // Each side twice in turn, the faster run of each kept: other work on the
  // machine then weighs less.
  double ours = 1e9;
  double theirs = 1e9;
  for (int round = 0; round < 2; ++round) {
    ours = std::min(ours, SecondsOf(&OursOnce, 1000));
    theirs = std::min(theirs, SecondsOf(&TheirsOnce, 1000));
  }
  const double adds = SecondsOf(&CounterAdds, 20);
  const double map = SecondsOf(&MapAdds, 20);
  std::printf("object to JSON text / nlohmann dump: %.2f (target at most 2)\n", ours / theirs);
  std::printf("TupleCounter::Add / std::map: %.2f (target at most 1)\n", adds / map);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // These timings are taken separately from the registered benchmarks, so a benchmark filter on
  // the command line doesn't affect them.
  PrintRatios();
  return 0;
}
