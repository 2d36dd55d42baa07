/*
 * Starts and stops the timeline module inside a script environment, checks what it registers, and
 * then uses those parts as the engine and scripts would: the query flag hook, the tagging function
 * with the body filter, the frame task and the channel hub. The fixture makes its own environment
 * the current one, since the module registers with and removes from whichever is current. The
 * task, the hub and the flag hooks are reached through global functions, so what a test leaves
 * behind would be seen by the next one.
 */
#include <gtest/gtest.h>

#include "core/events/engine_hooks.h"
#include "core/jobs/job_node.h"
#include "core/jobs/replicated_job.h"
#include "engine/jobs/core_job.h"
#include "engine/query_flags.h"
#include "engine/script/script_environment.h"
#include "net/session/connection_manager.h"
#include "net/session/session_job.h"
#include "net/session/session_manager.h"
#include "script/jobbindings/native_class.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/message_header.h"
#include "script/bitstream/value_serializers.h"
#include "tests/net/session_test_support.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/timeline_body_filter.h"
#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_demo.h"
#include "world/timeline/timeline_flags.h"
#include "world/timeline/timeline_task.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"

namespace engine {
namespace {

// The module's classes, the hub functions and the tagging function.
const uint32_t kEarlyHooks[] = {0x5050b5afu, 0x2364f3acu};
// Kept apart from the early hooks because a failed class registration stops the init between the
// two: the early ones are then registered and these are not.
const uint32_t kControllerHooks[] = {0x01f578deu, 0xd216db0du, 0xe214952cu, 0xa594b008u};
const uint32_t kLateHooks[] = {0x2ab8d04cu, 0x92f1187fu, 0xb369ae45u, 0x2b4793ecu, 0x537e321fu, 0x7cba4f9bu,
                               0xa6e90ecfu, 0xd344ed15u};
// In this order: make the hub with its role flag set, make it with the flag clear, destroy the
// hub, and tag a native.
const uint32_t kFunctions[] = {0x3e09e294u, 0x110fa99du, 0x463acaafu, 0x2c318da7u};

class TimelineModule : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetScriptEnvironment(&environment); }
  void TearDown() override {
    // A test may have left no current environment. Shutdown could not remove the module's handlers
    // then, so the fixture's environment is put back first.
    SetScriptEnvironment(&environment);
    // A session a test started goes however the test ended, before the
    // transport it points at.
    SessionManager::Destroy();
    SnapshotTimelineModule::Shutdown(nullptr);
    // The switch outlives the test that sets it; left on, it would fail the next init.
    SnapshotTimelineModule::FailClassHooksForTest(false);
    SetScriptEnvironment(previous_);
  }
  int32_t Count(uint32_t hash) const { return environment.HandlerCount(hash); }

  // The environment points at the VM, so the VM is declared first and destroyed after it.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous_ = nullptr;
  testing_support::FakeSessionTransport sessionTransport;
};

