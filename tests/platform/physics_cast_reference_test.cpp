// Rays and sphere casts among spheres, boxes, capsules, a combined shape
// and a triangle mesh, each hit checked against a brute-force reference:
// sphere tracing on the exact distance to every body. Box and capsule
// sweeps against known answers, and filters by layer, mask, flag, group
// and body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

// Leaves w out, so whatever a Vector4 carries there cannot change a length or an angle.
float Dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Len(const Vector4& a) { return std::sqrt(Dot3(a, a)); }
Vector4 Rot(const Quaternion& q, const Vector4& v) { return ToVector4(Quaternion::RotateVector(q, Vector4ToFloat3(v))); }

// Projects p onto the line and clamps to the ends. For a = (0,-1,0), b = (0,1,0) and p = (0,3,0),
// t = 8 / 4 = 2 is clamped to 1 and the distance is 2. The ends must differ, or the division is 0
// / 0.
float SegmentDistance(const Vector4& p, const Vector4& a, const Vector4& b) {
  const Vector4 ab = b - a;
  const float t = std::clamp(Dot3(p - a, ab) / Dot3(ab, ab), 0.0f, 1.0f);
  return Len(p - (a + ab * t));
}

// Distance to a triangle: to its plane when the projection falls inside,
// else to the nearest edge.
float TriangleDistance(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c) {
  const Vector4 ab = b - a, ac = c - a;
  Vector4 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x, 0};
  // Needs a triangle with some area: a degenerate one has a zero cross product and no normal.
  n = n * (1.0f / Len(n));
  const float h = Dot3(p - a, n);
  const Vector4 q = p - n * h;
  // Tells whether q, the projection of p, lies on the inner side of edge u-v. The normal comes
  // from the same winding, so either winding works, and >= counts points on an edge as inside.
  auto side = [&](const Vector4& u, const Vector4& v) {
    const Vector4 e = v - u, w = q - u;
    return Dot3(Vector4{e.y * w.z - e.z * w.y, e.z * w.x - e.x * w.z, e.x * w.y - e.y * w.x, 0}, n) >= 0;
  };
  if (side(a, b) && side(b, c) && side(c, a)) return std::fabs(h);
  return std::min({SegmentDistance(p, a, b), SegmentDistance(p, b, c), SegmentDistance(p, c, a)});
}

// The exact distance from p to a shape posed at `at` (<= 0 inside).
float ShapeDistance(const Shape& shape, const Transform& at, const Vector4& p) {
  // Undoes the pose, position first and then rotation, so each shape can be measured in its own
  // axes. A rotation keeps lengths, so the result is also the distance in the world.
  const Vector4 local = Rot(Quaternion::Conjugate(at.rotation), p - at.position);
  switch (shape.type) {
    case ShapeType::Sphere:
      return Len(local) - static_cast<const SphereShape&>(shape).radius;
    case ShapeType::Box: {
      const Vector4 h = static_cast<const BoxShape&>(shape).halfExtents;
      // q holds the signed overhang past each face. With half extents 1, the point (3, 0.5, 0)
      // gives q = (2, -0.5, -1) and distance 2. The point (0.5, 0, 0) gives (-0.5, -1, -1):
      // nothing sticks out, and the largest entry, -0.5, is the depth below the nearest face.
      const Vector4 q{std::fabs(local.x) - h.x, std::fabs(local.y) - h.y, std::fabs(local.z) - h.z, 0};
      const Vector4 out{std::max(q.x, 0.0f), std::max(q.y, 0.0f), std::max(q.z, 0.0f), 0};
      return Len(out) + std::min(std::max({q.x, q.y, q.z}), 0.0f);
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      return SegmentDistance(local, c.a, c.b) - c.radius;
    }
    case ShapeType::Combined: {
      float best = 1e30f;
      // Recurses with local as the point, since a child's placement is given in the space of the
      // combined shape.
      for (const auto& i : static_cast<const CombinedShape&>(shape).instances) best = std::min(best, ShapeDistance(*i.shape, i.placement, local));
      return best;
    }
    case ShapeType::Mesh: {
      const auto& mesh = static_cast<const MeshShape&>(shape);
      float best = 1e30f;
      // A mesh is a surface without an inside, so this distance is not negative on either side of
      // it.
      for (int32_t t = 0; t < mesh.TriangleCount(); ++t) {
        Vector4 c[3];
        mesh.Triangle(t, c);
        best = std::min(best, TriangleDistance(local, c[0], c[1], c[2]));
      }
      return best;
    }
    // Planes have no distance here. They fall through to the huge value below and so are never met
    // by the reference; the scenes in these tests hold none.
    case ShapeType::Plane:
      break;
  }
  return 1e30f;
}

