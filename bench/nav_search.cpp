// The face search and the tracking pass on the 64 x 64 test grid.
//
// BM_FloodSearch floods the whole grid from one corner with the module's
// search (its open set a face-to-cost map scanned for the cheapest entry);
// BM_FloodHeap runs the same flood, over the same graph, edge walk and
// costs, with a binary heap as open set. The heap run reports the map
// search's time over its own ("map/heap"; the target is 3 or less).
//
// BM_TrackingPass makes one tracking pass over 1,000 markers and four
// observers whose regions list them; "allocations" counts the engine and
// heap allocations of the passes after the first (0 expected).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <queue>
#include <vector>

#include "bench/heap_counter.h"
#include "core/entity/transform_attachment.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_face_search.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_tracking.h"

namespace {

using namespace engine;

struct Grid {
  // The world is also set as the global state. The destructor clears that first, so it never
  // points to a destroyed world.
  Grid() : world(CreateNavWorld(BuildNavWallGridResource(64))) { SetNavWorldState(world); }
  ~Grid() {
    SetNavWorldState(nullptr);
    DestroyNavWorld(world);
  }
  const nav::NavMeshLayer* Layer() const { return world->meshRuntime->LayerTable()->LayerAt(0); }
  NavWorldState* world;
};

// Mean seconds per flood, written by BM_FloodSearch and read by BM_FloodHeap. Benchmarks run in
// the order they are registered, so the map search must stay first; if it is filtered out, this
// stays 0 and the heap run leaves out its ratio.
double g_mapSeconds = 0.0;

void BM_FloodSearch(benchmark::State& state) {
  Grid grid;
  NavFaceGraph graph(grid.Layer());
  FaceCostMap open;
  const int32_t start[] = {0};
  int32_t closed = 0;
  const auto begin = std::chrono::steady_clock::now();
  int64_t runs = 0;
  for (auto _ : state) {
    closed = graph.Search(nullptr, start, 1, 1.0e6f, 0, 0, &open);
    benchmark::DoNotOptimize(closed);
    ++runs;
  }
  g_mapSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / static_cast<double>(runs);
  state.counters["faces"] = closed;
}
BENCHMARK(BM_FloodSearch);

// The same flood with a binary heap of {cost, face}; stale entries are
// skipped when popped.
int32_t HeapFlood(NavFaceGraph* graph, uint16_t start) {
  const int32_t count = graph->NodeCount();
  // The nodes must be sized before costs and parents are stored in them by face number.
  graph->nodes.Resize(count, ElementWordOf<NavFaceGraph::Node>());
  graph->Begin(nullptr);
  // The graph is reused by each iteration. Costs left from the last flood would make the test c <
  // GetCost(n) fail and stop the search from spreading.
  for (int32_t i = 0; i < count; ++i) {
    graph->SetCost(static_cast<uint16_t>(i), NavSearchInfinity);
    graph->SetParent(static_cast<uint16_t>(i), -1);
  }
  using Entry = std::pair<float, uint16_t>;
  static std::vector<Entry> storage;
  storage.clear();
  // std::greater turns the queue into a min-heap: the lowest cost comes out first, and at equal
  // cost the lower face number.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open(std::greater<>(), std::move(storage));
  graph->SetCost(start, 0.0f);
  open.push({0.0f, start});
  NavFaceEdgeWalker walker(graph);
  int32_t closed = 0;
  while (!open.empty()) {
    // The entry is copied out, so g and cur stay valid after the pop.
    const auto [g, cur] = open.top();
    open.pop();
    // A face is pushed again when its cost falls, and its older entry stays in the heap. Pushed at
    // 5 and then at 3, it is closed by the 3, and the 5 is dropped here when it surfaces. As long
    // as no edge cost is negative, the first entry that closes a face has its final cost.
    if (graph->IsClosed(cur) || g > graph->GetCost(cur)) continue;
    graph->Close(cur);
    ++closed;
    for (walker.Begin(cur); !walker.IsDone(); walker.Next()) {
      const int32_t e = walker.GetEdge();
      const uint16_t n = graph->NeighbourAcross(cur, e);
      // The range test comes first, so IsClosed is not asked about a number that has no node.
      if (n >= count || graph->IsClosed(n)) continue;
      const float c = graph->EdgeCost(e, nullptr) + g;
      // Only a strictly lower cost is taken, so equally long ways add no further entries.
      if (c < graph->GetCost(n)) {
        graph->SetCost(n, c);
        graph->SetParent(n, cur);
        open.push({c, n});
      }
    }
  }
  return closed;
}

void BM_FloodHeap(benchmark::State& state) {
  Grid grid;
  NavFaceGraph graph(grid.Layer());
  int32_t closed = 0;
  const auto begin = std::chrono::steady_clock::now();
  int64_t runs = 0;
  for (auto _ : state) {
    closed = HeapFlood(&graph, 0);
    benchmark::DoNotOptimize(closed);
    ++runs;
  }
  const double heapSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / static_cast<double>(runs);
  state.counters["faces"] = closed;
  if (g_mapSeconds > 0.0 && heapSeconds > 0.0) state.counters["map/heap"] = g_mapSeconds / heapSeconds;
}
BENCHMARK(BM_FloodHeap);

void BM_TrackingPass(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The earlier environment is kept and put back at the end, since this one lives only in this
  // function.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  std::vector<ClassRef> classes;
  // The classes must be registered before objects are made from them, and the vector holds their
  // references until the function ends.
  for (uint32_t hash : {NavTrackerClass, NavObserverClass, NavMarkerClass, NavMarkerPairClass}) {
    classes.push_back(vm.CreateClass(FindNavClassInfo(hash)->name));
    OnNavScriptClassRequest(hash, classes.back().Get());
  }
  ClassRef links = vm.CreateClass("BenchLink");
  SetNavHandleClass(links.Get());
  {
    // The inner block ends the grid's life while the script machine and environment still exist.
    Grid grid;
    NavTrackingData& data = grid.world->meshRuntime->tracking;
    constexpr int32_t Markers = 1000;
    for (int32_t k = 0; k < Markers; ++k) {
      // Markers stand 60 to a row, with rows 3 apart: k = 125 lands at x = 5.5, z = 6.5. The last
      // row is at z = 48.5, inside the grid.
      const Float3 p{0.5f + static_cast<float>(k % 60), 0.0f, 0.5f + static_cast<float>(k / 60) * 3.0f};
      data.markerPoints.Grow(ElementWordOf<Float3>(), &p);
    }
    data.regions.Resize(64 * 64, ElementWordOf<NavRegionRecord>());
    data.reachDistance = 20.0f;
    std::vector<ScriptRef> observers;
    ScriptRef trackerObject, markers;
    NewNavScriptObject(NavTrackerClass, &trackerObject);
    // The job belongs to trackerObject, so this pointer is good only until that reference is
    // reset.
    NavTrackingJob* job = GetNavValue<NavTrackingJob>(trackerObject, NavTrackerClass);
    for (int32_t o = 0; o < 4; ++o) {
      const int32_t x = 8 + o * 12, z = 8 + o * 10;
      // Regions are numbered x * 64 + z: for o = 2, x is 32, z is 28 and the number 2,076. The
      // observer is placed in the middle of the same cell.
      NavRegionRecord& region = ArrayAt<NavRegionRecord>(data.regions, x * 64 + z);
      // Each observer takes every fourth marker starting at its own number, so the four lists of
      // 250 share none and together cover all 1,000.
      for (int32_t k = o; k < Markers; k += 4) {
        const auto index = static_cast<int16_t>(k);
        // Steps of 4 keep the parity of k, so the last field is 0 throughout for observers 0 and 2
        // and 1 for observers 1 and 3.
        const NavRegionEntry entry{0, 1.0f, 0.5f, static_cast<uint8_t>(k & 1)};
        // Candidates and entries grow together, so the same position in both means the same
        // marker.
        region.candidates.Grow(ElementWordOf<int16_t>(), &index);
        region.entries.Grow(ElementWordOf<NavRegionEntry>(), &entry);
        if (k % 3 == 0) region.seen.Grow(ElementWordOf<int16_t>(), &index);
      }
      ScriptRef observer;
      NewNavScriptObject(NavObserverClass, &observer);
      NavObserverRecord* record = GetNavValue<NavObserverRecord>(observer, NavObserverClass);
      record->handle.attachment = NewFixedAttachment(Matrix4::Translation({x + 0.5f, 0.0f, z + 0.5f}));
      record->maxRange = 15.0f;
      record->minRange = 1.0f;
      NavTrackerAddObserver(job, observer);
      observers.push_back(observer);
    }
    NavTrackerStart(nullptr, job, &markers);
    job->RunFrame(1.0f);  // the first pass sizes what the others reuse
    vm.EventQueue().Clear();
    // Both totals are read after the first pass and the clearing of its events, so what those
    // allocated is not counted.
    const int64_t engineBefore = GetAllocationStats().totalAllocations;
    const int64_t heapBefore = HeapAllocationCount();
    for (auto _ : state) job->RunFrame(1.0f);
    // The counter is a sum over all passes, not a mean, so even a single allocation shows.
    state.counters["allocations"] =
        static_cast<double>(GetAllocationStats().totalAllocations - engineBefore + HeapAllocationCount() - heapBefore);
    state.counters["markers"] = job->markers.count;
    vm.EventQueue().Clear();
    markers.Reset();
    trackerObject.Reset();
    observers.clear();
  }
  // The handle class is cleared before links gives up its reference at the end of the function.
  SetNavHandleClass(nullptr);
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_TrackingPass);

}  // namespace
