// Calls across the script boundary, each beside the same call without the
// language: a Lua call of a bound native method (`c:Add(1)` in a Lua loop)
// against the VM's direct thunk call (ScriptVm::CallMember from C++), and a
// native call of a member a Lua function implements against the same call
// of a member a C++ callable implements. The program prints the time per
// call and both ratios (Lua / direct) at the end. Beside them, the refusal
// of a chunk nested past the parser's limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/hash.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"

namespace {

using namespace engine;

constexpr int kCallsPerIteration = 1000;

struct Counter : CountedObject {
  int32_t value = 0;
};

void DestroyPart(ScriptNativePart* part) { CountedObject::Release(static_cast<Counter*>(part->word)); }
const ScriptHolderTable kHolder{&DestroyPart};
size_t PartSize() { return sizeof(ScriptNativePart); }
bool Construct(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kHolder, new Counter());
  return false;
}

bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Counter* counter = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &counter)) return true;
  ScriptArguments args(vm, argv);
  const int32_t amount = args.Int(0);
  if (args.Failed()) return true;
  ReturnInt(result, counter->value += amount);
  return EndCall(vm);
}

bool AddChecker(ScriptCheckContext* context) {
  if (ScriptVm::CheckArgumentCount(context, 1)) return true;
  if (!context->Argument(0).IsInt()) return ScriptVm::ReportArgumentType(context, 0, "int");
  return false;
}

struct World {
  ScriptVm vm;
  ClassRef counterClass = vm.CreateClass("Counter");
  ClassRef cppClass = vm.CreateClass("CppCounter");
  uint32_t add = InvalidMemberHandle;
  uint32_t luaMember = InvalidMemberHandle;
  uint32_t cppMember = InvalidMemberHandle;
  ScriptRef object;
  ScriptRef cppObject;

  World() {
    for (ClassRef* made : {&counterClass, &cppClass}) {
      const ScriptSizeCallable size(&PartSize);
      const ScriptConstructCallable construct(&Construct);
      (*made)->SetCallbacks(&size, nullptr, &construct);
    }
    add = ScriptVm::BindMethod(counterClass->Scope(), NameHash("Add"), &AddThunk, &AddChecker, nullptr);
    luaMember = ScriptVm::DeclareMember(counterClass->Scope(), NameHash("OnStep"), nullptr);
    cppMember = ScriptVm::DeclareMember(cppClass->Scope(), NameHash("OnStep"), nullptr);
    vm.ImplementMember(cppClass->Scope(), NameHash("OnStep"),
                       [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
                         ReturnInt(result, argc == 1 ? argv[0].AsInt() + 1 : 0);
                         return false;
                       });
    const char* source = R"(
      function Loop(c, n) for i = 1, n do c:Add(1) end end
      function Counter:OnStep(x) return x + 1 end
      function Make() return Counter.new() end
    )";
    vm.SetInstructionBudget(0);
    vm.CompileSource("bench.lua", source, std::strlen(source));
    ScriptValue made;
    vm.CallScriptFunction("Make", 0, nullptr, &made);
    object = ScriptRef(made.AsObject());
    vm.CreateObject(vm.ObjectAllocator(), cppClass, &cppObject);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

double g_nanoseconds[4] = {0, 0, 0, 0};

void Report(benchmark::State& state, int slot) {
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
  state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations() * kCallsPerIteration),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  (void)slot;
}

void BM_LuaCallsNativeMethod(benchmark::State& state) {
  World& world = TheWorld();
  ScriptValue argv[2];
  argv[0].SetObject(world.object.Get());
  argv[1].SetInt(kCallsPerIteration);
  for (auto _ : state) world.vm.CallScriptFunction("Loop", 2, argv, nullptr);
  Report(state, 0);
}
BENCHMARK(BM_LuaCallsNativeMethod);

void BM_DirectThunkCall(benchmark::State& state) {
  World& world = TheWorld();
  ScriptValue argument = ScriptValue::FromInt(1);
  ScriptValue result;
  for (auto _ : state) {
    for (int i = 0; i < kCallsPerIteration; ++i) {
      world.vm.CallMember(world.object.Get(), world.add, 1, &argument, &result);
    }
    benchmark::DoNotOptimize(result);
  }
  Report(state, 1);
}
BENCHMARK(BM_DirectThunkCall);

// Native calls of a member the VM runs for the object.
void NativeMemberCalls(benchmark::State& state, ScriptObject* object, uint32_t handle, int slot) {
  World& world = TheWorld();
  ScriptValue argument = ScriptValue::FromInt(1);
  ScriptValue result;
  world.vm.ClearRecords();
  for (auto _ : state) {
    for (int i = 0; i < kCallsPerIteration; ++i) world.vm.CallMember(object, handle, 1, &argument, &result);
    benchmark::DoNotOptimize(result);
    world.vm.ClearRecords();
  }
  Report(state, slot);
}

void BM_NativeCallsLuaMember(benchmark::State& state) {
  NativeMemberCalls(state, TheWorld().object.Get(), TheWorld().luaMember, 2);
}
BENCHMARK(BM_NativeCallsLuaMember);

void BM_NativeCallsCppMember(benchmark::State& state) {
  NativeMemberCalls(state, TheWorld().cppObject.Get(), TheWorld().cppMember, 3);
}
BENCHMARK(BM_NativeCallsCppMember);

// A chunk of 1 MB of opening parentheses: the parser stops at its nesting
// limit after a few hundred bytes, whatever the chunk's length (the error
// names the line it had read to), so the refusal takes well under a
// millisecond. The log is off while it runs: each refusal is one error line.
void BM_RefuseDeeplyNestedChunk(benchmark::State& state) {
  ScriptVm vm;
  const std::string chunk = "local x = " + std::string(size_t{1} << 20, '(');
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(7);
  for (auto _ : state) {
    vm.ClearError();
    benchmark::DoNotOptimize(vm.CompileSource("deep.lua", chunk.data(), chunk.size()));
  }
  SetLogLevelLimit(limit);
}
BENCHMARK(BM_RefuseDeeplyNestedChunk)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per call for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      static const char* const names[4] = {"BM_LuaCallsNativeMethod", "BM_DirectThunkCall", "BM_NativeCallsLuaMember",
                                           "BM_NativeCallsCppMember"};
      for (int i = 0; i < 4; ++i) {
        if (run.benchmark_name() == names[i] && run.iterations > 0) {
          g_nanoseconds[i] = run.GetAdjustedRealTime() / kCallsPerIteration;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_nanoseconds[1] > 0 && g_nanoseconds[3] > 0) {
    std::printf("Lua -> native method: %.1f ns a call, %.2fx the direct thunk call (%.1f ns)\n", g_nanoseconds[0],
                g_nanoseconds[0] / g_nanoseconds[1], g_nanoseconds[1]);
    std::printf("native -> Lua member: %.1f ns a call, %.2fx the C++-implemented member (%.1f ns)\n",
                g_nanoseconds[2], g_nanoseconds[2] / g_nanoseconds[3], g_nanoseconds[3]);
  }
  return 0;
}
