#pragma once
// The state of the simulated world at one fixed step: the gate graph, every
// mover slot, the script state bits and the deterministic random state. The
// controller keeps one per step in a ring and steps a copy of the previous
// one, so snapshots are plain values: a copy never shares a gate or mover.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "world/timeline/disturbance.h"
#include "world/timeline/gate.h"

namespace engine {

namespace phx {
class QueryWorld;
}
class PathLibrary;
struct MoverPath;

// The look-ahead record of a mover for its next gate.
struct MoverBranch {
  int32_t branchId = 0x7fffffff;
  float branchDistance = INFINITY;
  int32_t branchGate = -1;
  int32_t branchSet = -1;
};

// Motion states of a mover.
enum class MoverState : int32_t {
  Unplaced = 0,
  Idle = 1,
  OnGraph = 2,
  LinearMove = 3,
  ScriptPath = 4,
  Flight = 5,
  Hosted = 6,
};

struct Mover {
  int32_t index = -1;
  int16_t variant = -1;
  uint8_t landNotify = 0;
  uint8_t landFlag = 0;
  uint8_t hostFlag = 0;
  uint8_t hostCounter = 0;
  int32_t userTag = -1;
  int32_t state = 0;
  uint8_t free = 1;
  int32_t fromGate = -1;
  int32_t toGate = -1;
  Float3 position = kTimelineUnsetVector;
  float gateParam = kTimelineUnsetFloat;
  Float3 heading = kTimelineUnsetVector;
  Float3 hostVector = kTimelineUnsetVector;
  Float3 moveDirection = kTimelineUnsetVector;
  MoverCurve curve;
  float speed = kTimelineUnsetFloat;
  float baseSpeed = kTimelineUnsetFloat;
  float remaining = kTimelineUnsetFloat;
  Float3 target = kTimelineUnsetVector;
  Float3 start = kTimelineUnsetVector;
  float moveSpeed = kTimelineUnsetFloat;
  float moveTimeLeft = kTimelineUnsetFloat;
  float launchTimer = -1.0f;
  Float3 velocity = kTimelineUnsetVector;
  Float3 acceleration = kTimelineUnsetVector;
  Float3 drag = kTimelineUnsetVector;
  int32_t hostKind = 0;
  int32_t hostIndex = -1;
  int32_t hostSlot = -1;
  float timeBudget = 0.0f;
  float carryTime = 0.0f;
  int16_t pathSet = -1;
  int16_t pathIndex = -1;
  float pathProgress = -1.0f;
  Float3 pathAxisA = kTimelineUnsetVector;
  Float3 pathAxisB = kTimelineUnsetVector;
  uint8_t pathNearEnd = 0;
  uint8_t overridePitch = 0;
  uint8_t sweptFlag = 0;
  uint8_t suppressEffects = 0;
  float pitchValue = 0.0f;
  float pitchTarget = 0.0f;
  float speedRate = 0.0f;
  uint8_t disturbedBefore = 0;
  uint8_t disturbed = 0;
  float disturbance = 0.0f;
  MoverBranch branch;

