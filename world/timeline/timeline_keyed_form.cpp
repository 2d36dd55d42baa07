// The keyed stream form of the snapshot and of its gates, links, movers and
// curves: every field a tagged field under its own key, in a fixed order
// that peers and recorded streams rely on. Writers go on after a failed
// field, each failure leaving its own message; readers stop at the first
// failed field. Counts and lengths read from a stream are bounded by the
// bits the stream still holds before anything is sized by them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "script/bitstream/bit_stream.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/timeline_snapshot.h"
#include "world/timeline/wander_area.h"

namespace engine {

namespace {

// Turns a snapshot and its parts into tagged fields and back, taking each field's key hash and
// failure messages from a static table. Write methods send values through Out, and Read methods
// take them back through In in the same order and under the same conditions, so a change to one
// side needs its match on the other. Counts, flags and the kind or state values sent early decide
// which later fields are present. Nested records share the writer or reader but start an Out or In
// of their own. Values that follow from others are computed again on reading.
struct KeyedField {
  uint32_t hash;
  BitStreamMessage writeFailed;
  BitStreamMessage readFailed;
};

// The enumerators are row numbers of kLinkFields: KeyOf and the failure messages index the table
// with them. Enumerators and rows must therefore agree in order and number, which the compiler
// does not compare. Swapping Enabled and Backward here alone would send each under the other's
// key. The same holds for every enum and table pair below.
enum class LinkField : int32_t {
  Target,
  Enabled,
  Backward,
  Reversed,
  WindowStart,
  WindowEnd,
};

// The messages sit in static tables because Fail is handed their address, so they have to outlive
// the Out or In that reports them.
KeyedField kLinkFields[] = {
    {0xc5dfe1adu, {"the gate link field target could not be written", -1}, {"the gate link field target could not be read", -1}},
    {0xe14de274u, {"the gate link field enabled could not be written", -1}, {"the gate link field enabled could not be read", -1}},
    {0xedc8ded1u, {"the gate link field backward could not be written", -1}, {"the gate link field backward could not be read", -1}},
    {0x45e78db6u, {"the gate link field reversed could not be written", -1}, {"the gate link field reversed could not be read", -1}},
    {0xe1d54914u, {"the gate link field windowStart could not be written", -1}, {"the gate link field windowStart could not be read", -1}},
    {0x1f7fa675u, {"the gate link field windowEnd could not be written", -1}, {"the gate link field windowEnd could not be read", -1}},
};

// Name, links and incoming entries each follow a count, since the fields themselves do not say how
// many come. Incoming is one row used once per element: a gate with three entries sends
// IncomingCount 3 and then three fields under the same key. The links between LinkCount and
// IncomingCount bring their keys from kLinkFields.
enum class GateField : int32_t {
  Index,
  OwnerId,
  EndA,
  EndB,
  Tag,
  UserValue,
  NameLength,
  Name,
  HostKind,
  HostIndex,
  LinkCount,
  IncomingCount,
  Incoming,
};

// A hash is not unique across the tables: 0x68380c14 and 0xdada29ba stand for hostKind and
// hostIndex here and in kMoverFields, and 0xc3634219 for the name here and in kGridFields. What a
// field means thus depends on the record being read, and the message texts tell which record a
// failure came from.
KeyedField kGateFields[] = {
    {0xdc7f0c5cu, {"the gate field index could not be written", -1}, {"the gate field index could not be read", -1}},
    {0x9974f12eu, {"the gate field ownerId could not be written", -1}, {"the gate field ownerId could not be read", -1}},
    {0x55f63e9cu, {"the gate field endA could not be written", -1}, {"the gate field endA could not be read", -1}},
    {0xc31517c4u, {"the gate field endB could not be written", -1}, {"the gate field endB could not be read", -1}},
    {0x9f5323e0u, {"the gate field tag could not be written", -1}, {"the gate field tag could not be read", -1}},
    {0x40db7db0u, {"the gate field userValue could not be written", -1}, {"the gate field userValue could not be read", -1}},
    {0xe676cdd3u, {"the gate field nameLength could not be written", -1}, {"the gate field nameLength could not be read", -1}},
    {0xc3634219u, {"the gate field name could not be written", -1}, {"the gate field name could not be read", -1}},
    {0x68380c14u, {"the gate field hostKind could not be written", -1}, {"the gate field hostKind could not be read", -1}},
    {0xdada29bau, {"the gate field hostIndex could not be written", -1}, {"the gate field hostIndex could not be read", -1}},
    {0x803d486eu, {"the gate field linkCount could not be written", -1}, {"the gate field linkCount could not be read", -1}},
    {0x653add86u, {"the gate field incomingCount could not be written", -1}, {"the gate field incomingCount could not be read", -1}},
    {0x52773dd5u, {"the gate field incoming could not be written", -1}, {"the gate field incoming could not be read", -1}},
};

// Not every mover sends every field. HostFlag and HostCounter need hostKind 1, HostVector a
// hostKind other than 0, and FromGate and ToGate their Has flags. MoveDirection, MoveSpeed and
// MoveTimeLeft need state 3, Velocity, Acceleration and Drag state 5, and PathProgress to
// PathNearEnd the HasPathBlock flag. MoverCurve also uses the six Curve rows by itself.
enum class MoverField : int32_t {
  Vacant,
  HostKind,
  HostIndex,
  HostSlot,
  Variant,
  LandNotify,
  LandFlag,
  HostFlag,
  HostCounter,
  UserTag,
  State,
  Free,
  HasFromGate,
  FromGate,
  HasToGate,
  ToGate,
  Position,
  GateParam,
  Heading,
  HostVector,
  MoveDirection,
  CurveP0,
  CurveP1,
  CurveP2,
  CurveP3,
  CurveLength,
  CurveProgress,
  Speed,
  BaseSpeed,
  Remaining,
  Target,
  Start,
  MoveSpeed,
  MoveTimeLeft,
  LaunchTimer,
  Velocity,
  Acceleration,
  Drag,
  HasPathBlock,
  PathProgress,
  PathSet,
  PathIndex,
  PathAxisA,
  PathAxisB,
  PathNearEnd,
  OverridePitch,
  SweptFlag,
  SuppressEffects,
  PitchValue,
  PitchTarget,
  SpeedRate,
  DisturbedBefore,
  Disturbed,
  Disturbance,
};

// The curve's progress travels under the position's key, as peers and
// recorded streams expect; streams of earlier builds carry it under a key
// of its own, and still read.
constexpr uint32_t kCurveProgressKey = 0xdddeb565u;
// Only reading knows this key: ReadCurveFields passes it to FloatOr. A curve read under it and
// written again goes out under the current key.
constexpr uint32_t kOldCurveProgressKey = 0x05ec5c3cu;

// The rows for position and curveProgress carry the same hash, so only their place in the order
// tells them apart: position is three floats after the gate fields, progress a single float right
// after curveLength. Moving the two next to each other would let one be taken for the other
// without a tag that fails.
KeyedField kMoverFields[] = {
    {0x38f7efe2u, {"the mover field vacant could not be written", -1}, {"the mover field vacant could not be read", -1}},
    {0x68380c14u, {"the mover field hostKind could not be written", -1}, {"the mover field hostKind could not be read", -1}},
    {0xdada29bau, {"the mover field hostIndex could not be written", -1}, {"the mover field hostIndex could not be read", -1}},
    {0x12aca9f3u, {"the mover field hostSlot could not be written", -1}, {"the mover field hostSlot could not be read", -1}},
    {0x585a887du, {"the mover field variant could not be written", -1}, {"the mover field variant could not be read", -1}},
    {0x7eb96697u, {"the mover field landNotify could not be written", -1}, {"the mover field landNotify could not be read", -1}},
    {0xceda9543u, {"the mover field landFlag could not be written", -1}, {"the mover field landFlag could not be read", -1}},
    {0x748cf2afu, {"the mover field hostFlag could not be written", -1}, {"the mover field hostFlag could not be read", -1}},
    {0x70e1faa6u, {"the mover field hostCounter could not be written", -1}, {"the mover field hostCounter could not be read", -1}},
    {0xcd105dfdu, {"the mover field userTag could not be written", -1}, {"the mover field userTag could not be read", -1}},
    {0x1bcf469au, {"the mover field state could not be written", -1}, {"the mover field state could not be read", -1}},
    {0x80af54b3u, {"the mover field free could not be written", -1}, {"the mover field free could not be read", -1}},
    {0x3e157704u, {"the mover field hasFromGate could not be written", -1}, {"the mover field hasFromGate could not be read", -1}},
    {0x263c4291u, {"the mover field fromGate could not be written", -1}, {"the mover field fromGate could not be read", -1}},
    {0x79b276e8u, {"the mover field hasToGate could not be written", -1}, {"the mover field hasToGate could not be read", -1}},
    {0xc5dfe1adu, {"the mover field toGate could not be written", -1}, {"the mover field toGate could not be read", -1}},
    {0xdddeb565u, {"the mover field position could not be written", -1}, {"the mover field position could not be read", -1}},
    {0x13230f39u, {"the mover field gateParam could not be written", -1}, {"the mover field gateParam could not be read", -1}},
    {0x78a7c8acu, {"the mover field heading could not be written", -1}, {"the mover field heading could not be read", -1}},
    {0x673caa00u, {"the mover field hostVector could not be written", -1}, {"the mover field hostVector could not be read", -1}},
    {0x98d30431u, {"the mover field moveDirection could not be written", -1}, {"the mover field moveDirection could not be read", -1}},
    {0x66719d6du, {"the mover field curveP0 could not be written", -1}, {"the mover field curveP0 could not be read", -1}},
    {0x3b9b4731u, {"the mover field curveP1 could not be written", -1}, {"the mover field curveP1 could not be read", -1}},
    {0x9aa4884eu, {"the mover field curveP2 could not be written", -1}, {"the mover field curveP2 could not be read", -1}},
    {0x371fc012u, {"the mover field curveP3 could not be written", -1}, {"the mover field curveP3 could not be read", -1}},
    {0xe8aa6762u, {"the mover field curveLength could not be written", -1}, {"the mover field curveLength could not be read", -1}},
    {kCurveProgressKey, {"the mover field curveProgress could not be written", -1}, {"the mover field curveProgress could not be read", -1}},
    {0xf7255143u, {"the mover field speed could not be written", -1}, {"the mover field speed could not be read", -1}},
    {0xeab504a7u, {"the mover field baseSpeed could not be written", -1}, {"the mover field baseSpeed could not be read", -1}},
    {0x2f57f315u, {"the mover field remaining could not be written", -1}, {"the mover field remaining could not be read", -1}},
    {0x7355be9bu, {"the mover field target could not be written", -1}, {"the mover field target could not be read", -1}},
    {0x667701cau, {"the mover field start could not be written", -1}, {"the mover field start could not be read", -1}},
    {0xb391b124u, {"the mover field moveSpeed could not be written", -1}, {"the mover field moveSpeed could not be read", -1}},
    {0x180bc202u, {"the mover field moveTimeLeft could not be written", -1}, {"the mover field moveTimeLeft could not be read", -1}},
    {0xac3ef44cu, {"the mover field launchTimer could not be written", -1}, {"the mover field launchTimer could not be read", -1}},
    {0xcf977692u, {"the mover field velocity could not be written", -1}, {"the mover field velocity could not be read", -1}},
    {0x9dc33a6fu, {"the mover field acceleration could not be written", -1}, {"the mover field acceleration could not be read", -1}},
    {0x90ec975cu, {"the mover field drag could not be written", -1}, {"the mover field drag could not be read", -1}},
    {0xf02ecc58u, {"the mover field hasPathBlock could not be written", -1}, {"the mover field hasPathBlock could not be read", -1}},
    {0xd7bfa615u, {"the mover field pathProgress could not be written", -1}, {"the mover field pathProgress could not be read", -1}},
    {0x108a9a99u, {"the mover field pathSet could not be written", -1}, {"the mover field pathSet could not be read", -1}},
    {0xf4d65bd1u, {"the mover field pathIndex could not be written", -1}, {"the mover field pathIndex could not be read", -1}},
    {0xebf7cec1u, {"the mover field pathAxisA could not be written", -1}, {"the mover field pathAxisA could not be read", -1}},
    {0xdea4dea4u, {"the mover field pathAxisB could not be written", -1}, {"the mover field pathAxisB could not be read", -1}},
    {0x475bf4dbu, {"the mover field pathNearEnd could not be written", -1}, {"the mover field pathNearEnd could not be read", -1}},
    {0x7f25bfafu, {"the mover field overridePitch could not be written", -1}, {"the mover field overridePitch could not be read", -1}},
    {0xde336897u, {"the mover field sweptFlag could not be written", -1}, {"the mover field sweptFlag could not be read", -1}},
    {0x63dad8f7u, {"the mover field suppressEffects could not be written", -1}, {"the mover field suppressEffects could not be read", -1}},
    {0x76f57816u, {"the mover field pitchValue could not be written", -1}, {"the mover field pitchValue could not be read", -1}},
    {0xca99067fu, {"the mover field pitchTarget could not be written", -1}, {"the mover field pitchTarget could not be read", -1}},
    {0x935b9de7u, {"the mover field speedRate could not be written", -1}, {"the mover field speedRate could not be read", -1}},
    {0x78b6be94u, {"the mover field disturbedBefore could not be written", -1}, {"the mover field disturbedBefore could not be read", -1}},
    {0xccec5386u, {"the mover field disturbed could not be written", -1}, {"the mover field disturbed could not be read", -1}},
    {0x7c86844eu, {"the mover field disturbance could not be written", -1}, {"the mover field disturbance could not be read", -1}},
};

// Center and LocalFrame travel as raw blocks of 96 and 512 bits, the rest as 32-bit floats and
// integers. The order of the enumerators is also the order on the wire.
enum class DisturbanceField : int32_t {
  Center,
  Radius,
  InnerRadius,
  Hits,
  NearbyCount,
  AffectedCount,
  Age,
  Strength,
  SmoothedStrength,
  LocalFrame,
  FadeRate,
  Phase,
};

KeyedField kDisturbanceFields[] = {
    {0x7fd87290u, {"the disturbance field center could not be written", -1}, {"the disturbance field center could not be read", -1}},
    {0x5a0c58fdu, {"the disturbance field radius could not be written", -1}, {"the disturbance field radius could not be read", -1}},
    {0xa5f97e72u, {"the disturbance field innerRadius could not be written", -1}, {"the disturbance field innerRadius could not be read", -1}},
    {0x1386a565u, {"the disturbance field hits could not be written", -1}, {"the disturbance field hits could not be read", -1}},
    {0x86cddb3du, {"the disturbance field nearbyCount could not be written", -1}, {"the disturbance field nearbyCount could not be read", -1}},
    {0x947554a9u, {"the disturbance field affectedCount could not be written", -1}, {"the disturbance field affectedCount could not be read", -1}},
    {0xc9c84178u, {"the disturbance field age could not be written", -1}, {"the disturbance field age could not be read", -1}},
    {0x5a870f48u, {"the disturbance field strength could not be written", -1}, {"the disturbance field strength could not be read", -1}},
    {0x48a9425au, {"the disturbance field smoothedStrength could not be written", -1}, {"the disturbance field smoothedStrength could not be read", -1}},
    {0x06111457u, {"the disturbance field localFrame could not be written", -1}, {"the disturbance field localFrame could not be read", -1}},
    {0x1f60bd9au, {"the disturbance field fadeRate could not be written", -1}, {"the disturbance field fadeRate could not be read", -1}},
    {0x28427661u, {"the disturbance field phase could not be written", -1}, {"the disturbance field phase could not be read", -1}},
};
// Holds two kinds of field: those of the area, and from SlotVacant to SlotWanderer those repeated
// for each slot. One In serves both, so a slot field that fails ends the reading of the whole
// area.
enum class WanderField : int32_t {
  WanderShare,
  WalkMin,
  WalkMax,
  WaitMin,
  WaitMax,
  TriangleCount,
  Triangles,
  TrianglePairs,
  TriangleWeights,
  InteriorCount,
  InteriorGates,
  SlotCount,
  SlotVacant,
  SlotMover,
  SlotLastGate,
  SlotWalkLeft,
  SlotWaitLeft,
  SlotCrossing,
  SlotState,
  SlotWanderer,
  SummonSpeed,
  SummonPoint,
  SummonTime,
};

KeyedField kWanderFields[] = {
    {0x0b5c1c16u, {"the wander area field wanderShare could not be written", -1}, {"the wander area field wanderShare could not be read", -1}},
    {0x39db1190u, {"the wander area field walkMin could not be written", -1}, {"the wander area field walkMin could not be read", -1}},
    {0x5be69ad6u, {"the wander area field walkMax could not be written", -1}, {"the wander area field walkMax could not be read", -1}},
    {0xa5a5c52du, {"the wander area field waitMin could not be written", -1}, {"the wander area field waitMin could not be read", -1}},
    {0x3995a42fu, {"the wander area field waitMax could not be written", -1}, {"the wander area field waitMax could not be read", -1}},
    {0x58f87ed1u, {"the wander area field triangleCount could not be written", -1}, {"the wander area field triangleCount could not be read", -1}},
    {0xa6df4f45u, {"the wander area field triangles could not be written", -1}, {"the wander area field triangles could not be read", -1}},
    {0x116ad475u, {"the wander area field trianglePairs could not be written", -1}, {"the wander area field trianglePairs could not be read", -1}},
    {0xcc990dc8u, {"the wander area field triangleWeights could not be written", -1}, {"the wander area field triangleWeights could not be read", -1}},
    {0xd1c1593du, {"the wander area field interiorCount could not be written", -1}, {"the wander area field interiorCount could not be read", -1}},
    {0xcfb6b7dbu, {"the wander area field interiorGates could not be written", -1}, {"the wander area field interiorGates could not be read", -1}},
    {0xac3e7febu, {"the wander area field slotCount could not be written", -1}, {"the wander area field slotCount could not be read", -1}},
    {0x38f7efe2u, {"the wander slot field vacant could not be written", -1}, {"the wander slot field vacant could not be read", -1}},
    {0xfff2165du, {"the wander slot field mover could not be written", -1}, {"the wander slot field mover could not be read", -1}},
    {0x115b728du, {"the wander slot field lastGate could not be written", -1}, {"the wander slot field lastGate could not be read", -1}},
    {0x518ebb9au, {"the wander slot field walkLeft could not be written", -1}, {"the wander slot field walkLeft could not be read", -1}},
    {0x2e33650eu, {"the wander slot field waitLeft could not be written", -1}, {"the wander slot field waitLeft could not be read", -1}},
    {0x52fbd27cu, {"the wander slot field crossing could not be written", -1}, {"the wander slot field crossing could not be read", -1}},
    {0x28427661u, {"the wander slot field state could not be written", -1}, {"the wander slot field state could not be read", -1}},
    {0x070be5e6u, {"the wander slot field wanderer could not be written", -1}, {"the wander slot field wanderer could not be read", -1}},
    {0xde0d95a9u, {"the wander area field summonSpeed could not be written", -1}, {"the wander area field summonSpeed could not be read", -1}},
    {0x819e098au, {"the wander area field summonPoint could not be written", -1}, {"the wander area field summonPoint could not be read", -1}},
    {0xb8f8d492u, {"the wander area field summonTime could not be written", -1}, {"the wander area field summonTime could not be read", -1}},
};
// Payload bits of one triangle with its pair and weight.
constexpr int32_t kTriangleBits = 288 + 64 + 32;

// The fewest payload bits a disturbance takes.
constexpr int32_t kDisturbanceMinBits = 96 + 8 * 32 + 512;


// Speed0 to Speed4 must stay consecutive, because the grid code reaches them as Speed0 + i for i
// from 0 to 4. SettledHeights is last since it follows the sweep's own record.
enum class GridField : int32_t {
  NameLength, Name, GridToWorld, Tag, SweepMode, UserFlag, Extent, Dims, CellSize, Cells, CoveredCells, Columns,
  PieceCount, CentreColumn, GateSpan, GateA, GateB, GateC, ExitAtTop, Speed0, Speed1, Speed2, Speed3, Speed4,
  SettledHeights,
};

// There are no rows for the sizes of cells, coveredCells and columns. The reader works them out
// from dims, which therefore has to come before all three.
KeyedField kGridFields[] = {
    {0x45f5be56u, {"the cell grid field nameLength could not be written", -1}, {"the cell grid field nameLength could not be read", -1}},
    {0xc3634219u, {"the cell grid field name could not be written", -1}, {"the cell grid field name could not be read", -1}},
    {0xb97eb209u, {"the cell grid field gridToWorld could not be written", -1}, {"the cell grid field gridToWorld could not be read", -1}},
    {0x34c33edcu, {"the cell grid field tag could not be written", -1}, {"the cell grid field tag could not be read", -1}},
    {0x28427661u, {"the cell grid field sweepMode could not be written", -1}, {"the cell grid field sweepMode could not be read", -1}},
    {0x5330b65du, {"the cell grid field userFlag could not be written", -1}, {"the cell grid field userFlag could not be read", -1}},
    {0x75d839cbu, {"the cell grid field extent could not be written", -1}, {"the cell grid field extent could not be read", -1}},
    {0x9ccc0503u, {"the cell grid field dims could not be written", -1}, {"the cell grid field dims could not be read", -1}},
    {0x003a3f9eu, {"the cell grid field cellSize could not be written", -1}, {"the cell grid field cellSize could not be read", -1}},
    {0xcd2e5ddfu, {"the cell grid field cells could not be written", -1}, {"the cell grid field cells could not be read", -1}},
    {0x5ca62624u, {"the cell grid field coveredCells could not be written", -1}, {"the cell grid field coveredCells could not be read", -1}},
    {0x2b638cd9u, {"the cell grid field columns could not be written", -1}, {"the cell grid field columns could not be read", -1}},
    {0xeb438e16u, {"the cell grid field pieceCount could not be written", -1}, {"the cell grid field pieceCount could not be read", -1}},
    {0x7fd87290u, {"the cell grid field centreColumn could not be written", -1}, {"the cell grid field centreColumn could not be read", -1}},
    {0xceded553u, {"the cell grid field gateSpan could not be written", -1}, {"the cell grid field gateSpan could not be read", -1}},
    {0x8eaeb98du, {"the cell grid field gateA could not be written", -1}, {"the cell grid field gateA could not be read", -1}},
    {0x2b4e06a7u, {"the cell grid field gateB could not be written", -1}, {"the cell grid field gateB could not be read", -1}},
    {0x9bd314f7u, {"the cell grid field gateC could not be written", -1}, {"the cell grid field gateC could not be read", -1}},
    {0xd076cf47u, {"the cell grid field exitAtTop could not be written", -1}, {"the cell grid field exitAtTop could not be read", -1}},
    {0x0cbbc287u, {"the cell grid field stateSpeeds[0] could not be written", -1}, {"the cell grid field stateSpeeds[0] could not be read", -1}},
    {0xc125fd01u, {"the cell grid field stateSpeeds[1] could not be written", -1}, {"the cell grid field stateSpeeds[1] could not be read", -1}},
    {0xef9911adu, {"the cell grid field stateSpeeds[2] could not be written", -1}, {"the cell grid field stateSpeeds[2] could not be read", -1}},
    {0x48d0cfccu, {"the cell grid field stateSpeeds[3] could not be written", -1}, {"the cell grid field stateSpeeds[3] could not be read", -1}},
    {0x8ae0fe64u, {"the cell grid field stateSpeeds[4] could not be written", -1}, {"the cell grid field stateSpeeds[4] could not be read", -1}},
    {0x3a0354a7u, {"the cell grid field settledHeights could not be written", -1}, {"the cell grid field settledHeights could not be read", -1}},
};

// A free piece sends Free and nothing else. AnnouncedState is sent only when AnnouncedSame is
// false, so a piece whose two states are equal sends one state and a flag.
enum class PieceField : int32_t {
  Free, MoverIndex, Cell, FallStep, State, AnnouncedSame, AnnouncedState, FallSpeed, Yaw, TargetYaw, Arrived,
};

KeyedField kPieceFields[] = {
    {0x38f7efe2u, {"the grid piece field free could not be written", -1}, {"the grid piece field free could not be read", -1}},
    {0xfff2161du, {"the grid piece field moverIndex could not be written", -1}, {"the grid piece field moverIndex could not be read", -1}},
    {0x3a031dd9u, {"the grid piece field cell could not be written", -1}, {"the grid piece field cell could not be read", -1}},
    {0xbbc8677bu, {"the grid piece field fallStep could not be written", -1}, {"the grid piece field fallStep could not be read", -1}},
    {0x9c811e82u, {"the grid piece field state could not be written", -1}, {"the grid piece field state could not be read", -1}},
    {0xd3938415u, {"the grid piece field announcedSame could not be written", -1}, {"the grid piece field announcedSame could not be read", -1}},
    {0xc647e61bu, {"the grid piece field announcedState could not be written", -1}, {"the grid piece field announcedState could not be read", -1}},
    {0x67da2b60u, {"the grid piece field fallSpeed could not be written", -1}, {"the grid piece field fallSpeed could not be read", -1}},
    {0xe7793a91u, {"the grid piece field yaw could not be written", -1}, {"the grid piece field yaw could not be read", -1}},
    {0x1043689bu, {"the grid piece field targetYaw could not be written", -1}, {"the grid piece field targetYaw could not be read", -1}},
    {0xfcf29696u, {"the grid piece field arrived could not be written", -1}, {"the grid piece field arrived could not be read", -1}},
};

// Level goes out as a raw 32-bit block and comes back through FloatBits, while Speed, FallSpeed,
// Delay and Acceleration use the float calls on both sides. A field must keep the same form for
// writing and reading.
enum class SweepField : int32_t { Level, Speed, FallSpeed, Value, Key, Delay, Acceleration, Flag };

KeyedField kSweepFields[] = {
    {0xbf329974u, {"the grid sweep field level could not be written", -1}, {"the grid sweep field level could not be read", -1}},
    {0xf9b224edu, {"the grid sweep field speed could not be written", -1}, {"the grid sweep field speed could not be read", -1}},
    {0x183a75f3u, {"the grid sweep field fallSpeed could not be written", -1}, {"the grid sweep field fallSpeed could not be read", -1}},
    {0x2164c850u, {"the grid sweep field value could not be written", -1}, {"the grid sweep field value could not be read", -1}},
    {0x0f278dbbu, {"the grid sweep field key could not be written", -1}, {"the grid sweep field key could not be read", -1}},
    {0x6d3f3f09u, {"the grid sweep field delay could not be written", -1}, {"the grid sweep field delay could not be read", -1}},
    {0x00822569u, {"the grid sweep field acceleration could not be written", -1}, {"the grid sweep field acceleration could not be read", -1}},
    {0x608edd40u, {"the grid sweep field flag could not be written", -1}, {"the grid sweep field flag could not be read", -1}},
};
// Left by CellGrid::Read for negative dimensions, for products that overflow and for sizes beyond
// the cell bound or the bits left, before the vectors for cells and columns are sized.
BitStreamMessage kGridTooLarge{"a cell grid's size is larger than the stream can hold", -1};
BitStreamMessage kGridFloorWithoutCells{"a cell grid has a floor but no height", -1};
BitStreamMessage kPieceOffGrid{"a cell grid's piece lies away from its cells or falls more than a cell a step", -1};

// These rows are the counts in front of the lists and the single values at the end; the elements
// have tables of their own. The wander area has no count here, because the stream holds exactly
// one, between the grids and DisturbanceCount.
enum class SnapshotField : int32_t {
  MoverCount,
  GateCount,
  GridCount,
  DisturbanceCount,
  ScriptStateBitCount,
  ScriptStateBits,
  Random,
  LiveMoverCount,
};

KeyedField kSnapshotFields[] = {
    {0x75967979u, {"the snapshot field moverCount could not be written", -1}, {"the snapshot field moverCount could not be read", -1}},
    {0x8b7995e6u, {"the snapshot field gateCount could not be written", -1}, {"the snapshot field gateCount could not be read", -1}},
    {0x66edd0a9u, {"the snapshot field gridCount could not be written", -1}, {"the snapshot field gridCount could not be read", -1}},
    {0xfc51b04eu, {"the snapshot field disturbanceCount could not be written", -1}, {"the snapshot field disturbanceCount could not be read", -1}},
    {0xa506d20bu, {"the snapshot field scriptStateBitCount could not be written", -1}, {"the snapshot field scriptStateBitCount could not be read", -1}},
    {0x1955dc43u, {"the snapshot field scriptStateBits could not be written", -1}, {"the snapshot field scriptStateBits could not be read", -1}},
    {0x07b53cdbu, {"the snapshot field random could not be written", -1}, {"the snapshot field random could not be read", -1}},
    {0x10b04abfu, {"the snapshot field liveMoverCount could not be written", -1}, {"the snapshot field liveMoverCount could not be read", -1}},
};
// The messages for movers, gates, wander area and grids come on top of the one already left by the
// field that failed. A gate whose endA cannot be read leaves the gate field's message first and
// then kGatesRead, so the messages lead from the cause out to the part of the snapshot it lies in.
BitStreamMessage kHostedMoverRead{"the snapshot's movers could not be read", -1};
BitStreamMessage kGatesRead{"the snapshot's gates could not be read", -1};
BitStreamMessage kWanderAreaRead{"the snapshot's wander area could not be read", -1};
BitStreamMessage kGridsRead{"the snapshot's cell grids could not be read", -1};
BitStreamMessage kCountTooLarge{"a count in the snapshot is larger than the stream can hold", -1};
// A peer's position, speed or time that is no number would reach every
// mover stepped from the snapshot, on this side and every side it is sent to.
BitStreamMessage kNotFinite{"a value in the snapshot is not a finite number", -1};
// TimelineSnapshot::Write clamps its count to kScriptStateBits, so a count beyond the limit does
// not come from that writer.
BitStreamMessage kStateBitsTooMany{"the snapshot's script state has more bits than its buffer holds", -1};

// Gate and mover indices travel in 16 bits, so no snapshot holds more.
constexpr int32_t kMaxSnapshotElements = 65536;
// The fewest payload bits a link and an incoming entry take.
constexpr int32_t kLinkMinBits = 32 + 3 + 64;
// Together with kLinkMinBits this lets Count refuse a number that cannot fit. A link takes at
// least 32 + 3 + 64 = 99 bits, so with 1000 bits left ten links (990) pass and eleven (1089) do
// not. Tags are not counted in, so the bound leans towards accepting; a count that passes but
// still does not fit fails at the field where the stream runs out.
constexpr int32_t kIncomingMinBits = 32;

// The enumerator is used as an index without a range check. Field can be deduced for any table, so
// the pairing of enum and table rests on the places that construct an Out or In.
template <class Field>
FieldKey KeyOf(const KeyedField* table, Field field) {
  return FieldKey::Make(table[static_cast<int32_t>(field)].hash);
}

// Writes one record's fields; every failure leaves that field's message.
template <class Field>
class Out {
 public:
  // Neither pointer is owned, so the writer has to outlive this object. The table must be the one
  // made for Field, since the type of the pointer is the same for all tables.
  Out(BitWriter* writer, KeyedField* table) : w_(writer), table_(table) {}
  void Int(Field f, int32_t v) { Check(f, w_->WriteInt32(KeyOf(table_, f), 32, v)); }
  void Bool(Field f, bool v) { Check(f, w_->WriteBool(KeyOf(table_, f), v)); }
  void Float(Field f, float v) { Check(f, w_->WriteFloat(KeyOf(table_, f), 32, v)); }
  // The cast keeps the bits as they are: -1 goes out as 65535, and In::U16 casts it back to -1.
  void U16(Field f, int16_t v) { Check(f, w_->WriteU16(KeyOf(table_, f), 16, static_cast<uint16_t>(v))); }
  // The value has to fit into n bits. Mover::Write limits hostCounter before the call for this
  // reason; the grid's userFlag uses all eight bits.
  void Small(Field f, uint8_t v, int32_t n) { Check(f, w_->WriteU8(KeyOf(table_, f), n, v)); }
  void Ranged(Field f, int32_t lo, int32_t hi, int32_t v) { Check(f, w_->WriteRangedInt(KeyOf(table_, f), lo, hi, v)); }
  // Meant for values from 0 to hi, as the cast would turn a negative one into a huge unsigned
  // number. Where -1 stands for none, the caller sends a flag and leaves this field out, as
  // Mover::Write does for its gates.
  void RangedU(Field f, uint32_t hi, int32_t v) {
    Check(f, w_->WriteRangedUInt(KeyOf(table_, f), 0, hi, static_cast<uint32_t>(v)));
  }
  // The length n is in bits, so callers multiply the element count by the element's width: 8 for a
  // character, 16 for a cell, 96 for a column. Callers must make sure that the reader can know n
  // beforehand, from a count sent earlier or from a fixed size.
  void Bits(Field f, const void* src, int32_t n) { Check(f, w_->WriteBits(KeyOf(table_, f), src, n)); }
  void Vec2(Field f, const Float2& v) {
    // Both components are attempted; a failure leaves one message.
    const bool x = w_->WriteFloat(KeyOf(table_, f), 32, v.x);
    // The results are kept in variables on purpose. Joining the two calls with && would skip y
    // after a failed x, and the writer would leave out a field that the reader expects.
    const bool y = w_->WriteFloat(KeyOf(table_, f), 32, v.y);
    Check(f, x && y);
  }
  // Each component is a tagged field of its own, so a vector puts the same key on the wire three
  // times. This is not the same form as a 96-bit block sent with Bits under one key.
  void Vec3(Field f, const Float3& v) {
    const bool x = w_->WriteFloat(KeyOf(table_, f), 32, v.x);
    const bool y = w_->WriteFloat(KeyOf(table_, f), 32, v.y);
    const bool z = w_->WriteFloat(KeyOf(table_, f), 32, v.z);
    Check(f, x && y && z);
  }

