// The records the stand-ins keep for tests to read back stay bounded in a
// long run, while their counts and what the product still needs (a pending
// request's answer) stay whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/online/service_api.h"
#include "platform/online/service_backend.h"

namespace engine::platform {
namespace {

TEST(StandInRecordsTest, TheServiceKeepsItsLastCallsAndStillAnswersARequestWhoseCallWentOut) {
  ServiceApi::Reset();
  ServiceApi::SetCallRecordLimit(4);
  uint32_t requestId = 0;
  ServiceCall start;
  start.operation = ServiceOpStart;
  FutureRef<bool> answer = ServiceApi::StartRequest<bool>(&requestId, start);
  for (int64_t i = 0; i < 10; ++i) ServiceApi::Call(ServiceOpBackgroundTick, {}, {i});

  const std::vector<ServiceCall> kept = ServiceApi::Calls();
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(ServiceApi::FirstKeptCall(), 7u);
  EXPECT_EQ(kept.front().numbers, std::vector<int64_t>{6});
  EXPECT_EQ(kept.back().numbers, std::vector<int64_t>{9});
  EXPECT_EQ(ServiceApi::LastCallOf(ServiceOpBackgroundTick), 10);
  EXPECT_EQ(ServiceApi::LastCallOf(ServiceOpStart), -1);  // no longer kept
  EXPECT_EQ(ServiceApi::CountOf(ServiceOpBackgroundTick), 10);
  EXPECT_EQ(ServiceApi::CountOf(ServiceOpStart), 1);

  // The request is still numbered by its call.
  EXPECT_TRUE(ServiceApi::Answer<bool>(0, true));
  ServiceApi::Pump();
  ASSERT_EQ(answer->State(), FutureState::Resolved);
  EXPECT_TRUE(answer->Value());

  // A test that reads more asks for more; Reset brings the default back.
  ServiceApi::SetCallRecordLimit(1000);
  for (int64_t i = 0; i < 300; ++i) ServiceApi::Call(ServiceOpBackgroundTick);
  EXPECT_EQ(ServiceApi::Calls().size(), 304u);
  ServiceApi::Reset();
  EXPECT_EQ(ServiceApi::CallRecordLimit(), ServiceApi::DefaultCallRecordLimit);
  for (size_t i = 0; i < 2 * ServiceApi::DefaultCallRecordLimit; ++i) ServiceApi::Call(ServiceOpBackgroundTick);
  EXPECT_EQ(ServiceApi::Calls().size(), ServiceApi::DefaultCallRecordLimit);
  ServiceApi::Reset();
}

TEST(StandInRecordsTest, TheSessionBackendKeepsItsLastCallsAndCountsThemAll) {
  ServiceBackend backend;
  backend.SetCallRecordLimit(3);
  for (int i = 0; i < 5; ++i) backend.ObjectACommand1();
  backend.Cancel();
  EXPECT_EQ(backend.CallCount(), 6);
  EXPECT_EQ(backend.Operations(), (std::vector<std::string>{"ObjectACommand1", "ObjectACommand1", "Cancel"}));
  ServiceBackend fresh;
  for (size_t i = 0; i < 2 * ServiceBackend::DefaultCallRecordLimit; ++i) fresh.Leave();
  EXPECT_EQ(fresh.Calls().size(), ServiceBackend::DefaultCallRecordLimit);
}

}  // namespace
}  // namespace engine::platform
