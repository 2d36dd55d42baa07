/*
 * Checks how a future hands its single outcome to the one continuation attached to it. Probes
 * count deliveries directly, while the mapping, chaining and observing helpers build further
 * futures whose own state shows what was passed on. Settling is immediate in these tests: once
 * Resolve or Fail returns, the dependent futures can be read. The last test repeats the attach
 * step against a second thread.
 */
#include "engine/future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace engine {
namespace {

// Counts calls instead of only storing the value, so a double delivery shows up even when both
// carry the same number.
struct Probe : FutureContinuation<int> {
  int values = 0;
  int errors = 0;
  int last = 0;
  int32_t code = 0;
  void OnValue(const int& value) override {
    ++values;
    last = value;
  }
  void OnError(const FutureError& error) override {
    ++errors;
    code = error.code;
  }
};

TEST(Future, ContinuationRunsOnceWhetherAttachedBeforeOrAfterSettling) {
  for (bool attachFirst : {true, false}) {
    FutureRef<int> future = Future<int>::Create();
    // The test keeps its own reference until Release below, so the counters can still be read
    // after the future has finished with the probe.
    auto* probe = new Probe();
    if (attachFirst) future->Then(SharedRef<FutureContinuation<int>>::Share(probe));
    future->Resolve(7);
    if (!attachFirst) future->Then(SharedRef<FutureContinuation<int>>::Share(probe));
    future->Resolve(8);  // a second settle is ignored
    future->Fail(3, "late");
    EXPECT_EQ(probe->values, 1);
    EXPECT_EQ(probe->last, 7);
    EXPECT_EQ(probe->errors, 0);
    EXPECT_EQ(future->State(), FutureState::Resolved);
    probe->Release();
  }
}

TEST(Future, ChainsPassValuesAndErrorsOn) {
  FutureRef<int> source = Future<int>::Create();
  FutureRef<int> doubled = ThenMap<int>(source, +[](int* out, const int& in) { *out = in * 2; });
  // The function returns a future whose outcome becomes that of chained. Here 3 is doubled to 6,
  // which is not above 10, so the result is 6 + 1 = 7; the failing branch is not taken.
  FutureRef<int> chained = ThenChain<int>(
      doubled, [](const int& v) { return v > 10 ? Future<int>::CreateFailed(42, "big") : Future<int>::CreateResolved(v + 1); },
      [](const FutureError& e) { return FailedLike<int>(e); });
  source->Resolve(3);
  EXPECT_EQ(doubled->Value(), 6);
  EXPECT_EQ(chained->Value(), 7);

  // One continuation at a time: a second attach replaces the first.
  FutureRef<int> shared = Future<int>::Create();
  FutureRef<int> replaced = ThenMap<int>(shared, +[](int* out, const int& in) { *out = in; });
  FutureRef<int> stuck = ThenChain<int>(
      shared, [](const int&) { return FutureRef<int>(); }, [](const FutureError& e) { return FailedLike<int>(e); });
  shared->Resolve(1);
  // Its continuation was displaced by the later attach, so it is never settled and stays pending
  // even though the source resolved.
  EXPECT_TRUE(replaced->IsPending());
  EXPECT_TRUE(stuck->IsPending());  // a null result leaves the target pending

  FutureRef<int> failing = Future<int>::Create();
  FutureRef<int> mapped = ThenMap<int>(failing, +[](int* out, const int& in) { *out = in; });
  // The mapping function handles values only; code and message reach the mapped future unchanged.
  failing->Fail(10006, std::string_view("cancelled"));
  EXPECT_EQ(mapped->GetErrorCode(), 10006);
  EXPECT_EQ(mapped->GetErrorMessage().View(), "cancelled");
}

TEST(Future, ObserversSeeTheOutcomeBeforeTheNextFuture) {
  FutureRef<int> source = Future<int>::Create();
  int seen = 0;
  FutureRef<int> next = ThenObserve(
      source, [&seen](const int& v) { seen = v; }, [&seen](const FutureError& e) { seen = -e.code; });
  // Compares inside the callback, where seen must already be 5: the first observer has to run
  // before the next future settles.
  FutureRef<int> after = ThenObserve(
      next, [&seen](const int& v) { EXPECT_EQ(seen, v); }, [](const FutureError&) {});
  source->Resolve(5);
  EXPECT_EQ(after->Value(), 5);

  FutureRef<int> failing = Future<int>::Create();
  // The code is negated so that -4 cannot be confused with the 5 left by the successful run.
  FutureRef<int> failed = ThenObserve(failing, [](const int&) {}, [&seen](const FutureError& e) { seen = -e.code; });
  failing->Fail(4, "no");
  EXPECT_EQ(seen, -4);
  EXPECT_EQ(failed->GetErrorCode(), 4);
}

TEST(Future, SettlingRacingAttachDeliversExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    FutureRef<int> future = Future<int>::Create();
    auto* probe = new Probe();
    std::atomic<bool> go{false};
    std::thread settler([&] {
      // Spinning until the flag is set brings Resolve and Then as close together as possible;
      // otherwise thread start-up would nearly always let Then go first.
      while (!go.load()) {
      }
      future->Resolve(round);
    });
    go.store(true);
    future->Then(SharedRef<FutureContinuation<int>>::Share(probe));
    // Either thread may deliver the value, so the join must come before the plain, non-atomic
    // counters are read.
    settler.join();
    EXPECT_EQ(probe->values, 1);
    probe->Release();
  }
}

}  // namespace
}  // namespace engine
