#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "net/session/connection_manager.h"
#include "net/session/host_replica_provider.h"
#include "net/session/reason_names.h"
#include "net/session/session_manager.h"
#include "net/session/session_script_parts.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/timed_loop.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "net/support/script/net_global_functions.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

class QueryOnly : public OutOfBandSource {
 public:
  bool WriteQuery(BitWriter*) override { return true; }
  bool WriteReply(BitWriter*, const NetEndpoint&) override { return true; }
};

// The session goes however a test ends, before the transports it points at.
class SessionManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { SessionManager::Shutdown(); }
  FakeSessionTransport transport;
  FakeSessionTransport secondTransport;
};

// A script environment of the test's own, the current one while it lives;
// the session registered with it goes before it does.
struct OwnScriptEnvironment {
  OwnScriptEnvironment() { previous = SetScriptEnvironment(&environment); }
  ~OwnScriptEnvironment() {
    SessionManager::Destroy();
    SessionScriptClasses().ReleaseAll(&environment, false);
    SetScriptEnvironment(previous);
  }
  platform::ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
};

TEST_F(SessionManagerTest, StartingTheNetworkHandsTheTransportAProviderThatFollowsTheHostReplica) {
  ASSERT_TRUE(SessionManager::InitWith(&transport));
  SessionManager* manager = SessionManager::Instance();
  ASSERT_NE(manager, nullptr);
  ConnectionManager& connections = manager->Connections();
  EXPECT_EQ(transport.listener, &connections);  // the status board reports to the manager
  // Six from the start (the generic, protocol-error and stop reasons and the
  // three a joiner hears: full, no player number, no answer), one after the
  // sub-inits.
  EXPECT_EQ(connections.ReasonNames().Count(), 7);
  ASSERT_NE(transport.hostProvider, nullptr);
  EXPECT_EQ(transport.hostProvider, CurrentHostReplicaProvider());
  EXPECT_EQ(transport.hostProvider->Current(), nullptr);
  QueryOnly replica;
  manager->SetHostReplica(&replica);
  EXPECT_EQ(transport.hostProvider->Current(), &replica);
  manager->SetHostReplica(nullptr);
  EXPECT_EQ(transport.hostProvider->Current(), nullptr);
}

TEST_F(SessionManagerTest, UpdateRunsTheConnectionManagersFrameStep) {
  ASSERT_TRUE(SessionManager::InitWith(&transport));
  SessionManager* manager = SessionManager::Instance();
  int32_t ran = 0;
  manager->Connections().AfterBoardUpdate().Add([&] { ++ran; });
  EXPECT_TRUE(transport.globalFlag);  // no replica has asked for the lists yet
  transport.globalFlag = false;
  manager->UpdateNetwork();
  EXPECT_EQ(transport.steps, (std::vector<std::string>{"frame", "copy", "board"}));
  EXPECT_EQ(ran, 1);
  manager->Connections().AfterBoardUpdate().Clear();
}

// The session switches the loop on while it runs and off when it goes; the
// loop steps the connections every 20 ms unless a frame stepped them since
// its last run.
TEST_F(SessionManagerTest, TheSessionRunsTheTimedLoopWhichStepsOnlyWhenNoFrameDid) {
  TimedCallbackLoop& loop = TimedLoop();
  ASSERT_FALSE(loop.IsActive());
  ASSERT_TRUE(SessionManager::InitWith(&transport));
  EXPECT_TRUE(loop.IsActive());
  transport.globalFlag = false;
  const SessionManager::TimedLoopRuns before = SessionManager::TimedLoopCounts();
  const std::vector<std::string> one = {"frame", "copy", "board"};
  for (uint32_t ms : {1000u, 1010u, 1019u, 1020u}) loop.Step(ms);
  EXPECT_EQ(transport.steps.size(), 2 * one.size()) << "runs at 1000 and 1020, each the whole frame step";
  transport.steps.clear();
  FrameBeginCallbacks().Invoke();  // a frame steps the session
  EXPECT_EQ(transport.steps, one);
  EXPECT_TRUE(loop.Step(1040));
  EXPECT_EQ(transport.steps, one) << "the frame has stepped it: the loop's run does not step again";
  EXPECT_TRUE(loop.Step(1060));
  EXPECT_EQ(transport.steps.size(), 2 * one.size()) << "no frame since: the loop steps";
  const SessionManager::TimedLoopRuns after = SessionManager::TimedLoopCounts();
  EXPECT_EQ(after.stepped - before.stepped, 3u);
  EXPECT_EQ(after.leftToFrames - before.leftToFrames, 1u);

  SessionManager::Shutdown();
  EXPECT_FALSE(loop.IsActive());
}

