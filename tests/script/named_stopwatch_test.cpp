/*
 * Tests a stopwatch that reports milliseconds and can be found by name in a shared registry. A
 * hand-driven timer replaces the engine's clock, so elapsed times are exact. In the registry a
 * name leads to the stopwatch that claimed it last, and an older holder that leaves or is
 * destroyed must not remove the newer one's entry.
 */
#include "script/utility/named_stopwatch.h"

#include <gtest/gtest.h>

#include "engine/time.h"

namespace script {
namespace {

struct ManualTimer {
  int64_t ticks = 0;
  static int64_t Read(void* self) { return static_cast<ManualTimer*>(self)->ticks; }
};

class NamedStopwatchTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::SetTimerSource(&ManualTimer::Read, &timer_); }
  // The engine holds a pointer to timer_, which must be dropped before the fixture goes away.
  void TearDown() override { engine::SetTimerSource(nullptr); }
  ManualTimer timer_;
};

TEST_F(NamedStopwatchTest, ElapsedGrowsFromOneStartUntilRestart) {
  // Set before construction, because the stopwatch takes its start there; the ticks are
  // nanoseconds.
  timer_.ticks = 5'000'000'000;
  NamedStopwatch watch;
  timer_.ticks += 250'000'000;  // 250 ms
  EXPECT_FLOAT_EQ(watch.Elapsed(), 250.0f);
  timer_.ticks += 750'000'000;
  EXPECT_FLOAT_EQ(watch.Elapsed(), 1000.0f);
  EXPECT_FLOAT_EQ(watch.LastElapsed(), 1000.0f);
  watch.Restart();
  timer_.ticks += 1'000'000;
  // Restart keeps the last reading, and this check must precede Elapsed, which replaces it.
  EXPECT_FLOAT_EQ(watch.LastElapsed(), 1000.0f);
  EXPECT_FLOAT_EQ(watch.Elapsed(), 1.0f);
}

TEST_F(NamedStopwatchTest, RenamingMovesTheEntryAndTheEmptyNameRemovesIt) {
  const int32_t before = StopwatchRegistryCount();
  {
    NamedStopwatch watch;
    watch.SetName("A");
    EXPECT_EQ(FindStopwatchByName("A"), &watch);
    watch.SetName("B");
    EXPECT_EQ(FindStopwatchByName("A"), nullptr);
    EXPECT_EQ(FindStopwatchByName("B"), &watch);
    EXPECT_EQ(watch.Name().View(), "B");
    watch.SetName("");
    EXPECT_EQ(FindStopwatchByName("B"), nullptr);
    watch.SetName("C");
  }
  // Leaving the scope destroyed the stopwatch, and its destructor removed "C".
  EXPECT_EQ(FindStopwatchByName("C"), nullptr);
  EXPECT_EQ(StopwatchRegistryCount(), before);
}

TEST_F(NamedStopwatchTest, ASecondStopwatchOfTheNameStaysFoundWhenTheFirstGoes) {
  auto* first = new NamedStopwatch();
  NamedStopwatch second;
  first->SetName("shared");
  second.SetName("shared");
  EXPECT_EQ(FindStopwatchByName("shared"), &second);
  first->SetName("other");  // leaving the name keeps the later owner
  EXPECT_EQ(FindStopwatchByName("shared"), &second);
  first->SetName("shared");
  EXPECT_EQ(FindStopwatchByName("shared"), first);
  // Leaving and taking the name again makes second the latest claimant.
  second.SetName("mine");
  second.SetName("shared");
  delete first;  // no longer the owner
  EXPECT_EQ(FindStopwatchByName("shared"), &second);
  second.Unregister();
  EXPECT_EQ(FindStopwatchByName("shared"), nullptr);
  EXPECT_EQ(FindStopwatchByName("other"), nullptr);
}

}  // namespace
}  // namespace script
