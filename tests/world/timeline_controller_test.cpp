#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/log.h"
#include "engine/log_capture.h"
#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_demo.h"

namespace engine {
namespace {

// A controller on a hub of its own, with records written by hand.
struct Solo {
  BitChannelHub hub;
  DemoScriptHost host;
  TimelineController controller{&host};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
  BitWriter writer;
  explicit Solo(bool local = false, float stepLength = 0.15f) {
    hub.Bind(nullptr, 0, nullptr, local);
    controller.Start(&hub, "timeline", stepLength, 0.0f);
    writer.Init(0);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  }
  void Marker() { writer.WriteInt32(FieldKey::Make(0x7bf5163cu), 4, 4); }
  void StepCall(int32_t step, const DemoCall& call, int32_t bitCount) {
    writer.WriteInt32(FieldKey::Make(0x7bf5163cu), 4, 2);
    writer.WriteInt32(FieldKey::Make(0x88b8ea00u), 32, step);
    writer.WriteInt32(FieldKey::Make(0x4c6f3e01u), 32, bitCount);
    writer.WriteBitsAt(FieldKey::Make(0x9ebaca89u), call.bytes.data(), 0, std::min(call.bits, std::max(bitCount, 0)));
  }
  // Two gates and their link at step 0, a spawn into row 0 at step 2.
  void StepGatesAndSpawn() {
    const DemoCall gate0 = DemoCall::AddGate(0, 0, 4, 0), gate1 = DemoCall::AddGate(0, 1, 4, 1);
    const DemoCall link = DemoCall::AddLink(0, 1), spawn = DemoCall::Spawn(0, 0, 0.5f, 1.0f);
    StepCall(0, gate0, gate0.bits);
    StepCall(0, gate1, gate1.bits);
    StepCall(0, link, link.bits);
    StepCall(2, spawn, spawn.bits);
  }
  // What was written goes to `target` (this one's own controller by
  // default) and the buffer starts over.
  void Parse() { ParseInto(controller); }
  void ParseInto(TimelineController& target) {
    target.SetReceived(bytes.data(), static_cast<int32_t>(bytes.size()), writer.BitsWritten());
    target.ParseReceived();
    std::fill(bytes.begin(), bytes.end(), 0);
    writer.cursorBit = 0;
  }
  size_t CallsAt(int32_t step) { return controller.FrameAt(step).streamCalls.size(); }
};

TEST(TimelineController, StepLengthFollowsTheTickRate) {
  struct Case {
    float rate, given, expected;
  } cases[] = {{0.0f, 0.01f, 0.01f}, {20.0f, 0.01f, 0.05f}, {20.0f, 0.15f, 0.15f}};
  for (const Case& c : cases) {
    DemoScriptHost host;
    TimelineController controller(&host);
    BitChannelHub hub;
    controller.Start(&hub, "t", c.given, c.rate);
    EXPECT_FLOAT_EQ(controller.StepLength(), c.expected) << c.rate << " " << c.given;
    EXPECT_GT(controller.DisplayTime(), c.expected);
  }
  DemoScriptHost host;
  TimelineController fresh(&host);
  EXPECT_FLOAT_EQ(fresh.GridDepthOffset(), 0.5f);
  EXPECT_FLOAT_EQ(fresh.GridHeightOffset(), 0.5f);
  EXPECT_FLOAT_EQ(fresh.TargetLag(), 0.15f);
  EXPECT_FLOAT_EQ(fresh.StepLength(), 0.15f);
  EXPECT_EQ(fresh.ExcludedGateTag(), -1);
  EXPECT_EQ(fresh.CurrentStep(), -1);
  fresh.Stop();  // stopping a stopped controller does nothing
}

TEST(TimelineController, MarkersCountAndSetTheTargetOnARemoteSide) {
  Solo solo;
  for (int i = 0; i < 4; ++i) solo.Marker();
  solo.Parse();
  EXPECT_EQ(solo.controller.MarkersReceived(), 4);
  EXPECT_FLOAT_EQ(solo.controller.TargetTime(), 4 * 0.15f - 0.15f);
  EXPECT_EQ(solo.controller.ReceivedBits(), 0);
}

TEST(TimelineController, CallsAreFiledAtTheirStepOrAtTheMarkers) {
  Solo solo;
  for (int i = 0; i < 7; ++i) solo.Marker();
  const DemoCall call = DemoCall::Mark(1);
  solo.StepCall(3, call, call.bits);
  solo.StepCall(-1, call, call.bits);
  solo.StepCall(9, call, call.bits);
  solo.Parse();
  EXPECT_EQ(solo.CallsAt(7), 2u);
  EXPECT_EQ(solo.CallsAt(9), 1u);
}

TEST(TimelineController, BadRecordsEndThePass) {
  const DemoCall call = DemoCall::Mark(1);
  struct Case {
    const char* what;
    int32_t step, bits;
  } cases[] = {{"negative bit count", 0, -5}, {"bit count past the message", 0, 1 << 20}, {"step too far", 70000, 0}};
  for (const Case& c : cases) {
    Solo solo;
    solo.StepCall(c.step, call, c.bits == 0 ? call.bits : c.bits);
    solo.Marker();
    solo.Parse();
    EXPECT_EQ(solo.controller.MarkersReceived(), 0) << c.what;
    EXPECT_TRUE(solo.controller.Frames().empty() || solo.controller.Frames()[0].streamCalls.empty()) << c.what;
  }
  // A whole-buffer message (-1) is parsed over its length: zeros are kind 0.
  Solo whole;
  whole.Marker();
  whole.controller.SetReceived(whole.bytes.data(), static_cast<int32_t>(whole.bytes.size()), -1);
  whole.controller.ParseReceived();
  EXPECT_EQ(whole.controller.MarkersReceived(), 1);
}

TEST(TimelineController, FailureTextsHaveTheirFixedLengths) {
  const std::pair<const char*, size_t> texts[] = {
      {kRecordKindReadText, 292}, {kRecordStepReadText, 256}, {kRecordBitCountReadText, 275},
      {kRecordCallReadText, 288}, {kRecordRowReadText, 270},  {kRecordGenerationReadText, 272},
      {kStepMarkerWriteText, 348}, {kImmediateRecordWriteText, 337}, {kInitialCallWriteText, 339},
      {kRecordCopyOverflowText, 118}, {kEchoUnderflowText, 117}};
  for (const auto& [text, length] : texts) EXPECT_EQ(std::strlen(text), length) << text;
}

TEST(TimelineController, WrittenRecordsPickTheirSteps) {
  Solo solo(true);
  for (int i = 0; i < 3; ++i) solo.Marker();
  solo.Parse();
  const DemoCall call = DemoCall::Mark(1);
  solo.controller.WriteCallRecord(-1, 0.4f, call.bytes.data(), call.bits);
  solo.controller.WriteCallRecord(-1, -1.0f, call.bytes.data(), call.bits);
  solo.controller.FeedLocalRecords();
  EXPECT_EQ(solo.CallsAt(5), 1u);
  EXPECT_EQ(solo.CallsAt(3), 1u);
}

TEST(TimelineController, InitialCallsGoOnlyIntoAPeersInitialState) {
  struct InitialHost : DemoScriptHost {
    DemoCall call = DemoCall::Mark(3);
    bool written = false;
    void WriteInitialCalls(TimelineController& c) override { written = c.WriteInitialCall(call.bytes.data(), call.bits); }
  } host;
  BitChannelHub hub;
  hub.Bind(nullptr, 0, nullptr, true);
  TimelineController controller(&host);
  controller.Start(&hub, "t", 0.15f, 0.0f);
  std::vector<uint8_t> bytes(256, 0), updates(256, 0);
  // What the record stream holds, taken out as the hub's update does.
  auto recorded = [&] {
    BitWriter out;
    out.Init(0);
    BitBufferView v{updates.data(), static_cast<int32_t>(updates.size())};
    out.AttachBuffer(&v, 0, static_cast<int32_t>(updates.size()) * 8);
    controller.WriteUpdates(&out);
    return out.BitsWritten();
  };
  EXPECT_FALSE(controller.WriteInitialCall(host.call.bytes.data(), host.call.bits)) << "no peer's state open";
  EXPECT_EQ(recorded(), 0);

  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  controller.WriteInitialState(&writer);
  EXPECT_TRUE(host.written);
  EXPECT_EQ(writer.BitsWritten(), 4 + host.call.bits);
  EXPECT_EQ(recorded(), 0) << "nothing went into the record stream";

  // A state without room for the kind: the fixed text, nothing else.
  ClearWriterErrorText();
  BitWriter full;
  full.Init(0);
  BitBufferView tiny{bytes.data(), 0};
  full.AttachBuffer(&tiny, 0, 0);
  controller.WriteInitialState(&full);
  EXPECT_FALSE(host.written);
  EXPECT_TRUE(full.errorFlag);
  EXPECT_NE(std::string(GetWriterErrorText()).find(kInitialCallWriteText), std::string::npos);
  full.ReleaseErrorText();
  ClearWriterErrorText();
  controller.Stop();
}

// Markers and a new peer's initial calls are traced as the call records are:
// three messages each, the type text second in the first.
TEST(TimelineController, EveryWrittenRecordIsTraced) {
  struct InitialHost : DemoScriptHost {
    DemoCall call = DemoCall::Mark(3);
    void WriteInitialCalls(TimelineController& c) override { c.WriteInitialCall(call.bytes.data(), call.bits); }
  } host;
  BitChannelHub hub;
  hub.Bind(nullptr, 0, nullptr, true);
  TimelineController controller(&host);
  controller.Start(&hub, "t", 0.15f, 0.0f);
  std::vector<uint8_t> bytes(256, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);

  SetStandardErrorLogging(false);
  std::vector<LogEntry> entries;
  {
    LogCapture capture;
    controller.WriteStepMarker();
    controller.WriteInitialState(&writer);
    entries = capture.Entries();
  }
  SetStandardErrorLogging(true);
  controller.Stop();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].arguments[2], "step marker");
  EXPECT_EQ(entries[2].arguments[2], "1") << "a marker is half a byte";
  EXPECT_EQ(entries[3].arguments[2], "immediate call");
  EXPECT_EQ(entries[5].arguments[2], std::to_string((4 + host.call.bits + 7) / 8)) << "sized on the peer's state";
}

