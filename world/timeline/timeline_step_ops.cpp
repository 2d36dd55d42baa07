// What scripts change inside a running step: movers added under new rows,
// gates removed, links added and switched, disturbances offered, and the
// counts and random draws they read. Everything here addresses the current
// snapshot, which exists only while a step runs; outside one, or with an
// index the current snapshot does not hold, the timeline stays as it is.
#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "world/timeline/path_library.h"
#include "world/timeline/timeline_controller.h"
#include "world/timeline/path_behaviours.h"
#include "world/timeline/wander_area.h"

namespace engine {

namespace {

const LogSite g_outsideStep(5, "timeline", "timeline operation refused: {} runs only inside a step");
const LogSite g_badGate(5, "timeline", "timeline operation refused: gate {} is not in the current snapshot");
const LogSite g_noFollower(5, "timeline", "timeline operation refused: no follower could be made for a new mover");
const LogSite g_rowsFull(5, "timeline", "timeline operation refused: the mover table is full");

}  // namespace

// Hands out the lowest reusable row. A row counts as reusable when it is free or when its follower
// is no longer alive, so rows of dead followers are reclaimed here. The table grows only when no
// such row exists, and -1 comes back once it holds kTimelineMaxRows rows.
int32_t TimelineController::AcquireRow() {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].IsFree() || !host_->FollowerAlive(*this, static_cast<int32_t>(i))) return static_cast<int32_t>(i);
  if (rows_.size() >= static_cast<size_t>(kTimelineMaxRows)) return -1;
  rows_.emplace_back();
  return static_cast<int32_t>(rows_.size()) - 1;
}

// Shared tail of the mover-adding calls. Callers must have checked InStep() first, because the
// snapshot is found by subtracting baseStep_ from currentStep_: with a base of 40 and a current
// step of 43 it is the fourth entry, index 3.
template <class Spawn>
int32_t TimelineController::AddMover(int32_t handle, Spawn&& spawn) {
  const int32_t row = AcquireRow();
  if (row < 0) {
    g_rowsFull.Log();
    return -1;
  }
  // The follower is made before the row is reset or the snapshot touched, so a failure here needs
  // no undoing of either.
  const int32_t follower = host_->CreateFollower(*this, row, handle);
  if (follower == 0) {
    g_noFollower.Log();
    return -1;
  }
  ResetRow(static_cast<size_t>(row), {follower, handle, currentStep_, {}});
  // The snapshot gets its mover before the host hears of the row, so both host calls below can
  // already find it there.
  spawn(snapshots_[static_cast<size_t>(currentStep_ - baseStep_)], row);
  host_->OnMoverSpawned(*this, row);
  host_->OnRowFilled(*this, row);
  // The step's frame records the same follower, handle and step that were just stored in the row;
  // keep the two in agreement.
  FrameAt(currentStep_).rowEvents.push_back({row, follower, handle, currentStep_, true});
  return row;
}

int32_t TimelineController::AddMoverAtPoint(const Float3& point, float gateParam, int32_t handle) {
  if (!InStep()) {
    g_outsideStep.Log({"adding a mover"});
    return -1;
  }
  return AddMover(handle, [&](TimelineSnapshot& s, int32_t row) { s.SpawnAtPoint(row, point, gateParam); });
}

int32_t TimelineController::AddMoverOnGate(int32_t gate, float gateParam, int32_t handle) {
  if (!InStep()) {
    g_outsideStep.Log({"adding a mover"});
    return -1;
  }
  const TimelineSnapshot& current = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  // A valid index is not enough here: a gate whose ownerId is -1 is refused too, under the same
  // log line.
  if (!current.ValidGate(gate) || current.gates[gate].ownerId == -1) {
    g_badGate.LogInt(gate);
    return -1;
  }
  return AddMover(handle, [&](TimelineSnapshot& s, int32_t row) { s.SpawnOnGate(row, gate, gateParam, 0.0f); });
}

int32_t TimelineController::SpawnIntoHost(int32_t fromGate, int32_t toGate, const Float3& position,
                                          const Float3& heading, int32_t handle) {
  if (!InStep()) {
    g_outsideStep.Log({"spawning into the host"});
    return -1;
  }
  const TimelineSnapshot& current = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  if (!current.ValidGate(fromGate) || !current.ValidGate(toGate) || !current.host) {
    g_badGate.LogInt(current.ValidGate(fromGate) ? toGate : fromGate);
    return -1;
  }
  // The snapshot pushes the first sample, counts the mover live and lets
  // the host take it over.
  return AddMover(handle, [&](TimelineSnapshot& s, int32_t row) {
    s.SpawnIntoHost(row, fromGate, toGate, position, heading);
  });
}

