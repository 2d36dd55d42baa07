/*
 * Builds a small scene of script objects that exercises world markers and panels, then tears it
 * down again. StartWorldDemo registers the script classes, hooks a camera resolver into the marker
 * code and fills the manager's two arrays; after that, placement happens in the manager's own
 * update. All state hangs off g_world, which the resolver also reads. Each start needs a matching
 * stop, since the stop puts the earlier resolver back and releases the objects before their
 * classes are unregistered.
 */
#include "ui/world/ui_world_demo.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/script/script_environment.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_element.h"
#include "ui/world/ui_render_camera.h"
#include "ui/world/ui_world_markers.h"
#include "ui/world/ui_world_objects.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int kMarkers = 8;
constexpr int kPanels = 3;
constexpr float kRing = 50.0f;

class DemoTarget : public UiWorldTarget {
 public:
  explicit DemoTarget(const Float3& p) : position(p) {}
  bool IsValid() const override { return true; }
  Float3 Position() const override { return position; }
  Float3 position;
};

struct WorldScene {
  ClassRef markerClass, panelClass, managerClass, targetClass, plainClass;
  RenderCamera lens;
  UiRenderCameraAdapter camera;
  ScriptRef cameraObject, manager, markers, panels;
  // Extra references to the target objects, dropped together when the demo stops.
  std::vector<ScriptRef> keep;
  UiWorldCameraResolver previousResolver = nullptr;
};
// Non-null from start to stop. It blocks a second start, and DemoCamera answers null without it.
WorldScene* g_world = nullptr;

// The scene's camera object is a plain-class object the resolver knows;
// other objects go to the resolver installed before.
UiWorldCamera* DemoCamera(ScriptObject* object) {
  if (g_world == nullptr) return nullptr;
  if (object == g_world->cameraObject.Get()) return &g_world->camera;
  return g_world->previousResolver != nullptr ? g_world->previousResolver(object) : nullptr;
}

// Gives back an empty reference when there is no script environment, so callers test the native
// they get from it.
ScriptRef NewObject(const ClassRef& scriptClass) {
  ScriptRef ref;
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Vm()->CreateObject(environment->ObjectAllocator(), scriptClass, &ref);
  }
  return ref;
}

ScriptRef NewTarget(WorldScene& w, const Float3& position) {
  auto* target = new DemoTarget(position);
  ScriptRef object;
  NewUiWorldTargetObject(target, &object);
  UiWorldTarget::Release(target);  // the object holds it
  w.keep.push_back(object);
  return object;
}

ScriptRef NewElement(const ClassRef& elementClass, ScriptObject* viewObject) {
  ScriptRef element = NewObject(elementClass);
  // An object of a class that carries no UiElement is returned as it is, with no view and nothing
  // loaded.
  if (UiElement* e = UiElementOf(element.Get())) {
    e->SetView(viewObject);
    e->Load(EngineString("Button"));
  }
  return element;
}

}  // namespace

