/*
 * Drives a SessionFlow through its states and checks what reaches the backend and the scripts.
 * Calls on the flow, or notifications sent through the backend, switch it from one state to the
 * next; the backend records each switch as an (old, new) pair in the same list as operations such
 * as StartRequest. Events of the joined state are posted to the VM's queue and need a pump, while
 * the notice that the session is leaving is delivered at once. Each flow is local to its test, so
 * it is gone before the fixture releases the classes and the backend.
 */
#include "services/session/session_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/online/service_backend.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/session/session_bindings.h"
#include "services/session/session_records.h"

namespace engine {
namespace {

using Pair = std::pair<int32_t, int32_t>;
// Gives the number that appears in the expected pairs: 0 Initial, 1 Idle, 2 Requesting, 3 Joined,
// 4 Suspended, 5 reconnecting, 6 Cancelling, 7 Leaving.
constexpr int32_t I(FlowState state) { return static_cast<int32_t>(state); }

// Four of the eight states have a script class here: Joined, Idle, Requesting and Suspended.
// Initial still has a native state object, which one test below switches through.
constexpr uint32_t kClasses[] = {DetailRecordClassHash, SessionRequestClassHash, ServiceObjectBClassHash, ServiceObjectCClassHash, ServiceObjectAClassHash,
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
    // Needs the scope of the joined class, so it has to follow the loop that defines it. The
    // handle is kept because the direct call made on leaving is identified by handle.
    leftMember_ = ScriptVm::DeclareMember(SessionClassHandle(FlowJoinedStateClassHash)->Get()->Scope(),
                                          FlowJoinedLeftMember, nullptr);
  }
  void TearDown() override {
    for (uint32_t hash : kClasses) SessionClassHandle(hash)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // The (old, new) pairs the backend heard, and the other operations.
  std::vector<Pair> Switches() const {
    // In a switch record, first holds the old state and second the new one. Operations() leaves
    // these records out, so the two lists are checked separately.
    std::vector<Pair> pairs;
    for (const auto& call : backend_.Calls()) {
      if (call.operation == "OnFlowStateChanged") pairs.emplace_back(call.first, call.second);
    }
    return pairs;
  }
  std::vector<std::string> Operations() const { return backend_.Operations(); }
  // Exactly the object of the current state is active.
  void ExpectOneActive(const SessionFlow& flow) const {
    // Walks all eight states and not just the current one, so it also catches a switch that
    // activates the new object but leaves the old one active.
    for (int32_t s = 0; s < 8; ++s) {
      EXPECT_EQ(flow.IsActive(static_cast<FlowState>(s)), s == I(flow.State())) << FlowStateName(s);
    }
  }
  ScriptVm vm_;
  // Takes the address of vm_, which therefore has to be declared first.
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  platform::ServiceBackend backend_;
  uint32_t leftMember_ = 0;
};

TEST_F(SessionFlowTest, TheTypicalCourseReachesTheBackend) {
  // The second argument is the flow's starting value, read back through Value() at the end; no
  // call in this test changes it.
  SessionFlow flow(&backend_, 3);
  EXPECT_EQ(flow.State(), FlowState::Initial);
  EXPECT_TRUE(backend_.Calls().empty());  // the first state is not reported
  ExpectOneActive(flow);
  // Every script state links back, and the joined state's service object has the backend.
  for (FlowState s : {FlowState::Idle, FlowState::Requesting, FlowState::Joined, FlowState::Suspended}) {
    ASSERT_NE(flow.GetStateObject(s), nullptr);
    EXPECT_EQ(flow.GetStateObject(s)->flow, &flow);
  }
  // The service object is the child of the joined state's script object, so it is reached through
  // that state's native part.
  EXPECT_EQ(ServiceObjectOf(FlowJoinedStateOf(flow.StateScriptObject(FlowState::Joined))->child)->backend, &backend_);

  SessionRequest request;
  MemberDocument document = MemberDocument::NewValue();
  // Course of the five calls below: available 0 to 1, request 1 to 2, joined 2 to 3, leave 3 to 7,
  // leave succeeded 7 to 1.
  flow.OnAvailabilityResult(true);
  flow.StartRequest(&request, &document);
  flow.OnJoined();
  flow.Leave();
  flow.OnLeaveResult(true);
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 3}, {3, 7}, {7, 1}}));
  EXPECT_EQ(Operations(), (std::vector<std::string>{"StartRequest", "Leave"}));
  // Index 2 also proves the order. Records 0 and 1 are the switches {0, 1} and {1, 2}, so the flow
  // is already in Requesting when StartRequest reaches the backend. The request and document are
  // handed on by address, not copied.
  EXPECT_EQ(backend_.Calls()[2].request, &request);
  EXPECT_EQ(backend_.Calls()[2].document, &document);
  ExpectOneActive(flow);

  // Starts from Idle again. The alternate request differs in the operation sent, and cancelling it
  // ends in Idle once OnCancelled arrives.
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
    // The backend outlives each round's flow, so records of the previous kind have to go before
    // the new flow starts.
    backend_.ClearCalls();
    SessionFlow flow(&backend_, 0);
    flow.OnAvailabilityResult(false);  // Initial -> Suspended
    ASSERT_EQ(flow.State(), FlowState::Suspended);
    flow.Resume(c.kind);
    EXPECT_EQ(flow.State(), c.state) << c.kind;
    // The switch from Initial to Suspended always counts as one, so a resume that works makes two.
    EXPECT_EQ(Switches().size(), c.switched ? 2u : 1u) << c.kind;
    ExpectOneActive(flow);
  }
}

