#include <gtest/gtest.h>

#include "net/session/connection_manager.h"
#include "net/session/host_replica_provider.h"
#include "net/session/session_manager.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

class QueryOnly : public OutOfBandSource {
 public:
  bool WriteQuery(BitWriter*) override { return true; }
  bool WriteReply(BitWriter*, const NetEndpoint&) override { return true; }
};

class SessionManagerTest : public ::testing::Test {
 protected:
  ~SessionManagerTest() override { SessionManager::Shutdown(); }
  FakeSessionTransport transport;
};

TEST_F(SessionManagerTest, StartingTheNetworkHandsTheTransportAProviderThatFollowsTheHostReplica) {
  ASSERT_TRUE(SessionManager::InitWith(&transport));
  SessionManager* manager = SessionManager::Instance();
  ASSERT_NE(manager, nullptr);
  ConnectionManager& connections = manager->Connections();
  EXPECT_EQ(transport.listener, &connections);  // the status board reports to the manager
  EXPECT_EQ(connections.ReasonNames().Count(), 4);  // three from the start, one after the sub-inits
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
