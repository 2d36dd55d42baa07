/*
 * Checks how the world callback lists add, remove and run their entries, with small functions that
 * each append one letter to a shared trace. The lists belong to the process, so each test takes
 * its callbacks out again.
 */
#include "core/entity/world_callbacks.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

std::string gTrace;
void A() { gTrace += 'a'; }
void B() { gTrace += 'b'; }
void Appender() {
  gTrace += 'p';
  // After the 'p' the trace has size 1, so B is added. A longer trace adds nothing, which keeps B
  // from piling up.
  if (gTrace.size() < 2) AddWorldReadyCallback(&B);
}

TEST(WorldCallbacks, RemoveTakesOnlyTheFirstEntryAndKeepsOrder) {
  constexpr auto point = WorldCallbackPoint::Built;
  EXPECT_FALSE(RemoveWorldBuiltCallback(&A));  // empty list: nothing
  AddWorldBuiltCallback(&A);
  AddWorldBuiltCallback(&B);
  AddWorldBuiltCallback(&A);
  EXPECT_FALSE(RemoveWorldBuiltCallback(&Appender));  // missing: nothing
  EXPECT_EQ(WorldCallbackCount(point), 3);
  // Takes the front entry: A, B, A becomes B, A.
  EXPECT_TRUE(RemoveWorldBuiltCallback(&A));
  gTrace.clear();
  RunWorldCallbacks(point);
  EXPECT_EQ(gTrace, "ba");  // one A left, behind B
  EXPECT_TRUE(RemoveWorldBuiltCallback(&A));
  EXPECT_TRUE(RemoveWorldBuiltCallback(&B));
  EXPECT_EQ(WorldCallbackCount(point), 0);
}

TEST(WorldCallbacks, AppendWhileRunningRunsInTheSamePassAndListsAreSeparate) {
  AddWorldReadyCallback(&Appender);
  AddWorldLoadedLateCallback(&A);
  gTrace.clear();
  RunWorldCallbacks(WorldCallbackPoint::Ready);
  // No 'a' in the trace: the callback on the other list was not run.
  EXPECT_EQ(gTrace, "pb");
  EXPECT_TRUE(RemoveWorldReadyCallback(&Appender));
  EXPECT_TRUE(RemoveWorldReadyCallback(&B));
  EXPECT_TRUE(RemoveWorldLoadedLateCallback(&A));
}

}  // namespace
}  // namespace engine