TEST_F(SessionManagerTest, StoppingTakesTheProviderBackAndClearsTheHostReplica) {
  ASSERT_TRUE(SessionManager::InitWith(&transport));
  SessionManager* manager = SessionManager::Instance();
  QueryOnly replica;
  manager->SetHostReplica(&replica);
  manager->StopNetwork();
  EXPECT_EQ(transport.hostProvider, nullptr);
  EXPECT_EQ(CurrentHostReplicaProvider(), nullptr);
  EXPECT_EQ(manager->HostReplica(), nullptr);
  EXPECT_EQ(transport.listener, nullptr);  // board deleted
  EXPECT_EQ(transport.stopped, 1);
  EXPECT_EQ(manager->Connections().ReasonNames().Count(), 1);  // the one Create adds last
  manager->StartNetwork();  // and up again
  EXPECT_NE(transport.hostProvider, nullptr);

  SessionManager::Shutdown();
  EXPECT_EQ(SessionManager::Instance(), nullptr);
  EXPECT_EQ(transport.hostProvider, nullptr);
  EXPECT_EQ(transport.stopped, 2);
  SessionManager::Shutdown();  // nothing the second time
  EXPECT_EQ(transport.stopped, 2);
}

TEST_F(SessionManagerTest, DestroyWithoutCreateOrTwiceDoesNothingAndLeavesNoCallbacks) {
  const int32_t begin = FrameBeginCallbacks().Count();
  const int32_t post = PostActivationCallables().Count();
  const int32_t timed = TimedLoopCallbacks().Count();
  SessionManager::Destroy();  // none yet
  EXPECT_EQ(SessionManager::Instance(), nullptr);
  ASSERT_TRUE(SessionManager::CreateWith(&transport));
  EXPECT_EQ(FrameBeginCallbacks().Count(), begin + 1);
  EXPECT_EQ(PostActivationCallables().Count(), post + 1);
  EXPECT_EQ(TimedLoopCallbacks().Count(), timed + 1);
  int32_t ran = 0;
  SessionManager::Instance()->Callbacks().Add([&] { ++ran; });
  PostActivationCallables().Invoke();  // the manager's own callback runs its list
  EXPECT_EQ(ran, 1);
  SessionManager::Destroy();
  EXPECT_EQ(SessionManager::Instance(), nullptr);
  EXPECT_EQ(SessionManager::GetConnectionManager(), nullptr);
  EXPECT_EQ(FrameBeginCallbacks().Count(), begin);
  EXPECT_EQ(PostActivationCallables().Count(), post);
  EXPECT_EQ(TimedLoopCallbacks().Count(), timed);
  EXPECT_FALSE(transport.globalFlag);
  SessionManager::Destroy();
  EXPECT_EQ(transport.stopped, 1);
}

TEST_F(SessionManagerTest, HooksGoInInTheirOrderAndNineAreReleased) {
  // The Part's order, which the session classes' list also keeps.
  const uint32_t created[] = {0x53c84380u, 0xb67c1ca9u, 0x016f95c4u, 0x1105db87u, 0x53e848a7u,
                              0x84a9f07au, 0x90fa4543u, 0x0341460fu, 0x59b56a54u, 0x2f1fbf26u,
                              0xaff45026u, 0xe5788a6cu, 0x98932e95u, 0xf1dd24ddu};
  const uint32_t released[] = {0xe5788a6cu, 0xaff45026u, 0x1105db87u, 0x53e848a7u, 0x84a9f07au,
                               0x90fa4543u, 0x016f95c4u, 0x53c84380u, 0xb67c1ca9u};
  EXPECT_TRUE(std::equal(std::begin(created), std::end(created), std::begin(SessionManager::kCreateHooks)));
  EXPECT_TRUE(std::equal(std::begin(released), std::end(released), std::begin(SessionManager::kReleasedHooks)));
  EXPECT_EQ(SessionManager::kGlobalFunctions[5], SessionManager::kGlobalFunctions[12]);  // a second handler

  OwnScriptEnvironment own;
  const ScriptEnvironment& environment = own.environment;
  ASSERT_TRUE(SessionManager::CreateWith(&transport));
  for (uint32_t hash : created) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  SessionManager::Destroy();
  for (uint32_t hash : released) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  // The peer address goes with the registry's classes.
  EXPECT_EQ(environment.HandlerCount(0x0341460fu), 0);
  for (uint32_t hash : {0x59b56a54u, 0x2f1fbf26u, 0x98932e95u, 0xf1dd24ddu})
    EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  // The binders of the functions with thunks went in and went out again.
  for (uint32_t hash : {0xe3c6f0c8u, 0xa52ca30fu, 0x371d0c4eu})
    EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
}

