#pragma once
// Carving of the generator: the convex pieces of a walkable polygon that lie
// outside convex prisms. A prism stands over the x-z outline of a shape (its
// points' convex hull) grown by the walker's radius, between two heights;
// the grown corners are polygons whose sides touch the radius's circle (at
// most CarveArcStep radians of arc a side), so the prism holds every point
// within the radius of the outline and reaches at most 1.2 % of the radius
// beyond that.
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine::navmesh {

constexpr float CarveArcStep = 0.2618f;  // 15 degrees

struct CarvePrism {
  std::vector<Vector4> planes;  // inside where a x + b y + c z + d <= 0 for every plane
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0, minY = 0, maxY = 0;
};

using CarvePolygon = std::vector<Float3>;

// The prism over the grown hull of the points' x-z positions. False when the
// outline has no area (a point or a segment with a radius of 0).
bool MakeGrownPrism(const Float3* points, int32_t count, float radius, float minY, float maxY, CarvePrism* out);
// Appends the convex pieces of the convex polygon that lie outside the
// prism (the polygon itself when it lies outside); what lies inside is cut
// away. Pieces share the corners of their cuts exactly.
void SubtractPrism(const CarvePolygon& polygon, const CarvePrism& prism, std::vector<CarvePolygon>* out);
// Twice the x-z area of a polygon, positive for counter-clockwise (x to z).
float CarveArea2(const CarvePolygon& polygon);

}  // namespace engine::navmesh
