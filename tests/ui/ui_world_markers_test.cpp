// World markers and panels: the safe area, projection and clamping of the
// marker manager, the marker's visibility and transitions, panels, the 3D
// stage and the segment routines, with a fixed camera at the origin looking
// along +z.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/ui_shared.h"
#include "ui/world/ui_world_constants.h"
#include "ui/world/ui_world_markers.h"
#include "ui/world/ui_world_math.h"
#include "ui/world/ui_world_objects.h"
#include "ui/world/ui_render_camera.h"

namespace engine {
namespace {

using namespace world_ui;

// A pinhole camera at `position` looking along +z with a 1280 x 720
// viewport and a focal length of 640 pixels (90 degrees across).
class FixedCamera : public UiWorldCamera {
 public:
  Float3 position{};
  float aspect = 9.0f / 16.0f;
  mutable int asked = 0;
  bool IsActive() const override { return true; }
  Float3 Position() const override { return position; }
  Float3 ForwardDirection() const override { return {0, 0, 1}; }
  UiWorldViewport Viewport() const override { return {0, 0, 1280, 720}; }
  Float3 WorldToView(const Float3& p) const override { return p - position; }
  Float2 ViewToPixels(const Float3& v) const override { return {640 + 640 * v.x / v.z, 360 + 640 * v.y / v.z}; }
  Float3 PixelsToWorld(const Float2& px, float depth) const override {
    return position + Float3{(px.x - 640) / 640 * depth, (px.y - 360) / 640 * depth, depth};
  }
  Matrix4 WorldMatrix() const override { return Matrix4::Translation(position); }
  float NearDistance() const override { return 0.1f; }
  Matrix4 ViewMatrix() const override {
    ++asked;
    return Matrix4::Translation(-position);
  }
  float FieldOfView() const override { return 60.0f; }
  float AspectValue() const override { return aspect; }
  float FarDistance() const override { return 1000.0f; }
};

class FixedTarget : public UiWorldTarget {
 public:
  Float3 position{};
  bool valid = true;
  bool IsValid() const override { return valid; }
  Float3 Position() const override { return position; }
};

// A script object on the stack whose part holds one count of a native
// through the interface the world UI resolves.
template <class T, class Interface>
struct NativeObject {
  ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
  ScriptNativePart part{nullptr, nullptr};
  T* native;
  NativeObject() : native(new T()) {
    native->AddRef();
    CountedNativeHolder<Interface>::Install(&header, static_cast<Interface*>(native));
  }
  ~NativeObject() {
    if (part.holder != nullptr) part.holder->destroy(&part);
    T::Release(native);
  }
};

struct WorldFixture : testing_ui::ElementFixture {
  ClassRef markerClass, panelClass, managerClass;
  NativeObject<FixedCamera, UiWorldCamera> camera;
  NativeObject<FixedTarget, UiWorldTarget> target;  // outlives what refers to it
  ScriptRef managerObject, markerArray, panelArray;
  UiWorldMarkerManager* world = nullptr;

  void SetUp() override {
    ElementFixture::SetUp();
    markerClass = vm.CreateClass("UiWorldMarker");
    LoadUiWorldMarkerClass(markerClass.Get());
    panelClass = vm.CreateClass("UiWorldPanel");
    LoadUiWorldPanelClass(panelClass.Get());
    managerClass = vm.CreateClass("UiWorldMarkerManager");
    LoadUiWorldMarkerManagerClass(managerClass.Get());
    vm.CreateObject(environment.ObjectAllocator(), managerClass, &managerObject);
    world = UiWorldMarkerManagerOf(managerObject.Get());
    ASSERT_NE(world, nullptr);
    world->camera = ScriptRef(&camera.header);
    NewScriptArray(&markerArray, ScriptType::Object("UiWorldMarker"));
    NewScriptArray(&panelArray, ScriptType::Object("UiWorldPanel"));
    world->markers = markerArray;
    world->panels = panelArray;
    manager->SetDisplaySettings(UiDisplaySettings{1280, 720, 1280, 720, 0, 0, 1280, 720, 0, 1});
  }
  void TearDown() override {
    markerArray.Reset();
    panelArray.Reset();
    managerObject.Reset();
    EXPECT_EQ(UiWorldMarkerManager::Get(), nullptr);
    UnregisterUiWorldMarkerClass();
    UnregisterUiWorldPanelClass();
    UnregisterUiWorldMarkerManagerClass();
    markerClass = ClassRef();
    panelClass = ClassRef();
    managerClass = ClassRef();
    ElementFixture::TearDown();
  }