// Runs init twice and shutdown once. Handler counts of exactly 1 show that the second init adds no
// duplicates, and counts of 0 afterwards show that one shutdown is enough.
TEST_F(TimelineModule, InitRegistersHooksJobsAndTheSerializerAndShutdownTakesThemDown) {
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  TimelineTask* firstTask = GetTimelineTask();
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  EXPECT_EQ(GetTimelineTask(), firstTask) << "a second init changes nothing";
  for (uint32_t hash : kEarlyHooks) EXPECT_EQ(Count(hash), 1) << std::hex << hash;
  for (uint32_t hash : kControllerHooks) EXPECT_EQ(Count(hash), 1) << std::hex << hash;
  for (uint32_t hash : kLateHooks) EXPECT_EQ(Count(hash), 1) << std::hex << hash;
  for (uint32_t hash : kFunctions) EXPECT_EQ(Count(hash), 1) << std::hex << hash;
  ASSERT_NE(SnapshotTimelineModule::ComponentJob(1), nullptr);
  ASSERT_NE(SnapshotTimelineModule::ComponentJob(2), nullptr);
  TimelineTask* task = GetTimelineTask();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->InstanceCount(), 1);
  EXPECT_EQ(task->Instance(0)->queueWord, 1u) << "the task runs on the main-thread queue";
  EXPECT_NE(FindValueSerializer(kTimelineStateBlobClassHash), nullptr);

  // A controller made during a frame is updated from the next run on, and
  // one that goes leaves the list at once.
  {
    DemoScriptHost host;
    TimelineController controller(&host);
    // A new controller waits outside the list until the task prepares its next frame, so the count
    // is still 0 here and the index is valid only after PrepareFrame.
    EXPECT_EQ(task->GetCount(), 0);
    task->PrepareFrame();
    EXPECT_EQ(task->IndexOf(&controller), 0);
  }
  EXPECT_EQ(task->GetCount(), 0);

  // The pointer is remembered so that the check after shutdown can tell the same job from a newly
  // made one.
  TimelineComponentJob* first = SnapshotTimelineModule::ComponentJob(1);
  SnapshotTimelineModule::Shutdown(nullptr);
  for (uint32_t hash : kControllerHooks) EXPECT_EQ(Count(hash), 0) << std::hex << hash;
  for (uint32_t hash : kLateHooks) EXPECT_EQ(Count(hash), 0) << std::hex << hash;
  EXPECT_EQ(Count(0x5050b5afu), 0);
  EXPECT_EQ(GetTimelineTask(), nullptr);
  EXPECT_EQ(SnapshotTimelineModule::ComponentJob(2), nullptr);
  EXPECT_EQ(SnapshotTimelineModule::ComponentJob(1), first) << "job 1 stays to the end of the process";
  for (uint32_t hash : {0x3e09e294u, 0x110fa99du, 0x463acaafu, 0x2c318da7u}) EXPECT_EQ(Count(hash), 0) << std::hex << hash;
  EXPECT_EQ(FindValueSerializer(kTimelineStateBlobClassHash), nullptr);
  DemoScriptHost host;
  // Built after the shutdown on purpose: both the constructor and the destructor have to cope with
  // there being no task.
  TimelineController late(&host);  // no task: nothing to join
}

// A failing init returns false but does not roll back: the early hooks and job 1 stay, and the
// later hooks and job 2 were never made. The shutdown in TearDown clears up this half-started
// state.
TEST_F(TimelineModule, FailedClassRegistrationFailsTheInitAfterTheEarlySteps) {
  SnapshotTimelineModule::FailClassHooksForTest(true);
  EXPECT_FALSE(SnapshotTimelineModule::Init(nullptr));
  for (uint32_t hash : kEarlyHooks) EXPECT_EQ(Count(hash), 1) << std::hex << hash;
  EXPECT_NE(SnapshotTimelineModule::ComponentJob(1), nullptr);
  for (uint32_t hash : kControllerHooks) EXPECT_EQ(Count(hash), 0) << std::hex << hash;
  EXPECT_EQ(Count(0x2ab8d04cu), 0);
  EXPECT_EQ(SnapshotTimelineModule::ComponentJob(2), nullptr);
}

TEST_F(TimelineModule, ShutdownWithoutAnEnvironmentStillDeletesTheJobs) {
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  // With no current environment there is nothing to unregister from, so the handlers stay at a
  // count of 1 while the task and job 2 are still deleted.
  SetScriptEnvironment(nullptr);
  SnapshotTimelineModule::Shutdown(nullptr);
  EXPECT_EQ(GetTimelineTask(), nullptr);
  EXPECT_EQ(SnapshotTimelineModule::ComponentJob(2), nullptr);
  for (uint32_t hash : kLateHooks) EXPECT_EQ(Count(hash), 1) << std::hex << hash;
  // What was left is removed by hand; the module has gone.
  SetScriptEnvironment(&environment);
  for (uint32_t hash : kLateHooks) environment.Unregister(hash);
  for (uint32_t hash : kControllerHooks) environment.Unregister(hash);
}

