// An attached element's x setter called through its property thunk (the
// function a script assignment reaches through the bound slot) beside UiElement::SetX called directly, on the
// movie runtime stand-in. The thunk should cost at most twice the direct
// call; the counter "allocations" is the engine allocations per call through
// the thunk and the runtime heap's per call (both should be 0).
#include <benchmark/benchmark.h>

#include "bench/ui_bench_scene.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/script/binding_table.h"
#include "ui/elements/ui_element.h"
#include "ui/ui_manager.h"
#include "ui/ui_module.h"
#include "ui/ui_screen_hooks.h"

namespace {

using namespace engine;

constexpr uint32_t XProperty = 0xc80904b0u;

struct Scene : bench::UiBenchScene {
  ClassRef elementClass;
  ScriptRef element;

  Scene() {
    RegisterUiScreenFunctions();
    elementClass = vm.CreateClass("UiElement");
    LoadUiElementClass(elementClass.Get());
    vm.CreateObject(environment.ObjectAllocator(), elementClass, &element);
    UiElementOf(element.Get())->Load(EngineString("Panel"));
  }
  ~Scene() {
    element.Reset();
    elementClass = ClassRef();
    UnregisterUiScreenFunctions();
  }
};

void Count(benchmark::State& state, int64_t engineBefore, int64_t heapBefore) {
  const double calls = static_cast<double>(state.iterations());
  const double made = static_cast<double>(GetAllocationStats().totalAllocations - engineBefore) +
                      static_cast<double>(UiRuntimeHeap::LiveAllocations() - heapBefore);
  state.counters["allocations"] = calls > 0 ? made / calls : 0.0;
}

// The setter thunk the table binds for the property.
ScriptPropertyThunk SetterOf(uint32_t hash) {
  ScriptBindingTable* table = GetUiElementTable();
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* entry = table->EntryAt(i);
    if (entry->Kind() == ScriptEntryKind::Property && entry->MemberHash() == hash) {
      return static_cast<const ScriptPropertyEntry*>(entry)->setter;
    }
  }
  return nullptr;
}

void BM_SetXThroughThunk(benchmark::State& state) {
  Scene scene;
  ScriptObject* object = scene.element.Get();
  const ScriptPropertyThunk setter = SetterOf(XProperty);
  ScriptValue value = ScriptValue::FromFloat(1.0f);
  float x = 0;
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = UiRuntimeHeap::LiveAllocations();
  for (auto _ : state) {
    value.SetFloat(x += 1.0f);
    benchmark::DoNotOptimize(setter(&scene.vm, object, 1, &value));
  }
  Count(state, engineBefore, heapBefore);
}
BENCHMARK(BM_SetXThroughThunk);

void BM_SetXDirect(benchmark::State& state) {
  Scene scene;
  UiElement* element = UiElementOf(scene.element.Get());
  float x = 0;
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = UiRuntimeHeap::LiveAllocations();
  for (auto _ : state) {
    element->SetX(x += 1.0f);
    benchmark::ClobberMemory();
  }
  Count(state, engineBefore, heapBefore);
}
BENCHMARK(BM_SetXDirect);

}  // namespace
