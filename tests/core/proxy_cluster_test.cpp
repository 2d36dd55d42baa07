/*
 * Members are handed to a ProxyClusterJob, whose Update groups those that lie close together into
 * clusters and gives up to maxClusters of them a moving proxy object made by a spawner. Adding and
 * removing only queue a change, so the tests call Update, Run or a whole frame before they look at
 * clusters and proxies. A cluster's proxyIndex points into the job's proxies, with -1 for none.
 * The later tests cover the proxy's descriptor and component, then the same job reached through
 * its script class. Listener source, member handles, class handles and frame settings are shared
 * state that tests put back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "core/bootstrap/bootstrap_classes.h"
#include "core/bootstrap/cluster_proxy.h"
#include "core/bootstrap/proxy_cluster_job.h"
#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "engine/log.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/reflection/class_desc.h"
#include "core/objects/object_part.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "entity_test_support.h"
#include "motion_test_support.h"
#include "script/jobbindings/native_class.h"

namespace engine {
namespace {

constexpr float kTolerance = 1e-4f;

// An object with a transform holder whose entity stands at `at`.
CompositeObject* NewHolderObject(const Float3& at, const char* name) {
  // The order matters: the entity must exist before it can be placed, and the holder joins `parts`
  // once it is complete. The caller owns the returned object.
  auto* object = new CompositeObject();
  auto* holder = new TransformHolder();
  holder->SetOwner(object);
  holder->component.CreateEntity(name);
  holder->GetEntity()->SetWorldMatrix(Matrix4::Translation(at));
  holder->GetEntity()->UpdateTransform();
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &holder);
  return object;
}

// Proxy objects: a holder and a cluster proxy component.
struct TestSpawner : ProxySpawner {
  // Set to false, the spawner returns an object with no ClusterProxyComponent, which the job
  // cannot use as a proxy.
  bool withComponent = true;
  // Counts calls to SpawnProxy, including those that give an unusable object.
  int32_t made = 0;
  CompositeObject* SpawnProxy() override {
    ++made;
    CompositeObject* object = NewHolderObject({0, 0, 0}, "proxy");
    if (withComponent) {
      auto* proxy = ClusterProxyComponent::Create();
      proxy->SetOwner(object);
      proxy->Attach();
      object->parts.Grow(ElementWordOf<RefHolderBase*>(), &proxy);
    }
    return object;
  }
};

// Sets up one job with a script-held spawner and keeps the C++ objects behind the members alive
// for the whole test, since the script references the tests hold do not own them.
class ProxyClusterTest : public EntityWorldsTest, public MotionScriptFixture {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    holderClass_ = vm.CreateClass("TransformHolderRef");
    RegisterTransformHolderRefClass(holderClass_.Get());
    spawnerClass_ = vm.CreateClass("Spawner");
    // Objects of this class need room for a ScriptNativePart, because Install below ties the C++
    // spawner to the script object through it.
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    spawnerClass_->SetCallbacks(&partSize, nullptr, nullptr);
    spawnerObject = New(spawnerClass_);
    // The script object holds the spawner once it is installed; this pointer stays for reading
    // `made` and switching `withComponent`, and the fixture never deletes it.
    spawner = new TestSpawner();
    CountedNativeHolder<ProxySpawner>::Install(spawnerObject.Get(), spawner);
    job = std::make_unique<ProxyClusterJob>();
    job->spawner = spawnerObject;
    // Common starting values: members up to 2 apart can share a cluster, and there are more
    // proxies and places than most tests use. Tests change single values from here.
    job->clusterRadius = 2.0f;
    job->nearDistance = 1.0f;
    job->maxClusters = 4;
    job->maxMembers = 100;
  }
  void TearDown() override {
    // The job goes first because it refers to both the spawner and the members, so nothing of it
    // is left when the members are deleted. The handler is unregistered while the script
    // environment is still up, before the base class tears down.
    job.reset();
    spawnerObject.Reset();
    for (CompositeObject* o : members_) delete o;
    UnregisterTransformHolderRefHandler(&environment);
    EntityWorldsTest::TearDown();
  }
  // A member at `at`: its holder's script object.
  ScriptRef Member(const Float3& at) {
    // `members_` owns the object until TearDown. Dropping the returned reference therefore does
    // not destroy the entity that the job follows.
    CompositeObject* object = NewHolderObject(at, "member");
    members_.push_back(object);
    ScriptRef out;
    NewTransformHolderObject(ObjectTransformHolder(object), &out);
    return out;
  }
  // A clusterer made through its script class, with the test's spawner.
  ScriptRef ScriptClusterer() {
    // Sets the spawner alone; limits and distances are left to the caller. Registering the class
    // also fills ProxyClustererClassHandle(), which a test using this must release at its end.
    ClassRef cls = vm.CreateClass("ProxyClusterer");
    RegisterProxyClustererClass(cls.Get());
    ScriptRef self = New(cls);
    if (ProxyClusterJob* native = ResolveProxyClusterer(self)) native->spawner = spawnerObject;
    return self;
  }
  // Counts members already placed in clusters. Those still in `pending` are left out until an
  // Update takes them in.
  int32_t MemberCount() const {
    int32_t n = 0;
    for (const auto& c : job->clusters) n += static_cast<int32_t>(c.members.size());
    return n;
  }

  ScriptRef spawnerObject;
  TestSpawner* spawner = nullptr;
  std::unique_ptr<ProxyClusterJob> job;

 private:
  ClassRef spawnerClass_;
  ClassRef holderClass_;
  std::vector<CompositeObject*> members_;
};

TEST_F(ProxyClusterTest, NearMembersFormOneClusterWhoseProxyStartsAtItsCentre) {
  ScriptRef a = Member({0, 0, 0});
  ScriptRef b = Member({1, 0, 0});
  // The first two are 1 apart, inside the radius of 2, while this one is 9 from its nearest
  // neighbour. That gives two clusters, the first centred at (0 + 1) / 2 = 0.5.
  ScriptRef far = Member({10, 0, 0});
  job->AddMember(a);
  job->AddMember(b);
  job->AddMember(far);
  job->Update(0.1f);
  ASSERT_EQ(job->clusters.size(), 2u);
  EXPECT_EQ(job->clusters[0].members.size(), 2u) << "within the radius in one frame: one cluster";
  EXPECT_NEAR(job->clusters[0].centre.x, 0.5f, kTolerance);
  ASSERT_EQ(job->proxies.size(), 2u);
  ClusterProxyComponent* near = job->proxies[job->clusters[0].proxyIndex].component;
  EXPECT_NEAR(near->position.x, 0.5f, kTolerance) << "a new proxy starts at its target";
  // Masked, because a component carries other bits as well: a newly created one has flags 8.
  EXPECT_EQ(near->flags & 0x3, 0x3);
  EXPECT_EQ(job->clusterRadiusSq, 4.0f);

  // The radius is squared as read: a smaller one splits the pair at the
  // next run.
  job->clusterRadius = 0.1f;
  // The pair is 1 apart, now more than the radius of 0.1, so members already clustered are split
  // again: two clusters become three. The squared radius is 0.1 x 0.1 = 0.01.
  job->Update(0.1f);
  EXPECT_FLOAT_EQ(job->clusterRadiusSq, 0.01f);
  EXPECT_EQ(job->clusters.size(), 3u);
  job->nearDistance = 3.0f;
  job->Update(0.1f);
  EXPECT_EQ(job->nearDistanceSq, 9.0f);
}

TEST_F(ProxyClusterTest, RemoveAndAddCancelOutAndDeadMembersArePruned) {
  ScriptRef a = Member({0, 0, 0});
  ScriptRef b = Member({5, 0, 0});
  job->AddMember(a);
  job->AddMember(b);
  job->Update(0.1f);
  ASSERT_EQ(MemberCount(), 2);
  // Both calls come before the next Update, so they meet in the queue. With an Update between them
  // the member would leave and join anew.
  job->RemoveMember(a);
  job->AddMember(a);
  job->Update(0.1f);
  EXPECT_EQ(MemberCount(), 2) << "the removal is cancelled";
  job->RemoveMember(b);
  job->Update(0.1f);
  EXPECT_EQ(MemberCount(), 1);
  EXPECT_EQ(job->clusters.size(), 1u);
  job->AddMember(ScriptRef());
  job->Update(0.1f);
  EXPECT_EQ(MemberCount(), 1) << "null is ignored";
}

TEST_F(ProxyClusterTest, ProxiesGoToTheNearestClustersAndReleasedOnesKeepTheirPlace) {
  ScriptRef near = Member({1, 0, 0});
  ScriptRef far = Member({20, 0, 0});
  job->maxClusters = 1;
  job->AddMember(near);
  job->AddMember(far);
  job->Update(0.1f);
  ASSERT_EQ(job->proxies.size(), 1u);
  EXPECT_EQ(job->clusters[0].proxyIndex, 0);
  EXPECT_EQ(job->clusters[1].proxyIndex, -1) << "beyond maxClusters: no proxy";

  // The near member goes: the proxy is released and taken by the far cluster,
  // keeping its old position and moving from there.
  job->RemoveMember(near);
  // A step of zero time separates taking over a proxy from moving it: the target is already 20
  // while the position is still 1.
  job->Update(0.0f);
  ASSERT_EQ(job->clusters.size(), 1u);
  ClusterProxyComponent* proxy = job->proxies[0].component;
  EXPECT_EQ(job->clusters[0].proxyIndex, 0);
  EXPECT_NEAR(proxy->position.x, 1.0f, kTolerance);
  EXPECT_NEAR(proxy->target.x, 20.0f, kTolerance);
  // A run is an update over the frame time, on the main thread.
  EXPECT_EQ(job->queueWord, 1u);
  // Run takes its step from the global FrameDeltaTime, so the value is saved and put back. One
  // second at ProxyDefaultSpeed moves the proxy by just that amount, since it does not reach the
  // target 19 away.
  const float savedDelta = FrameDeltaTime;
  FrameDeltaTime = 1.0f;
  job->Run();
  FrameDeltaTime = savedDelta;
  EXPECT_NEAR(proxy->position.x, 1.0f + ProxyDefaultSpeed, kTolerance) << "not clamped: default speed";

  // maxClusters 0: every proxy is released and none is made.
  job->maxClusters = 0;
  job->Update(0.1f);
  // The entry stays in `proxies` with both flags cleared, so a released proxy is kept rather than
  // destroyed.
  EXPECT_EQ(proxy->flags & (ClusterProxyComponent::ActiveFlag | ClusterProxyComponent::ReleasedFlag), 0);
  EXPECT_EQ(job->proxies.size(), 1u);
  // A Clear hands the proxy's object back to activation and keeps it alive.
  CompositeObject* object = job->proxies[0].object;
  GetFrameScheduler().AddReady(object, false);
  job->Clear();
  EXPECT_TRUE(job->proxies.empty());
  EXPECT_TRUE(job->clusters.empty());
  EXPECT_NE(object->activationState & CompositeObject::ActivatedFlag, 0u);
  EXPECT_EQ(proxy->Owner(), object) << "the proxy component lives on with its object";
  EXPECT_EQ(proxy->flags & ClusterProxyComponent::ReleasedFlag, 0) << "no release is posted";
  // New members get new proxies from the spawner.
  const int32_t made = spawner->made;
  job->maxClusters = 1;
  job->AddMember(far);
  job->Update(0.1f);
  EXPECT_EQ(spawner->made, made + 1);
}

TEST_F(ProxyClusterTest, TheClusterNearestTheListenerGetsTheProxy) {
  ScriptRef west = Member({-20, 0, 0});
  ScriptRef east = Member({20, 0, 0});
  job->maxClusters = 1;
  job->AddMember(west);
  job->AddMember(east);
  // Seen from the origin both members are 20 away, a tie. From x = 25 the east one is 5 away and
  // the west one 45, so east wins although west was added first.
  SetProxyListenerSource([](Float3* out) {
    *out = {25, 0, 0};
    return true;
  });
  job->Update(0.1f);
  // Put back before the ASSERT, which can leave the test early and would let the source reach
  // later tests.
  SetProxyListenerSource(nullptr);
  ASSERT_EQ(job->proxies.size(), 1u);
  EXPECT_NEAR(job->proxies[0].component->target.x, 20.0f, kTolerance);
}

TEST_F(ProxyClusterTest, WithoutAUsableSpawnerNoProxyIsMadeAndTheRunEnds) {
  ScriptRef a = Member({0, 0, 0});
  job->AddMember(a);
  // First an object without the component, then no spawner at all: both must leave `proxies`
  // empty, and the first must not make the job ask again within the same run.
  spawner->withComponent = false;
  job->Update(0.1f);
  EXPECT_TRUE(job->proxies.empty());
  EXPECT_EQ(spawner->made, 1) << "one try per run, no endless loop";
  job->spawner.Reset();
  job->Update(0.1f);
  EXPECT_TRUE(job->proxies.empty());
  EXPECT_EQ(job->clusters[0].proxyIndex, -1);
}

TEST_F(ProxyClusterTest, ActivationAndReleaseAreQueuedOnTheProxyScript) {
  // The two member handles are process-wide, so the end of the test sets them back to
  // InvalidMemberHandle.
  ProxyActivatedMember() = 0x51u;
  ProxyReleasedMember() = 0x52u;
  ScriptRef a = Member({0, 0, 0});
  job->AddMember(a);
  job->Update(0.1f);
  ClusterProxyComponent* proxy = job->proxies[0].component;
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0) << "no script object: nothing queued";
  ClassRef behaviour = vm.CreateClass("Behaviour");
  ScriptRef script = New(behaviour);
  *proxy->GetScriptRef() = script;
  // The script was attached after the proxy's activation, which therefore queued nothing. The
  // removal is the one event left to count.
  job->RemoveMember(a);
  job->Update(0.1f);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 1) << "the release";
  // The queued release is delivered while the handles are still set; they are reset afterwards.
  vm.EventQueue().Pump();
  ProxyActivatedMember() = InvalidMemberHandle;
  ProxyReleasedMember() = InvalidMemberHandle;
  proxy->GetScriptRef()->Reset();
}

TEST_F(ProxyClusterTest, DescriptorBinaryIsOneVersionTagAndPositionWaitsForActivation) {
  ClusterProxyDescriptor written;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  written.WriteBinary(writer);
  // Copied out of the stream so that the same bytes can be read twice, once as written and once
  // altered.
  std::vector<uint8_t> bytes(out.Data(), out.Data() + out.ByteSize());
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ClusterProxyDescriptor read;
    EXPECT_TRUE(read.ReadBinary(reader));
  }
  // Flipping the lowest bit turns the version tag from 0 into another value, which ReadBinary must
  // refuse.
  bytes[0] ^= 1;
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ClusterProxyDescriptor read;
    EXPECT_FALSE(read.ReadBinary(reader)) << "a tag other than 0";
  }

  // The descriptor's key is there before the type is registered: it goes
  // under the module type key when it is first asked for.
  const TypeKey* key = written.DefaultTypeKey();
  ASSERT_TRUE(key != nullptr && key->IsSet());
  EXPECT_TRUE(key->HasTypeIndex(GetModuleTypeKey()->TypeIndex()));

  // The component type in the module class descriptor, once, with its key.
  RegisterClusterProxyType();
  const PropertyDesc* type = GetModuleClassDesc()->FindProperty(written.GetTypeName());
  ASSERT_NE(type, nullptr);
  // A second registration must find the type already there: the same PropertyDesc pointer comes
  // back instead of a new entry.
  RegisterClusterProxyType();
  EXPECT_EQ(GetModuleClassDesc()->FindProperty(written.GetTypeName()), type);
  EXPECT_TRUE(GetClusterProxyTypeKey()->IsSet());
  EXPECT_TRUE(written.IsTypeNamed("ComponentDescriptor"));
  EXPECT_FALSE(written.IsTypeNamed("NamedDescriptor"));

  MessageHandlerTable table;
  ClusterProxyComponent::RegisterHandlers(&table);
  ClusterProxyComponent::RegisterHandlers(&table);
  int32_t count = 0;
  table.Handlers(ClusterProxyComponent::AttachMessageKind(), &count);
  EXPECT_EQ(count, 1) << "registered twice, in once";

  CompositeObject* object = NewHolderObject({0, 0, 0}, "proxy");
  auto* proxy = ClusterProxyComponent::Create();
  proxy->SetOwner(object);
  // AttachHandler is given the object alone, so the component has to be among its parts, with its
  // owner set, before the call.
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &proxy);
  EXPECT_EQ(proxy->flags, 8);
  EXPECT_TRUE(ClusterProxyComponent::AttachHandler(object, nullptr));
  ASSERT_NE(proxy->GetEntity(), nullptr);
  proxy->position = {3, 0, 0};
  proxy->ApplyPosition();
  EXPECT_EQ(proxy->GetEntity()->WorldMatrix().GetTranslation().x, 0.0f) << "flags 8: never activated";
  // Added with |= to keep the starting 8. Until this bit is set ApplyPosition leaves the entity at
  // 0; with it the entity moves to 3.
  proxy->flags |= ClusterProxyComponent::ActiveFlag;
  proxy->ApplyPosition();
  EXPECT_EQ(proxy->GetEntity()->WorldMatrix().GetTranslation().x, 3.0f);
  // No job or fixture knows this object, so the test deletes it itself.
  delete object;
}

TEST_F(ProxyClusterTest, DescriptorDocumentsThatHoldItClearTheDocumentFailureFlag) {
  // The descriptor has no fields: a document holding it is read in full,
  // so a failure left by an earlier field does not stop the enclosing
  // record; an absent or null value leaves the flag to its reader.
  const MemberDocument null;
  const MemberDocument object = MemberDocument::NewObject();
  struct Case {
    const char* what;
    const MemberDocument* member;  // else the node form
    bool cleared;
  } cases[] = {
      {"a table node", nullptr, true},
      {"an object member", &object, true},
      {"a null member", &null, false},
  };
  for (const Case& c : cases) {
    ClusterProxyDescriptor read;
    // Raised before each read, so a false flag afterwards can come from the reader alone.
    DocumentFailureFlag() = true;
    if (c.member != nullptr) {
      read.ReadMember(c.member);
    } else {
      DocumentTable table;
      read.ReadNode(table.ToNode());
    }
    EXPECT_EQ(DocumentFailureFlag(), !c.cleared) << c.what;
  }
  ClusterProxyDescriptor read;
  DocumentFailureFlag() = true;
  // A null pointer stands for an absent member, unlike the row above whose member exists and holds
  // null. Both leave the flag raised.
  read.ReadMember(nullptr);
  EXPECT_TRUE(DocumentFailureFlag()) << "an absent member";
  // The flag is shared by all document reads, so it must not stay raised for later tests.
  DocumentFailureFlag() = false;
}

TEST_F(ProxyClusterTest, ClustererClassReachesTheJob) {
  ClassRef cls = vm.CreateClass("ProxyClusterer");
  RegisterProxyClustererClass(cls.Get());
  ScriptRef self = New(cls);
  ProxyClusterJob* native = ResolveProxyClusterer(self);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->referenceCount, 1);
  // Script fields are reached by name hash. An unset spawner still has the object tag, so a script
  // sees a null object and not a value of another type.
  ScriptValue unset = Get(self.Get(), 0xe280517eu);
  EXPECT_TRUE(unset.Is(ScriptValueTag::Object)) << "tag 5";
  EXPECT_EQ(unset.AsObject(), nullptr) << "an unset spawner reads as a null object";
  Set(self.Get(), 0x1a11aabcu, ScriptValue::FromInt(-3));
  EXPECT_EQ(native->maxClusters, -3) << "no range check";
  Set(self.Get(), 0x772e7e6eu, ScriptValue::FromFloat(2.5f));
  EXPECT_EQ(native->clusterRadius, 2.5f);
  // The speeds and distances go into the proxies' steps: an infinite near
  // speed made a proxy's position infinite, and NaN from its next step on.
  native->nearSpeed = 4.0f;
  native->nearDistance = 1.5f;
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    // Each refused write reports one error, so three fields add 3 per round, and speed, distance
    // and radius keep 4, 1.5 and 2.5.
    const int32_t errors = vm.ErrorCount();
    for (const uint32_t field : {0xe35a71eeu, 0x4833f62cu, 0x772e7e6eu}) {
      Set(self.Get(), field, ScriptValue::FromFloat(bad));
    }
    EXPECT_EQ(vm.ErrorCount(), errors + 3) << bad;
    EXPECT_EQ(native->nearSpeed, 4.0f) << bad;
    EXPECT_EQ(native->nearDistance, 1.5f) << bad;
    EXPECT_EQ(native->clusterRadius, 2.5f) << bad;
  }
  ScriptRef a = Member({0, 0, 0});
  // The first call queues the member in `pending`, as AddMember does; the second empties the
  // queue. No Update runs in between, so no cluster is involved.
  Call(self.Get(), 0x97e85999u, {ScriptValue::FromObject(a.Get())});
  EXPECT_EQ(native->pending.size(), 1u);
  Call(self.Get(), 0xd5be11b2u);
  EXPECT_TRUE(native->pending.empty());
  ProxyClustererClassHandle().ref.Release();

  ClassRef behaviour = vm.CreateClass("ProxyBehaviour");
  RegisterProxyBehaviourClass(behaviour.Get());
  EXPECT_NE(ProxyActivatedMember(), InvalidMemberHandle);
  // Undoes the registration above: the member handle becomes invalid again and the class handle is
  // unset, so nothing keeps pointing at a class of this test's VM.
  ReleaseBootstrapClasses(&environment);
  EXPECT_EQ(ProxyActivatedMember(), InvalidMemberHandle);
  EXPECT_FALSE(ProxyBehaviourClassHandle().IsSet());
}

// The largest finite near speed a script may set: a step over a long frame
// went past the float range, and the proxy's entity with it.
TEST_F(ProxyClusterTest, AHugeScriptSpeedLandsTheProxyOnItsTarget) {
  ScriptRef self = ScriptClusterer();
  ProxyClusterJob* native = ResolveProxyClusterer(self);
  ASSERT_NE(native, nullptr);
  Set(self.Get(), 0x1a11aabcu, ScriptValue::FromInt(1));
  Set(self.Get(), 0x772e7e6eu, ScriptValue::FromFloat(2.0f));
  // A near distance this large keeps the far-off second member within it, so the near speed is the
  // one that applies.
  Set(self.Get(), 0x4833f62cu, ScriptValue::FromFloat(1e30f));
  Set(self.Get(), 0xe35a71eeu, ScriptValue::FromFloat(std::numeric_limits<float>::max()));
  ScriptRef a = Member({0, 0, 0});
  native->AddMember(a);
  // The first run places the new proxy at its target, 0. It takes a second member to make it
  // travel.
  native->Update(0.1f);
  ASSERT_EQ(native->proxies.size(), 1u);
  ClusterProxyComponent* proxy = native->proxies[0].component;
  // The member goes, another far off takes the proxy: it moves from the old place.
  ScriptRef b = Member({-50, 0, 0});
  native->RemoveMember(a);
  native->AddMember(b);
  // The largest float times 4 seconds is about 1.4e39, beyond the float limit of about 3.4e38. The
  // step has to end at the target, -50, instead of becoming infinite.
  native->Update(4.0f);
  EXPECT_TRUE(IsFinite(proxy->position));
  EXPECT_NEAR(proxy->position.x, -50.0f, kTolerance);
  self.Reset();
  ProxyClustererClassHandle().ref.Release();
}

// A clusterer that a script made is one of the frame's job nodes: every
// frame runs it once, after the entity worlds.
TEST_F(ProxyClusterTest, AScriptMadeClustererRunsOncePerFrame) {
  ScriptRef self = ScriptClusterer();
  ProxyClusterJob* native = ResolveProxyClusterer(self);
  ASSERT_NE(native, nullptr);
  native->clusterRadius = 2.0f;
  native->nearDistance = 1.0f;
  native->maxClusters = 4;
  native->maxMembers = 100;
  job.reset();  // only the script's clusterer runs

  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  StopJobSystem();
  JobWorkerThreads.SetValue(1);
  MaxFrameRate.SetValue(0.0f);
  // A fixed frame time makes the steps exact whatever the real clock does.
  SetFixedFrameTime(0.1f);
  ASSERT_TRUE(StartJobSystem());
  // Made by hand and not through Member, because it is deleted at the end of this test, after the
  // job system has stopped.
  CompositeObject* followed = NewHolderObject({0, 0, 0}, "member");
  ScriptRef member;
  NewTransformHolderObject(ObjectTransformHolder(followed), &member);
  Call(self.Get(), 0x97e85999u, {ScriptValue::FromObject(member.Get())});
  TickFrame();
  ASSERT_EQ(native->clusters.size(), 1u) << "the frame ran the clusterer";
  ASSERT_EQ(native->proxies.size(), 1u);
  EXPECT_EQ(native->proxies[0].component->position.x, 0.0f) << "a new proxy starts at its target";

  // The member moves 1 m: each run steps the proxy 5 m/s x 0.1 s towards it.
  Entity* entity = ObjectTransformHolder(followed)->GetEntity();
  entity->SetWorldMatrix(Matrix4::Translation({1, 0, 0}));
  entity->UpdateTransform();
  // From 0 the proxy goes to 0.5 and then 1.0, where it lands on the target. If a frame ran the
  // job twice, the first check would already read 1.0.
  for (float expected : {0.5f, 1.0f}) {
    TickFrame();
    EXPECT_NEAR(native->proxies[0].component->position.x, expected, kTolerance) << "one run per frame";
  }
  // Stopped before anything is released, so no frame can reach the clusterer or the followed
  // object. The references go next, then the object, then the class handle.
  StopJobSystem();
  SetFixedFrameTime(0.0f);
  JobWorkerThreads.SetValue(0);
  SetLogLevelLimit(logLimit);
  self.Reset();
  member.Reset();
  delete followed;
  ProxyClustererClassHandle().ref.Release();
}

}  // namespace
}  // namespace engine