  // The keyed stream form. A vacant slot (index -1) is one flag; fields
  // that mean nothing in the mover's state or host kind stay out. The path
  // block goes with a mover on a script path, or when its host asks for it.
  // Read takes the slot's index and leaves a vacant slot as it is.
  void Write(BitWriter* writer, bool hostWantsState) const;
  bool Read(BitReader* reader, int32_t elementIndex);
};

// Notification of a mover at a gate without a way on.
inline constexpr uint32_t kMoverDeadEndEvent = 0x69395480u;
// Notification of a stopped mover (a boxed position goes to its handle).
inline constexpr uint32_t kMoverStoppedEvent = 0x6e42b7eau;

// One time-stamped point of a mover's motion, for the side that shows it.
// The defaults are the cleared sample.
struct MoverSample {
  Float3 position = kTimelineUnsetVector;
  Float3 heading = kTimelineUnsetVector;
  float pitch = 0.0f;
  float time = kTimelineUnsetFloat;
  uint8_t grounded = 1;
  uint8_t onGraph = 1;
  float disturbance = 0.0f;
};

// The controller's mover settings (script data): sideways sway on curves
// and speed oscillation.
struct MoverSettings {
  uint8_t swayEnabled = 0;
  float swayFrequency = 0.0f;
  float swayAmplitude = 0.0f;
  float swayFadeDistance = 0.0f;
  float swayEdgeFade = 0.0f;
  uint8_t headingFromMotion = 0;
  uint8_t oscillationEnabled = 0;
  float oscillationFrequency = 0.0f;
  float oscillationScale = 0.0f;
  float oscillationLimit = 0.0f;
  // The followers' banking: bank angle by turn rate, and its rate limit.
  DisturbanceCurve bankCurve;
  float bankRate = 30.0f;
};

// Branch ids of a mover with no branch ahead.
inline constexpr int32_t kNoBranch = 0x7fffffff;

// What a snapshot needs of the controller that holds it; the controller's
// own header stays out of the snapshot's.
class TimelineSnapshotOwner {
 public:
  virtual ~TimelineSnapshotOwner() = default;
  // A mover event with a position argument, raised on the mover's handle.
  virtual void NotifyMover(int32_t mover, uint32_t event, const Float3& position) = 0;
  // The library the movers' script paths are found in; null for none.
  virtual const PathLibrary* Paths() const { return nullptr; }
  virtual const MoverSettings* Settings() const { return nullptr; }
  // The disturbance settings (null: disturbances are neither made nor
  // updated) and the gate tag that keeps no disturbance away.
  virtual const DisturbanceSettings* Disturbances() const { return nullptr; }
  virtual int32_t ExcludedGateTag() const { return -1; }
  // A mover's disturbed flag changed in this step (its handle queues the
  // flag action).
  virtual void OnDisturbedChanged(int32_t /*mover*/, bool /*disturbed*/) {}
  // The wander area turns a mover (the signed angle about up; summoned when
  // a summon called it), and queues an action code on its row.
  virtual void OnMoverTurn(int32_t /*mover*/, float /*angle*/, bool /*summoned*/) {}
  virtual void OnHostAction(int32_t /*mover*/, int32_t /*code*/) {}
  // The timeline time of the step being simulated.
  virtual float StepTime() const { return 0.0f; }
  // The branch the mover's handle picks ahead of `gate`; none by default.
  virtual MoverBranch ComputeBranch(int32_t /*mover*/, int32_t gate, int32_t /*tag*/) {
    MoverBranch none;
    none.branchGate = gate;
    return none;
  }
  virtual void OnBranchReached(int32_t /*mover*/, int32_t /*gate*/, int32_t /*branchId*/) {}
  // A flight ended back on the graph.
  virtual void OnLanded(int32_t /*mover*/) {}
  // A sample of the mover's motion for its sample history; none is kept by
  // default.
  virtual void PushSample(int32_t /*mover*/, const MoverSample& /*sample*/) {}
  // Cell grids: the two distances their build reads, whether changed cells
  // are reported, a changed cell (its position, the grid's name, the flat
  // index, whether it now holds a piece or cover), and the script events of
  // a hosted mover: stopped (the sweep flag and the grid's tag), an entry
  // path to play (its set and index), released to a gate (facing, position,
  // height above the grid's base, former piece state) and caught by the
  // sweep (the anchor's corner in grid coordinates).
  virtual float GridDepthOffset() const { return 0.5f; }
  virtual float GridHeightOffset() const { return 0.5f; }
  virtual bool CellReportsOn() const { return false; }
  virtual void OnGridCellChanged(const Float3& /*point*/, const std::string& /*grid*/, int32_t /*cell*/,
                                 bool /*filled*/) {}
  virtual void OnGridStopped(int32_t /*mover*/, bool /*flag*/, int32_t /*tag*/) {}
  virtual void OnGridPathAction(int32_t /*mover*/, int32_t /*set*/, int32_t /*path*/) {}
  virtual void OnGridReleased(int32_t /*mover*/, const Float3& /*facing*/, const Float3& /*position*/,
                              float /*height*/, int32_t /*state*/) {}
  virtual void OnGridCaught(int32_t /*mover*/, const Float3& /*corner*/) {}
};

class TimelineSnapshot;

// What takes movers over from the graph: the cell grids and the embedded
// host. A host is part of the snapshot's value, so a snapshot copy clones
// it; its owner is stored by the snapshot before every step.
class MoverHost {
 public:
  virtual ~MoverHost() = default;
  virtual std::unique_ptr<MoverHost> Clone() const = 0;
  // The host's own state for one step.
  virtual void Step(TimelineSnapshot& /*snapshot*/, float /*dt*/) {}
  // Moves a mover it holds, spending from the budget.
  virtual void Advance(TimelineSnapshot& snapshot, int32_t mover, float* budget) = 0;
  // Takes the mover over at the gate it reached (-1: spawned into the host).
  virtual void Enter(TimelineSnapshot& snapshot, int32_t mover, int32_t gate) = 0;
  // Lets the mover go, before its state changes.
  virtual void Leave(TimelineSnapshot& snapshot, int32_t mover) = 0;
  // Whether the mover's path block travels with it in the keyed form.
  virtual bool WantsHostedState(const TimelineSnapshot& /*snapshot*/, int32_t /*mover*/) const { return false; }
  virtual void Refresh() {}