// A null body means the cast met nothing; distance is then of no use.
struct Reference {
  Body* body = nullptr;
  float distance = 0;
};

// Sphere tracing: steps of the gap to the nearest surface never pass one.
Reference TraceReference(const World& world, const Vector4& from, const Vector4& to, float radius) {
  // The ends of the cast must differ, as the direction is divided by this length.
  const float length = Len(to - from);
  const Vector4 dir = (to - from) * (1.0f / length);
  Reference best;
  float bestDistance = 1e30f;
  for (Body* body : world.bodies) {
    // A body the sphere overlaps at the start is left out entirely, so the reference reports no
    // hit at distance 0 and none on the way out.
    if (ShapeDistance(*body->GetShape(), body->GetTransform(), from) - radius <= 1e-6f) continue;  // starts inside
    float t = 0;
    for (int i = 0; i < 200000 && t <= length; ++i) {
      // Taking the radius off the gap turns the moving sphere into a point against a grown
      // surface. For a sphere of radius 1 centred 10 ahead and a cast radius of 0.5, the first gap
      // is 10 - 1 - 0.5 = 8.5, and that step lands on the contact.
      const float gap = ShapeDistance(*body->GetShape(), body->GetTransform(), from + dir * t) - radius;
      // At a slant the steps shrink towards the surface without quite arriving, so a gap below
      // this tolerance counts as contact. A t beyond length ends the loop as a miss.
      if (gap < 1e-6f) {
        if (t < bestDistance) {
          bestDistance = t;
          best = {body, t};
        }
        break;
      }
      t += gap;
    }
  }
  return best;
}

