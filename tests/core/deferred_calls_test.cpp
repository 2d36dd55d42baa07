/*
 * Checks the list of deferred calls: each function is listed at most once, runs in order of
 * registration and leaves the list when it has run. The callbacks append their own number to the
 * vector behind Ran, so its contents show both which calls ran and in what order. The fixture
 * drains the list before and after a test, because it is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/startup/deferred_calls.h"

namespace engine {
namespace {

std::vector<int>& Ran() {
  static std::vector<int> ran;
  return ran;
}
void First() { Ran().push_back(1); }
void Second() { Ran().push_back(2); }
void Removed() { Ran().push_back(3); }
// Registers another call while the calls run.
void Chaining() {
  Ran().push_back(4);
  RegisterDeferredCall(&First);
}

// Other modules' calls may be waiting when a test starts: they are run first.
struct DeferredCallsTest : ::testing::Test {
  void SetUp() override {
    RunDeferredCalls();
    Ran().clear();
  }
  void TearDown() override { RunDeferredCalls(); }
};

TEST_F(DeferredCallsTest, EachRunsOnceInOrderAndARemovedOneNever) {
  EXPECT_FALSE(RegisterDeferredCall(nullptr));
  EXPECT_TRUE(RegisterDeferredCall(&Second));
  EXPECT_TRUE(RegisterDeferredCall(&First));
  EXPECT_TRUE(RegisterDeferredCall(&Second));  // listed already: once
  EXPECT_TRUE(RegisterDeferredCall(&Removed));
  EXPECT_EQ(DeferredCallCount(), 3);
  EXPECT_TRUE(RemoveDeferredCall(&Removed));
  EXPECT_FALSE(RemoveDeferredCall(&Removed));
  EXPECT_EQ(RunDeferredCalls(), 2);
  // Second keeps the place of its first registration, so 2 comes before 1.
  EXPECT_EQ(Ran(), (std::vector<int>{2, 1}));
  EXPECT_EQ(DeferredCallCount(), 0);
  EXPECT_EQ(RunDeferredCalls(), 0);
  EXPECT_EQ(Ran(), (std::vector<int>{2, 1}));
}

TEST_F(DeferredCallsTest, ACallRegisteredWhileTheyRunWaitsForTheNextRun) {
  RegisterDeferredCall(&Chaining);
  EXPECT_EQ(RunDeferredCalls(), 1);
  EXPECT_EQ(Ran(), (std::vector<int>{4}));
  EXPECT_EQ(DeferredCallCount(), 1);
  // The hook runs the waiting call as well: First adds its 1 after the 4.
  DeferredCallsHook(nullptr);
  EXPECT_EQ(Ran(), (std::vector<int>{4, 1}));
}

}  // namespace
}  // namespace engine