  TimelineSnapshotOwner* owner = nullptr;
};

// A host slot with value semantics: copies clone the host.
class MoverHostSlot {
 public:
  MoverHostSlot() = default;
  explicit MoverHostSlot(std::unique_ptr<MoverHost> host) : host_(std::move(host)) {}
  MoverHostSlot(const MoverHostSlot& other) : host_(other.host_ ? other.host_->Clone() : nullptr) {}
  MoverHostSlot(MoverHostSlot&&) noexcept = default;
  MoverHostSlot& operator=(const MoverHostSlot& other) {
    if (this != &other) host_ = other.host_ ? other.host_->Clone() : nullptr;
    return *this;
  }
  MoverHostSlot& operator=(MoverHostSlot&&) noexcept = default;
  MoverHost* get() const { return host_.get(); }
  explicit operator bool() const { return host_ != nullptr; }

 private:
  std::unique_ptr<MoverHost> host_;
};

// Host kinds a mover names.
inline constexpr int32_t kHostNone = 0;
inline constexpr int32_t kHostGrid = 1;
inline constexpr int32_t kHostEmbedded = 2;

// The tangents of a planned curve are the chord times this scale.
inline constexpr float kTangentScale = 1.0f / 3.0f;
// A mover nearer than this to its target has reached the gate.
inline constexpr float kArriveDistance = 1e-3f;
// The smallest launch timer that still limits a step and counts down.
inline constexpr float kTimerThreshold = 1e-3f;
// The longest sub-step of a flight.
inline constexpr float kMaxFlightStep = 0.05f;
// Bytes of the script state bit buffer and the bits it holds.
inline constexpr int32_t kScriptStateBytes = 1024;
inline constexpr int32_t kScriptStateBits = kScriptStateBytes * 8;

class TimelineSnapshot {
 public:
  TimelineSnapshot();

  TimelineSnapshotOwner* owner = nullptr;
  std::vector<Gate> gates;
  MoverList movers;
  std::vector<uint8_t> scriptStateBits;
  int32_t scriptStateBitCount = 0;
  uint32_t random = 0;
  int32_t liveMoverCount = 0;
  // The cell grids (kind 1, by index) and the embedded host (kind 2): a
  // wander area from construction on.
  std::vector<MoverHostSlot> grids;
  MoverHostSlot host;
  std::vector<MoverDisturbance> disturbances;

  // Appends a cell grid built from three gates (cell width, mover height
  // and cell depth in `params`) against the probe world (null: nothing is
  // hit) and marks gate A as hosted by it; the new grid's index, or -1
  // (nothing added) when a gate is not held.
  int32_t AddGrid(const std::string& name, int32_t gateA, int32_t gateB, int32_t gateC, const Float3& params,
                  int32_t limit, const phx::QueryWorld* world);
  // The first grid of that name, or built with that gate as any of its
  // three; -1 when none is.
  int32_t FindGridByName(const std::string& name) const;
  int32_t FindGridByGate(int32_t gate) const;
  // Refreshes every grid, in index order.
  void RefreshGrids();

  // Kind 1 gives the grid at the index, kind 2 the embedded host; anything
  // else, or a grid index out of range, none.
  MoverHost* GetHost(int32_t kind, int32_t index) const;

  // The keyed stream form: movers, gates, the cell grids, the
  // wander area, the disturbances, the script state bits, the random state and the
  // live count. Writing never stops at a failed field; reading stops at a
  // failed mover, gate or count and is true only when the live count, the
  // last field, was read. Read into a fresh snapshot.
  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);

  bool ValidGate(int32_t gate) const { return gate >= 0 && static_cast<size_t>(gate) < gates.size(); }
  bool ValidMover(int32_t mover) const { return mover >= 0 && static_cast<size_t>(mover) < movers.size(); }

