#include "services/session/session_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/online/service_backend.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"

namespace engine {
namespace {

using Pair = std::pair<int32_t, int32_t>;
constexpr int32_t I(FlowState state) { return static_cast<int32_t>(state); }

constexpr uint32_t kClasses[] = {ServiceObjectBClassHash, ServiceObjectCClassHash, ServiceObjectAClassHash,
                                 FlowJoinedStateClassHash, FlowIdleStateClassHash, FlowRequestingStateClassHash,
                                 FlowSuspendedStateClassHash};

class SessionFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    for (uint32_t hash : kClasses) {
      ClassRef made = environment_.BuildClass("Flow" + std::to_string(hash));
      ASSERT_TRUE(DefineSessionClass(hash, made.Get()));
    }
    leftMember_ = ScriptVm::DeclareMember(SessionClassHandle(FlowJoinedStateClassHash)->Get()->Scope(),
                                          FlowJoinedLeftMember, nullptr);
  }
  void TearDown() override {
    for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // The (old, new) pairs the backend heard, and the other operations.
  std::vector<Pair> Switches() const {
    std::vector<Pair> pairs;
    for (const auto& call : backend_.Calls()) {
      if (call.operation == "OnFlowStateChanged") pairs.emplace_back(call.first, call.second);
    }
    return pairs;
  }
  std::vector<std::string> Operations() const { return backend_.Operations(); }
  // Exactly the object of the current state is active.
  void ExpectOneActive(const SessionFlow& flow) const {
    for (int32_t s = 0; s < 8; ++s) {
      EXPECT_EQ(flow.IsActive(static_cast<FlowState>(s)), s == I(flow.State())) << FlowStateName(s);
    }
  }
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  platform::ServiceBackend backend_;
  uint32_t leftMember_ = 0;
};

TEST_F(SessionFlowTest, TheTypicalCourseReachesTheBackend) {
  SessionFlow flow(&backend_, 3);
  EXPECT_EQ(flow.State(), FlowState::Initial);
  EXPECT_TRUE(backend_.Calls().empty());  // the first state is not reported
  ExpectOneActive(flow);
  // Every script state links back, and the joined state's service object has the backend.
  for (FlowState s : {FlowState::Idle, FlowState::Requesting, FlowState::Joined, FlowState::Suspended}) {
    ASSERT_NE(flow.GetStateObject(s), nullptr);
    EXPECT_EQ(flow.GetStateObject(s)->flow, &flow);
  }
  EXPECT_EQ(ServiceObjectOf(FlowJoinedStateOf(flow.StateScriptObject(FlowState::Joined))->child)->backend, &backend_);

  SessionRequest request;
  MemberDocument document = MemberDocument::NewValue();
  flow.OnAvailabilityResult(true);
  flow.StartRequest(&request, &document);
  flow.OnJoined();
  flow.Leave();
  flow.OnLeaveResult(true);
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 3}, {3, 7}, {7, 1}}));
  EXPECT_EQ(Operations(), (std::vector<std::string>{"StartRequest", "Leave"}));
  EXPECT_EQ(backend_.Calls()[2].request, &request);
  EXPECT_EQ(backend_.Calls()[2].document, &document);
  ExpectOneActive(flow);

  flow.StartAlternateRequest(&request, &document);
  flow.Cancel();
  flow.OnCancelled();
  EXPECT_EQ(Operations(), (std::vector<std::string>{"StartRequest", "Leave", "StartAlternateRequest", "Cancel"}));
  EXPECT_EQ(flow.State(), FlowState::Idle);
  EXPECT_EQ(flow.Value(), 3);
}

TEST_F(SessionFlowTest, ResumeKinds) {
  const struct {
    int32_t kind;
    FlowState state;
    bool switched;
  } kCases[] = {{0, FlowState::Idle, true},
                {1, FlowState::Cancelling, true},
                {2, FlowState::Leaving, true},
                {3, FlowState::Suspended, false},
                {-1, FlowState::Suspended, false}};
  for (const auto& c : kCases) {
    backend_.ClearCalls();
    SessionFlow flow(&backend_, 0);
    flow.OnAvailabilityResult(false);  // Initial -> Suspended
    ASSERT_EQ(flow.State(), FlowState::Suspended);
    flow.Resume(c.kind);
    EXPECT_EQ(flow.State(), c.state) << c.kind;
    EXPECT_EQ(Switches().size(), c.switched ? 2u : 1u) << c.kind;
    ExpectOneActive(flow);
  }
}

