#include "net/transport/net_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
      site(t, 2.5f, true, "text");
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
}

}  // namespace
}  // namespace engine
