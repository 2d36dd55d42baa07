#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/script/binding_table.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_widget_plumbing.h"

namespace engine {
namespace {

constexpr const char* ViewMovie = R"({"stage": {"width": 1280, "height": 720},
  "root": {"children": [{"name": "content", "children": [{"name": "low", "members": {"width": 50, "height": 50}}]},
                        {"name": "overlay"}, {"name": "focusManager"}, {"name": "sound"},
                        {"name": "layout"}]},
  "symbols": {"Panel": {"members": {"width": 10, "height": 10}}}})";

struct MovieViewFixture : testing_ui::ElementFixture {
  ScriptRef viewRef;
  UiMovieView* movieView = nullptr;
  std::vector<std::string> calls;

  void SetUp() override {
    ElementFixture::SetUp();
    files->AddFile("view.uimovie", ViewMovie);
    viewRef = NewView();
    movieView = UiMovieViewOf(viewRef.Get());
    ASSERT_NE(movieView, nullptr);
    EXPECT_EQ(movieView->weakSelf.Get(), viewRef.Get());
  }
  void TearDown() override {
    if (movieView != nullptr && movieView->IsOpen()) movieView->Close();
    viewRef.Reset();
    ElementFixture::TearDown();
  }
  // Records the methods the view calls on the root (or the given node).
  void Watch(const char* method, UiNode* node = nullptr) {
    (node != nullptr ? node : movieView->context.Movie()->Root())->SetMethod(
        method, [this, method](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
          calls.push_back(std::string(method) + "/" + std::to_string(count) +
                          (count > 0 && args[0].Code() == UiBool ? (args[0].data.b ? "/true" : "/false") : ""));
          return true;
        });
  }
  void Open() { movieView->Open(EngineString("view"), EngineString("content"), false); }
};

TEST_F(MovieViewFixture, TheViewAndCursorTablesBindTheirMembersMethodsAndProperties) {
  EXPECT_EQ(testing_ui::CountEntries(GetUiMovieViewTable()), (testing_ui::TableCounts{3, 19, 1, 6, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiCursorTable()), (testing_ui::TableCounts{4, 1, 2, 2, 2, true}));
}

TEST_F(MovieViewFixture, SettingsAreCachedWithoutAMovieAndEveryOpenAppliesThemAgain) {
  EXPECT_TRUE(movieView->GetRootFlag());  // no movie
  movieView->SetBackdrop(nullptr);        // only clears the field
  movieView->SetRootFlag(false);
  movieView->SetLayerFlag(false);
  Open();
  ASSERT_TRUE(movieView->IsOpen());
  EXPECT_EQ(UiMovieView::FindForContext(&movieView->context), movieView);
  EXPECT_EQ(movieView->context.RootValue().Node()->name, "content");
  EXPECT_FALSE(movieView->GetLayerFlag());
  Watch("clearBackdrop", movieView->context.FocusManager().Node());
  movieView->context.Movie()->Root()->SetMethod(
      "setRootFlag", [](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
        ADD_FAILURE() << "the first flag does not go to the root";
        return true;
      });
  movieView->SetBackdrop(nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"clearBackdrop/0"}));

  // The first flag goes through the methods of the view's fourth bound
  // value, the second into a member of its fifth.
  UiNode* first = movieView->context.BoundValue(3).value.Node();
  ASSERT_NE(first, nullptr);
  Watch("setRootFlag", first);
  movieView->SetRootFlag(true);
  EXPECT_EQ(calls.back(), "setRootFlag/1/true");
  EXPECT_TRUE(movieView->GetRootFlag());  // no getter: true
  first->SetMethod("getRootFlag", [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
    *out = UiValue::Bool(false);
    return true;
  });
  EXPECT_FALSE(movieView->GetRootFlag());
  movieView->SetLayerFlag(true);
  UiValue member;
  ASSERT_TRUE(movieView->context.BoundValue(4).value.GetMember("layered", &member));
  EXPECT_TRUE(member.data.b);

  // A second Open applies the settings again to the new instance.
  UiMovie* firstMovie = movieView->context.Movie();
  movieView->SetLayerFlag(true);
  movieView->layerFlag = 0;  // cached only
  Open();
  EXPECT_NE(movieView->context.Movie(), firstMovie);
  EXPECT_FALSE(movieView->GetLayerFlag());
  UiValue layered;
  ASSERT_TRUE(movieView->context.BoundValue(4).value.GetMember("layered", &layered));
  EXPECT_FALSE(layered.data.b);

  movieView->Close();
  EXPECT_EQ(UiMovieView::FindForContext(&movieView->context), nullptr);
  EXPECT_TRUE(movieView->GetRootFlag());
}

