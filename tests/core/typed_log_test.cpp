/*
 * Tests that a typed log message derives its argument kinds from its template types, that separate
 * sites get separate ids, and that values still reach the log with structured logging off.
 */
#include "core/log/typed_log.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/log_capture.h"

namespace engine {
namespace {

TEST(TypedLogTest, KindsFollowTheArgumentTypesAndSitesStayDistinct) {
  int32_t id = 7;
  RegisterTypedLogMessage<int32_t, int64_t, const char*>(&id, 5, "test", "fn", "values {} {} {}");
  ASSERT_NE(id, InvalidLogMessageId);
  Logger* logger = GetLogger();
  EXPECT_EQ(GetLogArgumentKind(logger, id, 0), LogArgumentKind::Int);
  // Signed 64-bit integers are reported under the UInt64 kind.
  EXPECT_EQ(GetLogArgumentKind(logger, id, 1), LogArgumentKind::UInt64);
  EXPECT_EQ(GetLogArgumentKind(logger, id, 2), LogArgumentKind::String);

  static const TypedLogSite<int32_t, const char*> first(5, "test", "a", "first {} {}");
  static const TypedLogSite<int32_t, const char*> second(5, "test", "b", "second {} {}");
  EXPECT_NE(first.Id(), second.Id());
  EXPECT_EQ(first.Id(), first.Id());

  LogCapture capture;
  first.Log(-3, "why");
  ASSERT_TRUE(capture.Contains("first -3 why"));
  // Structured logging off: one direct line with the values, no record.
  SetLoggingEnabled(false);
  // The text has no placeholders, so the values follow it after a colon: direct: 4 -5.
  static const TypedLogSite<uint32_t, int64_t> direct(5, "test", "c", "direct");
  direct.Log(4u, -5);
  // The switch is global, so it is put back before the expectations.
  SetLoggingEnabled(true);
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries.back().direct);
  EXPECT_NE(entries.back().text.find("direct: 4 -5"), std::string::npos) << entries.back().text;
}

}  // namespace
}  // namespace engine