void StartWorldDemo(const ClassRef& elementClass, ScriptObject* viewObject) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (g_world != nullptr || environment == nullptr) return;
  auto* w = new WorldScene();
  // Set before anything can fail, so that StopWorldDemo can still clean up after the early return
  // below.
  g_world = w;
  ScriptVm* vm = environment->Vm();
  w->markerClass = vm->CreateClass("UiWorldMarker");
  LoadUiWorldMarkerClass(w->markerClass.Get());
  w->panelClass = vm->CreateClass("UiWorldPanel");
  LoadUiWorldPanelClass(w->panelClass.Get());
  w->targetClass = vm->CreateClass("UiWorldTarget");
  LoadUiWorldTargetClass(w->targetClass.Get());
  w->plainClass = vm->CreateClass("UiWorldObject");
  LoadUiWorldPlainClass(w->plainClass.Get());
  w->managerClass = vm->CreateClass("UiWorldMarkerManager");
  LoadUiWorldMarkerManagerClass(w->managerClass.Get());

  // A camera at the origin looking along +z over the whole display.
  w->lens.aspect = 1920.0f / 1200.0f;
  // The adapter is pointed at the lens inside the same WorldScene, so both go away together.
  w->camera.Point(&w->lens, {0, 0, 1920, 1200});
  NewUiWorldPlainObject(&w->cameraObject);
  // The previous resolver is kept for two uses: DemoCamera passes unknown objects on to it, and
  // the stop reinstalls it.
  w->previousResolver = SetUiWorldCameraResolver(&DemoCamera);

  w->manager = NewObject(w->managerClass);
  UiWorldMarkerManager* manager = UiWorldMarkerManagerOf(w->manager.Get());
  if (manager == nullptr) return;
  manager->camera = w->cameraObject;
  NewScriptArray(&w->markers, ScriptType::Object("UiWorldMarker"));
  NewScriptArray(&w->panels, ScriptType::Object("UiWorldPanel"));
  manager->markers = w->markers;
  manager->panels = w->panels;
  // Markers on a ring around the camera: those ahead show on screen, every
  // other one is pinned to the border while off screen.
  for (int i = 0; i < kMarkers; ++i) {
    // Eighths of a turn, starting straight ahead: i = 0 gives (0, 0, 50), i = 2 about (50, 0, 0)
    // to the side, and i = 4 about (0, 0, -50) behind the camera.
    const float angle = 6.2831853f * static_cast<float>(i) / kMarkers;
    ScriptRef marker = NewObject(w->markerClass);
    UiWorldMarker* m = UiWorldMarkerOf(marker.Get());
    if (m == nullptr) continue;
    m->target = NewTarget(*w, {kRing * std::sin(angle), 0.0f, kRing * std::cos(angle)});
    m->showOnScreen = true;
    m->pinWhenOffscreen = i % 2 == 1;
    m->SetElement(NewElement(elementClass, viewObject).Get());
    // Pushed last, so the manager's array holds only markers whose target and element have been
    // assigned.
    GetScriptArray(w->markers)->PushBack(ScriptValue::FromObject(marker.Get()));
  }
  // Panels ahead, off to the side, and behind.
  const Float3 places[kPanels] = {{0, 2, 20}, {6, 0, 30}, {0, 0, -20}};
  for (const Float3& place : places) {
    ScriptRef panel = NewObject(w->panelClass);
    UiWorldPanel* p = UiWorldPanelOf(panel.Get());
    if (p == nullptr) continue;
    p->target = NewTarget(*w, place);
    p->element = NewElement(elementClass, viewObject);
    p->enabled = true;
    p->faceCamera = true;
    GetScriptArray(w->panels)->PushBack(ScriptValue::FromObject(panel.Get()));
  }
}

void StopWorldDemo(int32_t handlers, int64_t eventsRun) {
  WorldScene* w = g_world;
  if (w == nullptr) return;
  // The stats and the marker count are read before the resets below, which may destroy the objects
  // that hold them.
  UiWorldMarkerManager* manager = UiWorldMarkerManagerOf(w->manager.Get());
  const UiWorldStats stats = manager != nullptr ? manager->stats : UiWorldStats{};
  const ScriptArrayPayload* markers = GetScriptArray(w->markers);
  AddRunReportF("ui", "events: %d handlers, %lld run, %d of %d markers shown, %d panels", handlers,
              static_cast<long long>(eventsRun), stats.markersShown, markers != nullptr ? markers->Count() : 0,
              stats.panelsShown);
  // Put back while g_world still stands, so the resolver slot does not keep pointing at the demo's
  // function after the scene is gone.
  SetUiWorldCameraResolver(w->previousResolver);
  w->manager.Reset();
  w->markers.Reset();
  w->panels.Reset();
  w->keep.clear();
  w->cameraObject.Reset();
  // The classes go only after the scene's references to their instances have been dropped.
  UnregisterUiWorldMarkerClass();
  UnregisterUiWorldPanelClass();
  UnregisterUiWorldMarkerManagerClass();
  UnregisterUiWorldTargetClass();
  UnregisterUiWorldPlainClass();
  g_world = nullptr;
  delete w;
}

}  // namespace engine
