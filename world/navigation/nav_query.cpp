// Path, cast and nearest queries over the loaded mesh.
#include "world/navigation/nav_query.h"

#include <algorithm>
#include <cmath>

#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_mesh_instance.h"

namespace engine {

namespace {

using nav::NavLayerTable;
using C = NavConstants;

// Null while no mesh is loaded; callers must test for it and have an answer of their own for that
// case.
const NavLayerTable* Table() {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  return instance != nullptr ? instance->LayerTable() : nullptr;
}

Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

// The point reached by a full-length direction cast at distance `at`, using
// the last travelled point's distance `lastKey`.
bool InterpolateTravelled(const nav::NavCastResults& r, float lastKey, float at, Float3* out) {
  const int32_t n = r.points.count;
  if (n < 2) return false;
  // Distances serve as keys along the travelled points. If the last two points lie at 4 and 7, a
  // cast length of 6 gives the point two thirds of the way between them.
  const float keyA = r.distances.count >= 2 ? r.distances.At<float>(n - 2) : 0.0f;
  *out = LerpVector3ByKey(F3(r.points.At<Vector4>(n - 2)), keyA, F3(r.points.At<Vector4>(n - 1)), lastKey, at);
  return true;
}

float LastDistance(const nav::NavCastResults& r) {
  return r.distances.count > 0 ? r.distances.At<float>(r.distances.count - 1) : 0.0f;
}

// Expects a normalised direction and doubles the half width, because the request takes the full
// one. The results are initialised here, but the caller must release them with FreeCastResults
// whatever status comes back.
int32_t CastFrom(const NavLayerTable& table, const NavLocation& start, const Float3& unit, float length, float halfWidth,
                 nav::NavCastResults* results) {
  nav::NavDirectionCastRequest request;
  nav::InitDirectionCast(&request);
  request.start = nav::Float3ToVector4(start.Position());
  request.startFace = start.face;
  request.width = 2.0f * halfWidth;
  request.direction = nav::Float3ToVector4(unit);
  request.length = length;
  nav::InitCastResults(results);
  return nav::CastDirection(table, request, results);
}

// The shared walk of MoveAlong and MoveAlongToStop.
bool Move(const NavLocation& start, float length, const Float3& d, float halfWidth, Float3* out, bool toStop) {
  const NavLayerTable* table = Table();
  // A direction too short to normalise ends here, before the mesh is tested: MoveAlong answers
  // true and MoveAlongToStop false, and `out` is not written in either case.
  if (LengthSquared(d) < C::Epsilon) return !toStop;
  if (table == nullptr) return false;
  nav::NavCastResults results;
  const int32_t s = CastFrom(*table, start, Normalize(d), length, halfWidth, &results);
  bool answer = s == nav::CastReachedStatus;
  if (s == nav::CastReachedStatus) {
    const float lastKey = toStop ? results.travelled : LastDistance(results);
    Float3 p;
    // Fewer than two travelled points leave nothing to interpolate. MoveAlong then still answers
    // true with `out` unwritten, while MoveAlongToStop answers false.
    if (InterpolateTravelled(results, lastKey, length, &p)) {
      if (out != nullptr) *out = p;
    } else if (toStop) {
      answer = false;
    }
  } else {
    // A blocked move yields the point where the cast stopped. MoveAlong reports it as false; for
    // MoveAlongToStop a stop counts as success.
    if (out != nullptr) *out = F3(results.stopPoint);
    if (toStop) answer = true;
  }
  nav::FreeCastResults(&results);
  return answer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry helpers

nav::NavEdgeResult FindNearestBoundaryEdge(const NavLayerTable& table, const NavLocation& at, float radius) {
  nav::NavEdgeQuery query;
  nav::InitNearestEdge(&query);
  query.face = at.face;
  query.position = nav::Float3ToVector4(at.Position());
  query.radius = {radius, radius, radius, radius};
  nav::NavEdgeResult edge;
  nav::FindNearestEdge(table, query, &edge);
  return edge;
}

// Finds the point for `key` between `a` at keyA and `b` at keyB: keys 4 and 8 with key 5 give a
// quarter of the way. Nearly equal keys return `b` instead of dividing by almost zero.
Float3 LerpVector3ByKey(const Float3& a, float keyA, const Float3& b, float keyB, float key) {
  const float span = keyB - keyA;
  if (std::fabs(span) < 1e-12f) return b;
  return Lerp(a, b, (key - keyA) / span);
}

Float3 ClosestPointOnSegment(const Float3& p, const Float3& a, const Float3& b) {
  const Float3 ab = b - a;
  const float len2 = LengthSquared(ab);
  // The clamp keeps the result on the segment: from (0, 0, 0) to (10, 0, 0) with p at (13, 0, 2),
  // t is 1.3 and becomes 1, the far end. A segment without length gives `a`.
  const float t = len2 > 0.0f ? std::clamp(Dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return a + ab * t;
}

// `closest` is filled in whatever the answer, and NearestWall calls this for that alone. A point
// exactly at maxDistance counts as near.
bool IsPointNearSegment(const Float3& p, const Float3& a, const Float3& b, float maxDistance, Float3* closest) {
  const Float3 c = ClosestPointOnSegment(p, a, b);
  if (closest != nullptr) *closest = c;
  return LengthSquared(c - p) <= maxDistance * maxDistance;
}

// Works in the x-z plane and takes the height of `at` from the first segment. With a (0, 0, 0), b
// (4, 0, 0), c (1, 0, -1) and d (1, 0, 1), denom is 8, t 0.25 and u 0.5, so they cross at (1, 0,
// 0). Touching ends count. Parallel segments answer false even where they overlap, and `at` stays
// unwritten.
bool SegmentsIntersectAt(const Float3& a, const Float3& b, const Float3& c, const Float3& d, Float3* at) {
  const float rx = b.x - a.x, rz = b.z - a.z, sx = d.x - c.x, sz = d.z - c.z;
  const float denom = rx * sz - rz * sx;
  if (std::fabs(denom) < 1e-12f) return false;
  const float t = ((c.x - a.x) * sz - (c.z - a.z) * sx) / denom;
  const float u = ((c.x - a.x) * rz - (c.z - a.z) * rx) / denom;
  if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
  *at = a + (b - a) * t;
  return true;
}

// ---------------------------------------------------------------------------
// Paths

void NavQuery::FindPath(const NavPathRequest& request, EngineArray* out, EngineArray* corridor) {
  // Emptied first, so that a missing mesh or start leaves an empty list and not the previous path.
  out->count = 0;
  const NavLayerTable* table = Table();
  if (table == nullptr || request.start == nullptr) return;
  // 1. The goals and the corners in room of this call while they fit: the
  // library keeps borrowed storage that is large enough and moves to its
  // own when it is not, so a short path takes no heap blocks.
  Vector4 goalRoom[4];
  int32_t goalFaceRoom[4];
  nav::NavCorner cornerRoom[16];
  nav::NavLibraryPathRequest library;
  library.goalPositions = {goalRoom, 0, 4 | nav::NotOwnedBit};
  library.goalFaces = {goalFaceRoom, 0, 4 | nav::NotOwnedBit};
  nav::InitPathRequest(&library, request.goalCount);
  // The request receives this filter by address, so it has to stay alive until the search is done.
  const NavCastFilter costObject(request.cost);
  request.ToLibraryRequest(&costObject, &library);
  // The corridor is read back only when asked for, or to offset corners or
  // trim a flagged tail.
  library.wantCorridor = corridor != nullptr || request.cornerOffsets != 0 || request.trimFlags != 0;
  nav::NavLibraryPath path;
  path.corners = {cornerRoom, 0, 16 | nav::NotOwnedBit};
  // 2.
  nav::FindPath(*table, library, &path);
  // 3.
  NavPathPost::OffsetCorners(request, &path);
  // These corners are taken off the end of the path only. Should the count reach the number of
  // corners, nothing is kept and the output stays empty.
  const int32_t drop = NavPathPost::CountFlaggedTail(request, path);
  // 4. (the output sized once, then filled)
  const int32_t kept = std::max(path.corners.count - drop, 0);
  if (kept > 0 && out->Resize(kept, NavPathVertexWord)) {
    for (int32_t i = 0; i < kept; ++i) {
      const nav::NavCorner& c = path.corners.At<nav::NavCorner>(i);
      NavPathVertex& v = ArrayAt<NavPathVertex>(*out, i);
      v.x = c.position.x, v.y = c.position.y, v.z = c.position.z;
      v.clearance = request.radius;
      // One flag word carries two fields. The link is stored one higher, so that 0 stands for none
      // and becomes -1, while 5 becomes link 4. The bits from NavUsageShift up hold the counter.
      v.link = static_cast<int32_t>(c.flags & NavUsageKeptMask) - 1;
      v.counter = static_cast<int32_t>((c.flags >> NavUsageShift) & NavUsageMaximum);
    }
  }
  // 5.
  if (corridor != nullptr) CopyIntList(path.corridor.Items<int32_t>(), path.corridor.count, corridor);
  // 6.
  NavPathPost::Simplify(out, C::SimplifyTolerance);
  NavPathPost::RemoveSmallLoops(out, request.radius);
  // 7.
  nav::FreePath(&path);
  nav::FreePathRequest(&library);
}

void NavQuery::FindSmoothPath(const NavPathRequest& request, EngineArray* out) {
  EngineArray local;
  FindPath(request, &local, nullptr);
  NavPathPost::SmoothByClearance(local, request.wantedClearance, out);
  const float r = request.radius;
  // The spare room between wanted clearance and radius picks the tolerance: a fixed base up to the
  // lower threshold, the radius times a factor from the upper one on, and a ramp in between.
  const float d = request.wantedClearance - r;
  float t;
  if (d <= C::SmoothLowerThreshold) {
    t = C::SmoothBaseTolerance;
  } else if (d >= C::SmoothUpperThreshold) {
    t = r * C::SmoothRadiusFactor;
  } else {
    t = C::SmoothBaseTolerance +
        (r * C::SmoothRadiusFactor - C::SmoothBaseTolerance) * (d - C::SmoothLowerThreshold) * C::SmoothSlope;
  }
  NavPathPost::SimplifyOnMesh(out, t);
  // What the smoothing moved and the walk recorded are not the mesh's
  // corners: a leg of them that cuts a corner goes the plain way.
  NavPathPost::KeepLegsOnMesh(request, out);
  local.Free();
}

bool NavQuery::IsReachable(const NavPathRequest& request) {
  // 1.
  if (request.start == nullptr || request.goalCount < 1) return false;
  // Both ends on one face settle the matter without a search, before the mesh is even looked up.
  if (request.start->face == request.goals[0].face) return true;
  NavMeshInstance* instance = GetLoadedMeshInstance();
  if (instance == nullptr) return false;
  const NavLayerTable& table = *instance->LayerTable();
  // 2.
  nav::NavLibraryPathRequest library;
  nav::InitPathRequest(&library, request.goalCount);
  const NavCastFilter costObject(static_cast<NavAreaCost*>(nullptr));
  request.ToLibraryRequest(&costObject, &library);
  library.options &= ~1u;
  bool answer = false;
  // 3.
  if (instance->queryMediator != nullptr && request.regionSearch != 0) {
    const nav::NavMeshLayer* layer = table.LastLayer();
    // The low 22 bits of a face id are its index in the layer. The test for -1 matters because -1
    // masked gives 4194303, which looks like an ordinary index; the FaceCount tests guard the
    // lookups that follow.
    const auto startIndex = static_cast<int32_t>(static_cast<uint32_t>(library.startFace) & 0x3fffff);
    const auto goalIndex = static_cast<int32_t>(static_cast<uint32_t>(library.goalFaces.At<int32_t>(0)) & 0x3fffff);
    if (layer != nullptr && library.startFace != -1 && library.goalFaces.At<int32_t>(0) != -1 &&
        startIndex < layer->FaceCount() && goalIndex < layer->FaceCount()) {
      // Faces of one region are taken as connected. Otherwise both need a region of 0 or above,
      // and the search runs over regions, for the first goal only. If a test fails the answer
      // stays false; the full path search is not tried.
      const int32_t a = layer->Face(startIndex).region, b = layer->Face(goalIndex).region;
      if (a == b) {
        answer = true;
      } else if (a >= 0 && b >= 0) {
        nav::NavRegionSearch search;
        nav::InitRegionSearch(&search);
        nav::SetRegionSearchStart(&search, a);
        nav::SetRegionSearchGoal(&search, b);
        nav::NavRegionResult result;
        nav::RunRegionSearch(instance->queryMediator, search, &result, 0);
        // A maxDistance of 0 or less means no limit. With 50, a route of cost 50 still passes and
        // one of 51 does not.
        answer = result.found != 0 && (library.maxDistance <= 0.0f || result.cost <= library.maxDistance);
      }
    }
  } else {
    // 4.
    nav::NavLibraryPath path;
    nav::FindPath(table, library, &path);
    answer = path.corridor.count > 0;
    nav::FreePath(&path);
  }
  // 5.
  nav::FreePathRequest(&library);
  return answer;
}

// ---------------------------------------------------------------------------
// Casts and moves

int32_t NavQuery::CastLine(const NavLocation& start, const NavLocation& end, float halfWidth, Float3* stop,
                           NavAreaCost* cost) {
  const NavLayerTable* table = Table();
  // A blocked cast also answers 0, but here `stop` is left unwritten, so 0 alone does not prove
  // that it holds a point.
  if (table == nullptr) return 0;
  // 1.
  nav::NavCastResults results;
  nav::InitCastResults(&results);
  nav::NavSegmentCastRequest request;
  NavCastFilter costFilter(cost);
  // 3.
  NavSegmentCast::Prepare(&start, halfWidth, &request, nullptr);
  // 2.
  if (cost != nullptr) {
    // Limit and filter apply only when a cost is given. They are set after Prepare, so that its
    // filling of the request cannot overwrite them.
    request.distanceLimit = Distance(start.Position(), end.Position()) + C::CastLimitSlack;
    cost->ScalePenalties(C::PenaltyScale);
    request.filter = &costFilter;
  }
  request.end = nav::Float3ToVector4(end.Position());
  request.endFace = end.face;
  // 4.
  const int32_t r = nav::CastSegment(*table, request, &results);
  if (r == 0 && stop != nullptr) *stop = F3(results.stopPoint);
  nav::FreeCastResults(&results);
  return r;
}

bool NavQuery::MoveAlong(const NavLocation& start, float length, const Float3& direction, float halfWidth, Float3* out) {
  return Move(start, length, direction, halfWidth, out, false);
}

bool NavQuery::MoveAlongToStop(const NavLocation& start, float length, const Float3& direction, float halfWidth,
                               Float3* out) {
  return Move(start, length, direction, halfWidth, out, true);
}

// ---------------------------------------------------------------------------
// Walls and angles

float NavQuery::NearestWall(const NavLocation& at, float radius, Float3* wall) {
  // With no edge in range the answer is `radius` and `wall` stays at the position itself. A result
  // equal to the radius therefore means at least that much room, which FindClearPosition relies on
  // when it compares with its clearance.
  if (wall != nullptr) *wall = at.Position();
  const NavLayerTable* table = Table();
  if (table == nullptr) return radius;
  const nav::NavEdgeResult edge = FindNearestBoundaryEdge(*table, at, radius);
  if (edge.edge == -1) return radius;
  if (wall != nullptr) {
    const nav::NavMeshLayer* layer = table->LastLayer();
    Float3 a, b;
    // The query answers with a bare edge index, so the number of the table's last layer is added
    // to form the full id.
    const uint32_t id = nav::MakeId(static_cast<uint32_t>(table->entries.count - 1), static_cast<uint32_t>(edge.edge));
    if (layer != nullptr && NavGeometry::GetEdgeWorldEnds(*table, id, &a, &b)) IsPointNearSegment(at.Position(), a, b, radius, wall);
  }
  return std::sqrt(edge.squaredDistance);
}

// Fills `out` with pairs of angles, each the start and end of an open range around `at`. The
// library's angles are turned by AngleShift, so a range can leave the interval from -Pi to Pi and
// has to be wrapped.
void NavQuery::OpenAngleRanges(const NavLocation& at, float radius, float halfWidth, EngineArray* out, NavAreaCost* cost) {
  constexpr uint32_t PairWord = 0x8000008;
  out->count = 0;
  const NavLayerTable* table = Table();
  if (table == nullptr) return;
  // 1.
  nav::NavAngleQuery query;
  nav::InitAngleQuery(&query, at.Position(), at.face, radius, halfWidth);
  query.up = nav::Float3ToVector4(NavUpVector);
  query.width = 2.0f * halfWidth;
  NavCastFilter costFilter(cost);
  if (cost != nullptr) {
    cost->ScalePenalties(C::PenaltyScale);
    query.cost = &costFilter;
  }
  // 2.
  nav::MiddlewareArray pairs;
  nav::FindOpenAngles(*table, query, &pairs);
  // 3.
  constexpr float Pi = 3.1415927f;
  for (int32_t i = 0; i < pairs.count; ++i) {
    const float a = pairs.Items<float>()[i * 2], b = pairs.Items<float>()[i * 2 + 1];
    // A range over the whole circle goes out as a single pair and ends the loop, instead of being
    // shifted like the others.
    if (std::fabs(nav::AngleLowerBound - a) < C::Epsilon && std::fabs(nav::AngleUpperBound - b) < C::Epsilon) {
      const float whole[2] = {-Pi, Pi};
      out->Grow(PairWord, whole);
      break;
    }
    // Taking the upper bound as Pi and FullTurn as 2 Pi, a shifted range from 3.0 to 3.5 crosses
    // the seam and is split into 3.0 to Pi and -Pi to -2.78. One from 3.5 to 4.0 lies wholly
    // beyond it and becomes -2.78 to -2.28.
    const float a2 = a + C::AngleShift, b2 = b + C::AngleShift;
    if (b2 <= nav::AngleUpperBound) {
      const float pair[2] = {a2, b2};
      out->Grow(PairWord, pair);
    } else if (a2 > nav::AngleUpperBound) {
      const float pair[2] = {a2 - C::FullTurn, b2 - C::FullTurn};
      out->Grow(PairWord, pair);
    } else {
      const float first[2] = {a2, Pi};
      const float second[2] = {-Pi, b2 - C::FullTurn};
      out->Grow(PairWord, first);
      out->Grow(PairWord, second);
    }
  }
  // 4.
  pairs.Free(8);
}

// ---------------------------------------------------------------------------
// Surface

bool NavQuery::RaycastSurface(const Float3& start, float length, const Float3& direction, SurfaceHit* out) {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavQueryInterface* query = instance != nullptr ? nav::GetQueryInterface(instance->world) : nullptr;
  if (LengthSquared(direction) < C::Epsilon || query == nullptr) return false;
  const Float3 end = start + Normalize(direction) * length;
  nav::NavPointQuery ray;
  ray.filterWord = 0;
  ray.position = nav::Float3ToVector4(start);
  // For a ray, the extents field carries the end point and not a box size.
  ray.extents = nav::Float3ToVector4(end);
  nav::NavRayHit hit;
  if (!query->RaycastFaces(ray, &hit)) return false;
  // The fraction runs from 0 at the start to 1 at the end: from height 10 straight down over
  // length 20, a fraction of 0.25 gives height 5. A miss leaves `out` unwritten.
  out->point = start * (1.0f - hit.fraction) + end * hit.fraction;
  out->face = hit.face;
  return true;
}

int32_t NavQuery::FindFaceBelow(const Float3& point, Float3* out) {
  *out = point;
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavQueryInterface* query = instance != nullptr ? nav::GetQueryInterface(instance->world) : nullptr;
  if (query == nullptr) return -1;
  nav::NavPointQuery below;
  below.position = nav::Float3ToVector4(point);
  below.extents = {C::BelowExtent, C::BelowExtent, C::BelowExtent, C::BelowExtent};
  Vector4 found;
  return query->FindNearest(below, &found);
}

// Moves away from the nearest wall step by step until `clearance` is reached. A target that is off
// the mesh or touches a wall comes back as given; one with enough room already comes back as its
// place on the mesh.
void NavQuery::FindClearPosition(Float3* out, const Float3& target, float clearance, NavLocation* location,
                                 NavLocationCache* cache) {
  const NavLayerTable* table = Table();
  // 1.
  if (table == nullptr || !LocateWithCache(target, C::LocateExtent, location, cache, nullptr)) {
    *out = target;
    return;
  }
  // 2.
  Float3 wall;
  float d = NearestWall(*location, clearance, &wall);
  if (d < C::Epsilon) {
    *out = target;
    return;
  }
  if (d >= clearance) {
    *out = location->Position();
    return;
  }
  // 3.
  Float3 P = location->Position();
  for (int32_t accepted = 0;;) {
    // a.
    const Float3 u = P - wall;
    if (LengthSquared(u) < C::Epsilon) {
      *out = target;
      return;
    }
    const Float3 unit = Normalize(u);
    // b.
    nav::NavCastResults results;
    const int32_t s = CastFrom(*table, *location, unit, C::ClearStepDistance, 0.0f, &results);
    // c.
    Float3 R;
    if (s == nav::CastReachedStatus) {
      if (!InterpolateTravelled(results, results.travelled, C::ClearStepDistance, &R)) {
        nav::FreeCastResults(&results);
        *out = target;
        return;
      }
    } else {
      // A blocked step ends at the obstacle. The back-off applied below then leaves R a little
      // short of it.
      R = F3(results.stopPoint);
    }
    nav::FreeCastResults(&results);
    // d.
    R = R - unit * C::ClearBackOff;
    NavLocation scratch;
    LocateWithCache(R, 1.0f, &scratch, cache, nullptr);
    Float3 nextWall;
    // A step that lands on a wall, or changes the wall distance by less than Epsilon, is dropped
    // and the previous P returned. `location` still matches that P, because it is replaced only
    // once a step is accepted.
    const float d2 = NearestWall(scratch, clearance, &nextWall);
    // e.
    if (d2 < C::Epsilon || std::fabs(d2 - d) < C::Epsilon) {
      *out = P;
      return;
    }
    P = scratch.Position();
    *location = scratch;
    d = d2;
    wall = nextWall;
    // Only accepted steps are counted. The limit ends the loop where walls on both sides would
    // otherwise push the point back and forth.
    if (d2 >= clearance || ++accepted >= C::ClearMaxSteps) {
      *out = P;
      return;
    }
  }
}

// Collects the faces within `radius` of the place where `from` lies on the mesh and lets the
// collector keep the point nearest to `target`. If `from` cannot be located, `from` itself comes
// back. The return value is `out`.
Float3* NavQuery::ClosestReachablePoint(Float3* out, const Float3& from, NavLocationCache* cache, const Float3& target,
                                        float radius) {
  const NavLayerTable* table = Table();
  NavLocation scratch;
  if (table == nullptr || !LocateWithCache(from, 1.0f, &scratch, cache, nullptr)) {
    *out = from;
    return out;
  }
  NavNearestPointCollector collector(target);
  nav::NavFaceRadiusQuery query;
  nav::InitFaceRadiusQuery(&query);
  query.face = scratch.face;
  query.position = nav::Float3ToVector4(scratch.Position());
  query.radius = radius;
  query.up = nav::Float3ToVector4(NavUpVector);
  nav::CollectFacesInRadius(*table, query, &collector);
  // A negative best distance means the collector found no point, and `from` is the answer then
  // too.
  if (collector.bestSquaredDistance >= 0.0f) {
    collector.GetPoint(out);
  } else {
    *out = from;
  }
  return out;
}

}  // namespace engine
