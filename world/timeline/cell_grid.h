#pragma once
// A cell grid: a box of cells laid against an obstacle, built once from
// three gates with ray probes, in which movers stack up and climb. It is a
// host of the snapshot (kind 1): it takes movers over at its entry gate,
// moves them from cell to cell as pieces of two stacked cells, runs a sweep
// level through the box and hands movers back to a gate when they leave.
// Plain data like the rest of the snapshot; every choice comes from the
// snapshot's random state or from StableRandomTable, so a copied snapshot
// repeats its steps.
//
// Frame: local x runs along the top gate (width), local y is the height
// above the foot, local z the depth away from the obstacle (movers face -z).
// Cell (x, y, z) has the flat index x + (y + z * dims.y) * dims.x.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "world/timeline/timeline_flags.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {

namespace phx {
class QueryWorld;
}

struct CellIndex3 {
  int32_t x = -1, y = -1, z = -1;
  bool operator==(const CellIndex3&) const = default;
};

// Cell values besides piece indices.
inline constexpr int16_t kCellOpen = -1;
inline constexpr int16_t kCellOutside = -2;
inline constexpr int16_t kCellCovered = -3;
// Piece indices must stay below the values that mark no piece.
inline constexpr int32_t kMaxGridPieces = 0xfffd;

struct GridColumn {
  int32_t frontCount = 0;
  float slope = 0.0f;
  float frontOffset = 0.0f;
  bool operator==(const GridColumn&) const = default;
};
static_assert(sizeof(GridColumn) == 12, "columns travel as their stored bytes");

struct GridPiece {
  CellIndex3 cell;
  int32_t fallStepX = -1, fallStepZ = -1;
  int32_t pieceIndex = -1;
  int32_t moverIndex = -1;
  int32_t state = 0;
  int32_t announcedState = 0;
  float fallSpeed = 0.0f;
  float yaw = 0.0f;
  float targetYaw = 0.0f;
  uint8_t arrived = 0;
  uint8_t announcePending = 0;
  bool operator==(const GridPiece&) const = default;
};

// The sweep level's block, with its own keyed form.
struct GridSweep {
  float level = -2000000.0f;
  float speed = kTimelineUnsetFloat;
  float fallSpeed = kTimelineUnsetFloat;
  float acceleration = kTimelineUnsetFloat;
  std::vector<uint8_t> settledHeights;
  int32_t value = -1;
  int32_t key = -1;
  float delay = 0.0f;
  uint8_t flag = 0;
  bool operator==(const GridSweep&) const = default;

  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);
};

// Events of a hosted mover's script side.
inline constexpr uint32_t kGridStoppedEvent = 0x926780b8u;
inline constexpr uint32_t kGridReleasedEvent = 0x4d7a8e44u;
inline constexpr uint32_t kGridCaughtEvent = 0x829824e7u;
// Path sets of the entry paths (entered at the surface, behind it).
inline constexpr int32_t kEntryPathSetFront = 29;
inline constexpr int32_t kEntryPathSetBehind = 30;

// The fixed constants of the build and of the moves.
inline constexpr float kGridProbeLength = 100.0f;
inline constexpr float kGridProbeLift = 0.05f;
inline constexpr Float3 kGridCentringDirection{1.0f, 0.0f, 0.0f};
inline constexpr float kGridMaxDepth = 64.0f;
inline constexpr float kGridChanceScale = 1.0f;
inline constexpr float kGridFallThresholdA = 0.5f;
inline constexpr float kGridFallThresholdB = 0.75f;
inline constexpr float kGridTurnFactor = 1.0f;
inline constexpr float kGridTurnEpsilon = 1e-3f;
inline constexpr float kGridPitchRate = 2.0f;
inline constexpr float kGridTurnRate = 3.0f;
inline constexpr float kFallYawJitter = 0.5f;
inline constexpr float kFallLeanScale = 0.6f;
// Cells travel as 2 bytes each in the checksum stream, which holds this
// much; a grid that would not fit it gets no cells.
inline constexpr int64_t kGridStreamBytes = 1843200;

