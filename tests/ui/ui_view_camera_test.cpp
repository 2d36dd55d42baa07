// The world UI's resolver for the views' camera objects and its place in
// the map HUD's start and shutdown.
#include <gtest/gtest.h>

#include "views/camera_services.h"
#include "engine/script/script_environment.h"
#include "tests/ui/ui_test_support.h"
#include "ui/elements/ui_element.h"
#include "ui/hud/map_hud_module.h"
#include "ui/hud/map_sources.h"
#include "ui/world/ui_render_camera.h"

namespace engine::testing_ui {
namespace {

struct ViewCameraTest : ManagerFixture {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef cameraClass;

  void SetUp() override {
    ManagerFixture::SetUp();
    previous = SetScriptEnvironment(&environment);
    ASSERT_TRUE(RegisterViewModule());
    cameraClass = environment.BuildClass("Camera");
    ASSERT_TRUE(cameraClass);
  }
  void TearDown() override {
    cameraClass = ClassRef();
    UnregisterViewModule();
    SetScriptEnvironment(previous);
    ManagerFixture::TearDown();
  }
  ScriptRef NewCamera(const Float3& position, int32_t width) {
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), cameraClass, &object);
    auto* component = static_cast<CameraComponent*>(object.Get() != nullptr ? object->GetNativeObject() : nullptr);
    if (component == nullptr || component->OwnedView() == nullptr) return ScriptRef();
    component->OwnedView()->SetFrame(position, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    component->OwnedView()->SetViewport(10, 20, width, 360);
    return object;
  }
};

// Each camera object gets an adapter over its own view, the same one again
// on the next call; other objects get none.
TEST_F(ViewCameraTest, CameraObjectsResolveToAdaptersOverTheirViews) {
  ScriptRef a = NewCamera({1, 2, 3}, 640), b = NewCamera({4, 5, 6}, 320);
  ASSERT_TRUE(a.Get() != nullptr && b.Get() != nullptr);
  UiWorldCamera* first = UiViewCameraOf(a.Get());
  UiWorldCamera* second = UiViewCameraOf(b.Get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(UiViewCameraOf(a.Get()), first);
  first->Refresh();
  EXPECT_EQ(first->Position().x, 1.0f);
  EXPECT_EQ(second->Position().z, 6.0f);
  const UiWorldViewport viewport = first->Viewport();
  EXPECT_EQ(viewport.x, 10.0f);
  EXPECT_EQ(viewport.y, 20.0f);
  EXPECT_EQ(viewport.width, 640.0f);
  EXPECT_EQ(second->Viewport().width, 320.0f);

  ScriptRef plain;
  vm.CreateObject(vm.ObjectAllocator(), vm.CreateClass("Plain"), &plain);
  EXPECT_EQ(UiViewCameraOf(plain.Get()), nullptr);
  EXPECT_EQ(UiViewCameraOf(nullptr), nullptr);
}

UiWorldCamera* NoCamera(ScriptObject*) { return nullptr; }

// The map HUD installs the resolver (and the root update hooks) at its
// start and removes them at its shutdown, leaving a resolver someone else
// installed since.
TEST_F(ViewCameraTest, TheMapHudInstallsTheResolverWhileItRuns) {
  ScriptRef camera = NewCamera({0, 0, 0}, 640);
  ASSERT_TRUE(camera.Get() != nullptr);
  const UiWorldCameraResolver before = SetUiWorldCameraResolver(nullptr);
  EXPECT_EQ(UiWorldCameraOf(camera.Get()), nullptr);
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  EXPECT_NE(UiWorldCameraOf(camera.Get()), nullptr);
  EXPECT_NE(UiElement::RootUpdateBeginHook, nullptr);
  MapHudModule::Shutdown(nullptr);
  EXPECT_EQ(UiWorldCameraOf(camera.Get()), nullptr);
  EXPECT_EQ(UiElement::RootUpdateBeginHook, nullptr) << "the root update hooks go with the module";
  EXPECT_EQ(UiElement::RootUpdateEndHook, nullptr);

  // Map widgets read a camera object's camera-to-world matrix while it runs.
  Matrix4 frame;
  EXPECT_FALSE(GetOwnerViewMatrix(camera.Get(), &frame));
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  ASSERT_TRUE(GetOwnerViewMatrix(NewCamera({7, 8, 9}, 640).Get(), &frame));
  EXPECT_EQ(frame.GetTranslation().x, 7.0f);
  EXPECT_EQ(frame.GetTranslation().z, 9.0f);
  ScriptRef plain;
  vm.CreateObject(vm.ObjectAllocator(), vm.CreateClass("Plain"), &plain);
  EXPECT_FALSE(GetOwnerViewMatrix(plain.Get(), &frame));
  MapHudModule::Shutdown(nullptr);
  EXPECT_FALSE(GetOwnerViewMatrix(camera.Get(), &frame));

  ASSERT_TRUE(MapHudModule::Init(nullptr));
  SetUiWorldCameraResolver(&NoCamera);
  MapHudModule::Shutdown(nullptr);
  EXPECT_EQ(SetUiWorldCameraResolver(before), &NoCamera) << "a later resolver stays";
}

}  // namespace
}  // namespace engine::testing_ui
