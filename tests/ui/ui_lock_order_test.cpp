// The UI's lock order: a view's own lock, then the manager's view lock.
// Every take of a view's lock under the manager's lock alone is counted as
// a fault (a debug build stops), so each path below checks the count.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/ui_global_functions.h"
#include "ui/hud/movie_views.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

using testing_ui::ManagerFixture;

// Notes, at each frame call, whether the view's lock and the manager's
// lock were both held, and takes each of them once more from inside.
struct LockProbe : UiFrameListener {
  UiView* view = nullptr;
  int calls = 0;
  int bothHeld = 0;
  void FramePre(float) override { Probe(); }
  void FramePost(float) override {}
  void Probe() {
    ++calls;
    UiManager* manager = GetUiManager();
    if (view->Lock().IsHeldByCurrentThread() && manager->ViewLock().IsHeldByCurrentThread()) ++bothHeld;
    (void)view->UpdatableCount();    // the view's lock again
    manager->ActivateView(view);     // the manager's lock again
  }
};

// The fault provoked on purpose, in a function of its own: the thread
// sanitizer's suppression names this function, and no other lock order.
__attribute__((noinline)) void TakeAViewLockUnderTheManagersOnPurpose(UiManager* manager, UiView& view) {
  MutexLock hold(manager->ViewLock());
  (void)view.UpdatableCount();
}

TEST_F(ManagerFixture, AViewLockUnderTheManagersAloneIsAFault) {
  UiView view, other;
  view.Load("menu", EngineString(), 0);
  other.Load("menu", EngineString(), 0);
  const int32_t before = UiLockOrderFaults();
  {
    // In order, the view's lock re-entered under both, and another view's
    // inside a call on this one: no fault.
    UiViewManagerLock hold(view);
    (void)view.UpdatableCount();
    (void)other.UpdatableCount();
  }
  EXPECT_EQ(UiLockOrderFaults(), before);
  EXPECT_FALSE(view.Lock().IsHeldByCurrentThread());
  EXPECT_FALSE(manager->ViewLock().IsHeldByCurrentThread());
  EXPECT_DEBUG_DEATH(TakeAViewLockUnderTheManagersOnPurpose(manager, view), "UiManager's view lock");
#ifdef NDEBUG
  EXPECT_EQ(UiLockOrderFaults(), before + 1);
#endif
  view.Destroy();
  other.Destroy();
}

// One thread inside a call on view a (a's lock, then the manager's) touches
// view b while another thread holds b's lock and waits for the manager's,
// as a pass does between its two locks: the first does not wait for b, so
// both finish (waiting would deadlock them).
TEST_F(ManagerFixture, ACallOnAViewDoesNotWaitForAnotherViewsLockHeldElsewhere) {
  UiView a, b;
  a.Load("menu", EngineString(), 0);
  b.Load("menu", EngineString(), 0);
  const int32_t before = UiLockOrderFaults();
  std::promise<void> holdingB;
  std::future<void> bHeld = holdingB.get_future();
  bool passRan = false;
  std::thread pass;
  {
    UiViewManagerLock hold(a);
    pass = std::thread([&] {
      b.Lock().Lock();
      holdingB.set_value();
      {
        MutexLock manager(GetUiManager()->ViewLock());  // waits for the first thread
        passRan = true;
      }
      b.Lock().Unlock();
    });
    bHeld.wait();
    EXPECT_EQ(b.UpdatableCount(), 0);
    EXPECT_FALSE(b.Lock().IsHeldByCurrentThread());
    EXPECT_FALSE(passRan);
  }
  pass.join();
  EXPECT_TRUE(passRan);
  EXPECT_EQ(UiLockOrderFaults(), before);
  a.Destroy();
  b.Destroy();
}