// A frame at `origin` whose local x runs along `direction` and whose local
// y stays as near world up as it can: world points to local coordinates.
Matrix4 WorldToFrame(const Float3& origin, const Float3& direction);

class CellGrid final : public MoverHost, public CellGridProbes {
 public:
  std::unique_ptr<MoverHost> Clone() const override { return std::make_unique<CellGrid>(*this); }
  // The sweep level.
  void Step(TimelineSnapshot& snapshot, float dt) override;
  void Advance(TimelineSnapshot& snapshot, int32_t mover, float* budget) override;
  void Enter(TimelineSnapshot& snapshot, int32_t mover, int32_t gate) override;
  void Leave(TimelineSnapshot& snapshot, int32_t mover) override;
  bool WantsHostedState(const TimelineSnapshot& snapshot, int32_t mover) const override;

  // Builds the grid from three gates of the snapshot (indices it holds) and
  // the build parameters (cell width, mover height, cell depth), probing
  // `world` (none: nothing is hit). Sizes that are not positive and finite,
  // or more cells than the checksum stream carries, give no cells.
  void Build(const TimelineSnapshot& snapshot, const std::string& gridName, int32_t a, int32_t b, int32_t c,
             const Float3& params, int32_t limit, const phx::QueryWorld* world);

  // Geometry.
  Float3 CellToWorld(int32_t x, int32_t y, int32_t z, bool adjust) const;
  Float3 CellToWorldAt(const CellIndex3& c, bool adjust) const { return CellToWorld(c.x, c.y, c.z, adjust); }
  CellIndex3 WorldToCell(const Float3& point) const;
  Float3 LocalZ() const { return {gridToWorld.m[2][0], gridToWorld.m[2][1], gridToWorld.m[2][2]}; }
  float BaseHeight() const { return gridToWorld.m[3][1]; }

  // Cells; indices outside the grid are ignored (reads give -2).
  bool IsInside(int32_t x, int32_t y, int32_t z) const {
    return x >= 0 && x < dims[0] && y >= 0 && y < dims[1] && z >= 0 && z < dims[2];
  }
  bool IsInside(const CellIndex3& c) const { return IsInside(c.x, c.y, c.z); }
  int32_t CellIndex(int32_t x, int32_t y, int32_t z) const { return x + (y + z * dims[1]) * dims[0]; }
  int16_t CellAt(int32_t x, int32_t y, int32_t z) const {
    return IsInside(x, y, z) ? cells[static_cast<size_t>(CellIndex(x, y, z))] : kCellOutside;
  }
  int16_t CellAt(const CellIndex3& c) const { return CellAt(c.x, c.y, c.z); }
  // Inside and holding -1 or a piece.
  bool IsUsable(int32_t x, int32_t y, int32_t z) const {
    const int16_t v = CellAt(x, y, z);
    return IsInside(x, y, z) && v != kCellCovered && v != kCellOutside;
  }
  bool IsUsable(const CellIndex3& c) const { return IsUsable(c.x, c.y, c.z); }
  // A piece index (0 to 0xfffc, the cell's 16 bits taken unsigned).
  static bool HoldsPiece(int16_t v) { return static_cast<uint16_t>(v) <= 0xfffcu; }
  bool IsOccupied(int32_t x, int32_t y, int32_t z) const { return IsInside(x, y, z) && HoldsPiece(CellAt(x, y, z)); }
  bool IsOccupied(const CellIndex3& c) const { return IsOccupied(c.x, c.y, c.z); }
  bool IsOpen(int32_t x, int32_t y, int32_t z) const {
    const int16_t v = CellAt(x, y, z);
    return IsInside(x, y, z) && (v == kCellOpen || v == kCellCovered);
  }
  bool IsOpen(const CellIndex3& c) const { return IsOpen(c.x, c.y, c.z); }
  bool IsFree(const CellIndex3& c) const { return IsInside(c) && CellAt(c) == kCellOpen; }
  bool IsCovered(int32_t x, int32_t y, int32_t z) const {
    return IsInside(x, y, z) && coveredCells[static_cast<size_t>(CellIndex(x, y, z))] != 0;
  }
  GridColumn* ColumnAt(int32_t x, int32_t y) {
    return x >= 0 && x < dims[0] && y >= 0 && y < dims[1] ? &columns[static_cast<size_t>(x + y * dims[0])] : nullptr;
  }
  const GridColumn* ColumnAt(int32_t x, int32_t y) const { return const_cast<CellGrid*>(this)->ColumnAt(x, y); }
  int32_t FrontCount(int32_t x, int32_t y) const {
    const GridColumn* c = ColumnAt(x, y);
    return c != nullptr ? c->frontCount : 0;
  }
  // Stores the value whatever the cell held (reporting a change); true
  // when it was unchanged.
  bool SetCell(int32_t x, int32_t y, int32_t z, int16_t value);
  bool SetCell(const CellIndex3& c, int16_t value) { return SetCell(c.x, c.y, c.z, value); }
  void SetAnchor(GridPiece& piece, const CellIndex3& cell);
  // The piece takes the open cells of the anchor and the one above.
  void OccupyCells(const CellIndex3& cell, int32_t pieceIndex);
  // The piece's cells go back to -3 (covered) or -1.
  void ReleaseCells(int32_t pieceIndex);
  bool LessCrowded(const CellIndex3& a, const CellIndex3& b) const;
  // In 64 bits, held to 32: the centre column comes from the stream and
  // may lie anywhere.
  int32_t ClimbCost(const CellIndex3& c) const {
    const int64_t cost = ((std::abs(static_cast<int64_t>(centreColumn) - c.x) + c.z) * 2 - c.y) * int64_t{2};
    return static_cast<int32_t>(std::clamp<int64_t>(cost, INT32_MIN, INT32_MAX));
  }
  // The first free record, else a new one; -1 once indices would leave the
  // cells' range.
  int32_t AllocatePiece();
  int32_t CountHosted() const;
  GridPiece* PieceOf(const TimelineSnapshot& snapshot, int32_t mover);

