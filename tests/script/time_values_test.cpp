/*
 * Checks the time arithmetic on plain integers, with no VM involved. A time point is an unsigned
 * 64-bit count of milliseconds and a duration a signed one. The cases sit at the edges: the turn
 * of a day, the ends of both integer ranges, and floats that have no integer equal.
 */
#include "script/utility/time_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace script {
namespace {

TEST(TimeValuesTest, TimeOfDayIsUtcFromThePayload) {
  struct Case {
    uint64_t payload;
    int32_t hour, minute, second, millisecond;
  };
  // 90,061,001 is one day, hour, minute, second and millisecond added together; the day drops out
  // and 1 is left in each part. The largest payload shows that the division is unsigned.
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {86399999, 23, 59, 59, 999},
      {86400000, 0, 0, 0, 0},
      {90061001, 1, 1, 1, 1},
      {UINT64_MAX, static_cast<int32_t>((UINT64_MAX % 86400000u) / 3600000u),
       static_cast<int32_t>((UINT64_MAX % 3600000u) / 60000u), static_cast<int32_t>((UINT64_MAX % 60000u) / 1000u),
       static_cast<int32_t>(UINT64_MAX % 1000u)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimePointHour(c.payload), c.hour) << c.payload;
    EXPECT_EQ(TimePointMinute(c.payload), c.minute) << c.payload;
    EXPECT_EQ(TimePointSecond(c.payload), c.second) << c.payload;
    EXPECT_EQ(TimePointMillisecond(c.payload), c.millisecond) << c.payload;
  }
}

TEST(TimeValuesTest, TimePointsOrderUnsignedAndDurationsSigned) {
  const uint64_t top = uint64_t{1} << 63;
  EXPECT_EQ(CompareTimePoints(top, 0), 1);
  EXPECT_EQ(CompareTimePoints(0, top), -1);
  EXPECT_EQ(CompareTimePoints(5, 5), 0);
  EXPECT_EQ(CompareDurations(-1, 0), -1);
  // Subtracting to find the order would overflow here and give the wrong sign, so the values must
  // be compared directly.
  EXPECT_EQ(CompareDurations(INT64_MAX, INT64_MIN), 1);
  EXPECT_EQ(CompareDurations(-7, -7), 0);
}

TEST(TimeValuesTest, ArithmeticWrapsAndNegativeDurationsMoveTheOtherWay) {
  EXPECT_EQ(TimeBetween(1000, 3000), -2000);
  EXPECT_EQ(SubtractFromTimePoint(1000, -500), 1500u);
  // 1000 - 1500 is -500, which wraps to 2^64 - 500, the same as UINT64_MAX - 499.
  EXPECT_EQ(AddToTimePoint(1000, -1500), UINT64_MAX - 499);
  // Signed overflow is undefined in C++, so this wrap cannot rest on a plain signed addition.
  EXPECT_EQ(AddDurations(INT64_MAX, 1), INT64_MIN);
  EXPECT_EQ(SubtractDurations(INT64_MIN, 1), INT64_MAX);
}

TEST(TimeValuesTest, UnitConversionsTruncateTowardZero) {
  struct Case {
    int32_t unit;
    float x;
    int64_t ms;
  };
  const Case cases[] = {
      {3, -0.0019f, -1},          // -1.9 ms: toward zero, not down
      {3, 1.5f, 1500},            // seconds
      {2, 2.0f, 120000},          // minutes
      {1, -1.0f, -3600000},       // hours
      {0, 1.0f, 86400000},        // days
      {0, 1e30f, INT64_MAX},      // beyond the range
      {0, -1e30f, INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationFromUnit(c.unit, c.x), c.ms) << c.unit << " " << c.x;
  // This layer turns NaN into 0, while the functions that scripts call refuse it with an error.
  EXPECT_EQ(DurationFromUnit(3, std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(DurationFromMilliseconds(-5), -5);

  EXPECT_FLOAT_EQ(DurationTotalUnit(3, 1500), 1.5f);
  // The way back divides by the unit and keeps the fraction: -90,000 / 60,000 = -1.5.
  EXPECT_FLOAT_EQ(DurationTotalUnit(2, -90000), -1.5f);
  EXPECT_FLOAT_EQ(DurationTotalUnit(1, 5400000), 1.5f);
  EXPECT_FLOAT_EQ(DurationTotalUnit(0, 43200000), 0.5f);
  // Just the low 32 bits come back, so 2^32 + 7 gives 7.
  EXPECT_EQ(DurationTotalMilliseconds((int64_t{1} << 32) + 7), 7);
  EXPECT_EQ(DurationTotalMilliseconds(-5), -5);
}

}  // namespace
}  // namespace script
