/*
 * Grows an axis-aligned box in place around points or a sphere. The box only ever widens, so the
 * caller must supply a meaningful starting box.
 */
#include "effects/particles/bounds.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

inline void Grow(Box3& box, const float p[3]) {
  box.minX = std::min(p[0], box.minX);
  box.minY = std::min(p[1], box.minY);
  box.minZ = std::min(p[2], box.minZ);
  box.maxX = std::max(p[0], box.maxX);
  box.maxY = std::max(p[1], box.maxY);
  box.maxZ = std::max(p[2], box.maxZ);
}

}  // namespace

void Box3::ExpandByPoints(Box3& box, const void* points, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(points);
  // Records lie 20 bytes apart, and only the first 12 bytes, three floats, are read. Copying with
  // memcpy puts no alignment demand on the input, and a count of zero or less leaves the box
  // unchanged.
  constexpr size_t Stride = 20;
  int32_t i = 0;
  float p[4][3];
  // Four records a step, then the rest one by one: the same box either way.
  for (; i + 4 <= count; i += 4) {
    for (int32_t k = 0; k < 4; ++k) std::memcpy(p[k], bytes + static_cast<size_t>(i + k) * Stride, sizeof(p[k]));
    for (int32_t k = 0; k < 4; ++k) Grow(box, p[k]);
  }
  for (; i < count; ++i) {
    std::memcpy(p[0], bytes + static_cast<size_t>(i) * Stride, sizeof(p[0]));
    Grow(box, p[0]);
  }
}

float Box3::ExpandBySphere(Box3& box, const float centre[3], float radius) {
  float* mins[3] = {&box.minX, &box.minY, &box.minZ};
  float* maxs[3] = {&box.maxX, &box.maxY, &box.maxZ};
  for (int32_t a = 0; a < 3; ++a) {
    // Both ends are tested against both sides, so a negative radius works too: centre 5 with
    // radius -2 still covers 3 to 7.
    const float lo = centre[a] - radius;
    const float hi = centre[a] + radius;
    *mins[a] = std::min(std::min(lo, *mins[a]), hi);
    *maxs[a] = std::max(std::max(lo, *maxs[a]), hi);
  }
  return box.maxZ;
}

}  // namespace engine