  static bool IsScriptedState(int32_t state) { return state >= 0 && state <= 15 && ((0xa400u >> state) & 1u) != 0; }
  static bool IsEntryPathState(int32_t state) { return state == 13 || state == 15; }
  static bool IsPathLeavingState(int32_t state) { return state == 10 || state == 14 || state == 16; }
  static int32_t EntryPathSet(int32_t state) {
    return state == 13 ? kEntryPathSetFront : state == 15 ? kEntryPathSetBehind : -1;
  }
  float StateFactor(int32_t state) const;

  // Script operations (the grid handle's members).
  void ReleaseAllToGate(TimelineSnapshot& snapshot, int32_t gate);
  void StartSweep(TimelineSnapshot& snapshot, int32_t value, int32_t key, float delay, float speed, float fallSpeed,
                  float acceleration, bool flag);
  void SetRunning(TimelineSnapshot& snapshot, int32_t mover, int32_t callTag);
  void SendAlongPath(TimelineSnapshot& snapshot, int32_t mover, int32_t gate, int32_t set, int32_t path,
                     int32_t callTag);
  float AngleToGate(const TimelineSnapshot& snapshot, int32_t mover, int32_t gate) const;
  int32_t PickClimber(TimelineSnapshot& snapshot, bool upperHalfOnly);
  void AnnounceState(TimelineSnapshot& snapshot, int32_t mover);

  // Cell reports, the sweep and caught movers.
  void OnCellChanged(int32_t x, int32_t y, int32_t z, int16_t value);
  void LevelFromMovers(const TimelineSnapshot& snapshot);
  void MarkSweptMovers(TimelineSnapshot& snapshot);
  void RestartSweep(TimelineSnapshot& snapshot);
  float StepSweepDescending(float dt);
  float StepSweepFalling(float dt);
  void UpdateColumnLevels(const TimelineSnapshot& snapshot);
  void CatchBySweep(TimelineSnapshot& snapshot, int32_t mover);
  void ReleaseCaught(TimelineSnapshot& snapshot, int32_t mover);
  void SetCaught(TimelineSnapshot& snapshot, int32_t mover, bool value);
  void MarkPieceColumn(TimelineSnapshot& snapshot, int32_t pieceIndex, bool clear, bool push);

