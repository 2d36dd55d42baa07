// UI elements: a key bubbling up 20 levels of display objects, each bound
// to an element that does not take it (the walk reaches the top and
// answers false), and the highlight request walk over 1,000 elements below
// a view's content root (the view's override switched on and off, so every
// element re-applies its highlight member). The counters give the time per
// bubble and per walk and the heap allocations of each in the steady state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/heap_counter.h"
#include "bench/ui_bench_scene.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"

namespace engine {
namespace {

constexpr int kLevels = 20;
constexpr int kElements = 1000;

struct ElementsBench {
  bench::UiBenchScene scene;
  UiMovieView* view = new UiMovieView();
  std::vector<UiElement*> chain;
  std::vector<UiElement*> flat;
  UiValue deepest;

  ElementsBench() {
    view->Open(EngineString("bench"), EngineString(), false);
    GetUiManager()->focusedView = &view->context;
    UiMovie* movie = view->context.Movie();
    UiValue parent = view->context.RootValue();
    for (int i = 0; i < kLevels; ++i) {
      UiValue level = movie->AttachSymbol(parent, "Panel", "");
      auto* element = new UiElement();
      element->Attach(level);
      chain.push_back(element);
      parent = level;
      deepest = level;
    }
    for (int i = 0; i < kElements; ++i) {
      auto* element = new UiElement();
      element->Attach(movie->AttachSymbol(view->context.RootValue(), "Panel", ""));
      flat.push_back(element);
    }
  }
  ~ElementsBench() {
    for (UiElement* e : chain) UiElement::Release(e);
    for (UiElement* e : flat) UiElement::Release(e);
    deepest.Release();
    view->Close();
    UiMovieView::Release(view);
    GetUiManager()->focusedView = &scene.view;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_KeyBubblingAndRequestWalk(benchmark::State& state) {
  ElementsBench bench;
  UiKeyEvent key;
  key.keyCode = 'A';
  // Warm: the members the walk writes exist from here on.
  bench.view->SetActiveOverride(false, true);
  bench.view->SetActiveOverride(true, true);
  bool on = false;
  int64_t rounds = 0, bubbleAllocations = 0, walkAllocations = 0;
  double bubbleSeconds = 0, walkSeconds = 0;
  int32_t taken = 0;
  for (auto _ : state) {
    int64_t before = HeapAllocationCount();
    auto start = std::chrono::steady_clock::now();
    taken += UiElement::BubbleKey(bench.deepest, key) ? 1 : 0;
    bubbleSeconds += Seconds(start);
    bubbleAllocations += HeapAllocationCount() - before;

    before = HeapAllocationCount();
    start = std::chrono::steady_clock::now();
    bench.view->SetActiveOverride(on, true);
    walkSeconds += Seconds(start);
    walkAllocations += HeapAllocationCount() - before;
    on = !on;
    ++rounds;
  }
  const double n = rounds > 0 ? static_cast<double>(rounds) : 1;
  state.counters["bubble_us"] = bubbleSeconds / n * 1e6;
  state.counters["walk_us"] = walkSeconds / n * 1e6;
  state.counters["bubble_allocations"] = static_cast<double>(bubbleAllocations) / n;
  state.counters["walk_allocations"] = static_cast<double>(walkAllocations) / n;
  state.counters["keys_taken"] = taken;
}
BENCHMARK(BM_KeyBubblingAndRequestWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
