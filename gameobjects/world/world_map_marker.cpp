#include "gameobjects/world/world_map_marker.h"

#include "core/entity/attachment_script.h"
#include "core/entity/transform_attachment.h"
#include "views/camera_services.h"
#include "engine/script/script_environment.h"
#include "script/values/script_containers.h"
#include "ui/hud/map_widget.h"
#include "ui/hud/marker_icon.h"
#include "ui/ui_view.h"

namespace engine {

struct WorldMapMarker::Parts {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef linkClass, widgetClass, markerClass, iconClass, cameraClass;
  ScriptRef centre, character, heading, widget, marker, icon, markers;
  Float2 last;
  int32_t updates = 0;
};

namespace {

// The map's environment is the process-wide one (with its VM and its node
// attachment class) for as long as a scope lasts. It is a second one of the
// marker's own, not the program's: its heading is a camera of its own camera
// class, whose view stays out of the view slots, while the program's camera
// class is the run's, whose cameras take view slots.
class UseEnvironment {
 public:
  UseEnvironment(ScriptEnvironment* environment, ScriptVm* vm, const ClassRef& linkClass)
      : environment_(SetScriptEnvironment(environment)), vm_(SetScriptVm(vm)), linkClass_(NodeAttachmentClassSlot()) {
    if (linkClass) NodeAttachmentClassSlot().Assign(linkClass.Get());
  }
  ~UseEnvironment() {
    NodeAttachmentClassSlot() = linkClass_;
    SetScriptVm(vm_);
    SetScriptEnvironment(environment_);
  }
  UseEnvironment(const UseEnvironment&) = delete;
  UseEnvironment& operator=(const UseEnvironment&) = delete;

 private:
  ScriptEnvironment* environment_;
  ScriptVm* vm_;
  WeakRef linkClass_;
};

}  // namespace

WorldMapMarker::WorldMapMarker() = default;
WorldMapMarker::~WorldMapMarker() { End(); }

bool WorldMapMarker::Begin(Entity* character, const Float3& centre, float range, float radius) {
  End();
  if (character == nullptr) return false;
  parts_ = std::make_unique<Parts>();
  Parts& p = *parts_;
  p.linkClass = p.vm.CreateClass("WorldMapLink");
  const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
  p.linkClass->SetCallbacks(&partSize, nullptr, nullptr);
  UseEnvironment use(&p.environment, &p.vm, p.linkClass);
  // The heading: a camera component of this environment's camera class,
  // whose own view stays out of the view slots.
  RegisterCameraClasses(&p.environment);
  p.cameraClass = p.environment.BuildClass("Camera");
  if (p.cameraClass) p.vm.CreateObject(p.environment.ObjectAllocator(), p.cameraClass, &p.heading);
  // The classes of the map HUD, bound to this environment's classes.
  p.widgetClass = p.vm.CreateClass("MapWidget");
  p.markerClass = p.vm.CreateClass("MapMarker");
  p.iconClass = p.vm.CreateClass("MarkerIcon");
  LoadMapWidgetClass(p.widgetClass.Get());
  LoadMapMarkerClass(p.markerClass.Get());
  LoadMarkerIconClass(p.iconClass.Get());
  p.vm.CreateObject(p.environment.ObjectAllocator(), p.widgetClass, &p.widget);
  p.vm.CreateObject(p.environment.ObjectAllocator(), p.markerClass, &p.marker);
  p.vm.CreateObject(p.environment.ObjectAllocator(), p.iconClass, &p.icon);
  NewFixedNodeAttachmentObject(Matrix4::Translation({centre.x, 0.0f, centre.z}), &p.centre);
  TransformAttachment* follow = NewEntityFollowAttachment(character);
  NewNodeAttachmentObject(follow, &p.character);
  TransformAttachment::Release(follow);
  NewScriptArray(&p.markers, ScriptType::Object("MapMarker"));

  MapWidget* widget = MapWidgetOf(p.widget.Get());
  MapMarker* marker = MapMarkerOf(p.marker.Get());
  ScriptArrayPayload* array = GetScriptArray(p.markers);
  const View* camera = CameraOfObject(p.heading.Get());
  if (widget == nullptr || marker == nullptr || MarkerIconOf(p.icon.Get()) == nullptr || array == nullptr ||
      camera == nullptr || !p.centre || !p.character) {
    End();
    return false;
  }
  // North up: the camera looks along +z.
  static_cast<CameraComponent*>(p.heading->GetNativeObject())->OwnedView()->SetFrame({centre.x, 0.0f, centre.z}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  // The world's node updates the widget on the main thread; a view that
  // took it in at construction would update it on the UI's job as well.
  if (UiView* view = widget->UpdatingView()) view->RemoveUpdatable(widget);
  widget->range = range;
  widget->radius = radius;
  widget->followedLink = p.centre;
  widget->headingSource = p.heading;
  marker->link = p.character;
  marker->icon = p.icon;
  array->PushBack(ScriptValue::FromObject(p.marker.Get()));
  widget->markers = p.markers;
  return true;
}

void WorldMapMarker::Update() {
  Parts* p = parts_.get();
  MapWidget* widget = p != nullptr ? MapWidgetOf(p->widget.Get()) : nullptr;
  MarkerIcon* icon = p != nullptr ? MarkerIconOf(p->icon.Get()) : nullptr;
  if (widget == nullptr || icon == nullptr) return;
  {
    // The marker's events (leaving or entering the disc, a new height
    // band) go to this map's VM and run there, not in the run's scene.
    ScriptVm* previous = SetScriptVm(&p->vm);
    widget->Update();
    SetScriptVm(previous);
    p->vm.EventQueue().Pump();
  }
  const Float2 now{icon->GetX(), icon->GetY()};
  if (now.x != p->last.x || now.y != p->last.y) ++p->updates;
  p->last = now;
}

WorldMapPlacement WorldMapMarker::Read() const {
  WorldMapPlacement out;
  const Parts* p = parts_.get();
  const MarkerIcon* icon = p != nullptr ? MarkerIconOf(p->icon.Get()) : nullptr;
  if (icon == nullptr) return out;
  const MapMarker* marker = MapMarkerOf(p->marker.Get());
  out.tracked = marker != nullptr && marker->IsTracking();
  out.placement = p->last;
  out.onDisc = icon->placed != 0;
  out.updates = p->updates;
  return out;
}

void WorldMapMarker::End() {
  if (parts_ == nullptr) return;
  Parts& p = *parts_;
  {
    UseEnvironment use(&p.environment, &p.vm, p.linkClass);
    if (MapWidget* widget = MapWidgetOf(p.widget.Get())) {
      widget->markers.Reset();
      widget->followedLink.Reset();
      widget->headingSource.Reset();
    }
    if (MapMarker* marker = MapMarkerOf(p.marker.Get())) {
      marker->link.Reset();
      marker->icon.Reset();
    }
    p.markers.Reset();
    p.marker.Reset();
    p.icon.Reset();
    p.widget.Reset();
    p.character.Reset();
    p.centre.Reset();
    p.heading.Reset();
    // The HUD's class handles go only where they are still this map's: the
    // run's UI scene may have bound its own since.
    if (MapWidgetClass().Get() == p.widgetClass.Get()) ReleaseMapWidgetClass();
    if (MapMarkerClass().Get() == p.markerClass.Get()) ReleaseMapMarkerClass();
    if (MarkerIconClass().Get() == p.iconClass.Get()) ReleaseMarkerIconClass();
  }
  parts_.reset();
}

}  // namespace engine
