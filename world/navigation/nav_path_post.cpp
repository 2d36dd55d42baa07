// Path post-processing: the library request, the flagged tail, corner
// offsets, simplification, small loops, usage counters and the clearance
// smoothing.
#include <algorithm>
#include <cmath>

#include "core/jobs/job_node.h"
#include "engine/log.h"
#include "engine/random.h"
#include "script/shared/log_emitters.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"

namespace engine {

namespace {

using nav::NavCorner;
using nav::NavLayerTable;
using nav::NavMeshLayer;

constexpr float Epsilon = 1e-4f;
constexpr float LargeDistance = 1.0e5f;
// The fixed vector handed to the library with requests.
constexpr Vector4 RequestVector{0.0f, 1.0f, 0.0f, 0.0f};

// Smoothing constants.
constexpr float SampleStep = 0.5f;  // also the relaxation weight
constexpr int32_t MaxSegmentSamples = 1 << 20;  // a segment of 524 km
constexpr float MinClearance = 0.05f;
constexpr float TinySquared = 1e-8f;
constexpr float AnchorStep = 0.25f;
constexpr float MinSpacingSquared = 1e-4f;
constexpr float WidthFactor = 0.9f;
constexpr const char* kSmoothCategory = "navigation";
constexpr const char* kSmoothWarning =
    "path smoothing gave up: a sample could not be reached from ({}, {}, {}) to ({}, {}, {})";

RandomGenerator g_random(0x2545f491u);

const NavLayerTable* Table() {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  return instance != nullptr ? instance->LayerTable() : nullptr;
}

Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

NavPathVertex& VertexAt(const EngineArray& a, int32_t i) { return ArrayAt<NavPathVertex>(a, i); }

bool EdgeEnds(const NavMeshLayer& layer, uint32_t edgeId, Float3* a, Float3* b) {
  const auto index = static_cast<int32_t>(edgeId & 0x3fffff);
  if (index >= layer.EdgeCount()) return false;
  const nav::NavEdge& e = layer.Edge(index);
  *a = layer.VertexWorld(e.startVertex);
  *b = layer.VertexWorld(e.endVertex);
  return true;
}

void EmitSmoothWarning(const EngineArray& input) {
  static int32_t once = 0;
  static int32_t id = InvalidLogMessageId;
  Logger* logger = GetLogger();
  RunOnce(&once, [] { RegisterLogMessageFloatx6(&id, 5, kSmoothCategory, "", kSmoothWarning); });
  const NavPathVertex& a = VertexAt(input, 0);
  const NavPathVertex& b = VertexAt(input, input.count - 1);
  const float values[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  if (IsLoggingEnabled()) {
    if (IsLogMessageEnabled(logger, id)) EmitLogRecordFloatx6(logger, id, values);
  } else {
    LogDirect(0, 5, kSmoothCategory, "", "path smoothing gave up: (%f, %f, %f) to (%f, %f, %f)",
              static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z), static_cast<double>(b.x),
              static_cast<double>(b.y), static_cast<double>(b.z));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Library request

void NavPathRequest::ToLibraryRequest(const NavCastFilter* costObject, nav::NavLibraryPathRequest* out) const {
  out->start = nav::Float3ToVector4(start->Position());
  out->startFace = start->face;
  for (int32_t i = 0; i < std::min(goalCount, out->goalFaces.count); ++i) {
    out->goalPositions.At<Vector4>(i) = nav::Float3ToVector4(goals[i].Position());
    out->goalFaces.At<int32_t>(i) = goals[i].face;
  }
  // The mesh is built for the walker's radius (the build erodes the
  // walkable area by it): its paths keep the radius already, and a width
  // would only refuse the short edges that the build's cuts make.
  out->width = 0.0f;
  out->constant = RequestVector;
  if (costObject != nullptr && costObject->HasCallback()) out->cost = costObject;
  if (cornerOffsets != 0 || secondOption != 0) out->options |= 1;
  out->lastOption = lastOption;
  out->mode = mode;
  out->maxDistance = maxDistance;
  if (maxDistance < LargeDistance) out->maxDistance2 = maxDistance;
  out->costLimitId = costLimitId;
  // A layer's first path search builds its regions on the job workers.
  out->workers = WorkerPool;
}

// ---------------------------------------------------------------------------
// Flagged tail

int32_t NavPathPost::CountFlaggedTail(const NavPathRequest& request, const nav::NavLibraryPath& path) {
  const int32_t points = path.corners.count;
  if (request.trimFlags == 0 || points == 0) return 0;
  const NavLayerTable* table = Table();
  const NavMeshLayer* layer = table != nullptr ? table->LayerAt(static_cast<uint32_t>(request.start->face) >> 22) : nullptr;
  int32_t count = 0;
  if (layer != nullptr) {
    const auto trim = static_cast<uint32_t>(request.trimFlags);
    bool stopped = false;
    for (int32_t i = path.corridor.count - 1; i >= 0 && !stopped; --i) {
      const auto edgeId = path.corridor.At<uint32_t>(i);
      if (static_cast<int32_t>(edgeId & 0x3fffff) >= layer->EdgeCount()) break;
      const nav::NavEdge& edge = layer->Edge(static_cast<int32_t>(edgeId & 0x3fffff));
      if (i == path.corridor.count - 1) {
        // A path that ends on the last crossed edge has no flagged tail there.
        Float3 a, b;
        EdgeEnds(*layer, edgeId, &a, &b);
        const Float3 last = F3(path.corners.At<NavCorner>(points - 1).position);
        if (LengthSquared(ClosestPointOnSegment(last, a, b) - last) < TailDistanceSq) break;
      }
      const auto face = static_cast<int32_t>(edge.oppositeFace & 0x3fffff);
      if (edge.oppositeFace == 0xffffffffu || face >= layer->FaceCount() || (layer->FaceUserWord(face) & trim) == 0) {
        stopped = true;
        break;
      }
      ++count;
    }
    if (!stopped && count == path.corridor.count) {
      const auto startFace = static_cast<int32_t>(static_cast<uint32_t>(request.start->face) & 0x3fffff);
      if (startFace < layer->FaceCount() && (layer->FaceUserWord(startFace) & trim) != 0) ++count;
    }
  }
  const int32_t limit = points - 2 + (path.corridor.count == 0 ? 1 : 0);
  return std::max(0, std::min(limit, count));
}

// ---------------------------------------------------------------------------
// Corner offsets

namespace {

struct OffsetState {
  float p = 0.0f;  // offset parameter, kept along the path
  Float3 displacement{};
};

bool FindPortal(const NavMeshLayer& layer, const nav::NavLibraryPath& path, const Float3& point, int32_t* index) {
  for (int32_t k = *index; k < std::min(*index + 3, path.corridor.count); ++k) {
    Float3 a, b;
    if (!EdgeEnds(layer, path.corridor.At<uint32_t>(k), &a, &b)) continue;
    if (LengthSquared(ClosestPointOnSegment(point, a, b) - point) < NavPathPost::PortalDistanceSq) {
      *index = k;
      return true;
    }
  }
  return false;
}

// Moves q along its portal: away from the corner end h by at least the
// radius, plus a lane that varies along the path. True to go on with a
// further portal of the same point.
bool ApplyCornerOffset(const NavPathRequest& req, const NavMeshLayer& layer, uint32_t edgeId, const Float3& incoming,
                       float t, float toLast, Float3* q, OffsetState* state) {
  Float3 start, end;
  EdgeEnds(layer, edgeId, &start, &end);
  const Float3 h = req.side == 0 ? end : start;
  const Float3 e = req.side == 0 ? start : end;
  const float r = req.radius;
  const float o = Distance(h, *q);
  if (o - r < Epsilon) {
    const float len = Distance(e, h);
    if (len > 0.0f) *q = h + (e - h) * (r / len);
    state->p = 0.0f;
    return true;
  }
  const float G = Distance(e, *q);
  const bool answer = r > G;
  const Float3 edgeDir = Normalize(e - h);
  const Float3 inDir = Normalize(incoming);
  const float s = std::fabs(inDir.x * edgeDir.z - inDir.z * edgeDir.x);
  float H = s < Epsilon ? NavPathPost::FallbackOffsetFactor : std::clamp(1.0f / s, 1.0f, NavPathPost::MaxOffsetFactor);
  H = std::min(H, NavPathPost::MaxOffsetFactor);
  float c = r - G;
  const float I = H * req.offsetFactorNear;
  if (I >= c) c = std::min(I, o - r);
  float K = H * req.offsetFactorFar;
  if (K >= c) {
    K = std::min(K, o - r);
  } else {
    K = c;
  }
  if (toLast < req.endSlowDownDistance && req.endSlowDownDistance > 0.0f) {
    H = H * toLast / req.endSlowDownDistance;
    const float v = H * state->p;
    if (v >= c) c = std::min(v, K);
  } else {
    const float a = t * req.laneSpread;
    if (o - r > a) {
      const float spread = std::min(req.offsetFactorFar, a);
      const float v = H * g_random.NextFloatInRange(state->p - spread, state->p + spread);
      if (v >= c) c = std::min(v, K);
    } else {
      c = g_random.NextFloatInRange(c, K);
    }
  }
  if (o > 0.0f) *q = *q + (h - *q) * (c / o);
  state->p = H > 0.0f ? c / H : 0.0f;
  return answer;
}

}  // namespace

void NavPathPost::OffsetCorners(const NavPathRequest& request, nav::NavLibraryPath* path) {
  const int32_t n = path->corners.count;
  if (request.cornerOffsets == 0 || n <= 2 || path->corridor.count == 0) return;
  const NavLayerTable* table = Table();
  const NavMeshLayer* layer = table != nullptr ? table->LayerAt(static_cast<uint32_t>(request.start->face) >> 22) : nullptr;
  if (layer == nullptr) return;
  nav::MiddlewareArray points;
  points.Append(&path->corners.At<NavCorner>(0), sizeof(NavCorner));
  OffsetState state;
  int32_t portal = 0;
  const Float3 last = F3(path->corners.At<NavCorner>(n - 1).position);
  for (int32_t i = 1; i <= n - 2; ++i) {
    NavCorner corner = path->corners.At<NavCorner>(i);
    const Float3 here = F3(corner.position);
    const Float3 incoming = here - F3(path->corners.At<NavCorner>(i - 1).position);
    const float t = Length(incoming);
    if (t >= MinCornerSegment * MinCornerFactor) {
      if (!FindPortal(*layer, *path, here, &portal)) {
        points.Append(&corner, sizeof(NavCorner));
        continue;
      }
      for (;;) {
        Float3 q = here;
        bool goOn = ApplyCornerOffset(request, *layer, path->corridor.At<uint32_t>(portal), incoming, t,
                                      Distance(here, last), &q, &state);
        // A radius or lane near the largest float (a script's setting) takes
        // the offset past any number on a short edge: the corner stays where
        // the search put it and the lane starts again.
        if (!IsFinite(q) || !std::isfinite(state.p)) {
          q = here;
          state.p = 0.0f;
          goOn = false;
        }
        NavCorner moved = corner;
        moved.position = nav::Float3ToVector4(q);
        points.Append(&moved, sizeof(NavCorner));
        state.displacement = q - here;
        if (!goOn || portal + 1 >= path->corridor.count) break;
        ++portal;
        if (!FindPortal(*layer, *path, here, &portal)) break;
      }
      portal = std::max(0, portal - 1);
    } else if ((corner.flags & NavUsageKeptMask) != 0) {
      corner.position = nav::Float3ToVector4(here + state.displacement);
      points.Append(&corner, sizeof(NavCorner));
    }
  }
  points.Append(&path->corners.At<NavCorner>(n - 1), sizeof(NavCorner));
  path->corners.Free(sizeof(NavCorner));
  path->corners = points;
}

// ---------------------------------------------------------------------------
// Simplification and loops

namespace {

// Whether vertex e + 1 still continues a straight run from anchor a.
bool RunHolds(const EngineArray& path, int32_t a, int32_t i, float tolerance) {
  const NavPathVertex& anchor = VertexAt(path, a);
  const Float3 from = anchor.Position(), to = VertexAt(path, i).Position();
  for (int32_t j = a + 1; j < i; ++j) {
    const NavPathVertex& v = VertexAt(path, j);
    if (LengthSquared(ClosestPointOnSegment(v.Position(), from, to) - v.Position()) > tolerance * tolerance) return false;
    if (std::fabs(v.clearance - anchor.clearance) > NavPathPost::HeightTolerance) return false;
  }
  return true;
}

// Whether the straight walk from a to b stays on the loaded mesh (without
// one there is nothing to leave).
bool SegmentOnMesh(const Float3& a, const Float3& b) {
  const NavLayerTable* table = Table();
  if (table == nullptr) return true;
  NavLocation from;
  if (!NavQuery::FindNearestLocation(a, NavPathPost::HeightTolerance, &from, nullptr)) return false;
  nav::NavSegmentCastRequest cast;
  NavSegmentCast::Prepare(&from, 0.0f, &cast, nullptr);
  cast.end = nav::Float3ToVector4(b);
  return nav::CastSegment(*table, cast, nullptr) != 0;
}

// With `onMesh`, a run also ends where its chord would leave the mesh.
int32_t RunEnd(const EngineArray& path, int32_t a, float tolerance, bool onMesh = false) {
  int32_t e = a + 1;
  while (VertexAt(path, e).link < 0 && e + 1 < path.count && RunHolds(path, a, e + 1, tolerance) &&
         (!onMesh || SegmentOnMesh(VertexAt(path, a).Position(), VertexAt(path, e + 1).Position())))
    ++e;
  return e;
}

}  // namespace

void NavPathPost::KeepLegsOnMesh(const NavPathRequest& request, EngineArray* path) {
  if (Table() == nullptr || path->count < 2) return;
  EngineArray out;
  out.Grow(NavPathVertexWord, &VertexAt(*path, 0));
  for (int32_t i = 0; i + 1 < path->count; ++i) {
    const NavPathVertex& from = VertexAt(*path, i);
    const NavPathVertex& to = VertexAt(*path, i + 1);
    NavLocation a, b;
    if (!SegmentOnMesh(from.Position(), to.Position()) &&
        NavQuery::FindNearestLocation(from.Position(), HeightTolerance, &a, nullptr) &&
        NavQuery::FindNearestLocation(to.Position(), HeightTolerance, &b, nullptr)) {
      // The leg leaves the mesh: the plain path between its ends instead.
      NavPathRequest leg = request;
      leg.start = &a;
      leg.goals = &b;
      leg.goalCount = 1;
      EngineArray detour;
      NavQuery::FindPath(leg, &detour, nullptr);
      for (int32_t k = 1; k + 1 < detour.count; ++k) out.Grow(NavPathVertexWord, &VertexAt(detour, k));
      detour.Free();
    }
    out.Grow(NavPathVertexWord, &to);
  }
  path->Free();
  *path = out;
}

void NavPathPost::Simplify(EngineArray* path, float tolerance) { SimplifyRuns(path, tolerance, false); }

void NavPathPost::SimplifyOnMesh(EngineArray* path, float tolerance) { SimplifyRuns(path, tolerance, true); }

// In place: the vertices kept are a subsequence of the path, and the k-th
// kept one is written only once the runs have been read past index k.
void NavPathPost::SimplifyRuns(EngineArray* path, float tolerance, bool onMesh) {
  if (path->count == 0) return;
  int32_t kept = 1;
  for (int32_t a = 0; a < path->count - 1;) {
    const int32_t e = RunEnd(*path, a, tolerance, onMesh);
    VertexAt(*path, kept++) = VertexAt(*path, e);
    a = e;
  }
  path->count = kept;
}

int32_t NavPathPost::FindSimplifyEnd(const EngineArray& path, float tolerance, int32_t start) {
  if (start < 1 || start >= path.count) return start;
  return RunEnd(path, start - 1, tolerance);
}

// In place, as Simplify: the vertex written k-th is written after
// vertices k - 1 onward were read, and never read again.
void NavPathPost::RemoveSmallLoops(EngineArray* path, float clearance) {
  const int32_t n = path->count;
  if (n == 0) return;
  int32_t kept = 1;
  auto keep = [&](const NavPathVertex& v) { VertexAt(*path, kept++) = v; };
  const NavLayerTable* table = Table();
  int32_t i = 1;
  for (; i < n - 2; ++i) {
    NavPathVertex v = VertexAt(*path, i);
    const NavPathVertex& prev = VertexAt(*path, i - 1);
    const NavPathVertex& next = VertexAt(*path, i + 1);
    bool replaced = false;
    Float3 r;
    if (prev.link < 0 && v.link < 0 && next.link < 0 && std::fabs(next.y - v.y) <= LoopHeightTolerance &&
        LengthSquared(next.Position() - v.Position()) <= LoopSizeLimit &&
        SegmentsIntersectAt(prev.Position(), v.Position(), next.Position(), VertexAt(*path, i + 2).Position(), &r)) {
      r.y = (v.y + next.y) * 0.5f;
      const Float3 onChord = ClosestPointOnSegment(v.Position(), r, next.Position());
      const float m = Distance(onChord, v.Position());
      bool clear = m <= 0.0f;
      if (!clear && m <= LoopDistanceLimit && table != nullptr) {
        NavLocation at;
        if (NavQuery::LocateWithCache(r, LoopHeightTolerance, &at, nullptr, nullptr))
          clear = FindNearestBoundaryEdge(*table, at, clearance).edge == -1;
      }
      if (m <= LoopDistanceLimit && clear) {
        v.x = r.x, v.y = r.y, v.z = r.z;
        keep(v);
        ++i;  // the loop's far vertex goes
        replaced = true;
      }
    }
    if (!replaced) keep(v);
  }
  for (; i < n; ++i) keep(VertexAt(*path, i));
  path->count = kept;
}

void NavPathPost::AddEdgeUsage(NavPathUsage* usage) {
  if (usage->applied != 0) return;
  if (const NavLayerTable* table = Table())
    NavUsage::Add(*table, ArrayItems<int32_t>(usage->edgeIds), usage->edgeIds.count);
  usage->applied = 1;
}

void NavPathPost::RemoveEdgeUsage(NavPathUsage* usage) {
  if (usage->applied == 0) return;
  if (const NavLayerTable* table = Table())
    NavUsage::Remove(*table, ArrayItems<int32_t>(usage->edgeIds), usage->edgeIds.count);
  usage->applied = 0;
}

// ---------------------------------------------------------------------------
// Segment cast and smoothing

void NavSegmentCast::Prepare(const NavLocation* start, float halfWidth, nav::NavSegmentCastRequest* request,
                             NavCastFilter* filterObject) {
  nav::InitSegmentCast(request);
  request->start = nav::Float3ToVector4(start->Position());
  request->startFace = start->face;
  request->constant = RequestVector;
  request->flag = 1;
  request->width = 2.0f * halfWidth;
  request->filter = filterObject;
}

namespace {

struct WorkEntry {
  float x, y, z, clearance;
  Float3 Position() const { return {x, y, z}; }
};
constexpr uint32_t WorkWord = 0x8000010;

// The clearance at a location: the distance to the nearest boundary edge
// within the radius (the radius when none), and the wall point.
float ClearanceAt(const NavLocation& at, float radius, Float3* wall) { return NavQuery::NearestWall(at, radius, wall); }

void CopyPath(const EngineArray& input, EngineArray* output) {
  output->count = 0;
  for (int32_t i = 0; i < input.count; ++i) output->Grow(NavPathVertexWord, &VertexAt(input, i));
}

}  // namespace

void NavPathPost::SmoothByClearance(const EngineArray& input, float radius, EngineArray* output) {
  // 1.
  output->count = 0;
  if (input.count < 2) return;
  const NavLayerTable* table = Table();
  if (table == nullptr) {
    CopyPath(input, output);
    return;
  }
  EngineArray work;
  auto giveUp = [&] {
    CopyPath(input, output);
    work.Free();
  };
  auto record = [&](const Float3& p, float u) {
    const WorkEntry entry{p.x, p.y, p.z, u};
    work.Grow(WorkWord, &entry);
  };
  // 2.
  NavLocationCache cache;
  NavLocation located;
  NavQuery::LocateWithCache(VertexAt(input, 0).Position(), 1.0f, &located, &cache, nullptr);
  Float3 A = located.Position();
  Float3 P = A, D = A, W;
  NavLocation anchor = located;
  NavLocation pLocation = located, dLocation = located;
  float u = ClearanceAt(anchor, radius, &W);
  record(A, u);
  nav::NavSegmentCastRequest cast;
  nav::NavCastResults results;
  // 3.
  for (int32_t j = 0; j + 1 < input.count; ++j) {
    const Float3 from = VertexAt(input, j).Position(), to = VertexAt(input, j + 1).Position();
    const float L = Distance(from, to);
    if (L <= 0.0f) continue;
    // The samples are counted, not stepped by a float sum: past some length
    // the sum stops growing and the walk never ends. A segment longer than
    // the walk's bound (or of no finite length) keeps the path as it came.
    const double count = std::ceil(static_cast<double>(L) / SampleStep);
    if (!(count <= static_cast<double>(MaxSegmentSamples))) return giveUp();
    const Float3 dir = (to - from) * (1.0f / L);
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
      const float s = static_cast<float>(i) * SampleStep;
      const Float3 S = from + dir * s;
      // 4.
      for (int32_t step = 0; LengthSquared(S - A) > u * u + Epsilon; ++step) {
        // a.
        if (u < MinClearance) {
          A = S;
        } else {
          const Float3 toS = S - A;
          if (LengthSquared(toS) < TinySquared) return giveUp();
          const Float3 t = Normalize(toS);
          const Float3 push = u >= radius ? Float3{} : (A - W) * (1.0f / u);
          const Float3 d = push + t;
          if (LengthSquared(d) < TinySquared) return giveUp();
          A = A + Normalize(d) * AnchorStep;
        }
        // b.
        NavLocation moved = anchor;
        if (NavQuery::LocateWithCache(A, 1.0f, &moved, &cache, nullptr)) {
          anchor = moved;
        }
        A = anchor.Position();
        // c.
        u = ClearanceAt(anchor, radius, &W);
        // d.
        if (LengthSquared(A - D) > MinSpacingSquared) {
          bool corner = LengthSquared(P - A) > radius * radius;
          if (!corner) {
            NavSegmentCast::Prepare(&pLocation, u * WidthFactor, &cast, nullptr);
            cast.end = nav::Float3ToVector4(A);
            cast.endFace = anchor.face;
            nav::InitCastResults(&results);
            corner = nav::CastSegment(*table, cast, &results) == 0;
            nav::FreeCastResults(&results);
          }
          if (corner) {
            record(D, u);
            P = D;
            pLocation = dLocation;
          }
          D = A;
          dLocation = anchor;
        }
        // e.
        if (step >= SmoothStepLimit) {
          EmitSmoothWarning(input);
          return giveUp();
        }
      }
    }
  }
  // 5.
  NavLocation lastLocated = anchor;
  NavQuery::LocateWithCache(VertexAt(input, input.count - 1).Position(), 1.0f, &lastLocated, &cache, nullptr);
  Float3 lastWall;
  const float lastClearance = ClearanceAt(lastLocated, radius, &lastWall);
  // The way from the last corner to the end: where it would leave the
  // mesh, the anchor's last place is a corner too.
  const Float3 lastCorner = ArrayAt<WorkEntry>(work, work.count - 1).Position();
  if (LengthSquared(D - lastCorner) > MinSpacingSquared && !SegmentOnMesh(lastCorner, lastLocated.Position()))
    record(D, u);
  record(lastLocated.Position(), lastClearance);
  // 7.
  const int32_t n = work.count;
  auto emit = [&](const Float3& p, float clearance) {
    NavPathVertex v;
    v.x = p.x, v.y = p.y, v.z = p.z;
    v.clearance = clearance;
    v.link = -1;
    v.extra = 0.0f;
    output->Grow(NavPathVertexWord, &v);
  };
  emit(ArrayAt<WorkEntry>(work, 0).Position(), ArrayAt<WorkEntry>(work, 0).clearance);
  Float3 last = ArrayAt<WorkEntry>(work, 0).Position();
  for (int32_t k = 1; k + 1 < n; ++k) {
    const WorkEntry& e = ArrayAt<WorkEntry>(work, k);
    const Float3 after = ArrayAt<WorkEntry>(work, k + 1).Position();
    const Float3 q = ClosestPointOnSegment(e.Position(), ArrayAt<WorkEntry>(work, k - 1).Position(), after);
    Float3 moved{(e.x + q.x) * SampleStep, e.y, (e.z + q.z) * SampleStep};
    // The move towards the chord cuts the corner: kept only where both legs
    // of the moved vertex stay on the mesh, else the vertex stays where the
    // walk recorded it.
    if (!SegmentOnMesh(last, moved) || !SegmentOnMesh(moved, after)) moved = e.Position();
    emit(moved, e.clearance);
    last = moved;
  }
  emit(ArrayAt<WorkEntry>(work, n - 1).Position(), ArrayAt<WorkEntry>(work, n - 1).clearance);
  work.Free();
}

}  // namespace engine