// The vector reaches the three members of the view's root value (not the
// overlay's); one a script made no finite number is not sent and the root
// keeps the last finite one.
TEST_F(MovieViewFixture, TheLayerVectorReachesTheViewsRootOnlyWhenFinite) {
  ClassRef vectorClass = vm.CreateClass("Vector");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  Open();
  const UiValue root = movieView->context.RootValue();
  ASSERT_TRUE(root.IsLive());
  auto member = [&](int i) {
    UiValue read;
    EXPECT_TRUE(root.GetMember(UiMovieViewNames::LayerMembers[i], &read)) << i;
    return read.data.d;
  };
  ScriptRef good;
  NewScriptVector3({1.0f, 2.0f, 3.0f}, &good);
  ASSERT_TRUE(good);
  movieView->SetLayerVector(good.Get());
  EXPECT_EQ(member(0), 1.0);
  EXPECT_EQ(member(2), 3.0);
  ScriptRef bad;
  NewScriptVector3({4.0f, std::nanf(""), INFINITY}, &bad);
  movieView->SetLayerVector(bad.Get());
  EXPECT_EQ(member(0), 1.0);
  EXPECT_EQ(member(1), 2.0);
  EXPECT_EQ(member(2), 3.0);
  UiValue overlay, read;
  ASSERT_TRUE(movieView->context.Movie()->GetVariable(&overlay, "overlay"));
  EXPECT_FALSE(overlay.GetMember(UiMovieViewNames::LayerMembers[0], &read)) << "the overlay is not the root";
  SetScriptVectorClass(nullptr);
}

TEST_F(MovieViewFixture, KeysSpaceAndInsertNeverTabOnlyWithPassTabKey) {
  Open();
  for (int32_t code : {32, 45, 9, 65}) movieView->SendKeyEvent(code, UiEventKeyDown);
  movieView->SetPassTabKey(true);
  movieView->SendKeyEvent(9, UiEventKeyUp);
  const std::vector<UiKeyEvent>& events = movieView->context.Movie()->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].keyCode, 65u);
  EXPECT_EQ(events[1].keyCode, 9u);
  EXPECT_EQ(events[1].kind, static_cast<uint32_t>(UiEventKeyUp));
}

TEST_F(MovieViewFixture, RaisedElementsGoOnTopInRaiseOrder) {
  Open();
  movieView->MakeDefault();
  ScriptRef refs[3] = {NewElement(), NewElement(), NewElement()};
  UiElement* elements[3];
  for (int i = 0; i < 3; ++i) {
    elements[i] = UiElementOf(refs[i].Get());
    elements[i]->SetView(viewRef.Get());
    elements[i]->Load(EngineString("Panel"));
    ASSERT_TRUE(elements[i]->IsAttached());
  }
  for (UiElement* e : {elements[0], elements[1], elements[2]}) e->SetRaised(true);
  EXPECT_EQ(movieView->raisedElements, (std::vector<UiElement*>{elements[0], elements[1], elements[2]}));
  movieView->Advance(0.0f);
  UiValue overlay;
  movieView->context.Movie()->GetVariable(&overlay, "overlay");
  const auto& children = overlay.Node()->children;
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[2].Get(), elements[2]->displayValue.Node());
  EXPECT_EQ(children[1].Get(), elements[1]->displayValue.Node());
  EXPECT_EQ(children[0].Get(), elements[0]->displayValue.Node());

  // Raising a again moves it to the top; lowering puts it back under the content root.
  elements[0]->SetRaised(true);
  movieView->Advance(0.0f);
  EXPECT_EQ(overlay.Node()->children[2].Get(), elements[0]->displayValue.Node());
  elements[0]->SetRaised(false);
  EXPECT_EQ(elements[0]->displayValue.Node()->parent, movieView->context.RootValue().Node());
  EXPECT_EQ(movieView->raisedElements.size(), 2u);

  // The layer value's handler marks the order for the next advance; the
  // close detaches it.
  ASSERT_EQ(movieView->layerHandlers.size(), 1u);
  auto* layer = static_cast<UiValueEventHandler*>(movieView->layerHandlers[0]);
  EXPECT_EQ(layer->targetValue.Node(), overlay.Node());
  movieView->Advance(0.0f);
  EXPECT_FALSE(movieView->raisedDirty);
  layer->Call(nullptr, 0);
  EXPECT_TRUE(movieView->raisedDirty);
  movieView->Close();
  EXPECT_TRUE(movieView->layerHandlers.empty());
}

