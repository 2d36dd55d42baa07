#pragma once
// Which part of the mesh lies near a place: a breadth-first flood fill over
// the faces of layer 0 within a distance of a centre, and random points on
// the mesh near a position or in a ring around a location, faces weighted
// by their area, and a random point within a radius of a position. All read
// the loaded mesh of the module's world and answer their fallback (nothing
// marked, the position, no points, false) without one.
#include <cstdint>

#include "engine/array.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_types.h"

namespace engine {

class TriggerVolume;

// A flood-fill request, reused between calls (the queue keeps its storage).
struct NavFloodFill {
  int32_t startFace = -1;
  float maxDistanceSq = 0.0f;
  Float3 centre;
  RingQueue queue;
};

// The start of a reachability marking: start faces of layer 0 (with a
// position each, or their face centres without), the cost limit and the
// face search's two options.
struct NavReachRequest {
  const int32_t* startFaces = nullptr;
  const Float3* positions = nullptr;
  int32_t startCount = 0;
  float limit = 0.0f;
  uint8_t skipFlagged = 0;
  uint8_t checkTwin = 0;
};

struct NavFill {
  static constexpr float RingEpsilon = 1e-4f;
  static constexpr float SearchExtent = 2.0f;
  static constexpr int32_t MinRingBudget = 1000;

  // Marks (bit i of word i >> 5 of `visited`, u32 words sized to the face
  // count) the faces of layer 0 reached from the start face through edges
  // whose start vertex lies within the limit; faces whose flag byte has
  // bit 0 set are never entered.
  static void FloodFill(NavFloodFill* request, EngineArray* visited);
  static bool IsMarked(const EngineArray& visited, int32_t face);
  // Marks (as FloodFill, `out` sized to the face count and cleared first)
  // the faces of layer 0 the module's face search closes from the starts
  // within the limit; nothing without a loaded mesh or for a layer too
  // large for the search.
  static void MarkReachableFaces(const NavReachRequest& request, EngineArray* out);
  // Draws a script's count of attempts asks for, at most: every attempt of
  // a point that never lands (a radius of 0) runs, so an unbounded count
  // held the frame for billions of draws.
  static constexpr int32_t MaxPointAttempts = 1024;

  // A random point on the faces around the position within the radius,
  // drawn up to `attempts` times (at most MaxPointAttempts) from the faces
  // reached from the one there over plain edges within the radius, never
  // through a face the filter refuses; the position when none is found.
  static Float3 RandomPointNear(const Float3& position, float radius, int32_t attempts, const NavFaceFilter* filter);
  // A random point of the mesh within the radius (in x-z) of the position,
  // on a face the filter accepts (any for none) reached from the one there;
  // the library draws it from the random state RandomPointNear uses. False
  // without a loaded mesh, or when it finds none.
  static bool PointInRadius(const Float3& position, float radius, const NavFaceFilter* filter, Float3* out);
  // Up to `count` random points (Float3) whose distance from the centre is
  // between the radii and from `avoid` (when given) at least avoidRadius;
  // failed draws share a budget of max(1,000, 3 x count).
  static void RandomPointsInRing(const NavLocation& centre, float minRadius, float maxRadius, const Float3* avoid,
                                 float avoidRadius, int32_t count, EngineArray* out);
  static int32_t RingBudget(int32_t count) {
    if (count > INT32_MAX / 3) return INT32_MAX;
    return count > MinRingBudget / 3 ? 3 * count : MinRingBudget;
  }

  // A point of the mesh straight below a random place of the volume: each
  // attempt (at most MaxPointAttempts, as the count comes from scripts)
  // takes a random place of the volume's box that the volume contains and
  // casts down onto the faces the filter accepts (all for none), from a
  // random height over the floor through dropHeight (above 0), else
  // through the whole box. False without a loaded mesh or a volume, for no
  // attempts, or when none met the mesh.
  static bool DropPointInVolume(const TriggerVolume* volume, float dropHeight, int32_t attempts, Float3* out,
                                const NavFaceFilter* filter);
};

}  // namespace engine
