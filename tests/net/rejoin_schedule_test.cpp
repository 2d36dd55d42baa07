// The rejoin schedule of a client that lost its host: attempts 1, 2, 4 and
// then every 8 s after the loss's delays, until the rejoin time is over.
#include <gtest/gtest.h>

#include <vector>

#include "net/session/rejoin_schedule.h"

namespace engine {
namespace {

class RejoinSeconds {
 public:
  explicit RejoinSeconds(float s) : saved_(session_settings::RejoinSeconds.Value()) {
    session_settings::RejoinSeconds.SetValue(s);
  }
  ~RejoinSeconds() { session_settings::RejoinSeconds.SetValue(saved_); }

 private:
  float saved_;
};

TEST(RejoinScheduleTest, BacksOffUntilTheRejoinTimeIsOver) {
  RejoinSeconds limit(30.0f);
  RejoinSchedule schedule;
  ASSERT_TRUE(schedule.Lost(5000));
  std::vector<int64_t> attempts;
  bool gaveUp = false;
  int64_t gaveUpAt = -1;
  for (int64_t now = 5000; now < 60000 && gaveUpAt < 0; now += 100) {
    if (schedule.Due(now, &gaveUp)) attempts.push_back(now - 5000);
    if (gaveUp) gaveUpAt = now - 5000;
  }
  // 1 s after the loss, then 2, 4, 8, 8 ... s apart.
  const std::vector<int64_t> expected = {1000, 3000, 7000, 15000, 23000};
  EXPECT_EQ(attempts, expected);
  EXPECT_EQ(gaveUpAt, 30000);
  EXPECT_FALSE(schedule.Active());
  // A join ends it; so does a zero rejoin time, before it starts.
  ASSERT_TRUE(schedule.Lost(0));
  schedule.Joined();
  EXPECT_FALSE(schedule.Due(5000, &gaveUp));
  EXPECT_FALSE(gaveUp);
  RejoinSeconds off(0.0f);
  EXPECT_FALSE(schedule.Lost(0));
}

}  // namespace
}  // namespace engine