TEST_F(MovieViewFixture, ResourcesLoadCachedChildMoviesAtTheNextAdvanceAndAClosedViewRejectsWhatWasPending) {
  Open();
  manager->FindOrLoadMovie("menu", 0, true);  // cached
  // A failing batch cancels every name it asked for: it goes first here.
  ScriptRef bad = movieView->LoadResources({EngineString("absent"), EngineString("menu"), EngineString("gone")}, false);
  ScriptRef ok = movieView->LoadResource(EngineString("menu.uimovie"), false);
  ScriptRef both = movieView->LoadResources({EngineString("menu"), EngineString("view.uimovie")}, false);
  ASSERT_TRUE(ok && bad && both);
  EXPECT_FALSE(movieView->LoadResources({}, true));
  // An uncached movie fails at once and fails its batch.
  EXPECT_EQ(GetScriptPromiseState(bad), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(bad), -1);
  EXPECT_EQ(GetScriptPromiseState(ok), ScriptPromiseState::Pending);
  EXPECT_EQ(GetScriptPromiseState(both), ScriptPromiseState::Pending);
  UiMovie* movie = movieView->context.Movie();
  EXPECT_FALSE(movie->HasChild("menu.uimovie"));

  movieView->Advance(0);
  EXPECT_EQ(GetScriptPromiseState(ok), ScriptPromiseState::Resolved);
  EXPECT_EQ(GetScriptPromiseState(both), ScriptPromiseState::Resolved);
  EXPECT_TRUE(movie->HasChild("menu.uimovie"));
  EXPECT_TRUE(movie->HasChild("view.uimovie"));
  movieView->UnloadResource(EngineString("menu.uimovie"));
  movieView->UnloadResource(EngineString("never"));
  EXPECT_FALSE(movie->HasChild("menu.uimovie"));
  EXPECT_TRUE(movie->HasChild("view.uimovie"));

  // Cancelling a promise drops its request.
  ScriptRef cancelled = movieView->LoadResource(EngineString("menu"), false);
  EXPECT_TRUE(CancelScriptPromise(cancelled));
  EXPECT_EQ(GetScriptPromiseState(cancelled), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(cancelled), 0);
  movieView->Advance(0);
  EXPECT_FALSE(movie->HasChild("menu.uimovie"));
  // So does cancelling a batch's: it fails with code 0 and drops every
  // request; a second cancel finds the promise settled.
  ScriptRef batch = movieView->LoadResources({EngineString("menu"), EngineString("view.uimovie")}, false);
  EXPECT_EQ(GetScriptPromiseState(batch), ScriptPromiseState::Pending);
  EXPECT_FALSE(CancelScriptPromise(batch)) << "the batch's canceller answers false";
  EXPECT_EQ(GetScriptPromiseState(batch), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(batch), 0);
  EXPECT_EQ(GetScriptPromiseMessage(batch).View(), UiLoadBatch::CancelText);
  EXPECT_FALSE(CancelScriptPromise(batch));
  movieView->Advance(0);
  EXPECT_FALSE(movie->HasChild("menu.uimovie"));

  // A waiting load is there at once; closing rejects what is still pending.
  ScriptRef now = movieView->LoadResource(EngineString("menu"), true);
  EXPECT_EQ(GetScriptPromiseState(now), ScriptPromiseState::Resolved);
  movieView->UnloadResource(EngineString("menu"));
  ScriptRef late = movieView->LoadResource(EngineString("menu"), false);
  movieView->Close();
  EXPECT_EQ(GetScriptPromiseState(late), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(late), 0);
  EXPECT_EQ(movieView->context.RequestCount(), 0);
}

