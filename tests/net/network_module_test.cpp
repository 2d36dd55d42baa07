/*
 * Starts and stops the replication module inside a script environment and checks what stands in
 * between: the session manager, the class registry, the frame job node and the two global
 * functions that bind and clear its target. A bind call passes a replica's script object, and the
 * replica's link becomes the node's target; running the node then runs that link. The module is
 * process-wide state, so it is shut down after each test, by the test itself or by the fixture's
 * destructor.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/jobs/job_node.h"
#include "engine/array.h"
#include "net/replication/replication_module.h"
#include "net/session/class_registry.h"
#include "net/session/path_text.h"
#include "net/session/session_job.h"
#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

// Counts its runs, so a test with several links can tell which of them the node reached.
struct Link : SessionFrameTarget {
  void RunFrame() override { ++runs; }
  int32_t runs = 0;
};

struct Replica : ReplicaScriptSide {
  SessionFrameTarget* FrameLink() override { return &link; }
  Link link;
};

// Takes the place of SessionManager::Init and fails at once, with nothing started.
bool FailingSessionStart() { return false; }

bool OnFrameList(const JobNode* node) {
  const EngineArray& frame = GetFrameJobNodes();
  for (int32_t i = 0; i < frame.count; ++i)
    if (static_cast<JobNode* const*>(frame.items)[i] == node) return true;
  return false;
}

class NetworkModuleTest : public testing_support::ScriptFixture {
 protected:
  // Runs after a fatal ASSERT has ended a test early as well, and a second time for tests that
  // shut the module down themselves.
  ~NetworkModuleTest() override {
    ReplicationModule::Shutdown(nullptr);
    environment_.Unregister(kSessionJobHandlerA);
    environment_.Unregister(kSessionJobHandlerB);
  }
  // A replica-class object whose native pointer is the replica.
  ScriptRef ReplicaObject(Replica* replica) {
    if (!replicaClass_) replicaClass_ = Class("ReplicaClass");
    const ScriptSizeCallable size = [] { return size_t{16}; };
    replicaClass_->SetCallbacks(&size, nullptr, nullptr);
    ScriptRef object = Object(replicaClass_);
    // The replicas are locals of the test, so the object must not destroy them. The cast makes the
    // stored address that of the ReplicaScriptSide base.
    EXPECT_TRUE(object->InstallNativePart(&kNoDestroy, static_cast<ReplicaScriptSide*>(replica)));
    return object;
  }
  // True when the global function exists and its thunk reports no error; a thunk returns true on
  // failure. The argument sits in argv even when argc is 0, so argc alone says how many there are.
  bool Call(uint32_t hash, ScriptObject* argument, int32_t argc) {
    const platform::VmMemberInfo member = vm_.FindMember(vm_.GlobalScope(), hash);
    if (member.thunk == nullptr) return false;
    ScriptValue argv[1] = {ScriptValue::FromObject(argument)};
    ScriptValue result;
    return !member.thunk(&vm_, nullptr, argc, argv, &result);
  }
  ClassRef replicaClass_;
};

TEST_F(NetworkModuleTest, AFailingSessionManagerLeavesNoNodeAndNoBinder) {
  EXPECT_FALSE(ReplicationModule::InitWith(&FailingSessionStart));
  EXPECT_EQ(SessionJobModule::Job(), nullptr);
  EXPECT_EQ(environment_.HandlerCount(kSessionJobHandlerA), 0);
  EXPECT_EQ(environment_.HandlerCount(kSessionJobHandlerB), 0);
  EXPECT_FALSE(SessionManager::IsUp());
  EXPECT_EQ(GetNetClassRegistry(), nullptr);
}

TEST_F(NetworkModuleTest, TheClassRegistryHearsTheClassesBuiltWhileItIsUp) {
  ASSERT_TRUE(ReplicationModule::InitWith(&SessionManager::Init));
  NetClassRegistry* registry = GetNetClassRegistry();
  ASSERT_NE(registry, nullptr);
  const ScriptEnvironmentHandler loader = [](ScriptClass* c) {
    platform::LayoutOf(c)->AddAttribute(net_attributes::PeerClass);
  };
  // The loader runs when the class is built, so it has to be registered first; the attribute it
  // adds makes the registry count a pending peer.
  environment_.Register(NameHash("NetPeerThing"), &loader);
  environment_.BuildClass("NetPeerThing");
  EXPECT_EQ(registry->PendingPeerCount(), 1);
  ReplicationModule::Shutdown(nullptr);
  EXPECT_EQ(GetNetClassRegistry(), nullptr);
  environment_.Unregister(NameHash("NetPeerThing"));
}

TEST_F(NetworkModuleTest, TheFrameNodeDrivesTheLinkThatScriptsBind) {
  ASSERT_TRUE(ReplicationModule::InitWith(&SessionManager::Init));
  EXPECT_TRUE(SessionManager::IsUp());
  SessionFrameJob* node = SessionJobModule::Job();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->queueWord, 1u);
  // The node exists but is not among the frame jobs, so the test calls Run by hand.
  EXPECT_FALSE(OnFrameList(node));
  EXPECT_EQ(environment_.HandlerCount(kSessionJobHandlerA), 1);
  EXPECT_EQ(environment_.HandlerCount(kSessionJobHandlerB), 1);
  // Puts the handlers' functions into the global scope, where Call looks them up.
  environment_.BindGlobalFunctions();

  node->Run();  // unbound: nothing
  Replica first, second;
  ScriptRef a = ReplicaObject(&first);
  ScriptRef b = ReplicaObject(&second);
  ASSERT_TRUE(Call(kSessionJobHandlerA, a.Get(), 1));
  // The second bind replaces the first, so the run below reaches b's link alone.
  ASSERT_TRUE(Call(kSessionJobHandlerA, b.Get(), 1));
  node->Run();
  EXPECT_EQ(first.link.runs, 0);
  EXPECT_EQ(second.link.runs, 1);
  // A null or foreign object keeps the bound link.
  ScriptRef plain = Object(Class("Plain"));
  Call(kSessionJobHandlerA, nullptr, 1);
  Call(kSessionJobHandlerA, plain.Get(), 1);
  EXPECT_EQ(node->Target(), &second.link);
  // A wrong argument count is refused by the thunk.
  EXPECT_FALSE(Call(kSessionJobHandlerA, a.Get(), 0));
  // The refused call leaves an error on the VM, which must not carry over into the next calls.
  vm_.ClearError();
  EXPECT_EQ(node->Target(), &second.link);

  ASSERT_TRUE(Call(kSessionJobHandlerB, nullptr, 0));
  ASSERT_TRUE(Call(kSessionJobHandlerB, nullptr, 0));  // clearing an unbound node
  EXPECT_EQ(node->Target(), nullptr);

  // A replica's session part going with its link bound unbinds it; one
  // whose link is not the bound one leaves the node as it is.
  {
    auto bound = std::make_unique<SessionReplicaMember>();
    bound->link = std::make_unique<Link>();
    SessionReplicaMember other;
    other.link = std::make_unique<Link>();
    node->SetTarget(bound->link.get());
    bound.reset();
    EXPECT_EQ(node->Target(), nullptr);
    node->Run();
    // Bound before the block ends: `other` is destroyed there, and its link is not this one, so
    // the target has to survive.
    node->SetTarget(&second.link);
  }
  EXPECT_EQ(node->Target(), &second.link);
  node->ClearTarget();

  // After shutdown the binders are gone; functions bound before do nothing.
  ReplicationModule::Shutdown(nullptr);
  EXPECT_EQ(SessionJobModule::Job(), nullptr);
  EXPECT_FALSE(SessionManager::IsUp());
  EXPECT_EQ(environment_.HandlerCount(kSessionJobHandlerA), 0);
  // The functions are still found in the global scope and return without an error, though there is
  // no node left to bind.
  EXPECT_TRUE(Call(kSessionJobHandlerA, a.Get(), 1));
  EXPECT_TRUE(Call(kSessionJobHandlerB, nullptr, 0));
}

}  // namespace
}  // namespace engine
