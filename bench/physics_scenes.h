#pragma once
// Shared by the physics benchmarks that run the same scenes on our world
// and on the peer physics library: a static triangle mesh with seeded rays
// at it, both sides' ray casts, the peer's collision world over the mesh,
// and the peer's dynamics world set up as ours sets its own up.
//
// The mesh: a side x side grid of 1 m squares, two triangles each, with
// hills up to 1 m, centred on the origin; 4,096 rays from 5 m above it to
// 3 m below. With `reach` 0 a ray's two ends lie anywhere over the grid
// (its length grows with the grid); otherwise the lower end lies within
// `reach` metres of the upper one on both axes (and over the grid), so that
// every ray hits the mesh.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#ifdef HAVE_PEER_PHYSICS
#include <btBulletDynamicsCommon.h>
#endif

#include "platform/physics/physics_engine.h"

namespace bench {

struct Ray {
  float from[3], to[3];
};

struct MeshRayScene {
  explicit MeshRayScene(uint32_t side, float reach = 0.0f) {
    const float half = static_cast<float>(side - 1) / 2.0f;
    for (uint32_t z = 0; z < side; ++z)
      for (uint32_t x = 0; x < side; ++x)
        vertices.insert(vertices.end(), {static_cast<float>(x) - half, std::sin(static_cast<float>(x) * 0.4f) *
                                                                           std::cos(static_cast<float>(z) * 0.3f),
                                         static_cast<float>(z) - half});
    for (uint32_t z = 0; z + 1 < side; ++z)
      for (uint32_t x = 0; x + 1 < side; ++x) {
        const uint32_t i = z * side + x;
        indices.insert(indices.end(), {i, i + side, i + 1, i + 1, i + side, i + side + 1});
      }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> across(-(half - 0.5f), half - 0.5f), near(-reach, reach);
    for (int32_t i = 0; i < 4096; ++i) {
      const float x = across(rng), z = across(rng);
      if (reach > 0.0f) {
        const float tx = std::clamp(x + near(rng), -(half - 0.5f), half - 0.5f);
        const float tz = std::clamp(z + near(rng), -(half - 0.5f), half - 0.5f);
        rays.push_back({{x, 5, z}, {tx, -3, tz}});
      } else {
        rays.push_back({{x, 5, z}, {across(rng), -3, across(rng)}});
      }
    }
  }
  int32_t TriangleCount() const { return static_cast<int32_t>(indices.size() / 3); }

  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  std::vector<Ray> rays;
};

// Adds the mesh to the world as one fixed body.
inline void AddMeshBody(engine::phx::World& world, const MeshRayScene& scene) {
  engine::phx::BodyDesc d;
  d.shape = new engine::phx::MeshShape(scene.vertices.data(), static_cast<int32_t>(scene.vertices.size() / 3),
                                       scene.indices.data(), scene.TriangleCount());
  d.motionType = engine::phx::MotionFixed;
  auto* body = new engine::phx::Body(d);
  d.shape->RemoveReference();
  world.AddBody(body, 0);
  body->RemoveReference();
}

inline bool CastOurRay(const engine::phx::QueryWorld& query, const engine::phx::QueryFilter& filter, const Ray& r) {
  engine::phx::RayHit hit;
  return query.CastRay({r.from[0], r.from[1], r.from[2], 0}, {r.to[0], r.to[1], r.to[2], 0}, filter, &hit);
}

#ifdef HAVE_PEER_PHYSICS
// What our world sets on the dynamics world it steps: gravity and boxes
// kept for bodies that do not move. (Its solver keeps Bullet's settings but
// for 15 passes over groups holding stacked boxes and rolling friction on
// free bodies other than balls, which the balls' scene has none of.)
inline void SetUpLikeOurs(btDiscreteDynamicsWorld& world) {
  world.setGravity(btVector3(0, -9.8f, 0));
  world.setForceUpdateAllAabbs(false);
}

inline bool CastPeerRay(btCollisionWorld& world, const Ray& r) {
  const btVector3 from(r.from[0], r.from[1], r.from[2]), to(r.to[0], r.to[1], r.to[2]);
  btCollisionWorld::ClosestRayResultCallback result(from, to);
  world.rayTest(from, to, result);
  return result.hasHit();
}

// The same mesh in the peer library's collision world: its triangle tree
// (built when made) as one static object.
class PeerMeshWorld {
 public:
  explicit PeerMeshWorld(const MeshRayScene& scene)
      : indices_(scene.indices.begin(), scene.indices.end()),
        vertices_(scene.vertices),
        array_(scene.TriangleCount(), indices_.data(), 3 * sizeof(int), static_cast<int>(vertices_.size() / 3),
               vertices_.data(), 3 * sizeof(float)),
        mesh_(&array_, true) {
    object_.setCollisionShape(&mesh_);
    world_.addCollisionObject(&object_, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
    world_.updateAabbs();
  }
  ~PeerMeshWorld() { world_.removeCollisionObject(&object_); }
  PeerMeshWorld(const PeerMeshWorld&) = delete;
  PeerMeshWorld& operator=(const PeerMeshWorld&) = delete;

  btCollisionWorld& World() { return world_; }

 private:
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadPhase_;
  btCollisionWorld world_{&dispatcher_, &broadPhase_, &config_};
  std::vector<int> indices_;
  std::vector<float> vertices_;
  btTriangleIndexVertexArray array_;
  btBvhTriangleMeshShape mesh_;
  btCollisionObject object_;
};
#endif

}  // namespace bench