 private:
  // Only records the message. Nothing is returned, so Write methods cannot tell their caller about
  // a failure except through the writer.
  void Check(Field f, bool written) {
    if (!written) w_->Fail(&table_[static_cast<int32_t>(f)].writeFailed);
  }
  BitWriter* w_;
  KeyedField* table_;
};

// Reads one record's fields; the first failure leaves its message and every
// later read answers false without reading.
template <class Field>
class In {
 public:
  // ok_ starts out true for every new In, even on a reader where an earlier one has failed. A
  // nested record's failure is therefore unknown to the outer In, and the caller has to pass the
  // nested answer on, as Gate::Read does for its links.
  In(BitReader* reader, KeyedField* table) : r_(reader), table_(table) {}
  // The reader gets v itself here. Methods that must keep the old value on failure, such as Float,
  // U16 and RangedU, read into a local and store only after success.
  bool Int(Field f, int32_t* v) { return Check(f, ok_ && r_->ReadInt32(KeyOf(table_, f), 32, v)); }
  bool Bool(Field f, bool* v) { return Check(f, ok_ && r_->ReadBool(KeyOf(table_, f), v)); }
  // Flags are uint8_t in memory but one bool on the wire. Whatever nonzero value the writer had,
  // the reader ends up with exactly 1.
  bool Byte(Field f, uint8_t* v) {
    bool b = false;
    if (!Bool(f, &b)) return false;
    *v = b ? 1 : 0;
    return true;
  }
  // Both the read and the finite test have to pass before v changes. Finite stands after the || so
  // that it runs only on a value that was really read.
  bool Float(Field f, float* v) {
    float in = 0.0f;
    if (!Check(f, ok_ && r_->ReadFloat(KeyOf(table_, f), 32, &in)) || !Finite({in})) return false;
    *v = in;
    return true;
  }
  // The field under its key, or under `older` when that tag comes instead.
  bool FloatOr(Field f, uint32_t older, float* v) {
    FieldKey key = KeyOf(table_, f);
    const FieldKey old = FieldKey::Make(older);
    // The older key is taken only when the current tag is not next and the older one is, so a
    // stream in the current form is not affected. With neither tag ahead the key stays the current
    // one, and the read then fails with the field's usual message.
    if (!r_->TagAhead(key, kFieldTagBits) && r_->TagAhead(old, kFieldTagBits)) key = old;
    float in = 0.0f;
    if (!Check(f, ok_ && r_->ReadFloat(key, 32, &in)) || !Finite({in})) return false;
    *v = in;
    return true;
  }
  bool U16(Field f, int16_t* v) {
    uint16_t raw = 0;
    if (!Check(f, ok_ && r_->ReadU16(KeyOf(table_, f), 16, &raw))) return false;
    *v = static_cast<int16_t>(raw);
    return true;
  }
  bool Small(Field f, uint8_t* v, int32_t n) { return Check(f, ok_ && r_->ReadU8(KeyOf(table_, f), n, v)); }
  // A byte of n bits read as the unsigned range [0, 2^n - 1]: the same bits
  // on the wire, and a failure leaves the ranged-integer message before the
  // field's own and the old value in place.
  bool SmallRanged(Field f, uint8_t* v, int32_t n) {
    // For n = 5 the range is 0 to (1u << 5) - 1 = 31. n must not exceed 8, or the cast to uint8_t
    // below would drop high bits.
    uint32_t raw = 0;
    if (!Check(f, ok_ && r_->ReadRangedUInt(KeyOf(table_, f), 0, (1u << n) - 1u, &raw))) return false;
    *v = static_cast<uint8_t>(raw);
    return true;
  }
  // The bounds are part of the format. They must equal those given to Out::Ranged for the same
  // field, because the number is coded relative to its range.
  bool Ranged(Field f, int32_t lo, int32_t hi, int32_t* v) {
    return Check(f, ok_ && r_->ReadRangedInt(KeyOf(table_, f), lo, hi, v));
  }
  // Reading into an unsigned local keeps *v unchanged on failure. hi has to stay within int32_t
  // for the cast back; the callers use 255 and 65535.
  bool RangedU(Field f, uint32_t hi, int32_t* v) {
    uint32_t raw = 0;
    if (!Check(f, ok_ && r_->ReadRangedUInt(KeyOf(table_, f), 0, hi, &raw))) return false;
    *v = static_cast<int32_t>(raw);
    return true;
  }
  // Takes any bit pattern. Callers use it for text, integers and bit sets; where a block holds
  // floats they either use FloatBits or call Finite afterwards, as Mover::Read does for
  // hostVector.
  bool Bits(Field f, void* dest, int32_t n) { return Check(f, ok_ && r_->ReadBits(KeyOf(table_, f), dest, n)); }
  // A block of `count` floats kept as their raw bits (a float, a vector, a
  // matrix, an array of them): taken only when every one is finite, and
  // the value in memory stays as it was otherwise.
  bool FloatBits(Field f, float* v, int32_t count = 1) {
    // Sixteen floats are one Matrix4, so single values, vectors and matrices stay on the stack.
    // Only arrays allocate: a wander area of 100 triangles asks for 100 * 9 = 900 floats and takes
    // the vector.
    float small[16];
    std::vector<float> large;
    float* in = small;
    if (count > 16) {
      large.assign(static_cast<size_t>(count), 0.0f);
      in = large.data();
    }
    // count * 32 is computed in int32_t, so count must stay below 2^26. The largest block asked
    // for here is a wander area with Count's cap of 65536 triangles: 589824 floats, or 18874368
    // bits.
    if (!Check(f, ok_ && r_->ReadBits(KeyOf(table_, f), in, count * 32))) return false;
    for (int32_t i = 0; i < count; ++i)
      if (!Finite({in[i]})) return false;
    // Reached only when the loop has passed every float, so the destination is replaced as a
    // whole.
    std::memcpy(v, in, static_cast<size_t>(count) * sizeof(float));
    return true;
  }
  bool Vec2(Field f, Float2* v) {
    Float2 in;
    // Unlike the writer, this chain stops at the first component that fails, which does no harm
    // since nothing more of the record is read after that. Finite runs only when both components
    // were read.
    if (!Check(f, ok_ && r_->ReadFloat(KeyOf(table_, f), 32, &in.x) && r_->ReadFloat(KeyOf(table_, f), 32, &in.y)) ||
        !Finite({in.x, in.y}))
      return false;
    *v = in;
    return true;
  }
  // All three components have to be read and finite before the vector changes, so a failed z does
  // not leave a new x and y beside an old z.
  bool Vec3(Field f, Float3* v) {
    Float3 in;
    if (!Check(f, ok_ && r_->ReadFloat(KeyOf(table_, f), 32, &in.x) && r_->ReadFloat(KeyOf(table_, f), 32, &in.y) &&
                      r_->ReadFloat(KeyOf(table_, f), 32, &in.z)) ||
        !Finite({in.x, in.y, in.z}))
      return false;
    *v = in;
    return true;
  }
  // A count of elements of at least `minBits` bits each: more than the
  // stream holds, or more than `cap`, cannot be real, and nothing is sized
  // by it.
  bool Count(Field f, int32_t* v, int32_t minBits = 1, int32_t cap = kMaxSnapshotElements) {
    // The count stays in a local until it has passed, so *v is never a number that was refused.
    int32_t n = 0;
    if (!Int(f, &n)) return false;
    // The sign is tested first, as a negative n would give a negative product and pass the last
    // test. The product is made in 64 bits so that a large cap or a wide element cannot overflow
    // it. ok_ is cleared by hand below, because the integer itself was read well and Check had
    // nothing to report.
    if (n < 0 || n > cap || static_cast<int64_t>(n) * minBits > r_->BitsLeft()) {
      r_->Fail(&kCountTooLarge);
      ok_ = false;
      return false;
    }
    *v = n;
    return true;
  }
  bool Ok() const { return ok_; }
  // Latches ok_ like a failed read, but leaves kNotFinite in place of the field's own message. It
  // stops at the first NaN or infinity, so a vector with two bad components leaves one message.
  bool Finite(std::initializer_list<float> values) {
    for (const float value : values) {
      if (!std::isfinite(value)) {
        r_->Fail(&kNotFinite);
        ok_ = false;
        return false;
      }
    }
    return true;
  }

