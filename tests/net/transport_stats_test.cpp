// The transport clock, rate meters, sample rings and the peer event table.
#include <gtest/gtest.h>

#include <thread>

#include "engine/log_capture.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/rate_meter.h"
#include "net_test_support.h"

namespace engine {
namespace {

using nettest::IntSetting;
using nettest::ManualClock;

// While the FrozenTransportStep lives, GetTransportTimeMs keeps returning the time of the freeze
// and only the unfrozen read follows the clock. The 7 ms are not lost: the ordinary read shows
// them as soon as the scope closes.
TEST(TransportClockTest, FrozenStepReadsOneTime) {
  ManualClock clock;
  clock.Advance(5);
  const int32_t before = GetTransportTimeMs();
  {
    FrozenTransportStep step;
    const int32_t first = GetTransportTimeMs();
    clock.Advance(7);
    EXPECT_EQ(GetTransportTimeMs(), first);
    EXPECT_EQ(GetUnfrozenTransportTimeMs(), first + 7);
  }
  EXPECT_EQ(GetTransportTimeMs(), before + 7);
  EXPECT_EQ(CountTrailingZeros(1024), 10u);
  // Zero has no set bit and yields 0, the same result as an odd number, so a caller that must tell
  // them apart has to test for zero itself.
  EXPECT_EQ(CountTrailingZeros(0), 0u);
  EXPECT_EQ(CountTrailingZeros(12), 2u);
}

TEST(TransportClockTest, SmallValuesAndTheCountersLine) {
  ManualClock clock;
  EXPECT_NE(GetStartWallClock(), 0u) << "the restart stamps the wall clock";
  // A realigned timer keeps its grid: 25 ms into a 10 ms interval is 5 ms past a tick.
  IntervalTimer timer;
  timer.Start(10.0f);
  const uint64_t start = timer.lastTicks;
  clock.Advance(25);
  timer.Realign();
  EXPECT_EQ(timer.lastTicks - start, 2 * timer.intervalTicks);
  int32_t values[4] = {};
  // The value lands one element past the given index: index 1 fills values[2].
  EXPECT_EQ(SetIndexedValue(values, 1, 9), 1);
  EXPECT_EQ(values[2], 9);

  LogCapture log;
  TransportCounters record;
  record.id = 42;
  // Counts down from the largest 32-bit value so that each number prints with ten digits, the
  // widest case. The sixth counter holds 4294967295 - 5 = 4294967290, so finding that number below
  // shows the last pair was not cut off.
  for (int32_t i = 0; i < TransportCounters::kCount; ++i) record.counters[i] = 0xffffffffu - static_cast<uint32_t>(i);
  LogTransportCounters(record);
  const std::vector<LogEntry> lines = log.Entries();
  ASSERT_EQ(lines.size(), 1u);
  const LogEntry& line = lines[0];
  EXPECT_EQ(line.level, 3u);
  EXPECT_NE(line.text.find("42"), std::string::npos) << line.text;
  EXPECT_NE(line.text.find("=4294967290"), std::string::npos) << "all six pairs fit: " << line.text;
  EXPECT_LE(line.arguments.back().size(), 256u);

  ReserveEventBuffer();
  EXPECT_GE(EventBufferCapacity(), static_cast<size_t>(kEventBufferEntries));
}

TEST(TransportClockTest, FirstTickReportsNoStallLaterGapsDo) {
  ManualClock clock;
  // The table is shared by the whole process, so entries left by another test would spoil the mode
  // check on row 0, kind 13.
  GetPeerEventTable().Clear();
  IntSetting stall(net_settings::StallThreshold, 100);
  LogCapture log;
  // The first tick has no earlier one to measure from, so even 5000 ms against a threshold of 100
  // is no stall. The 150 ms before the second tick are.
  clock.Advance(5000);
  GetTransportClock().Tick();
  EXPECT_EQ(GetPeerEventTable().Entry(0, 13).mode, 0);
  EXPECT_EQ(log.Count(), 0u);
  clock.Advance(150);
  GetTransportClock().Tick();
  const PeerEventEntry e = GetPeerEventTable().Entry(0, 13);
  EXPECT_EQ(e.mode, 2);
  EXPECT_EQ(e.aggregate, 150);
  // The first stall is written at once, at level 5, with its gap.
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 5u);
  EXPECT_TRUE(log.Contains("network issue 13 on peer 0: transport update stalled (150 ms)"));
}

TEST(RateMeterTest, CountsCompletedBucketsOfTheWindow) {
  ManualClock clock;
  clock.Advance(1);  // transport time 0 means "not started"
  RateMeter meter;
  meter.Init(2000);
  EXPECT_EQ(meter.bucketMs, 100);
  meter.Advance();  // starts the first bucket only
  EXPECT_EQ(meter.windowCount, 0);
  for (int i = 0; i < 5; ++i) meter.Add(10);
  clock.Advance(150);
  // The rate divides by the full window, not by the time elapsed: 5 adds over 2 s give 2.5, and
  // their sum of 50 gives 25. The call also closes the finished bucket itself, as no Advance
  // precedes it.
  EXPECT_FLOAT_EQ(meter.CountRate(), 2.5f);
  EXPECT_EQ(meter.windowCount, 5);
  EXPECT_FLOAT_EQ(meter.ValueRate(), 25.0f);
  const int32_t start = meter.bucketStart;
  clock.Advance(2030);  // the whole window passes: everything forgotten, on the old grid
  meter.Advance();
  EXPECT_EQ(meter.windowCount, 0);
  EXPECT_EQ((meter.bucketStart - start) % 100, 0);
}

TEST(SampleRingTest, KeepsTheLastValues) {
  ManualClock clock;
  SampleRing ring;
  ring.Init(4);
  for (int v = 1; v <= 5; ++v) {
    clock.Advance(10);
    ring.Add(v);
  }
  // Four slots hold 2, 3, 4 and 5, the fifth Add having pushed out the 1: 14 / 4 = 3.5. The span
  // of 40 ms runs from the first Add to the fifth, although the oldest value still held came 10 ms
  // after the first.
  EXPECT_EQ(ring.sum, 14);
  EXPECT_FLOAT_EQ(ring.Average(), 3.5f);
  EXPECT_EQ(ring.LastSpan(), 40);
}

TEST(PeerEventTableTest, HoldsBackRepeatsUntilASummary) {
  ManualClock clock;
  PeerEventTable& table = GetPeerEventTable();
  table.Clear();
  IntSetting interval(net_settings::IssueReportInterval, 100);
  // Moves the clock well away from 0, where even the first event of a cleared entry can be held
  // back.
  clock.Advance(500);
  EXPECT_TRUE(table.NoteEvent(3, 4, "x", 2, 7));
  clock.Advance(10);
  EXPECT_FALSE(table.NoteEvent(3, 4, "x", 2, 9));
  EXPECT_FALSE(table.NoteEvent(3, 4, "x", 2, 3));
  clock.Advance(200);
  EXPECT_FALSE(table.NoteEvent(3, 4, "x", 2, 1));  // pending: held back whatever the time
  EXPECT_EQ(table.Entry(3, 4).pendingCount, 3u);
  // The aggregate is the largest value, not the latest or the sum: 9 out of 9, 3 and 1.
  EXPECT_EQ(table.Entry(3, 4).aggregate, 9);
  clock.Advance(200);
  table.FlushAll();
  EXPECT_EQ(table.Entry(3, 4).pendingCount, 0u);
  EXPECT_EQ(table.Entry(3, 4).aggregate, -1);
  // Passes with no time gone by since the flush, so a summary does not itself start a new holding
  // interval.
  EXPECT_TRUE(table.NoteEvent(3, 4, "x", 2, 5));

  // All rows at once, mode 0: never summarised.
  EXPECT_TRUE(table.NoteEvent(-1, 18, "all", 1, 0));
  clock.Advance(1);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(table.NoteEvent(-1, 18, "all", 1, 0));
  clock.Advance(500);
  table.FlushAll();
  EXPECT_EQ(table.Entry(31, 18).pendingCount, 5u);
  EXPECT_EQ(table.Entry(31, 18).mode, 0);
  // Rows end at 31 and kinds at 24. A refused event returns false just as a held-back one does, so
  // the result alone does not tell them apart.
  EXPECT_FALSE(table.NoteEvent(32, 0, "out of range", 1, 0));
  EXPECT_FALSE(table.NoteEvent(0, 25, "out of range", 1, 0));
}

TEST(PeerEventTableTest, RecentMaskFollowsTheWindow) {
  ManualClock clock;
  PeerEventTable& table = GetPeerEventTable();
  table.Clear();
  clock.Advance(1000);
  table.NoteEvent(2, 0, "a", 1, 0);
  table.NoteEvent(2, 24, "b", 2, 0);
  EXPECT_EQ(table.GetRecentMask(2), 0u);  // window 0: nothing is recent
  IntSetting window(net_settings::RecentIssueWindow, 50);
  // Each kind owns the bit of its own number. The window is applied when the mask is read, so the
  // setting changed after the events still decides whether they count; 60 ms later both fall
  // outside the 50.
  EXPECT_EQ(table.GetRecentMask(2), (1u << 0) | (1u << 24));
  clock.Advance(60);
  EXPECT_EQ(table.GetRecentMask(2), 0u);
}

TEST(PeerEventTableTest, TwoThreadsNoteAtOnce) {
  PeerEventTable& table = GetPeerEventTable();
  table.Clear();
  // An interval this long keeps a second event from passing during the run, so of 4000 notes at
  // least 3999 must be counted. An increment lost between the threads would show as a smaller
  // number.
  IntSetting interval(net_settings::IssueReportInterval, 1000000);
  auto note = [&](int32_t kind) {
    for (int i = 0; i < 2000; ++i) table.NoteEvent(5, kind, "t", 1, i);
  };
  std::thread other(note, 1);
  note(1);
  other.join();
  // One let through (or none when the clock sat at 0), the rest counted.
  EXPECT_GE(table.Entry(5, 1).pendingCount, 3999u);
}

}  // namespace
}  // namespace engine
