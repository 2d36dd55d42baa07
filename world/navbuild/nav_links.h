#pragma once
// Navigation links: two edges the mesh does not join, with the options and
// parameters the library turns into link edges. A placed link keeps its
// level transform; the stored build result keeps it as its 176-byte image.
#include <cstddef>
#include <cstdint>

#include "engine/math.h"

namespace engine {

struct NavLink {
  float localPoints[4][3];  // edge A start, end, edge B start, end (owner's space)
  float worldPoints[4][3];  // the same placed in the world
  uint8_t userByte = 0;
  uint8_t optionA = 1;  // the descriptor's third option byte
  uint8_t optionB = 1;  // option bit 0
  uint8_t optionC = 1;  // option bit 1
  float param0 = 0.0f;
  float param1 = 0.0f;
  int32_t userValue = 0;

  NavLink();
};
static_assert(sizeof(NavLink) == 112, "links are 112 bytes");

struct NavPlacedLink {
  Matrix4 transform;
  NavLink link;
};
static_assert(sizeof(NavPlacedLink) == 176 && offsetof(NavPlacedLink, link) == 64 &&
                  offsetof(NavPlacedLink, link.userByte) == 160 && offsetof(NavPlacedLink, link.param0) == 164 &&
                  offsetof(NavPlacedLink, link.userValue) == 172,
              "placed links keep their stored image");

// Local points within the tolerance, equal options and user value, params
// neither less nor greater; world points and the user byte do not count.
bool NavLinkEqual(const NavLink& a, const NavLink& b);
bool NavPlacedLinkEqual(const NavPlacedLink& a, const NavPlacedLink& b);

// Moves both ends of a segment towards each other by at most maxCut in all,
// never below minLength; segments shorter than the tolerance stay.
void ShrinkNavSegment(float p[3], float q[3], float maxCut, float minLength);

// Fills the world points: local points times the world matrix, each edge
// pushed sideways by radius + the side offset and shortened by up to twice
// the radius. Returns true.
bool PlaceNavLink(NavLink* link, const void* searchGraph, const Matrix4& world, float radius);

}  // namespace engine
