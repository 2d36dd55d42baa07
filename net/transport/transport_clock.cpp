/*
 * Turns the raw millisecond tick into a transport time counted from a movable base, and builds
 * stall detection, update-rate statistics and log times on it. Restart sets the bases and BeginRun
 * clears the per-run state; both come before the Tick calls that measure a run. Between BeginStep
 * and EndStep the time readings go through ClockTick, which returns the stored tick instead of the
 * live one. One process-wide clock object holds this state, and the network clock, id counters and
 * discard switch are separate atomics beside it. Interval timers work from the high-resolution
 * timer instead, so freezing does not affect them.
 */
#include "net/transport/transport_clock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/time.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

TransportClock g_clock;
int32_t g_netClock = 0;
int32_t g_sequenceIds = 0;
int32_t g_packetTraceIds = 0;
uint8_t g_discardIncoming = 0;

constexpr float kLogTimeScale = 0.001f;

const NetLogSite kRateStatsLog{3, kNetClockCategory,
                               "update rate: windows {} min {} max {} last {} mean {} deviation {} over {} ms"};

// With a base of 0, log times are the tick counter itself in seconds.
uint32_t LoggerStartTick() { return 0; }

// The first stall of a while is written at once; the table holds later ones
// back for its summary line, with the largest gap.
const NetLogSite kUpdateStallLog{5, kNetIssueCategory, "network issue {} on peer {}: {} ({} ms)"};
constexpr const char* kUpdateStallText = "transport update stalled";

const NetLogSite kCountersLog{3, kNetClockCategory, "counters of {}: {}", false};
// The order must match the slots of TransportCounters::counters, since names and values are paired
// by index.
constexpr const char* kCounterNames[TransportCounters::kCount] = {"sent", "received", "resent",
                                                                 "dropped", "queued", "released"};
// The line's pairs are held to this many characters.
constexpr size_t kCounterTextLimit = 256;

std::vector<uint32_t> g_eventBuffer;

}  // namespace

namespace netlog {
uint32_t g_threshold = 3;
}

void SetNetLogThreshold(uint32_t level) { __atomic_store_n(&netlog::g_threshold, level, __ATOMIC_RELAXED); }

TransportClock& GetTransportClock() { return g_clock; }

// Moving tickBase sets transport time back to 0, so times taken before a restart can't be compared
// with later ones.
void TransportClock::Restart() {
  logBase = LoggerStartTick();
  tickBase = GetTickMilliseconds();
  startWallClock = GetWallClockMilliseconds();
}

void TransportClock::BeginRun() {
  lastUpdate = 0;
  lastPollCheck = 0;
  rateWindowStart = 0;
  updatesInWindow = 0;
  updateRate = 0.0f;
  // Only the smoothing factor survives; every other statistic returns to its default.
  rateStats = RunningStat{.smoothing = rateStats.smoothing};
  statsStart = 0;
}

// The step's thread freezes the clock; the network thread reads it too (its
// stall notes go through the peer event table, which stamps them with the
// transport time), so the frozen state is read and written atomically.
void TransportClock::BeginStep() {
  // The tick is stored before the flag, whose release store publishes it. In the other order a
  // reader could see the clock frozen and still pick up the previous step's tick.
  __atomic_store_n(&frozenTick, GetTickMilliseconds(), __ATOMIC_RELAXED);
  __atomic_store_n(&inStep, uint8_t{1}, __ATOMIC_RELAXED);
  __atomic_store_n(&frozen, uint8_t{1}, __ATOMIC_RELEASE);
}

void TransportClock::EndStep() {
  __atomic_store_n(&inStep, uint8_t{0}, __ATOMIC_RELAXED);
  __atomic_store_n(&frozen, uint8_t{0}, __ATOMIC_RELEASE);
}

namespace {
uint32_t ClockTick() {
  // The acquire load pairs with the release store in BeginStep, so a reader that sees the flag set
  // also sees that step's tick.
  return __atomic_load_n(&g_clock.frozen, __ATOMIC_ACQUIRE) != 0 ? __atomic_load_n(&g_clock.frozenTick, __ATOMIC_RELAXED)
                                                                  : GetTickMilliseconds();
}
}  // namespace

// Unsigned subtraction stays right when the tick counter wraps: tick 5 with base 0xFFFFFFFB gives
// 10.
int32_t GetTransportTimeMs() { return static_cast<int32_t>(ClockTick() - g_clock.tickBase); }

int32_t GetUnfrozenTransportTimeMs() { return static_cast<int32_t>(GetTickMilliseconds() - g_clock.tickBase); }

int32_t GetTransportTimeSince(int32_t earlier) {
  return static_cast<int32_t>(static_cast<uint32_t>(GetTransportTimeMs()) - static_cast<uint32_t>(earlier));
}

int32_t GetElapsedMs(int32_t earlier) { return AbsDistance(GetTransportTimeMs(), earlier); }

float GetLogTime() {
  return static_cast<float>(ClockTick() - g_clock.logBase) * kLogTimeScale;
}

// Adding tickBase turns the transport time back into a tick. With t 500, tickBase 2000 and logBase
// 0 the result is 2.5 seconds.
float ToLogTime(int32_t t) {
  return static_cast<float>(static_cast<uint32_t>(t) + g_clock.tickBase - g_clock.logBase) * kLogTimeScale;
}

float GetUpdateRate() { return g_clock.updateRate; }
uint64_t GetStartWallClock() { return g_clock.startWallClock; }
void UpdateNetClock() { __atomic_store_n(&g_netClock, GetTransportTimeMs(), __ATOMIC_RELAXED); }
int32_t GetNetClock() { return __atomic_load_n(&g_netClock, __ATOMIC_RELAXED); }
void SetNetClock(int32_t value) { __atomic_store_n(&g_netClock, value, __ATOMIC_RELAXED); }