// Clearing the lowest set bit must leave nothing: 0x20 & 0x1f is 0, but 0x28 & 0x27 is 0x20, so
// two bits fail. Zero would pass that test and is ruled out separately.
bool IsOneBit(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

TEST_F(TimelineModule, TheQueryFlagHookMarksGridRecordsByName) {
  // The stop between the two starts matters: a hook added again without a check would appear in
  // the list twice, which the removals at the end would reveal.
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  SnapshotTimelineModule::Shutdown(nullptr);
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  QueryFlagRecord probe;
  const int32_t hooks = QueryFlagHookCount();
  RunQueryFlagHooks("crate", &probe);
  EXPECT_EQ(probe.flags, 0u) << "a name of neither pattern gets nothing";

  const uint32_t cover = CellGridProbes::GetProbeFlags(), surface = CellGridProbes::GetProbeFlagsB();
  // The tag bit is compared with the two grid bits because all three must differ; if two were
  // equal, a mark of one kind would be read as the other.
  const uint32_t tag = GetTimelineFlagBit();
  EXPECT_TRUE(IsOneBit(cover) && IsOneBit(surface) && IsOneBit(tag));
  EXPECT_NE(cover, surface);
  EXPECT_NE(cover, tag);
  EXPECT_NE(surface, tag);
  EXPECT_EQ(CellGridProbes::GetProbeFlags(), cover) << "taken once";
  EXPECT_EQ(GetTimelineFlagBit(), tag);
  EXPECT_EQ(SharedFlagBits() & (cover | surface | tag), 0u) << "later bits are new ones";

  // Patterns match anywhere in the name and by exact case: a name containing both gets both bits,
  // and one spelled with capitals gets none.
  struct Case {
    const char* name;
    uint64_t expected;
  } cases[] = {{"wall_gridsurface_2", surface},
               {"gridcover", cover},
               {"ledge_gridsurface_gridcover", uint64_t{surface} | cover},
               {"GridSurface", 0}};
  for (const Case& c : cases) {
    // Bit 40 is set beforehand to show that hooks add to the flags and keep what was there, even
    // above the 32 bits that the probe flags occupy.
    QueryFlagRecord record{uint64_t{1} << 40};
    RunQueryFlagHooks(c.name, &record);
    EXPECT_EQ(record.flags, (uint64_t{1} << 40) | c.expected) << c.name;
  }
  // Started twice, the module is in the list once; without it the same
  // name gets nothing.
  EXPECT_EQ(QueryFlagHookCount(), hooks);
  EXPECT_TRUE(RemoveQueryFlagHook(&SnapshotTimelineModule::AddQueryFlags));
  QueryFlagRecord after;
  RunQueryFlagHooks("gridcover", &after);
  EXPECT_EQ(after.flags, 0u);
  // The first removal took the only entry, so a second one finding nothing proves the module was
  // listed once.
  EXPECT_FALSE(RemoveQueryFlagHook(&SnapshotTimelineModule::AddQueryFlags));
  // Puts the hook back, so that the list is left as this test's init set it up.
  AddQueryFlagHook(&SnapshotTimelineModule::AddQueryFlags);
}

// A native type with a tag word, and one without.
struct TaggedNative {
  uint32_t tag = 0x10000000u;
};
// The natives in these tests are local variables, so a script object that goes must not delete
// them.
void NoDestroy(ScriptNativePart*) {}
// Converts the stored address straight to TaggedNative, so this table may only be installed with
// natives of that type.
uint32_t* TagOf(ScriptNativePart* part) { return &static_cast<TaggedNative*>(part->Pointer())->tag; }
constexpr ScriptHolderTable kTagged = {&NoDestroy, &TagOf};
// Leaves the tag function null. The native behind it has a tag word all the same, so the test can
// see that nothing wrote to it.
constexpr ScriptHolderTable kPlain = {&NoDestroy};

TEST_F(TimelineModule, TheTaggingFunctionMarksNativesThatTheBodyFilterThenAccepts) {
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  // Init registers the functions with the environment; binding them is what lets the VM find them
  // by hash below.
  environment.BindGlobalFunctions();
  ClassRef cls = vm.CreateClass("Tagged");
  const ScriptSizeCallable size = [] { return size_t{16}; };
  cls->SetCallbacks(&size, nullptr, nullptr);
  TaggedNative tagged, other, plainNative;
  auto make = [&](const ScriptHolderTable* holder, void* native) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), cls, &out);
    EXPECT_TRUE(out->InstallNativePart(holder, native));
    return out;
  };
  ScriptRef a = make(&kTagged, &tagged), b = make(&kTagged, &other), plain = make(&kPlain, &plainNative);
  ScriptValue result;
  ScriptValue arg;
  arg.SetObject(a.Get());
  // Taken before the first call, so that the calls with a plain native or no object can be shown
  // to raise no report, and the wrong argument count exactly one.
  const int32_t reports = vm.ReportCount();
  vm.InvokeByHash(nullptr, 0x2c318da7u, 1, &arg, &result);
  EXPECT_EQ(tagged.tag, 0x10000000u | GetTimelineFlagBit()) << "the bit is ORed in, the others kept";
  arg.SetObject(plain.Get());
  vm.InvokeByHash(nullptr, 0x2c318da7u, 1, &arg, &result);
  EXPECT_EQ(plainNative.tag, 0x10000000u) << "a native without a tag word is left alone";
  arg.Reset();
  vm.InvokeByHash(nullptr, 0x2c318da7u, 1, &arg, &result);  // no object: nothing
  EXPECT_EQ(vm.ReportCount(), reports);
  ScriptValue two[2];
  two[0].SetObject(b.Get());
  two[1].SetObject(b.Get());
  vm.InvokeByHash(nullptr, 0x2c318da7u, 2, two, &result);
  ASSERT_EQ(vm.ReportCount(), reports + 1);
  EXPECT_EQ(vm.Report(reports).kind, platform::VmReportKind::ArgumentCount);
  EXPECT_EQ(other.tag, 0x10000000u) << "a wrong call tags nothing";

  // The filter takes a body whose owner carries the bit and that the usual
  // test accepts; no owner, an untagged owner or a refused layer: no.
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  // The box is centred at 5 on the third axis, in the path of the rays cast below from 0 to 10.
  phx::Body* body = phx::AddStaticBox(&world, {0, 0, 5}, {1, 1, 1});
  TimelineBodyFilter filter;
  EXPECT_FALSE(filter.AcceptsBody(*body));
  // This object was passed only in the refused call, so its tag word lacks the bit and the filter
  // must turn its body away.
  body->ownerObject = b.Get();
  EXPECT_FALSE(filter.AcceptsBody(*body));
  body->ownerObject = a.Get();
  EXPECT_TRUE(filter.AcceptsBody(*body));
  phx::Shape* shape = body->GetShape();
  // Detaching the shape gives up the body's reference. The extra one keeps the shape alive until
  // it is attached again, after which it is returned.
  shape->AddReference();
  body->SetShape(nullptr);
  EXPECT_FALSE(filter.AcceptsBody(*body)) << "no shape: no";
  body->SetShape(shape);
  shape->RemoveReference();
  // The layer is the low five bits of the filter word. For layer 3 the mask would be every bit but
  // 8, which refuses this body and lets the other layers through.
  filter.layerMask = ~(uint64_t{1} << (body->filterWord & 31u));
  EXPECT_FALSE(filter.AcceptsBody(*body));
  filter.layerMask = ~0ull;
  phx::RayHit hit;
  EXPECT_TRUE(phx::QueryWorld(&world).CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, filter, &hit));
  // Same ray, same box: only the owner changes, to one with no tag word, so the lost hit comes
  // from the filter alone.
  body->ownerObject = plain.Get();
  EXPECT_FALSE(phx::QueryWorld(&world).CastRay({0, 0, 0, 0}, {0, 0, 10, 0}, filter, &hit));
  body->ownerObject = nullptr;
}

