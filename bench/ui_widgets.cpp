// Widget property sets through their script thunk against the direct
// native setter and against the bare member write, and UI definition lookup by name among 1,000 against
// std::map. Each benchmark runs both sides and reports their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/objects/object_types.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "ui/elements/ui_small_widgets.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_definition_registry.h"
#include "ui/ui_descriptors.h"

// Every allocation of the program is counted, so a loop can show it
// allocates nothing. The replaced global operators pair malloc and free,
// which the compiler cannot see at the standard library's call sites.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Constant-initialised, so it is ready for allocations made by static constructors before main.
// Relaxed order is enough because the count guards no other data; callers compare two readings of
// it.
std::atomic<int64_t> g_allocations{0};
}  // namespace
// The default array form of new forwards here, so vectors and strings are counted as well as
// single objects. A request for 0 bytes asks malloc for 1, because malloc(0) may return null,
// which would be taken for exhaustion and throw.
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced along with the plain one, so that memory from malloc goes back
// to free whichever form the compiler picks. free needs no size.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// The setter thunk of the slider's value property, as the VM calls it.
ScriptPropertyThunk SliderValueSetter() {
  // Walks the table from the start and returns the setter of the first property entry with this
  // hash, or null when there is none. Kind is tested before the cast, because the entry is a
  // ScriptPropertyEntry just for that kind.
  ScriptBindingTable* table = GetUiSliderTable();
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* entry = table->EntryAt(i);
    if (entry->Kind() == ScriptEntryKind::Property && entry->MemberHash() == 0x4c124fc8u) {
      return static_cast<const ScriptPropertyEntry*>(entry)->setter;
    }
  }
  return nullptr;
}

// A bare movie the slider is attached to, so both sides mirror the value.
struct BareMovie {
  // Holds the references that keep the movie alive while the slider is attached. Members are
  // destroyed in reverse order, so the instance is released before the definition it was created
  // from.
  UiRef<UiMovieDef> definition;
  UiRef<UiMovie> movie;
};
// Each step runs only if the one before gave a result: when the text does not parse, both
// references stay empty and the slider is left unattached. The caller must keep the returned value
// for as long as it sets the slider.
BareMovie AttachToBareMovie(UiSlider* slider) {
  BareMovie bare;
  EngineString error;
  bare.definition = UiMovieDef::Parse(R"({"stage": {"width": 64, "height": 64}, "root": {}})", &error);
  if (bare.definition) bare.movie = bare.definition->CreateInstance(UiInstanceRecord());
  if (bare.movie) slider->Attach(bare.movie->RootValue());
  return bare;
}

void BM_MirroredSetThunkVsDirect(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  {
    ClassRef sliderClass = vm.CreateClass("UiSlider");
    LoadUiSliderClass(sliderClass.Get());
    ScriptRef object;
    vm.CreateObject(environment.ObjectAllocator(), sliderClass, &object);
    UiSlider* slider = UiSliderOf(object.Get());
    // Two clock reads surround 256 calls, so the cost of reading the clock is spread thin over the
    // calls measured.
    constexpr int Rounds = 256;
    double thunkSeconds = 0, directSeconds = 0;
    // One value runs on through both halves: in the first iteration the thunk sets 1 to 256 and
    // the direct calls set 257 to 512.
    float v = 0;
    const ScriptPropertyThunk setter = SliderValueSetter();
    // Attached before the loop, so the parsing and its allocations are neither timed nor counted.
    const BareMovie movie = AttachToBareMovie(slider);
    int64_t allocations = 0;
    for (auto _ : state) {
      const auto a = Clock::now();
      const int64_t before = g_allocations.load(std::memory_order_relaxed);
      for (int i = 0; i < Rounds; ++i) {
        ScriptValue value = ScriptValue::FromFloat(v += 1.0f);
        setter(&vm, object.Get(), 1, &value);
      }
      // The count is taken before the direct calls begin, so it covers the thunk calls alone.
      allocations += g_allocations.load(std::memory_order_relaxed) - before;
      const auto b = Clock::now();
      for (int i = 0; i < Rounds; ++i) slider->SetNumber(0, v += 1.0f);
      const auto c = Clock::now();
      // The stored number is made visible to the compiler, so the sets cannot be dropped as
      // unused.
      benchmark::DoNotOptimize(slider->numbers[0]);
      thunkSeconds += std::chrono::duration<double>(b - a).count();
      directSeconds += std::chrono::duration<double>(c - b).count();
    }
    // The ratio is of the summed times, not a mean of ratios per iteration, so one disturbed
    // iteration weighs no more than its own time. The test avoids a division by zero.
    state.counters["thunk_over_direct"] = directSeconds > 0 ? thunkSeconds / directSeconds : 0;
    // A total over the whole run, not a figure per call: even one allocation shows as 1.
    state.counters["thunk_allocations"] = static_cast<double>(allocations);
    UnregisterUiSliderClass();
  }
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_MirroredSetThunkVsDirect);