 private:
  // The test of ok_ keeps a record to one message from here: after the first failure later calls
  // arrive with read false and add nothing. read is returned unchanged so that callers can chain
  // calls with &&.
  bool Check(Field f, bool read) {
    if (!read && ok_) {
      r_->Fail(&table_[static_cast<int32_t>(f)].readFailed);
      ok_ = false;
    }
    return read;
  }
  BitReader* r_;
  KeyedField* table_;
  bool ok_ = true;
};

}  // namespace

// --- Links and gates ------------------------------------------------------------

void GateLink::Write(BitWriter* writer) const {
  // A link has no optional fields, so each one has the same payload, the 99 bits that kLinkMinBits
  // adds up.
  Out<LinkField> out(writer, kLinkFields);
  out.Int(LinkField::Target, target);
  out.Bool(LinkField::Enabled, enabled != 0);
  out.Bool(LinkField::Backward, backward != 0);
  out.Bool(LinkField::Reversed, reversed != 0);
  out.Float(LinkField::WindowStart, windowStart);
  out.Float(LinkField::WindowEnd, windowEnd);
}

// && evaluates from left to right, so this chain is the order on the wire and must follow Write.
// Fields read before a failure stay stored, so a false answer can leave a link partly replaced.
bool GateLink::Read(BitReader* reader) {
  In<LinkField> in(reader, kLinkFields);
  return in.Int(LinkField::Target, &target) && in.Byte(LinkField::Enabled, &enabled) &&
         in.Byte(LinkField::Backward, &backward) && in.Byte(LinkField::Reversed, &reversed) &&
         in.Float(LinkField::WindowStart, &windowStart) && in.Float(LinkField::WindowEnd, &windowEnd);
}

// Sends the gate's index as a field, unlike Mover::Write, which leaves a mover's index to its
// place in the list.
void Gate::Write(BitWriter* writer) const {
  Out<GateField> out(writer, kGateFields);
  out.Int(GateField::Index, index);
  out.Int(GateField::OwnerId, ownerId);
  out.Vec3(GateField::EndA, endA);
  out.Vec3(GateField::EndB, endB);
  out.Int(GateField::Tag, tag);
  out.Int(GateField::UserValue, userValue);
  // The length counts characters and the block bits: a name of four characters goes out as 4 and
  // then 32 bits. An empty name still makes the call with 0 bits, and Read makes it too, so both
  // sides agree on the field.
  out.Int(GateField::NameLength, static_cast<int32_t>(name.size()));
  out.Bits(GateField::Name, name.data(), static_cast<int32_t>(name.size()) * 8);
  out.Int(GateField::HostKind, hostKind);
  out.Int(GateField::HostIndex, hostIndex);
  // The links follow directly as records of their own, and only then comes the next count. Read
  // has to go through all of them before IncomingCount can be next in the stream.
  out.Int(GateField::LinkCount, static_cast<int32_t>(links.size()));
  for (const GateLink& link : links) link.Write(writer);
  out.Int(GateField::IncomingCount, static_cast<int32_t>(incoming.size()));
  for (int32_t source : incoming) out.Int(GateField::Incoming, source);
}

bool Gate::Read(BitReader* reader) {
  In<GateField> in(reader, kGateFields);
  int32_t length = 0;
  // Each character takes 8 bits, so Count refuses a name longer than the rest of the stream could
  // hold, and also one of more than 65536 characters. Only then is the string sized.
  if (!(in.Int(GateField::Index, &index) && in.Int(GateField::OwnerId, &ownerId) && in.Vec3(GateField::EndA, &endA) &&
        in.Vec3(GateField::EndB, &endB) && in.Int(GateField::Tag, &tag) &&
        in.Int(GateField::UserValue, &userValue) && in.Count(GateField::NameLength, &length, 8)))
    return false;
  // The text is read into a local, so the gate keeps its old name when the block fails.
  std::string text(static_cast<size_t>(length), '\0');
  if (!in.Bits(GateField::Name, text.data(), length * 8)) return false;
  name = std::move(text);
  int32_t linkCount = 0;
  if (!(in.Int(GateField::HostKind, &hostKind) && in.Int(GateField::HostIndex, &hostIndex) &&
        in.Count(GateField::LinkCount, &linkCount, kLinkMinBits)))
    return false;
  // assign replaces the former links, so a gate that is read again keeps none from before. Each
  // link reads through an In of its own, which is why its answer is tested in the loop.
  links.assign(static_cast<size_t>(linkCount), GateLink{});
  for (GateLink& link : links)
    if (!link.Read(reader)) return false;
  int32_t incomingCount = 0;
  if (!in.Count(GateField::IncomingCount, &incomingCount, kIncomingMinBits)) return false;
  // Entries not yet read hold -1, so after a failure in the middle the rest of the list does not
  // look like references to gate 0.
  incoming.assign(static_cast<size_t>(incomingCount), -1);
  for (int32_t& source : incoming)
    if (!in.Int(GateField::Incoming, &source)) return false;
  return true;
}

// --- Curves and movers ----------------------------------------------------------

namespace {

// Used by both MoverCurve::Write and Mover::Write, so a curve by itself and a curve inside a mover
// have the same form.
void WriteCurveFields(Out<MoverField>& out, const MoverCurve& curve) {
  out.Vec2(MoverField::CurveP0, curve.points[0]);
  out.Vec2(MoverField::CurveP1, curve.points[1]);
  out.Vec2(MoverField::CurveP2, curve.points[2]);
  out.Vec2(MoverField::CurveP3, curve.points[3]);
  out.Float(MoverField::CurveLength, curve.curveLength);
  out.Float(MoverField::CurveProgress, curve.curveProgress);
}

// Works on the caller's In, so inside a mover a failed curve field also stops the mover fields
// after it and leaves a single field message. The progress is the one field read with two accepted
// keys.
bool ReadCurveFields(In<MoverField>& in, MoverCurve* curve) {
  return in.Vec2(MoverField::CurveP0, &curve->points[0]) && in.Vec2(MoverField::CurveP1, &curve->points[1]) &&
         in.Vec2(MoverField::CurveP2, &curve->points[2]) && in.Vec2(MoverField::CurveP3, &curve->points[3]) &&
         in.Float(MoverField::CurveLength, &curve->curveLength) &&
         in.FloatOr(MoverField::CurveProgress, kOldCurveProgressKey, &curve->curveProgress);
}

// Three 32-bit floats, the size of the raw block for a mover's hostVector.
constexpr int32_t kVectorBits = 96;

}  // namespace

void MoverCurve::Write(BitWriter* writer) const {
  // The curve has no table of its own, so its failures carry the mover messages even when no mover
  // is being written.
  Out<MoverField> out(writer, kMoverFields);
  WriteCurveFields(out, *this);
}

bool MoverCurve::Read(BitReader* reader) {
  In<MoverField> in(reader, kMoverFields);
  return ReadCurveFields(in, this);
}

// Sends hostKind, state and the Has flags ahead of the fields that depend on them, because Read
// has only the stream to tell whether those fields are there. hostWantsState is the host's answer,
// fetched by TimelineSnapshot::Write, and affects nothing but the path block.
void Mover::Write(BitWriter* writer, bool hostWantsState) const {
  Out<MoverField> out(writer, kMoverFields);
  // An index of -1 marks a vacant entry, and this flag is then its whole record. The entry cannot
  // be dropped, since a mover's index is its place in the list: without vacant mover 1, mover 2
  // would arrive as mover 1.
  out.Bool(MoverField::Vacant, index == -1);
  if (index == -1) return;
  out.Ranged(MoverField::HostKind, 0, 2, hostKind);
  out.RangedU(MoverField::HostIndex, 255, hostIndex);
  out.Ranged(MoverField::HostSlot, -1, 32767, hostSlot);
  out.U16(MoverField::Variant, variant);
  out.Bool(MoverField::LandNotify, landNotify != 0);
  out.Bool(MoverField::LandFlag, landFlag != 0);
  if (hostKind == 1) {
    out.Bool(MoverField::HostFlag, hostFlag != 0);
    // Five bits hold at most 31, so larger counts are cut to that: 12 goes out as 12 and 200 as
    // 31.
    out.Small(MoverField::HostCounter, std::min<uint8_t>(hostCounter, 31), 5);
  }
  out.Int(MoverField::UserTag, userTag);
  out.Ranged(MoverField::State, 0, 6, state);
  out.Bool(MoverField::Free, free != 0);
  // The range 0 to 65535 has no room for -1, so a flag says whether a gate follows. A fromGate of
  // 7 is sent as true and 7; a fromGate of -1 is sent as false alone, and Read restores the -1.
  out.Bool(MoverField::HasFromGate, fromGate != -1);
  if (fromGate != -1) out.RangedU(MoverField::FromGate, 65535, fromGate);
  out.Bool(MoverField::HasToGate, toGate != -1);
  if (toGate != -1) out.RangedU(MoverField::ToGate, 65535, toGate);
  out.Vec3(MoverField::Position, position);
  out.Float(MoverField::GateParam, gateParam);
  out.Vec3(MoverField::Heading, heading);
  // hostKind is 0, 1 or 2 on the wire, so this block is sent for kinds 1 and 2. It is one raw
  // field and not a Vec3, and Read has to take it as such.
  if (hostKind != 0) out.Bits(MoverField::HostVector, &hostVector, kVectorBits);
  // State 3 is tested here and again after Start, because its fields sit at two places in the
  // order. Joining the two blocks would change the stream's form.
  if (state == 3) out.Vec3(MoverField::MoveDirection, moveDirection);
  WriteCurveFields(out, curve);
  out.Float(MoverField::Speed, speed);
  out.Float(MoverField::BaseSpeed, baseSpeed);
  out.Float(MoverField::Remaining, remaining);
  out.Vec3(MoverField::Target, target);
  out.Vec3(MoverField::Start, start);
  if (state == 3) {
    out.Float(MoverField::MoveSpeed, moveSpeed);
    out.Float(MoverField::MoveTimeLeft, moveTimeLeft);
  }
  out.Float(MoverField::LaunchTimer, launchTimer);
  if (state == 5) {
    out.Vec3(MoverField::Velocity, velocity);
    out.Vec3(MoverField::Acceleration, acceleration);
    out.Vec3(MoverField::Drag, drag);
  }
  // State 4 sends the block by itself; in another state it is sent when the host asks for it. The
  // outcome travels as a flag because Read could not ask a host: the grids and the wander area
  // come later in the stream than the movers.
  const bool pathBlock = state == 4 || hostWantsState;
  out.Bool(MoverField::HasPathBlock, pathBlock);
  if (pathBlock) {
    out.Float(MoverField::PathProgress, pathProgress);
    out.U16(MoverField::PathSet, pathSet);
    out.U16(MoverField::PathIndex, pathIndex);
    out.Vec3(MoverField::PathAxisA, pathAxisA);
    out.Vec3(MoverField::PathAxisB, pathAxisB);
    out.Bool(MoverField::PathNearEnd, pathNearEnd != 0);
  }
  out.Bool(MoverField::OverridePitch, overridePitch != 0);
  out.Bool(MoverField::SweptFlag, sweptFlag != 0);
  out.Bool(MoverField::SuppressEffects, suppressEffects != 0);
  out.Float(MoverField::PitchValue, pitchValue);
  out.Float(MoverField::PitchTarget, pitchTarget);
  out.Float(MoverField::SpeedRate, speedRate);
  out.Bool(MoverField::DisturbedBefore, disturbedBefore != 0);
  out.Bool(MoverField::Disturbed, disturbed != 0);
  out.Float(MoverField::Disturbance, disturbance);
}

// Tests the same conditions as Write, on the values it has just read. Fields are stored as they
// arrive, so a false answer leaves the mover partly replaced, and the caller has to give up the
// read as TimelineSnapshot::Read does.
bool Mover::Read(BitReader* reader, int32_t elementIndex) {
  In<MoverField> in(reader, kMoverFields);
  bool vacant = false;
  if (!in.Bool(MoverField::Vacant, &vacant)) return false;
  if (vacant) return true;
  // The index is not in the stream; it is the mover's place in the list, handed in by the caller.
  index = elementIndex;
  if (!(in.Ranged(MoverField::HostKind, 0, 2, &hostKind) && in.RangedU(MoverField::HostIndex, 255, &hostIndex) &&
        in.Ranged(MoverField::HostSlot, -1, 32767, &hostSlot) && in.U16(MoverField::Variant, &variant) &&
        in.Byte(MoverField::LandNotify, &landNotify) && in.Byte(MoverField::LandFlag, &landFlag)))
    return false;
  // With hostKind 1 both fields must read well; with another kind neither is asked for, and the
  // next field in the stream is the user tag.
  if (hostKind == 1 && !(in.Byte(MoverField::HostFlag, &hostFlag) && in.SmallRanged(MoverField::HostCounter, &hostCounter, 5)))
    return false;
  bool hasFrom = false, hasTo = false;
  if (!(in.Int(MoverField::UserTag, &userTag) && in.Ranged(MoverField::State, 0, 6, &state) &&
        in.Byte(MoverField::Free, &free) && in.Bool(MoverField::HasFromGate, &hasFrom)))
    return false;
  // Set before the flag is acted on, so a mover without the field ends with no gate and does not
  // keep one from an earlier read.
  fromGate = -1;
  if (hasFrom && !in.RangedU(MoverField::FromGate, 65535, &fromGate)) return false;
  if (!in.Bool(MoverField::HasToGate, &hasTo)) return false;
  toGate = -1;
  if (hasTo && !in.RangedU(MoverField::ToGate, 65535, &toGate)) return false;
  if (!(in.Vec3(MoverField::Position, &position) && in.Float(MoverField::GateParam, &gateParam) &&
        in.Vec3(MoverField::Heading, &heading)))
    return false;
  // Bits does not look at the contents, so the three floats are tested here. They are already in
  // hostVector by then, and a value that is not finite makes the answer false.
  if (hostKind != 0 && !(in.Bits(MoverField::HostVector, &hostVector, kVectorBits) &&
                         in.Finite({hostVector.x, hostVector.y, hostVector.z})))
    return false;
  if (state == 3 && !in.Vec3(MoverField::MoveDirection, &moveDirection)) return false;
  if (!(ReadCurveFields(in, &curve) && in.Float(MoverField::Speed, &speed) &&
        in.Float(MoverField::BaseSpeed, &baseSpeed) && in.Float(MoverField::Remaining, &remaining) &&
        in.Vec3(MoverField::Target, &target) && in.Vec3(MoverField::Start, &start)))
    return false;
  // state was read further up, so this test comes out as it did for MoveDirection, and the second
  // part of state 3's fields is expected exactly when the first was.
  if (state == 3 && !(in.Float(MoverField::MoveSpeed, &moveSpeed) && in.Float(MoverField::MoveTimeLeft, &moveTimeLeft)))
    return false;
  if (!in.Float(MoverField::LaunchTimer, &launchTimer)) return false;
  if (state == 5 && !(in.Vec3(MoverField::Velocity, &velocity) && in.Vec3(MoverField::Acceleration, &acceleration) &&
                      in.Vec3(MoverField::Drag, &drag)))
    return false;
  bool pathBlock = false;
  // The flag alone decides, not state == 4, because in any state the writer's host may have asked
  // for the block.
  if (!in.Bool(MoverField::HasPathBlock, &pathBlock)) return false;
  if (pathBlock && !(in.Float(MoverField::PathProgress, &pathProgress) && in.U16(MoverField::PathSet, &pathSet) &&
                     in.U16(MoverField::PathIndex, &pathIndex) && in.Vec3(MoverField::PathAxisA, &pathAxisA) &&
                     in.Vec3(MoverField::PathAxisB, &pathAxisB) && in.Byte(MoverField::PathNearEnd, &pathNearEnd)))
    return false;
  return in.Byte(MoverField::OverridePitch, &overridePitch) && in.Byte(MoverField::SweptFlag, &sweptFlag) &&
         in.Byte(MoverField::SuppressEffects, &suppressEffects) && in.Float(MoverField::PitchValue, &pitchValue) &&
         in.Float(MoverField::PitchTarget, &pitchTarget) && in.Float(MoverField::SpeedRate, &speedRate) &&
         in.Byte(MoverField::DisturbedBefore, &disturbedBefore) && in.Byte(MoverField::Disturbed, &disturbed) &&
         in.Float(MoverField::Disturbance, &disturbance);
}


// --- Cell grids -------------------------------------------------------------------

namespace {

// The covered bits as 32-bit words, bit i of word i / 32 for cell i.
std::vector<uint32_t> PackBits(const std::vector<uint8_t>& flags) {
  // Rounds up to whole words: 33 flags need (33 + 31) / 32 = 2 words, and flag 32 becomes bit 0 of
  // the second one. The words start at zero, so the unused bits of the last word go out as zero.
  std::vector<uint32_t> words((flags.size() + 31) / 32, 0);
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i] != 0) words[i / 32] |= 1u << (i % 32);
  return words;
}

}  // namespace