// The frame order: the hub's job, then the task, then the engine's shared job.
TEST_F(TimelineModule, TheTaskRunsBetweenTheHubJobAndTheSharedJob) {
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  testing_support::FakeSessionTransport transport;
  ConnectionManager manager(&transport);
  ASSERT_NE(CreateBitChannelHub(&manager, true), nullptr);
  TimelineTask* task = GetTimelineTask();
  JobNode* hubJob = GetBitChannelHubJob();
  ReplicatedJob shared("shared", 1);
  // A local job takes the place of the engine's shared one; the setter keeps its address, so it is
  // cleared before the job goes out of scope.
  SetSharedReplicatedJob(&shared);
  ThreadPool queue("timeline link test", 0, 0, 16, -1, 0, false);
  hubJob->Reset();
  task->Instance(0)->Reset();
  shared.Instance(0)->Reset();
  // Preparing the hub's job and then the task links the three nodes. It has to come after the
  // resets and before the first submit, or the nodes could run unlinked.
  hubJob->Prepare();
  task->PrepareFrame();
  // Submitted against the wanted order, last job first, so that only the links can hold the nodes
  // back.
  EXPECT_TRUE(queue.Submit(shared.Instance(0)));
  EXPECT_TRUE(queue.Submit(task->Instance(0)));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "both wait for the hub's job";
  EXPECT_TRUE(queue.Submit(hubJob));
  // The shared job is last in the chain, so waiting for it alone is enough for the other two to be
  // complete.
  EXPECT_TRUE(queue.WaitForNode(shared.Instance(0)));
  EXPECT_TRUE(task->Instance(0)->IsCompleted());
  EXPECT_TRUE(hubJob->IsCompleted());
  SetSharedReplicatedJob(nullptr);
  DestroyBitChannelHub();
}

