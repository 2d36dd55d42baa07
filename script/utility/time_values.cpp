/*
 * Does the arithmetic on raw time payloads for the script classes, going through unsigned integers
 * so that overflow wraps instead of being undefined.
 */
#include "script/utility/time_values.h"

#include <cmath>

#include "engine/time.h"

namespace script {

int32_t CompareTimePoints(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int32_t CompareDurations(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A negative duration works through the wrap: 5000 plus -1000 adds 2^64 - 1000 and gives 4000.
uint64_t AddToTimePoint(uint64_t t, int64_t d) { return t + static_cast<uint64_t>(d); }
uint64_t SubtractFromTimePoint(uint64_t t, int64_t d) { return t - static_cast<uint64_t>(d); }
int64_t TimeBetween(uint64_t a, uint64_t b) { return static_cast<int64_t>(a - b); }
int64_t AddDurations(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t SubtractDurations(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t DurationFromUnit(int32_t unit, float x) {
  if (unit < 0 || unit > 3) return 0;
  const float product = x * kDurationUnitFactors[unit];
  if (std::isnan(product)) return 0;
  // 2^63 is exact in float; anything at or beyond it does not fit.
  constexpr float Limit = 9223372036854775808.0f;
  if (product >= Limit) return INT64_MAX;
  // Strictly less, because -2^63 itself fits. Both limits must be tested before the cast, which is
  // undefined for values out of range.
  if (product < -Limit) return INT64_MIN;
  return static_cast<int64_t>(product);
}

float DurationTotalUnit(int32_t unit, int64_t d) {
  if (unit < 0 || unit > 3) return 0.0f;
  return static_cast<float>(static_cast<double>(d) * kDurationTotalFactors[unit]);
}

uint64_t TimePointNow() { return engine::GetWallClockMilliseconds(); }

}  // namespace script
