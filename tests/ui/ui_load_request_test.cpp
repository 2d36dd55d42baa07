/*
 * Requests child movies by name through a view and checks how each result ends. RequestMovie hands
 * back an AsyncResult per caller, the view keeps one request per movie, and the load itself is
 * carried out when the view's movie is advanced. A request can also depend on a data result made
 * by the movieObjectMaker hook, and it then settles only once both parts have. Listeners, batches
 * and the bare LoadChildMovie step are run against the same cached movies, "menu" and "square".
 * Callers release each result they were given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_test_support.h"
#include "ui/hud/async_result.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/ui_view.h"

namespace engine {
namespace {

struct RequestFixture : testing_ui::ManagerFixture {
  UiView view;

  void SetUp() override {
    ManagerFixture::SetUp();
    view.Load("menu", EngineString(), 0);
    ASSERT_NE(view.Movie(), nullptr);
    // A request is granted only for a movie already in the cache, so "square" can stay pending
    // while a name such as "nowhere" fails at once.
    manager->FindOrLoadMovie("square", 0, true);  // cached
  }
  void TearDown() override {
    // The hooks are global and their lambdas capture locals of the test body by reference. Those
    // locals are gone by now, so the hooks are emptied before the view is destroyed.
    GetUiRuntimeHooks().movieObjectMaker = nullptr;
    GetUiRuntimeHooks().movieObjectWait = nullptr;
    view.Destroy();
    ManagerFixture::TearDown();
  }
};

// Keeps the calls in the order they came, so a test can compare the whole history. The resource
// name may be an alias such as "Icon" rather than a movie name.
class Listener : public UiResourceListener {
 public:
  explicit Listener(const char* resource) : resource_(resource) {}
  void OnAvailable() override { log.push_back("available"); }
  void OnUnavailable() override { log.push_back("unavailable"); }
  EngineString ResourceName() const override { return resource_; }
  std::vector<std::string> log;

 private:
  EngineString resource_;
};

// Both spellings, with and without the extension, lead to one key and the same result pointer.
// Each call still gives the caller a share of its own, so first and second are released
// separately.
TEST_F(RequestFixture, OneRequestPerKeySettledWhenTheChildMovieIsThere) {
  AsyncResult* first = view.RequestMovie(EngineString("square.uimovie"), false);
  AsyncResult* second = view.RequestMovie(EngineString("square"), false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(view.RequestCount(), 1);
  EXPECT_FALSE(first->IsSettled());
  view.Advance(0, 1, true);
  EXPECT_EQ(first->GetState(), AsyncResult::HoldsPointer);
  EXPECT_TRUE(view.Movie()->HasChild("square.uimovie"));

  // Not cached: -1 at once, and nothing is kept.
  AsyncResult* missing = view.RequestMovie(EngineString("nowhere"), false);
  EXPECT_EQ(missing->GetState(), AsyncResult::HoldsText);
  EXPECT_EQ(missing->Code(), -1);
  EXPECT_EQ(view.RequestCount(), 1);

  // Destroying the view rejects what is pending with 0 and keeps it out of
  // the movie, which may live on.
  AsyncResult* pending = view.RequestMovie(EngineString("menu"), false);
  // Holds the movie past the view's Destroy, so that its count of pending loads can still be read
  // afterwards.
  const UiRef<UiMovie> movie = UiRef<UiMovie>::Retain(view.Movie());
  ASSERT_EQ(movie->PendingChildLoads(), 1);
  view.Destroy();
  EXPECT_EQ(pending->GetState(), AsyncResult::HoldsText);
  EXPECT_EQ(pending->Code(), 0);
  EXPECT_EQ(movie->PendingChildLoads(), 0);
  EXPECT_EQ(view.RequestCount(), 0);
  pending->Release();
  view.Load("menu", EngineString(), 0);
  first->Release();
  second->Release();
  // The view has a new movie after the second Load, so the child must be requested again. Passing
  // true waits for it, and the second call joins that same request.
  first = view.RequestMovie(EngineString("square"), true);
  second = view.RequestMovie(EngineString("square"), false);

  // Cancelling drops the child movie.
  view.CancelMovie(EngineString("square"));
  EXPECT_FALSE(view.Movie()->HasChild("square.uimovie"));
  // Two requests were made but there is one child, so one cancel unloads it once.
  EXPECT_EQ(view.Movie()->ChildUnloads(), 1);
  for (AsyncResult* r : {first, second, missing}) r->Release();
}

TEST_F(RequestFixture, ParkedListenersHearAvailableAfterTheLoadAndUnavailableAtRelease) {
  manager->MovieAliases().InsertOrAssign(EngineString("Icon"), EngineString("square"));
  Listener early("Icon"), unknown("Nothing");
  view.AddResourceListener(&early);
  view.AddResourceListener(&early);  // once
  view.AddResourceListener(&unknown);
  view.AddResourceListener(nullptr);
  EXPECT_EQ(view.ParkedListenerCount(), 2);
  AsyncResult* result = view.RequestMovie(EngineString("square"), true);  // waits
  EXPECT_TRUE(result->IsSettled());
  EXPECT_EQ(early.log, (std::vector<std::string>{"available"}));
  // "Icon" is resolved through the alias to "square", so early has left the parked list and the
  // listener for "Nothing" remains.
  EXPECT_EQ(view.ParkedListenerCount(), 1);

  // A listener added once the movie is there hears at once.
  Listener late("Icon");
  view.AddResourceListener(&late);
  EXPECT_EQ(late.log, (std::vector<std::string>{"available"}));
  // Taken off before the cancel, which is why late's log stays at one entry while early also hears
  // "unavailable".
  view.RemoveResourceListener(&late);

  view.CancelMovie(EngineString("square"));
  EXPECT_EQ(early.log, (std::vector<std::string>{"available", "unavailable"}));
  EXPECT_EQ(late.log.size(), 1u);
  EXPECT_EQ(view.ParkedListenerCount(), 2);  // parked again
  result->Release();
}

TEST_F(RequestFixture, TheDataHookMustSettleTooAndAWaitThatNeverEndsGivesUp) {
  // The hook's result may come new (not yet retrieved); the request owns it.
  AsyncResult* dataHeld = nullptr;
  std::vector<std::string> asked;
  GetUiRuntimeHooks().movieObjectMaker = [&asked, &dataHeld](std::string_view name) {
    asked.emplace_back(name);
    dataHeld = AsyncResult::Create();
    return dataHeld;
  };
  AsyncResult* result = view.RequestMovie(EngineString("square"), true);
  // The hook is given the name with its extension although the request was made for plain
  // "square".
  EXPECT_EQ(asked, (std::vector<std::string>{"square.uimovie"}));
  EXPECT_FALSE(result->IsSettled());  // the child movie is there, the data is not
  // The lookup hands out a share of the request, given back below with Release.
  UiLoadRequest* request = view.FindLoadRequest(EngineString("square"));
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->Loaded());
  EXPECT_FALSE(request->DataReady());
  // A null pointer is still a success: the state tells how the result ended, not the pointer's
  // value.
  dataHeld->ResolveWithPointer(nullptr);
  EXPECT_EQ(result->GetState(), AsyncResult::HoldsPointer);
  request->Release();
  result->Release();

  // A failing data result fails the request, which leaves the view.
  view.CancelMovie(EngineString("square"));
  AsyncResult* failing = AsyncResult::Create();
  AsyncResult* failingHeld = failing->Acquire();
  failing->Release();
  // Here the hook returns a further share of a result the test already holds, unlike the brand-new
  // one above. The test's own share lets it reject the data after the request was made.
  GetUiRuntimeHooks().movieObjectMaker = [failingHeld](std::string_view) { return failingHeld->Acquire(); };
  AsyncResult* again = view.RequestMovie(EngineString("square"), false);
  failingHeld->ResolveWithText(7, "no data");
  EXPECT_EQ(again->Code(), 7);
  EXPECT_EQ(view.RequestCount(), 0);
  again->Release();
  failingHeld->Release();
}

// Waiting has the data request wait first (it pumps its own loads), once,
// and only while the data is pending; then the movie is advanced.
TEST_F(RequestFixture, WaitingHasThePendingDataRequestWaitFirst) {
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  AsyncResult* dataHeld = nullptr;
  hooks.movieObjectMaker = [&dataHeld](std::string_view) {
    dataHeld = AsyncResult::Create();
    return dataHeld;
  };
  std::vector<AsyncResult*> waited;
  bool settleData = true;
  hooks.movieObjectWait = [&](AsyncResult* data) {
    waited.push_back(data);
    if (settleData) data->ResolveWithPointer(nullptr);
  };
  AsyncResult* result = view.RequestMovie(EngineString("square"), true);
  // The wait hook got the very result the maker returned, and got it once.
  EXPECT_EQ(waited, (std::vector<AsyncResult*>{dataHeld}));
  EXPECT_EQ(result->GetState(), AsyncResult::HoldsPointer) << "data and child movie both there";
  UiLoadRequest* request = view.FindLoadRequest(EngineString("square"));
  ASSERT_NE(request, nullptr);
  request->Wait();  // settled: nothing is asked again
  EXPECT_EQ(waited.size(), 1u);
  request->Release();
  result->Release();

  // Data that its own wait leaves pending keeps the request pending.
  view.CancelMovie(EngineString("square"));
  settleData = false;
  waited.clear();
  AsyncResult* pending = view.RequestMovie(EngineString("square"), true);
  EXPECT_EQ(waited, (std::vector<AsyncResult*>{dataHeld}));
  EXPECT_FALSE(pending->IsSettled());
  // Settling the data finishes the request with no further advance, since the child movie was
  // already in place.
  dataHeld->ResolveWithPointer(nullptr);
  EXPECT_EQ(pending->GetState(), AsyncResult::HoldsPointer);
  pending->Release();
}

TEST_F(RequestFixture, BatchesSettleOnceForAllTheirNames) {
  // With no names there is nothing to wait for, so the batch succeeds as it is created.
  UiLoadBatch* none = UiLoadBatch::Create(&view, {});
  EXPECT_EQ(none->Result()->GetState(), AsyncResult::HoldsPointer);
  none->Release();

  manager->FindOrLoadMovie("menu", 0, true);
  // The repeated "square" counts once: three names, two pending.
  UiLoadBatch* batch = UiLoadBatch::Create(&view, {EngineString("square"), EngineString("menu"), EngineString("square")});
  EXPECT_EQ(batch->PendingCount(), 2);
  batch->Wait();
  EXPECT_EQ(batch->Result()->GetState(), AsyncResult::HoldsPointer);
  batch->Release();

  // One failure rejects the batch once and cancels the names it asked for.
  view.CancelMovie(EngineString("square"));
  view.CancelMovie(EngineString("menu"));
  UiLoadBatch* failing = UiLoadBatch::Create(&view, {EngineString("square"), EngineString("gone")});
  EXPECT_EQ(failing->Result()->GetState(), AsyncResult::HoldsText);
  EXPECT_EQ(failing->Result()->Code(), -1);
  EXPECT_EQ(view.RequestCount(), 0);
  // A load left queued in the movie would bring "square" in on this advance, so the check after it
  // shows that the cancel reached the movie's queue too.
  view.Advance(0, 1, true);
  EXPECT_FALSE(view.Movie()->HasChild("square.uimovie"));
  failing->Release();
}

// Calls the step directly, with no request kept by the view. An empty name or a null movie is
// refused at once with -1, while a cached child waits for the movie's own advance.
TEST_F(RequestFixture, TheLoadingStepWithoutAView) {
  AsyncResult* empty = LoadChildMovie(view.Movie(), EngineString());
  AsyncResult* noMovie = LoadChildMovie(nullptr, EngineString("square.uimovie"));
  AsyncResult* loading = LoadChildMovie(view.Movie(), EngineString("square.uimovie"));
  AsyncResult* absent = LoadChildMovie(view.Movie(), EngineString("absent.uimovie"));
  EXPECT_EQ(empty->Code(), -1);
  EXPECT_EQ(noMovie->Code(), -1);
  EXPECT_FALSE(loading->IsSettled());
  view.Movie()->Advance(0, 1, false);
  EXPECT_EQ(loading->GetState(), AsyncResult::HoldsPointer);
  EXPECT_EQ(absent->GetState(), AsyncResult::HoldsText);
  UnloadChildMovie(view.Movie(), EngineString("square.uimovie"));
  EXPECT_FALSE(view.Movie()->HasChild("square.uimovie"));
  for (AsyncResult* r : {empty, noMovie, loading, absent}) r->Release();
}

}  // namespace
}  // namespace engine
