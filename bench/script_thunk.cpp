// A scalar binding-thunk call through the script VM stand-in: the VM looks
// the member up by handle and calls its thunk, which checks the count and
// self, enters the call, reads an int, calls the native method and moves an
// int result back. Counters report allocations per call, from the engine
// allocator and from the global operator new; both should be 0.
#include <benchmark/benchmark.h>

#include "heap_counter.h"
#include "plain_thunk.h"

#include <atomic>
#include <chrono>
#include <string>
#include <cstdlib>
#include <new>
#include <vector>

#include "anim/animation_script_classes.h"
#include "engine/weak_ref.h"
#include "engine/memory.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/utility/global_functions.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_thunks.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"
#include "engine/script/script_environment.h"
#include "net/session/session_script_parts.h"

namespace {

using namespace engine;

void BM_ScalarThunkCall(benchmark::State& state) {
  ScriptVm vm;
  bench::PlainThunkObject plain(vm);
  const uint32_t handle = plain.handle;
  ScriptRef& object = plain.object;
  ScriptValue argv[1] = {ScriptValue::FromInt(1)};
  ScriptValue result;

  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  for (auto _ : state) {
    vm.CallMember(object.Get(), handle, 1, argv, &result);
    benchmark::DoNotOptimize(result);
  }
  const int64_t engineAllocations = GetAllocationStats().totalAllocations - engineBefore;
  const int64_t heapAllocations = HeapAllocationCount() - heapBefore;
  const double calls = static_cast<double>(state.iterations());
  state.counters["engine_allocs_per_call"] = static_cast<double>(engineAllocations) / calls;
  state.counters["heap_allocs_per_call"] = static_cast<double>(heapAllocations) / calls;
  if (result.AsInt() != static_cast<int32_t>(state.iterations())) state.SkipWithError("wrong result");
}
BENCHMARK(BM_ScalarThunkCall);

// A navigation method with a vector result (a route result's first point):
// each call makes one new vector object, the only allocation expected.
struct NavScene {
  ScriptVm vm;
  ClassRef vectorClass = vm.CreateClass("Vector");
  ClassRef routeClass = vm.CreateClass("RouteResult");
  ClassRef targetClass = vm.CreateClass("Target");
  ScriptVm* previous = SetScriptVm(&vm);
  NavScene() {
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    DefineNavScriptClass(0xc2d61b81u, routeClass.Get());
  }
  ~NavScene() {
    SetScriptVectorClass(nullptr);
    SetScriptVm(previous);
  }
};

void BM_NavVectorResultCall(benchmark::State& state) {
  NavScene scene;
  const uint32_t handle = ScriptVm::BindMethod(scene.routeClass->Scope(), 0x2b2e3712u, &NavRouteResultPointThunk0,
                                               nullptr, nullptr);
  ScriptRef route;
  NewNavScriptObject(scene.routeClass, &route);
  ScriptValue result;
  const int64_t heapBefore = HeapAllocationCount();
  int64_t n = 0;
  for (auto _ : state) {
    scene.vm.CallMember(route.Get(), handle, 0, nullptr, &result);
    benchmark::DoNotOptimize(result);
    // The stand-in VM keeps a record of every object it made.
    if ((++n & 1023) == 0) scene.vm.ClearRecords();
  }
  state.counters["heap_allocs_per_call"] =
      static_cast<double>(HeapAllocationCount() - heapBefore) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_NavVectorResultCall);

// A deferred event with a vector and a float, posted and run: the handler
// boxes the vector (one object) and invokes the script member.
void BM_NavDeferredEventVectorFloat(benchmark::State& state) {
  NavScene scene;
  const uint32_t member = ScriptVm::DeclareMember(scene.targetClass->Scope(), NameHash("onEntered"), nullptr);
  int64_t runs = 0;
  scene.vm.ImplementMember(scene.targetClass->Scope(), NameHash("onEntered"),
                           [&runs](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                             ++runs;
                             return false;
                           });
  ScriptRef target;
  scene.vm.CreateObject(scene.vm.ObjectAllocator(), scene.targetClass, &target);
  int64_t n = 0;
  for (auto _ : state) {
    PostScriptEventVectorFloat(&scene.vm.EventQueue(), target.Get(), member, Float3{1, 2, 3}, 0.5f);
    scene.vm.EventQueue().Pump();
    // The stand-in VM keeps a record of every object it made and call it ran.
    if ((++n & 1023) == 0) scene.vm.ClearRecords();
  }
  if (runs != static_cast<int64_t>(state.iterations())) state.SkipWithError("events lost");
}
BENCHMARK(BM_NavDeferredEventVectorFloat);

// A global utility function through the VM: the frame counter as an int
// result, the same path as the scalar call above without a bound object.
// No allocation is expected.
void BM_GlobalUtilityFunctionCall(benchmark::State& state) {
  ScriptVm vm;
  const script::GlobalUtilityFunction* functions = script::GlobalUtilityFunctions();
  const script::GlobalUtilityFunction* frameCount = nullptr;
  for (int32_t i = 0; i < script::kGlobalUtilityFunctionCount; ++i) {
    if (functions[i].hash == 0xc1e53c23u) frameCount = &functions[i];
  }
  if (frameCount == nullptr) {
    state.SkipWithError("no frame count function");
    return;
  }
  const uint32_t handle =
      ScriptVm::BindMethod(vm.GlobalScope(), frameCount->hash, frameCount->thunk, frameCount->checker, nullptr);
  ScriptValue result;
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  for (auto _ : state) {
    vm.CallMember(nullptr, handle, 0, nullptr, &result);
    benchmark::DoNotOptimize(result);
  }
  // Both read before the counters are filled (filling them allocates).
  const int64_t engineAllocations = GetAllocationStats().totalAllocations - engineBefore;
  const int64_t heapAllocations = HeapAllocationCount() - heapBefore;
  const double calls = static_cast<double>(state.iterations());
  state.counters["engine_allocs_per_call"] = static_cast<double>(engineAllocations) / calls;
  state.counters["heap_allocs_per_call"] = static_cast<double>(heapAllocations) / calls;
  if (!result.Is(ScriptValueTag::Int)) state.SkipWithError("wrong result");
}
BENCHMARK(BM_GlobalUtilityFunctionCall);

// 100,000 objects of a timeline class (the gate handle) made through the VM,
// each with its native in its start state, against a bare new of the same
// native (`ratio`). The VM's own part, an object of a class with the same
// part and no construct, is measured too: `module_ratio` is what the
// module's construct adds to it, against the bare new.
void BM_TimelineObjectCreation(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  if (!SnapshotTimelineModule::Init(nullptr)) {
    SetScriptEnvironment(previous);
    state.SkipWithError("the module did not start");
    return;
  }
  constexpr uint32_t kGateClass = 0xd216db0du;
  ClassRef gateClass = vm.CreateClass("GateRef");
  SnapshotTimelineModule::OnClassDeclared(kGateClass, gateClass.Get());
  constexpr int32_t kObjects = 100000;
  std::vector<ScriptRef> objects(kObjects);
  std::vector<GateRef*> natives(kObjects);
  using Clock = std::chrono::steady_clock;
  ClassRef plainClass = vm.CreateClass("PlainPart");
  const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
  plainClass->SetCallbacks(&partSize, nullptr, nullptr);
  double scriptSeconds = 0.0, bareSeconds = 0.0, vmSeconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (ScriptRef& object : objects) NewScriptInstance(kGateClass, &object);
    const Clock::time_point t1 = Clock::now();
    for (GateRef*& native : natives) native = new GateRef();
    const Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(natives.data());
    for (ScriptRef& object : objects) object.Reset();
    for (GateRef* native : natives) GateRef::Release(native);
    vm.ClearRecords();
    const Clock::time_point t3 = Clock::now();
    for (ScriptRef& object : objects) vm.CreateObject(vm.ObjectAllocator(), plainClass, &object);
    const Clock::time_point t4 = Clock::now();
    for (ScriptRef& object : objects) object.Reset();
    vm.ClearRecords();
    scriptSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    vmSeconds += std::chrono::duration<double>(t4 - t3).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["script_ms"] = 1000.0 * scriptSeconds / n;
  state.counters["bare_new_ms"] = 1000.0 * bareSeconds / n;
  state.counters["vm_only_ms"] = 1000.0 * vmSeconds / n;
  state.counters["ratio"] = bareSeconds > 0.0 ? scriptSeconds / bareSeconds : 0.0;
  state.counters["module_ratio"] = bareSeconds > 0.0 ? (scriptSeconds - vmSeconds) / bareSeconds : 0.0;
  objects.clear();
  SnapshotTimelineModule::Shutdown(nullptr);
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_TimelineObjectCreation)->Unit(benchmark::kMillisecond);

// A stored float property of the animation component read through the VM:
// the getter resolves the component behind its holder and moves the float
// back (target: under 150 ns). No allocation is expected.
void BM_AnimComponentPropertyGet(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  RegisterAnimationClassHandlers(&environment);
  ClassRef componentClass = vm.CreateClass("AnimationComponent");
  OnAnimationClassRequest(0x4334849fu, componentClass.Get());
  ScriptRef component;
  NewAnimScriptObject(0x4334849fu, &component);
  ScriptValue value;
  if (!component || vm.GetProperty(component.Get(), 0xa23ec1a9u, &value) || value.AsFloat() != 50.0f) {
    state.SkipWithError("the component's property did not read");
  }
  const int64_t heapBefore = HeapAllocationCount();
  for (auto _ : state) {
    vm.GetProperty(component.Get(), 0xa23ec1a9u, &value);
    benchmark::DoNotOptimize(value);
  }
  state.counters["heap_allocs_per_call"] =
      static_cast<double>(HeapAllocationCount() - heapBefore) / static_cast<double>(state.iterations());
  component.Reset();
  UnregisterAnimationClassHandlers(&environment);
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_AnimComponentPropertyGet);

// Runs 1,000 calls of `net` and then of `peer` per iteration, each timed
// in the same run, and reports both per-call times, their ratio and the
// allocations per call (engine and heap).
template <class Net, class Peer>
void TimeSideBySide(benchmark::State& state, const char* peerName, Net net, Peer peer) {
  using Clock = std::chrono::steady_clock;
  constexpr int32_t kCalls = 1000;
  double netSeconds = 0.0, peerSeconds = 0.0;
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = HeapAllocationCount();
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int32_t i = 0; i < kCalls; ++i) net();
    const Clock::time_point t1 = Clock::now();
    for (int32_t i = 0; i < kCalls; ++i) peer();
    const Clock::time_point t2 = Clock::now();
    netSeconds += std::chrono::duration<double>(t1 - t0).count();
    peerSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const int64_t engineAllocations = GetAllocationStats().totalAllocations - engineBefore;
  const int64_t heapAllocations = HeapAllocationCount() - heapBefore;
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  state.counters["net_ns"] = 1e9 * netSeconds / calls;
  state.counters[std::string(peerName) + "_ns"] = 1e9 * peerSeconds / calls;
  state.counters["ratio"] = peerSeconds > 0.0 ? netSeconds / peerSeconds : 0.0;
  state.counters["allocs_per_call"] = static_cast<double>(engineAllocations + heapAllocations) / (2.0 * calls);
}

