/*
 * Reads the system clocks through clock_gettime and turns the result into nanosecond ticks, epoch
 * milliseconds or seconds, local calendar fields and absolute deadlines for timed waits, keeping
 * no state of its own between calls.
 */
#include "platform/os/time.h"

#include <time.h>

namespace engine::platform {

int64_t GetMonotonicTicks() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t GetMonotonicFrequency() { return 1000000000LL; }

uint64_t GetWallClockMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // A clock set before 1970 reads as 0, because the unsigned cast below would turn negative
  // seconds into a huge value.
  if (now.tv_sec < 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

int64_t GetCalendarSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

bool GetLocalCalendarTime(int64_t millisecondsSinceEpoch, CalendarTime* out) {
  if (!out) return false;
  *out = CalendarTime{};
  // Floor division, so that moments before the epoch keep 0..999 milliseconds.
  int64_t seconds = millisecondsSinceEpoch / 1000;
  int64_t millis = millisecondsSinceEpoch % 1000;
  // For -1500 the division gives -1 s and -500 ms; this step makes it -2 s plus 500 ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const time_t t = static_cast<time_t>(seconds);
  tm local;
  if (!localtime_r(&t, &local)) return false;
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->millisecond = static_cast<int32_t>(millis);
  out->dayOfWeek = local.tm_wday;
  out->dayOfYear = local.tm_yday;
  out->utcOffsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
  out->daylightSaving = local.tm_isdst > 0;
  return true;
}

bool GetCurrentLocalTime(CalendarTime* out) {
  return GetLocalCalendarTime(static_cast<int64_t>(GetWallClockMilliseconds()), out);
}

void MakeMonotonicDeadline(uint32_t timeoutMs, timespec* deadline) {
  clock_gettime(CLOCK_MONOTONIC, deadline);
  deadline->tv_sec += timeoutMs / 1000;
  deadline->tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // Both summands are below one second, so one carry is enough: 700,000,000 ns plus 2500 ms gives
  // 2 s and 1,200,000,000 ns, which becomes 3 s and 200,000,000 ns.
  if (deadline->tv_nsec >= 1000000000L) {
    deadline->tv_sec += 1;
    deadline->tv_nsec -= 1000000000L;
  }
}

}  // namespace engine::platform
