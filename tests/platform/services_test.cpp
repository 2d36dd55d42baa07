/*
 * Exercises the small operating-system services (clipboard, dynamic libraries, random bytes,
 * calendar and monotonic time) and then the engine clocks. Clipboard contents, the TZ variable and
 * the timer source are state that outlives a single call, so tests set a known start and put back
 * what they changed. The engine timer tests replace the real clock with a counter they move by
 * hand, which makes exact expectations possible. Tests on real clocks can only check order and
 * bounds.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <string>

#include "engine/time.h"
#include "platform/os/clipboard.h"
#include "platform/os/library.h"
#include "platform/os/random.h"
#include "platform/os/time.h"

namespace engine::platform {
namespace {

TEST(ClipboardTest, RoundTripAndChangeCounter) {
  ClearClipboard();
  // Filled beforehand so that the check below proves a failed read empties the caller's string
  // instead of leaving old content in it.
  std::string text = "left over";
  EXPECT_FALSE(HasClipboardText());
  EXPECT_FALSE(GetClipboardText(&text));
  EXPECT_TRUE(text.empty());

  // The counter's absolute value depends on earlier changes, so only differences count: the first
  // set gives +1, the empty text +2 and the final clear +3. Reads do not move it.
  const uint32_t sequence = GetClipboardSequenceNumber();
  const std::string utf8 = "Grüße, 世界 \xF0\x9F\x8E\xAE";
  ASSERT_TRUE(SetClipboardText(utf8));
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence + 1);
  ASSERT_TRUE(GetClipboardText(&text));
  EXPECT_EQ(text, utf8);
  ASSERT_TRUE(SetClipboardText(""));
  ASSERT_TRUE(GetClipboardText(&text)) << "an empty text is still a text";
  EXPECT_EQ(text, "");
  ClearClipboard();
  EXPECT_FALSE(HasClipboardText());
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence + 3);
}

TEST(ClipboardTest, RejectsInvalidUtf8) {
  // Valid text goes in first, so the read after the loop shows that refused calls left the content
  // untouched.
  ASSERT_TRUE(SetClipboardText("kept"));
  const char* invalid[] = {
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "abc\xE4\xB8",       // cut short
      "\x80",              // stray continuation byte
      "\xFF",
  };
  for (const char* bad : invalid) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    EXPECT_FALSE(SetClipboardText(bad));
  }
  std::string text;
  ASSERT_TRUE(GetClipboardText(&text));
  EXPECT_EQ(text, "kept");
  ClearClipboard();
}

TEST(DynamicLibraryTest, MissingLibraryAndSymbolGiveErrorTexts) {
  EXPECT_EQ(OpenDynamicLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_NE(std::strstr(GetDynamicLibraryError(), "libnothing.so"), nullptr) << GetDynamicLibraryError();
  EXPECT_EQ(OpenDynamicLibrary(""), nullptr);
  EXPECT_STRNE(GetDynamicLibraryError(), "");

  DynamicLibrary* math = OpenDynamicLibrary("libm.so.6");
  ASSERT_NE(math, nullptr) << GetDynamicLibraryError();
  // A successful open also clears the text left by the failures above.
  EXPECT_STREQ(GetDynamicLibraryError(), "");
  // The symbol comes back untyped; the cast must match the C signature of cos, or the call below
  // is undefined.
  auto cosine = reinterpret_cast<double (*)(double)>(FindLibrarySymbol(math, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(FindLibrarySymbol(math, "no_such_symbol_here"), nullptr);
  EXPECT_NE(std::strstr(GetDynamicLibraryError(), "no_such_symbol_here"), nullptr) << GetDynamicLibraryError();
  EXPECT_EQ(FindLibrarySymbol(nullptr, "cos"), nullptr);
  EXPECT_TRUE(CloseDynamicLibrary(math));
  EXPECT_FALSE(CloseDynamicLibrary(nullptr));
}

TEST(RandomBytesTest, FillsTheWholeBuffer) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(GetRandomBytes(a, sizeof(a)));
  ASSERT_TRUE(GetRandomBytes(b, sizeof(b)));
  // Two independent 64-byte fills match with a chance of 1 in 2^512, so equality means the bytes
  // are not random.
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
  // 64 bytes that are all zero would mean the buffer was not written.
  const unsigned char zero[64] = {};
  EXPECT_NE(std::memcmp(a, zero, sizeof(a)), 0);
  // Null is accepted only with a zero size, where there is nothing to write.
  EXPECT_TRUE(GetRandomBytes(nullptr, 0));
  EXPECT_FALSE(GetRandomBytes(nullptr, 4));
}

// Puts the process into a fixed time zone for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv changes the variable.
    if (const char* old = getenv("TZ")) {
      hadOld_ = true;
      old_ = old;
    }
    setenv("TZ", zone, 1);
    // Makes the C library reread TZ; the destructor does the same after restoring it.
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty string, which old_ alone could not.
  bool hadOld_ = false;
  std::string old_;
};

TEST(CalendarTimeTest, BrokenDownLocalTime) {
  ScopedTimeZone utc("UTC0");
  struct Case {
    int64_t ms;
    CalendarTime expected;
  };
  // Months count from 1, weekdays from Sunday as 0, and days of the year from 0: 29 February 2000
  // is 31 + 28 = 59, a Tuesday (2). The -1 case needs rounding downwards, giving 23:59:59.999 on
  // the day before the epoch, not a negative millisecond.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0, 4, 0}},
      {951782400123, {2000, 2, 29, 0, 0, 0, 123, 2, 59}},
      {-1, {1969, 12, 31, 23, 59, 59, 999, 3, 364}},
  };
  for (const Case& c : cases) {
    CalendarTime t;
    ASSERT_TRUE(GetLocalCalendarTime(c.ms, &t)) << c.ms;
    EXPECT_EQ(t.year, c.expected.year) << c.ms;
    EXPECT_EQ(t.month, c.expected.month) << c.ms;
    EXPECT_EQ(t.day, c.expected.day) << c.ms;
    EXPECT_EQ(t.hour, c.expected.hour) << c.ms;
    EXPECT_EQ(t.minute, c.expected.minute) << c.ms;
    EXPECT_EQ(t.second, c.expected.second) << c.ms;
    EXPECT_EQ(t.millisecond, c.expected.millisecond) << c.ms;
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek) << c.ms;
    EXPECT_EQ(t.dayOfYear, c.expected.dayOfYear) << c.ms;
  }
  {
    // POSIX zone strings count hours west of UTC, hence the minus sign for east. On leaving the
    // block, the destructor brings back the outer UTC0.
    ScopedTimeZone shifted("XYZ-2");  // two hours east of UTC
    CalendarTime t;
    ASSERT_TRUE(GetLocalCalendarTime(0, &t));
    EXPECT_EQ(t.hour, 2);
    EXPECT_EQ(t.utcOffsetSeconds, 7200);
  }
  EXPECT_FALSE(GetLocalCalendarTime(0, nullptr));

  // Seconds are read before milliseconds, so they cannot be ahead unless the clock is set back in
  // between.
  const int64_t seconds = GetCalendarSeconds();
  const uint64_t ms = GetWallClockMilliseconds();
  EXPECT_LE(static_cast<uint64_t>(seconds), ms / 1000);
  EXPECT_GT(seconds, 1600000000) << "after 2020";
  EXPECT_EQ(GetMonotonicFrequency(), 1000000000);
  const int64_t t0 = GetMonotonicTicks();
  EXPECT_LE(t0, GetMonotonicTicks());
}

}  // namespace
}  // namespace engine::platform

namespace engine {
namespace {

// A hand-driven timer for the engine clocks.
int64_t ManualTicks(void* context) { return *static_cast<int64_t*>(context); }

class EngineTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimerSource(ManualTicks, &now_); }
  // The source holds a pointer to now_, which dies with the fixture, so it must be removed here.
  void TearDown() override { SetTimerSource(nullptr); }
  static constexpr int64_t Ms = 1000000;  // ticks per millisecond
  int64_t now_ = 0;
};

TEST_F(EngineTimerTest, InjectedSourceDrivesTicksAndMilliseconds) {
  EXPECT_EQ(GetTimerFrequency(), 1000000000);
  now_ = 123456789;
  EXPECT_EQ(GetTimerTicks(), 123456789);
  // 123456789 ticks are 123.456789 ms; the fraction is cut off.
  EXPECT_EQ(GetTickMilliseconds(), 123u);
  // The millisecond tick wraps as an unsigned 32-bit number.
  now_ = ((int64_t{1} << 32) + 5) * Ms;
  EXPECT_EQ(GetTickMilliseconds(), 5u);
  // 5 - 10 wraps to 4294967291, and subtracting that from 5 wraps back to 10, so unsigned
  // differences stay right across the wrap.
  const uint32_t before = GetTickMilliseconds() - 10;  // a tick from before the wrap
  EXPECT_EQ(GetTickMilliseconds() - before, 10u);

  // A null source returns to the real clock.
  SetTimerSource(nullptr);
  const int64_t real = GetTimerTicks();
  EXPECT_GT(real, 0);
  EXPECT_LE(real, GetTimerTicks());
}

TEST_F(EngineTimerTest, StopwatchCountsFromItsStamp) {
  uint64_t stamp = 0;
  now_ = 0;
  Stopwatch::Reset(&stamp);
  EXPECT_NE(stamp, 0u) << "0 means not started to callers";

  now_ = 5000 * Ms;
  Stopwatch::Reset(&stamp);
  EXPECT_EQ(stamp, static_cast<uint64_t>(5000 * Ms));
  struct Case {
    int64_t elapsedMs;
    uint32_t limitMs;
    bool expected;
  };
  const Case cases[] = {
      {0, 0, true},       // a zero limit always holds
      {0, 1, false},      {100, 100, false},  // exactly the limit is not more than it
      {101, 100, true},   {120001, 120000, true},
      {-50, 10, false},   // the clock went back
      {-50, 0, true},
  };
  for (const Case& c : cases) {
    // Moves the clock relative to the stamp taken at 5000 ms, which stays the same for all cases.
    now_ = 5000 * Ms + c.elapsedMs * Ms;
    EXPECT_EQ(Stopwatch::HasElapsed(&stamp, c.limitMs, 0), c.expected)
        << c.elapsedMs << " ms against " << c.limitMs;
  }
  // 250.5 ms after the stamp reads as 250.
  now_ = 5000 * Ms + 250 * Ms + Ms / 2;
  EXPECT_EQ(Stopwatch::ElapsedMilliseconds(&stamp), 250u);
  // A clock behind the stamp reads as 0 rather than wrapping to a huge unsigned number.
  now_ = 0;
  EXPECT_EQ(Stopwatch::ElapsedMilliseconds(&stamp), 0u);
}

TEST(EngineClockTest, CalendarAndLocalTimeAgree) {
  const uint64_t ms = GetWallClockMilliseconds();
  // Read after the milliseconds, so a second may tick over in between; the upper bound allows for
  // one.
  const int64_t seconds = GetCalendarTime();
  EXPECT_GE(static_cast<uint64_t>(seconds), ms / 1000);
  EXPECT_LE(static_cast<uint64_t>(seconds), ms / 1000 + 1);
  const LocalTime t = GetLocalTime();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  int32_t parts[6];
  GetCurrentDateTime(parts);
  EXPECT_GE(parts[0], 2020);
  EXPECT_GE(parts[1], 1);
  EXPECT_LE(parts[1], 12);
  EXPECT_GE(parts[2], 1);
  EXPECT_LE(parts[2], 31);
}

}  // namespace
}  // namespace engine