TEST_F(MovieViewFixture, HitsFindElementsAndTheVisibleArea) {
  Open();
  movieView->MakeDefault();
  ScriptRef ref = NewElement();
  UiElement* element = UiElementOf(ref.Get());
  UiValue low;
  movieView->context.Movie()->GetVariable(&low, "content.low");
  element->Attach(low);
  const std::vector<UiElement*> hits = movieView->ElementsAt(10, 10, true, false);
  EXPECT_EQ(hits, (std::vector<UiElement*>{element}));
  EXPECT_TRUE(movieView->ElementsAt(900, 900, false, false).empty());
  std::vector<UiElement*> list = {nullptr};
  EXPECT_TRUE(movieView->HitTest(10, 10, nullptr, false, false));  // the first match is enough
  EXPECT_FALSE(movieView->HitTest(900, 900, &list, true, false));
  EXPECT_TRUE(list.empty());  // cleared

  float origin[2], end[2];
  movieView->GetVisibleOrigin(origin);
  movieView->GetVisibleEnd(end);
  EXPECT_FLOAT_EQ(origin[1], -40);
  EXPECT_FLOAT_EQ(end[1], 760);
}

// The script's point conversions: a point scales to a vector, and a finite
// point the conversion scales past the float's range is refused with a
// script error rather than handed back infinite.
TEST_F(MovieViewFixture, ScriptPointConversionsAnswerFinitePointsOrAnError) {
  Open();
  for (uint32_t method : {0xbce436c6u, 0xd75f9bb3u}) {  // WindowToStage, StageToWindow
    struct Case {
      float x, y;
      bool refused;
    };
    for (const Case& c : {Case{100, 50, false}, Case{3e38f, 1, true}, Case{1, -3e38f, true}}) {
      std::vector<ScriptValue> args = {ScriptValue::FromFloat(c.x), ScriptValue::FromFloat(c.y)};
      ScriptValue result;
      const int32_t errors = vm.ErrorCount();
      vm.InvokeByHash(viewRef.Get(), method, 2, args.data(), &result);
      EXPECT_EQ(vm.ErrorCount() > errors, c.refused) << std::hex << method << " " << c.x << "," << c.y;
      vm.ClearError();
      float point[2] = {0, 0};
      const bool vector = ReadScriptVector2(ScriptRef(result.AsObject()), point);
      EXPECT_EQ(vector, !c.refused);
      if (vector) {
        EXPECT_TRUE(std::isfinite(point[0]) && std::isfinite(point[1]));
      }
    }
  }
}

TEST_F(MovieViewFixture, PlayingAndStepping) {
  Open();
  UiMovie* movie = movieView->context.Movie();
  const int changes = movie->PlayStateChanges();
  movieView->SetPlaying(true);  // the current value
  EXPECT_EQ(movie->PlayStateChanges(), changes);
  movieView->Step();  // playing: advances without pausing
  EXPECT_EQ(movie->PlayStateChanges(), changes);
  EXPECT_EQ(movie->PlaybackRequests(), (std::vector<int32_t>{2}));
  movieView->SetPlaying(false);
  movieView->Step();
  EXPECT_EQ(movie->PlayStateChanges(), changes + 3);
  EXPECT_FALSE(movie->Playing());
}