TEST_F(SessionFlowTest, ReconnectingOnceAndSwitchToTheCurrentState) {
  SessionFlow flow(&backend_, 0);
  flow.EnterReconnectingUnlessThere();
  // The second call finds the flow already in state 5 and reports nothing, hence the single pair
  // below.
  flow.EnterReconnectingUnlessThere();
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 5}}));
  flow.OnAvailabilityResult(false);  // the reconnecting state answers
  EXPECT_EQ(flow.State(), FlowState::Suspended);

  backend_.ClearCalls();
  // Switching to the current state is not skipped: the backend hears {4, 4}, and the object has to
  // be active again afterwards.
  flow.SwitchTo(FlowState::Suspended);
  EXPECT_EQ(Switches(), (std::vector<Pair>{{4, 4}}));
  ExpectOneActive(flow);
}

TEST_F(SessionFlowTest, StateObjectsSwitchTheFlowThatOwnsThem) {
  ScriptRef kept;
  {
    SessionFlow flow(&backend_, 0);
    // State objects take the target as a plain number and pass the switch to their flow, with the
    // same reports as a call on the flow itself.
    flow.GetStateObject(FlowState::Initial)->SwitchFlow(I(FlowState::Idle));
    flow.GetStateObject(FlowState::Idle)->SwitchFlow(I(FlowState::Joined));
    EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 3}}));
    ExpectOneActive(flow);
    // This reference keeps the script object alive beyond the end of the flow's scope.
    kept = flow.StateScriptObject(FlowState::Idle);
  }
  // A script that keeps a state object after its flow is gone switches nothing.
  backend_.ClearCalls();
  ASSERT_NE(FlowStateOf(kept), nullptr);
  // The native state is still reachable, but the flow it belonged to is destroyed. The call must
  // not reach that flow, and the empty call list shows that nothing was switched.
  FlowStateOf(kept)->SwitchFlow(I(FlowState::Requesting));
  // A state object that was never given a flow behaves the same way: the switch is ignored.
  FlowStateObject detached;
  detached.SwitchFlow(I(FlowState::Idle));
  EXPECT_TRUE(backend_.Calls().empty());
}

TEST_F(SessionFlowTest, AvailabilityChanges) {
  SessionFlow flow(&backend_, 0);
  // The first argument says whether the service is available. The other three matter only when a
  // suspended flow resumes: the first true one picks the target. The second of them leads to
  // Cancelling (4 to 6 below), the third to Leaving (4 to 7 in the restart test).
  flow.OnAvailabilityChanged(false, true, true, true);  // Initial: nothing
  flow.OnAvailabilityChanged(true, true, true, true);   // not suspended: nothing
  EXPECT_TRUE(backend_.Calls().empty());

  flow.OnAvailabilityResult(true);
  flow.OnAvailabilityChanged(false, false, false, false);  // Idle -> Suspended
  // Available again but with no target chosen, so no pair is recorded between {1, 4} and {4, 6}.
  flow.OnAvailabilityChanged(true, false, false, false);   // none chosen: stays
  flow.OnAvailabilityChanged(true, false, true, true);     // the first true: cancel
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 4}, {4, 6}}));

  // The flow is in Cancelling here, and a join that arrives late still moves it to Joined.
  flow.OnJoined();
  backend_.ClearCalls();
  flow.OnAvailabilityChanged(false, false, false, false);  // Joined is not suspended
  EXPECT_TRUE(backend_.Calls().empty());
}

