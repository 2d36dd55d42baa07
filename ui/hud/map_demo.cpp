/*
 * Sets up a small map scene from the map widget's script classes, moves it step by step and sums
 * it up in one report line. The start creates the classes and objects, puts the demo's link and
 * view lookups in front of the program's, and wires the widget to a centre, a heading and a list
 * of markers. A step changes only the centre's position and the heading's matrix, then steps the
 * HUD demo. The state is one heap object behind g_demo, which both lookups read: it is set before
 * they are installed and cleared before the program's own go back in.
 */
#include "ui/hud/map_demo.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "engine/script/script_environment.h"
#include "script/values/script_containers.h"
#include "ui/hud/hud_demo.h"
#include "ui/hud/map_sources.h"
#include "ui/hud/map_widget.h"
#include "ui/hud/marker_icon.h"
#include "ui/ui_manager.h"
#include "ui/ui_view.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int32_t MarkerCount = 8;
constexpr float WalkRadius = 12.0f;
// At radius 12 a step covers 0.6 units, so a lap takes about 126 steps.
constexpr float WalkStep = 0.05f;  // radians per frame

// Gives out a matrix that is set once, when the link is made. The walking centre moves through the
// base's override translation instead, so its matrix keeps the starting position.
class DemoAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = matrix;
    return true;
  }
  Matrix4 matrix;
};

struct MapDemo {
  ScriptVm* vm = nullptr;
  ScriptEnvironment* environment = nullptr;
  ClassRef thing, widgetClass, markerClass, iconClass;
  ScriptRef widget, centre, heading;
  // The elements of the shown movie's map: the disc the icons lie on and
  // the needle turned against the heading.
  ScriptRef mapElement, needle;
  // Holds a reference to each object made through New, so the raw pointers in links stay valid as
  // keys until StopMapDemo clears this list.
  std::vector<ScriptRef> objects;
  // At most nine pairs, the centre's and the eight markers', so a linear search will do. The demo
  // keeps the attachments until StopMapDemo releases them.
  std::vector<std::pair<ScriptObject*, DemoAttachment*>> links;
  Matrix4 view;
  float angle = 0.0f;
  int64_t eventsBefore = 0;
  // The program's functions, given back when the demo ends.
  LinkAttachmentFunction programLinks = nullptr;
  OwnerViewMatrixFunction programViews = nullptr;
};
MapDemo* g_demo = nullptr;

// The demo answers for its own objects and hands every other one to the
// program's function: the program's markers stay on their maps meanwhile.
TransformAttachment* DemoLink(ScriptObject* link) {
  if (g_demo == nullptr) return nullptr;
  for (auto& [object, attachment] : g_demo->links) {
    if (object == link) return attachment;
  }
  return g_demo->programLinks != nullptr ? g_demo->programLinks(link) : nullptr;
}

// Only the heading object reads the demo's matrix. For another owner without a program function
// the result is false and out stays unwritten.
bool DemoView(ScriptObject* owner, Matrix4* out) {
  if (g_demo == nullptr) return false;
  if (owner != g_demo->heading.Get()) return g_demo->programViews != nullptr && g_demo->programViews(owner, out);
  *out = g_demo->view;
  return true;
}

ScriptRef New(MapDemo& d, const ClassRef& scriptClass) {
  ScriptRef ref;
  d.vm->CreateObject(d.environment->ObjectAllocator(), scriptClass, &ref);
  d.objects.push_back(ref);
  return ref;
}

DemoAttachment* NewLink(MapDemo& d, ScriptRef* out, const Float3& position) {
  *out = New(d, d.thing);
  auto* attachment = new DemoAttachment();
  attachment->matrix = Matrix4::Translation(position);
  d.links.emplace_back(out->Get(), attachment);
  return attachment;
}

// The heading is the derivative of the position divided by the radius, so it has length 1 without
// normalising. At angle 0 the centre is at (12, 0, 0) facing (0, 0, 1); a quarter turn later it is
// at (0, 0, 12) facing (-1, 0, 0). The centre's link must be recorded first, because the lookup's
// result is used directly.
void Place(MapDemo& d) {
  const Float3 position{WalkRadius * std::cos(d.angle), 0.0f, WalkRadius * std::sin(d.angle)};
  DemoLink(d.centre.Get())->SetOverrideTranslation(position);
  // Heading along the circle.
  d.view.m[2][0] = -std::sin(d.angle);
  d.view.m[2][1] = 0.0f;
  d.view.m[2][2] = std::cos(d.angle);
}

// The shown movie's minimap ("minimap/map", its "needle" inside): the
// widget turns the needle, the icons move onto the map. Without one the
// icons stay where the movie's root puts them.
void ShowOnMap(MapDemo& d, MapWidget* widget, const std::vector<MarkerIcon*>& icons) {
  UiManager* manager = GetUiManager();
  UiMovie* movie = manager != nullptr && manager->defaultView != nullptr ? manager->defaultView->Movie() : nullptr;
  UiNode* minimap = movie != nullptr ? movie->Root()->FindChild("minimap") : nullptr;
  UiNode* map = minimap != nullptr ? minimap->FindChild("map") : nullptr;
  UiNode* needle = map != nullptr ? map->FindChild("needle") : nullptr;
  const ClassRef elementClass = UiElementClass();
  // A missing manager, view, movie or node passes null down the chain to needle, so this one test
  // covers them all, before an element is made.
  if (needle == nullptr || !elementClass) return;
  d.mapElement = New(d, elementClass);
  d.needle = New(d, elementClass);
  UiElement* mapElement = UiElementOf(d.mapElement.Get());
  UiElement* needleElement = UiElementOf(d.needle.Get());
  if (mapElement == nullptr || needleElement == nullptr) return;
  // Set before Attach, so the flag already holds when the element takes its node.
  mapElement->keepPosition = 1;
  needleElement->keepPosition = 1;
  mapElement->Attach(UiValue::OfNode(map));
  needleElement->Attach(UiValue::OfNode(needle));
  widget->rotatingElement = d.needle;
  for (MarkerIcon* icon : icons) icon->SetParent(d.mapElement.Get());
}

}  // namespace