// A text refresh shows every unbound text again and asks every bound element
// for its own refresh, also below unbound containers and bound elements
// whose refresh does not end the walk.
TEST_F(MovieViewFixture, RefreshingTextsReachesUnboundTextsAndBoundElementsBelowContainers) {
  files->AddFile("texts.uimovie", R"({"stage": {"width": 100, "height": 100},
    "root": {"children": [{"name": "content", "children": [
      {"name": "caption", "text": "Hi"},
      {"name": "box", "children": [{"name": "panel", "children": [{"name": "deep", "text": "Deep"}]}]}]},
      {"name": "overlay"}]}})");
  movieView->Open(EngineString("texts"), EngineString("content"), false);
  ASSERT_TRUE(movieView->IsOpen());
  UiNode* content = movieView->context.RootValue().Node();
  UiNode* caption = content->FindChild("caption");
  UiNode* panel = content->FindChild("box")->FindChild("panel");
  UiNode* deep = panel->FindChild("deep");
  std::vector<EngineString> captionTexts, deepTexts;
  caption->textLog = &captionTexts;
  deep->textLog = &deepTexts;
  ScriptRef elementRef = NewElement();
  UiValue panelValue;
  UiValue box;
  movieView->context.RootValue().GetMember("box", &box);
  box.GetMember("panel", &panelValue);
  UiElementOf(elementRef.Get())->Attach(panelValue);  // its base refresh does not end the walk

  movieView->RefreshTexts();
  const std::string interim = std::string("0:") + UiPlumbingNames::InterimText;
  ASSERT_EQ(captionTexts.size(), 2u);
  EXPECT_EQ(captionTexts[0].View(), interim);
  EXPECT_EQ(captionTexts[1].View(), "0:Hi");
  ASSERT_EQ(deepTexts.size(), 2u);
  EXPECT_EQ(deepTexts[1].View(), "0:Deep");
  EXPECT_EQ(caption->text.View(), "Hi");
  caption->textLog = nullptr;
  deep->textLog = nullptr;
}

TEST_F(MovieViewFixture, TrackedElementsKeepTheirOrderThroughTheReorderListener) {
  Open();
  movieView->SetFocused();
  ScriptRef refs[2] = {NewElement(), NewElement()};
  UiElement* e[2];
  for (int i = 0; i < 2; ++i) {
    e[i] = UiElementOf(refs[i].Get());
    e[i]->SetView(viewRef.Get());
    e[i]->Load(EngineString("Panel"));
  }
  e[0]->SetTracked(true);
  e[1]->SetTracked(true);
  e[0]->SetTracked(true);  // twice: once, at the end
  EXPECT_EQ(movieView->raisedElements, (std::vector<UiElement*>{e[1], e[0]}));
  EXPECT_TRUE(movieView->layerHandlers.empty());  // made by the first reordering
  movieView->Advance(0);
  ASSERT_EQ(movieView->layerHandlers.size(), 1u);

  // The movie's reorder event asks for a reordering after the next advance.
  UiValue overlay;
  movieView->context.Movie()->GetVariable(&overlay, "overlay");
  overlay.Node()->children[1].Get()->parent = nullptr;  // the movie moves one away
  UiRef<UiNode> away = overlay.Node()->children[1];
  overlay.Node()->children.pop_back();
  EXPECT_EQ(overlay.DispatchEvent(UiEventNames::LayerOrder, nullptr, 0), 1);
  EXPECT_TRUE(movieView->raisedDirty);
  std::vector<std::string> placed;
  overlay.Node()->SetMethod(UiMovieViewNames::PlaceChild,
                            [&placed](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
                              placed.push_back("place");
                              return true;
                            });
  movieView->Advance(0);
  EXPECT_TRUE(placed.empty());  // fewer overlay children than tracked: no reordering
  EXPECT_FALSE(movieView->raisedDirty);

  // Untracking the last element drops the listener.
  e[0]->SetTracked(false);
  EXPECT_EQ(movieView->layerHandlers.size(), 1u);
  e[1]->SetTracked(false);
  EXPECT_TRUE(movieView->layerHandlers.empty());
  EXPECT_EQ(overlay.Node()->eventListeners.size(), 0u);
}

