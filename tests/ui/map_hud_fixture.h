/*
 * Runs the real marker, icon and widget classes against positions and headings that a test sets by
 * hand. SetUp installs two lookup functions that answer from linkTable and viewTable, loads the
 * classes into the VM and implements three marker members that append to `events`. A test builds
 * its objects with the New helpers, moves links or views, updates the widget and then calls Pump,
 * because the members run from the VM's event queue. The lookups reach the tables through static
 * pointers, so one fixture can be live at a time.
 */
#pragma once
// The map HUD's classes over the UI element fixture: transform links and
// view owners as plain objects whose attachments and view matrices the test
// sets, markers, icons and widgets made through their classes, and the
// script members of the marker class recorded when the event queue runs.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/hud/map_sources.h"
#include "ui/hud/map_widget.h"
#include "ui/hud/marker_icon.h"

namespace engine::testing_ui {

// A transform source at a settable matrix.
class TestAttachment : public TransformAttachment {
 public:
  bool IsValid() const override { return valid; }
  bool Update(Matrix4* out) const override {
    *out = matrix;
    return true;
  }
  Matrix4 matrix;
  // Cleared by a test to make the link's attachment invalid while its object stays in the table.
  bool valid = true;
};

// Only height-band events carry a real difference and band. The other two members record 0 and -1,
// so whole vectors of events can be compared with ==.
struct MarkerEvent {
  ScriptObject* marker;
  uint32_t member;
  float difference;
  int32_t band;
  friend bool operator==(const MarkerEvent&, const MarkerEvent&) = default;
};

struct MapFixture : ElementFixture {
  // Pointers to the live fixture's tables, needed because the lookup lambdas capture nothing and
  // so cannot see the fixture itself.
  static inline std::map<ScriptObject*, TestAttachment*>* links = nullptr;
  static inline std::map<ScriptObject*, Matrix4>* views = nullptr;

  std::map<ScriptObject*, TestAttachment*> linkTable;
  std::map<ScriptObject*, Matrix4> viewTable;
  // Holds each object made by New until TearDown. The tables are keyed by raw object pointers,
  // which must not dangle or be reused for another object during a test.
  std::vector<ScriptRef> keep;
  ClassRef thingClass, markerClass, widgetClass, iconClass, arrowIconClass;
  std::vector<MarkerEvent> events;
  UiView* previousDefault = nullptr;

  void SetUp() override {
    ElementFixture::SetUp();
    links = &linkTable;
    views = &viewTable;
    // Hands out the table's pointer without adding a reference; the table owns the attachment
    // until TearDown. An object that is not a link gives null.
    SetLinkAttachmentFunction([](ScriptObject* link) -> TransformAttachment* {
      auto it = links->find(link);
      return it != links->end() ? it->second : nullptr;
    });
    // For an object without a view it returns false and leaves `out` untouched.
    SetOwnerViewMatrixFunction([](ScriptObject* owner, Matrix4* out) {
      auto it = views->find(owner);
      if (it == views->end()) return false;
      *out = it->second;
      return true;
    });
    // Remembered so that TearDown can put it back; the manager must not go on pointing at this
    // fixture's view.
    previousDefault = manager->defaultView;
    manager->defaultView = &view;
    thingClass = vm.CreateClass("Thing");
    markerClass = vm.CreateClass("MapMarker");
    LoadMapMarkerClass(markerClass.Get());
    widgetClass = vm.CreateClass("MapWidget");
    LoadMapWidgetClass(widgetClass.Get());
    iconClass = vm.CreateClass("MarkerIcon");
    LoadMarkerIconClass(iconClass.Get());
    arrowIconClass = vm.CreateClass("MarkerIconWithArrow");
    LoadMarkerIconWithArrowClass(arrowIconClass.Get());
    for (uint32_t member : {MapMarker::EnteredMapMember, MapMarker::LeftMapMember}) {
      vm.ImplementMember(markerClass->Scope(), member,
                         [this, member](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                           events.push_back({self, member, 0.0f, -1});
                           return false;
                         });
    }
    vm.ImplementMember(markerClass->Scope(), MapMarker::HeightBandChangedMember,
                       [this](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         EXPECT_EQ(argc, 2);
                         // The VM passes the difference first, as a float, and the band second, as
                         // an int.
                         events.push_back(
                             {self, MapMarker::HeightBandChangedMember, argv[0].AsFloat(), argv[1].AsInt()});
                         return false;
                       });
  }
  void TearDown() override {
    // The objects go before the attachments released on the next line, so a marker or widget never
    // outlives the source of its position.
    keep.clear();
    // Gives back the one reference that NewLink's `new` created; each link has an attachment of
    // its own, so none is released twice.
    for (auto& [object, attachment] : linkTable) TransformAttachment::Release(attachment);
    linkTable.clear();
    SetLinkAttachmentFunction(nullptr);
    SetOwnerViewMatrixFunction(nullptr);
    manager->defaultView = previousDefault;
    ReleaseMapMarkerClass();
    ReleaseMapWidgetClass();
    ReleaseMarkerIconClasses();
    arrowIconClass = ClassRef();
    iconClass = ClassRef();
    widgetClass = ClassRef();
    markerClass = ClassRef();
    thingClass = ClassRef();
    ElementFixture::TearDown();
  }