  // Gates. The operations below that take gate indices without saying so
  // require valid ones from the caller.
  int32_t AllocateGate(int32_t ownerId);
  int32_t AddGate(int32_t ownerId, const Float3& endA, const Float3& endB, int32_t tag);
  void RemoveGate(int32_t gate);
  bool IsGateOwnedBy(int32_t gate, int32_t ownerId) const;
  void AddLink(int32_t from, int32_t to, bool enabled);
  void SetLinkEnabled(int32_t gate, int32_t target, bool value);
  void ToggleLinks(int32_t gate);
  bool IsIncomingLinkEnabled(int32_t gate, int32_t k) const;
  bool GatesFaceOpposite(int32_t a, int32_t b) const;
  bool HasSingleExit(int32_t a, int32_t b, bool requireEnabled) const;
  // Shares the gate's range among its enabled links by the widths of their
  // targets; a zero total width shares it equally.
  void ComputeLinkWindows(int32_t gate);
  void SortLinks(int32_t gate);
  void RetargetMovers(int32_t gate);
  bool PassThroughLinks(int32_t gate, float t, LinkPassage* out) const;
  void LocateOnGraph(int32_t mover, const Float3& point);
  bool CrossesGate(int32_t gate, int32_t mover) const;

  // Movers. Indices from scripts and calls are checked by the callers
  // (ValidMover); these require valid ones.
  // Grows the table to hold `index` and claims that slot on the graph.
  Mover& EnsureMover(int32_t index, float gateParam, float speed);
  // Claims the slot and places it at the parameter of a gate; false, with
  // nothing changed, for a bad gate or a negative index.
  bool SpawnOnGate(int32_t index, int32_t gate, float gateParam, float speed);
  // Claims the slot where `point` lies on the graph (the corridor it is in,
  // else toward the nearest gate) and places it there; false, with nothing
  // changed, for a negative index.
  bool SpawnAtPoint(int32_t index, const Float3& point, float gateParam);
  // A mover just claimed starts on its way: facing across its gate, its
  // curve planned, its first sample pushed; counted live when `newlyLive`.
  void PlaceMover(int32_t mover, bool newlyLive);
  // Claims the slot inside the embedded host, between two gates; false,
  // with nothing changed, for a negative index, a bad gate or no host.
  bool SpawnIntoHost(int32_t index, int32_t fromGate, int32_t toGate, const Float3& position, const Float3& heading);
  // Puts the mover back on the graph at a gate (or into the gate's host).
  void PlaceOnGate(int32_t mover, int32_t gate);
  void RemoveMover(int32_t mover);
  // A linear move by `offset`; a duration of zero or less moves at once.
  void MoveBy(int32_t mover, const Float3& offset, float duration, bool setHeading);
  void Halt(int32_t mover);
  // At a gate with no way on for its parameter: the mover stands and its
  // handle hears of it.
  void EnterDeadEnd(int32_t mover);
  // A dead end at the mover's gate after it was put there: its old curve and
  // target are dropped (they lead back where it came from), then as above.
  void StandAtGate(int32_t mover);
  // The per-step reset of a live mover: the whole step to spend, nothing
  // carried over, not disturbed.
  void ResetStepBudget(int32_t mover, float budget);
  // The branch the mover's handle picks ahead of `gate`, asked once per
  // gate (a copy).
  MoverBranch GetBranch(int32_t mover, int32_t gate, int32_t tag);
  void PlanCurve(int32_t mover);
  void StopMover(int32_t mover);
  // Picks the successor of fromGate at the mover's parameter.
  bool ChooseNextGate(int32_t mover);
  // A hosted mover is let go by its host and names none afterwards.
  void ReleaseHost(int32_t mover);
  // The flight a launch starts with, after `delay` seconds (negative: no
  // timer; 0: at the next step).
  void SetLaunch(int32_t mover, const Float3& velocity, const Float3& acceleration, float delay, const Float3& drag);
  // Into flight now; a mover on a linear move or a path must get back on the
  // graph first and is not launched when it cannot.
  void Launch(int32_t mover);
  // Follows the gates the move from `start` to `position` crossed; false
  // when the mover's gate has no way on at its parameter.
  bool TrackGatesInFlight(int32_t mover);
  // Back on the graph from wherever the mover is; else into its gate's host,
  // else stopped (false).
  bool ReenterGraph(int32_t mover);
  bool EnterGateHost(int32_t mover);
  // Starts the script path (set, path) from where the mover stands, in the
  // frame of its heading: `params` gives the lateral scale (z) and a lift
  // (y). False, with nothing changed, when there is no such path.
  bool FollowPath(int32_t mover, int32_t set, int32_t path, const Float3& params);
  // Plays the mover's host path (pathSet, pathIndex) in the frame at
  // `start` facing `hostVector`, spending the whole budget while it runs.
  // True when no path runs or the path has just finished (its leftover
  // time back in the budget); with an aim point the mover ends facing it.
  // A missing path, or one under two points or without time per point,
  // finishes at once.
  bool StepHostPath(int32_t mover, float* budget, const Float3* aim);
  // A point of a path in the mover's path frame.
  Float3 PathPointToWorld(const Mover& m, const Float3& local, float lateral, float vertical) const;
  // The lift that brings the path's marked point onto the ground between
  // the gates it lies between; none without a mark.
  Float3 PathEndCorrection(const MoverPath& path, int32_t mover) const;
  // The height between the last gate and the target at these distances;
  // without a gate to stand on, no height (the mover does not land).
  float GroundHeight(const Mover& m, float fromDistance, float toDistance) const;