void GridSweep::Write(BitWriter* writer) const {
  Out<SweepField> out(writer, kSweepFields);
  // settledHeights is not part of this record. CellGrid::Write sends it afterwards, since the
  // sweep mode that decides about it and the dimensions that give its size belong to the grid.
  out.Bits(SweepField::Level, &level, 32);
  out.Float(SweepField::Speed, speed);
  out.Float(SweepField::FallSpeed, fallSpeed);
  out.Int(SweepField::Value, value);
  out.Int(SweepField::Key, key);
  out.Float(SweepField::Delay, delay);
  out.Float(SweepField::Acceleration, acceleration);
  out.Bool(SweepField::Flag, flag != 0);
}

bool GridSweep::Read(BitReader* reader) {
  In<SweepField> in(reader, kSweepFields);
  return in.FloatBits(SweepField::Level, &level) && in.Float(SweepField::Speed, &speed) &&
         in.Float(SweepField::FallSpeed, &fallSpeed) && in.Int(SweepField::Value, &value) &&
         in.Int(SweepField::Key, &key) && in.Float(SweepField::Delay, &delay) &&
         in.Float(SweepField::Acceleration, &acceleration) && in.Byte(SweepField::Flag, &flag);
}

void CellGrid::Write(BitWriter* writer) const {
  // The raw blocks below rest on these sizes: 64 bytes are the 512 bits of a matrix, 12 bytes the
  // 96 bits of a vector or cell index. Padding in one of the types would cut its last member off
  // the block, so the build stops instead.
  static_assert(sizeof(Matrix4) == 64 && sizeof(Float3) == 12 && sizeof(CellIndex3) == 12, "raw blocks");
  Out<GridField> out(writer, kGridFields);
  const int32_t length = static_cast<int32_t>(name.size());
  out.Int(GridField::NameLength, length);
  out.Bits(GridField::Name, name.data(), length * 8);
  out.Bits(GridField::GridToWorld, &gridToWorld, 512);
  out.Int(GridField::Tag, tag);
  out.Int(GridField::SweepMode, sweepMode);
  out.Small(GridField::UserFlag, userFlag, 8);
  out.Bits(GridField::Extent, &extent, 96);
  out.Bits(GridField::Dims, dims, 96);
  out.Bits(GridField::CellSize, &cellSize, 96);
  // None of the three sizes that follow from dims is sent. With dims 8, 6 and 4 the cells are 192
  // values of 16 bits, the covered flags 6 words of 32 bits, and the columns 8 * 6 = 48 records of
  // 96 bits. The vectors must match dims, or the reader would take a different number of bits than
  // was written.
  out.Bits(GridField::Cells, cells.data(), static_cast<int32_t>(cells.size()) * 16);
  const std::vector<uint32_t> words = PackBits(coveredCells);
  out.Bits(GridField::CoveredCells, words.data(), static_cast<int32_t>(words.size()) * 32);
  out.Bits(GridField::Columns, columns.data(), static_cast<int32_t>(columns.size()) * 96);
  out.Int(GridField::PieceCount, static_cast<int32_t>(pieces.size()));
  for (const GridPiece& p : pieces) {
    Out<PieceField> piece(writer, kPieceFields);
    // A moverIndex of -1 marks a free piece. Its flag is still sent, so the pieces after it keep
    // their places in the list on the other side.
    const bool free = p.moverIndex == -1;
    piece.Bool(PieceField::Free, free);
    if (free) continue;
    // The two steps lie in separate members, so they are gathered here to travel as one 64-bit
    // field, x first.
    const int32_t fall[2] = {p.fallStepX, p.fallStepZ};
    // The field's range is 0 to 16, so a state outside it is brought to the nearest end before it
    // is written: 20 goes out as 16.
    const int32_t state = std::clamp(p.state, 0, 16);
    piece.Int(PieceField::MoverIndex, p.moverIndex);
    piece.Bits(PieceField::Cell, &p.cell, 96);
    piece.Bits(PieceField::FallStep, fall, 64);
    piece.Ranged(PieceField::State, 0, 16, state);
    const bool same = p.announcedState == p.state;
    // A piece with state 3 and announced state 3 sends true and nothing more; with announced state
    // 2 it sends false and then the 2.
    piece.Bool(PieceField::AnnouncedSame, same);
    if (!same) piece.Ranged(PieceField::AnnouncedState, 0, 16, std::clamp(p.announcedState, 0, 16));
    piece.Bits(PieceField::FallSpeed, &p.fallSpeed, 32);
    piece.Bits(PieceField::Yaw, &p.yaw, 32);
    piece.Bits(PieceField::TargetYaw, &p.targetYaw, 32);
    piece.Bool(PieceField::Arrived, p.arrived != 0);
  }
  out.Int(GridField::CentreColumn, centreColumn);
  out.Float(GridField::GateSpan, gateSpan);
  out.Int(GridField::GateA, gateA);
  out.Int(GridField::GateB, gateB);
  out.Int(GridField::GateC, gateC);
  out.Bool(GridField::ExitAtTop, exitAtTop != 0);
  for (int i = 0; i < 5; ++i) out.Bits(static_cast<GridField>(static_cast<int32_t>(GridField::Speed0) + i), &stateSpeeds[i], 32);
  sweep.Write(writer);
  // One byte for each x and z position: dims of 8 and 4 in these directions give 32 heights, or
  // 256 bits. Read applies the same test to the sweepMode it got earlier, so the mode has to be on
  // the wire before this point.
  if (sweepMode == 3)
    out.Bits(GridField::SettledHeights, sweep.settledHeights.data(), static_cast<int32_t>(sweep.settledHeights.size()) * 8);
}

