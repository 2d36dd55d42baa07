/*
 * Places navigation links in the world and compares them. Placing transforms the four local
 * points, pushes both edges sideways in the x-z plane and then shortens them, all within the
 * link's own world points. Comparing looks at local points and settings, so a link equals its
 * unplaced copy.
 */
#include "world/navbuild/nav_links.h"

#include <algorithm>
#include <cmath>

#include "world/navbuild/nav_build_constants.h"

namespace engine {

NavLink::NavLink() {
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      localPoints[i][k] = nav_build::LinkDefaultPoint[k];
      worldPoints[i][k] = nav_build::LinkDefaultPoint[k];
    }
  }
}

bool NavLinkEqual(const NavLink& a, const NavLink& b) {
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) {
      // A NaN difference is not "less than": it counts as a difference.
      if (!(std::fabs(a.localPoints[i][k] - b.localPoints[i][k]) < nav_build::CompareTolerance)) return false;
    }
  }
  if (a.optionA != b.optionA || a.optionB != b.optionB || a.optionC != b.optionC) return false;
  // Neither less nor greater counts as equal, so a NaN parameter matches any value.
  if (a.param0 < b.param0 || a.param0 > b.param0 || a.param1 < b.param1 || a.param1 > b.param1) return false;
  return a.userValue == b.userValue;
}

bool NavPlacedLinkEqual(const NavPlacedLink& a, const NavPlacedLink& b) {
  return a.transform.NearlyEquals(b.transform, nav_build::CompareTolerance, nav_build::CompareTolerance) &&
         NavLinkEqual(a.link, b.link);
}

void ShrinkNavSegment(float p[3], float q[3], float maxCut, float minLength) {
  const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length >= nav_build::CompareTolerance)) return;
  const float cut = std::min(length - minLength, maxCut);
  if (!(cut > 0.0f)) return;
  // With length 5, maxCut 2 and minLength 1 the cut is 2, half is 0.2, and each end moves by 1.
  const float half = cut * 0.5f / length;
  for (int k = 0; k < 3; ++k) {
    p[k] += d[k] * half;
    q[k] -= d[k] * half;
  }
}

namespace {
void PushEdge(float a[3], float b[3], float nx, float nz, float distance) {
  const float squared = nx * nx + nz * nz;
  // A shorter normal is not normalised, as that could divide by zero.
  if (squared >= nav_build::LinkNormalTolerance) {
    const float length = std::sqrt(squared);
    nx /= length;
    nz /= length;
  }
  nx *= distance;
  nz *= distance;
  a[0] += nx, a[2] += nz;
  b[0] += nx, b[2] += nz;
}
}  // namespace

bool PlaceNavLink(NavLink* link, const void*, const Matrix4& world, float radius) {
  for (int i = 0; i < 4; ++i) {
    const Float3 p = world.TransformPoint(Float3{link->localPoints[i][0], link->localPoints[i][1], link->localPoints[i][2]});
    link->worldPoints[i][0] = p.x, link->worldPoints[i][1] = p.y, link->worldPoints[i][2] = p.z;
  }
  float (*w)[3] = link->worldPoints;
  const float push = radius + nav_build::LinkSideOffset;
  // The two normals are built with opposite signs: for edges both running along +x, a positive
  // push moves the first towards +z and the second towards -z.
  PushEdge(w[0], w[1], w[0][2] - w[1][2], w[1][0] - w[0][0], push);
  PushEdge(w[2], w[3], w[3][2] - w[2][2], w[2][0] - w[3][0], push);
  ShrinkNavSegment(w[0], w[1], 2.0f * radius, 2.0f * radius + nav_build::LinkEndMargin);
  ShrinkNavSegment(w[2], w[3], 2.0f * radius, 2.0f * radius + nav_build::LinkEndMargin);
  return true;
}

}  // namespace engine