class CastReferenceTest : public ::testing::Test {
 protected:
  CastReferenceTest() : world(WorldDesc{}, WorldVersion), query(&world), rng(7) {}
  ~CastReferenceTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }

  // Takes over the caller's reference to the shape, so a freshly made shape can be passed inline.
  // The returned body belongs to the world and is gone after RemoveBody.
  Body* Add(Shape* shape, const Vector4& at, const Quaternion& turn, uint32_t word = 0) {
    BodyDesc d;
    d.shape = shape;
    d.motionType = MotionFixed;
    d.filterWord = word;
    d.transform.position = at;
    d.transform.rotation = turn;
    auto* body = new Body(d);
    shape->RemoveReference();
    world.AddBody(body, 0);
    body->RemoveReference();
    return body;
  }

  // A bumpy 6 x 6 grid of 72 triangles, 8 units across.
  static MeshShape* Terrain() {
    std::vector<float> v;
    std::vector<uint32_t> idx;
    for (int z = 0; z <= 6; ++z)
      for (int x = 0; x <= 6; ++x) {
        // Seven grid lines at x * 8 / 6 - 4 run from -4 to 4 in x and z. The heights stay within
        // 0.6 of zero.
        v.insert(v.end(), {x * 8.0f / 6 - 4, 0.6f * std::sin(x * 1.3f) * std::cos(z * 0.9f), z * 8.0f / 6 - 4});
      }
    for (uint32_t z = 0; z < 6; ++z)
      for (uint32_t x = 0; x < 6; ++x) {
        // Rows are 7 vertices long, so i + 7 is the neighbour one row on in z. The two triangles
        // of a cell share the diagonal from i + 1 to i + 7, and both wind so that their normals
        // point up.
        const uint32_t i = z * 7 + x;
        idx.insert(idx.end(), {i, i + 7, i + 1, i + 1, i + 7, i + 8});
      }
    return new MeshShape(v.data(), static_cast<int32_t>(v.size() / 3), idx.data(), static_cast<int32_t>(idx.size() / 3));
  }

  // Places exactly five bodies, one for each kind of shape. The random cast test picks its target
  // with i % 5 and counts on that number.
  void Scene() {
    const Quaternion turn = Quaternion::FromAxisAngle(Normalize(Float3{0.3f, 1, 0.2f}), 0.7f);
    Add(new SphereShape(1.2f), {-6, 2, 0, 0}, Quaternion::Identity());
    Add(new BoxShape({1, 0.6f, 1.4f, 0}), {0, 2, -6, 0}, turn);
    Add(new CapsuleShape({0, -1, 0, 0}, {0.5f, 1, 0.3f, 0}, 0.5f), {6, 2, 0, 0}, turn);
    auto* combined = new CombinedShape(2);
    auto* box = new BoxShape({0.5f, 0.5f, 0.5f, 0});
    auto* ball = new SphereShape(0.7f);
    Transform a, b;
    a.position = {-1, 0, 0, 0};
    a.rotation = turn;
    b.position = {1, 0.5f, 0, 0};
    combined->Add(box, a);
    combined->Add(ball, b);
    box->RemoveReference();
    ball->RemoveReference();
    Add(combined, {0, 2, 6, 0}, Quaternion::Identity());
    Add(Terrain(), {0, -1, 0, 0}, Quaternion::FromAxisAngle({0, 1, 0}, 0.4f));
  }

  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

  World world;
  QueryWorld query;
  std::mt19937 rng;
  QueryFilter filter;
};

TEST_F(CastReferenceTest, RaysAndSphereCastsMatchTheBruteForceReference) {
  Scene();
  // One counter per body, at the body's index in world.bodies.
  std::vector<int32_t> hitsOn(world.bodies.size(), 0);
  for (int32_t i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    // From a ring around the scene, towards points about a random body.
    const float angle = Uniform(0, 6.2831853f);
    const Vector4 from{9 * std::cos(angle), Uniform(-0.5f, 5), 9 * std::sin(angle), 0};
    const Body* aim = world.bodies[static_cast<size_t>(i % 5)];
    const Vector4 target = aim->GetTransform().position + Vector4{Uniform(-2, 2), Uniform(-1.5f, 1.5f), Uniform(-2, 2), 0};
    // Runs 60 percent past the target point, so a cast that slips by its target can still meet
    // something behind it.
    const Vector4 to = from + (target - from) * 1.6f;
    const float radius = i % 2 == 0 ? 0.0f : Uniform(0.05f, 0.6f);
    RayHit hit;
    const bool found = query.CastWithRadius(from, to, radius, filter, &hit);
    const Reference ref = TraceReference(world, from, to, radius);
    ASSERT_EQ(found, ref.body != nullptr);
    if (!found) continue;
    // Counts the body the reference met, which need not be the one aimed at.
    ++hitsOn[static_cast<size_t>(std::find(world.bodies.begin(), world.bodies.end(), ref.body) - world.bodies.begin())];
    EXPECT_EQ(hit.GetBody(), ref.body);
    EXPECT_NEAR(hit.GetDistance(), ref.distance, 1e-4f);
    // The normal is the surface's: unit, facing the cast.
    EXPECT_NEAR(Len(hit.normal), 1.0f, 1e-4f);
    // A grazing hit has a dot product near zero, hence the small allowance above it.
    EXPECT_LE(Dot3(hit.normal, to - from), 1e-5f);
  }
  // Each body is aimed at 80 times out of 400. The floor of 20 shows that no shape goes nearly
  // untested because of the random placement.
  for (int32_t count : hitsOn) EXPECT_GT(count, 20) << "every kind of shape is hit";
}