bool CellGrid::Read(BitReader* reader) {
  In<GridField> in(reader, kGridFields);
  int32_t length = 0;
  // Grid names may have up to 1 << 20 characters, more than Count's usual cap. That is 8388608
  // bits, so length * 8 below still fits into int32_t.
  if (!in.Count(GridField::NameLength, &length, 8, 1 << 20)) return false;
  name.assign(static_cast<size_t>(length), '\0');
  if (!in.Bits(GridField::Name, name.data(), length * 8)) return false;
  if (!in.FloatBits(GridField::GridToWorld, &gridToWorld.m[0][0], 16)) return false;
  // The inverse is not in the stream. It is derived from the matrix just read, so the two
  // directions cannot disagree.
  Matrix4::AffineInverse(&worldToGrid, gridToWorld);
  // The dimensions stay in a local until the size tests are done, so a refused grid keeps its
  // former dims.
  int32_t d[3] = {0, 0, 0};
  if (!(in.Int(GridField::Tag, &tag) && in.Int(GridField::SweepMode, &sweepMode) &&
        in.Small(GridField::UserFlag, &userFlag, 8) && in.FloatBits(GridField::Extent, &extent.x, 3) &&
        in.Bits(GridField::Dims, d, 96) && in.FloatBits(GridField::CellSize, &cellSize.x, 3)))
    return false;
  // The cells (16 bits each) and the columns (96 bits each) must fit the
  // stream, and the cells the checksum stream. A grid empty along one
  // dimension has no cells, so each product of two dimensions is held to
  // the cells' bound too. Three dimensions of up to 2^31 multiply past 64
  // bits, so the product is checked as it is made.
  const int64_t maxCells = kGridStreamBytes / 2;
  // Two dimensions of up to 2147483647 still multiply to a number that 64 bits hold, but
  // 2147483647 * 2147483647 * 4 does not, which the second overflow test catches. The sign tests
  // come first, since two negative dimensions would give a positive product.
  int64_t columnCount = 0, n = 0;
  const bool wraps = d[0] < 0 || d[1] < 0 || d[2] < 0 ||
                     __builtin_mul_overflow(static_cast<int64_t>(d[0]), static_cast<int64_t>(d[1]), &columnCount) ||
                     __builtin_mul_overflow(columnCount, static_cast<int64_t>(d[2]), &n);
  // wraps stands first so that the products are not used when one of them overflowed. By the time
  // the bit sum is formed both counts are within maxCells. For dims 8, 6 and 4 the sum is 192 * 16
  // + 48 * 96 = 7680 bits, which the stream must still hold.
  if (wraps || n > maxCells || columnCount > maxCells || static_cast<int64_t>(d[0]) * d[2] > maxCells ||
      static_cast<int64_t>(d[1]) * d[2] > maxCells || n * 16 + columnCount * 96 > reader->BitsLeft()) {
    reader->Fail(&kGridTooLarge);
    return false;
  }
  // The floor (one settled height per column of cells, x by z) is never
  // larger than the cells above it, except in a grid without height, which
  // no build makes: its floor would cost the stream nothing yet be copied
  // with every step the snapshot takes.
  if (static_cast<int64_t>(d[0]) * d[2] > n) {
    reader->Fail(&kGridFloorWithoutCells);
    return false;
  }
  std::copy(d, d + 3, dims);
  cells.assign(static_cast<size_t>(n), kCellOutside);
  // Occupancy is not in the stream, so it starts out at zero for each cell.
  occupancy.assign(static_cast<size_t>(n), 0);
  coveredCells.assign(static_cast<size_t>(n), 0);
  std::vector<uint32_t> words((static_cast<size_t>(n) + 31) / 32, 0);
  if (!(in.Bits(GridField::Cells, cells.data(), static_cast<int32_t>(n) * 16) &&
        in.Bits(GridField::CoveredCells, words.data(), static_cast<int32_t>(words.size()) * 32)))
    return false;
  // Undoes PackBits: cell 37 comes from bit 5 of word 1. Each flag becomes exactly 0 or 1, and
  // bits beyond the last cell are ignored.
  for (size_t i = 0; i < coveredCells.size(); ++i) coveredCells[i] = (words[i / 32] >> (i % 32)) & 1u;
  columns.assign(static_cast<size_t>(columnCount), GridColumn{});
  if (!in.Bits(GridField::Columns, columns.data(), static_cast<int32_t>(columnCount) * 96)) return false;
  int32_t count = 0;
  // A free piece may cost as little as the one bit of its flag, so Count gets a minimum of 1, with
  // kMaxGridPieces in place of the usual cap.
  if (!in.Count(GridField::PieceCount, &count, 1, kMaxGridPieces)) return false;
  pieces.clear();
  for (int32_t i = 0; i < count; ++i) {
    pieces.emplace_back();
    // Done before the free flag is read, so a free piece is left just as ResetPiece makes it and
    // the loop can go on to the next one.
    ResetPiece(pieces.back(), i);
    GridPiece& p = pieces.back();
    In<PieceField> piece(reader, kPieceFields);
    bool free = true;
    if (!piece.Bool(PieceField::Free, &free)) return false;
    if (free) continue;
    // The cell and the fall steps arrive as raw integers that may hold anything, so they wait in
    // locals until the range tests below have passed.
    CellIndex3 cell;
    int32_t fall[2] = {-1, -1};
    bool same = false;
    if (!(piece.Int(PieceField::MoverIndex, &p.moverIndex) && piece.Bits(PieceField::Cell, &cell, 96) &&
          piece.Bits(PieceField::FallStep, fall, 64) && piece.Ranged(PieceField::State, 0, 16, &p.state) &&
          piece.Bool(PieceField::AnnouncedSame, &same)))
      return false;
    // The moves leave a piece on a cell of the grid or on one beside it,
    // and its fall steps a cell at a time: whatever a step adds to its
    // anchor then stays far inside 32 bits. A piece of the stream beyond
    // that is refused.
    const int32_t at[3] = {cell.x, cell.y, cell.z};
    for (int a = 0; a < 3; ++a) {
      // Both ends are one cell outside the grid: with dims[0] of 8 the x coordinate may be -1 to
      // 8, so -2 and 9 are refused.
      if (at[a] < -1 || at[a] > dims[a]) {
        reader->Fail(&kPieceOffGrid);
        return false;
      }
    }
    // Each step is -1, 0 or 1, for x and z separately, so a fall may also go diagonally.
    if (fall[0] < -1 || fall[0] > 1 || fall[1] < -1 || fall[1] > 1) {
      reader->Fail(&kPieceOffGrid);
      return false;
    }
    SetAnchor(p, cell);
    p.fallStepX = fall[0];
    p.fallStepZ = fall[1];
    // With the flag set no second state follows, and the one just read is copied. announcePending
    // is not in the stream: here it becomes 1, or 0 for state 9, and when the two states differ it
    // stays as ResetPiece left it.
    if (same) {
      p.announcedState = p.state;
      p.announcePending = p.state != 9 ? 1 : 0;
    } else if (!piece.Ranged(PieceField::AnnouncedState, 0, 16, &p.announcedState)) {
      return false;
    }
    bool arrived = false;
    if (!(piece.FloatBits(PieceField::FallSpeed, &p.fallSpeed) && piece.FloatBits(PieceField::Yaw, &p.yaw) &&
          piece.FloatBits(PieceField::TargetYaw, &p.targetYaw) && piece.Bool(PieceField::Arrived, &arrived)))
      return false;
    p.arrived = arrived ? 1 : 0;
  }
  if (!(in.Int(GridField::CentreColumn, &centreColumn) && in.Float(GridField::GateSpan, &gateSpan)))
    return false;
  // The entry point is not sent. It is worked out from centreColumn, so this has to wait until
  // that column has been read.
  entryPoint = CellToWorld(centreColumn, 0, 0, true);
  if (!(in.Int(GridField::GateA, &gateA) && in.Int(GridField::GateB, &gateB) && in.Int(GridField::GateC, &gateC) &&
        in.Byte(GridField::ExitAtTop, &exitAtTop)))
    return false;
  for (int i = 0; i < 5; ++i)
    if (!in.FloatBits(static_cast<GridField>(static_cast<int32_t>(GridField::Speed0) + i), &stateSpeeds[i])) return false;
  // One height for each x and z position. The first factor is widened so that the product is made
  // in size_t, not in int32_t.
  sweep.settledHeights.assign(static_cast<size_t>(dims[0]) * dims[2], 0);
  const size_t settled = sweep.settledHeights.size();
  if (!sweep.Read(reader)) return false;
  // The size was noted before the sweep was read, and the list is set again after it, so it has
  // one zero per position whatever mode the grid is in. Mode 3 then fills it from the stream.
  sweep.settledHeights.assign(settled, 0);
  if (sweepMode == 3)
    return in.Bits(GridField::SettledHeights, sweep.settledHeights.data(), static_cast<int32_t>(settled) * 8);
  return true;
}

