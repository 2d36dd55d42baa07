// SectorWidget::Update over 1,000 weighted markers with icons and 8
// sectors of 45 degrees on the movie runtime stand-in: the followed point
// moves a little every update, so every marker is placed and sorted again
// while the sums stay as they are. The counter "allocations" (engine and
// runtime-heap allocations per update) should be 0 in the steady state.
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
#include "ui/hud/sector_widget.h"
#include "ui/ui_manager.h"
#include "ui/ui_module.h"

namespace {

using namespace engine;

constexpr int32_t Markers = 1000;

using namespace engine::bench;

// Everything one run needs, built in the constructor and torn down in the destructor. The raw
// pointers widget and centre are borrowed: the first points into an object kept alive by objects,
// the second at an entry of attachments.
struct Scene : bench::UiBenchScene {
  ClassRef thing, widgetClass, markerClass, iconClass, sectorClass, bandClass;
  // Holds a reference to each object made through New, so native pointers taken from them stay
  // usable until the destructor clears the list.
  std::vector<ScriptRef> objects;
  std::vector<BenchAttachment*> attachments;
  SectorWidget* widget = nullptr;
  BenchAttachment* centre = nullptr;
  // The constructor has no benchmark state to report to, so it leaves its message here and the
  // benchmark turns it into a skip. Null means the setup worked.
  const char* state_error = nullptr;

  ScriptRef New(const ClassRef& scriptClass) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), scriptClass, &ref);
    objects.push_back(ref);
    return ref;
  }
  // Makes a thing whose native part is a new attachment placed at position. The scene keeps both;
  // made hands out the attachment for callers that move it later, as the followed point does.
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
    ScriptClassBinding linkBinding;
    linkBinding.nativeSize = &PartSize;
    linkBinding.nativeAlignment = &PartAlignment;
    linkBinding.construct = &NoConstruct;
    RegisterScriptClass(thing.Get(), linkBinding);
    bandClass = vm.CreateClass("SectorBand");
    LoadSectorBandClass(bandClass.Get());
    sectorClass = vm.CreateClass("MapSector");
    LoadMapSectorClass(sectorClass.Get());
    widgetClass = vm.CreateClass("SectorWidget");
    LoadSectorWidgetClass(widgetClass.Get());
    markerClass = vm.CreateClass("MapMarker");
    iconClass = vm.CreateClass("MarkerIcon");
    LoadMapMarkerClass(markerClass.Get());
    LoadMarkerIconClass(iconClass.Get());

    ScriptRef widgetRef = New(widgetClass);
    widget = SectorWidgetOf(widgetRef.Get());
    widget->followedLink = NewLink({}, &centre);
    widget->headingSource = New(thing);
    ScriptRef markers, sectors;
    NewScriptArray(&markers, ScriptType::Object("MapMarker"));
    NewScriptArray(&sectors, ScriptType::Object("MapSector"));
    // The widget receives both arrays while they are empty; the loops below fill them through the
    // local references.
    widget->markers = markers;
    widget->sectors = sectors;
    // Sector 0 spans 0 to 45 degrees and sector 7 spans 315 to 360, so together they close the
    // circle, with neighbours sharing a border angle.
    for (int32_t s = 0; s < 8; ++s) {
      ScriptRef sector = New(sectorClass);
      MapSector* native = MapSectorOf(sector.Get());
      native->startAngle = 45.0f * static_cast<float>(s);
      native->endAngle = 45.0f * static_cast<float>(s + 1);
      GetScriptArray(sectors)->PushBack(ScriptValue::FromObject(sector.Get()));
    }
    for (int32_t i = 0; i < Markers; ++i) {
      // Steps of 0.37 radians pass a full turn after 17 markers (6.29), while the radius runs from
      // 2 to about 51.5 and starts again every 97 markers. This spreads the markers over all
      // sectors and many distances.
      const float a = 0.37f * static_cast<float>(i);
      const float r = 2.0f + 50.0f * static_cast<float>(i % 97) / 97.0f;
      ScriptRef marker = New(markerClass);
      MapMarker* native = MapMarkerOf(marker.Get());
      native->link = NewLink({r * std::cos(a), 0.0f, r * std::sin(a)});
      // Weights cycle through 1, 2 and 3, which makes 1,999 for the 1,000 markers.
      native->weight = 1.0f + static_cast<float>(i % 3);
      native->icon = New(iconClass);
      MarkerIconOf(native->icon.Get())->Load(EngineString("Panel"));
      GetScriptArray(markers)->PushBack(ScriptValue::FromObject(marker.Get()));
    }
    // The first updates: every marker arrives, the sets reach their size.
    widget->Update();
    widget->Update();
    // Runs what the setup left in the event queue, as the timed loop never pumps it.
    vm.EventQueue().Pump();
    if (widget->currentIds.count == 0) state_error = "the first update sorted nothing";
  }
  // Objects go first, while their attachments, the two installed functions and the class
  // registrations still exist. The VM belongs to the base, so it outlives this body.
  ~Scene() {
    objects.clear();
    for (BenchAttachment* a : attachments) TransformAttachment::Release(a);
    SetLinkAttachmentFunction(nullptr);
    SetOwnerViewMatrixFunction(nullptr);
    ReleaseSectorWidgetClass();
    ReleaseMapSectorClass();
    ReleaseSectorBandClass();
    ReleaseMapMarkerClass();
    ReleaseMarkerIconClass();
  }
};

void BM_SectorWidgetUpdate(benchmark::State& state) {
  Scene scene;
  if (scene.state_error != nullptr) state.SkipWithError(scene.state_error);
  float x = 0;
  // Both counts are read after the scene is built, which keeps the setup's allocations out of the
  // result.
  const int64_t engineBefore = GetAllocationStats().totalAllocations;
  const int64_t heapBefore = UiRuntimeHeap::LiveAllocations();
  for (auto _ : state) {
    // Alternates 0.01 and 0, beginning with 0.01 because the scene starts at the origin. Each
    // update thus sees a changed position, yet the point never drifts away from the markers.
    x = x > 0 ? 0.0f : 0.01f;
    scene.centre->matrix = Matrix4::Translation({x, 0, 0});
    scene.widget->Update();
    benchmark::ClobberMemory();
  }
  const double updates = static_cast<double>(state.iterations());
  const double made = static_cast<double>(GetAllocationStats().totalAllocations - engineBefore) +
                      static_cast<double>(UiRuntimeHeap::LiveAllocations() - heapBefore);
  state.counters["allocations"] = updates > 0 ? made / updates : 0.0;
  // The size of the set after the last update, not an average over the run.
  state.counters["sorted"] = static_cast<double>(scene.widget->currentIds.count);
}
BENCHMARK(BM_SectorWidgetUpdate);

}  // namespace