TEST_F(SessionFlowTest, RestartAFailedLeaveAndASuspendedCancel) {
  SessionFlow flow(&backend_, 0);
  SessionRequest request;
  MemberDocument document = MemberDocument::NewValue();
  flow.OnAvailabilityResult(true);
  flow.OnReset();                     // back to Initial
  flow.OnAvailabilityResult(true);
  flow.StartRequest(&request, &document);
  flow.OnJoined();
  flow.Leave();
  flow.OnLeaveResult(false);          // the leave failed: suspended
  // Returns to Leaving as {4, 7} without asking the backend to leave again: Operations() shows one
  // "Leave" before the second request.
  flow.OnAvailabilityChanged(true, false, false, true);  // back to leaving
  flow.OnLeaveResult(true);
  flow.StartRequest(&request, &document);
  flow.Cancel();
  flow.OnAvailabilityChanged(false, false, false, false);  // cancelling is suspended too
  // Twelve switches in call order. {7, 4} is the failed leave, {7, 1} the one that worked, and {6,
  // 4} the cancel that got suspended.
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 7}, {7, 1},
                                           {1, 2}, {2, 6}, {6, 4}}));
  EXPECT_EQ(Operations(), (std::vector<std::string>{"StartRequest", "Leave", "StartRequest", "Cancel"}));
  ExpectOneActive(flow);
}

TEST_F(SessionFlowTest, LeavingJoinedTellsItsObjectAtOnceWithNoObject) {
  SessionFlow flow(&backend_, 0);
  flow.OnJoined();
  const int32_t before = vm_.InvocationCount();
  // No pump follows, so the extra invocation must have been made inside this call.
  flow.OnSessionLeaving();
  ASSERT_EQ(vm_.InvocationCount(), before + 1);
  const platform::VmInvocation& call = vm_.Invocation(before);
  EXPECT_EQ(call.object, flow.StateScriptObject(FlowState::Joined).Get());
  EXPECT_EQ(call.handle, leftMember_);
  ASSERT_EQ(call.argc, 1);
  // The member still gets one argument, tagged as an object but with a null pointer, so a handler
  // has to test the pointer and not the tag or the count.
  EXPECT_EQ(call.arguments[0].tag, ScriptValueTag::Object);
  EXPECT_EQ(call.arguments[0].object, nullptr);
  EXPECT_EQ(flow.State(), FlowState::Leaving);
}

TEST_F(SessionFlowTest, AGoneStateObjectIsSkippedButTheBackendHearsThePair) {
  SessionFlow flow(&backend_, 0);
  flow.OnAvailabilityResult(true);
  // Killed while Idle is current, so the flow next enters and leaves a state whose object is
  // missing.
  vm_.KillObject(flow.StateScriptObject(FlowState::Requesting).Get());
  EXPECT_EQ(flow.GetStateObject(FlowState::Requesting), nullptr);
  // Null request and document are accepted, since this test only looks at the switches.
  flow.StartRequest(nullptr, nullptr);
  flow.OnJoined();
  EXPECT_EQ(Switches(), (std::vector<Pair>{{0, 1}, {1, 2}, {2, 3}}));
  // Idle was deactivated although the state after it had no object to activate; the chain of
  // switches went on to Joined.
  EXPECT_FALSE(flow.IsActive(FlowState::Idle));
  EXPECT_TRUE(flow.IsActive(FlowState::Joined));
  // One past the last state, 7, so the answer is null and not a read beyond the states.
  EXPECT_EQ(flow.GetStateObject(static_cast<FlowState>(8)), nullptr);
}

TEST(SessionFlowNamesTest, NamesFollowTheGroupSession) {
  EXPECT_STREQ(FlowStateName(1), "Idle");
  // 99 has no state, so its text is the fallback. Differing from it proves that 3 and 7 have names
  // of their own.
  EXPECT_STRNE(FlowStateName(3), FlowStateName(99));
  EXPECT_STRNE(FlowStateName(7), FlowStateName(99));
  EXPECT_STREQ(FlowStateShortName(3), FlowStateName(3));
  EXPECT_STRNE(FlowStateShortName(0), FlowStateName(0));
  // The short names have no entry for 6 and give the same fallback text as an unknown number.
  EXPECT_STREQ(FlowStateShortName(6), FlowStateName(99));
}

