#pragma once
// Clocks: a monotonic tick counter for measuring intervals, the wall clock,
// and broken-down local time.
#include <cstdint>

struct timespec;

namespace engine::platform {

// The CLOCK_MONOTONIC time `timeoutMs` milliseconds from now, as the timed
// waits of pthreads take it.
void MakeMonotonicDeadline(uint32_t timeoutMs, timespec* deadline);

// Monotonic nanoseconds since an arbitrary start; never goes backwards.
int64_t GetMonotonicTicks();
// Ticks per second of GetMonotonicTicks: 1,000,000,000.
int64_t GetMonotonicFrequency();

// Milliseconds since the Unix epoch (UTC).
uint64_t GetWallClockMilliseconds();
// Seconds since the Unix epoch (UTC).
int64_t GetCalendarSeconds();

struct CalendarTime {
  int32_t year = 0;         // e.g. 2024
  int32_t month = 0;        // 1..12
  int32_t day = 0;          // 1..31
  int32_t hour = 0;         // 0..23
  int32_t minute = 0;       // 0..59
  int32_t second = 0;       // 0..60 (leap second)
  int32_t millisecond = 0;  // 0..999
  int32_t dayOfWeek = 0;    // 0 Sunday .. 6 Saturday
  int32_t dayOfYear = 0;    // 0..365
  int32_t utcOffsetSeconds = 0;
  bool daylightSaving = false;
};

// Local time of a moment given as milliseconds since the epoch. False when
// the moment cannot be represented (out has the zero date then).
bool GetLocalCalendarTime(int64_t millisecondsSinceEpoch, CalendarTime* out);
bool GetCurrentLocalTime(CalendarTime* out);

}  // namespace engine::platform
