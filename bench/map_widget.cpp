// MapWidget::Update over 1,000 markers with icons on the movie runtime
// stand-in: "Moving" moves the followed point every update, so every marker
// is placed again; "Still" moves nothing, so every marker is skipped after
// its ground-position check. Still should cost at most a tenth of Moving;
// the counter "allocations" (engine and runtime-heap allocations per
// update) should be 0 for both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/map_bench_support.h"
#include "bench/ui_bench_scene.h"
#include "core/entity/transform_attachment.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "script/binding/class_registration.h"
#include "script/values/script_containers.h"
#include "ui/hud/map_sources.h"
#include "ui/hud/map_widget.h"
#include "ui/hud/marker_icon.h"
#include "ui/ui_manager.h"
#include "ui/ui_module.h"

namespace {

using namespace engine;

// Both benchmarks run over this many markers, so the cost per marker is the reported time divided
// by 1,000.
constexpr int32_t Markers = 1000;

using namespace engine::bench;

// Builds one followed widget with its markers and takes it all down again. The constructor sets
// process-wide link and heading functions and loads the three widget classes, and the destructor
// undoes both, so two scenes must not be alive at once.
struct Scene : bench::UiBenchScene {
  ClassRef thing, widgetClass, markerClass, iconClass;
  // Holds a reference to every object New makes, which keeps raw pointers such as `widget` usable
  // until the destructor clears the list.
  std::vector<ScriptRef> objects;
  std::vector<BenchAttachment*> attachments;
  MapWidget* widget = nullptr;
  BenchAttachment* centre = nullptr;

  ScriptRef New(const ClassRef& scriptClass) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), scriptClass, &ref);
    objects.push_back(ref);
    return ref;
  }
  // The attachment pointer goes into the object's native part under LinkHolder, the tag LinkOf
  // checks before it casts the word back. DropLink does nothing, so the attachment stays the
  // scene's to release.
  ScriptRef NewLink(const Float3& position, BenchAttachment** made = nullptr) {
    ScriptRef ref = New(thing);
    auto* attachment = new BenchAttachment();
    attachment->matrix = Matrix4::Translation(position);
    attachments.push_back(attachment);
    ref->InstallNativePart(&LinkHolder, attachment);
    if (made != nullptr) *made = attachment;
    return ref;
  }

  Scene() {
    SetLinkAttachmentFunction(&LinkOf);
    SetOwnerViewMatrixFunction(&HeadingOf);
    thing = vm.CreateClass("BenchThing");
    // Links need room for a ScriptNativePart, so the binding gives its size and alignment.
    // NoConstruct puts nothing there; NewLink fills the part afterwards.
    ScriptClassBinding linkBinding;
    linkBinding.nativeSize = &PartSize;
    linkBinding.nativeAlignment = &PartAlignment;
    linkBinding.construct = &NoConstruct;
    RegisterScriptClass(thing.Get(), linkBinding);
    widgetClass = vm.CreateClass("MapWidget");
    markerClass = vm.CreateClass("MapMarker");
    iconClass = vm.CreateClass("MarkerIcon");
    LoadMapWidgetClass(widgetClass.Get());
    LoadMapMarkerClass(markerClass.Get());
    LoadMarkerIconClass(iconClass.Get());

    ScriptRef widgetRef = New(widgetClass);
    widget = MapWidgetOf(widgetRef.Get());
    // `centre` keeps the followed link's attachment, so that the moving benchmark can shift the
    // point without going through script objects.
    widget->followedLink = NewLink({}, &centre);
    widget->headingSource = New(thing);
    ScriptRef array;
    NewScriptArray(&array, ScriptType::Object("MapMarker"));
    widget->markers = array;
    for (int32_t i = 0; i < Markers; ++i) {
      // Inside the disc, level with the centre: no events.
      const float a = 0.37f * static_cast<float>(i);
      // Radii run from 2 (i = 0) to about 21.8 (i = 96) and start again at 2 for i = 97, while the
      // angle keeps growing by 0.37 radians, so the markers spread over the disc.
      const float r = 2.0f + 20.0f * static_cast<float>(i % 97) / 97.0f;
      ScriptRef marker = New(markerClass);
      MapMarker* native = MapMarkerOf(marker.Get());
      native->link = NewLink({r * std::cos(a), 0.0f, r * std::sin(a)});
      native->icon = New(iconClass);
      MarkerIconOf(native->icon.Get())->Load(EngineString("Panel"));
      GetScriptArray(array)->PushBack(ScriptValue::FromObject(marker.Get()));
    }
    // Done here, outside the timed loops, so the still benchmark starts with its markers already
    // placed.
    widget->Update();  // the first, full placement
    // Marker 0 stands for the rest: if its icon was not placed, the timings would describe an
    // update that does no work.
    if (MarkerIconOf(MapMarkerOf(GetScriptArray(array)->At(0).AsObject())->icon.Get())->placed == 0) {
      state_error = "the first update placed nothing";
    }
  }
  const char* state_error = nullptr;
  ~Scene() {
    // Objects go before the attachments because their native parts hold plain pointers to them.
    objects.clear();
    for (BenchAttachment* a : attachments) TransformAttachment::Release(a);
    SetLinkAttachmentFunction(nullptr);
    SetOwnerViewMatrixFunction(nullptr);
    ReleaseMapWidgetClass();
    ReleaseMapMarkerClass();
    ReleaseMarkerIconClass();
  }
};

// The starting figures are taken after the scene is built, so setup is left out. A growth of 10
// over 1,000 updates reports 0.01; with no iterations the counter is 0, not a division by zero.
void Count(benchmark::State& state, int64_t engineBefore, int64_t heapBefore) {
  const double updates = static_cast<double>(state.iterations());
  const double made = static_cast<double>(GetAllocationStats().totalAllocations - engineBefore) +
                      static_cast<double>(UiRuntimeHeap::LiveAllocations() - heapBefore);
  state.counters["allocations"] = updates > 0 ? made / updates : 0.0;
}

void BM_MapWidgetUpdateMoving(benchmark::State& state) {
  Scene scene;
  // After SkipWithError the loop below runs no iterations, and the message is reported in place of
  // a time.
  if (scene.state_error != nullptr) state.SkipWithError(scene.state_error);
  float x = 0;
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = UiRuntimeHeap::LiveAllocations();
  for (auto _ : state) {
    // Goes 0.5, 0, 0.5 and so on, so the centre differs from the previous update every time yet
    // never drifts away from the markers.
    x = x > 0 ? 0.0f : 0.5f;
    scene.centre->matrix = Matrix4::Translation({x, 0, 0});
    scene.widget->Update();
    benchmark::ClobberMemory();
  }
  Count(state, engineBefore, heapBefore);
}
BENCHMARK(BM_MapWidgetUpdateMoving);

void BM_MapWidgetUpdateStill(benchmark::State& state) {
  Scene scene;
  if (scene.state_error != nullptr) state.SkipWithError(scene.state_error);
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = UiRuntimeHeap::LiveAllocations();
  for (auto _ : state) {
    // Nothing is changed between updates, so this times the path where the markers keep their
    // places.
    scene.widget->Update();
    benchmark::ClobberMemory();
  }
  Count(state, engineBefore, heapBefore);
}
BENCHMARK(BM_MapWidgetUpdateStill);

}  // namespace