bool GetDiscardIncomingSwitch() { return __atomic_load_n(&g_discardIncoming, __ATOMIC_RELAXED) != 0; }
void SetDiscardIncomingSwitch(bool on) { __atomic_store_n(&g_discardIncoming, on ? 1 : 0, __ATOMIC_RELAXED); }

void TransportClock::Tick() {
  const int32_t now = GetTransportTimeMs();
  // A lastUpdate of 0 means there is no earlier update to measure a gap from, so the stall watch
  // is skipped.
  if (lastUpdate == 0) {
    statsStart = 0;
  } else {
    const int32_t gap = AbsDistance(now, lastUpdate);
    // The unsigned comparison also treats a negative difference as past the 30 seconds, which logs
    // and restarts the statistics.
    if (static_cast<uint32_t>(now - statsStart) > 30000u) {
      kRateStatsLog(rateStats.count, rateStats.min, rateStats.max, rateStats.last, rateStats.Mean(),
                    rateStats.deviation, now - statsStart);
      statsStart = now;
      rateStats.Restart();
    }
    const bool discarding = GetDiscardIncomingSwitch();
    const int32_t limit =
        discarding ? net_settings::DiscardingStallThreshold.Value() : net_settings::StallThreshold.Value();
    // A threshold of 0 (the default) turns the watch off: every gap would
    // count as a stall.
    if (limit > 0 && gap > limit) {
      const int32_t kind = discarding ? 12 : 13;
      // The event goes to the table first, and the log line is written only when NoteEvent returns
      // true.
      if (GetPeerEventTable().NoteEvent(0, kind, kUpdateStallText, 2, gap)) kUpdateStallLog(kind, 0, kUpdateStallText, gap);
    }
  }
  lastUpdate = now;
  if (AbsDistance(now, rateWindowStart) >= 1000) {
    const int32_t elapsed = AbsDistance(now, rateWindowStart);
    // The count is scaled by the real window length: 66 updates in 1100 ms give 60 per second. A
    // window start of 0 means no window was open, so the rate is 0.
    updateRate = rateWindowStart != 0 ? static_cast<float>(updatesInWindow) * 1000.0f / static_cast<float>(elapsed)
                                      : 0.0f;
    updatesInWindow = 0;
    rateWindowStart = now;
    rateStats.Add(updateRate);
  }
  // Counted after the window check, so the update that closes a window is the first one of the
  // next.
  updatesInWindow += 1;
}

void IntervalTimer::Start(float intervalMs) {
  enabled = 1;
  lastTicks = static_cast<uint64_t>(GetTimerTicks());
  SetInterval(intervalMs);
}

// Fractions of a tick are cut off, and a zero, negative or NaN interval becomes 0 ticks. At
// 10,000,000 ticks a second, 16.5 ms is 165,000 ticks.
void IntervalTimer::SetInterval(float intervalMs) {
  const double ticks = static_cast<double>(GetTimerFrequency()) * intervalMs / 1000.0;
  intervalTicks = ticks > 0.0 ? static_cast<uint64_t>(ticks) : 0;
}

void IntervalTimer::Realign() {
  const uint64_t now = static_cast<uint64_t>(GetTimerTicks());
  // Without an interval there is no grid to keep, and the remainder below would divide by zero.
  if (intervalTicks == 0) {
    lastTicks = now;
    return;
  }
  // Moves the start to the latest whole interval, keeping the phase: start 1000, interval 300 and
  // now 1950 give 1900.
  lastTicks = now - ((now - lastTicks) % intervalTicks);
}

// __builtin_ctz is undefined for 0, so 0 is answered separately; the result 0 therefore stands for
// both 0 and any odd number.
uint32_t CountTrailingZeros(uint32_t x) { return x == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(x)); }

// Returns the value after the increment, so the first id handed out is 1.
int32_t NextSequenceId() { return __atomic_add_fetch(&g_sequenceIds, 1, __ATOMIC_SEQ_CST); }
int32_t NextPacketTraceId() { return __atomic_add_fetch(&g_packetTraceIds, 1, __ATOMIC_SEQ_CST); }

// The array needs at least index + 2 elements, because the write lands one past the index.
int32_t SetIndexedValue(int32_t* array, int32_t index, int32_t value) {
  array[index + 1] = value;
  return index;
}

void LogTransportCounters(const TransportCounters& record) {
  char text[kCounterTextLimit + 1];
  size_t used = 0;
  for (int32_t i = 0; i < TransportCounters::kCount && used < kCounterTextLimit; ++i) {
    const int n = std::snprintf(text + used, sizeof text - used, "%s%s=%u", i == 0 ? "" : " ", kCounterNames[i],
                                record.counters[i]);
    if (n < 0) break;
    // snprintf returns the length it wanted, not what fitted, so the sum is clamped to keep the
    // terminator inside the array. With the present names the line needs at most 110 characters.
    used = std::min(kCounterTextLimit, used + static_cast<size_t>(n));
  }
  text[used] = '\0';
  kCountersLog(record.id, text);
}

// Growing may move the storage, so pointers into the buffer don't survive this call.
void ReserveEventBuffer() {
  if (g_eventBuffer.capacity() < static_cast<size_t>(kEventBufferEntries))
    g_eventBuffer.reserve(static_cast<size_t>(kEventBufferEntries));
}

size_t EventBufferCapacity() { return g_eventBuffer.capacity(); }

}  // namespace engine