  // An element attached to the movie's "stage" child.
  UiElement* AttachedElement(ScriptRef* out) {
    *out = NewElement();
    UiElement* e = UiElementOf(out->Get());
    UiValue stage;
    EXPECT_TRUE(view.Movie()->GetVariable(&stage, "stage"));
    e->Attach(stage);
    return e;
  }
  // A marker shown on screen over the fixture's target, straight ahead.
  UiWorldMarker* ShownMarker(ScriptRef* elementObject, ScriptRef* markerObject, UiElement** element) {
    target.native->position = {0, 0, 50};
    *element = AttachedElement(elementObject);
    UiWorldMarker* marker = AddMarker(markerObject, target.native, &target.header, elementObject->Get());
    marker->showOnScreen = true;
    return marker;
  }
  UiWorldMarker* AddMarker(ScriptRef* out, FixedTarget* target, ScriptObject* targetObject, ScriptObject* element) {
    vm.CreateObject(environment.ObjectAllocator(), markerClass, out);
    UiWorldMarker* marker = UiWorldMarkerOf(out->Get());
    (void)target;
    marker->target = ScriptRef(targetObject);
    marker->SetElement(element);
    GetScriptArray(markerArray)->PushBack(ScriptValue::FromObject(out->Get()));
    return marker;
  }
};

TEST(UiWorldMath, SegmentEllipseGivesTheExitPointAndTheTangentAndMissesOutsideTheSegment) {
  Float2 out{-7, -7};
  // From the centre outwards: the exit point on the ellipse (2 x 1).
  ASSERT_TRUE(SegmentEllipseIntersect({0, 0}, {4, 0}, {0, 0}, 2, 1, &out));
  EXPECT_NEAR(out.x, 2, 1e-5);
  EXPECT_NEAR(out.y, 0, 1e-5);
  // A tangent: the touching point.
  ASSERT_TRUE(SegmentEllipseIntersect({-3, 1}, {3, 1}, {0, 0}, 2, 1, &out));
  EXPECT_NEAR(out.x, 0, 1e-3);
  EXPECT_NEAR(out.y, 1, 1e-5);
  // Too short to reach the border, or missing it: no hit, out unchanged.
  out = {-7, -7};
  EXPECT_FALSE(SegmentEllipseIntersect({0, 0}, {1, 0}, {0, 0}, 2, 1, &out));
  EXPECT_FALSE(SegmentEllipseIntersect({-3, 2}, {3, 2}, {0, 0}, 2, 1, &out));
  EXPECT_EQ(out.x, -7);
  // The rectangle's edges from the screen centre, and a point inside.
  const Float2 hit = IntersectRayWithRectEdges({0.5f, 2.0f}, {0.1f, 0.1f}, {0.9f, 0.9f});
  EXPECT_NEAR(hit.x, 0.5f, 1e-6);
  EXPECT_NEAR(hit.y, 0.9f, 1e-6);
  const Float2 inside = IntersectRayWithRectEdges({0.6f, 0.6f}, {0.1f, 0.1f}, {0.9f, 0.9f});
  EXPECT_EQ(inside.x, RectEdgeFallback.x);
  EXPECT_EQ(inside.y, RectEdgeFallback.y);
}

TEST_F(WorldFixture, TheManagerStartsWithItsDefaultsAsTheSingletonAndTellsTheSceneView) {
  const UiWorldMarkerManager& m = *world;
  const float values[10] = {m.scaleNear,      m.scaleFar,        m.distanceNear,    m.distanceFar,    m.referenceWidth,
                            m.referenceHeight, m.cornerRoundingY, m.cornerRoundingX, m.panelTiltStart, m.panelTiltEnd};
  const float expected[10] = {1.0f, 0.5f, 100, 500, 1280, 720, 0.5f, 0.5f, 15, 60};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(values[i], expected[i]) << i;
  EXPECT_EQ(UiWorldMarkerManager::Get(), world);
  const testing_ui::TableCounts counts = testing_ui::CountEntries(GetUiWorldMarkerManagerTable());
  EXPECT_EQ(counts, (testing_ui::TableCounts{0, 0, 18, 0, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiWorldMarkerTable()), (testing_ui::TableCounts{0, 1, 17, 1, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiWorldPanelTable()), (testing_ui::TableCounts{0, 0, 9, 0, 0, true}));

  // The scene-view callables hear a second manager come and go; the first
  // is no longer the singleton.
  int created = 0, destroyed = 0;
  static int* c = nullptr;
  static int* d = nullptr;
  c = &created;
  d = &destroyed;
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  auto savedCreated = std::move(hooks.sceneViewCreated);
  auto savedDestroyed = std::move(hooks.sceneViewDestroyed);
  hooks.sceneViewCreated = [](void*) { ++*c; };
  hooks.sceneViewDestroyed = [](void*) { ++*d; };
  auto* second = new UiWorldMarkerManager();
  EXPECT_EQ(UiWorldMarkerManager::Get(), second);
  UiWorldMarkerManager::Release(second);
  EXPECT_EQ(UiWorldMarkerManager::Get(), nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(destroyed, 1);
  hooks.sceneViewCreated = std::move(savedCreated);
  hooks.sceneViewDestroyed = std::move(savedDestroyed);
  // Without a manager the frame step does nothing.
  UpdateWorldMarkers(0.016f, false);
}

TEST_F(WorldFixture, TheSafeAreaMovesTopAndBottomForANarrowViewAndTheSidesForAWideOne) {
  struct Case {
    int32_t width, height;
    bool wider;
  };
  for (const Case& c : {Case{1280, 720, false}, Case{1920, 1200, false}, Case{2560, 1080, true}}) {
    manager->SetDisplaySettings(UiDisplaySettings{c.width, c.height, c.width, c.height, 0, 0, 1280, 720, 0, 1});
    world->view.renderWidth = static_cast<float>(c.width);
    world->view.renderHeight = static_cast<float>(c.height);
    world->ComputeSafeArea();
    EXPECT_EQ(world->viewportWider, c.wider) << c.width;
    // The default corners: a 5% border; mapped back to reference units
    // the edges are the corners again.
    const float ratio = world->aspectRatio;
    EXPECT_NEAR(c.wider ? 1 - world->safeTop : 0.5f - (world->safeTop - 0.5f) * ratio, 0.05f, 1e-5);
    EXPECT_NEAR(c.wider ? (world->safeLeft - 0.5f) * ratio + 0.5f : world->safeLeft, 0.05f, 1e-5);
    const bool narrower = !c.wider && c.width * 9 != c.height * 16;
    if (narrower) {
      EXPECT_GT(world->safeBottom, 0.05f + 1e-4f);
      EXPECT_LT(world->safeTop, 0.95f - 1e-4f);
    } else {
      EXPECT_NEAR(world->safeBottom, 0.05f, 1e-5);
      EXPECT_NEAR(world->safeTop, 0.95f, 1e-5);
    }
    if (c.wider) {
      EXPECT_GT(world->safeLeft, 0.05f + 1e-4f);
      EXPECT_LT(world->safeRight, 0.95f - 1e-4f);
    } else {
      EXPECT_NEAR(world->safeLeft, 0.05f, 1e-5);
      EXPECT_NEAR(world->safeRight, 0.95f, 1e-5);
    }
  }
  // Corner roundings are clamped into [0, 1] and written back.
  world->cornerRoundingX = 3;
  world->cornerRoundingY = -1;
  world->ComputeSafeArea();
  EXPECT_EQ(world->cornerRoundingX, 1);
  EXPECT_EQ(world->cornerRoundingY, 0);
}

TEST_F(WorldFixture, ProjectionKeepsTheCentrePutsPointsBehindOnTheEdgeCircleAndClampsToTheBorder) {
  world->Update(0, false);  // no markers: the view record stays empty
  world->view.camera = camera.native;
  world->view.viewport[2] = 1280;
  world->view.viewport[3] = 720;
  world->view.renderWidth = 1280;
  world->view.renderHeight = 720;
  world->cornerRoundingX = world->cornerRoundingY = 0;
  world->ComputeSafeArea();
  // The yaw frame of the fixed camera (built by an update with a marker).
  for (auto& row : world->viewMatrix) std::fill(std::begin(row), std::end(row), 0.0f);
  world->viewMatrix[0][0] = world->viewMatrix[1][1] = world->viewMatrix[2][2] = world->viewMatrix[3][3] = 1;

  Float2 s = world->ProjectToScreen({0, 0, 10}, {0, 0, 10}, 0, true);
  EXPECT_FLOAT_EQ(s.x, 0.5f);
  EXPECT_FLOAT_EQ(s.y, 0.5f);
  Float2 clamped{-1, -1};
  EXPECT_TRUE(world->ClampToSafeArea(s, &clamped));
  // Behind: by the horizontal bearing on the edge circle.
  s = world->ProjectToScreen({0, 0, -5}, {0, 0, -5}, 0, true);
  EXPECT_NEAR(s.x, 0.5f, 1e-6);
  EXPECT_NEAR(s.y, 0.5f - kEdgeRadius, 1e-6);
  s = world->ProjectToScreen({5, 0, 0}, {5, 0, 0}, 0, true);
  EXPECT_NEAR(s.x, 0.5f + kEdgeRadius, 1e-6);
  // At the camera: nowhere.
  s = world->ProjectToScreen({0, 3, 0}, {0, 3, 0}, 0, true);
  EXPECT_EQ(s.x, kNowhere[0]);
  EXPECT_EQ(s.y, kNowhere[1]);

  // Square corners: where the line from the centre crosses the rectangle.
  EXPECT_FALSE(world->ClampToSafeArea({1.5f, 1.5f}, &clamped));
  EXPECT_NEAR(clamped.x, 0.95f, 1e-5);
  EXPECT_NEAR(clamped.y, 0.95f, 1e-5);
  // Rounded corners: the point lands on the corner ellipse.
  world->cornerRoundingX = world->cornerRoundingY = 0.5f;
  world->ComputeSafeArea();
  EXPECT_FALSE(world->ClampToSafeArea({1.5f, 1.5f}, &clamped));
  const float cx = world->safeCentreX + world->innerHalfWidth, cy = world->safeCentreY + world->innerHalfHeight;
  const float ex = (clamped.x - cx) / world->cornerRadiusX, ey = (clamped.y - cy) / world->cornerRadiusY;
  EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-3);
  EXPECT_LT(clamped.x, 0.95f);
  // Straight up: the top edge.
  EXPECT_FALSE(world->ClampToSafeArea({0.5f, 3.0f}, &clamped));
  EXPECT_NEAR(clamped.y, world->safeTop, 1e-5);
}

TEST_F(WorldFixture, AMarkerIsShownOnScreenPlacedAtItsPointAndOnlyChangedMarkersArePlacedTheSecondTime) {
  ScriptRef elementObject, markerObject;
  UiElement* element = nullptr;
  UiWorldMarker* marker = ShownMarker(&elementObject, &markerObject, &element);
  EXPECT_FALSE(element->IsVisible());
  EXPECT_EQ(marker->supportedAnimations, 0u);

  world->Update(0.016f, false);
  EXPECT_TRUE(marker->onScreen);
  EXPECT_TRUE(element->IsVisible());  // no animations: at once
  EXPECT_FLOAT_EQ(element->position[0], 640);
  EXPECT_FLOAT_EQ(element->position[1], 360);
  EXPECT_FLOAT_EQ(element->scale[0], 100);  // closer than distanceNear
  EXPECT_EQ(world->stats.markersShown, 1);
  EXPECT_TRUE(world->dirty);  // shown during the update
  ASSERT_EQ(element->GetMarkerList()->size(), 1u);

  // Changed only: the marker shown in the full pass is placed once more,
  // then no longer while it does not change.
  world->Update(0.016f, true);
  target.native->position = {10, 0, 50};
  world->Update(0.016f, true);
  EXPECT_FLOAT_EQ(element->position[0], 640);
  world->Update(0.016f, false);
  EXPECT_GT(element->position[0], 640);

  // Behind the camera with pinning off: hidden.
  target.native->position = {0, 0, -50};
  world->Update(0.016f, false);
  EXPECT_FALSE(marker->onScreen);
  EXPECT_FALSE(element->IsVisible());
  // Replacing the element leaves the old one's list.
  marker->SetElement(nullptr);
  EXPECT_TRUE(element->GetMarkerList()->empty());
}

TEST_F(WorldFixture, FarDisabledAndNonPositiveSizesKeepMarkersHidden) {
  ScriptRef elementObject, markerObject;
  UiElement* element = nullptr;
  UiWorldMarker* marker = ShownMarker(&elementObject, &markerObject, &element);
  // hideWhenFar at distance 0: any target away from the camera is far.
  marker->hideWhenFar = true;
  world->Update(0.016f, false);
  EXPECT_FALSE(element->IsVisible());
  marker->hideWhenFar = false;
  // Disabled stays hidden.
  marker->SetEnabled(false);
  EXPECT_TRUE(world->dirty);
  world->Update(0.016f, false);
  EXPECT_FALSE(element->IsVisible());
  marker->SetEnabled(true);
  world->Update(0.016f, false);
  EXPECT_TRUE(element->IsVisible());
  // A render size of zero ends the update before the safe area.
  manager->SetDisplaySettings(UiDisplaySettings{});
  element->SetXY(1, 1);
  target.native->position = {10, 0, 50};
  world->Update(0.016f, false);
  EXPECT_EQ(element->position[0], 1);
}

// What scripts hand the manager through its properties: a number that is
// not finite is refused, a corner or size vector that is not finite reads
// as missing, and a reference size of zero (a number the setter takes) ends
// the update before anything divides by it. A finite but huge corner or
// distance that overflows the placement leaves the element where it was.
TEST_F(WorldFixture, ScriptValuesThatAreNotFiniteOrAZeroReferenceSizeNeverReachTheElements) {
  ScriptRef elementObject, markerObject;
  UiElement* element = nullptr;
  UiWorldMarker* marker = ShownMarker(&elementObject, &markerObject, &element);
  marker->pinWhenOffscreen = true;
  ScriptObject* self = managerObject.Get();
  auto setFloat = [&](ScriptObject* object, uint32_t property, float v) {
    ScriptValue value = ScriptValue::FromFloat(v);
    const int32_t errors = vm.ErrorCount();
    vm.SetProperty(object, property, &value);
    const bool refused = vm.ErrorCount() > errors;
    vm.ClearError();
    return !refused;
  };
  auto setVector = [&](ScriptObject* object, uint32_t property, float x, float y) {
    ScriptRef vector;
    NewScriptVector2({x, y}, &vector);
    ScriptValue value = ScriptValue::FromObject(vector.Get());
    vm.SetProperty(object, property, &value);
  };
  constexpr uint32_t kWidth = 0xa19a01bau, kHeight = 0xf4358576u, kTopLeft = 0x3a11741cu, kBottomRight = 0xe7e57442u;
  auto placedFinite = [&] {
    return std::isfinite(element->position[0]) && std::isfinite(element->position[1]) &&
           std::isfinite(element->scale[0]) && std::isfinite(element->scale[1]);
  };

  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    EXPECT_FALSE(setFloat(self, kWidth, bad));
    EXPECT_FALSE(setFloat(self, kHeight, bad));
  }
  EXPECT_EQ(world->referenceWidth, 1280);
  EXPECT_EQ(world->referenceHeight, 720);

  // A corner that is not finite: the default corner, the marker centred.
  setVector(self, kTopLeft, std::nanf(""), 10);
  setVector(self, kBottomRight, 1200, INFINITY);
  world->Update(0.016f, false);
  EXPECT_NEAR(world->safeLeft, 0.05f, 1e-5);
  EXPECT_NEAR(world->safeBottom, 0.05f, 1e-5);
  EXPECT_FLOAT_EQ(element->position[0], 640);
  EXPECT_FLOAT_EQ(element->position[1], 360);

  // Corners huge enough to overflow the border search: a pinned marker
  // whose target is behind keeps a finite placement.
  setVector(self, kTopLeft, -3e38f, -3e38f);
  setVector(self, kBottomRight, 3e38f, 3e38f);
  target.native->position = {0, 0, -50};
  world->Update(0.016f, false);
  EXPECT_TRUE(placedFinite());
  target.native->position = {30, 0, 50};
  world->Update(0.016f, false);
  EXPECT_TRUE(placedFinite());

  // A reference height and an offset each finite whose sum is not.
  EXPECT_TRUE(setFloat(self, kHeight, 3e38f));
  EXPECT_TRUE(setFloat(markerObject.Get(), 0x15d5d3e6u, 3e38f));
  world->Update(0.016f, false);
  EXPECT_TRUE(placedFinite());
  EXPECT_TRUE(setFloat(self, kHeight, 720));
  EXPECT_TRUE(setFloat(markerObject.Get(), 0x15d5d3e6u, 0));

  // A reference size of zero is taken and stops the update.
  setVector(self, kTopLeft, 64, 36);
  setVector(self, kBottomRight, 1216, 684);
  target.native->position = {0, 0, 50};
  world->Update(0.016f, false);
  EXPECT_FLOAT_EQ(element->position[0], 640);
  EXPECT_TRUE(setFloat(self, kWidth, 0));
  target.native->position = {10, 0, 50};
  world->Update(0.016f, false);
  EXPECT_FLOAT_EQ(element->position[0], 640);
  EXPECT_TRUE(setFloat(self, kWidth, 1280));

  // Panels: a size that is not finite reads as the natural size; a
  // reference distance so small the size overflows hides the panel.
  world->markers = ScriptRef();
  ScriptRef panelElementObject, panelObject;
  UiElement* panelElement = AttachedElement(&panelElementObject);
  vm.CreateObject(environment.ObjectAllocator(), panelClass, &panelObject);
  UiWorldPanel* panel = UiWorldPanelOf(panelObject.Get());
  ASSERT_NE(panel, nullptr);
  panel->target = ScriptRef(&target.header);
  panel->element = panelElementObject;
  panel->enabled = true;
  GetScriptArray(panelArray)->PushBack(ScriptValue::FromObject(panelObject.Get()));
  setVector(panelObject.Get(), 0x585f28b4u, std::nanf(""), 50);
  target.native->position = {0, 0, 50};
  world->Update(0.016f, false);
  EXPECT_TRUE(panelElement->IsVisible());
  EXPECT_FLOAT_EQ(panelElement->scale[0], kNaturalScale);
  EXPECT_FLOAT_EQ(panelElement->scale[1], -kNaturalScale);
  EXPECT_TRUE(setFloat(panelObject.Get(), 0x0824fee4u, 1e-44f));
  EXPECT_TRUE(setFloat(panelObject.Get(), 0x61c35173u, 1e-44f));
  world->Update(0.016f, false);
  EXPECT_FALSE(panelElement->IsVisible());
  EXPECT_TRUE(std::isfinite(panelElement->scale[0]));
}

TEST_F(WorldFixture, TransitionsPlayTheElementsAnimationsForSixTenthsAndFallBack) {
  target.native->position = {0, 0, 50};
  ScriptRef elementObject, markerObject;
  UiElement* element = AttachedElement(&elementObject);
  UiNode* node = element->displayValue.Node();
  node->frameCount = 4;
  // Only the pinned show (the fallback of the on-screen show) and the hide.
  node->labels.emplace_back(EngineString(kMarkerAnimationNames[2]), 2);
  node->labels.emplace_back(EngineString(kMarkerAnimationNames[1]), 3);
  UiWorldMarker* marker = AddMarker(&markerObject, target.native, &target.header, elementObject.Get());
  EXPECT_EQ(marker->supportedAnimations, 4u | 2u);
  marker->showOnScreen = true;
  world->Update(0.0f, false);
  EXPECT_EQ(marker->currentAnimation, 4u);
  EXPECT_NE(marker->flags & UiWorldMarker::InTransitionBit, 0u);
  EXPECT_FLOAT_EQ(marker->transitionTime, kTransitionSeconds);
  EXPECT_EQ(node->currentFrame, 2);
  marker->Tick(0.59f);
  EXPECT_NE(marker->flags & UiWorldMarker::InTransitionBit, 0u);
  marker->Tick(0.02f);
  EXPECT_EQ(marker->flags & UiWorldMarker::InTransitionBit, 0u);
  EXPECT_TRUE(element->IsVisible());
  // Hiding plays the hide; the element goes when it ends.
  marker->Hide();
  EXPECT_EQ(marker->currentAnimation, 2u);
  EXPECT_TRUE(element->IsVisible());
  marker->Tick(kTransitionSeconds);
  EXPECT_FALSE(element->IsVisible());
}

TEST_F(WorldFixture, TargetObjectsAnswerTheirValidityAndPositionToScripts) {
  ClassRef targetClass = vm.CreateClass("UiWorldTarget");
  LoadUiWorldTargetClass(targetClass.Get());
  ClassRef vector3 = vm.CreateClass("ScriptVector3");
  SetScriptVectorCallbacks(vector3.Get());
  SetScriptVectorClass(vector3.Get());
  auto* native = new FixedTarget();
  native->position = {1, 2, 3};
  ScriptRef object;
  ASSERT_TRUE(NewUiWorldTargetObject(native, &object));
  UiWorldTarget::Release(native);  // the object holds it
  EXPECT_EQ(UiWorldTargetOf(object.Get()), native);
  EXPECT_EQ(UiWorldCameraOf(object.Get()), nullptr);
  ScriptValue result;
  EXPECT_TRUE(vm.CallMember(object.Get(), vm.FindMember(targetClass->Scope(), 0x52ddb65fu).handle, 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());
  native->valid = false;
  EXPECT_TRUE(vm.CallMember(object.Get(), vm.FindMember(targetClass->Scope(), 0x52ddb65fu).handle, 0, nullptr, &result));
  EXPECT_FALSE(result.AsBool());
  ScriptValue position;
  EXPECT_TRUE(
      vm.CallMember(object.Get(), vm.FindMember(targetClass->Scope(), 0x69550509u).handle, 0, nullptr, &position));
  Float3 read{};
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(position.AsObject()), &read));
  EXPECT_EQ(read.y, 2);
  position = ScriptValue();
  object.Reset();
  SetScriptVectorClass(nullptr);
  UnregisterUiWorldTargetClass();
}

TEST(UiWorldMarkerRotation, StepsAreLimitedAndTakeTheShortWayRound) {
  struct Case {
    float last, angle, expected;
  };
  for (const Case& c : {Case{0, 25, 10}, Case{0, 5, 5}, Case{0, -25, -10}, Case{350, 10, 0}, Case{10, 350, 360}}) {
    UiWorldMarker marker;
    marker.forceScale = false;
    marker.rotationStep = 10;
    marker.lastAngle = c.last;
    EXPECT_NEAR(marker.LimitRotation(c.angle), c.expected, 1e-4) << c.last << " " << c.angle;
    EXPECT_NEAR(marker.lastAngle, c.expected, 1e-4);
  }
  // Forced or unlimited: taken as given; an orbit puts the offset on its
  // circle at the angle.
  UiWorldMarker marker;
  marker.rotationStep = 10;
  marker.orbit = true;
  EXPECT_EQ(marker.LimitRotation(90), 90);
  EXPECT_NEAR(marker.offsetX, 100, 1e-3);
  EXPECT_NEAR(marker.offsetY, 0, 1e-3);
}

TEST_F(WorldFixture, PanelsBehindAreHiddenOrFlattenedAndChangedOnlyLeavesThemAlone) {
  target.native->position = {0, 0, 50};
  ScriptRef elementObject, panelObject;
  UiElement* element = AttachedElement(&elementObject);
  vm.CreateObject(environment.ObjectAllocator(), panelClass, &panelObject);
  UiWorldPanel* panel = UiWorldPanelOf(panelObject.Get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->referenceDistanceMin, -1);
  panel->target = ScriptRef(&target.header);
  panel->element = elementObject;
  panel->enabled = true;
  GetScriptArray(panelArray)->PushBack(ScriptValue::FromObject(panelObject.Get()));

  world->Update(0.016f, false);
  EXPECT_TRUE(element->IsVisible());
  EXPECT_FLOAT_EQ(element->position[2], 50 * kPanelUnit);
  EXPECT_FLOAT_EQ(element->scale[0], kNaturalScale);
  EXPECT_FLOAT_EQ(element->scale[1], -kNaturalScale);
  EXPECT_EQ(world->stats.panelsShown, 1);

  // Changed only: no panel is touched.
  target.native->position = {0, 0, -50};
  world->Update(0.016f, true);
  EXPECT_TRUE(element->IsVisible());
  // Behind: hidden and moved to the origin.
  world->Update(0.016f, false);
  EXPECT_FALSE(element->IsVisible());
  EXPECT_EQ(element->position[0], 0);
  // Kept when behind: drawn flattened at the clamped point, near the camera.
  panel->keepWhenBehind = true;
  world->Update(0.016f, false);
  EXPECT_TRUE(element->IsVisible());
  EXPECT_FLOAT_EQ(element->scale[2], -kEpsilon);
  EXPECT_NEAR(element->position[2], camera.native->NearDistance() * kPanelUnit, 1e-5);
  // Disabled: hidden.
  panel->enabled = false;
  world->Update(0.016f, false);
  EXPECT_FALSE(element->IsVisible());
}

TEST_F(WorldFixture, TheStageTakesTheCamerasMatricesAndARatioOfZeroFallsBack) {
  ScriptRef elementObject;
  UiElement* stage = AttachedElement(&elementObject);
  UiNode* node = stage->displayValue.Node();
  camera.native->aspect = 0;
  stage->SetPanel3D(camera.native, kStageScale);
  EXPECT_EQ(node->lastDisplayMask, kStageMask);
  // K3 / K3: a ratio of one, the same focal length across and up.
  EXPECT_FLOAT_EQ(node->display.projection3D[0], node->display.projection3D[5]);
  EXPECT_FLOAT_EQ(node->display.view3D[0], kStageScale * kStageK1);
  // Suppressed or detached: the camera is not asked.
  const int asked = camera.native->asked;
  stage->SetSuppressDisplayUpdates(true);
  stage->SetPanel3D(camera.native, kStageScale);
  ScriptRef loose = NewElement();
  UiElementOf(loose.Get())->SetPanel3D(camera.native, kStageScale);
  EXPECT_EQ(camera.native->asked, asked);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(UiRenderCameraAdapter, ProjectsThroughTheRenderCamerasLensAndBackAgain) {
  RenderCamera lens;
  lens.SetPosition({1, 2, 3});
  UiRenderCameraAdapter camera(&lens, {0, 0, 1280, 720});
  camera.Refresh();
  const Float3 ahead{1, 2, 13};
  const Float3 v = camera.WorldToView(ahead);
  EXPECT_NEAR(v.z, 10, 1e-5);
  const Float2 centre = camera.ViewToPixels(v);
  EXPECT_NEAR(centre.x, 640, 1e-3);
  EXPECT_NEAR(centre.y, 360, 1e-3);
  // Up in the world is up on the screen (y up), and back again.
  const Float2 above = camera.ViewToPixels(camera.WorldToView({2, 3, 13}));
  EXPECT_GT(above.x, 640);
  EXPECT_GT(above.y, 360);
  const Float3 back = camera.PixelsToWorld(above, 10);
  EXPECT_NEAR(back.x, 2, 1e-3);
  EXPECT_NEAR(back.y, 3, 1e-3);
  EXPECT_NEAR(camera.AspectValue(), 9.0f / 16.0f, 1e-6);
  EXPECT_NEAR(camera.FieldOfView(), 60.0f, 1e-3);
}

}  // namespace
}  // namespace engine
