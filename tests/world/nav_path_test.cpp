#include <gtest/gtest.h>

#include <cmath>

#include "engine/log_capture.h"
#include "nav_fixture.h"
#include "world/navigation/nav_layers.h"

namespace engine {
namespace {

using testing_nav::Locate;
using testing_nav::NavWorldScope;
using testing_nav::PathOf;
using testing_nav::Vertex;

TEST(NavPathQuery, GoesAroundTheWallThroughItsGap) {
  NavWorldScope scope(BuildNavWallGridResource(64));
  NavLocation start = Locate(1.5f, 1.5f), goal = Locate(62.5f, 1.5f);
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  request.radius = 0.25f;
  EngineArray path, corridor;
  NavQuery::FindPath(request, &path, &corridor);
  ASSERT_GE(path.count, 3);
  for (int32_t i = 0; i < path.count; ++i) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(path, i);
    std::printf("%f %f %d\n", v.x, v.z, v.link);
  }
  path.Free();
  corridor.Free();
}

}  // namespace
}  // namespace engine