TEST_F(MovieViewFixture, ScreensByViewTextEventsHitArraysAndClosingTheFocusedScreen) {
  EXPECT_EQ(UiMovieView::FindByView(&movieView->context), nullptr);
  Open();
  EXPECT_EQ(UiMovieView::FindByView(&movieView->context), movieView);
  movieView->SetFocused();
  EXPECT_EQ(manager->focusedView, &movieView->context);

  ScriptRef ref = NewElement();
  UiElement* element = UiElementOf(ref.Get());
  UiValue low;
  movieView->context.Movie()->GetVariable(&low, "content.low");
  element->Attach(low);
  ScriptRef hits = movieView->HitTestElements(10, 10, true, false);
  ScriptArrayPayload* array = GetScriptArray(hits);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 1);
  EXPECT_EQ(array->At(0).AsObject(), ref.Get());

  auto& queue = vm.EventQueue();
  const int32_t pending = queue.PendingCount();
  EXPECT_TRUE(movieView->PostTextChanged(element, EngineString("abc")));
  EXPECT_TRUE(movieView->PostTextCommitted(element, EngineString("abc")));
  EXPECT_TRUE(movieView->PostElementEvent());
  EXPECT_EQ(queue.PendingCount(), pending + 3);
  queue.Clear();  // they hold the element's script object

  movieView->Close();
  EXPECT_EQ(manager->focusedView, nullptr);
  EXPECT_EQ(UiMovieView::FindByView(&movieView->context), nullptr);
}

// The manager's passes update and advance a movie view only while its
// auto-update setting is on (set before Open or after); it is drawn either
// way, and a plain view is always advanced.
TEST_F(MovieViewFixture, TheManagerAdvancesAMovieViewOnlyWithAutoUpdate) {
  struct Updates : UiFrameListener {
    int calls = 0;
    void FramePre(float) override { ++calls; }
    void FramePost(float) override {}
  };
  UiView plain;
  plain.Load("view", EngineString(), 0);
  manager->ActivateView(&plain);
  manager->focusedView = &plain;
  for (const bool early : {false, true}) {
    for (const bool on : {false, true}) {
      if (early) movieView->SetAutoUpdate(on);
      Open();
      if (!early) movieView->SetAutoUpdate(on);
      Updates updates;
      movieView->context.AddUpdateListener(&updates);
      UiMovie* movie = movieView->context.Movie();
      const auto advanced = movie->AdvanceCalls(), plainAdvanced = plain.Movie()->AdvanceCalls();
      const auto drawn = movie->DisplayCalls();
      manager->UpdateViews(0.1f);
      manager->Update(0.1f);
      manager->DrawViews();
      EXPECT_EQ(movie->AdvanceCalls() - advanced, on ? 1 : 0) << early << on;
      EXPECT_EQ(updates.calls, on ? 1 : 0) << early << on;
      EXPECT_EQ(movie->DisplayCalls() - drawn, 1) << early << on;
      EXPECT_EQ(plain.Movie()->AdvanceCalls() - plainAdvanced, 1);
      movieView->context.RemoveUpdateListener(&updates);
      movieView->Close();
    }
  }
  manager->focusedView = nullptr;
  manager->DeactivateView(&plain);
  plain.Destroy();
}

// A view opened on a movie that could not be made is listed by the manager
// and the view map; when it goes, it leaves them, so no pass reaches it.
TEST_F(MovieViewFixture, AViewWhoseMovieFailedLeavesTheListsWhenItGoes) {
  movieView->Open(EngineString("absent"), EngineString(), false);
  ASSERT_FALSE(movieView->IsOpen());
  const UiView* context = &movieView->context;
  const auto listed = [&](const std::vector<UiView*>& views) {
    return std::find(views.begin(), views.end(), context) != views.end();
  };
  EXPECT_TRUE(listed(manager->AllViews()));
  EXPECT_TRUE(listed(manager->ActiveViews()));
  EXPECT_EQ(UiMovieView::FindByView(context), movieView);
  movieView->SetFocused();
  viewRef.Reset();  // the last count
  movieView = nullptr;
  EXPECT_FALSE(listed(manager->AllViews()));
  EXPECT_FALSE(listed(manager->ActiveViews()));
  EXPECT_EQ(UiMovieView::FindByView(context), nullptr);
  EXPECT_EQ(manager->focusedView, nullptr);

  // A bare view the owner never destroyed: the same.
  auto bare = std::make_unique<UiView>();
  bare->Load("absent", EngineString(), 0);
  manager->ActivateView(bare.get());
  const UiView* address = bare.get();
  bare.reset();
  EXPECT_EQ(std::find(manager->AllViews().begin(), manager->AllViews().end(), address), manager->AllViews().end());
  EXPECT_TRUE(manager->ActiveViews().empty());
  manager->Update(0.1f);
}

}  // namespace
}  // namespace engine