// --- The snapshot -------------------------------------------------------------

void TimelineSnapshot::Write(BitWriter* writer) const {
  // Each list goes out as its size and then its elements' own records. The order of the parts
  // matters to Read, which has no other way to tell where one ends and the next begins.
  Out<SnapshotField> out(writer, kSnapshotFields);
  out.Int(SnapshotField::MoverCount, static_cast<int32_t>(movers.size()));
  for (size_t i = 0; i < movers.size(); ++i) {
    const Mover& mover = movers[i];
    // The host is asked here because Mover::Write has no snapshot to look it up in. A mover
    // without a host counts as not asked for, so its path block is sent only in state 4.
    const MoverHost* h = GetHost(mover.hostKind, mover.hostIndex);
    mover.Write(writer, h != nullptr && h->WantsHostedState(*this, static_cast<int32_t>(i)));
  }
  out.Int(SnapshotField::GateCount, static_cast<int32_t>(gates.size()));
  for (const Gate& gate : gates) gate.Write(writer);
  out.Int(SnapshotField::GridCount, static_cast<int32_t>(grids.size()));
  // A host of another kind in a grid slot (tests) travels as an empty grid.
  for (size_t i = 0; i < grids.size(); ++i) {
    if (const CellGrid* grid = CellGridOf(*this, static_cast<int32_t>(i))) {
      grid->Write(writer);
    } else {
      // The count above covers every slot, so a record has to be written for this one too. Leaving
      // it out would make the reader take the next part of the stream for a grid, and later grids
      // would change their index.
      CellGrid().Write(writer);
    }
  }
  // Another host kind in the slot (tests) travels as an empty area.
  if (const WanderArea* area = WanderAreaOf(*this)) {
    area->Write(writer);
  } else {
    WanderArea().Write(writer);
  }
  out.Int(SnapshotField::DisturbanceCount, static_cast<int32_t>(disturbances.size()));
  for (const MoverDisturbance& d : disturbances) d.Write(writer);
  // Keeps the length for the block between 0 and kScriptStateBits. The field and the block both
  // use the clamped number, so the reader takes as many bits as were written.
  const int32_t bits = std::clamp(scriptStateBitCount, 0, kScriptStateBits);
  out.Int(SnapshotField::ScriptStateBitCount, bits);
  out.Bits(SnapshotField::ScriptStateBits, scriptStateBits.data(), bits);
  // The cast to a signed integer and the cast back in Read keep all 32 bits: 0xffffffff travels as
  // -1 and arrives unchanged.
  out.Int(SnapshotField::Random, static_cast<int32_t>(random));
  out.Int(SnapshotField::LiveMoverCount, liveMoverCount);
}

