/*
 * Tests the small parts a session leans on: initial setting values, the trace ring and its packed
 * items, packet trace lines, weak references, a presence table and the job that runs the session's
 * frame. Most build their object locally and check it directly. The packet line and frame job
 * tests also change process-wide state, namely logging, the script environment and the shared
 * replicated job, and set it back in their closing lines.
 */
#include <gtest/gtest.h>

#include "core/events/engine_hooks.h"
#include "core/jobs/replicated_job.h"
#include "engine/jobs/core_job.h"
#include "engine/script/script_environment.h"
#include "net/session/session_job.h"
#include "platform/scriptvm/script_vm.h"
#include "net/session/session_settings.h"
#include "net/session/session_trace.h"
#include "engine/log_capture.h"
#include "net/transport/net_log.h"

namespace engine {
namespace {

TEST(SessionSettingsTest, EverySettingStartsAtZeroFalseOrEmpty) {
  using namespace session_settings;
  // A sample of the variables, walked by pointer so that a failure can print the name of the
  // setting concerned.
  for (const BoolVariable* v : {&RegistryHostMode, &RegistrySilencePeerClassWarning, &RegistryCollectHostClassNames,
                                &ReplicationSendGenerations, &SpareSwitchA, &SpareSwitchF}) {
    EXPECT_FALSE(v->Value()) << v->Name().View();
  }
  for (const IntVariable* v : {&PeerStatsInterval, &EventListAge, &ObjectMessageLimitA, &ReplicationSettingC}) {
    EXPECT_EQ(v->Value(), 0) << v->Name().View();
  }
  EXPECT_EQ(ReplicationRange.first.Value(), 0);
  EXPECT_EQ(SparePairE.second.Value(), 0);
  EXPECT_TRUE(SessionRole.Value().Empty());
  EXPECT_EQ(ReplicationHistoryTime.Value(), 0.0f);
}

TEST(TraceRingTest, AdvancingWrapsAndResetsTheFrameAndSettingTheSameModeDoesNothing) {
  TraceRing ring;
  // Puts an item into frame 0, so that coming back to that frame shows whether it was emptied.
  ring.CurrentFrame().items.push_back(TraceItem::Value(1, 2, true));
  // kFrames - 1 steps from index 0 reach the last frame, and the one after the loop wraps to 0.
  for (int32_t i = 0; i < TraceRing::kFrames - 1; ++i) ring.Advance();
  EXPECT_EQ(ring.CurrentIndex(), TraceRing::kFrames - 1);
  ring.Advance();
  EXPECT_EQ(ring.CurrentIndex(), 0);
  EXPECT_EQ(ring.FrameCount(), TraceRing::kFrames);
  EXPECT_TRUE(ring.CurrentFrame().items.empty());
  EXPECT_EQ(ring.CurrentFrame().frameId, kDefaultTraceFrameId);

  // Capacity is compared because the frame holds no items in either mode: mode 0 gives up the
  // reserved memory, and mode 3 takes it again.
  ring.SetMode(0);
  EXPECT_LT(ring.CurrentFrame().items.capacity(), TraceRing::kReservedItems);
  ring.SetMode(3);
  EXPECT_GE(ring.CurrentFrame().items.capacity(), TraceRing::kReservedItems);

  const TraceItem pair = TraceItem::Pair(9, 1, 2, 0x0304, false);
  EXPECT_EQ(pair.Kind(), 3u);
  EXPECT_FALSE(pair.Flag());
  // The low byte of 0x0304 is stored first, so payload[2] holds 0x04.
  EXPECT_EQ(pair.payload[2], 0x04);
  EXPECT_TRUE(TraceItem::Mark(1, true).Flag());
  EXPECT_EQ(IdOf(MakeKind1(21)), 21u);
  // A kind 1 id carries its kind in the low bit, and IdOf gets the 21 back without it.
  EXPECT_EQ(MakeKind1(21) & 1, 1u);
}

// A packet's trace line: kind 0 always, kind 1 unless it has no trace id,
// no other kind.
TEST(SessionTraceTest, PacketLinesFollowTheirKindAndTraceId) {
  // The threshold outlives this test, so the old value is kept and put back at the end.
  const uint32_t threshold = NetLogThreshold();
  SetNetLogThreshold(1);
  SetStandardErrorLogging(false);
  struct Case {
    uint32_t id;
    uint8_t kind;
    size_t lines;
  };
  const Case cases[] = {{7, 0, 1}, {kNoTraceId, 0, 1}, {7, 1, 1}, {kNoTraceId, 1, 0}, {7, 2, 0}};
  for (const Case& c : cases) {
    // A new capture for each case, so lines of earlier cases are not counted again.
    LogCapture capture;
    TracePacket(c.id, "X", c.kind, 12);
    size_t lines = 0;
    // Other categories may log meanwhile; only "net.trace" lines count.
    for (const LogEntry& e : capture.Entries()) lines += e.category == "net.trace" ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << c.id << " kind " << int{c.kind};
  }
  SetStandardErrorLogging(true);
  SetNetLogThreshold(threshold);
}

TEST(WeakTargetBaseTest, AReferencedBlockOutlivesItsTargetAndReadsNull) {
  // Declared outside the inner block so that it outlives the target. The last Get then reads the
  // block the two shared, which must still exist and hold null.
  WeakRef weak;
  {
    WeakTargetBase target;
    weak.Assign(&target);
    EXPECT_EQ(weak.Get(), &target);
  }
  EXPECT_EQ(weak.Get(), nullptr);
}

TEST(PresenceTableTest, EntriesSetTheirBit) {
  PresenceTable8 table;
  const uint64_t value = 0x1122334455667788ull;
  EXPECT_TRUE(table.Set(5, &value));
  // Index 32 is one past the last bit of a 32-bit mask; it is refused, and the mask below still
  // shows bit 5 alone.
  EXPECT_FALSE(table.Set(32, &value));
  EXPECT_EQ(table.mask, 1u << 5);
  EXPECT_TRUE(table.Has(5));
  // The value's bytes are kept in memory order, so on a little-endian machine the lowest one,
  // 0x88, comes first.
  EXPECT_EQ(table.entries[5][0], 0x88);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(SessionFrameJobTest, RunsItsTargetOnTheMainThreadQueue) {
  struct Target : SessionFrameTarget {
    void RunFrame() override { ++runs; }
    int32_t runs = 0;
  } target;
  platform::ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // Installed before Init, which registers the job's handlers with the current environment.
  // `environment` is a local, so the previous one has to be back before the test returns.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ASSERT_TRUE(SessionJobModule::Init());
  EXPECT_EQ(environment.HandlerCount(kSessionJobHandlerA), 1);
  SessionFrameJob* job = SessionJobModule::Job();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->queueWord, 1u);
  // Of the three direct runs only the middle one has a target, hence the single run counted below;
  // without a target the job does nothing.
  job->Run();
  job->SetTarget(&target);
  job->Run();
  job->ClearTarget();
  job->Run();
  EXPECT_EQ(target.runs, 1);

  // The shared replicated job's instances wait for the session's frame.
  ReplicatedJob shared("shared", 2);
  SetSharedReplicatedJob(&shared);
  ThreadPool queue("session frame link test", 0, 0, 16, -1, 0, false);
  job->Reset();
  for (int32_t i = 0; i < shared.InstanceCount(); ++i) shared.Instance(i)->Reset();
  // Prepare makes the instances wait for this job, so it comes after the resets and before any
  // instance is submitted.
  job->Prepare();
  for (int32_t i = 0; i < shared.InstanceCount(); ++i) EXPECT_TRUE(queue.Submit(shared.Instance(i)));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "the instances are held back";
  EXPECT_TRUE(queue.Submit(job));
  // Running the job is what lets the instances go, so the waits on them below can end only after
  // it was submitted. It has no target here; the link does not depend on one.
  EXPECT_TRUE(queue.WaitForNode(job));
  for (int32_t i = 0; i < shared.InstanceCount(); ++i) EXPECT_TRUE(queue.WaitForNode(shared.Instance(i)));
  // `shared` is a local, so the global pointer to it is cleared before it goes out of scope.
  SetSharedReplicatedJob(nullptr);
  // Shut down while the environment is still installed, so that the handlers can be taken out of
  // it; both counts must return to 0.
  SessionJobModule::Shutdown();
  EXPECT_EQ(SessionJobModule::Job(), nullptr);
  EXPECT_EQ(environment.HandlerCount(kSessionJobHandlerA), 0);
  EXPECT_EQ(environment.HandlerCount(kSessionJobHandlerB), 0);
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
