#pragma once
// The transport clock: every transport time is a 32-bit millisecond count
// since the clock's base, compared only as signed differences. While the
// transport works through one step the clock is frozen, so every reading in
// that step agrees. Also here: the interval timer that paces sends and the
// process-wide counters that number messages and packets.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "net/transport/running_stat.h"

namespace engine {

struct TransportClock {
  uint64_t startWallClock = 0;
  uint32_t frozenTick = 0;
  uint32_t logBase = 0;
  uint32_t tickBase = 0;
  int32_t lastUpdate = 0;
  int32_t lastPollCheck = 0;
  int32_t rateWindowStart = 0;
  uint32_t updatesInWindow = 0;
  float updateRate = 0.0f;
  uint8_t running = 0;
  uint8_t inStep = 0;
  uint8_t frozen = 0;
  // The update rates of the one-second windows since statsStart (logged
  // and restarted every 30 s; the deviation is smoothed across restarts).
  RunningStat rateStats = RunningStat{.smoothing = 0.1f};
  int32_t statsStart = 0;
  // Written only by the network thread: the transport time of its last pass.
  uint32_t loopStamp = 0;
  // The same moment in timer ticks, moved on past the pump's idle wait: the
  // stall watch measures a pass to the tick, without the time the pump chose
  // to wait for a readable link.
  int64_t loopTicks = 0;

  void Restart();
  // A new run of the transport: no update yet, no rate window and no rate
  // statistics, so the first tick of the run reports no stall whatever the
  // time since the last run ended. The base stays (Restart moves it).
  void BeginRun();
  // Freezes the clock at the current tick for one step; EndStep thaws it.
  void BeginStep();
  void EndStep();
  // The clock's own update once per service step: stall watch and the
  // update-rate statistics.
  void Tick();
};

TransportClock& GetTransportClock();

// Frozen-aware transport time; the unfrozen form reads the tick counter even
// inside a step.
int32_t GetTransportTimeMs();
int32_t GetUnfrozenTransportTimeMs();
// now - earlier as a signed difference (negative for a time still ahead).
int32_t GetTransportTimeSince(int32_t earlier);
// |now - then| across the wrap of the 32-bit clock; 0x7fffffff when the
// difference is the most negative value.
inline int32_t AbsDistance(int32_t now, int32_t then) {
  const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
  if (d == INT32_MIN) return INT32_MAX;
  return d < 0 ? -d : d;
}
// |now - earlier|; 0x7fffffff when the difference is the most negative value.
int32_t GetElapsedMs(int32_t earlier);
// Log times are seconds since the logger's start.
float GetLogTime();
float ToLogTime(int32_t transportTime);
float GetUpdateRate();
// The wall clock in milliseconds when the transport clock last restarted.
uint64_t GetStartWallClock();
void UpdateNetClock();
int32_t GetNetClock();
// Sets the network clock by hand (tests and replays that step it themselves).
void SetNetClock(int32_t value);

// The transport-wide discard-incoming switch: packets that arrive while it
// is on are recorded as discarded and their messages are not delivered.
bool GetDiscardIncomingSwitch();
void SetDiscardIncomingSwitch(bool on);

// Freezes the transport clock for the lifetime of the scope.
class FrozenTransportStep {
 public:
  FrozenTransportStep() { GetTransportClock().BeginStep(); }
  ~FrozenTransportStep() { GetTransportClock().EndStep(); }
  FrozenTransportStep(const FrozenTransportStep&) = delete;
  FrozenTransportStep& operator=(const FrozenTransportStep&) = delete;
};

// Paces work in units of the high-resolution timer.
struct IntervalTimer {
  uint64_t lastTicks = 0;
  uint64_t intervalTicks = 0;
  uint8_t enabled = 0;

  void Start(float intervalMs);
  void SetInterval(float intervalMs);
  void Realign();
  // Both enabled, with the same start and interval.
  bool Equals(const IntervalTimer& other) const {
    return enabled && other.enabled && lastTicks == other.lastTicks && intervalTicks == other.intervalTicks;
  }
};

uint32_t CountTrailingZeros(uint32_t x);
// Atomic process-wide counters: message sequence ids and packet trace ids.
int32_t NextSequenceId();
int32_t NextPacketTraceId();
// array[index + 1] = value; returns index.
int32_t SetIndexedValue(int32_t* array, int32_t index, int32_t value);

// Six counters of one transport object, written as one line of name and
// value pairs under the object's id.
struct TransportCounters {
  static constexpr int32_t kCount = 6;
  int32_t id = 0;
  uint32_t counters[kCount] = {};
};
void LogTransportCounters(const TransportCounters& record);
// Reserves the process-wide event buffer (kEventBufferEntries 4-byte
// entries) when it holds less; what was in it stays.
inline constexpr int32_t kEventBufferEntries = 102400;
void ReserveEventBuffer();
size_t EventBufferCapacity();

}  // namespace engine