  // Small operations of the motion, also used by hosts.
  // The curve's ends again: from where the mover stands to its target gate.
  void ResetTarget(int32_t mover);
  bool HasArrived(int32_t mover) const;
  // Horizontal distances from the mover to its last gate's point and to its
  // target (0 to the gate without one).
  void GateDistances(int32_t mover, float* fromGate, float* toTarget) const;
  float GroundHeightHere(int32_t mover) const;
  // The mover's height becomes the ground's at these distances; without a
  // gate to stand on, it keeps its height.
  void SnapToGround(int32_t mover, float fromDistance, float toDistance);
  void UpdateRemaining(int32_t mover);
  // The mover's speed for this moment of a settled walk (oscillating about
  // its base speed when the settings ask for it); the speed it has
  // otherwise.
  float UpdateOscillatingSpeed(int32_t mover);

  // Disturbances. A hit is absorbed by the first disturbance that takes it,
  // else starts a new one where one may be placed; false when the hit was
  // dropped (or the settings are missing or off).
  bool AddDisturbance(const Float3& point, const Float3& direction);
  bool CanPlaceDisturbance(const Float3& point) const;
  // Updates every disturbance (removing the ended) and the movers' reaction
  // to a changed disturbed flag.
  void UpdateDisturbances(float dt);

  // Lets the mover's host spend its budget; without a host the budget goes
  // unspent (0) and the answer is false.
  bool AdvanceInHost(int32_t mover, float* budget);

  // One fixed step of every live mover.
  void Step(float dt);
  void StepMover(int32_t mover, float dt);

 private:
  void FollowGates(Mover& m, float* budget);
  void StepLinear(Mover& m, float* budget);
  // The first sample of a mover just placed: where it stands, at the step's
  // time.
  void PushFirstSample(const Mover& m);
  // The sample after a pass in `state`, which started `nearEnd` of its path.
  MoverSample MakeSample(const Mover& m, int32_t state, bool nearEnd, float dt) const;
  void Fly(int32_t mover, float* budget);
  void StepPath(int32_t mover, float* budget);
  // The path is done: back on the graph at its exit speed.
  void EndPath(int32_t mover, const MoverPath* path);
  bool TrackGates(Mover& m) const;
  void AdvanceOnCurve(Mover& m, float distance);
  void ApplySway(Mover& m, const Float3& direction, float fromDistance, float toDistance);
};
// The cell graph that the path searches walk (CollectPathCells,
// AssignNearestCells): the snapshot's gates, the cells, and their links.
using CellGraph = TimelineSnapshot;

// Draws from a snapshot's random state and leaves the state advanced, so a
// step replayed from a copy draws the same numbers.
class SnapshotRandom {
 public:
  explicit SnapshotRandom(TimelineSnapshot& s) : s_(s), r_(s.random) {}
  ~SnapshotRandom() { s_.random = r_.GetState(); }
  SnapshotRandom(const SnapshotRandom&) = delete;
  SnapshotRandom& operator=(const SnapshotRandom&) = delete;
  RandomGenerator* operator->() { return &r_; }

 private:
  TimelineSnapshot& s_;
  RandomGenerator r_;
};

// Field by field equality of the simulated state (the owner excepted).
bool SameSimulatedState(const TimelineSnapshot& a, const TimelineSnapshot& b);

}  // namespace engine
