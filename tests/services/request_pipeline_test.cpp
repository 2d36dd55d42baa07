/*
 * Follows one service request from the source future to the output that a script sees. ThenConvert
 * settles the output with a converted value, while ThenSteps lets a step supply another result
 * that the output then follows; errors reach an optional error function and the output. A request
 * object is wrapped around the output so that a script can hold and cancel it. The tests settle
 * the source by hand, so every stage can be checked in order.
 */
#include "services/client/request_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/online/service_api.h"

namespace engine {
namespace {

using platform::ServiceApi;

// Shared with SeeError, a plain function that has no state of its own. It has to be emptied before
// each case.
std::vector<std::string> g_seen;

// Doubling makes a converted value differ from the raw one: 21 arrives as 42, and the late answer
// 99 would show as 198.
void TwiceAsInt(ScriptValue* out, const int64_t& value) { out->SetInt(static_cast<int32_t>(value * 2)); }
void SeeError(const ServiceError& error) { g_seen.push_back("error " + std::to_string(error.code)); }

class RequestPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    ServiceApi::Reset();
    SetScriptEnvironment(&environment_);
    asyncClass_ = environment_.BuildClass("AsyncRequest");
    RegisterAsyncRequestClass(asyncClass_.Get());
  }
  void TearDown() override {
    // The class reference is released while its environment is still the current one and its VM is
    // alive.
    ReleaseAsyncRequestClass(&environment_);
    SetScriptEnvironment(nullptr);
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ClassRef asyncClass_;
};

// What the output shows after each step of one request's life.
struct Outcome {
  FutureState state;
  int32_t value;  // the int of a resolved output
  int32_t code;   // the code of a failed one
};

// The ways to build the output: a direct conversion, or a step whose result is already settled,
// still pending or null.
enum class Road { Convert, StepSettled, StepPending, StepNull };

struct PipelineCase {
  const char* name;
  Road road;
  bool failSource;     // the service fails the source (code 7, "gone")
  bool attachLate;     // the continuation is attached after the source settled
  bool dropObject;     // the script object goes before the answer
  Outcome expected;
  const char* seen;    // what the error function saw, "" for nothing
};

TEST_F(RequestPipelineTest, SettlesTheOutputOnceWithTheConvertedValueOrTheServiceError) {
  const PipelineCase cases[] = {
      {"converted value", Road::Convert, false, false, false, {FutureState::Resolved, 42, 0}, ""},
      {"converted value, attached late", Road::Convert, false, true, false, {FutureState::Resolved, 42, 0}, ""},
      {"error through the error function", Road::Convert, true, false, false, {FutureState::Failed, 0, 7}, "error 7"},
      {"error attached late", Road::Convert, true, true, false, {FutureState::Failed, 0, 7}, "error 7"},
      {"object dropped first", Road::Convert, false, false, true, {FutureState::Resolved, 42, 0}, ""},
      {"value step settled", Road::StepSettled, false, false, false, {FutureState::Resolved, 5, 0}, ""},
      {"value step pending until it settles", Road::StepPending, false, false, false, {FutureState::Failed, 0, 164}, ""},
      {"value step error step", Road::StepSettled, true, false, false, {FutureState::Failed, 0, 7}, "error 7"},
      {"value step gives nothing", Road::StepNull, false, false, false, {FutureState::Pending, 0, 0}, ""},
  };
  for (const PipelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    FutureRef<int64_t> source = Future<int64_t>::Create();
    auto settleSource = [&] {
      if (c.failSource) {
        source->Fail(7, "gone");
      } else {
        source->Resolve(21);
      }
    };
    // With a late attachment the source is already settled when the continuation is added, so no
    // later event will trigger it and the output must settle from the stored outcome.
    if (c.attachLate) settleSource();
    ScriptResultRef inner = ScriptResult::Create();
    ScriptResultRef output;
    switch (c.road) {
      case Road::Convert:
        output = ThenConvert<int64_t>(source, &TwiceAsInt, &SeeError);
        break;
      case Road::StepSettled:
        output = ThenSteps<int64_t>(
            source, [](const int64_t&) { return ScriptResult::CreateResolved(ScriptValue::FromInt(5)); }, &SeeError);
        break;
      case Road::StepPending:
        // The output waits for inner, not just for the source. When inner fails with 164, the
        // output takes that code, but the error function is not called, because the source itself
        // succeeded.
        output = ThenSteps<int64_t>(source, [inner](const int64_t&) { return inner; }, &SeeError);
        break;
      case Road::StepNull:
        // A step that returns null leaves nothing to follow, and the output stays pending for
        // good.
        output = ThenSteps<int64_t>(source, [](const int64_t&) { return ScriptResultRef(); });
        break;
    }
    ScriptRef object;
    ASSERT_TRUE(NewPendingRequestObject(&object, output, CancelByRequestId(9)));
    AsyncRequest* request = AsyncRequestOf(object.Get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Result().Get(), output.Get());
    // Dropping the script object is not a cancel: the output is held here as well, and the chain
    // still brings it to 42.
    if (c.dropObject) object.Reset();
    if (!c.attachLate) {
      // Nothing may settle before the source does, whether or not the object is still there.
      EXPECT_TRUE(output->IsPending());
      settleSource();
    }
    if (c.road == Road::StepPending) {
      EXPECT_TRUE(output->IsPending());
      inner->Fail(164, "");
    }
    // A second answer changes nothing.
    source->Resolve(99);
    EXPECT_EQ(output->State(), c.expected.state);
    if (c.expected.state == FutureState::Resolved) {
      EXPECT_EQ(output->Value().AsInt(), c.expected.value);
    }
    if (c.expected.state == FutureState::Failed) {
      EXPECT_EQ(output->GetErrorCode(), c.expected.code);
      if (c.expected.code == 7) {
        EXPECT_EQ(output->GetErrorMessage().View(), "gone");
      }
    }
    EXPECT_EQ(g_seen.size(), std::string(c.seen).empty() ? 0u : 1u);
  }
}

TEST_F(RequestPipelineTest, CancellingAsksTheServiceAndLeavesTheOutcomeToTheSource) {
  FutureRef<int64_t> source = Future<int64_t>::Create();
  ScriptResultRef output = ThenConvert<int64_t>(source, &TwiceAsInt);
  ScriptRef object;
  ASSERT_TRUE(NewPendingRequestObject(&object, output, CancelByRequestId(31)));
  // Cancelling only sends the request's id to the service. It settles nothing itself, so the
  // output stays pending until the source fails, and the code 3 comes from that failure.
  EXPECT_FALSE(AsyncRequestOf(object.Get())->Cancel());
  ASSERT_EQ(ServiceApi::CancelledRequests().size(), 1u);
  EXPECT_EQ(ServiceApi::CancelledRequests()[0], 31u);
  EXPECT_TRUE(output->IsPending());
  source->Fail(3, "cancelled");
  EXPECT_EQ(output->GetErrorCode(), 3);
}

TEST_F(RequestPipelineTest, WithoutTheClassNoObjectIsMadeAndTheChainStillSettles) {
  // TearDown releases the class again, so this call must also work when the class is already gone.
  ReleaseAsyncRequestClass(&environment_);
  FutureRef<int64_t> source = Future<int64_t>::Create();
  ScriptResultRef output = ThenConvert<int64_t>(source, &TwiceAsInt);
  ScriptRef object;
  EXPECT_FALSE(NewPendingRequestObject(&object, output, {}));
  EXPECT_EQ(object.Get(), nullptr);
  // The chain does not depend on the script object: 4 is still doubled to 8.
  source->Resolve(4);
  EXPECT_EQ(output->Value().AsInt(), 8);
}

}  // namespace
}  // namespace engine