// Only the choice of gates, point and heading happens here; SpawnIntoHost then checks the chosen
// pair again and adds the mover. Having no wander area, or no place to pick in it, gives -1
// without a log line.
int32_t TimelineController::SpawnWanderer(int32_t handle) {
  if (!InStep()) {
    g_outsideStep.Log({"spawning into the wander area"});
    return -1;
  }
  TimelineSnapshot& current = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  const WanderArea* area = WanderAreaOf(current);
  WanderPair pair;
  Float3 point, heading;
  if (area == nullptr || !area->PickSpawn(current, &pair, &point, &heading)) return -1;
  return SpawnIntoHost(pair.fromGate, pair.toGate, point, heading, handle);
}

int32_t TimelineController::AddGrid(const std::string& name, int32_t gateA, int32_t gateB, int32_t gateC,
                                    const Float3& params, int32_t limit, const phx::QueryWorld* world) {
  if (!InStep()) {
    g_outsideStep.Log({"adding a cell grid"});
    return -1;
  }
  TimelineSnapshot& s = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  // Set before the call below, so that whatever the snapshot reaches through owner while it adds
  // the grid is this controller.
  s.owner = this;
  return s.AddGrid(name, gateA, gateB, gateC, params, limit, world);
}

// Unlike the script operations, this also works between steps, where the action is simply due at
// StepTime(). A local timeline, or one that has not begun its first step, ignores it.
void TimelineController::OnHostAction(int32_t mover, int32_t code) {
  if (isLocal_ || currentStep_ < 0) return;
  // Due when the mover's motion reached it within the step.
  const TimelineSnapshot* s = InStep() ? &snapshots_[static_cast<size_t>(currentStep_ - baseStep_)] : nullptr;
  float time = StepTime();
  if (s != nullptr && mover >= 0 && static_cast<size_t>(mover) < s->movers.size()) {
    const Mover& m = s->movers[static_cast<size_t>(mover)];
    // The end of the step less the time the mover still has to use. In step 9 with a step length
    // of 0.1, a budget of 0.03 and no carry, the action is due at 1.0 - 0.03 = 0.97.
    time = static_cast<float>(currentStep_ + 1) * stepLength_ - m.timeBudget - m.carryTime;
  }
  const int32_t action = host_->NewHostAction(*this, code);
  // A zero action means the host made none. Otherwise it belongs to this function until the queue
  // accepts it, so a refused one has to be released here.
  if (action != 0 && !QueueRowAction(mover, time, currentStep_, action)) host_->ReleaseAction(*this, action);
}

// Before the first step (currentStep_ below 0) gates are looked up in the newest snapshot; after
// that only inside a step, and between steps the answer is null. The pointer leads straight into
// the snapshot's gates, so do not keep it across changes to them.
Gate* TimelineController::ResolveGate(int32_t gate, int32_t ownerId) {
  if (gate < 0 || snapshots_.empty()) return nullptr;
  if (currentStep_ >= 0 && !InStep()) return nullptr;
  TimelineSnapshot& s = currentStep_ >= 0 ? snapshots_[static_cast<size_t>(currentStep_ - baseStep_)] : snapshots_.back();
  if (!s.IsGateOwnedBy(gate, ownerId)) return nullptr;
  return &s.gates[gate];
}

bool TimelineController::RemoveGate(int32_t gate, int32_t ownerId) {
  // Stricter than ResolveGate, which would also accept a gate before the first step. A gate that
  // ownerId does not own is refused below without a log line.
  if (!InStep()) {
    g_outsideStep.Log({"removing a gate"});
    return false;
  }
  if (ResolveGate(gate, ownerId) == nullptr) return false;
  snapshots_[static_cast<size_t>(currentStep_ - baseStep_)].RemoveGate(gate);
  return true;
}

bool TimelineController::AddLink(int32_t from, int32_t to, bool enabled) {
  if (!InStep()) {
    g_outsideStep.Log({"adding a link"});
    return false;
  }
  TimelineSnapshot& s = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  if (!s.ValidGate(from) || !s.ValidGate(to)) {
    // Names the first index that failed: from if it is bad, otherwise to.
    g_badGate.LogInt(s.ValidGate(from) ? to : from);
    return false;
  }
  s.AddLink(from, to, enabled);
  return true;
}

bool TimelineController::SetLinkEnabled(int32_t gate, int32_t target, bool enabled) {
  if (!InStep()) {
    g_outsideStep.Log({"switching a link"});
    return false;
  }
  TimelineSnapshot& s = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  if (!s.ValidGate(gate)) {
    g_badGate.LogInt(gate);
    return false;
  }
  // Only the gate has been checked; target is passed on as given. The true below therefore says
  // that the gate was valid, not that a link to target was found.
  s.SetLinkEnabled(gate, target, enabled);
  return true;
}