TEST(TimelineController, AdvanceRunsTheDueStepsOnceAndStepZeroFirst) {
  Solo solo(false);
  solo.controller.SetTargetLag(0.0f);
  for (int i = 0; i < 3; ++i) solo.Marker();
  solo.Parse();
  // Display at about 0.31 s: steps 0, 1 and 2 are due.
  solo.controller.Advance(0.0f);
  while (solo.controller.DisplayTime() < 0.30f) solo.controller.Advance(0.01f);
  EXPECT_LE(solo.controller.DisplayTime(), 0.45f);
  ASSERT_FALSE(solo.host.simulated.empty());
  EXPECT_EQ(solo.host.simulated.front(), 0);
  EXPECT_EQ(solo.host.firstSteps, 1);
  for (size_t i = 1; i < solo.host.simulated.size(); ++i) EXPECT_EQ(solo.host.simulated[i], solo.host.simulated[i - 1] + 1);
  EXPECT_EQ(solo.host.confirmed, (std::vector<int32_t>{0, 1, 2}));
}

TEST(TimelineController, ScheduledCallRunsAtTheNextStep) {
  Solo solo(false);
  const DemoCall call = DemoCall::Mark(5);
  // From inside a step: a call of the step script schedules another.
  struct Scheduler : DemoScriptHost {
    DemoCall mark = DemoCall::Mark(5);
    int32_t scheduledAt = -1;
    void OnStepSimulated(TimelineController& c, int32_t step) override {
      DemoScriptHost::OnStepSimulated(c, step);
      if (step == 0) {
        c.ScheduleCall(-1, 0.1f, mark.bytes.data(), mark.bits);
        scheduledAt = step;
      }
    }
  } host;
  BitChannelHub hub;
  TimelineController controller(&host);
  controller.Start(&hub, "t", 0.15f, 0.0f);
  controller.SetTargetLag(0.0f);
  controller.Advance(0.0f);  // the display stands just past step 0: steps 0 and 1 run
  EXPECT_EQ(host.simulated, (std::vector<int32_t>{0, 1}));
  ASSERT_GE(controller.Frames().size(), 2u);
  EXPECT_EQ(controller.Frames()[1].scheduledCalls.size(), 1u);
  EXPECT_EQ(host.markTotal, 5);
  (void)call;
}