TEST(TimelineHub, TheProgramsHubJoinsTheSessionAndLeavesNoHandlerBehind) {
  testing_support::FakeSessionTransport transport;
  ConnectionManager manager(&transport);
  manager.Start();
  SmallList8 none;
  // Starts from an empty default set, so that any handler found in it later was put there by a
  // hub.
  manager.SetDefaultHandlers(&none);
  BitChannelHub* hub = CreateBitChannelHub(&manager, true);
  ASSERT_NE(hub, nullptr);
  EXPECT_TRUE(hub->RoleFlag());
  ASSERT_NE(GetBitChannelHubJob(), nullptr);
  EXPECT_EQ(GetBitChannelHubJob()->queueWord, 1u);
  SessionChannelLink* link = GetBitChannelHubLink();
  EXPECT_GE(manager.DefaultHandlers().Find(link), 0);

  // Changing the state of slot 4 reaches the hub through its link, and the hub then counts one
  // peer.
  manager.SetSlotState(4, 3, 0);
  ASSERT_EQ(hub->Peers().size(), 1u);
  DemoScriptHost host;
  TimelineController controller(&host);
  controller.Start(hub, "timeline", 0.15f, 0.0f);
  EXPECT_TRUE(controller.IsLocal());

  // A second creation replaces the first hub, which tells its controller.
  BitChannelHub* second = CreateBitChannelHub(&manager, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetBitChannelHub(), second);
  // The old hub has been replaced by now, so its link serves only as an address to search for. It
  // must be gone from slot 4 as well as from the defaults, or the manager would call into a dead
  // link.
  EXPECT_EQ(manager.SlotAt(4)->handlers.Find(link), -1) << "the old link left the attached slot";
  // The controller was told when its hub went, so stopping it now must not reach for that hub.
  controller.Stop();

  DestroyBitChannelHub();
  EXPECT_EQ(GetBitChannelHub(), nullptr);
  EXPECT_EQ(manager.DefaultHandlers().itemCount, 0);
  DestroyBitChannelHub();  // none: nothing

  // A hub destroyed while the session is closed to incoming connections
  // leaves its default set as well, and the session stays closed.
  CreateBitChannelHub(&manager, true);
  SessionChannelLink* closedLink = GetBitChannelHubLink();
  ASSERT_GE(manager.DefaultHandlers().Find(closedLink), 0);
  manager.StopAccepting();
  DestroyBitChannelHub();
  EXPECT_EQ(manager.DefaultHandlers().Find(closedLink), -1);
  EXPECT_FALSE(manager.AcceptsIncoming());
  manager.Stop();
  // The reader and writer error texts outlive the test, so they are emptied for the tests that
  // measure them.
  ClearReaderErrorText();
  ClearWriterErrorText();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

struct HubReplica : ReplicaScriptSide {
  SessionFrameTarget* FrameLink() override { return nullptr; }
};
void KeepNative(ScriptNativePart*) {}
constexpr ScriptHolderTable kKeepNative = {&KeepNative};

// The hub functions as scripts call them, and a script channel registering
// with the hub they made.
TEST_F(TimelineModule, TheHubFunctionsMakeAndDestroyTheHubThatScriptChannelsJoin) {
  // The hub functions are handed nothing but a replica, so the session has to exist before they
  // are called. TearDown destroys it.
  ASSERT_TRUE(SessionManager::CreateWith(&sessionTransport));
  ASSERT_TRUE(SnapshotTimelineModule::Init(nullptr));
  environment.BindGlobalFunctions();
  // Calls the native entry directly and skips the checker, so one replica object of the test's own
  // class can be used for both kinds of hub.
  auto call = [&](uint32_t hash, ScriptObject* argument, int32_t argc) {
    const platform::VmMemberInfo member = vm.FindMember(vm.GlobalScope(), hash);
    EXPECT_NE(member.thunk, nullptr) << std::hex << hash;
    ScriptValue argv[1] = {ScriptValue::FromObject(argument)};
    ScriptValue result;
    // The lookup was only expected, not asserted, so a missing function fails the test here
    // without a call through null.
    if (member.thunk != nullptr) member.thunk(&vm, nullptr, argc, argv, &result);
  };
  // Each function takes the replica of its own side, as a script's call
  // site is checked: the client's for the first, the host's for the second.
  auto accepts = [&](uint32_t hash, const char* replicaClassName) {
    const platform::VmMemberInfo member = vm.FindMember(vm.GlobalScope(), hash);
    if (member.checker == nullptr) return false;
    const ScriptType result = ScriptType::Void();
    const ScriptType argument = ScriptType::Object(replicaClassName);
    ScriptCheckContext context(&vm, &result, &argument, 1);
    // Two of the four checks below are meant to be refused, so the context is set to quiet.
    context.SetQuiet();
    // The checker returns true when it refuses the call, hence the negation.
    return !member.checker(&context);
  };
  EXPECT_TRUE(accepts(0x3e09e294u, "Client"));
  EXPECT_FALSE(accepts(0x3e09e294u, "Server"));
  EXPECT_TRUE(accepts(0x110fa99du, "Server"));
  EXPECT_FALSE(accepts(0x110fa99du, "Client"));
  ClassRef replicaClass = vm.CreateClass("HubReplica");
  const ScriptSizeCallable size = [] { return size_t{16}; };
  replicaClass->SetCallbacks(&size, nullptr, nullptr);
  HubReplica replica;
  ScriptRef replicaObject;
  vm.CreateObject(vm.ObjectAllocator(), replicaClass, &replicaObject);
  ASSERT_TRUE(replicaObject->InstallNativePart(&kKeepNative, static_cast<ReplicaScriptSide*>(&replica)));

  // The argument count is right but the object is null: the function must return without making a
  // hub.
  call(0x3e09e294u, nullptr, 1);
  EXPECT_EQ(GetBitChannelHub(), nullptr) << "no session object: no hub";
  call(0x3e09e294u, replicaObject.Get(), 1);
  ASSERT_NE(GetBitChannelHub(), nullptr);
  EXPECT_TRUE(GetBitChannelHub()->RoleFlag());

  ClassRef channelClass = vm.CreateClass("ScriptBitChannel");
  // The test declares this class itself, so it also has to tell the module, which can then attach
  // its native when an instance is made.
  SnapshotTimelineModule::OnClassDeclared(0x2364f3acu, channelClass.Get());
  ScriptRef channelObject;
  NewScriptInstance(0x2364f3acu, &channelObject);
  // The native is fetched as the common TimelineNative base; the dynamic cast confirms which
  // concrete type the module created for this class.
  auto* channel = dynamic_cast<ScriptBitChannel*>(CountedNativeOf<TimelineNative>(channelObject.Get()));
  ASSERT_NE(channel, nullptr);
  ScriptValue name = ScriptValue::FromString("values");
  ScriptValue ignored;
  // This member registers the channel under the given name with the hub that exists at that
  // moment, so a hub had to be made first.
  vm.InvokeByHash(channelObject.Get(), 0x2670932fu, 1, &name, &ignored);
  EXPECT_EQ(channel->registered, 1);
  EXPECT_GE(GetBitChannelHub()->FindChannel("values"), 0);

  // The second kind replaces the hub; its channels are told.
  call(0x110fa99du, replicaObject.Get(), 1);
  ASSERT_NE(GetBitChannelHub(), nullptr);
  EXPECT_FALSE(GetBitChannelHub()->RoleFlag());
  // The script still holds the channel after its hub has gone. The cleared mark shows it was told,
  // so it does not count itself as registered with the new hub.
  EXPECT_EQ(channel->registered, 0);
  call(0x463acaafu, nullptr, 0);
  EXPECT_EQ(GetBitChannelHub(), nullptr);
}

}  // namespace
}  // namespace engine
