/*
 * Packs small calls into bit buffers, replays them on a controller's current snapshot, and
 * compares how a local and a remote controller end up. Calls listed in the local host's `script`
 * are written ahead of their step's marker and come back through `RunCall` or `RunImmediateCall`,
 * which share `Run`. Confirmed steps leave snapshot copies in the hosts, and `Result` reads those.
 * `Frame` drives both sides on one clock, `now`.
 */
#include "world/timeline/timeline_demo.h"

#include <algorithm>

#include "engine/hash.h"
#include "engine/log.h"

namespace engine {

namespace {

// Fields of the same type share a key, so order alone tells `ax` from `az`. The builders and `Run`
// must change together.
constexpr FieldKey kOpKey = FieldKey::Make(NameHash("op"));
constexpr FieldKey kIntKey = FieldKey::Make(NameHash("int"));
constexpr FieldKey kFloatKey = FieldKey::Make(NameHash("float"));

const LogSite g_badIndex(5, "timeline", "timeline call refused: gate or mover index {} is out of range");

// Movers a call may name.
constexpr int32_t kMaxDemoMovers = 65536;

// The writer fills `call.bytes` in place, and the chained methods return the same object so one
// expression can build a call. The longest calls hold 8 + 4 * 32 = 136 bits of values, within the
// buffer's 64 * 8 = 512.
struct CallWriter {
  DemoCall call;
  BitWriter writer;
  explicit CallWriter(DemoOp op) {
    writer.Init(0);
    BitBufferView view{call.bytes.data(), static_cast<int32_t>(call.bytes.size())};
    writer.AttachBuffer(&view, 0, static_cast<int32_t>(call.bytes.size()) * 8);
    writer.WriteInt32(kOpKey, 8, static_cast<int32_t>(op));
  }
  CallWriter& Int(int32_t v) {
    writer.WriteInt32(kIntKey, 32, v);
    return *this;
  }
  CallWriter& Float(float v) {
    writer.WriteFloat(kFloatKey, 32, v);
    return *this;
  }
  DemoCall Done() {
    // Recorded last, since this count, not the size of `bytes`, tells `WriteCallRecord` how much
    // to send.
    call.bits = writer.BitsWritten();
    return call;
  }
};

}  // namespace

DemoCall DemoCall::AddGate(float ax, float az, float bx, float bz) {
  return CallWriter(DemoOp::AddGate).Float(ax).Float(az).Float(bx).Float(bz).Done();
}
DemoCall DemoCall::AddLink(int32_t from, int32_t to) { return CallWriter(DemoOp::AddLink).Int(from).Int(to).Done(); }
DemoCall DemoCall::Spawn(int32_t mover, int32_t gate, float param, float speed) {
  return CallWriter(DemoOp::Spawn).Int(mover).Int(gate).Float(param).Float(speed).Done();
}
DemoCall DemoCall::Remove(int32_t mover) { return CallWriter(DemoOp::Remove).Int(mover).Done(); }
DemoCall DemoCall::Mark(int32_t value) { return CallWriter(DemoOp::Mark).Int(value).Done(); }

bool DemoScriptHost::RunImmediateCall(TimelineController& controller, BitReader* reader) {
  return Run(controller, reader);
}

// The row is ignored because a call carries its own mover index, and the result of `Run` is
// dropped.
void DemoScriptHost::RunCall(TimelineController& controller, int32_t, BitReader* reader) { Run(controller, reader); }

// Returns false for a call that can't be read or has an unknown op. A refused index still returns
// true, as the call was read whole. Fields are read before the snapshot is tested, so the reader
// ends up past the call even when there is no snapshot.
bool DemoScriptHost::Run(TimelineController& controller, BitReader* reader) {
  int32_t op = 0;
  if (!reader->ReadInt32(kOpKey, 8, &op)) return false;
  TimelineSnapshot* s = controller.CurrentSnapshot();
  auto readInt = [&](int32_t* v) { return reader->ReadInt32(kIntKey, 32, v); };
  auto readFloat = [&](float* v) { return reader->ReadFloat(kFloatKey, 32, v); };
  switch (static_cast<DemoOp>(op)) {
    case DemoOp::AddGate: {
      float ax, az, bx, bz;
      if (!readFloat(&ax) || !readFloat(&az) || !readFloat(&bx) || !readFloat(&bz)) return false;
      if (s != nullptr) s->AddGate(1, {ax, 0, az}, {bx, 0, bz}, 0);
      return true;
    }
    case DemoOp::AddLink: {
      int32_t from, to;
      if (!readInt(&from) || !readInt(&to)) return false;
      if (s == nullptr) return true;
      if (!s->ValidGate(from) || !s->ValidGate(to)) {
        ++refused;
        // Logs the first bad index: with `from` valid and `to` not, it logs `to`; with both bad,
        // `from`.
        g_badIndex.LogInt(s->ValidGate(from) ? to : from);
        return true;
      }
      s->AddLink(from, to, true);
      return true;
    }
    case DemoOp::Spawn: {
      int32_t mover, gate;
      float param, speed;
      if (!readInt(&mover) || !readInt(&gate) || !readFloat(&param) || !readFloat(&speed)) return false;
      if (s == nullptr) return true;
      // The range test comes first, so an index such as -1 or 65536 doesn't reach `SpawnOnGate`. A
      // failure after that is logged with the gate.
      if (mover < 0 || mover >= kMaxDemoMovers || !s->SpawnOnGate(mover, gate, param, speed)) {
        ++refused;
        g_badIndex.LogInt(mover < 0 || mover >= kMaxDemoMovers ? mover : gate);
        return true;
      }
      // A mover's index is also its row, and `Remove` clears the row by that same index.
      controller.FillRow(mover, mover + 1, mover + 1);
      return true;
    }
    case DemoOp::Remove: {
      int32_t mover;
      if (!readInt(&mover)) return false;
      if (s == nullptr) return true;
      if (!s->ValidMover(mover)) {
        ++refused;
        g_badIndex.LogInt(mover);
        return true;
      }
      s->RemoveMover(mover);
      controller.ClearRow(mover);
      return true;
    }
    case DemoOp::Mark: {
      int32_t value;
      if (!readInt(&value)) return false;
      // The total lives in the host, so it grows even without a current snapshot.
      markTotal += value;
      return true;
    }
  }
  return false;
}

void DemoScriptHost::OnStepConfirmed(TimelineController& controller, int32_t step) {
  confirmed.push_back(step);
  // The map is ordered by step, so trimming from the front drops the oldest: storing step 16 after
  // steps 0 to 15 erases step 0.
  if (const TimelineSnapshot* snapshot = controller.CurrentSnapshot()) confirmedStates[step] = *snapshot;
  while (confirmedStates.size() > 16) confirmedStates.erase(confirmedStates.begin());
}

// Scans the whole script each time, so entries needn't be sorted by step, but calls of one step go
// out in list order. An entry whose step has already passed is not sent.
void DemoScriptHost::WriteStepRecords(TimelineController& controller) {
  if (!writeMarkers) return;
  for (const auto& [step, call] : script) {
    if (step != markersWritten) continue;
    // Spawns and removals go to the step script: the rows are the calls'.
    controller.WriteCallRecord(-1, -1.0f, call.bytes.data(), call.bits);
  }
  // The marker follows its step's calls, and the count rises after it: calls listed for step 2
  // precede the third marker.
  controller.WriteStepMarker();
  ++markersWritten;
}

TimelineDemo::TimelineDemo(float stepLength)
    : local(std::make_unique<TimelineController>(&localHost)),
      remote(std::make_unique<TimelineController>(&remoteHost)) {
  local->Start(&loop.Local(), "timeline", stepLength, 0.0f);
  remote->Start(&loop.Remote(), "timeline", stepLength, 0.0f);
  // The demo's local script writes no initial state: let the link take its
  // stream position before the first record is written.
  for (int32_t frame = 0; frame < 16 && !Linked(); ++frame) {
    // `now` stays at 0 here, and the loop ends after 16 rounds even if no link is ready.
    loop.Run(now);
    loop.Deliver();
  }
}

bool TimelineDemo::Linked() {
  for (const BitChannelPeer& peer : loop.Local().Peers())
    for (const BitChannelLink& link : peer.links)
      if (link.IsLive() && link.initialTotal >= 0) return true;
  return false;
}

// Drops the controllers while the loop and both hosts still exist, local first; member order alone
// would destroy the remote one first.
TimelineDemo::~TimelineDemo() {
  local.reset();
  remote.reset();
}

// Delivery runs before the updates, so both controllers work with what this frame brought. `now`
// advances last, giving hubs and followers the same time.
void TimelineDemo::Frame(float dt) {
  loop.Run(now);
  loop.Deliver();
  local->Update(dt);
  remote->Update(dt);
  localHost.ShowFrame(*local, dt, now);
  remoteHost.ShowFrame(*remote, dt, now);
  // Counts movers 0 to 63 that have a shown position on both sides, and keeps the largest gap over
  // all frames.
  if (localHost.shown != nullptr) {
    for (int32_t mover = 0; mover < 64; ++mover) {
      Float3 a, b;
      if (localHost.ShownPosition(mover, &a) && remoteHost.ShownPosition(mover, &b))
        largestShownGap = std::max(largestShownGap, Length(a - b));
    }
  }
  now += dt;
}

TimelineDemoResult TimelineDemo::Result() const {
  TimelineDemoResult result;
  result.confirmedSteps = remote->MarkersReceived();
  result.rewinds = remote->RewindCount();
  result.largestShownGap = largestShownGap;
  // Compare the state after the newest step both sides confirmed.
  const auto& a = localHost.confirmedStates;
  const auto& b = remoteHost.confirmedStates;
  // Walks the remote states from the newest down to the first step the local side also holds. If
  // local holds 5 to 20 and remote 3 to 18, step 18 is compared. With no common step,
  // `checksumStep` stays -1 and `equal` false.
  for (auto it = b.rbegin(); it != b.rend(); ++it) {
    const auto match = a.find(it->first);
    if (match == a.end()) continue;
    result.movers = it->second.liveMoverCount;
    result.equal = SameSimulatedState(match->second, it->second);
    result.checksumStep = it->first;
    result.localChecksum = local->SnapshotChecksum(match->second);
    result.remoteChecksum = remote->SnapshotChecksum(it->second);
    break;
  }
  // A save of the local side restored into a controller of its own.
  std::vector<uint8_t> saved(1 << 20, 0);
  BitWriter writer;
  writer.Init(local->RecordMode());
  BitBufferView out{saved.data(), static_cast<int32_t>(saved.size())};
  writer.AttachBuffer(&out, 0, static_cast<int32_t>(saved.size()) * 8);
  local->SaveState(&writer);
  // A separate host keeps the restore from touching the local host's counters and states.
  DemoScriptHost host;
  TimelineController restored(&host);
  BitReader reader;
  // Uses the writer's record mode, so both ends agree on the format, and is limited below to the
  // bits actually written.
  reader.Init(local->RecordMode());
  ConstBitBufferView in{saved.data(), static_cast<int32_t>(saved.size())};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  restored.RestoreState(&reader);
  result.savedChecksum = local->StepChecksum(local->BaseStep());
  result.restoredChecksum = restored.StepChecksum(restored.BaseStep());
  return result;
}

TimelineDemoResult RunTimelineDemo(int32_t frames) {
  TimelineDemo demo;
  auto& script = demo.localHost.script;
  // A corridor of eight gates across x, one unit apart, looping back.
  for (int32_t g = 0; g < 8; ++g) script.push_back({0, DemoCall::AddGate(0, float(g), 4, float(g))});
  // Eight gates give seven links, 0 to 1 up to 6 to 7. They are listed after the gates because
  // `Run` refuses a link whose gates don't exist yet.
  for (int32_t g = 0; g < 7; ++g) script.push_back({0, DemoCall::AddLink(g, g + 1)});
  // Spawns fall on steps 2, 5, 8, 11, 14 and 17, all on gate 0.
  for (int32_t k = 0; k < 6; ++k) script.push_back({2 + 3 * k, DemoCall::Spawn(k, 0, 0.5f, 1.5f)});
  demo.localHost.ShowMovers();
  demo.remoteHost.ShowMovers();
  for (int32_t f = 0; f < frames; ++f) demo.Frame(1.0f / 60.0f);
  TimelineDemoResult result = demo.Result();
  return result;
}

}  // namespace engine
