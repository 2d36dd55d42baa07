#include "world/navigation/nav_demo.h"

#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace engine {

std::vector<uint8_t> BuildNavWallGridResource(int32_t n) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, n);
  // Cut the links between columns n/2 - 1 and n/2 below the gap.
  const int32_t wall = n / 2;
  for (int32_t j = 0; j < n - 8 && wall > 0; ++j) {
    nav::NavEdge& east = builder.EdgeAt(builder.FaceAt((wall - 1) * n + j).firstEdge + 1);
    nav::NavEdge& west = builder.EdgeAt(builder.FaceAt(wall * n + j).firstEdge + 3);
    east.oppositeEdge = west.oppositeEdge = -1;
    east.oppositeFace = west.oppositeFace = 0xffffffffu;
  }
  return builder.Build();
}

NavWorldState* CreateNavWorld(const std::vector<uint8_t>& resource) {
  NavDataResource* data = NavDataResource::FromBytes(resource.data(), resource.size());
  if (data == nullptr) return nullptr;
  NavWorldState* world = NewNavRecord<NavWorldState>();
  if (world != nullptr) world->meshRuntime = new NavMeshInstance(data);
  CountedObject::Release(data);
  return world;
}

void DestroyNavWorld(NavWorldState* world) {
  if (world == nullptr) return;
  delete world->meshRuntime;
  world->meshRuntime = nullptr;
  ReleaseNavRecord(&world);
}

int32_t RunNavGridDemo(int32_t n) {
  NavWorldState* previous = GetNavWorldState();
  NavWorldState* world = CreateNavWorld(BuildNavWallGridResource(n));
  if (world == nullptr) return -1;
  SetNavWorldState(world);
  int32_t corners = -1;
  NavLocation start, goal;
  const float far = static_cast<float>(n) - 1.5f;
  if (NavQuery::FindNearestLocation({1.5f, 0.0f, 1.5f}, 1.0f, &start, nullptr) &&
      NavQuery::FindNearestLocation({far, 0.0f, 1.5f}, 1.0f, &goal, nullptr)) {
    NavPathRequest request;
    request.start = &start;
    request.goals = &goal;
    request.goalCount = 1;
    request.radius = 0.25f;
    EngineArray path;
    NavQuery::FindPath(request, &path, nullptr);
    if (path.count > 0) corners = path.count;
    path.Free();
  }
  SetNavWorldState(previous);
  DestroyNavWorld(world);
  return corners;
}

}  // namespace engine