bool TimelineController::AddDisturbance(const Float3& point, const Float3& hit) {
  if (!InStep()) {
    g_outsideStep.Log({"adding a disturbance"});
    return false;
  }
  // Compares squared lengths, which avoids a square root. A hit of almost no length is dropped
  // quietly, since it would push nothing.
  if (hit.x * hit.x + hit.y * hit.y + hit.z * hit.z < kTimelineEpsilonSquared) return false;
  return snapshots_[static_cast<size_t>(currentStep_ - baseStep_)].AddDisturbance(point, hit);
}

// This and the other counts below read the newest snapshot rather than the one at currentStep_, so
// they also answer outside a step, with 0 while there is no snapshot.
int32_t TimelineController::GetLiveMoverCount() const {
  return snapshots_.empty() ? 0 : snapshots_.back().liveMoverCount;
}

int32_t TimelineController::GetGateCount() const {
  return snapshots_.empty() ? 0 : static_cast<int32_t>(snapshots_.back().gates.size());
}

int32_t TimelineController::GetGridCount() const {
  return snapshots_.empty() ? 0 : static_cast<int32_t>(snapshots_.back().grids.size());
}

int32_t TimelineController::CountHostedMovers(int32_t grid) const {
  if (snapshots_.empty()) return 0;
  int32_t n = 0;
  for (const Mover& m : snapshots_.back().movers)
    if (m.hostKind == kHostGrid && m.hostIndex == grid) ++n;
  return n;
}

// Draws from the generator belonging to the current snapshot, so the results depend on the order
// of draws within the step. A refused draw returns 0 and leaves that generator alone.
int32_t TimelineController::RandomInt(int32_t n) {
  if (!InStep()) {
    g_outsideStep.Log({"a random draw"});
    return 0;
  }
  return SnapshotRandom(snapshots_[static_cast<size_t>(currentStep_ - baseStep_)])->NextUpTo(n);
}

float TimelineController::RandomFloat(float x) {
  if (!InStep()) {
    g_outsideStep.Log({"a random draw"});
    return 0.0f;
  }
  return SnapshotRandom(snapshots_[static_cast<size_t>(currentStep_ - baseStep_)])->NextFloatUpTo(x);
}

// Chooses which path a mover will take at a gate and how far before it. The gate and set are
// stored first, so an early return still carries them, with the id and distance left at their
// defaults.
MoverBranch TimelineController::ComputeBranch(int32_t mover, int32_t gate, int32_t set) {
  MoverBranch branch;
  branch.branchGate = gate;
  branch.branchSet = set;
  const PathSet* paths = paths_ != nullptr ? paths_->FindSet(set) : nullptr;
  if (paths == nullptr) return branch;
  // The seed's bits wrap for the higher rows: worked unsigned, so that every
  // side draws the same byte for them.
  RandomGenerator random(static_cast<uint32_t>(gate) + static_cast<uint32_t>(mover) * 65536u);
  const int32_t r = random.NextUpTo(255);
  const int32_t bits = host_->BranchChanceBits(*this, paths->setId, r);
  const int32_t h = paths->Choose(r, (bits & 1) != 0, (bits & 2) != 0);
  if (h < 0) return branch;
  const MoverPath* path = paths->paths[static_cast<size_t>(h)].get();
  float x = 0.0f;
  // A branchHigh of zero or less means there is no range, and minDistance is used. Otherwise the
  // distance comes from the snapshot's generator: a low of 2 and a high of 6 give 2 plus a draw up
  // to 4.
  if (path != nullptr) x = path->branchHigh <= 0.0f ? path->minDistance
                                                     : path->branchLow + RandomFloat(path->branchHigh - path->branchLow);
  // Two far apart ends overflow the range: the least distance stands in.
  if (path != nullptr && !std::isfinite(x)) x = path->minDistance;
  // Packs the path index into the low byte and r above it: index 3 with r 20 gives 3 + 5120 =
  // 5123. OnBranchReached takes both apart again, so the index must stay below 256.
  branch.branchId = h | (r << 8);
  branch.branchDistance = std::max(kMinBranchDistance, x);
  return branch;
}