// The network module's peer-address equality method (an object argument,
// a bool result) against the plain scalar thunk call above, both timed in
// the same run (`ratio`, target: under 1.5). No allocation is expected.
void BM_NetPeerAddressEquals(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  bench::PlainThunkObject plain(vm);
  ClassRef addressClass = vm.CreateClass("PeerAddress");
  PeerAddressScript::Register(addressClass.Get());
  ScriptRef a, b;
  vm.CreateObject(vm.ObjectAllocator(), addressClass, &a);
  vm.CreateObject(vm.ObjectAllocator(), addressClass, &b);
  const uint32_t equals = vm.FindMember(addressClass->Scope(), 0x1574e16au).handle;
  ScriptValue argv[1] = {ScriptValue::FromObject(b.Get())};
  ScriptValue plainArgv[1] = {ScriptValue::FromInt(1)};
  ScriptValue result;
  // CallMember answers whether the member ran.
  if (!vm.CallMember(a.Get(), equals, 1, argv, &result) || !result.AsBool()) state.SkipWithError("no equality");
  TimeSideBySide(
      state, "plain",
      [&] {
        vm.CallMember(a.Get(), equals, 1, argv, &result);
        benchmark::DoNotOptimize(result);
      },
      [&] {
        vm.CallMember(plain.object.Get(), plain.handle, 1, plainArgv, &result);
        benchmark::DoNotOptimize(result);
      });
  a.Reset();
  b.Reset();
  PeerAddressScript::Release(nullptr);
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_NetPeerAddressEquals);