// The same thunk on an attached slider beside the one member write the set
// comes down to: UiValue::SetMember with a number on the display object.
void BM_AttachedSetThunkVsSetMember(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  {
    ClassRef sliderClass = vm.CreateClass("UiSlider");
    LoadUiSliderClass(sliderClass.Get());
    ScriptRef object;
    vm.CreateObject(environment.ObjectAllocator(), sliderClass, &object);
    UiSlider* slider = UiSliderOf(object.Get());
    const ScriptPropertyThunk setter = SliderValueSetter();
    const BareMovie movie = AttachToBareMovie(slider);
    // Copied after the attach, since that is what ties the slider to the movie's root.
    const UiValue display = slider->displayValue;
    constexpr int Rounds = 256;
    double thunkSeconds = 0, memberSeconds = 0;
    int64_t thunkAllocations = 0, memberAllocations = 0;
    float v = 0;
    for (auto _ : state) {
      const int64_t before = g_allocations.load(std::memory_order_relaxed);
      const auto a = Clock::now();
      for (int i = 0; i < Rounds; ++i) {
        ScriptValue value = ScriptValue::FromFloat(v += 1.0f);
        setter(&vm, object.Get(), 1, &value);
      }
      const auto b = Clock::now();
      // This one reading closes the thunk's count and opens the member write's, so an allocation
      // is charged to exactly one side.
      const int64_t middle = g_allocations.load(std::memory_order_relaxed);
      for (int i = 0; i < Rounds; ++i) display.SetMember(UiSmallWidgetNames::SliderValue, UiValue::Number(v += 1.0f));
      const auto c = Clock::now();
      thunkAllocations += middle - before;
      memberAllocations += g_allocations.load(std::memory_order_relaxed) - middle;
      thunkSeconds += std::chrono::duration<double>(b - a).count();
      memberSeconds += std::chrono::duration<double>(c - b).count();
    }
    state.counters["thunk_over_set_member"] = memberSeconds > 0 ? thunkSeconds / memberSeconds : 0;
    state.counters["thunk_allocations"] = static_cast<double>(thunkAllocations);
    state.counters["set_member_allocations"] = static_cast<double>(memberAllocations);
    UnregisterUiSliderClass();
  }
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_AttachedSetThunkVsSetMember);

void BM_DefinitionLookupVsMap(benchmark::State& state) {
  DeclareUiReferenceTypes();
  const MemberDesc* type = GetUiClassDesc()->FindType("UiDescriptorSingle");
  UiDefinitionRegistry* registry = GetUiDefinitions();
  std::vector<std::string> names;
  std::map<std::string, int> map;
  // 7919 shares no factor with 1000, so i * 7919 % 1000 takes each value from 0 to 999 once: 0,
  // 919, 838 and so on. The names come out shuffled but without duplicates, and neither container
  // is filled in sorted order.
  for (int i = 0; i < 1000; ++i) {
    names.push_back("definition_" + std::to_string(i * 7919 % 1000));
    GetUiClassDesc()->AddEntry(new UiDefinitionEntry(names.back(), CreateRecord(type)));
    map.emplace(names.back(), i);
  }
  double registrySeconds = 0, mapSeconds = 0;
  // Counting the hits of both loops gives the lookups a result that is used, so they cannot be
  // optimised away. The names were all added above, so the map's loop adds 1000 per iteration.
  size_t found = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (const std::string& name : names) found += registry->FindByName(name) != nullptr ? 1 : 0;
    const auto b = Clock::now();
    for (const std::string& name : names) found += map.find(name) != map.end() ? 1 : 0;
    const auto c = Clock::now();
    registrySeconds += std::chrono::duration<double>(b - a).count();
    mapSeconds += std::chrono::duration<double>(c - b).count();
  }
  benchmark::DoNotOptimize(found);
  state.counters["registry_over_map"] = mapSeconds > 0 ? registrySeconds / mapSeconds : 0;
  // The registry outlives this function, and the library may enter the function several times
  // while it settles on an iteration count. Clearing it lets the next entry add the same 1,000
  // names to an empty registry.
  registry->Clear();
}
BENCHMARK(BM_DefinitionLookupVsMap);

}  // namespace
