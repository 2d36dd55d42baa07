// A movie event reaching a script member through an element-bound handler
// and the script event queue (the handler's call posts a deferred call; the
// queue's pump runs a frame's worth, 64 events, at once), next to the same member invoked directly with
// ScriptVm::InvokeMember. One benchmark per argument shape (int, float,
// object); both sides run in every iteration and the counters give each
// side's time per event, their ratio (queued over direct) and the heap
// allocations per event.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/heap_counter.h"
#include "bench/ui_bench_scene.h"
#include "engine/script/binding_table.h"
#include "script/events/script_events.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_event_handler.h"

namespace engine {
namespace {

constexpr uint32_t kMember = UiElement::IntEventMember;
int64_t g_calls = 0;

bool CountMember(ScriptVm*, ScriptObject*, int32_t argc, ScriptValue*, ScriptValue*) {
  g_calls += argc;
  return false;
}

enum class Shape { Int, Float, Object };

template <Shape S>
void PostFromEvent(UiElement* target, const UiValue* args, uint32_t count) {
  ScriptObject* object = target->GetScriptObject();
  ScriptVm* vm = ScriptVmOf(object);
  const uint32_t handle = GetUiElementTable()->MemberHandleOf(kMember);
  if constexpr (S == Shape::Int) {
    PostScriptEventInt(&vm->EventQueue(), object, handle, ReadEventInt(args, count, UiEventNames::ElementIntMember, 0));
  } else if constexpr (S == Shape::Float) {
    const double number = ReadEventNumber(args, count, UiEventNames::ElementIntMember, 0);
    PostScriptEventFloat(&vm->EventQueue(), object, handle, static_cast<float>(number));
  } else {
    PostScriptEventObject(&vm->EventQueue(), object, handle, object);
  }
}

template <Shape S>
void BM_EventToMember(benchmark::State& state) {
  bench::UiBenchScene scene;
  ClassRef elementClass = scene.vm.CreateClass("UiElement");
  LoadUiElementClass(elementClass.Get());
  scene.vm.ImplementMember(elementClass->Scope(), kMember, &CountMember);
  ScriptRef object;
  scene.vm.CreateObject(scene.environment.ObjectAllocator(), elementClass, &object);
  UiElement* element = UiElementOf(object.Get());
  UiRef<UiElementEventHandler> handler = UiRef<UiElementEventHandler>::Adopt(new UiElementEventHandler(
      UiEventNames::ElementEvent, element, UiHandlerRegistration::Method, &PostFromEvent<S>));
  UiValue event = scene.view.Movie()->CreateObject("Object", nullptr, 0);
  event.SetMember(UiEventNames::ElementIntMember, UiValue::Int(7));
  const uint32_t handle = GetUiElementTable()->MemberHandleOf(kMember);
  DeferredCallQueue& queue = scene.vm.EventQueue();
  // Warm: the queue's storage and the member's first call.
  handler->Call(&event, 1);
  queue.Pump();

  using Clock = std::chrono::steady_clock;
  double queuedSeconds = 0, directSeconds = 0;
  const int64_t before = HeapAllocationCount();
  constexpr int kBatch = 64;
  for (auto _ : state) {
    const auto start = Clock::now();
    // A frame's events are posted as they come and run by one pump.
    for (int i = 0; i < kBatch; ++i) handler->Call(&event, 1);
    queue.Pump();
    const auto middle = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      ScriptValue argument;
      if constexpr (S == Shape::Int) {
        argument = ScriptValue::FromInt(ReadEventInt(&event, 1, UiEventNames::ElementIntMember, 0));
      } else if constexpr (S == Shape::Float) {
        argument = ScriptValue::FromFloat(
            static_cast<float>(ReadEventNumber(&event, 1, UiEventNames::ElementIntMember, 0)));
      } else {
        argument = ScriptValue::FromObject(object.Get());
      }
      scene.vm.InvokeMember(object.Get(), handle, 1, &argument);
    }
    const auto end = Clock::now();
    queuedSeconds += std::chrono::duration<double>(middle - start).count();
    directSeconds += std::chrono::duration<double>(end - middle).count();
  }
  const double events = static_cast<double>(state.iterations()) * kBatch;
  state.counters["heap_allocations_per_event"] =
      events > 0 ? static_cast<double>(HeapAllocationCount() - before) / (2 * events) : 0;
  state.counters["queued_ns"] = events > 0 ? queuedSeconds / events * 1e9 : 0;
  state.counters["direct_ns"] = events > 0 ? directSeconds / events * 1e9 : 0;
  state.counters["queued_over_direct"] = directSeconds > 0 ? queuedSeconds / directSeconds : 0;
  benchmark::DoNotOptimize(g_calls);
  handler->Detach();
  handler.Reset();
  object.Reset();
  elementClass = ClassRef();
  UnregisterUiElementClass();
}
BENCHMARK(BM_EventToMember<Shape::Int>)->Name("BM_EventToMember/int");
BENCHMARK(BM_EventToMember<Shape::Float>)->Name("BM_EventToMember/float");
BENCHMARK(BM_EventToMember<Shape::Object>)->Name("BM_EventToMember/object");

}  // namespace
}  // namespace engine