// Fills this snapshot in place and in the order of Write. When it answers false, parts already
// read are new and the others are as before, so the snapshot should not be stepped or sent on.
bool TimelineSnapshot::Read(BitReader* reader) {
  In<SnapshotField> in(reader, kSnapshotFields);
  int32_t count = 0;
  // A vacant mover is a single flag, so Count's default of one bit per element is the right
  // minimum here.
  if (!in.Count(SnapshotField::MoverCount, &count)) return false;
  if (static_cast<size_t>(count) > movers.size()) movers.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!movers[i].Read(reader, i)) {
      reader->Fail(&kHostedMoverRead);
      return false;
    }
  }
  if (!in.Count(SnapshotField::GateCount, &count)) return false;
  if (static_cast<size_t>(count) > gates.size()) gates.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!gates[i].Read(reader)) {
      reader->Fail(&kGatesRead);
      return false;
    }
  }
  if (!in.Count(SnapshotField::GridCount, &count)) return false;
  grids.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto grid = std::make_unique<CellGrid>();
    // Neither the owner nor the index is in the stream, so both are set before the grid reads
    // itself. The index is the grid's place in the list, as for movers.
    grid->owner = owner;
    grid->gridIndex = i;
    const bool read = grid->Read(reader);
    // The grid joins the list before the answer is looked at, so after a failure the partly read
    // grid is the last one in it.
    grids.emplace_back(std::move(grid));
    if (!read) {
      reader->Fail(&kGridsRead);
      return false;
    }
  }
  // A wander area already in the host slot is read over. A host of another kind is replaced by a
  // new area, since the record at this point is always that of an area.
  WanderArea* area = WanderAreaOf(*this);
  if (area == nullptr) {
    host = MoverHostSlot(std::make_unique<WanderArea>());
    area = WanderAreaOf(*this);
  }
  if (!area->Read(reader)) {
    reader->Fail(&kWanderAreaRead);
    return false;
  }
  // A disturbance has no short form for an empty entry, so Count can be given a real minimum size
  // and refuses far smaller false counts than with one bit.
  if (!in.Count(SnapshotField::DisturbanceCount, &count, kDisturbanceMinBits)) return false;
  if (static_cast<size_t>(count) > disturbances.size()) disturbances.resize(static_cast<size_t>(count));
  // A disturbance that fails to read does not stop the snapshot.
  for (int32_t i = 0; i < count; ++i) disturbances[i].Read(reader);
  // The script state, the random state and the live count each go on after
  // a failure of their own; only the last field decides the answer.
  In<SnapshotField> state(reader, kSnapshotFields);
  int32_t bits = 0;
  if (state.Int(SnapshotField::ScriptStateBitCount, &bits)) {
    // A number out of range ends the read at once, even though a count that cannot be read does
    // not: the length of the block that follows would not be known.
    if (bits < 0 || bits > kScriptStateBits) {
      reader->Fail(&kStateBitsTooMany);
      return false;
    }
    scriptStateBitCount = bits;
    // The buffer is cleared to its full size before the block comes in, so when fewer bits arrive
    // than before the rest are zero and not left over.
    scriptStateBits.assign(kScriptStateBytes, 0);
    // state, block, randomField and last are separate objects because an In that has failed reads
    // nothing more. A single one would turn one failed field into the loss of all fields after it.
    In<SnapshotField> block(reader, kSnapshotFields);
    block.Bits(SnapshotField::ScriptStateBits, scriptStateBits.data(), bits);
  }
  int32_t value = 0;
  In<SnapshotField> randomField(reader, kSnapshotFields);
  randomField.Int(SnapshotField::Random, &value);
  // value starts at 0 and is stored whether or not the read succeeded, so the random state does
  // not keep its former value after a failure.
  random = static_cast<uint32_t>(value);
  In<SnapshotField> last(reader, kSnapshotFields);
  return last.Int(SnapshotField::LiveMoverCount, &liveMoverCount);
}

