// The map HUD's hosted movie views: activation makes the current hosted
// view and the set of active views, unloading and destruction take the
// view out again.
#include <gtest/gtest.h>

#include "tests/ui/ui_script_fixture.h"
#include "ui/hud/movie_views.h"

namespace engine::testing_ui {
namespace {

struct MovieViewsTest : ElementFixture {
  ClassRef hostedClass;
  void SetUp() override {
    ElementFixture::SetUp();
    hostedClass = vm.CreateClass("HostedMovieView");
    LoadHostedMovieViewClass(hostedClass.Get());
  }
  void TearDown() override {
    ReleaseHostedMovieViewClass();
    hostedClass = ClassRef();
    ElementFixture::TearDown();
  }
};

TEST_F(MovieViewsTest, ActivateUnloadAndDestroy) {
  ScriptRef ref;
  vm.CreateObject(environment.ObjectAllocator(), hostedClass, &ref);
  HostedMovieView* hosted = HostedMovieViewOf(ref.Get());
  ASSERT_NE(hosted, nullptr);
  EXPECT_EQ(hosted->weakSelf.Get(), ref.Get());
  hosted->Load(EngineString("elements"), EngineString());
  EXPECT_EQ(hosted->lastTime, 0);
  hosted->Activate();
  EXPECT_TRUE(hosted->IsOpen());
  EXPECT_EQ(CurrentHostedView(), hosted);
  EXPECT_EQ(ActiveHostedViewCount(), 1);
  // The update holds the view's lock and then the manager's.
  struct Probe : UiFrameListener {
    UiView* view = nullptr;
    int bothHeld = 0;
    void FramePre(float) override {}
    void FramePost(float) override {
      if (view->Lock().IsHeldByCurrentThread() && GetUiManager()->ViewLock().IsHeldByCurrentThread()) ++bothHeld;
    }
  } probe;
  probe.view = &hosted->context;
  hosted->context.AddFrameListener(&probe);
  const int32_t faults = UiLockOrderFaults();
  hosted->Update(0);  // the first only starts the clock
  hosted->Update(0);
  EXPECT_EQ(probe.bothHeld, 1);
  EXPECT_EQ(UiLockOrderFaults(), faults);
  hosted->context.RemoveFrameListener(&probe);
  EXPECT_NE(hosted->lastTime, 0);
  hosted->Unload();
  EXPECT_FALSE(hosted->IsOpen());
  EXPECT_EQ(CurrentHostedView(), nullptr);
  EXPECT_EQ(ActiveHostedViewCount(), 0);
  hosted->Activate();
  ref.Reset();  // the last count: the view leaves the set as it goes
  EXPECT_EQ(CurrentHostedView(), nullptr);
  EXPECT_EQ(ActiveHostedViewCount(), 0);
}

}  // namespace
}  // namespace engine::testing_ui