TEST(TimelineController, WithoutMarkersASideRunsAtMost64StepsAhead) {
  Solo solo(false);
  solo.controller.SetTargetLag(0.0f);
  for (int i = 0; i < 1000; ++i) solo.controller.Advance(1.0f);
  EXPECT_EQ(solo.host.simulated.size(), 64u);
  EXPECT_LE(solo.controller.DisplayTime(), 64 * 0.15f + 1e-4f);
  EXPECT_EQ(solo.controller.SnapshotCount(), 64);
}

TEST(TimelineController, LocalSideWithoutMarkersEndsThePass) {
  Solo solo(true);
  solo.host.writeMarkers = false;
  for (int i = 0; i < 10; ++i) solo.controller.Advance(1.0f);
  EXPECT_EQ(solo.host.simulated, (std::vector<int32_t>{0}));
}

// Local and remote over the in-process hubs.
TEST(TimelineController, LateCallsRewindAndBothSidesAgree) {
  TimelineDemo demo;
  auto& script = demo.localHost.script;
  for (int32_t g = 0; g < 5; ++g) script.push_back({0, DemoCall::AddGate(0, float(g), 4, float(g))});
  for (int32_t g = 0; g < 4; ++g) script.push_back({0, DemoCall::AddLink(g, g + 1)});
  for (int32_t k = 0; k < 4; ++k) script.push_back({3 + 2 * k, DemoCall::Spawn(k, 0, 0.5f, 2.0f)});
  script.push_back({12, DemoCall::Remove(1)});
  script.push_back({12, DemoCall::Spawn(99999999, 0, 0.5f, 1.0f)});  // refused
  script.push_back({12, DemoCall::AddLink(2, 77)});                // refused
  for (int f = 0; f < 600; ++f) demo.Frame(1.0f / 60.0f);
  const TimelineDemoResult result = demo.Result();
  EXPECT_TRUE(result.equal);
  EXPECT_GT(result.confirmedSteps, 20);
  EXPECT_GT(result.rewinds, 0);
  EXPECT_EQ(result.movers, 3);
  EXPECT_EQ(demo.remoteHost.refused, 2);
  EXPECT_EQ(demo.remoteHost.firstSteps, 1);
  EXPECT_EQ(demo.localHost.firstSteps, 1);
  // The removal cleared its row once on each side at confirmation.
  EXPECT_EQ(std::count(demo.remoteHost.cleared.begin(), demo.remoteHost.cleared.end(), 1), 1);
}

