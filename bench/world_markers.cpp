// World markers and panels: one frame's full placement of 1,000 markers and
// 100 panels around a render camera, next to the changed-only placement of
// the same frame with 1% of the markers changed. Both run in every
// iteration; the counters give each side's time, their ratio (full over
// changed-only) and the heap allocations per frame in the steady state.
// The elements are not attached to display objects: what is measured is the
// placement, not the movie runtime.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/heap_counter.h"
#include "bench/ui_bench_scene.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_element.h"
#include "ui/world/ui_render_camera.h"
#include "ui/world/ui_world_markers.h"
#include "ui/world/ui_world_objects.h"

namespace engine {
namespace {

constexpr int kMarkers = 1000;
constexpr int kPanels = 100;

// A target that is valid at all times and stays where it was built, so placement cost does not
// vary through target motion.
class BenchTarget : public UiWorldTarget {
 public:
  explicit BenchTarget(const Float3& p) : position(p) {}
  bool IsValid() const override { return true; }
  Float3 Position() const override { return position; }
  Float3 position;
};

// The camera resolver is a plain function without a context argument, so it reaches the current
// WorldBench through these globals. CameraOf matches by object identity and returns null for any
// other object. Only one WorldBench can be served at a time.
UiRenderCameraAdapter* g_camera = nullptr;
ScriptObject* g_cameraObject = nullptr;
UiWorldCamera* CameraOf(ScriptObject* object) { return object == g_cameraObject ? g_camera : nullptr; }

struct WorldBench {
  // Declared first and so destroyed last: the classes, objects and arrays below are released while
  // the scene and its script machine still exist.
  bench::UiBenchScene scene;
  ClassRef elementClass, markerClass, panelClass, managerClass, targetClass, plainClass;
  RenderCamera lens;
  UiRenderCameraAdapter camera;
  ScriptRef cameraObject, manager, markers, panels;
  std::vector<ScriptRef> keep;
  // Borrowed pointers for marking changes quickly. They rely on the markers array keeping the
  // objects alive, since the constructor's local references end with each loop turn.
  std::vector<UiWorldMarker*> markerList;
  UiWorldMarkerManager* world = nullptr;

  ScriptRef New(const ClassRef& c) {
    ScriptRef ref;
    scene.vm.CreateObject(scene.environment.ObjectAllocator(), c, &ref);
    return ref;
  }
  // Wraps a fixed position in a script object. The creator's reference is dropped only after the
  // wrapper exists, and keep holds the wrapper for the life of the bench.
  ScriptRef Target(const Float3& p) {
    auto* target = new BenchTarget(p);
    ScriptRef object;
    NewUiWorldTargetObject(target, &object);
    UiWorldTarget::Release(target);
    keep.push_back(object);
    return object;
  }

