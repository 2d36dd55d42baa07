// The session classes as scripts reach them: a joined state's integer getter
// through its thunk (target under 150 ns), and a flag event of a service
// object raised and run by the script event queue's pump (target under
// 250 ns, no allocation beyond its payload, which a flag does not need).
// "allocations" and "heap" count engine and global-heap allocations per
// iteration. Records below warnings are filtered, as a shipped game runs.
// No peer: the VM is ours.
#include <benchmark/benchmark.h>

#include "bench/heap_counter.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/online/service_backend.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "services/session/service_object_methods.h"
#include "services/session/session_bindings.h"
#include "services/session/session_flow.h"

namespace {

using namespace engine;

constexpr uint32_t kClasses[] = {ServiceObjectAClassHash,      ServiceObjectBClassHash,     ServiceObjectCClassHash,
                                 ServiceObjectDClassHash,      FlowJoinedStateClassHash,    FlowIdleStateClassHash,
                                 FlowRequestingStateClassHash, FlowSuspendedStateClassHash, SessionRequestClassHash};

struct Scene {
  platform::ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  platform::ServiceBackend backend;

  uint32_t logLimit = GetLogLevelLimit();

  Scene() {
    SetLogLevelLimit(4);
    previous = SetScriptEnvironment(&environment);
    for (uint32_t hash : kClasses) {
      char name[32];
      std::snprintf(name, sizeof(name), "Bench%08x", static_cast<unsigned>(hash));
      DefineSessionClass(hash, environment.BuildClass(name).Get());
    }
  }
  ~Scene() {
    vm.EventQueue().Pump();
    for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous);
    SetLogLevelLimit(logLimit);
  }
};

ScriptMethodThunk ThunkOf(ScriptBindingTable* table, uint32_t member) {
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* entry = table->EntryAt(i);
    if (entry->MemberHash() == member && entry->Kind() == ScriptEntryKind::Method)
      return static_cast<const ScriptMethodEntry*>(entry)->thunk;
  }
  return nullptr;
}

void JoinedIntGetterThroughThunk(benchmark::State& state) {
  Scene scene;
  ScriptValue stored = ScriptValue::FromInt(42);
  scene.backend.SetValue(ScopeJoinedState, EngineString("score"), &stored);
  SessionFlow flow(&scene.backend, 0);
  flow.OnJoined();
  const ScriptRef& joined = flow.StateScriptObject(FlowState::Joined);
  const ScriptMethodThunk thunk = ThunkOf(FlowJoinedStateBindingTable(), 0x3eccfe1cu);
  if (thunk == nullptr) return state.SkipWithError("no getter");
  ScriptValue args[2] = {ScriptValue::FromString("score"), ScriptValue::FromInt(-1)};
  int64_t wrong = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    ScriptValue result;
    thunk(&scene.vm, joined.Get(), 2, args, &result);
    wrong += result.AsInt() != 42 ? 1 : 0;
    // The stand-in backend records every call it hears; its list is
    // emptied now and then so that its growth is not measured.
    if ((++calls & 4095) == 0) {
      state.PauseTiming();
      scene.backend.ClearCalls();
      state.ResumeTiming();
    }
  }
  if (wrong != 0) state.SkipWithError("the getter did not answer the stored value");
}
BENCHMARK(JoinedIntGetterThroughThunk);

void FlagEventRaisedAndRun(benchmark::State& state) {
  Scene scene;
  ScriptRef d;
  scene.vm.CreateObject(scene.vm.ObjectAllocator(), SessionClassHandle(ServiceObjectDClassHash)->Get(), &d);
  ServiceObjectDNative* native = ServiceObjectDOf(d);
  if (native == nullptr) return state.SkipWithError("no native");
  // Warm: the queue's storage and the VM's records reach their size.
  for (int i = 0; i < 64; ++i) {
    ServiceObjectD::RaiseFlag(*native, true);
    scene.vm.EventQueue().Pump();
  }
  const int64_t before = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  for (auto _ : state) {
    ServiceObjectD::RaiseFlag(*native, true);
    scene.vm.EventQueue().Pump();
  }
  const double per = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
  state.counters["allocations"] = static_cast<double>(GetAllocationStats().totalAllocations - before) / per;
  state.counters["heap"] = static_cast<double>(HeapAllocationCount() - heapBefore) / per;
}
BENCHMARK(FlagEventRaisedAndRun);

}  // namespace