void StartMapDemo() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment != nullptr ? environment->Vm() : nullptr;
  if (g_demo != nullptr || vm == nullptr) return;
  auto* d = new MapDemo();
  d->vm = vm;
  d->environment = environment;
  g_demo = d;
  d->programLinks = SetLinkAttachmentFunction(&DemoLink);
  d->programViews = SetOwnerViewMatrixFunction(&DemoView);
  // This class gets no native loader: its objects serve the two lookups as identities to compare.
  d->thing = vm->CreateClass("MapDemoThing");
  d->widgetClass = vm->CreateClass("MapWidget");
  d->markerClass = vm->CreateClass("MapMarker");
  d->iconClass = vm->CreateClass("MarkerIcon");
  LoadMapWidgetClass(d->widgetClass.Get());
  LoadMapMarkerClass(d->markerClass.Get());
  LoadMarkerIconClass(d->iconClass.Get());
  // The counter runs on from before the demo, so the report subtracts this start value: 10 now and
  // 14 at the end give 4.
  d->eventsBefore = MapMarkerEventsPosted();

  d->widget = New(*d, d->widgetClass);
  MapWidget* widget = MapWidgetOf(d->widget.Get());
  if (widget == nullptr) return;
  NewLink(*d, &d->centre, {});
  d->heading = New(*d, d->thing);
  Place(*d);
  widget->followedLink = d->centre;
  widget->headingSource = d->heading;
  ScriptRef markers;
  if (!NewScriptArray(&markers, ScriptType::Object("MapMarker"))) return;
  // The widget gets the array while it is still empty; both references name the same array, so
  // markers pushed below reach it.
  widget->markers = markers;
  std::vector<MarkerIcon*> icons;
  for (int32_t i = 0; i < MarkerCount; ++i) {
    // A ring of markers from 5 to 40 away from the circle's centre.
    const float a = kTwoPi * static_cast<float>(i) / MarkerCount;
    const float r = 5.0f + 5.0f * static_cast<float>(i);
    ScriptRef marker = New(*d, d->markerClass);
    MapMarker* native = MapMarkerOf(marker.Get());
    if (native == nullptr) continue;
    // Heights repeat 0, 0.5, 1. Marker 2, a quarter turn round at radius 15, stands at about (0,
    // 1, 15).
    NewLink(*d, &native->link, {r * std::cos(a), 0.5f * static_cast<float>(i % 3), r * std::sin(a)});
    native->icon = New(*d, d->iconClass);
    if (MarkerIcon* icon = MarkerIconOf(native->icon.Get())) {
      icon->Load(EngineString("Marker"));
      icons.push_back(icon);
    }
    GetScriptArray(markers)->PushBack(ScriptValue::FromObject(marker.Get()));
  }
  ShowOnMap(*d, widget, icons);
  StartHudDemo(d->centre, d->heading, markers);
}

void StepMapDemo() {
  if (g_demo == nullptr) return;
  g_demo->angle += WalkStep;
  Place(*g_demo);
  StepHudDemo();
}

void StopMapDemo() {
  MapDemo* d = g_demo;
  if (d == nullptr) return;
  StopHudDemo();
  // Counted before the teardown, while the widget still holds its markers. An icon counts only
  // when its marker is tracking, so onMap cannot exceed tracked.
  int32_t tracked = 0, onMap = 0;
  if (MapWidget* widget = MapWidgetOf(d->widget.Get())) {
    if (ScriptArrayPayload* array = GetScriptArray(widget->markers)) {
      for (int32_t i = 0; i < array->Count(); ++i) {
        MapMarker* marker = MapMarkerOf(array->At(i).AsObject());
        if (marker == nullptr || !marker->IsTracking()) continue;
        ++tracked;
        if (MarkerIcon* icon = marker->Icon(); icon != nullptr && icon->placed != 0) ++onMap;
      }
    }
  }
  AddRunReportF("hud", "%d markers tracked, %d on the map, %lld events posted", tracked, onMap,
              static_cast<long long>(MapMarkerEventsPosted() - d->eventsBefore));
  d->objects.clear();
  d->widget.Reset();
  d->mapElement.Reset();
  d->needle.Reset();
  d->centre.Reset();
  d->heading.Reset();
  // From here the demo's lookups find nothing. The attachments are released only after the
  // program's functions are back, when DemoLink can no longer hand them out.
  g_demo = nullptr;
  SetLinkAttachmentFunction(d->programLinks);
  SetOwnerViewMatrixFunction(d->programViews);
  for (auto& [object, attachment] : d->links) TransformAttachment::Release(attachment);
  ReleaseMapWidgetClass();
  ReleaseMapMarkerClass();
  ReleaseMarkerIconClass();
  delete d;
}

}  // namespace engine
