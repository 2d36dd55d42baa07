#pragma once
// Time values of scripts, as native operations on their payloads: a
// TimePoint is unsigned milliseconds since the Unix epoch (ordered
// unsigned), a Duration signed milliseconds (ordered signed). Sums and
// differences wrap in 64-bit two's complement. The four duration units are
// days, hours, minutes and seconds.
#include <cstdint>

namespace script {

inline constexpr uint32_t kTimePointClassHash = 0x5313aa21u;
inline constexpr uint32_t kDurationClassHash = 0x8d413722u;

// Milliseconds per unit: days, hours, minutes, seconds.
inline constexpr float kDurationUnitFactors[4] = {86400000.0f, 3600000.0f, 60000.0f, 1000.0f};
// Units per millisecond, the inverse of the factors above.
inline constexpr double kDurationTotalFactors[4] = {1.0 / 86400000.0, 1.0 / 3600000.0, 1.0 / 60000.0,
                                                    1.0 / 1000.0};

// -1, 0 or 1 of a against b.
int32_t CompareTimePoints(uint64_t a, uint64_t b);
int32_t CompareDurations(int64_t a, int64_t b);

uint64_t AddToTimePoint(uint64_t t, int64_t d);
uint64_t SubtractFromTimePoint(uint64_t t, int64_t d);
int64_t TimeBetween(uint64_t a, uint64_t b);  // a - b
int64_t AddDurations(int64_t a, int64_t b);
int64_t SubtractDurations(int64_t a, int64_t b);

// The single-precision product of x and unit's factor (unit 0..3: days,
// hours, minutes, seconds), truncated toward zero. Products outside the
// 64-bit range and NaN clamp to the nearest end (0 for NaN) instead of
// converting undefined.
int64_t DurationFromUnit(int32_t unit, float x);
inline int64_t DurationFromMilliseconds(int32_t ms) { return ms; }
float DurationTotalUnit(int32_t unit, int64_t d);
// The low 32 bits of the payload.
inline int32_t DurationTotalMilliseconds(int64_t d) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(d)));
}

// Time of day in UTC of a time point.
inline int32_t TimePointHour(uint64_t t) { return static_cast<int32_t>((t % 86400000u) / 3600000u); }
inline int32_t TimePointMinute(uint64_t t) { return static_cast<int32_t>((t % 3600000u) / 60000u); }
inline int32_t TimePointSecond(uint64_t t) { return static_cast<int32_t>((t % 60000u) / 1000u); }
inline int32_t TimePointMillisecond(uint64_t t) { return static_cast<int32_t>(t % 1000u); }

// The wall clock as a time point.
uint64_t TimePointNow();

}  // namespace script
