/*
 * Exercises the converters that turn service results into script values, promises and error codes.
 * Inputs are built in place and passed through ServiceList or index callbacks, and the outcome is
 * read back from the returned result or the filled ScriptValue. The sequence tests depend on
 * global state, the ServiceApi and the client's counters, so their fixture resets the ServiceApi
 * around each test. Tests that create script objects install an environment of their own and drop
 * those objects before they put the previous one back.
 */
#include "services/client/result_converters.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "platform/online/service_api.h"
#include "script/values/shared_byte_buffer.h"
#include "script/values/promise.h"
#include "script/values/script_containers.h"
#include "services/client/service_client.h"
#include "services/service_client_module.h"

namespace engine {
namespace {

// Items whose first number is 0 enter the mean, which truncates toward zero: 3 and 4 give 7 / 2 =
// 3, and -3 and -4 give -3. Two items of 2147483647 must not overflow on the way to their mean.
// With no such item, an empty list or a negative count, the result fails.
TEST(ResultConvertersTest, MeanOfTheSuccessfulStatuses) {
  struct Case {
    std::vector<ServiceStatusItem> items;
    int32_t count;  // the count the answer claims (-1: the items' own)
    FutureState state;
    int32_t value;
  } const cases[] = {
      {{{1, 5}, {0, 3}, {0, 4}}, -1, FutureState::Resolved, 3},
      {{{0, -3}, {0, -4}}, -1, FutureState::Resolved, -3},
      {{{0, 2147483647}, {0, 2147483647}}, -1, FutureState::Resolved, 2147483647},
      {{{1, 5}, {2, 4}}, -1, FutureState::Failed, 0},
      {{}, -1, FutureState::Failed, 0},
      {{{0, 3}}, -5, FutureState::Failed, 0},
  };
  for (const Case& c : cases) {
    // The list points into the case's vector instead of owning items. A count of -1 is replaced by
    // the vector's size, while -5 reaches the converter unchanged.
    const ServiceList<ServiceStatusItem> list{c.items.data(),
                                              c.count == -1 ? static_cast<int32_t>(c.items.size()) : c.count};
    ScriptResultRef result = ToMeanStatusResult(list);
    EXPECT_EQ(result->State(), c.state);
    if (c.state == FutureState::Resolved) {
      EXPECT_EQ(result->Value().AsInt(), c.value);
    }
    if (c.state == FutureState::Failed) {
      EXPECT_EQ(result->GetErrorCode(), ConverterNoDataCode);
    }
  }
}

class SequenceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ServiceApi::Reset(); }
  void TearDown() override { platform::ServiceApi::Reset(); }
  // Gives an empty reference when the whole run passes, otherwise the failed result. The accepted
  // indexes show how far the check got before it stopped.
  ScriptResultRef Check(std::vector<int64_t> sequences, std::vector<int32_t>* accepted) {
    return CheckSequences(
        "room", static_cast<int32_t>(sequences.size()), [sequences](int32_t i) { return sequences[i]; },
        [accepted](int32_t i) { accepted->push_back(i); });
  }
  LogCapture capture;
};

TEST_F(SequenceCheckTest, EqualAndRisingSequencesPassAndALowerOneIsStale) {
  ServiceClient* client = ServiceClient::Create();
  std::vector<int32_t> accepted;
  EXPECT_FALSE(Check({5, 5, 6}, &accepted));
  EXPECT_EQ(accepted, (std::vector<int32_t>{0, 1, 2}));
  accepted.clear();
  // 7 passes and raises the counter, 4 is below it and ends the check, so index 2 is not accepted
  // although 9 is higher than both.
  ScriptResultRef stale = Check({7, 4, 9}, &accepted);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->GetErrorCode(), StaleSequenceCode);
  EXPECT_NE(stale->GetErrorMessage().View().find("room"), std::string_view::npos);
  EXPECT_EQ(accepted, (std::vector<int32_t>{0}));
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    EXPECT_EQ(client->Counter("room"), 7);  // the counter of the item before the stale one stays
  }
  ServiceClient::Release(client);
  accepted.clear();
  // Once the client is released there is no counter to compare with, so even a single item gives
  // the no-data error and is not accepted.
  ScriptResultRef none = Check({1}, &accepted);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetErrorCode(), ConverterNoDataCode);
  EXPECT_TRUE(accepted.empty());
}

TEST(RejectedPromiseTest, GivesTheScriptObjectOfARejectedPromise) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ScriptRef object;
  ASSERT_TRUE(RejectedPromise(&object, 155));
  Promise* promise = Promise::OfObject(object.Get());
  ASSERT_NE(promise, nullptr);
  EXPECT_EQ(promise->GetState(), Promise::Rejected);
  EXPECT_EQ(promise->Code(), 155);
  EXPECT_TRUE(promise->Message().View().empty());
  // The promise object belongs to this test's vm, so the reference goes while vm and environment
  // still exist.
  object.Reset();
  SetScriptEnvironment(previous);
}

TEST(ValueConvertersTest, BoolAndTextCopies) {
  ScriptValue value;
  ToBoolValue(&value, true);
  EXPECT_TRUE(value.AsBool());
  ToTextValue(&value, EngineString("hello"));
  ASSERT_NE(value.AsString(), nullptr);
  EXPECT_EQ(value.AsString()->View(), "hello");
}

TEST(ValueConvertersTest, TextListsAndBytesBecomeScriptObjects) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef bufferClass = environment.BuildClass("SharedByteBuffer");
  RegisterSharedByteBufferClass(bufferClass.Get());
  const EngineString texts[] = {EngineString("a"), EngineString("bc")};
  for (int32_t count : {2, 0, -4}) {
    ScriptValue value;
    // A count of 0 or -4 must still produce an array object, an empty one, and not a null value.
    ToTextArrayValue(&value, {texts, count});
    const ScriptArrayPayload* array = GetScriptArray(value.ToObjectRef());
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), count > 0 ? count : 0);
    if (count == 2) {
      EXPECT_EQ(array->At(1).AsString()->View(), "bc");
    }
  }
  const uint8_t bytes[] = {1, 2, 3};
  ScriptValue value;
  ToByteBufferValue(&value, {bytes, 3});
  ByteBufferPayload* payload = ByteBufferOf(value.AsObject());
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->View(), std::string_view("\x01\x02\x03", 3));
  value = ScriptValue();
  ReleaseSharedByteBufferClass(&environment);
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
