/*
 * Takes a UiView through loading, viewport changes, input, frame advance and destruction, and
 * checks what arrives at its movie and listeners. The fixture's view is registered with the shared
 * manager and takes its first viewport from the manager's display settings, so the base fixture
 * must be set up before a load and torn down after the view. Listeners are plain pointers to
 * locals of a test and are removed before the test ends, except bound-value listeners, which the
 * view owns. Extra views made inside a test are destroyed there by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/hud/async_result.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

using testing_ui::ManagerFixture;

struct ViewportCounter : UiViewportListener {
  int calls = 0;
  void OnViewportChanged() override { ++calls; }
};

// Records the order in which bound values are cleared.
struct DetachRecorder : UiBoundListener {
  // Index is the slot of the bound value this recorder is attached to, so the shared vector ends
  // up as the sequence of slots in the order they were cleared.
  DetachRecorder(std::vector<int>* order, int index) : order(order), index(index) {}
  std::vector<int>* order;
  int index;
  void Detach() override { order->push_back(index); }
};

// TearDown destroys the view again even when a test already did, so Destroy has to accept a view
// that holds nothing.
struct ViewFixture : ManagerFixture {
  UiView view;
  void Load(const char* name) {
    view.Load(name, EngineString(), 0);
    ASSERT_NE(view.Movie(), nullptr);
  }
  // The view goes before the manager it is listed in. The hook is a process-wide function that may
  // capture a test's locals by reference, so it is emptied here even if the test stopped early.
  void TearDown() override {
    view.Destroy();
    GetUiRuntimeHooks().movieObjectMaker = nullptr;
    ManagerFixture::TearDown();
  }
};

// The name loses its extension: "menu.uimovie" is listed and reported as "menu", which is why
// loading "menu" later counts as the same view.
TEST_F(ViewFixture, LoadBindsTheFixedVariablesAndFollowsTheDisplay) {
  Load("menu.uimovie");
  EXPECT_EQ(view.Name(), "menu");
  EXPECT_EQ(view.MovieSize()[0], 1280);
  EXPECT_EQ(view.MovieSize()[1], 720);
  EXPECT_EQ(view.FocusManager().Code(), UiDisplayObject);
  EXPECT_EQ(view.ThirdValue().Code(), UiDisplayObject);
  // With an empty root path the root value is the same object as the focus manager's value; the
  // rooted view below, given "stage", has its third value as root instead.
  EXPECT_TRUE(UiValue::Equals(&view.RootValue(), &view.FocusManager()));
  EXPECT_TRUE(UiValue::IsDefined(view.BoundValue(0).value));
  EXPECT_FALSE(UiValue::IsDefined(view.BoundValue(1).value));
  EXPECT_EQ(view.BoundValue(5).movie.Get(), view.Movie());
  EXPECT_EQ(view.Movie()->Activations(), 1);
  const UiViewport& viewport = view.Movie()->Viewport();
  // No viewport was set by the test: 1920 x 1200 comes from the display settings at load.
  EXPECT_EQ(viewport.width, 1920);
  EXPECT_EQ(viewport.height, 1200);
  EXPECT_EQ(viewport.bufferWidth, 1920);
  EXPECT_EQ(manager->AllViews(), (std::vector<UiView*>{&view}));
  view.Load("menu", EngineString(), 0);  // loaded again: still listed once
  EXPECT_EQ(manager->AllViews().size(), 1u);

  UiView rooted;
  rooted.Load("menu", EngineString("stage"), 3);
  EXPECT_TRUE(UiValue::Equals(&rooted.RootValue(), &rooted.ThirdValue()));
  EXPECT_EQ(rooted.LoadFlag(), 3);
  rooted.Destroy();
}

TEST_F(ViewFixture, TheSameViewportTwiceTellsTheListenersOnce) {
  Load("menu");
  ViewportCounter counter;
  view.AddViewportListener(&counter);
  const int32_t size[2] = {800, 600}, origin[2] = {10, 20};
  view.ApplyViewport(size, origin);
  view.ApplyViewport(size, origin);
  EXPECT_EQ(counter.calls, 1);
  // Taken after the first viewport has been applied, so the later check counts only what the
  // updates add.
  const int changes = view.Movie()->ViewportChanges();

  // The requested viewport applies at the next update when the view does
  // not follow the display.
  view.followsDisplaySettings = 0;
  const int32_t other[2] = {640, 480};
  // SetViewport only stores the request. The first update applies it and the second finds nothing
  // new, so the listener's count goes from 1 to 2 and not to 3.
  view.SetViewport(other, origin);
  view.Update(0.0f);
  view.Update(0.0f);
  EXPECT_EQ(counter.calls, 2);
  EXPECT_EQ(view.Movie()->ViewportChanges(), changes + 1);
  int32_t gotSize[2], gotOrigin[2];
  view.GetViewport(gotSize, gotOrigin);
  EXPECT_EQ(gotSize[0], 640);
  EXPECT_EQ(gotOrigin[1], 20);
  // The counter is a local and would be gone by the time TearDown destroys the view.
  view.RemoveViewportListener(&counter);
}

// The margins are in movie units, index 1 being the negative side and index 2 the positive one.
// For 1920 x 1200 the 1280 x 720 movie is scaled by 1.5 to 1920 x 1080; the 120 px left over give
// 60 px per bar, and 60 / 1.5 = 40.
struct MarginCase {
  const char* movie;
  int32_t width, height;
  float x1, x2, y1, y2;
};

TEST_F(ViewFixture, LetterboxMarginsFollowTheAspectRatios) {
  const MarginCase cases[] = {
      {"menu", 1920, 1200, 0, 0, -40, 40},    // wider movie: bars above and below
      {"menu", 1920, 1080, 0, 0, 0, 0},       // exact aspect
      {"menu", 2560, 720, -640, 640, 0, 0},   // wider view: bars at the sides
      {"square", 600, 600, 0, 0, 0, 0},
      {"square", 0, 600, 0, 0, 0, 0},         // zero size: no margins
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.movie << " in " << c.width << "x" << c.height);
    // A new view for each case keeps the viewport of the case before from counting as the current
    // one.
    UiView v;
    v.Load(c.movie, EngineString(), 0);
    const int32_t size[2] = {c.width, c.height}, origin[2] = {0, 0};
    v.ApplyViewport(size, origin);
    EXPECT_FLOAT_EQ(v.GetMarginX(1), c.x1);
    EXPECT_FLOAT_EQ(v.GetMarginX(2), c.x2);
    EXPECT_FLOAT_EQ(v.GetMarginY(1), c.y1);
    EXPECT_FLOAT_EQ(v.GetMarginY(2), c.y2);
    // An index other than 1 and 2 answers zero, even in the case that has bars above and below.
    EXPECT_EQ(v.GetMarginY(3), 0.0f);
    v.Destroy();
  }
}

TEST_F(ViewFixture, ScreenAndMoviePointsConvertBothWays) {
  Load("menu");
  // 1920 x 1200 shows the 1280 x 720 movie 1920 x 1080 high, 60 px down.
  float point[2] = {960, 660};
  // The scale is 1.5 and the top bar 60 px, so x is 960 / 1.5 = 640 and y is (660 - 60) / 1.5 =
  // 400.
  view.ScreenToMovie(point);
  EXPECT_NEAR(point[0], 640, 1e-3);
  EXPECT_NEAR(point[1], 400, 1e-3);
  view.MovieToScreen(point);
  EXPECT_NEAR(point[0], 960, 1e-3);
  EXPECT_NEAR(point[1], 660, 1e-3);

  float reference[2] = {100, 50};
  manager->SetDisplaySettings(UiDisplaySettings{1920, 1200, 960, 600, 10, 0, 1280, 800, 0, 1});
  view.ToReferenceSpace(reference);
  // The offset of 10 is taken off before scaling: (100 - 10) * 1920 / 1280 = 135. The way back
  // must undo the two steps in reverse order to reach 100.
  EXPECT_FLOAT_EQ(reference[0], 90 * 1920.0f / 1280);
  view.FromReferenceSpace(reference);
  EXPECT_FLOAT_EQ(reference[0], 100);
  float buffer[2] = {10, 300};
  view.ToBufferSpace(buffer);
  // The settings hold 1200 and 600 as heights, a ratio of 2, so 300 becomes 600.
  EXPECT_FLOAT_EQ(buffer[1], 600);

  // A zero-sized view leaves points unchanged.
  const int32_t zero[2] = {0, 0};
  view.ApplyViewport(zero, zero);
  float same[2] = {12, 34};
  view.ScreenToMovie(same);
  view.MovieToScreen(same);
  EXPECT_EQ(same[0], 12);
  EXPECT_EQ(same[1], 34);
}

TEST_F(ViewFixture, KeysSpaceAndInsertNeverReachTheMovieTabOnlyWithNavigation) {
  Load("menu");
  // Space, insert, tab and the letter A. Tab passes here because navigation is on after a load;
  // the second tab, sent with it off, is dropped, leaving two events.
  for (uint32_t code : {0x20u, 0x2du, 9u, 0x41u}) view.HandleKeyEvent(UiKeyEvent{UiEventKeyDown, code});
  view.tabNavigation = 0;
  view.HandleKeyEvent(UiKeyEvent{UiEventKeyDown, 9});
  const std::vector<UiKeyEvent>& events = view.Movie()->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].keyCode, 9u);
  EXPECT_EQ(events[1].keyCode, 0x41u);
}

TEST_F(ViewFixture, DestroyClearsTheBoundValuesInItsOrder) {
  Load("menu");
  std::vector<int> order;
  for (int i = 0; i < UiView::BoundValueCount; ++i) {
    // Adopt takes over the count from new, so the bound value's list owns the recorder and the
    // test never deletes it.
    view.BoundValue(i).listeners.push_back(UiRef<UiBoundListener>::Adopt(new DetachRecorder(&order, i)));
  }
  // The movie has to be playing first, or the later check that Destroy stops it would prove
  // nothing.
  view.SetPaused(false);
  UiMovie* movie = view.Movie();
  // This count keeps the movie alive after the view lets go of it, so its state can still be read;
  // the Release at the end balances it.
  movie->AddRef();
  view.Destroy();
  // Slot 2 is cleared before slot 1; the others go in rising order.
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3, 4, 5}));
  EXPECT_FALSE(movie->Playing());
  EXPECT_EQ(view.BoundValue(0).value.type, static_cast<uint32_t>(UiNull));
  EXPECT_EQ(view.Movie(), nullptr);
  EXPECT_EQ(view.RootValue().Code(), static_cast<uint32_t>(UiUndefined));
  EXPECT_TRUE(manager->AllViews().empty());
  int32_t size[2], origin[2];
  view.GetViewport(size, origin);
  EXPECT_EQ(size[0], 0);
  movie->Release();
}

TEST_F(ViewFixture, ANeverLoadedViewOnlyClearsItsFields) {
  UiView empty;
  empty.Destroy();
  EXPECT_EQ(empty.Movie(), nullptr);
  EXPECT_TRUE(empty.Paused());
  EXPECT_TRUE(empty.GetEditText().Empty());
  empty.SetPaused(false);
  // Without a movie there is nothing to play, so the request to unpause is not kept.
  EXPECT_TRUE(empty.Paused());
}

TEST_F(ViewFixture, AdvanceTellsFrameListenersAroundTheMovieAndUpdateOnlyBefore) {
  Load("menu");
  struct Order : UiFrameListener {
    std::vector<int>* log;
    UiMovie* movie;
    // Logs how often the movie had advanced at the time of the call, positive before the movie and
    // negative after it. With a start count of 1, a full advance logs 1 and then -2.
    void FramePre(float) override { log->push_back(static_cast<int>(movie->AdvanceCalls())); }
    void FramePost(float) override { log->push_back(-static_cast<int>(movie->AdvanceCalls())); }
  };
  std::vector<int> log;
  Order frame;
  frame.log = &log;
  frame.movie = view.Movie();
  Order update = frame;
  view.AddFrameListener(&frame);
  view.AddUpdateListener(&update);
  const int before = static_cast<int>(view.Movie()->AdvanceCalls());
  view.Advance(0.5f, 0, true);
  EXPECT_EQ(log, (std::vector<int>{before, -(before + 1)}));
  // Half a second comes to 15 frames, which is 30 a second.
  EXPECT_EQ(view.Movie()->FramesAdvanced(), 15);
  view.Advance(0.5f, 0, false);  // viewport only
  view.Update(0.1f);
  // The one new entry comes from the update listener: it has no negative partner, and the frame
  // listener is not called by Update.
  EXPECT_EQ(log, (std::vector<int>{before, -(before + 1), before + 1}));
  view.RemoveFrameListener(&frame);
  view.RemoveUpdateListener(&update);
  view.Draw();
  EXPECT_EQ(view.Movie()->DisplayCalls(), 1);
}

// With the movie data hook installed a view asks it for its movie's data
// at Load and is ready once that settled; a new Load replaces the result,
// Destroy lets it go.
TEST_F(ViewFixture, TheViewIsReadyOnceTheMovieDataIsThere) {
  Load("menu");
  EXPECT_TRUE(view.IsReady()) << "no hook: nothing awaited";
  view.Destroy();

  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  std::vector<std::string> asked;
  std::vector<AsyncResult*> made;
  // The count from Create goes to the view with the returned pointer. The extra one lets the test
  // read RefCount after the view has let go, when 1 means only the test still holds the result.
  hooks.movieObjectMaker = [&](std::string_view name) {
    asked.emplace_back(name);
    made.push_back(AsyncResult::Create());
    (void)made.back()->Acquire();  // the test's own count
    return made.back();
  };
  Load("menu.uimovie");
  EXPECT_EQ(asked, (std::vector<std::string>{"menu"}));
  EXPECT_FALSE(view.IsReady());
  Load("menu");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->RefCount(), 1) << "the first result was let go";
  made[1]->ResolveWithText(3, "no data");
  EXPECT_TRUE(view.IsReady()) << "settled, failed or not";
  view.Destroy();
  EXPECT_EQ(made[1]->RefCount(), 1);
  EXPECT_TRUE(view.IsReady());
  // The function refers to the vectors of this test, so it must not stay installed past them.
  hooks.movieObjectMaker = nullptr;
  for (AsyncResult* result : made) result->Release();
}

TEST_F(ViewFixture, TextAndPlaybackOperationsReachTheMovie) {
  Load("menu");
  // The text calls of the view go to methods of the object in bound value 0, so replacing those
  // methods shows what is sent and how each answer is read.
  UiNode* editor = view.BoundValue(0).value.Node();
  ASSERT_NE(editor, nullptr);
  EngineString stored;
  editor->SetMethod("getEditText", [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
    *out = UiValue::String("typed");
    return true;
  });
  editor->SetMethod("setEditText", [&stored](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t n) {
    if (n == 1) stored = args[0].Text();
    return true;
  });
  EXPECT_EQ(view.GetEditText(), "typed");
  // No such method exists on the object yet; the failed call gives an empty text.
  EXPECT_TRUE(view.GetSelectedText().Empty());
  // A wide text comes back as the same text; any other value as nothing.
  editor->SetMethod("getSelectedText", [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
    *out = UiValue::WideString(u"s\u00e9lection");
    return true;
  });
  EXPECT_EQ(view.GetSelectedText(), "s\u00e9lection");
  editor->SetMethod("getFocusedFont", [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
    *out = UiValue::Number(3);
    return true;
  });
  EXPECT_TRUE(view.GetFocusedFont().Empty());
  view.SetEditText(EngineString("new"));
  view.SetEditText(EngineString());
  // The second call, with an empty text, did not overwrite what the first one stored.
  EXPECT_EQ(stored, "new");

  view.SetPaused(false);
  view.SetPaused(false);
  // The second SetPaused(false) finds the movie already playing and sends nothing.
  EXPECT_EQ(view.Movie()->PlayStateChanges(), 1);
  view.ResetPlayback();
  EXPECT_EQ(view.Movie()->PlaybackRequests(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(view.Movie()->Playing());

  UiValue focused;
  // Having no focused object is a successful answer: the result is true and the value null.
  EXPECT_TRUE(view.GetFocusedObject(&focused));
  EXPECT_EQ(focused.Code(), static_cast<uint32_t>(UiNull));
}

}  // namespace
}  // namespace engine