void TimelineController::OnBranchReached(int32_t mover, int32_t gate, int32_t branchId) {
  if (!InStep() || paths_ == nullptr) return;
  TimelineSnapshot& s = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  if (!s.ValidGate(gate) || mover < 0 || static_cast<size_t>(mover) >= s.movers.size()) return;
  const Gate& g = s.gates[static_cast<size_t>(gate)];
  const MoverPath* path = paths_->Find(g.tag, branchId & 0xff);
  if (path == nullptr || path->ScriptObjectGone()) return;
  // The horizontal direction square to the gate's edge: an edge along (1, 0, 0) gives (0, 0, 1). A
  // vertical edge gives a zero vector, which has no facing, so the branch is abandoned.
  const Float3 facing = Cross(g.endB - g.endA, Float3{0.0f, 1.0f, 0.0f});
  if (LengthSquared(facing) < kTimelineEpsilonSquared) return;
  // Passes the host the same r that ComputeBranch used when it chose the path.
  const int32_t bits = host_->BranchChanceBits(*this, g.tag, (branchId >> 8) & 0xff);
  const bool first = (bits & 1) != 0;
  const bool second = (bits & 2) != 0;
  Mover& m = s.movers[static_cast<size_t>(mover)];
  // Bits of 1 set landNotify, 3 set landFlag, and 0 or 2 clear both. OnLanded reads these marks
  // later to decide what the landing does.
  m.landNotify = first && !second ? 1 : 0;
  m.landFlag = first && second ? 1 : 0;
  StartPathAction(mover, g.tag, branchId & 0xff, MoverFrame(m.position, facing), gate, first && !second);
}

// Starts the behaviour in the snapshot first, then tells the host, and last queues an action for
// the follower. False means nothing was started.
bool TimelineController::StartPathAction(int32_t mover, int32_t set, int32_t pathIndex, const Matrix4& frame,
                                         int32_t k, bool flag) {
  if (!InStep() || paths_ == nullptr) return false;
  TimelineSnapshot& s = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  const MoverPath* path = paths_->Find(set, pathIndex);
  if (path == nullptr || mover < 0 || static_cast<size_t>(mover) >= s.movers.size() || s.movers[mover].free)
    return false;
  const PathStartResult r = StartPathBehaviour(s, mover, *path, frame, k);
  host_->OnPathBehaviourStarted(*this, *path, frame, flag, r.value, r.drew ? &r.drawnTime : nullptr);
  // A negative delay or duration means there is nothing to schedule; zero still counts.
  if (r.memberObjectADelay >= 0.0f) host_->QueueMemberObject(*this, mover, 0, r.memberObjectADelay);
  if (r.memberObjectBDelay >= 0.0f) host_->QueueMemberObject(*this, mover, 1, r.memberObjectBDelay);
  if (r.timedDuration >= 0.0f) host_->OnMoverTimed(*this, mover, r.timedDuration);
  // The follower hears of the action when the display reaches the time the
  // mover's motion had reached in this step.
  const Mover& m = s.movers[static_cast<size_t>(mover)];
  const float time = static_cast<float>(currentStep_ + 1) * stepLength_ - m.timeBudget - m.carryTime;
  const int32_t action = host_->NewPathAction(*this, mover, set, pathIndex, flag, r.value, frame);
  // The behaviour is already running here, so an action that could not be made or queued does not
  // change the result.
  if (action != 0 && !QueueRowAction(mover, time, currentStep_, action)) host_->ReleaseAction(*this, action);
  return true;
}

void TimelineController::OnLanded(int32_t mover) {
  if (!InStep()) return;
  TimelineSnapshot& s = snapshots_[static_cast<size_t>(currentStep_ - baseStep_)];
  if (mover < 0 || static_cast<size_t>(mover) >= s.movers.size()) return;
  const Mover& m = s.movers[static_cast<size_t>(mover)];
  // A mover marked by OnBranchReached is reported to the host and plays no extra path; the last
  // argument tells landFlag from landNotify.
  if (m.landNotify || m.landFlag) {
    host_->OnMoverLanded(*this, mover, m.position, m.landFlag != 0);
    return;
  }
  // Otherwise the landing plays the extra path of the mover's variant.
  if (paths_ == nullptr || m.variant < 0) return;
  const int32_t set = kExtraPathSetBase + m.variant;
  const MoverPath* path = paths_->Find(set, 0);
  if (path == nullptr || path->ScriptObjectGone()) return;
  // A heading too short to normalise is passed as it is, which avoids dividing by a length near
  // zero.
  const Float3 h = LengthSquared(m.heading) < kTimelineEpsilonSquared ? m.heading : Normalize(m.heading);
  StartPathAction(mover, set, 0, MoverFrame(m.position, h), -1, false);
}

// Reads the row table, not a snapshot, so it works outside a step. It skips exactly the rows
// AcquireRow would hand out again; a handle used by two live rows appears twice.
std::vector<int32_t> TimelineController::GetAllMoverHandles() {
  std::vector<int32_t> handles;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (!rows_[i].IsFree() && host_->FollowerAlive(*this, static_cast<int32_t>(i))) handles.push_back(rows_[i].handle);
  return handles;
}

}  // namespace engine