// Casts along the mesh's own axes run parallel to two or one of every box
// side's axes: the box tests must keep the start's place between those
// bounds (through a vertex, an edge, beside the mesh) instead of timing it.
TEST_F(CastReferenceTest, AxisParallelCastsAtAMeshMatchTheReference) {
  Add(Terrain(), {0, 0, 0, 0}, Quaternion::Identity());
  const float vertex = 8.0f / 6 - 4;  // a grid line
  std::vector<std::pair<Vector4, Vector4>> casts;
  // The mesh spans -4 to 4, so x = 4.3 and z = -4.6 lie outside it by more than the larger cast
  // radius, 0.25. Those casts go down beside the mesh and must miss.
  for (float x : {vertex, -0.7f, 0.0f, 2.9f, 4.3f}) {
    for (float z : {vertex, 0.35f, 3.95f, -4.6f}) casts.push_back({{x, 3, z, 0}, {x, -3, z, 0}});
  }
  for (float y : {-0.3f, 0.05f, 0.4f, 0.8f}) {
    // The heights cut through the bumps, which stay within 0.6 of zero, or pass above them. The
    // line at 5.0 runs wholly beside the mesh. With the 20 casts down, this makes 20 + 24 = 44
    // casts for each radius.
    for (float c : {vertex, 1.1f, 5.0f}) {
      casts.push_back({{-6, y, c, 0}, {6, y, c, 0}});
      casts.push_back({{c, y, 6, 0}, {c, y, -6, 0}});
    }
  }
  int32_t hits = 0, misses = 0;
  for (float radius : {0.0f, 0.25f}) {
    for (const auto& [from, to] : casts) {
      SCOPED_TRACE(testing::Message() << "from " << from.x << " " << from.y << " " << from.z << " radius " << radius);
      RayHit hit;
      const bool found = query.CastWithRadius(from, to, radius, filter, &hit);
      const Reference ref = TraceReference(world, from, to, radius);
      ASSERT_EQ(found, ref.body != nullptr);
      ++(found ? hits : misses);
      if (found) {
        EXPECT_NEAR(hit.GetDistance(), ref.distance, 1e-4f);
      }
    }
  }
  // Both outcomes have to occur often, or agreement with the reference would say little.
  EXPECT_GT(hits, 20);
  EXPECT_GT(misses, 10);
}

