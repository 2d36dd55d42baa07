/*
 * Builds small navigation grids in memory and makes one of them the current world while a scope
 * object lives. Lookups such as Locate take no world argument, so they need a live NavWorldScope
 * to have a mesh to search. Scopes can nest as long as they end in reverse order, because each
 * puts back the state it found.
 */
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
    // The earlier state goes back first, so the global never refers to a world that is already
    // destroyed.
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

// A unit quad with corners of its own (linked to nothing) at (x0, z0), in
// region 0.
inline void AddLooseQuad(nav::NavMeshBuilder* builder, float x0, float z0) {
  int32_t v[4];
  const Vector4 corners[4] = {{x0, 0, z0, 0}, {x0 + 1, 0, z0, 0}, {x0 + 1, 0, z0 + 1, 0}, {x0, 0, z0 + 1, 0}};
  for (int k = 0; k < 4; ++k) v[k] = builder->AddVertex(corners[k]);
  nav::NavFace face;
  // Read before any edge is added: the four edges appended below must directly follow for this
  // index to be right.
  face.firstEdge = builder->EdgeCount();
  face.edgeCount = 4;
  face.region = 0;
  builder->AddFace(face);
  for (int k = 0; k < 4; ++k) {
    nav::NavEdge e;
    e.startVertex = v[k];
    e.endVertex = v[(k + 1) % 4];
    builder->AddEdge(e);
  }
}

inline std::vector<uint8_t> GridResource(int32_t n) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, n);
  return builder.Build();
}

inline NavLocation Locate(float x, float z) {
  NavLocation at;
  // A miss marks the test as failed but does not stop it, so the caller still gets a location
  // back.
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