// A link-sample float property read through the VM against the animation
// component's stored float property above, both timed in the same run
// (`ratio`, target: under 1.5). No allocation is expected.
void BM_NetLinkSamplePropertyGet(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  RegisterAnimationClassHandlers(&environment);
  ClassRef componentClass = vm.CreateClass("AnimationComponent");
  OnAnimationClassRequest(0x4334849fu, componentClass.Get());
  ScriptRef component;
  NewAnimScriptObject(0x4334849fu, &component);
  ClassRef sampleClass = vm.CreateClass("LinkSample");
  LinkSampleScript::Register(sampleClass.Get());
  ScriptRef sample;
  vm.CreateObject(vm.ObjectAllocator(), sampleClass, &sample);
  ScriptValue value;
  if (!component || !sample || vm.GetProperty(sample.Get(), 0xd351b4dau, &value) ||
      vm.GetProperty(component.Get(), 0xa23ec1a9u, &value)) {
    state.SkipWithError("a property did not read");
  }
  TimeSideBySide(
      state, "anim",
      [&] {
        vm.GetProperty(sample.Get(), 0xd351b4dau, &value);
        benchmark::DoNotOptimize(value);
      },
      [&] {
        vm.GetProperty(component.Get(), 0xa23ec1a9u, &value);
        benchmark::DoNotOptimize(value);
      });
  sample.Reset();
  component.Reset();
  LinkSampleScript::Release(nullptr);
  UnregisterAnimationClassHandlers(&environment);
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_NetLinkSamplePropertyGet);

