#pragma once
// The navigation queries: locating points on the loaded mesh (plain, with a
// cache, or for an entity), paths with their post-processing and clearance
// smoothing, reachability, casts, moves, nearest walls, open angle ranges,
// surface rays, the face below a point, clear positions and the closest
// reachable point. Every query reads the loaded mesh of the module's world
// and answers failures (false, -1, the input) instead of raising them.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/script/values/script_object.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_types.h"

namespace engine {

// A path request of the module.
//
// The walker's radius: the build erodes the walkable area by the radius a
// mesh is built for (NavGeneratorSettings::agentRadius, platform/navmesh/
// navmesh_build.h), so every path on that mesh keeps it from every edge of
// the walkable area; the query does not offset the corridor again. Ask a
// mesh built for the walker's radius. `radius` is the clearance the path's
// vertices carry and the one the loop removal keeps.
struct NavPathRequest {
  const NavLocation* start = nullptr;
  const NavLocation* goals = nullptr;
  int32_t goalCount = 0;
  float radius = 0.0f;
  float wantedClearance = 0.0f;
  int32_t trimFlags = 0;
  int32_t costLimitId = 0;
  uint8_t mode = 0;
  uint8_t cornerOffsets = 0;
  float offsetFactorNear = 0.0f;
  float offsetFactorFar = 0.0f;
  float endSlowDownDistance = 0.0f;
  uint8_t side = 0;
  uint8_t secondOption = 0;
  float maxDistance = 0.0f;
  float laneSpread = 0.0f;
  uint8_t lastOption = 0;
  NavAreaCost* cost = nullptr;
  uint8_t regionSearch = 0;

  // Fills the library's request (whose goal arrays must already be sized by
  // InitPathRequest for goalCount goals).
  void ToLibraryRequest(const NavCastFilter* costObject, nav::NavLibraryPathRequest* out) const;
};

struct NavPathPost {
  static int32_t CountFlaggedTail(const NavPathRequest& request, const nav::NavLibraryPath& path);
  static void OffsetCorners(const NavPathRequest& request, nav::NavLibraryPath* path);
  static void Simplify(EngineArray* path, float tolerance);
  // Simplify, keeping every vertex whose chord would leave the loaded mesh
  // (a smoothed path's corners are not the mesh's, so a tolerance there
  // would cut into obstacles).
  static void SimplifyOnMesh(EngineArray* path, float tolerance);
  // Every leg that would leave the loaded mesh is replaced by the plain
  // path between its ends (the request's other fields kept).
  static void KeepLegsOnMesh(const NavPathRequest& request, EngineArray* path);
  static int32_t FindSimplifyEnd(const EngineArray& path, float tolerance, int32_t start);
  static void SimplifyRuns(EngineArray* path, float tolerance, bool onMesh);
  static void RemoveSmallLoops(EngineArray* path, float clearance);
  static void AddEdgeUsage(NavPathUsage* usage);
  static void RemoveEdgeUsage(NavPathUsage* usage);
  // Input and output must differ; the output is emptied first.
  static void SmoothByClearance(const EngineArray& input, float radius, EngineArray* output);

  // Tuning of the post-processing.
  static constexpr float HeightTolerance = 0.5f;
  static constexpr float LoopHeightTolerance = 1.0f;
  static constexpr float LoopSizeLimit = 4.0f;  // squared
  static constexpr float LoopDistanceLimit = 1.0f;
  static constexpr float PortalDistanceSq = 1e-4f;
  static constexpr float TailDistanceSq = 1e-4f;
  static constexpr float MinCornerSegment = 0.1f;
  static constexpr float MinCornerFactor = 1.0f;
  static constexpr float MaxOffsetFactor = 4.0f;
  static constexpr float FallbackOffsetFactor = 4.0f;
  static constexpr int32_t SmoothStepLimit = 10000;
};

// Prepares a segment cast from a location; the caller sets the end.
struct NavSegmentCast {
  static void Prepare(const NavLocation* start, float halfWidth, nav::NavSegmentCastRequest* request,
                      NavCastFilter* filterObject);
};

struct NavQuery {
  // Locating.
  static bool FindNearestLocation(const Float3& position, float extent, NavLocation* out, const NavFaceFilter* filter);
  static bool LocateWithCache(const Float3& position, float extent, NavLocation* out, NavLocationCache* cache,
                              const NavFaceFilter* filter);
  static bool Locate(const Float3& position, float extent, NavLocation* out, NavLocationCache* cache,
                     const NavFaceFilter* filter) {
    return LocateWithCache(position, extent, out, cache, filter);
  }
  static int32_t GetFaceIdAt(const Float3& position, float extent, NavLocationCache* cache);

  // Paths.
  static void FindPath(const NavPathRequest& request, EngineArray* out, EngineArray* corridor);
  static void FindSmoothPath(const NavPathRequest& request, EngineArray* out);
  static bool IsReachable(const NavPathRequest& request);

  // Casts and moves.
  static int32_t CastLine(const NavLocation& start, const NavLocation& end, float halfWidth, Float3* stop,
                          NavAreaCost* cost);
  static bool MoveAlong(const NavLocation& start, float length, const Float3& direction, float halfWidth, Float3* out);
  static bool MoveAlongToStop(const NavLocation& start, float length, const Float3& direction, float halfWidth,
                              Float3* out);

  // Walls and angles.
  static float NearestWall(const NavLocation& at, float radius, Float3* wall);
  static void OpenAngleRanges(const NavLocation& at, float radius, float halfWidth, EngineArray* out, NavAreaCost* cost);

  // Surface.
  struct SurfaceHit {
    Float3 point;
    int32_t face = -1;
  };
  static bool RaycastSurface(const Float3& start, float length, const Float3& direction, SurfaceHit* out);
  static int32_t FindFaceBelow(const Float3& point, Float3* out);
  static void FindClearPosition(Float3* out, const Float3& target, float clearance, NavLocation* location,
                                NavLocationCache* cache);
  static Float3* ClosestReachablePoint(Float3* out, const Float3& from, NavLocationCache* cache, const Float3& target,
                                       float radius);
};

// The nearest boundary half-edge within `radius` of a location (edge -1 for
// none), by the library's nearest-edge search.
nav::NavEdgeResult FindNearestBoundaryEdge(const nav::NavLayerTable& table, const NavLocation& at, float radius);

// The engine's geometry helpers the queries use.
// Point at distance `key` between a (at keyA) and b (at keyB).
Float3 LerpVector3ByKey(const Float3& a, float keyA, const Float3& b, float keyB, float key);
// True when p lies within maxDistance of segment ab; the nearest point.
bool IsPointNearSegment(const Float3& p, const Float3& a, const Float3& b, float maxDistance, Float3* closest);
Float3 ClosestPointOnSegment(const Float3& p, const Float3& a, const Float3& b);
// Where segments ab and cd cross in x-z (y of the first); false when not.
bool SegmentsIntersectAt(const Float3& a, const Float3& b, const Float3& c, const Float3& d, Float3* at);

}  // namespace engine