void MoverDisturbance::Write(BitWriter* writer) const {
  Out<DisturbanceField> out(writer, kDisturbanceFields);
  out.Bits(DisturbanceField::Center, &center, 96);
  out.Float(DisturbanceField::Radius, radius);
  out.Float(DisturbanceField::InnerRadius, innerRadius);
  out.Int(DisturbanceField::Hits, hits);
  out.Int(DisturbanceField::NearbyCount, nearbyCount);
  out.Int(DisturbanceField::AffectedCount, affectedCount);
  out.Float(DisturbanceField::Age, age);
  out.Float(DisturbanceField::Strength, strength);
  out.Float(DisturbanceField::SmoothedStrength, smoothedStrength);
  // One raw field of sixteen floats, which Read takes back through FloatBits as a whole. Sending
  // it float by float would put a tag before each of them.
  out.Bits(DisturbanceField::LocalFrame, &localFrame.m[0][0], 512);
  // The stream carries the fade rate after the frame.
  out.Float(DisturbanceField::FadeRate, fadeRate);
  out.Int(DisturbanceField::Phase, phase);
}

bool MoverDisturbance::Read(BitReader* reader) {
  // FloatBits stores three floats starting at center.x and sixteen starting at m[0][0]. These
  // sizes make sure that this fills the two members completely and goes no further.
  static_assert(sizeof(Float3) == 12 && sizeof(Matrix4) == 64, "the raw blocks are the records' own bytes");
  In<DisturbanceField> in(reader, kDisturbanceFields);
  return in.FloatBits(DisturbanceField::Center, &center.x, 3) && in.Float(DisturbanceField::Radius, &radius) &&
         in.Float(DisturbanceField::InnerRadius, &innerRadius) && in.Int(DisturbanceField::Hits, &hits) &&
         in.Int(DisturbanceField::NearbyCount, &nearbyCount) &&
         in.Int(DisturbanceField::AffectedCount, &affectedCount) && in.Float(DisturbanceField::Age, &age) &&
         in.Float(DisturbanceField::Strength, &strength) &&
         in.Float(DisturbanceField::SmoothedStrength, &smoothedStrength) &&
         in.FloatBits(DisturbanceField::LocalFrame, &localFrame.m[0][0], 16) &&
         in.Float(DisturbanceField::FadeRate, &fadeRate) && in.Int(DisturbanceField::Phase, &phase);
}

// The five share and time values come first, then the triangles, the interior gates, the slots and
// the summons. Only the first and last groups have no count in front of them.
void WanderArea::Write(BitWriter* writer) const {
  Out<WanderField> out(writer, kWanderFields);
  out.Float(WanderField::WanderShare, wanderShare);
  out.Float(WanderField::WalkMin, walkMin);
  out.Float(WanderField::WalkMax, walkMax);
  out.Float(WanderField::WaitMin, waitMin);
  out.Float(WanderField::WaitMax, waitMax);
  // One count serves three lists, so trianglePairs and triangleWeights must be as long as
  // triangles. For n = 10 the blocks are 2880, 640 and 320 bits.
  const int32_t n = static_cast<int32_t>(triangles.size());
  out.Int(WanderField::TriangleCount, n);
  // Without triangles the three fields are left out entirely. Read makes the same test on the
  // count, so it does not look for their tags.
  if (n != 0) {
    static_assert(sizeof(WanderTriangle) == 36 && sizeof(WanderPair) == 8, "the raw blocks are the records' bytes");
    out.Bits(WanderField::Triangles, triangles.data(), n * 288);
    out.Bits(WanderField::TrianglePairs, trianglePairs.data(), n * 64);
    out.Bits(WanderField::TriangleWeights, triangleWeights.data(), n * 32);
  }
  const int32_t m = static_cast<int32_t>(interiorGates.size());
  out.Int(WanderField::InteriorCount, m);
  if (m != 0) out.Bits(WanderField::InteriorGates, interiorGates.data(), m * 32);
  out.Int(WanderField::SlotCount, static_cast<int32_t>(slots.size()));
  for (const WanderSlot& slot : slots) {
    // A vacant slot sends only this flag. It still holds its place, so the slots after it keep
    // their indices.
    out.Bool(WanderField::SlotVacant, slot.Vacant());
    if (slot.Vacant()) continue;
    out.Int(WanderField::SlotMover, slot.mover);
    out.Int(WanderField::SlotLastGate, slot.lastGate);
    out.Float(WanderField::SlotWalkLeft, slot.walkLeft);
    out.Float(WanderField::SlotWaitLeft, slot.waitLeft);
    out.Int(WanderField::SlotCrossing, slot.crossing);
    out.Int(WanderField::SlotState, slot.state);
    out.Bool(WanderField::SlotWanderer, slot.wanderer != 0);
  }
  out.Float(WanderField::SummonSpeed, summonSpeed);
  // The point and time are sent only with a speed above zero, and the speed has already gone out,
  // so Read can make the same decision without a flag.
  if (summonSpeed > 0.0f) {
    out.Bits(WanderField::SummonPoint, &summonPoint, 96);
    out.Float(WanderField::SummonTime, summonTime);
  }
}

bool WanderArea::Read(BitReader* reader) {
  In<WanderField> in(reader, kWanderFields);
  // The two totals are not in the stream. They restart at zero and are counted again from the
  // slots below, so they fit the slots that were read.
  hostedCount = 0;
  wandererCount = 0;
  if (!in.Float(WanderField::WanderShare, &wanderShare) || !in.Float(WanderField::WalkMin, &walkMin) ||
      !in.Float(WanderField::WalkMax, &walkMax) || !in.Float(WanderField::WaitMin, &waitMin) ||
      !in.Float(WanderField::WaitMax, &waitMax))
    return false;
  int32_t n = 0;
  // kTriangleBits is a triangle's share of all three blocks, 288 + 64 + 32 = 384 bits. With 3000
  // bits left 7 triangles (2688) pass and 8 (3072) do not, so the three lists are sized only for
  // what the stream may hold.
  if (!in.Count(WanderField::TriangleCount, &n, kTriangleBits)) return false;
  triangles.assign(static_cast<size_t>(n), WanderTriangle{});
  trianglePairs.assign(static_cast<size_t>(n), WanderPair{});
  triangleWeights.assign(static_cast<size_t>(n), 0.0f);
  // A triangle of 36 bytes is nine floats without padding, so the whole list can be read as n * 9
  // floats from the first one's a.x on. The size test in Write is what guards this view.
  if (n != 0 && !(in.FloatBits(WanderField::Triangles, &triangles.data()->a.x, n * 9) &&
                  in.Bits(WanderField::TrianglePairs, trianglePairs.data(), n * 64) &&
                  in.FloatBits(WanderField::TriangleWeights, triangleWeights.data(), n)))
    return false;
  int32_t m = 0;
  if (!in.Count(WanderField::InteriorCount, &m, 32)) return false;
  // The former gates are dropped here even when the new count is 0, in which case the list ends up
  // empty and no block is read.
  interiorGates.assign(static_cast<size_t>(m), 0);
  if (m != 0 && !in.Bits(WanderField::InteriorGates, interiorGates.data(), m * 32)) return false;
  int32_t k = 0;
  // A vacant slot may be as short as its one flag, so the default minimum of one bit per slot
  // applies.
  if (!in.Count(WanderField::SlotCount, &k)) return false;
  // All slots start as new WanderSlot records, so a vacant one needs no more than its flag and
  // keeps nothing of a slot that was there before.
  slots.assign(static_cast<size_t>(k), WanderSlot{});
  for (WanderSlot& slot : slots) {
    bool vacant = true;
    if (!in.Bool(WanderField::SlotVacant, &vacant)) return false;
    if (vacant) continue;
    bool wanderer = false;
    if (!(in.Int(WanderField::SlotMover, &slot.mover) && in.Int(WanderField::SlotLastGate, &slot.lastGate) &&
          in.Float(WanderField::SlotWalkLeft, &slot.walkLeft) && in.Float(WanderField::SlotWaitLeft, &slot.waitLeft) &&
          in.Int(WanderField::SlotCrossing, &slot.crossing) && in.Int(WanderField::SlotState, &slot.state) &&
          in.Bool(WanderField::SlotWanderer, &wanderer)))
      return false;
    slot.wanderer = wanderer ? 1 : 0;
    // Counts a slot only after all its fields have been read. Five slots of which two are vacant
    // and one of the others is a wanderer give a hostedCount of 3 and a wandererCount of 1.
    ++hostedCount;
    if (slot.wanderer) ++wandererCount;
  }
  if (!in.Float(WanderField::SummonSpeed, &summonSpeed)) return false;
  // Float has already refused a speed that is not finite, so this comparison comes out as it did
  // in Write. With a speed of zero or less the point and time are not in the stream, and the
  // members keep the values they had.
  if (summonSpeed > 0.0f)
    return in.FloatBits(WanderField::SummonPoint, &summonPoint.x, 3) && in.Float(WanderField::SummonTime, &summonTime);
  return true;
}

}  // namespace engine