// A navigation observer's plain float property (minimum range) read and
// written through the VM against two plain scalar thunk calls, and a path's
// point (a new vector each call) against the route result's point method
// (the vector-result thunk above), each pair timed in the same run
// (`ratio`, target: under 1.5). Only the vector results allocate.
void BM_NavFloatPropertyGetSet(benchmark::State& state) {
  ScriptVm vm;
  bench::PlainThunkObject plain(vm);
  ClassRef observerClass = vm.CreateClass("Observer");
  DefineNavScriptClass(0x6ddcfdd6u, observerClass.Get());
  ScriptRef observer;
  NewNavScriptObject(observerClass, &observer);
  ScriptValue value = ScriptValue::FromFloat(2.0f);
  ScriptValue plainArgv[1] = {ScriptValue::FromInt(1)};
  ScriptValue result;
  if (!observer || vm.SetProperty(observer.Get(), 0x7d6c2647u, &value) ||
      vm.GetProperty(observer.Get(), 0x7d6c2647u, &result) || result.AsFloat() != 2.0f) {
    state.SkipWithError("the observer's range did not read back");
  }
  TimeSideBySide(
      state, "plain",
      [&] {
        vm.GetProperty(observer.Get(), 0x7d6c2647u, &result);
        vm.SetProperty(observer.Get(), 0x7d6c2647u, &result);
        benchmark::DoNotOptimize(result);
      },
      [&] {
        vm.CallMember(plain.object.Get(), plain.handle, 1, plainArgv, &result);
        vm.CallMember(plain.object.Get(), plain.handle, 1, plainArgv, &result);
        benchmark::DoNotOptimize(result);
      });
}
BENCHMARK(BM_NavFloatPropertyGetSet);

void BM_NavPathPointCall(benchmark::State& state) {
  NavScene scene;
  ClassRef pathClass = scene.vm.CreateClass("Path");
  DefineNavScriptClass(0xe8540d77u, pathClass.Get());
  ScriptRef path, route;
  NewNavScriptObject(pathClass, &path);
  NewNavScriptObject(scene.routeClass, &route);
  NavPointSet* points = GetNavValue<NavPointSet>(path, 0xe8540d77u);
  if (points == nullptr || !route) {
    state.SkipWithError("no path");
    return;
  }
  for (float x : {0.0f, 1.0f, 2.0f}) points->AppendPoint({x, 0.0f, 0.0f}, 0.0f);
  const uint32_t handle = scene.vm.FindMember(pathClass->Scope(), 0x69550509u).handle;
  const uint32_t routePoint = scene.vm.FindMember(scene.routeClass->Scope(), 0x2b2e3712u).handle;
  ScriptValue argv[1] = {ScriptValue::FromInt(1)};
  ScriptValue result;
  if (!scene.vm.CallMember(path.Get(), handle, 1, argv, &result) || result.AsObject() == nullptr) {
    state.SkipWithError("no point");
  }
  int64_t n = 0;
  // The stand-in VM keeps a record of every object it made.
  auto clear = [&] {
    if ((++n & 1023) == 0) scene.vm.ClearRecords();
  };
  TimeSideBySide(
      state, "route_point",
      [&] {
        scene.vm.CallMember(path.Get(), handle, 1, argv, &result);
        benchmark::DoNotOptimize(result);
        clear();
      },
      [&] {
        scene.vm.CallMember(route.Get(), routePoint, 0, nullptr, &result);
        benchmark::DoNotOptimize(result);
        clear();
      });
  result.Reset();
}
BENCHMARK(BM_NavPathPointCall);

}  // namespace
