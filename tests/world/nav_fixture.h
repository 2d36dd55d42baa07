#pragma once
// A navigation world on a test grid, installed as the module's world for the
// life of the fixture.
#include <gtest/gtest.h>

#include <vector>

#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace engine::testing_nav {

class NavWorldScope {
 public:
  explicit NavWorldScope(const std::vector<uint8_t>& resource) : previous_(GetNavWorldState()) {
    world_ = CreateNavWorld(resource);
    SetNavWorldState(world_);
  }
  ~NavWorldScope() {
    SetNavWorldState(previous_);
    DestroyNavWorld(world_);
  }
  NavWorldState* World() const { return world_; }
  NavMeshInstance* Instance() const { return world_->meshRuntime; }
  const nav::NavLayerTable& Table() const { return *world_->meshRuntime->LayerTable(); }
  nav::NavMeshLayer* Layer(uint32_t i = 0) const { return Table().LayerAt(i); }

 private:
  NavWorldState* previous_;
  NavWorldState* world_;
};

inline std::vector<uint8_t> GridResource(int32_t n) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, n);
  return builder.Build();
}

inline NavLocation Locate(float x, float z) {
  NavLocation at;
  EXPECT_TRUE(NavQuery::FindNearestLocation({x, 0.0f, z}, 1.0f, &at, nullptr)) << x << ", " << z;
  return at;
}

inline NavPathVertex Vertex(float x, float z, int32_t link = -1, float clearance = 0.0f) {
  NavPathVertex v;
  v.x = x, v.y = 0.0f, v.z = z;
  v.link = link;
  v.clearance = clearance;
  return v;
}

inline EngineArray PathOf(std::initializer_list<NavPathVertex> vertices) {
  EngineArray a;
  for (const NavPathVertex& v : vertices) a.Grow(NavPathVertexWord, &v);
  return a;
}

}  // namespace engine::testing_nav