TEST(TimelineController, RowsOfARewoundStepAreUndone) {
  Solo solo(false);
  solo.controller.SetTargetLag(0.0f);
  // Gates and a spawn at step 2, simulated ahead of any marker.
  solo.StepGatesAndSpawn();
  solo.Parse();
  for (int i = 0; i < 10; ++i) solo.controller.Advance(0.2f);
  ASSERT_GT(solo.host.simulated.size(), 4u);
  ASSERT_EQ(solo.controller.Rows().size(), 1u);
  EXPECT_FALSE(solo.controller.Rows()[0].IsFree());
  // A late call for step 1 rewinds: the spawn of step 2 is undone (its row
  // cleared) and done again when step 2 runs again.
  const DemoCall mark = DemoCall::Mark(1);
  solo.StepCall(1, mark, mark.bits);
  solo.Parse();
  solo.controller.Advance(0.0f);
  EXPECT_EQ(solo.controller.RewindCount(), 1);
  EXPECT_EQ(solo.host.cleared, (std::vector<int32_t>{0}));
  EXPECT_FALSE(solo.controller.Rows()[0].IsFree());
  EXPECT_EQ(solo.host.markTotal, 1);
  EXPECT_EQ(solo.host.firstSteps, 1);
}

// Records what the controller asks of the script side about row actions and
// pending objects; queues one of each while step 3 runs.
struct ActionHost : DemoScriptHost {
  bool stepScriptAlive = true, hasEntity = true, scriptEndsOnObject = false;
  int32_t queued = 0, objectsPerStep = 1;
  std::vector<int32_t> fired, released, raised, releasedObjects, imminent, trims;
  void OnStepSimulated(TimelineController& c, int32_t step) override {
    DemoScriptHost::OnStepSimulated(c, step);
    if (step != 3) return;
    ++queued;
    EXPECT_TRUE(c.QueueRowAction(0, 2.0f, step, 100 + queued));
    for (int32_t k = 0; k < objectsPerStep; ++k) EXPECT_TRUE(c.QueuePendingObject(200 + queued + 100 * k));
  }
  bool StepScriptAlive() override { return stepScriptAlive; }
  void FireAction(TimelineController&, int32_t row, int32_t action) override {
    EXPECT_EQ(row, 0);
    fired.push_back(action);
  }
  void ReleaseAction(TimelineController&, int32_t action) override { released.push_back(action); }
  void TrimSamples(TimelineController&, int32_t row) override { trims.push_back(row); }
  bool FollowerHasEntity(TimelineController&, int32_t) override { return hasEntity; }
  bool QueryAction(TimelineController&, int32_t action) override { return action % 2 == 0; }
  void MarkActionImminent(TimelineController&, int32_t row) override { imminent.push_back(row); }
  void RaisePendingObject(TimelineController&, int32_t object) override {
    raised.push_back(object);
    if (scriptEndsOnObject) stepScriptAlive = false;
  }
  void ReleasePendingObject(TimelineController&, int32_t object) override { releasedObjects.push_back(object); }
};