  ScriptRef New(const ClassRef& scriptClass) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), scriptClass, &ref);
    keep.push_back(ref);
    return ref;
  }
  // A link object whose attachment sits at `position`.
  ScriptRef NewLink(const Float3& position) {
    ScriptRef ref = New(thingClass);
    auto* attachment = new TestAttachment();
    attachment->matrix = Matrix4::Translation(position);
    linkTable[ref.Get()] = attachment;
    return ref;
  }
  // `at` throws for an object that is not a link, where operator[] would quietly add a null
  // attachment.
  void Move(const ScriptRef& link, const Float3& position) {
    linkTable.at(link.Get())->matrix = Matrix4::Translation(position);
  }
  // An object owning a view that looks along `heading` from `position`.
  ScriptRef NewViewOwner(const Float3& heading, const Float3& position = {}) {
    ScriptRef ref = New(thingClass);
    SetView(ref, heading, position);
    return ref;
  }
  // Row 2 of the matrix is the direction of view, so the default heading (0, 0, 1) looks along +z.
  // The heading is stored as given, not normalised, and a second call replaces the owner's view.
  void SetView(const ScriptRef& owner, const Float3& heading, const Float3& position = {}) {
    Matrix4 m;
    m.m[2][0] = heading.x;
    m.m[2][1] = heading.y;
    m.m[2][2] = heading.z;
    m.SetTranslation(position);
    viewTable[owner.Get()] = m;
  }
  // With `attach` false the icon is never loaded, for tests of an icon that has no element yet.
  // The result is null when the object has no native part.
  MarkerIcon* NewIcon(ScriptRef* out, bool withArrow = false, bool attach = true) {
    *out = New(withArrow ? arrowIconClass : iconClass);
    MarkerIcon* icon = MarkerIconOf(out->Get());
    if (icon != nullptr && attach) icon->Load(EngineString("Panel"));
    return icon;
  }
  // A marker at `position` with a new attached icon.
  MapMarker* NewMarker(ScriptRef* out, const Float3& position, MarkerIcon** icon = nullptr) {
    *out = New(markerClass);
    MapMarker* marker = MapMarkerOf(out->Get());
    if (marker == nullptr) return nullptr;
    // Each marker gets its own link, so Move on one leaves the others where they are.
    marker->link = NewLink(position);
    ScriptRef iconRef;
    MarkerIcon* made = NewIcon(&iconRef);
    marker->icon = iconRef;
    if (icon != nullptr) *icon = made;
    return marker;
  }
  // A widget following a link at `centre` with the heading of a view owner.
  MapWidget* NewWidget(ScriptRef* out, const Float3& centre, const Float3& heading = {0, 0, 1}) {
    *out = New(widgetClass);
    MapWidget* widget = MapWidgetOf(out->Get());
    if (widget == nullptr) return nullptr;
    // Position and heading come from two separate objects: the link gives the centre, while the
    // view owner stays at the origin and supplies only its direction.
    widget->followedLink = NewLink(centre);
    widget->headingSource = NewViewOwner(heading);
    // The widget starts with an empty array, which Add needs before it can push a marker.
    ScriptRef array;
    EXPECT_TRUE(NewScriptArray(&array, ScriptType::Object("MapMarker")));
    widget->markers = array;
    return widget;
  }
  // A widget at `centre` tracking one marker at `at`.
  struct Tracked {
    ScriptRef widgetRef, markerRef;
    MapWidget* widget = nullptr;
    MapMarker* marker = nullptr;
    MarkerIcon* icon = nullptr;
  };
  Tracked NewTracked(const Float3& at, const Float3& centre = {}, const Float3& heading = {0, 0, 1}) {
    Tracked t;
    t.widget = NewWidget(&t.widgetRef, centre, heading);
    t.marker = NewMarker(&t.markerRef, at, &t.icon);
    if (t.widget != nullptr) Add(t.widget, t.markerRef);
    return t;
  }
  // Takes any script value, so a test can also add null or something that is not a marker.
  static void Add(MapWidget* widget, const ScriptValue& value) { GetScriptArray(widget->markers)->PushBack(value); }
  static void Add(MapWidget* widget, const ScriptRef& marker) { Add(widget, ScriptValue::FromObject(marker.Get())); }
  // Runs the queued events and returns them.
  std::vector<MarkerEvent> Pump() {
    events.clear();
    vm.EventQueue().Pump();
    return events;
  }
};

}  // namespace engine::testing_ui
