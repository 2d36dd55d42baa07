#include "net/transport/net_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "engine/log_capture.h"

namespace engine {
namespace {

int32_t ProbeId() {
  Logger* logger = GetLogger();
  return RegisterLogMessage(logger, DefineLogMessage(logger, 1, "net.test", "", "probe"));
}

TEST(NetLogSiteTest, ASiteHitFromEightThreadsAtOnceRegistersOneMessage) {
  SetNetLogThreshold(1);
  SetStandardErrorLogging(false);
  const NetLogSite site(1, "net.test", "hit from eight threads");  // fresh in every repetition
  const int32_t before = ProbeId();
  std::atomic<int32_t> ready{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&ready, &site, t] {
      ready.fetch_add(1);
      while (ready.load() < 8) {
      }
      site(t, 2.5f, true, "text", int64_t{-5}, uint64_t{5});
    });
  }
  for (std::thread& thread : threads) thread.join();
  const int32_t after = ProbeId();
  SetStandardErrorLogging(true);
  SetNetLogThreshold(3);
  ASSERT_EQ(after - before, 2) << "one registration between the probes";
  // The kinds come from the argument types, whatever their position.
  Logger* logger = GetLogger();
  EXPECT_EQ(GetLogArgumentKind(logger, before + 1, 0), LogArgumentKind::Int);
  EXPECT_EQ(GetLogArgumentKind(logger, before + 1, 1), LogArgumentKind::Float);
  EXPECT_EQ(GetLogArgumentKind(logger, before + 1, 2), LogArgumentKind::Bool);
  EXPECT_EQ(GetLogArgumentKind(logger, before + 1, 3), LogArgumentKind::String);
  // A wide signed difference (a clock's lead) is an integer, as its writer
  // records it; only a wide unsigned value has the 64-bit kind.
  EXPECT_EQ(GetLogArgumentKind(logger, before + 1, 4), LogArgumentKind::Int);
  EXPECT_EQ(GetLogArgumentKind(logger, before + 1, 5), LogArgumentKind::UInt64);
}

// A site registers its message on its first structured emission and never
// again; while structured logging is off it registers nothing and writes a
// direct line with its arguments; a record its level keeps out is dropped,
// but the registration made for it stays.
TEST(NetLogSiteTest, RegistersOnceAndOnlyWhileStructuredLoggingIsOn) {
  SetNetLogThreshold(1);
  const uint32_t limit = GetLogLevelLimit();
  const NetLogSite site(2, "net.test", "direct or structured");
  const int32_t first = ProbeId();
  {
    LogCapture log;
    SetLoggingEnabled(false);
    site(7, "seven");
    SetLoggingEnabled(true);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Entries()[0].direct);
    EXPECT_NE(log.Entries()[0].text.find("direct or structured: 7 seven"), std::string::npos)
        << log.Entries()[0].text;
  }
  const int32_t second = ProbeId();
  EXPECT_EQ(second - first, 1) << "nothing registered while structured logging is off";
  {
    LogCapture log;
    SetLogLevelLimit(3);
    site(8, "eight");
    SetLogLevelLimit(limit);
    EXPECT_EQ(log.Count(), 0u);
  }
  const int32_t third = ProbeId();
  EXPECT_EQ(third - second, 2) << "registered by the first structured emission";
  {
    LogCapture log;
    site(9, "nine");
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_FALSE(log.Entries()[0].direct);
    EXPECT_NE(log.Entries()[0].text.find("nine"), std::string::npos) << log.Entries()[0].text;
  }
  EXPECT_EQ(ProbeId() - third, 1) << "not registered again";
  SetNetLogThreshold(3);
}

}  // namespace
}  // namespace engine