TEST_F(SessionManagerTest, ScriptsNameMessagesInTheSessionsReasonTable) {
  int32_t count = 0;
  const net_script::FunctionThunkRow* rows = net_script::SessionFunctionThunks(&count);
  auto call = [&](uint32_t hash, ScriptValue argument) {
    for (int32_t i = 0; i < count; ++i) {
      if (rows[i].hash != hash) continue;
      platform::ScriptVm vm;
      ScriptValue result;
      return rows[i].thunk(&vm, nullptr, 1, &argument, &result);
    }
    ADD_FAILURE() << std::hex << hash;
    return true;
  };
  constexpr uint32_t kRegister = 0x77d05680u, kUnregister = 0x65f289f3u;
  EXPECT_FALSE(call(kRegister, ScriptValue::FromString("chat")));  // no session: nothing to name
  ASSERT_TRUE(SessionManager::CreateWith(&transport));
  const ReasonNameTable& names = SessionManager::GetConnectionManager()->ReasonNames();
  const int32_t before = names.Count();
  EXPECT_FALSE(call(kRegister, ScriptValue::FromString("chat")));
  EXPECT_FALSE(call(kRegister, ScriptValue::FromString("chat")));  // once only
  ASSERT_EQ(names.Count(), before + 1);
  EXPECT_EQ(names.HashOfName("chat"), ReasonHash("chat"));
  call(kRegister, ScriptValue::FromInt(3));  // not a name: refused by the thunk
  EXPECT_EQ(names.Count(), before + 1);
  EXPECT_FALSE(call(kUnregister, ScriptValue::FromString("other")));
  EXPECT_EQ(names.Count(), before + 1);
  EXPECT_FALSE(call(kUnregister, ScriptValue::FromString("chat")));
  EXPECT_EQ(names.Count(), before);
}

// A second start while a session runs would leave the session's replicas
// and callbacks on a transport it then ignores: it is refused, said so, and
// the live session goes on as it was.
TEST_F(SessionManagerTest, ASecondStartWhileASessionRunsIsRefusedAndLeavesItAlone) {
  ASSERT_TRUE(SessionManager::CreateWith(&transport));
  SessionManager* live = SessionManager::Instance();
  const int32_t begin = FrameBeginCallbacks().Count();
  LogCapture log;
  EXPECT_FALSE(SessionManager::CreateWith(&secondTransport));
  EXPECT_FALSE(SessionManager::Create());
  EXPECT_EQ(log.Count(), 2u);
  EXPECT_TRUE(log.Contains("a session manager is up already"));
  EXPECT_EQ(SessionManager::Instance(), live);
  EXPECT_EQ(transport.listener, &live->Connections());
  EXPECT_EQ(CurrentHostReplicaProvider(), transport.hostProvider);
  EXPECT_EQ(secondTransport.listener, nullptr);
  EXPECT_EQ(secondTransport.hostProvider, nullptr);
  EXPECT_FALSE(secondTransport.globalFlag);
  EXPECT_EQ(FrameBeginCallbacks().Count(), begin);

  // Once it is destroyed the next start is the new transport's.
  SessionManager::Destroy();
  EXPECT_EQ(transport.stopped, 1);
  ASSERT_TRUE(SessionManager::CreateWith(&secondTransport));
  EXPECT_EQ(secondTransport.listener, &SessionManager::Instance()->Connections());
  EXPECT_EQ(transport.listener, nullptr);
}

TEST(HostReplicaProviderTest, ANewProviderReplacesTheCurrentOneAndDestroyClearsOnlyItsOwn) {
  FakeSessionTransport transport;
  QueryOnly a, b;
  OutOfBandSource* first = &a;
  OutOfBandSource* second = &b;
  HostReplicaProvider* one = CreateHostReplicaProvider(&transport, &first);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Current(), &a);
  HostReplicaProvider* two = CreateHostReplicaProvider(&transport, &second);  // the first is deleted
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(CurrentHostReplicaProvider(), two);
  EXPECT_EQ(transport.hostProvider, two);
  EXPECT_EQ(two->Current(), &b);
  HostReplicaProvider* none = nullptr;
  DestroyHostReplicaProvider(&transport, &none);  // nothing for null
  EXPECT_EQ(transport.hostProvider, two);
  DestroyHostReplicaProvider(&transport, &two);
  EXPECT_EQ(two, nullptr);
  EXPECT_EQ(CurrentHostReplicaProvider(), nullptr);
  EXPECT_EQ(transport.hostProvider, nullptr);
  HostReplicaProvider overNothing(nullptr);
  EXPECT_EQ(overNothing.Current(), nullptr);
}

}  // namespace
}  // namespace engine
