/*
 * Drives a TimelineController with numbered lambdas, so that a test picks the step in which each
 * piece of work runs. A test registers lambdas with Op, encodes their numbers as records with
 * Call, hands the batch over with Deliver and advances time; the controller then calls back into
 * OpsHost::RunCall, which looks the lambda up and runs it. The other host callbacks note what the
 * controller reported, for the expectations to compare. The saved state tests pass controllers
 * through a Stream instead, some of them with contents written by hand or spoiled on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <set>
#include <vector>

#include "world/timeline/path_library.h"
#include "world/timeline/timeline_controller.h"
#include "world/timeline/timeline_demo.h"

namespace engine {
namespace {

// Call writes the operation number under this key and OpsHost::RunCall reads it back under the
// same one, so the two must change together.
constexpr FieldKey kOpKey = FieldKey::Make(0x51f00d01u);

// Runs numbered operations as the step's calls; followers are plain tokens.
struct OpsHost : TimelineScriptHost {
  // The index in this vector is the number carried in a call's payload, so entries must not be
  // removed or reordered while records that name them are still to run.
  std::vector<std::function<void(TimelineController&)>> ops;
  std::vector<int32_t> ran;
  int32_t nextFollower = 1000;
  // A test puts a follower's token in here to play its destruction; FollowerAlive then answers
  // false for the row that holds it.
  std::set<int32_t> deadFollowers;
  std::vector<int32_t> clearedHandles;
  std::vector<int32_t> filledRows;
  std::vector<int32_t> spawnedRows;
  std::vector<std::pair<int32_t, bool>> flags;

  bool RunImmediateCall(TimelineController&, BitReader*) override { return false; }
  // A payload that cannot be read or that names no operation is ignored and leaves no entry in
  // ran. The number is noted before the operation runs, so a step simulated twice shows up twice.
  void RunCall(TimelineController& c, int32_t, BitReader* reader) override {
    int32_t id = -1;
    if (!reader->ReadInt32(kOpKey, 32, &id) || id < 0 || id >= static_cast<int32_t>(ops.size())) return;
    ran.push_back(id);
    ops[id](c);
  }
  int32_t CreateFollower(TimelineController&, int32_t, int32_t) override { return nextFollower++; }
  bool FollowerAlive(TimelineController& c, int32_t row) override {
    return deadFollowers.count(c.Rows()[row].follower) == 0;
  }
  void OnRowFilled(TimelineController&, int32_t row) override { filledRows.push_back(row); }
  // Keeps the handles in the order of the calls, which is how a test sees that rows were undone
  // latest first.
  void OnRowCleared(TimelineController&, int32_t, int32_t, int32_t handle) override { clearedHandles.push_back(handle); }
  void OnMoverSpawned(TimelineController&, int32_t row) override { spawnedRows.push_back(row); }
  void OnMoverFlag(TimelineController&, int32_t row, bool value) override { flags.push_back({row, value}); }
  int32_t BranchChanceBits(TimelineController&, int32_t, int32_t) override { return branchBits; }
  void OnMoverLanded(TimelineController&, int32_t row, const Float3&, bool flag) override {
    landed.push_back({row, flag});
  }
  int32_t NewPathAction(TimelineController&, int32_t row, int32_t set, int32_t path, bool flag, int32_t value,
                        const Matrix4&) override {
    // The flag is kept as 0 or 1 beside the other integers. The returned action number counts from
    // 1001, since the entry is added before the size is taken: the first call gives 1001, the
    // second 1002.
    pathActions.push_back({row, set, path, flag ? 1 : 0, value});
    return 1000 + static_cast<int32_t>(pathActions.size());
  }
  void QueueMemberObject(TimelineController&, int32_t row, int32_t which, float delay) override {
    memberObjects.push_back({row, which, delay});
  }
  struct PathActionSeen {
    int32_t row, set, path, flag, value;
  };
  struct MemberObjectSeen {
    int32_t row, which;
    float delay;
  };
  // What BranchChanceBits answers for any branch point: bit 0 is the first chance, bit 1 the
  // second, so 3 means both came up.
  int32_t branchBits = 0;
  std::vector<std::pair<int32_t, bool>> landed;
  std::vector<PathActionSeen> pathActions;
  std::vector<MemberObjectSeen> memberObjects;
};

// A remote controller fed records by hand; steps run ahead of markers.
struct Rig {
  // The order of these members matters: the controller holds pointers to the hub and the host, and
  // members are destroyed in reverse order, so it goes before they do. For the same reason a Rig
  // is passed by reference and not copied.
  BitChannelHub hub;
  OpsHost host;
  TimelineController controller{&host};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
  BitWriter writer;
  Rig() {
    hub.Bind(nullptr, 0, nullptr, false);
    controller.Start(&hub, "timeline", 0.15f, 0.0f);
    // Without a lag the steps run on before later records come in, so a record delivered
    // afterwards for an earlier step really is late and forces a rewind.
    controller.SetTargetLag(0.0f);
    writer.Init(0);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  }
  // Returns the number to pass to Call. It is the index of the new entry, so the first operation
  // of a rig is 0, and it stays valid because operations are only appended.
  int32_t Op(std::function<void(TimelineController&)> op) {
    host.ops.push_back(std::move(op));
    return static_cast<int32_t>(host.ops.size()) - 1;
  }
  // A call of the step script (row -1) or of a mover row.
  void Call(int32_t step, int32_t op, int32_t row = -1, int32_t generation = -1) {
    // The payload is encoded in a small buffer of its own first, because its length in bits has to
    // stand in the record ahead of it.
    uint8_t call[8] = {};
    BitWriter w;
    w.Init(0);
    BitBufferView view{call, 8};
    w.AttachBuffer(&view, 0, 64);
    w.WriteInt32(kOpKey, 32, op);
    const int32_t bits = w.BitsWritten();
    // Kind 2 is a call of the step script and kind 3 one of a mover row. Kind 3 adds the row and
    // its generation between the step and the payload length, so that a call meant for an earlier
    // mover in the same row can be told apart.
    writer.WriteInt32(FieldKey::Make(0x7bf5163cu), 4, row >= 0 ? 3 : 2);
    writer.WriteInt32(FieldKey::Make(0x88b8ea00u), 32, step);
    if (row >= 0) {
      writer.WriteInt32(FieldKey::Make(0x168b9d7u), 32, row);
      writer.WriteInt32(FieldKey::Make(0xc8d4e54cu), 32, generation);
    }
    writer.WriteInt32(FieldKey::Make(0x4c6f3e01u), 32, bits);
    writer.WriteBitsAt(FieldKey::Make(0x9ebaca89u), call, 0, bits);
    w.ReleaseErrorText();
  }
  void Deliver() {
    // The records must be parsed before the buffer is zeroed below. Setting the cursor back to 0
    // lets the next batch start at the first bit, so one rig can deliver several times.
    controller.SetReceived(bytes.data(), static_cast<int32_t>(bytes.size()), writer.BitsWritten());
    controller.ParseReceived();
    std::fill(bytes.begin(), bytes.end(), 0);
    writer.cursorBit = 0;
  }
  // The default ten frames of 0.2 add up to 2.0, which covers thirteen whole steps of 0.15; the
  // tests that pass 3 frames get 0.6, or four steps.
  void Run(int frames = 10) {
    for (int i = 0; i < frames; ++i) controller.Advance(0.2f);
  }
};

// Two gates across a corridor, linked, made by the step script at step 0.
int32_t Corridor(Rig& rig) {
  // The gates span x 0 to 4 at z 0 and z 3, so points such as {2, 0, 1} lie between them. Both are
  // made with owner 0, which RemoveGate and ResolveGate must be given to accept them.
  return rig.Op([](TimelineController& c) {
    TimelineSnapshot* s = c.CurrentSnapshot();
    s->AddGate(0, {0, 0, 0}, {4, 0, 0}, 0);
    s->AddGate(0, {0, 0, 3}, {4, 0, 3}, 0);
    c.AddLink(0, 1, true);
  });
}

TEST(TimelineStepOps, ALateCallUndoesTheRowsOfLaterStepsLatestFirst) {
  Rig rig;
  const int32_t corridor = Corridor(rig);
  // The counter lives outside the simulation and is not rewound. Handles 10 and 11 come from the
  // first run and 12 and 13 from the second, which tells rows added anew from rows that were kept.
  int32_t handle = 10;
  const int32_t add = rig.Op([&handle](TimelineController& c) { c.AddMoverOnGate(0, 0.5f, handle++); });
  const int32_t nothing = rig.Op([](TimelineController&) {});
  rig.Call(0, corridor);
  rig.Call(3, add);
  rig.Call(3, add);
  rig.Deliver();
  rig.Run();
  ASSERT_EQ(rig.controller.Rows().size(), 2u);
  // The generation is the step in which the row was filled, here 3.
  EXPECT_EQ(rig.controller.Rows()[0].generation, 3);
  EXPECT_EQ(rig.host.spawnedRows, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(rig.controller.GetLiveMoverCount(), 2);
  EXPECT_EQ(rig.controller.GetAllMoverHandles(), (std::vector<int32_t>{10, 11}));

  // A late call for step 2: both rows of step 3 are cleared (the later one
  // first) before step 3 runs again and adds them anew.
  rig.Call(2, nothing);
  rig.Deliver();
  // No time passes in this advance, so what changes comes from the rewind to the late call and not
  // from new steps.
  rig.controller.Advance(0.0f);
  EXPECT_EQ(rig.controller.RewindCount(), 1);
  EXPECT_EQ(rig.host.clearedHandles, (std::vector<int32_t>{11, 10}));
  ASSERT_EQ(rig.controller.Rows().size(), 2u);
  EXPECT_EQ(rig.controller.Rows()[0].handle, 12);
  EXPECT_EQ(rig.controller.Rows()[1].handle, 13);
  EXPECT_EQ(rig.controller.GetLiveMoverCount(), 2);
}

// A row index alone does not name a mover, since ClearRow frees row 0 in step 2 and the next mover
// takes it in step 3. The generation sent with the call has to match that of the row's present
// mover, or the call is dropped.
TEST(TimelineStepOps, ACallForAReusedRowIsDropped) {
  Rig rig;
  const int32_t corridor = Corridor(rig);
  const int32_t add = rig.Op([](TimelineController& c) { c.AddMoverOnGate(0, 0.5f, 7); });
  const int32_t clear = rig.Op([](TimelineController& c) { c.ClearRow(0); });
  const int32_t mark = rig.Op([](TimelineController&) {});
  rig.Call(0, corridor);
  rig.Call(1, add);
  rig.Call(2, clear);
  rig.Call(3, add);
  rig.Call(4, mark, 0, 1);  // the mover of step 1: gone
  rig.Call(4, mark, 0, 3);  // the mover of step 3
  rig.Deliver();
  rig.Run();
  ASSERT_EQ(rig.controller.Rows().size(), 1u);
  EXPECT_EQ(rig.controller.Rows()[0].generation, 3);
  // Exactly one of the two marks runs. The whole batch is delivered before any step, so no rewind
  // can add a second run to the count.
  EXPECT_EQ(std::count(rig.host.ran.begin(), rig.host.ran.end(), mark), 1);
}

TEST(TimelineStepOps, OutsideAStepOrOutsideTheSnapshotNothingChanges) {
  Rig rig;
  const int32_t corridor = Corridor(rig);
  std::vector<int32_t> answers;
  // The answers are kept as integers so that both kinds fit one list: -1 for a mover that was not
  // made and 0 for a false result.
  const int32_t bad = rig.Op([&answers](TimelineController& c) {
    answers.push_back(c.AddMoverOnGate(9, 0.5f, 1));
    answers.push_back(c.AddLink(0, 9, true));
    answers.push_back(c.SetLinkEnabled(9, 0, true));
    answers.push_back(c.RemoveGate(1, 5));  // the owner differs
    answers.push_back(c.SpawnIntoHost(0, 9, {}, {0, 0, 1}, 1));
  });
  rig.Call(0, corridor);
  rig.Call(1, bad);
  rig.Deliver();
  rig.Run();
  EXPECT_EQ(answers, (std::vector<int32_t>{-1, 0, 0, 0, -1}));
  EXPECT_TRUE(rig.controller.Rows().empty());
  // This has to be a copy. A pointer to the newest snapshot would be compared with itself further
  // down and could never differ.
  const TimelineSnapshot latest = *rig.controller.NewestSnapshot();
  // Outside a step.
  EXPECT_EQ(rig.controller.AddMoverOnGate(0, 0.5f, 1), -1);
  // The arguments outside the step are good ones: the point lies in the corridor and gate 0 does
  // belong to owner 0. The refusals therefore come from there being no step under way.
  EXPECT_EQ(rig.controller.AddMoverAtPoint({1, 0, 1}, 0.5f, 1), -1);
  EXPECT_FALSE(rig.controller.AddLink(1, 0, true));
  EXPECT_FALSE(rig.controller.RemoveGate(0, 0));
  EXPECT_FALSE(rig.controller.AddDisturbance({1, 0, 1}, {0, 0, 1}));
  // A draw could be 0 by chance as well, so the random state is compared below: a draw outside a
  // step must not move it, or later steps would draw other numbers.
  EXPECT_EQ(rig.controller.RandomInt(100), 0);
  EXPECT_TRUE(rig.controller.Rows().empty());
  EXPECT_TRUE(SameSimulatedState(latest, *rig.controller.NewestSnapshot()));
  EXPECT_EQ(latest.random, rig.controller.NewestSnapshot()->random);
  // Outside a step the gate resolves in the latest snapshot.
  EXPECT_NE(rig.controller.ResolveGate(1, 0), nullptr);
  EXPECT_EQ(rig.controller.ResolveGate(1, 3), nullptr);
  EXPECT_EQ(rig.controller.GetGateCount(), 2);
  EXPECT_EQ(rig.controller.GetGridCount(), 0);
  EXPECT_EQ(rig.controller.CountHostedMovers(0), 0);
}

// The two sides of a session agree only if a step simulated again draws the same numbers, so the
// random state has to go back together with the snapshot.
TEST(TimelineStepOps, RandomDrawsRepeatWhenAStepIsSimulatedAgain) {
  Rig rig;
  // Lives outside the rig, so a rewind does not take the first run's draws away: entries 0 and 1
  // are from the first run of step 3, entries 2 and 3 from its repeat.
  std::vector<int32_t> draws;
  const int32_t draw = rig.Op([&draws](TimelineController& c) {
    draws.push_back(c.RandomInt(1000000));
    draws.push_back(static_cast<int32_t>(c.RandomFloat(1000.0f)));
  });
  const int32_t nothing = rig.Op([](TimelineController&) {});
  rig.Call(3, draw);
  rig.Deliver();
  rig.Run();
  ASSERT_EQ(draws.size(), 2u);
  rig.Call(2, nothing);
  rig.Deliver();
  rig.controller.Advance(0.0f);
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0], draws[2]);
  EXPECT_EQ(draws[1], draws[3]);
}

TEST(TimelineStepOps, RemovedGatesAndDeadFollowersFreeTheirPlaces) {
  Rig rig;
  const int32_t corridor = Corridor(rig);
  const int32_t add = rig.Op([](TimelineController& c) { c.AddMoverAtPoint({2, 0, 1}, 0.5f, 3); });
  const int32_t remove = rig.Op([](TimelineController& c) { c.RemoveGate(1, 0); });
  rig.Call(0, corridor);
  rig.Call(1, add);
  rig.Call(2, remove);
  rig.Deliver();
  rig.Run();
  // A removed gate keeps its place in the vector and is marked by owner -1, so the indices of
  // other gates still hold. The link from gate 0 to it has to go too.
  EXPECT_EQ(rig.controller.NewestSnapshot()->gates[1].ownerId, -1);
  EXPECT_TRUE(rig.controller.NewestSnapshot()->gates[0].links.empty());
  // A row whose follower was destroyed is taken again.
  ASSERT_EQ(rig.controller.Rows().size(), 1u);
  rig.host.deadFollowers.insert(rig.controller.Rows()[0].follower);
  // The row counts as free once its follower is dead, although nothing cleared it before. Taking
  // it again also drops the old mover's handle, as the next check shows.
  EXPECT_EQ(rig.controller.AcquireRow(), 0);
  EXPECT_TRUE(rig.controller.GetAllMoverHandles().empty());
}

// A buffer and a writer or reader over it.
struct Stream {
  // Mode 0 stores bare values, so the tests that count bits or write fields by hand use it. Reader
  // takes its mode from the writer, so the two cannot disagree.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 16, 0);
  BitWriter writer;
  explicit Stream(uint8_t mode = 1) {
    writer.Init(mode);
    BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  }
  BitReader Reader() const {
    BitReader reader;
    reader.Init(writer.modeByte);
    ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
    // The reader ends at the last written bit and not at the end of the buffer, so a count larger
    // than the contents runs out of data instead of reading the zeros behind them.
    reader.AttachBuffer(&view, 0, writer.BitsWritten());
    return reader;
  }
  std::vector<uint8_t> Written() const {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + writer.BytesWritten());
  }
};

TEST(TimelineSavedState, ChecksumFoldsWordsThenBytesThenTheBitCount) {
  const uint8_t five[] = {1, 0, 0, 0, 2};
  // The sum multiplies by 31 before it adds the next value: the word gives 1, the byte 1 * 31 + 2
  // = 33. The bit count 40 is mixed to ((40 ^ 5) >> 4) ^ 40 = 42, and 33 * 31 + 42 = 1065. With 44
  // bits the first part stays 33 * 31 and only the last term changes, to 46.
  EXPECT_EQ(TimelineStreamChecksum(five, 40), 1065u);
  // Bits past the last whole byte are not read.
  EXPECT_EQ(TimelineStreamChecksum(five, 44) - 31u * 33u, ((44u ^ (44u >> 3)) >> 4) ^ 44u);
  EXPECT_EQ(TimelineStreamChecksum(five, 0), 0u);
}

TEST(TimelineSavedState, AnEmptyControllerSavesItsClockAndTwoZeroCounts) {
  OpsHost host;
  TimelineController empty(&host);
  Stream saved(0);
  empty.SaveState(&saved.writer);
  Stream snapshot(0);
  TimelineSnapshot().Write(&snapshot.writer);
  // The empty snapshot, three floats, two counters, and the row and slot
  // counts.
  EXPECT_EQ(saved.writer.BitsWritten(), snapshot.writer.BitsWritten() + 7 * 32);
  EXPECT_FALSE(saved.writer.errorFlag);
  OpsHost otherHost;
  TimelineController restored(&otherHost);
  BitReader reader = saved.Reader();
  restored.RestoreState(&reader);
  EXPECT_FALSE(reader.errorFlag);
  EXPECT_TRUE(restored.Rows().empty());
  EXPECT_TRUE(restored.Frames().empty());
  // The saving controller held no snapshot but wrote an empty one, so the restored controller
  // holds one and has a checksum for its base step. A checksum of 0 means that no snapshot is held
  // for the step.
  EXPECT_EQ(restored.SnapshotCount(), 1);
  EXPECT_NE(restored.StepChecksum(restored.BaseStep()), 0u);
  EXPECT_EQ(empty.StepChecksum(0), 0u);  // no snapshot held

  // A row whose follower was destroyed is one flag.
  OpsHost rowsHost;
  TimelineController rows(&rowsHost);
  // The arguments after the row are the follower and the handle. Follower 51 is declared dead
  // between the two saves, which leaves row 1 as a bare flag and saves 64 bits.
  rows.FillRow(0, 50, 60);
  rows.FillRow(1, 51, 61);
  Stream both(0);
  rows.SaveState(&both.writer);
  rowsHost.deadFollowers.insert(51);
  Stream one(0);
  rows.SaveState(&one.writer);
  EXPECT_EQ(both.writer.BitsWritten() - one.writer.BitsWritten(), 64);
  TimelineController back(&otherHost);
  BitReader oneReader = one.Reader();
  back.RestoreState(&oneReader);
  // The dead row still takes its place in the restored list, so the indices of the rows after such
  // a row would not shift.
  ASSERT_EQ(back.Rows().size(), 2u);
  EXPECT_EQ(back.Rows()[0].handle, 60);
  EXPECT_TRUE(back.Rows()[1].IsFree());
}

TEST(TimelineSavedState, ARestoredControllerSavesAndSumsAsTheOriginal) {
  auto drive = [](Rig& rig) {
    const int32_t corridor = Corridor(rig);
    const int32_t add = rig.Op([](TimelineController& c) { c.AddMoverOnGate(0, 0.25f, 21); });
    const int32_t later = rig.Op([](TimelineController& c) {
      const uint8_t call[4] = {9, 0, 0, 0};
      // 27 bits are three bytes and three bits, so the state must keep a payload's length in bits.
      // The content 9 names none of the rig's three operations, so running it would do nothing.
      c.ScheduleCall(-1, 0.45f, call, 27);
    });
    rig.Call(0, corridor);
    rig.Call(1, add);
    rig.Call(2, later);
    rig.Deliver();
    rig.Run(3);
  };
  Rig a, b;
  drive(a);
  drive(b);
  // The newest step with a snapshot: the base step is the first one held, so a base of 0 with five
  // snapshots gives step 4.
  const int32_t last = a.controller.BaseStep() + a.controller.SnapshotCount() - 1;
  ASSERT_GT(last, 2);
  EXPECT_EQ(a.controller.StepChecksum(last), b.controller.StepChecksum(last));
  EXPECT_NE(a.controller.StepChecksum(last), a.controller.StepChecksum(0));  // before the mover
  EXPECT_EQ(a.controller.StepChecksum(last + 1), 0u);

  Stream saved;
  a.controller.SaveState(&saved.writer);
  ASSERT_FALSE(saved.writer.errorFlag);
  // This host has no operations and the controller no hub, so what it holds after the restore can
  // only come from the stream.
  OpsHost host;
  TimelineController restored(&host);
  BitReader reader = saved.Reader();
  restored.RestoreState(&reader);
  EXPECT_FALSE(reader.errorFlag);
  EXPECT_EQ(restored.BaseStep(), a.controller.BaseStep());
  EXPECT_EQ(restored.StepChecksum(restored.BaseStep()), a.controller.StepChecksum(a.controller.BaseStep()));
  ASSERT_EQ(restored.Rows().size(), 1u);
  EXPECT_EQ(restored.Rows()[0].handle, 21);
  EXPECT_EQ(restored.Rows()[0].generation, 1);
  EXPECT_EQ(host.filledRows, (std::vector<int32_t>{0}));
  Stream again;
  restored.SaveState(&again.writer);
  // Must be an ASSERT: the loop below checks its index against x alone and would run past y if the
  // second save were longer. Stopping at the first difference makes a failure report the byte
  // where the two part.
  ASSERT_EQ(again.writer.BitsWritten(), saved.writer.BitsWritten());
  const std::vector<uint8_t> x = again.Written(), y = saved.Written();
  size_t first = 0;
  while (first < x.size() && x[first] == y[first]) ++first;
  EXPECT_EQ(first, x.size());
}

// A saved state can come from another side: a gate end, or a float kept as
// raw bits (a disturbance's centre or frame), that is no finite number is
// refused as a failed field, and the restored snapshot holds none of them.
TEST(TimelineSavedState, FloatsThatAreNotFiniteAreNotRestored) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::function<void(TimelineSnapshot&)> spoil;
  } cases[] = {
      {"gate end", [nan](TimelineSnapshot& s) { s.gates[1].endA.y = nan; }},
      {"disturbance centre", [](TimelineSnapshot& s) { s.disturbances[0].center.z = INFINITY; }},
      {"disturbance frame", [nan](TimelineSnapshot& s) { s.disturbances[0].localFrame.m[3][1] = nan; }},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Call(0, Corridor(rig));
    rig.Deliver();
    rig.Run(3);
    // The oldest snapshot is the one to spoil, since a restored controller starts from the base
    // step.
    TimelineSnapshot* oldest = rig.controller.SnapshotAt(rig.controller.BaseStep());
    ASSERT_NE(oldest, nullptr) << c.what;
    ASSERT_EQ(oldest->gates.size(), 2u) << c.what;
    // Gives each case one disturbance, so that index 0 exists for the two that spoil it.
    oldest->disturbances.resize(1);
    c.spoil(*oldest);
    Stream saved;
    rig.controller.SaveState(&saved.writer);
    OpsHost host;
    TimelineController restored(&host);
    BitReader reader = saved.Reader();
    restored.RestoreState(&reader);
    EXPECT_TRUE(reader.errorFlag) << c.what;
    const TimelineSnapshot* back = restored.NewestSnapshot();
    ASSERT_NE(back, nullptr) << c.what;
    for (const Gate& g : back->gates) EXPECT_TRUE(IsFinite(g.endA) && IsFinite(g.endB)) << c.what;
    for (const MoverDisturbance& d : back->disturbances) {
      EXPECT_TRUE(IsFinite(d.center)) << c.what;
      for (const auto& row : d.localFrame.m)
        for (float x : row) EXPECT_TRUE(std::isfinite(x)) << c.what;
    }
  }
}

// A count is read before the items it announces, so it has to be checked against the bits left.
// Here 1 << 30 rows would need at least a flag bit each, while the whole buffer holds 524288 bits.
TEST(TimelineSavedState, CountsTheStreamCannotHoldAreRefused) {
  struct Case {
    const char* what;
    int32_t rows, slots, streamCalls, callBits;
  } cases[] = {{"rows", 1 << 30, 0, 0, 0},
               {"negative rows", -1, 0, 0, 0},
               {"slots", 0, 1 << 29, 0, 0},
               {"stream calls", 0, 1, 1 << 28, 0},
               {"call bits", 0, 1, 1, 1 << 30}};
  for (const Case& c : cases) {
    Stream s(0);
    // The fields must follow in the order in which RestoreState reads them: snapshot, three
    // floats, two counters, row count, slot count. Mode 0 writes no tags, which is why empty keys
    // will do.
    TimelineSnapshot().Write(&s.writer);
    // A clock in range (display time, target time, step length), so that
    // the counts after it are what is refused.
    for (float v : {0.0f, 0.0f, 0.15f}) s.writer.WriteFloat(FieldKey{}, 32, v);
    s.writer.WriteInt32(FieldKey{}, 32, 0);
    s.writer.WriteInt32(FieldKey{}, 32, 0);
    s.writer.WriteInt32(FieldKey{}, 32, c.rows);
    s.writer.WriteInt32(FieldKey{}, 32, c.slots);
    if (c.slots == 1) {
      // One slot is two flags, the number of stream calls and a second count, followed here by the
      // fields of a single call, the last being its payload length in bits.
      s.writer.WriteBool(FieldKey{}, false);
      s.writer.WriteBool(FieldKey{}, false);
      s.writer.WriteInt32(FieldKey{}, 32, c.streamCalls);
      s.writer.WriteInt32(FieldKey{}, 32, 0);
      for (int32_t v : {-1, -1, c.callBits}) s.writer.WriteInt32(FieldKey{}, 32, v);
    }
    OpsHost host;
    TimelineController controller(&host);
    BitReader reader = s.Reader();
    controller.RestoreState(&reader);
    EXPECT_TRUE(reader.errorFlag) << c.what;
    EXPECT_TRUE(controller.Rows().empty()) << c.what;
    // The slot may already have been added when a count inside it is refused, so one frame is
    // allowed, but it must not keep a call.
    EXPECT_LE(controller.Frames().size(), 1u) << c.what;
    if (!controller.Frames().empty()) {
      EXPECT_TRUE(controller.Frames()[0].streamCalls.empty()) << c.what;
    }
  }
}

// A restored clock decides how many steps the next advance runs at once:
// one out of range (a step length near zero made one advance run millions
// of steps) is refused, and the controller keeps its own.
TEST(TimelineSavedState, AClockOutOfItsRangeIsRefusedAndTheControllersOwnKept) {
  // The steps left to run are markers less base. The limit itself is allowed, as
  // kTimelineMaxRestoredSteps + 2 over base 2 shows, and one more, over base 0, is refused.
  struct Case {
    const char* what;
    float display, target, step;
    int32_t markers, base;
    bool taken;
  } cases[] = {{"in range", 1.0f, 1.0f, 0.05f, 10, 4, true},
               {"a denormal step length", 0.0f, 0.0f, 8.25e-41f, 11141120, 458752, false},
               {"a zero step length", 0.0f, 0.0f, 0.0f, 0, 0, false},
               {"an endless display time", INFINITY, 0.0f, 0.15f, 0, 0, false},
               {"a negative target time", 0.0f, -1.0f, 0.15f, 0, 0, false},
               {"a negative base step", 0.0f, 0.0f, 0.15f, 0, -3, false},
               {"markers behind the base step", 0.0f, 0.0f, 0.15f, 2, 5, false},
               {"as many steps left to run as it may", 9.0f, 9.0f, 0.15f, kTimelineMaxRestoredSteps + 2, 2, true},
               {"too many steps left to run", 0.0f, 0.0f, 0.15f, kTimelineMaxRestoredSteps + 1, 0, false}};
  for (const Case& c : cases) {
    Stream s(0);
    TimelineSnapshot().Write(&s.writer);
    for (float v : {c.display, c.target, c.step}) s.writer.WriteFloat(FieldKey{}, 32, v);
    s.writer.WriteInt32(FieldKey{}, 32, c.markers);
    s.writer.WriteInt32(FieldKey{}, 32, c.base);
    s.writer.WriteInt32(FieldKey{}, 32, 0);  // rows
    s.writer.WriteInt32(FieldKey{}, 32, 0);  // slots
    OpsHost host;
    TimelineController controller(&host);
    // Read before the restore, because a refused clock must leave the step length as it was. The
    // base step of a new controller is 0, which is what a refusal has to leave as well.
    const float ownStep = controller.StepLength();
    BitReader reader = s.Reader();
    controller.RestoreState(&reader);
    EXPECT_EQ(reader.errorFlag, !c.taken) << c.what;
    EXPECT_EQ(controller.StepLength(), c.taken ? c.step : ownStep) << c.what;
    EXPECT_EQ(controller.BaseStep(), c.taken ? c.base : 0) << c.what;
  }
}

TEST(TimelineSavedState, BothSidesOfTheDemoSumTheirConfirmedStepAlike) {
  const TimelineDemoResult result = RunTimelineDemo(300);
  ASSERT_GE(result.checksumStep, 0);
  EXPECT_EQ(result.localChecksum, result.remoteChecksum);
  // Two missing snapshots would both sum to 0 and compare equal, so the sum is checked against 0
  // first.
  EXPECT_NE(result.savedChecksum, 0u);
  EXPECT_EQ(result.savedChecksum, result.restoredChecksum);
}

TEST(TimelineStepOps, TheBranchPointsChancesDecideWhichLandingIsHeard) {
  Rig rig;
  PathLibrary library;
  auto set = std::make_shared<PathSet>();
  set->setId = 0;
  set->paths.push_back(std::make_shared<MoverPath>());
  library.Load({set});
  rig.controller.SetPathLibrary(&library);
  const int32_t corridor = Corridor(rig);
  const int32_t add = rig.Op([](TimelineController& c) { c.AddMoverOnGate(0, 0.5f, 10); });
  struct Case {
    int32_t bits;
    uint8_t notify, flag;
  };
  std::vector<Case> seen;
  const int32_t branch = rig.Op([&](TimelineController& c) {
    // Each round sets the chances, reaches the branch, notes the two marks and then lands, so
    // rounds 1 and 3 add one entry each to landed: the first with flag false, the second with
    // true.
    for (int32_t bits : {0, 1, 2, 3}) {
      rig.host.branchBits = bits;
      // The path index is in the low byte. The 7 in the bits above it must not keep path 0 from
      // being found.
      c.OnBranchReached(0, 0, 0 | (7 << 8));
      const Mover& m = c.CurrentSnapshot()->movers[0];
      seen.push_back({bits, m.landNotify, m.landFlag});
      c.OnLanded(0);
    }
    // The chances are still 3 from the last round, so a branch that was wrongly accepted below
    // would set landFlag again and show up after the run.
    c.CurrentSnapshot()->movers[0].landNotify = c.CurrentSnapshot()->movers[0].landFlag = 0;
    c.OnBranchReached(0, 0, 5);  // no path 5 in the set: nothing changes
    c.OnBranchReached(0, 9, 0);  // no such gate
  });
  rig.Call(0, corridor);
  rig.Call(1, add);
  rig.Call(2, branch);
  rig.Deliver();
  rig.Run(3);
  ASSERT_EQ(seen.size(), 4u);
  // Only the first chance: notify; both: the flag; otherwise neither.
  const uint8_t notify[4] = {0, 1, 0, 0}, flag[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].notify, notify[i]) << i;
    EXPECT_EQ(seen[i].flag, flag[i]) << i;
  }
  EXPECT_EQ(rig.host.landed, (std::vector<std::pair<int32_t, bool>>{{0, false}, {0, true}}));
  const Mover& m = rig.controller.CurrentSnapshot()->movers[0];
  EXPECT_EQ(m.landNotify + m.landFlag, 0);
  // Outside a step nothing is decided.
  rig.host.branchBits = 1;
  // Gate, path and chances would all be good inside a step, and landNotify would become 1.
  rig.controller.OnBranchReached(0, 0, 0);
  EXPECT_EQ(rig.controller.CurrentSnapshot()->movers[0].landNotify, 0);
}

TEST(TimelineStepOps, ABranchPointStartsItsPathAndALandingPlaysTheVariantsExtraPath) {
  Rig rig;
  PathLibrary library;
  auto set = std::make_shared<PathSet>();
  set->setId = 0;
  auto branchPath = std::make_shared<MoverPath>();
  branchPath->motion.start = PathStart::StopOrMove;
  branchPath->motion.duration = 0.6f;
  set->paths.push_back(branchPath);
  auto landingPath = std::make_shared<MoverPath>();
  landingPath->motion.start = PathStart::Stop;
  // The list is indexed by the mover's variant. Variant 1, set before the landing below, picks
  // landingPath and is reported as set kExtraPathSetBase + 1.
  library.SetExtraPaths({nullptr, landingPath});
  library.Load({set});
  rig.controller.SetPathLibrary(&library);
  const int32_t corridor = Corridor(rig);
  const int32_t add = rig.Op([](TimelineController& c) { c.AddMoverOnGate(0, 0.5f, 10); });
  float queuedAt = 0.0f;
  const int32_t branch = rig.Op([&](TimelineController& c) {
    TimelineSnapshot* s = c.CurrentSnapshot();
    s->gates[0].userValue = 0;  // never stops: the mover moves on and the wait object is asked for
    s->gates[1].userValue = 3;
    rig.host.branchBits = 1;
    const Mover& m = s->movers[0];
    // Must be taken before OnBranchReached, as m refers to the live mover. The action belongs at
    // the moment the mover got there: the end of step 2 is 3 * 0.15 = 0.45, less the time the
    // mover has not used yet.
    queuedAt = static_cast<float>(c.CurrentStep() + 1) * c.StepLength() - m.timeBudget - m.carryTime;
    c.OnBranchReached(0, 0, 0);
    // The branch has just set this mark through the first chance. With it cleared, the landing is
    // not one to be announced and still has to play the variant's path.
    s->movers[0].landNotify = 0;
    s->movers[0].variant = 1;
    c.OnLanded(0);
  });
  rig.Call(0, corridor);
  rig.Call(1, add);
  rig.Call(2, branch);
  rig.Deliver();
  rig.Run(3);
  ASSERT_EQ(rig.host.pathActions.size(), 2u);
  const auto& first = rig.host.pathActions[0];
  EXPECT_EQ(first.set, 0);
  EXPECT_EQ(first.path, 0);
  EXPECT_EQ(first.flag, 1) << "only the first chance: the action's flag";
  EXPECT_EQ(first.value, -1) << "the mover was not stopped";
  EXPECT_EQ(rig.host.pathActions[1].set, kExtraPathSetBase + 1);
  ASSERT_EQ(rig.host.memberObjects.size(), 1u);
  EXPECT_EQ(rig.host.memberObjects[0].which, 0);
  // The delay is the branch path's duration, so the object is due when that path ends.
  EXPECT_FLOAT_EQ(rig.host.memberObjects[0].delay, 0.6f);
  ASSERT_FALSE(rig.controller.Rows()[0].actions.empty());
  EXPECT_FLOAT_EQ(rig.controller.Rows()[0].actions.front().time, queuedAt);
  EXPECT_EQ(rig.controller.Rows()[0].actions.front().action, 1001);
  const Mover& m = rig.controller.CurrentSnapshot()->movers[0];
  EXPECT_EQ(m.userTag, 103) << "the next gate's value + 100";
  EXPECT_EQ(m.speed, 0.0f) << "the landing's path stopped the mover";
}

TEST(TimelineStepOps, AnObjectQueuedForLaterStaysInTimeOrderAndGoesWithItsStep) {
  Rig rig;
  const int32_t queue = rig.Op([](TimelineController& c) {
    // 0.4 is rounded up to whole steps: 0.4 / 0.15 is 2.67, so 3 steps after step 2, which gives
    // step 5 and the time 0.75 checked below. Object 8 is queued second but is due sooner, so it
    // comes first in the list.
    EXPECT_TRUE(c.QueuePendingObjectAt(7, 0.4f));  // three steps on
    EXPECT_TRUE(c.QueuePendingObject(8));
    EXPECT_FALSE(c.QueuePendingObjectAt(9, -1.0f));
  });
  rig.Call(2, queue);
  rig.Deliver();
  // Two short advances take the place of Run, whose 2.0 would go past 0.75, the time at which
  // object 7 is due.
  rig.controller.Advance(0.0f);
  rig.controller.Advance(0.2f);
  const auto& pending = rig.controller.PendingObjects();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].object, 8);
  EXPECT_EQ(pending[1].object, 7);
  EXPECT_FLOAT_EQ(pending[1].time, 5 * 0.15f);
  EXPECT_FALSE(rig.controller.QueuePendingObjectAt(9, 0.1f)) << "outside a step";
}

}  // namespace
}  // namespace engine