TEST_F(ManagerFixture, TheManagersPassesAndTheKeyPathTakeEachViewFirst) {
  UiView a, b;
  a.Load("menu", EngineString(), 0);
  b.Load("menu", EngineString(), 0);
  LockProbe pa, pb;
  pa.view = &a;
  pb.view = &b;
  a.AddFrameListener(&pa);
  b.AddFrameListener(&pb);
  b.AddUpdateListener(&pb);
  manager->ActivateView(&a);
  manager->ActivateView(&b);
  manager->focusedView = &a;
  const int32_t before = UiLockOrderFaults();

  manager->Update(0.1f);
  manager->UpdateViews(0.1f);
  manager->DrawViews();
  EXPECT_EQ(pa.calls, 1);
  EXPECT_EQ(pb.calls, 2);
  EXPECT_EQ(pa.bothHeld, pa.calls);
  EXPECT_EQ(pb.bothHeld, pb.calls);
  EXPECT_EQ(b.Movie()->DisplayCalls(), 1);

  // The key paths hold the focused view as the passes do.
  const bool keysWere = UiKeyInputEnabled();
  SetUiKeyInputEnabled(true);
  UiKeyHandler('A', true);
  UiWheelHandler(1);
  UiCharacterHandler('a');
  SetUiKeyInputEnabled(keysWere);

  StartMovieView start(EngineString("square"), EngineString());
  LockProbe ps;
  ps.view = &start.view;
  start.Start();
  start.view.AddFrameListener(&ps);
  start.Update(0);
  EXPECT_EQ(ps.bothHeld, 1);
  start.view.RemoveFrameListener(&ps);
  start.Stop();

  EXPECT_EQ(UiLockOrderFaults(), before);
  manager->focusedView = nullptr;
  for (UiView* view : {&a, &b}) {
    manager->DeactivateView(view);
    view->Destroy();
  }
  EXPECT_EQ(UiLockOrderFaults(), before);
}

// A view's frame call may destroy a view the pass picked up after it: that
// view is skipped, and one only deactivated or hidden meanwhile as well.
TEST_F(ManagerFixture, AViewGoneOrHiddenDuringAPassIsSkipped) {
  struct Closer : UiFrameListener {
    std::unique_ptr<UiView>* doomed = nullptr;
    UiView* hide = nullptr;
    UiView* drop = nullptr;
    void FramePre(float) override {
      // As its owner closes a view: out of the lists, emptied, deleted.
      GetUiManager()->DeactivateView(doomed->get());
      (*doomed)->Destroy();
      doomed->reset();
      hide->visible = 0;
      GetUiManager()->DeactivateView(drop);
    }
    void FramePost(float) override {}
  };
  struct Counter : UiFrameListener {
    int calls = 0;
    void FramePre(float) override { ++calls; }
    void FramePost(float) override {}
  };
  UiView first, hidden, dropped;
  auto doomed = std::make_unique<UiView>();
  for (UiView* view : {&first, doomed.get(), &hidden, &dropped}) {
    view->Load("menu", EngineString(), 0);
    manager->ActivateView(view);
  }
  Closer closer;
  closer.doomed = &doomed;
  closer.hide = &hidden;
  closer.drop = &dropped;
  Counter late, lateHidden, lateDropped;
  first.AddFrameListener(&closer);
  doomed->AddFrameListener(&late);
  hidden.AddFrameListener(&lateHidden);
  dropped.AddFrameListener(&lateDropped);
  manager->focusedView = &first;
  const int32_t before = UiLockOrderFaults();

  manager->Update(0.1f);
  EXPECT_EQ(UiLockOrderFaults(), before) << "the closed view's lock is not waited for";
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(late.calls, 0);
  EXPECT_EQ(lateHidden.calls, 0);
  EXPECT_EQ(lateDropped.calls, 0);
  EXPECT_EQ(manager->ActiveViews(), (std::vector<UiView*>{&first, &hidden}));

  manager->focusedView = nullptr;
  for (UiView* view : {&first, &hidden, &dropped}) {
    manager->DeactivateView(view);
    view->Destroy();
  }
}

}  // namespace
}  // namespace engine