  // Moves.
  void MoveAlong(TimelineSnapshot& snapshot, int32_t mover, float* budget, float slice);
  bool ClimbStep(TimelineSnapshot& snapshot, int32_t mover);
  bool FindClimbCell(const TimelineSnapshot& snapshot, int32_t mover, CellIndex3* cell, int32_t* state) const;
  bool FallStep(TimelineSnapshot& snapshot, int32_t mover);
  // The offsets are tried from a start that rotates with the mover.
  bool TryFallOffsets(TimelineSnapshot& snapshot, int32_t mover, const CellIndex3* offsets, size_t count);
  bool FindFallCell(int32_t pieceIndex, const CellIndex3* offsets, size_t count, int16_t key);
  bool FindFallTarget(int32_t pieceIndex);
  bool WalkTowardCell(TimelineSnapshot& snapshot, int32_t mover, float* budget, float* slice);
  float StateSpeed(const TimelineSnapshot& snapshot, int32_t mover, float slice) const;
  void SmoothTurn(TimelineSnapshot& snapshot, int32_t mover, float slice);
  void MovePiece(TimelineSnapshot& snapshot, int32_t mover, const CellIndex3& cell);
  void FinishEntryPath(TimelineSnapshot& snapshot, int32_t mover);
  float EntryPathClearance(const TimelineSnapshot& snapshot, int32_t mover) const;

  // The keyed stream form; Read into a freshly constructed grid.
  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);
  bool SameState(const CellGrid& other) const;

  uint8_t exitAtTop = 1;
  float stateSpeeds[5] = {0.1f, 0.2f, 0.4f, 4.9f, 9.8f};
  int32_t gateA = -1, gateB = -1, gateC = -1;
  uint8_t hasProbeHit = 0;
  std::string name;
  Matrix4 worldToGrid = Matrix4::Identity();
  Matrix4 gridToWorld = Matrix4::Identity();
  int32_t centreColumn = 0;
  Float3 entryPoint = kTimelineUnsetVector;
  int32_t tag = 0;
  int32_t sweepMode = 0;
  int32_t highestRow = -1;
  uint8_t userFlag = 0;
  float gateSpan = 0.0f;
  Float3 extent = kTimelineUnsetVector;
  int32_t dims[3] = {0, 0, 0};
  Float3 cellSize = kTimelineUnsetVector;
  std::vector<int16_t> cells;
  std::vector<uint8_t> occupancy;
  std::vector<uint8_t> coveredCells;  // one byte per cell; travels as 32-bit words of bits
  std::vector<GridPiece> pieces;
  std::vector<GridColumn> columns;
  GridSweep sweep;
  // The grid's own index in the snapshot (not part of the stream).
  int32_t gridIndex = -1;

 private:
  void ResetPiece(GridPiece& piece, int32_t index) const;
  // The build lays out its cells without reporting each one.
  void Put(int32_t x, int32_t y, int32_t z, int16_t value);
  void TryEntryPath(TimelineSnapshot& snapshot, int32_t mover);
  void FillByRays(int32_t limit, const phx::QueryWorld* world);
  void MarkCovered(const phx::QueryWorld* world);
  bool ClimbFallback(const CellIndex3& from, const CellIndex3& anchor, int32_t ownIndex, CellIndex3* cell,
                     int32_t* state) const;
  int32_t StateAt(const CellIndex3& c) const;
};

// The grid under its other name: a group of seats whose units are the
// hosted movers (ReleaseSeats is ReleaseAllToGate, IssueCommand StartSweep,
// UnseatUnit SetRunning, SeatUnit SendAlongPath, MeasureUnitToEntry
// AngleToGate, PickSeatedUnit PickClimber).
using SnapshotGroup = CellGrid;

// The grid of the snapshot at a host index (null when none is).
CellGrid* CellGridOf(const TimelineSnapshot& snapshot, int32_t grid);

}  // namespace engine