TEST(TimelineController, RowActionsAndPendingObjectsFireAtTheirTimeAndGoWithARewoundStep) {
  ActionHost host;
  BitChannelHub hub;
  hub.Bind(nullptr, 0, nullptr, false);
  TimelineController controller(&host);
  controller.Start(&hub, "t", 0.15f, 0.0f);
  controller.SetTargetLag(0.0f);
  EXPECT_FALSE(controller.QueueRowAction(0, 1.0f, 0, 5)) << "no such row";
  EXPECT_FALSE(controller.QueuePendingObject(0));
  // A spawn at step 2 fills row 0; step 3 queues an action and an object.
  Solo feed;
  feed.StepGatesAndSpawn();
  auto parse = [&] { feed.ParseInto(controller); };
  parse();
  while (host.simulated.size() < 5) controller.Update(0.1f);
  ASSERT_EQ(host.queued, 1);
  // The object is due at step 3's start (0.45 s), which the display passed.
  EXPECT_EQ(host.raised, (std::vector<int32_t>{201}));
  EXPECT_EQ(host.releasedObjects, (std::vector<int32_t>{201}));

  // A late call for step 1: what steps 2 on queued goes, and step 3 queues
  // again when it runs again.
  const DemoCall mark = DemoCall::Mark(1);
  feed.StepCall(1, mark, mark.bits);
  parse();
  controller.Advance(0.0f);
  EXPECT_EQ(controller.RewindCount(), 1);
  EXPECT_EQ(host.queued, 2);
  EXPECT_EQ(host.released, (std::vector<int32_t>{101})) << "the rewound action is released unfired";

  // The second action (even: asks for the look-ahead) fires at 2.0 s.
  host.fired.clear();
  while (controller.DisplayTime() < 1.9f) controller.Update(0.05f);
  EXPECT_TRUE(host.fired.empty());
  EXPECT_TRUE(host.imminent.empty());
  controller.Update(0.05f);  // the display a look-ahead short of the action
  EXPECT_TRUE(host.fired.empty());
  EXPECT_EQ(host.imminent, (std::vector<int32_t>{0})) << "told early while within the look-ahead";
  EXPECT_FALSE(host.trims.empty());
  while (controller.DisplayTime() < 2.1f) controller.Update(0.05f);
  EXPECT_EQ(host.fired, (std::vector<int32_t>{102}));
  EXPECT_EQ(host.released, (std::vector<int32_t>{101, 102}));
  // The step that ran again queued its object again: handed over once more.
  EXPECT_EQ(host.raised, (std::vector<int32_t>{201, 202}));
  EXPECT_TRUE(controller.PendingObjects().empty());
  // Without a live step script objects wait.
  host.stepScriptAlive = false;
  controller.QueuePendingObject(300);
  controller.Update(0.05f);
  EXPECT_EQ(controller.PendingObjects().size(), 1u);
  // Queued outside a step, the object has no step's time: never due, also
  // with the step script back and the display moving on.
  host.stepScriptAlive = true;
  for (int i = 0; i < 20; ++i) controller.Update(0.05f);
  EXPECT_EQ(host.raised, (std::vector<int32_t>{201, 202}));
  ASSERT_EQ(controller.PendingObjects().size(), 1u);
  EXPECT_EQ(controller.PendingObjects().front().step, -1);
  controller.Stop();
}

// The member that takes a due object may end the step script: the objects
// due with it then wait, holding their counts, for a live one.
TEST(TimelineController, ObjectsDueAfterTheStepScriptEndsWait) {
  ActionHost host;
  host.objectsPerStep = 2;
  host.scriptEndsOnObject = true;
  BitChannelHub hub;
  hub.Bind(nullptr, 0, nullptr, false);
  TimelineController controller(&host);
  controller.Start(&hub, "t", 0.15f, 0.0f);
  controller.SetTargetLag(0.0f);
  Solo feed;
  feed.StepGatesAndSpawn();
  feed.ParseInto(controller);
  while (host.simulated.size() < 5) controller.Update(0.1f);
  ASSERT_EQ(host.queued, 1);
  EXPECT_EQ(host.raised, (std::vector<int32_t>{201}));
  EXPECT_EQ(host.releasedObjects, (std::vector<int32_t>{201}));
  ASSERT_EQ(controller.PendingObjects().size(), 1u);
  EXPECT_EQ(controller.PendingObjects().front().object, 301);
  host.scriptEndsOnObject = false;
  host.stepScriptAlive = true;
  controller.Update(0.05f);
  EXPECT_EQ(host.raised, (std::vector<int32_t>{201, 301}));
  EXPECT_TRUE(controller.PendingObjects().empty());
  controller.Stop();
}

}  // namespace
}  // namespace engine