  // Classes are created and loaded before any object is made from them, and the camera resolver is
  // installed before the manager receives its camera object.
  WorldBench() {
    elementClass = scene.vm.CreateClass("UiElement");
    LoadUiElementClass(elementClass.Get());
    markerClass = scene.vm.CreateClass("UiWorldMarker");
    LoadUiWorldMarkerClass(markerClass.Get());
    panelClass = scene.vm.CreateClass("UiWorldPanel");
    LoadUiWorldPanelClass(panelClass.Get());
    targetClass = scene.vm.CreateClass("UiWorldTarget");
    LoadUiWorldTargetClass(targetClass.Get());
    plainClass = scene.vm.CreateClass("UiWorldObject");
    LoadUiWorldPlainClass(plainClass.Get());
    managerClass = scene.vm.CreateClass("UiWorldMarkerManager");
    LoadUiWorldMarkerManagerClass(managerClass.Get());
    camera.Point(&lens, {0, 0, 1920, 1080});
    // A plain object serving only as an identity that CameraOf translates to the adapter.
    NewUiWorldPlainObject(&cameraObject);
    g_camera = &camera;
    g_cameraObject = cameraObject.Get();
    SetUiWorldCameraResolver(&CameraOf);
    manager = New(managerClass);
    world = UiWorldMarkerManagerOf(manager.Get());
    world->camera = cameraObject;
    NewScriptArray(&markers, ScriptType::Object("UiWorldMarker"));
    NewScriptArray(&panels, ScriptType::Object("UiWorldPanel"));
    world->markers = markers;
    world->panels = panels;
    for (int i = 0; i < kMarkers; ++i) {
      // Spreads the markers over a full circle at distances of 20 to 510, so they lie in every
      // direction around the origin. Marker 250 has angle pi/2 and distance 20, which puts it at
      // about (20, 5, 0).
      const float angle = 6.2831853f * static_cast<float>(i) / kMarkers;
      const float distance = 20.0f + static_cast<float>(i % 50) * 10.0f;
      ScriptRef marker = New(markerClass);
      UiWorldMarker* m = UiWorldMarkerOf(marker.Get());
      m->target = Target({distance * std::sin(angle), static_cast<float>(i % 7), distance * std::cos(angle)});
      m->showOnScreen = true;
      m->pinWhenOffscreen = i % 2 == 0;
      m->arrowElement = New(elementClass);
      m->SetElement(New(elementClass).Get());
      GetScriptArray(markers)->PushBack(ScriptValue::FromObject(marker.Get()));
      markerList.push_back(m);
    }
    for (int i = 0; i < kPanels; ++i) {
      ScriptRef panel = New(panelClass);
      UiWorldPanel* p = UiWorldPanelOf(panel.Get());
      // Ten columns from x = -20 to 16, each panel one unit deeper than the last: panel 37 sits at
      // (8, 1, 47).
      p->target = Target({static_cast<float>(i % 10) * 4 - 20, 1, 10.0f + static_cast<float>(i)});
      p->element = New(elementClass);
      p->enabled = true;
      p->faceCamera = i % 2 == 0;
      p->keepWhenBehind = i % 3 == 0;
      GetScriptArray(panels)->PushBack(ScriptValue::FromObject(panel.Get()));
    }
  }
  // Removes the resolver first so nothing can look up the camera during teardown, then drops the
  // script objects before unregistering their classes.
  ~WorldBench() {
    SetUiWorldCameraResolver(nullptr);
    manager.Reset();
    markers.Reset();
    panels.Reset();
    markerList.clear();
    keep.clear();
    cameraObject.Reset();
    UnregisterUiWorldMarkerClass();
    UnregisterUiWorldPanelClass();
    UnregisterUiWorldMarkerManagerClass();
    UnregisterUiWorldTargetClass();
    UnregisterUiWorldPlainClass();
    UnregisterUiElementClass();
  }
};

// Times the two placements by hand because they share each iteration; the benchmark's own time
// covers both plus the marking.
void BM_WorldMarkersFullAndChanged(benchmark::State& state) {
  WorldBench bench;
  // Settle: every marker shown or hidden once, transitions done.
  for (int i = 0; i < 3; ++i) {
    bench.world->Update(1.0f, false);
    bench.world->Update(1.0f, true);
  }
  using Clock = std::chrono::steady_clock;
  double fullSeconds = 0, changedSeconds = 0;
  // Read after the settling updates, so their allocations are not counted.
  const int64_t before = HeapAllocationCount();
  int frame = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    bench.world->Update(0.016f, false);
    const auto middle = Clock::now();
    // Marks 10 distinct markers, outside both timed spans. Frame 0 marks 0, 101, ... 909 and frame
    // 1 marks 37, 138, ... 946, so the changes move through the whole list.
    for (int i = 0; i < kMarkers / 100; ++i) bench.markerList[(frame * 37 + i * 101) % kMarkers]->changed = true;
    const auto changedStart = Clock::now();
    // Starts from the state the full update just left, so the marked markers are the changes made
    // since.
    bench.world->Update(0.016f, true);
    const auto end = Clock::now();
    fullSeconds += std::chrono::duration<double>(middle - start).count();
    changedSeconds += std::chrono::duration<double>(end - changedStart).count();
    ++frame;
  }
  const double frames = static_cast<double>(state.iterations());
  // Counts both updates of an iteration together, averaged per frame.
  state.counters["heap_allocations"] = frames > 0 ? static_cast<double>(HeapAllocationCount() - before) / frames : 0;
  state.counters["full_us"] = frames > 0 ? fullSeconds / frames * 1e6 : 0;
  state.counters["changed_us"] = frames > 0 ? changedSeconds / frames * 1e6 : 0;
  // A full pass of 200 us against 10 us gives 20; the guard avoids dividing by zero.
  state.counters["full_over_changed"] = changedSeconds > 0 ? fullSeconds / changedSeconds : 0;
  state.counters["markers_shown"] = bench.world->stats.markersShown;
  state.counters["panels_shown"] = bench.world->stats.panelsShown;
}
BENCHMARK(BM_WorldMarkersFullAndChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
