/*
 * Reads the engine timer from an installed source or, without one, from the platform's monotonic
 * clock. The millisecond tick and the stopwatch go through GetTimerTicks, so a replaced timer
 * drives them too, while wall clock and local time ask the platform directly. The source and its
 * context are shared by all threads.
 */
#include "engine/time.h"

#include <atomic>

#include "platform/os/time.h"

namespace engine {

namespace {
constexpr int64_t TicksPerSecond = 1000000000LL;
constexpr int64_t TicksPerMillisecond = TicksPerSecond / 1000;

std::atomic<TimerSource> gTimerSource{nullptr};
std::atomic<void*> gTimerContext{nullptr};
}  // namespace

int64_t GetTimerTicks() {
  TimerSource source = gTimerSource.load(std::memory_order_acquire);
  if (source) return source(gTimerContext.load(std::memory_order_acquire));
  return platform::GetMonotonicTicks();
}

int64_t GetTimerFrequency() { return TicksPerSecond; }

uint32_t GetTickMilliseconds() {
  // The cast to 32 bits drops the high part: 4,294,967,296 ms (about 49.7 days) reads as 0 again.
  return static_cast<uint32_t>(static_cast<uint64_t>(GetTimerTicks() / TicksPerMillisecond));
}

void SetTimerSource(TimerSource source, void* context) {
  // The context goes first, so a reader that sees the new source also sees its context.
  gTimerContext.store(context, std::memory_order_release);
  gTimerSource.store(source, std::memory_order_release);
}

uint64_t GetWallClockMilliseconds() { return platform::GetWallClockMilliseconds(); }

int64_t GetCalendarTime() { return static_cast<int64_t>(platform::GetWallClockMilliseconds() / 1000); }

LocalTime GetLocalTime() {
  platform::CalendarTime c;
  LocalTime out;
  // On failure every field stays 0, so a month of 0 marks an unset time.
  if (!platform::GetCurrentLocalTime(&c)) return out;
  out.year = c.year;
  out.month = c.month;
  out.dayOfWeek = c.dayOfWeek;
  out.day = c.day;
  out.hour = c.hour;
  out.minute = c.minute;
  out.second = c.second;
  out.millisecond = c.millisecond;
  return out;
}

void GetCurrentDateTime(int32_t out[6]) {
  if (!out) return;
  const LocalTime t = GetLocalTime();
  out[0] = t.year;
  out[1] = t.month;
  out[2] = t.day;
  out[3] = t.hour;
  out[4] = t.minute;
  out[5] = t.second;
}

void Stopwatch::Reset(uint64_t* stamp) {
  if (!stamp) return;
  const int64_t now = GetTimerTicks();
  *stamp = now > 0 ? static_cast<uint64_t>(now) : 1u;
}

uint64_t Stopwatch::ElapsedMilliseconds(const uint64_t* stamp) {
  if (!stamp) return 0;
  const int64_t now = GetTimerTicks();
  const int64_t start = static_cast<int64_t>(*stamp);
  if (now <= start) return 0;
  return static_cast<uint64_t>(now - start) / TicksPerMillisecond;
}

bool Stopwatch::HasElapsed(const uint64_t* stamp, uint32_t limitMs, uint32_t /*flags*/) {
  if (limitMs == 0) return true;
  if (!stamp) return false;
  const int64_t now = GetTimerTicks();
  const int64_t start = static_cast<int64_t>(*stamp);
  if (now <= start) return false;
  // Compared in ticks, not whole milliseconds: with a limit of 5, 5,000,000 ticks are not enough
  // and 5,000,001 are, though ElapsedMilliseconds gives 5 for both.
  return static_cast<uint64_t>(now - start) > static_cast<uint64_t>(limitMs) * TicksPerMillisecond;
}

}  // namespace engine