// The backend's events of the joined state reach its script members as
// posted calls: details cut to the flow's value, a request only while
// Joined (its value taken in any state), availability as the child or no
// object.
TEST_F(SessionFlowTest, JoinedEventsReachTheirMembersThroughTheQueue) {
  SessionFlow flow(&backend_, 3);
  EngineArray details;
  ASSERT_TRUE(details.Resize(5, DetailRecordWord));
  for (int32_t i = 0; i < 5; ++i) ::new (&ArrayAt<DetailRecord>(details, i)) DetailRecord();
  // Pumps the queue and returns copies of just the calls this pump made, those between the old and
  // the new invocation count.
  auto pumped = [&] {
    const int32_t before = vm_.InvocationCount();
    vm_.EventQueue().Pump();
    std::vector<platform::VmInvocation> calls;
    for (int32_t i = before; i < vm_.InvocationCount(); ++i) calls.push_back(vm_.Invocation(i));
    return calls;
  };
  // What the request and details members got, read while they run.
  std::vector<int32_t> requestValues, detailCounts;
  ScriptClass* joinedClass = SessionClassHandle(FlowJoinedStateClassHash)->Get().Get();
  // Records the request's value while the call runs; -1 would mean the argument was not a request
  // object.
  ASSERT_TRUE(vm_.ImplementMember(joinedClass->Scope(), FlowJoinedStateMembers[5],
                                  [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
                                    const SessionRequest* r = SessionRequestOf(ScriptRef(argv[0].AsObject()));
                                    requestValues.push_back(r != nullptr ? r->value : -1);
                                    return false;
                                  }));
  // Records how many details the script array holds; -1 would mean the argument was not an array.
  ASSERT_TRUE(vm_.ImplementMember(joinedClass->Scope(), FlowJoinedStateMembers[2],
                                  [&](ScriptVm*, ScriptObject*, int32_t, ScriptValue* argv, ScriptValue*) {
                                    const ScriptArrayPayload* a = GetScriptArray(ScriptRef(argv[0].AsObject()));
                                    detailCounts.push_back(a != nullptr ? a->Count() : -1);
                                    return false;
                                  }));

  // The flow is still in Initial. The value goes from 3 to 7, but no event is posted.
  flow.OnRequest(SessionRequest{4, EngineString("r"), 7});
  EXPECT_EQ(flow.Value(), 7) << "the value is taken outside Joined too";
  EXPECT_TRUE(pumped().empty());

  flow.OnJoined();
  // Sets the value back to 3 before the details are sent, which is what cuts the five records to
  // three below.
  flow.OnRequest(SessionRequest{4, EngineString("r"), 3});
  flow.OnJoinedDetails(details);
  flow.OnJoinedAvailability(false);
  flow.OnJoinedAvailability(true);
  flow.OnJoinedText("text", 9);
  MemberDocument document = MemberDocument::NewValue();
  flow.OnJoinedDocument2(document);
  std::vector<platform::VmInvocation> calls = pumped();
  // Request, details, two availability events, text and document. The request sent before joining
  // is not among them.
  ASSERT_EQ(calls.size(), 6u);
  const ScriptObject* joined = flow.StateScriptObject(FlowState::Joined).Get();
  for (const platform::VmInvocation& call : calls) EXPECT_EQ(call.object, joined);
  // Members are found by their index in the joined state's table and not by slot order of the
  // calls: the request is 5, details 2, text 1 and document 4.
  EXPECT_EQ(calls[0].nameHash, FlowJoinedStateMembers[5]);
  EXPECT_EQ(calls[1].nameHash, FlowJoinedStateMembers[2]);
  EXPECT_EQ(requestValues, (std::vector<int32_t>{3}));
  EXPECT_EQ(detailCounts, (std::vector<int32_t>{3})) << "the first value records";
  EXPECT_EQ(calls[2].arguments[0].object, nullptr);
  // Availability false passed a null object at index 2; true passes the joined state's own service
  // object here.
  EXPECT_EQ(calls[3].arguments[0].object, FlowJoinedStateOf(flow.StateScriptObject(FlowState::Joined))->child.Get());
  EXPECT_EQ(calls[4].nameHash, FlowJoinedStateMembers[1]);
  EXPECT_EQ(std::string(calls[4].arguments[0].text.View()), "text");
  EXPECT_EQ(calls[4].arguments[1].intValue, 9);
  EXPECT_EQ(calls[5].nameHash, FlowJoinedStateMembers[4]);
  EXPECT_NE(calls[5].arguments[0].object, nullptr);

  // Sent while Joined, so it both posts a call and sets the value to 0. The details call that
  // follows is still made, only with an empty array.
  flow.OnRequest(SessionRequest{4, EngineString("r"), 0});
  flow.OnJoinedDetails(details);
  calls = pumped();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(detailCounts, (std::vector<int32_t>{3, 0})) << "value 0: an empty list";
  // The test built these records and destroys them itself; sending them twice did not take them
  // over.
  DestroyDetailRecordArray(&details);
}

// The flow listens to its backend for its life: the backend's notifications
// move it, and once it is gone they reach nobody.
TEST_F(SessionFlowTest, TheBackendsNotificationsReachItsFlow) {
  {
    SessionFlow flow(&backend_, 0);
    // The constructor registers the flow as listener, with no separate call needed.
    EXPECT_EQ(backend_.Listener(), &flow);
    backend_.Notify().OnAvailabilityResult(true);
    flow.StartRequest(nullptr, nullptr);
    backend_.Notify().OnJoined();
    EXPECT_EQ(flow.State(), FlowState::Joined);
  }
  // The backend lives longer than the flow, so the flow's destructor has to clear the listener or
  // the next notification would reach a destroyed object.
  EXPECT_EQ(backend_.Listener(), nullptr);
  backend_.Notify().OnJoined();  // heard by nobody
}

}  // namespace
}  // namespace engine
