#pragma once
// Engine clocks. The timer counts ticks of GetTimerFrequency per second from
// an arbitrary start; the millisecond tick is derived from it and wraps as an
// unsigned 32-bit number (callers subtract ticks unsigned). Tests replace the
// timer with SetTimerSource to drive time by hand; the wall clock and local
// time always follow the system.
#include <cstdint>

namespace engine {

int64_t GetTimerTicks();
int64_t GetTimerFrequency();  // 1,000,000,000: ticks are nanoseconds
uint32_t GetTickMilliseconds();

// A replacement timer returning ticks (nanoseconds); null restores the
// system clock. Set it while no other thread reads the timer.
using TimerSource = int64_t (*)(void* context);
void SetTimerSource(TimerSource source, void* context = nullptr);

// Milliseconds since the Unix epoch; GetCalendarTime is the same moment in
// whole seconds.
uint64_t GetWallClockMilliseconds();
int64_t GetCalendarTime();

struct LocalTime {
  int32_t year = 0;
  int32_t month = 0;      // 1..12
  int32_t dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
  int32_t day = 0;        // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};
LocalTime GetLocalTime();
// The local date and time as six numbers: year, month (1..12), day, hour,
// minute, second.
void GetCurrentDateTime(int32_t out[6]);

// Stamps of the timer for elapsed-time tests. Reset starts a stamp at the
// current time (never 0, which callers use for "not started"); HasElapsed
// is true when more than limitMs milliseconds have passed since the stamp,
// and always for a limit of 0.
struct Stopwatch {
  static void Reset(uint64_t* stamp);
  static bool HasElapsed(const uint64_t* stamp, uint32_t limitMs, uint32_t flags = 0);
  // Milliseconds since the stamp; 0 for a stamp in the future.
  static uint64_t ElapsedMilliseconds(const uint64_t* stamp);
};

}  // namespace engine
