#pragma once
// Axis-aligned boxes grown by points and spheres. Callers start from an
// empty box (minima 2,000,000, maxima -2,000,000) and only grow it.
#include <cstdint>

namespace engine {

struct Box3 {
  float minX = 2000000.0f, minY = 2000000.0f, minZ = 2000000.0f;
  float maxX = -2000000.0f, maxY = -2000000.0f, maxZ = -2000000.0f;

  // `points`: `count` records of 20 bytes whose first three floats are a
  // position; nothing for a count of 0 or less.
  static void ExpandByPoints(Box3& box, const void* points, int32_t count);
  // A negative radius works as its absolute value; returns the new maxZ.
  static float ExpandBySphere(Box3& box, const float centre[3], float radius);
  // Grown at least once: no minimum above its maximum.
  bool IsValid() const { return minX <= maxX && minY <= maxY && minZ <= maxZ; }
};

}  // namespace engine