TEST_F(SessionFlowTest, ReconnectingOnceAndSwitchToTheCurrentState) {
  SessionFlow flow(&backend_, 0);
  flow.EnterReconnectingUnlessThere();
  flow.EnterReconnectingUnlessThere();
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 5}}));
  flow.OnAvailabilityResult(false);  // the reconnecting state answers
  EXPECT_EQ(flow.State(), FlowState::Suspended);

  backend_.ClearCalls();
  flow.SwitchTo(FlowState::Suspended);
  EXPECT_EQ(Switches(), (std::vector<Pair>{{4, 4}}));
  ExpectOneActive(flow);
}

TEST_F(SessionFlowTest, AvailabilityChanges) {
  SessionFlow flow(&backend_, 0);
  flow.OnAvailabilityChanged(false, true, true, true);  // Initial: nothing
  flow.OnAvailabilityChanged(true, true, true, true);   // not suspended: nothing
  EXPECT_TRUE(backend_.Calls().empty());

  flow.OnAvailabilityResult(true);
  flow.OnAvailabilityChanged(false, false, false, false);  // Idle -> Suspended
  flow.OnAvailabilityChanged(true, false, false, false);   // none chosen: stays
  flow.OnAvailabilityChanged(true, false, true, true);     // the first true: cancel
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 4}, {4, 6}}));

  flow.OnJoined();
  backend_.ClearCalls();
  flow.OnAvailabilityChanged(false, false, false, false);  // Joined is not suspended
  EXPECT_TRUE(backend_.Calls().empty());
}

TEST_F(SessionFlowTest, LeavingJoinedTellsItsObjectAtOnceWithNoObject) {
  SessionFlow flow(&backend_, 0);
  flow.OnJoined();
  const int32_t before = vm_.InvocationCount();
  flow.OnSessionLeaving();
  ASSERT_EQ(vm_.InvocationCount(), before + 1);
  const platform::VmInvocation& call = vm_.Invocation(before);
  EXPECT_EQ(call.object, flow.StateScriptObject(FlowState::Joined).Get());
  EXPECT_EQ(call.handle, leftMember_);
  ASSERT_EQ(call.argc, 1);
  EXPECT_EQ(call.arguments[0].tag, ScriptValueTag::Object);
  EXPECT_EQ(call.arguments[0].object, nullptr);
  EXPECT_EQ(flow.State(), FlowState::Leaving);
}

TEST_F(SessionFlowTest, AGoneStateObjectIsSkippedButTheBackendHearsThePair) {
  SessionFlow flow(&backend_, 0);
  flow.OnAvailabilityResult(true);
  vm_.KillObject(flow.StateScriptObject(FlowState::Requesting).Get());
  EXPECT_EQ(flow.GetStateObject(FlowState::Requesting), nullptr);
  flow.StartRequest(nullptr, nullptr);
  flow.OnJoined();
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_FALSE(flow.IsActive(FlowState::Idle));
  EXPECT_TRUE(flow.IsActive(FlowState::Joined));
  EXPECT_EQ(flow.GetStateObject(static_cast<FlowState>(8)), nullptr);
}

TEST(SessionFlowNamesTest, NamesFollowTheGroupSession) {
  EXPECT_STREQ(FlowStateName(1), "Idle");
  EXPECT_STRNE(FlowStateName(3), FlowStateName(99));
  EXPECT_STRNE(FlowStateName(7), FlowStateName(99));
  EXPECT_STREQ(FlowStateShortName(3), FlowStateName(3));
  EXPECT_STRNE(FlowStateShortName(0), FlowStateName(0));
  EXPECT_STREQ(FlowStateShortName(6), FlowStateName(99));
}

}  // namespace
}  // namespace engine
