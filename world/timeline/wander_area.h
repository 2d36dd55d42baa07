#pragma once
// The wander area: the snapshot's embedded host (kind 2), a walkable region
// made of the corridors between a set of start gates and a set of end
// gates. Hosted movers stand, or wander: wait, turn toward a random point
// of their corridor, walk straight (into neighbouring corridors while the
// walk lasts) and wait again. A summon calls every mover its growing radius
// reaches to its point, where the mover leaves the area for the graph.
// Plain data like the rest of the snapshot; every random draw uses the
// snapshot's own state, so a copied snapshot wanders the same way.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "world/timeline/timeline_snapshot.h"

namespace engine {

struct WanderTriangle {
  Float3 a, b, c;
};

struct WanderPair {
  int32_t fromGate = 0;
  int32_t toGate = 0;
};

struct WanderSlot {
  enum State : int32_t { Standing = 0, Walking = 1, Waiting = 2, Turning = 3, Summoned = 4 };
  // What the edge walked toward leads to.
  enum Crossing : int32_t { Wall = 0, Next = 1, Previous = 2 };

  int32_t mover = -1;
  int32_t lastGate = -1;
  float walkLeft = 0.0f;
  float waitLeft = 0.0f;
  int32_t crossing = Wall;
  int32_t state = Standing;
  uint8_t wanderer = 0;

  bool Vacant() const { return mover == -1; }
  bool operator==(const WanderSlot&) const = default;
};

// One edge of a corridor and what it leads to.
struct CorridorEdge {
  Float3 a, b;
  int32_t mode = WanderSlot::Wall;
};

// How far ahead a walk that leaves its corridor probes for the next edge.
inline constexpr float kWalkProbe = 1000.0f;

// The member of the mover's script object told of a turn (angle, summoned),
// and the codes of the actions queued on a mover's row.
inline constexpr uint32_t kMoverTurnMember = 0x4c42e7a9u;
inline constexpr int32_t kWanderLeftAction = 1;
inline constexpr int32_t kWanderStoppedAction = 3;

class WanderArea final : public MoverHost {
 public:
  std::unique_ptr<MoverHost> Clone() const override { return std::make_unique<WanderArea>(*this); }
  // The summon.
  void Step(TimelineSnapshot& snapshot, float dt) override;
  // The slot's state machine.
  void Advance(TimelineSnapshot& snapshot, int32_t mover, float* budget) override;
  void Enter(TimelineSnapshot& snapshot, int32_t mover, int32_t gate) override;
  void Leave(TimelineSnapshot& snapshot, int32_t mover) override;
  bool WantsHostedState(const TimelineSnapshot& snapshot, int32_t mover) const override;

  // Builds the triangles and interior gates from the gates on link paths
  // from the start gates to the end gates; gate indices the snapshot does
  // not hold are left out. The slots stay.
  void Build(const TimelineSnapshot& snapshot, const std::vector<int32_t>& startGates,
             std::vector<int32_t> endGates);
  // The triangle a draw r in [0, 1) falls on: weights are taken off r in
  // order while r reaches them; the last takes what remains.
  static size_t PickTriangle(const std::vector<float>& weights, float r);
  // A random spawn place: a triangle by its weight, a point in it and a
  // heading; false without triangles.
  bool PickSpawn(TimelineSnapshot& snapshot, WanderPair* pair, Float3* point, Float3* heading) const;
  void StartSummon(const Float3& point, float speed);
  // The mover's host path; false for a mover the snapshot does not hold.
  static bool SetMoverPath(TimelineSnapshot& snapshot, int32_t mover, int32_t set, int32_t path);
  int32_t HostedCount() const { return hostedCount; }
  int32_t AllocateSlot();

  // The per-state parts of Advance and the motion's pieces.
  void AdvanceWait(TimelineSnapshot& snapshot, int32_t mover, float* budget);
  void AdvanceTurn(TimelineSnapshot& snapshot, int32_t mover, float* budget);
  void AdvanceWalk(TimelineSnapshot& snapshot, int32_t mover, float* budget);
  void AdvanceSummoned(TimelineSnapshot& snapshot, int32_t mover, float* budget);
  static void MoveToTarget(Mover& m, float* budget);
  // Up to four edges of the mover's corridor, leaving out the edge of
  // `excluded`.
  std::vector<CorridorEdge> CorridorEdges(const TimelineSnapshot& snapshot, int32_t mover, int32_t excluded) const;
  // Into the corridor the slot's crossing leads to, over degenerate
  // corridors (at most the gate count of them); false, crossing cleared,
  // when the way does not go on.
  bool StepCorridor(TimelineSnapshot& snapshot, int32_t mover);
  bool ChooseWalkTarget(TimelineSnapshot& snapshot, int32_t mover);
  void AnnounceTurn(TimelineSnapshot& snapshot, int32_t mover, const Float3& direction, bool summoned);
  void QueueMoverAction(TimelineSnapshot& snapshot, int32_t mover, int32_t code);
  bool IsInterior(int32_t gate) const;

  // The keyed stream form; Read is true when every field was read, into a
  // freshly constructed area.
  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);
  bool SameState(const WanderArea& other) const;

  float wanderShare = 0.0f;
  float walkMin = 0.0f;
  float walkMax = 0.0f;
  float waitMin = 0.0f;
  float waitMax = 0.0f;
  std::vector<WanderTriangle> triangles;
  std::vector<WanderPair> trianglePairs;
  std::vector<float> triangleWeights;
  std::vector<int32_t> interiorGates;  // ascending
  // A deque: a turn's script member may spawn into the area while a slot
  // is in use.
  std::deque<WanderSlot> slots;
  Float3 summonPoint = kTimelineUnsetVector;
  float summonSpeed = -1.0f;
  float summonTime = 0.0f;
  int32_t wandererCount = 0;
  int32_t hostedCount = 0;

 private:
  WanderSlot* SlotOf(const TimelineSnapshot& snapshot, int32_t mover);
};

// The gates on link paths from `gate` to any of `targets` (ascending),
// appended to `out` in the order the search finds them (a gate may appear
// more than once); gates known to lead to a target collect in `reached`
// (ascending). A gate already on the path ends that path, and one known to
// lead nowhere (`deadEnds`, sized to the gates) is not searched again; a
// gate whose links led only back onto the path is known to lead nowhere
// only once the gate it came back to is. True when the gate leads to a
// target.
bool CollectGatePaths(const TimelineSnapshot& snapshot, int32_t gate, const std::vector<int32_t>& targets,
                      std::vector<int32_t>* out, std::vector<int32_t>* reached, std::vector<uint8_t>* deadEnds);
// Cell graph search under its other name.
inline bool CollectPathCells(const TimelineSnapshot& snapshot, int32_t gate, const std::vector<int32_t>& targets,
                             std::vector<int32_t>* out, std::vector<int32_t>* reached,
                             std::vector<uint8_t>* deadEnds) {
  return CollectGatePaths(snapshot, gate, targets, out, reached, deadEnds);
}

// For each point (null: no point), the gate nearest to it within 2,000,000,
// else -1; an equally near later gate does not replace an earlier one.
void AssignNearestCells(const TimelineSnapshot& snapshot, const std::vector<const Float3*>& points,
                        std::vector<int32_t>* out);

// The snapshot's embedded area (null when its host is of another kind).
WanderArea* WanderAreaOf(const TimelineSnapshot& snapshot);

}  // namespace engine