TEST_F(CastReferenceTest, BoxAndCapsuleSweepsStopAtTheSurface) {
  struct Case {
    const char* what;
    int target;  // 0 sphere r 1 at z 10, 1 mesh floor at y 0, 2 capsule along x at z 10 (r 0.5)
    bool capsule;  // sweep a capsule body (else a box of half 0.5)
    Vector4 from, to;
    float distance;  // -1: a miss
    float turn = 0;  // of the box about y
  };
  // Distances are the target's near side less the reach of the mover. Box at sphere: 10 - 1 - 0.5
  // = 8.5, which is why a sweep of 8.45 falls short. Capsule at sphere: 10 - 1 - 0.3 = 8.7. In the
  // glancing case the radii add up to 1.3 and the offset is 0.9, so contact comes sqrt(1.69 -
  // 0.81), about 0.94, before the centre, near 9.06.
  const Case cases[] = {
      {"box at sphere", 0, false, {0, 0, 0, 0}, {0, 0, 20, 0}, 8.5f},
      {"box down at the mesh", 1, false, {0, 5, 0, 0}, {0, -5, 0, 0}, 4.5f},
      {"box at capsule", 2, false, {0, 0, 0, 0}, {0, 0, 20, 0}, 9.0f},
      {"box beside capsule", 2, false, {0, 2, 0, 0}, {0, 2, 20, 0}, -1},
      {"capsule down at the mesh", 1, true, {0, 5, 0, 0}, {0, -5, 0, 0}, 4.0f},
      {"capsule at sphere", 0, true, {0, 0, 0, 0}, {0, 0, 20, 0}, 8.7f},
      // The leading vertical edge of a box turned by 45 degrees lies 0.5
      // sqrt(2) ahead of its centre.
      {"turned box edge-first at sphere", 0, false, {0, 0, 0, 0}, {0, 0, 20, 0}, 9.0f - 0.70710678f, 0.78539816f},
      {"turned box edge-first at capsule", 2, false, {0, 0, 0, 0}, {0, 0, 20, 0}, 9.5f - 0.70710678f, 0.78539816f},
      {"capsule glancing the sphere", 0, true, {0.9f, 0, 0, 0}, {0.9f, 0, 20, 0}, 10.0f - std::sqrt(1.69f - 0.81f)},
      {"sweep ending short of the sphere", 0, false, {0, 0, 0, 0}, {0, 0, 8.45f, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    Body* target = nullptr;
    if (c.target == 0) target = Add(new SphereShape(1), {0, 0, 10, 0}, Quaternion::Identity());
    if (c.target == 1) {
      const float v[] = {-10, 0, -10, 10, 0, -10, -10, 0, 10, 10, 0, 10};
      // Two triangles over the four corners, wound so that their normals point up at the falling
      // shapes.
      const uint32_t idx[] = {0, 2, 1, 1, 2, 3};
      target = Add(new MeshShape(v, 4, idx, 2), {}, Quaternion::Identity());
    }
    if (c.target == 2) target = Add(new CapsuleShape({-3, 0, 0, 0}, {3, 0, 0, 0}, 0.5f), {0, 0, 10, 0}, Quaternion::Identity());
    RayHit hit;
    bool found;
    if (c.capsule) {
      // Upright, 0.3 thick, its ends 0.7 above and below its origin.
      Body* mover = Add(new CapsuleShape({0, -0.7f, 0, 0}, {0, 0.7f, 0, 0}, 0.3f), c.from, Quaternion::Identity());
      const Vector4 move = c.to - c.from;
      // SweepBody takes a unit direction and a length instead of an end point. The mover stands in
      // the same world as the target, so the check on GetBody also shows that it does not hit
      // itself.
      found = SweepBody(*mover, move * (1.0f / Len(move)), Len(move), filter, &hit);
    } else {
      std::vector<RayHit> hits;
      found = query.SweepBox(c.from, c.to, {0.5f, 0.5f, 0.5f, 0}, Quaternion::FromAxisAngle({0, 1, 0}, c.turn), filter,
                             &hits);
      // The last entry is the hit that stopped the sweep.
      if (found) hit = hits.back();
    }
    // A negative distance in the table stands for a miss.
    ASSERT_EQ(found, c.distance >= 0);
    if (!found) continue;
    EXPECT_EQ(hit.GetBody(), target);
    // Exact to the surface, not where Bullet's margins stop.
    EXPECT_NEAR(hit.GetDistance(), c.distance, 1e-4f);
  }
}

TEST_F(CastReferenceTest, FiltersPassByLayersMasksGroupsAndBodies) {
  // The bodies stand in a row along z, so the hit is the first one the filter lets through. The
  // low bits of the word carry the layer and the bits from 16 up the group: the middle body is on
  // layer 4 in group 5.
  Body* near = Add(new SphereShape(1), {0, 0, 4, 0}, Quaternion::Identity(), 3);
  Body* middle = Add(new BoxShape({1, 1, 1, 0}), {0, 0, 8, 0}, Quaternion::Identity(), (5u << 16) | 4);
  // A quarter turn about x stands the terrain upright, across the path of the casts.
  Body* far = Add(Terrain(), {0, 0, 14, 0}, Quaternion::FromAxisAngle({1, 0, 0}, 1.5707963f), 6);
  Body* beyond = Add(new SphereShape(1), {0, 0, 22, 0}, Quaternion::Identity(), 25);
  Body* unlayered = Add(new SphereShape(1), {0, 0, 26, 0}, Quaternion::Identity(), 0);
  far->queryFlags = 0x100 | 0x20;
  struct Case {
    const char* what;
    uint64_t layerMask;
    uint32_t mask;
    uint32_t flags;
    int32_t group;
    const Body* ignore;
    const Body* expected;
  };
  // The 24 bits the mask can name, for layers 0 to 23. Layer 25 of the farthest but one lies
  // outside them.
  const uint32_t all = 0xffffff;
  // A mask of 0 filters nothing. Otherwise a body passes if its layer's bit is set, its layer is 0
  // or beyond the 24 bits, or it shares an accepted flag; the layer mask must allow it in any
  // case. In the row where both hold, layer 3 is not in the mask, layer 4 is in it but off in the
  // layer mask, and layer 6 passes both.
  const Case cases[] = {
      {"everything", ~0ull, 0, 0, 0, nullptr, near},
      {"layer 3 off", ~(1ull << 3), 0, 0, 0, nullptr, middle},
      {"layers 3 and 4 off", ~((1ull << 3) | (1ull << 4)), 0, 0, 0, nullptr, far},
      {"group 5 passed by", ~(1ull << 3), 0, 0, 5, nullptr, far},
      {"another group", ~(1ull << 3), 0, 0, 6, nullptr, middle},
      {"own body", ~0ull, 0, 0, 0, near, middle},
      {"only layer 6", 1ull << 6, 0, 0, 0, nullptr, far},
      {"nothing", 0, 0, 0, 0, nullptr, nullptr},
      {"the whole mask", ~0ull, all, 0, 0, nullptr, near},
      {"mask without layer 3", ~0ull, all & ~(1u << 3), 0, 0, nullptr, middle},
      {"mask without layers 3 and 4", ~0ull, all & ~0x18u, 0, 0, nullptr, far},
      {"mask of layer 4", ~0ull, 1u << 4, 0, 0, nullptr, middle},
      {"mask and layer mask both hold", ~(1ull << 4), (1u << 4) | (1u << 6), 0, 0, nullptr, far},
      {"layer 25 lies beyond the mask", ~0ull, 1u << 5, 0, 0, nullptr, beyond},
      {"a flag of the body takes it in", ~0ull, 1u << 5, 0x100, 0, nullptr, far},
      {"query options are no flags", ~0ull, 1u << 5, 0x20, 0, nullptr, beyond},
      {"a flag does not pass the layer mask", ~(1ull << 6), 1u << 5, 0x100, 0, nullptr, beyond},
      {"layer 0 meets every mask", ~(1ull << 25), 1u << 5, 0, 0, nullptr, unlayered},
      {"bits above the mask's 24 name nothing", ~0ull, 1u << 30, 0, 0, nullptr, near},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh filter for each row, so no group, flag or ignored body carries over.
    QueryFilter f;
    f.Init(c.group, c.mask, c.flags, 0);
    f.layerMask = c.layerMask;
    f.SetIgnored(c.ignore);
    // Rays, sphere casts and box sweeps must pick the same body, so a filter rule cannot hold in
    // one kind of query only.
    for (float radius : {0.0f, 0.25f}) {
      RayHit hit;
      query.CastWithRadius({0, 0, 0, 0}, {0, 0, 30, 0}, radius, f, &hit);
      // For the row that lets nothing through, GetBody on a hit that found nothing must give null.
      EXPECT_EQ(hit.GetBody(), c.expected);
      std::vector<RayHit> hits;
      query.SweepBox({0, 0, 0, 0}, {0, 0, 30, 0}, {0.2f, 0.2f, 0.2f, 0}, Quaternion::Identity(), f, &hits);
      EXPECT_EQ(hits.empty() ? nullptr : hits.back().GetBody(), c.expected);
    }
  }
}

}  // namespace
}  // namespace engine
