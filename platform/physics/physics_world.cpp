// Worlds, contact finding, characters and queries of the physics engine.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "engine/geometry.h"
#include "engine/string.h"
#include "platform/physics/body_tree.h"
#include "platform/physics/bullet_bridge.h"
#include "platform/physics/physics_engine.h"

namespace engine::phx {

namespace {

Vector4 Rotate(const Quaternion& q, const Vector4& v) { return ToVector4(Quaternion::RotateVector(q, Vector4ToFloat3(v))); }

Vector4 Unrotate(const Quaternion& q, const Vector4& v) { return Rotate(Quaternion::Conjugate(q), v); }

float Dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float Length3(const Vector4& a) { return std::sqrt(Dot3(a, a)); }

Vector4 Normalize3(const Vector4& a) {
  const float length = Length3(a);
  return length > 1e-12f ? a * (1.0f / length) : Vector4{0, 1, 0, 0};
}

struct Penetration {
  Vector4 normal;
  Vector4 point;
  float depth = -1e30f;
};

Vector4 Cross3(const Vector4& a, const Vector4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

// The point of triangle abc nearest p.
Vector4 ClosestOnTriangle(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c) {
  return ToVector4(ClosestPointOnTriangle(Vector4ToFloat3(p), Vector4ToFloat3(a), Vector4ToFloat3(b), Vector4ToFloat3(c)));
}

// Calls visit(corners) for each triangle of the mesh whose box meets the
// box lo..hi (the mesh's frame), through Bullet's tree of the triangles.
template <class Visit>
void MeshTrianglesIn(const MeshShape& mesh, const Vector4& lo, const Vector4& hi, Visit&& visit) {
  auto* native = static_cast<btBvhTriangleMeshShape*>(NativeShape(const_cast<MeshShape&>(mesh)));
  if (native == nullptr) return;
  struct Callback : btTriangleCallback {
    explicit Callback(Visit& v) : visit(v) {}
    void processTriangle(btVector3* t, int, int) override {
      const Vector4 corners[3] = {FromBt(t[0]), FromBt(t[1]), FromBt(t[2])};
      visit(corners);
    }
    Visit& visit;
  } callback(visit);
  native->processAllTriangles(&callback, ToBt(lo), ToBt(hi));
}

// Each triangle of a mesh posed at `at` that a sphere reaches: out along
// the line from the triangle's nearest point (the face normal when the
// centre lies on it).
template <class Visit>
void MeshPenetrations(const MeshShape& mesh, const Transform& at, const Vector4& centre, float radius, Visit&& visit) {
  const Vector4 local = Unrotate(at.rotation, centre - at.position);
  const Vector4 reach{radius, radius, radius, 0};
  MeshTrianglesIn(mesh, local - reach, local + reach, [&](const Vector4* t) {
    const Vector4 nearest = ClosestOnTriangle(local, t[0], t[1], t[2]);
    const Vector4 d = local - nearest;
    const float dist = Length3(d);
    if (dist >= radius) return;
    const Vector4 n = dist > 1e-6f ? d * (1.0f / dist) : Normalize3(Cross3(t[1] - t[0], t[2] - t[0]));
    Penetration p;
    p.depth = radius - dist;
    p.normal = Rotate(at.rotation, n);
    p.point = at.position + Rotate(at.rotation, nearest);
    visit(p);
  });
}

void SphereAgainstShape(const Shape& shape, const Transform& at, const Vector4& centre, float radius, Penetration* best) {
  Penetration p;
  switch (shape.type) {
    case ShapeType::Sphere:
    case ShapeType::Capsule: {
      Vector4 core = at.position;
      float coreRadius;
      if (shape.type == ShapeType::Sphere) {
        coreRadius = static_cast<const SphereShape&>(shape).radius;
      } else {
        const auto& c = static_cast<const CapsuleShape&>(shape);
        core = ClosestPointOnSegment(centre, at.position + Rotate(at.rotation, c.a), at.position + Rotate(at.rotation, c.b));
        coreRadius = c.radius;
      }
      const Vector4 d = centre - core;
      const float dist = Length3(d);
      p.normal = dist > 1e-6f ? d * (1.0f / dist) : Vector4{0, 1, 0, 0};
      p.depth = coreRadius + radius - dist;
      p.point = core + p.normal * coreRadius;
      break;
    }
    case ShapeType::Box: {
      const Vector4 h = static_cast<const BoxShape&>(shape).halfExtents;
      const Vector4 local = Unrotate(at.rotation, centre - at.position);
      const Vector4 clamped{std::clamp(local.x, -h.x, h.x), std::clamp(local.y, -h.y, h.y), std::clamp(local.z, -h.z, h.z), 0};
      Vector4 d = local - clamped;
      const float dist = Length3(d);
      Vector4 normalLocal;
      Vector4 pointLocal = clamped;
      if (dist > 1e-6f) {
        normalLocal = d * (1.0f / dist);
        p.depth = radius - dist;
      } else {
        // Centre inside the box: out through the nearest face.
        const float gaps[3] = {h.x - std::fabs(local.x), h.y - std::fabs(local.y), h.z - std::fabs(local.z)};
        int axis = 0;
        for (int i = 1; i < 3; ++i) {
          if (gaps[i] < gaps[axis]) axis = i;
        }
        float* n = &normalLocal.x;
        const float* l = &local.x;
        n[axis] = l[axis] >= 0 ? 1.0f : -1.0f;
        float* pl = &pointLocal.x;
        pl[axis] = (&h.x)[axis] * n[axis];
        p.depth = radius + gaps[axis];
      }
      p.normal = Rotate(at.rotation, normalLocal);
      p.point = at.position + Rotate(at.rotation, pointLocal);
      break;
    }
    case ShapeType::Plane: {
      const Vector4 n = Rotate(at.rotation, static_cast<const PlaneShape&>(shape).normal);
      const float above = Dot3(centre - at.position, n);
      p.normal = n;
      p.depth = radius - above;
      p.point = centre - n * above;
      break;
    }
    case ShapeType::Combined: {
      for (const auto& instance : static_cast<const CombinedShape&>(shape).instances) {
        Transform child;
        child.rotation = Quaternion::Multiply(at.rotation, instance.placement.rotation);
        child.position = at.position + Rotate(at.rotation, instance.placement.position);
        SphereAgainstShape(*instance.shape, child, centre, radius, best);
      }
      return;
    }
    case ShapeType::Mesh:
      // The deepest of the triangles the sphere reaches.
      MeshPenetrations(static_cast<const MeshShape&>(shape), at, centre, radius, [&](const Penetration& t) {
        if (t.depth > p.depth) p = t;
      });
      break;
  }
  if (p.depth > best->depth) *best = p;
}

// Each part of a shape posed at `at` that a sphere reaches, with its own
// penetration: a mesh's triangles and a combined shape's instances one by
// one. A support query needs every part a character touches, not only the
// deepest: pressed into a wall that is one body with its floor, the wall is
// the deepest part, and the floor under the feet would go unseen.
template <class Visit>
void SpherePenetrationsOfParts(const Shape& shape, const Transform& at, const Vector4& centre, float radius,
                               Visit&& visit) {
  if (shape.type == ShapeType::Mesh) {
    MeshPenetrations(static_cast<const MeshShape&>(shape), at, centre, radius, visit);
    return;
  }
  if (shape.type == ShapeType::Combined) {
    for (const auto& instance : static_cast<const CombinedShape&>(shape).instances) {
      if (instance.shape == nullptr) continue;
      Transform child;
      child.rotation = Quaternion::Multiply(at.rotation, instance.placement.rotation);
      child.position = at.position + Rotate(at.rotation, instance.placement.position);
      SpherePenetrationsOfParts(*instance.shape, child, centre, radius, visit);
    }
    return;
  }
  Penetration p;
  SphereAgainstShape(shape, at, centre, radius, &p);
  if (p.depth > 0) visit(p);
}

// A body's shape as up to five spheres (a capsule's axis sampled); false
// for boxes and combined shapes.
int32_t BodySpheres(const Body& body, Vector4* centres, float* radius) {
  Vector4 a, b;
  if (!BodyAsSweptSphere(body, &a, &b, radius)) return 0;
  if (Length3(b - a) < 1e-6f) {
    centres[0] = a;
    return 1;
  }
  for (int i = 0; i < 5; ++i) centres[i] = a + (b - a) * (static_cast<float>(i) / 4.0f);
  return 5;
}

struct Bounds {
  Vector4 lo{1e30f, 1e30f, 1e30f, 0};
  Vector4 hi{-1e30f, -1e30f, -1e30f, 0};
  void Grow(const Vector4& p, float r) {
    lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z - r), 0};
    hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z + r), 0};
  }
};

void ShapeBounds(const Shape& shape, const Transform& at, Bounds* b) {
  switch (shape.type) {
    case ShapeType::Sphere:
      b->Grow(at.position, static_cast<const SphereShape&>(shape).radius);
      break;
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      b->Grow(at.position + Rotate(at.rotation, c.a), c.radius);
      b->Grow(at.position + Rotate(at.rotation, c.b), c.radius);
      break;
    }
    case ShapeType::Box: {
      const Vector4 h = static_cast<const BoxShape&>(shape).halfExtents;
      for (int i = 0; i < 8; ++i) {
        const Vector4 corner{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z, 0};
        b->Grow(at.position + Rotate(at.rotation, corner), 0);
      }
      break;
    }
    case ShapeType::Combined:
      for (const auto& instance : static_cast<const CombinedShape&>(shape).instances) {
        Transform child;
        child.rotation = Quaternion::Multiply(at.rotation, instance.placement.rotation);
        child.position = at.position + Rotate(at.rotation, instance.placement.position);
        ShapeBounds(*instance.shape, child, b);
      }
      break;
    case ShapeType::Plane:
      b->Grow(at.position, 1e30f);
      break;
    case ShapeType::Mesh: {
      const auto& mesh = static_cast<const MeshShape&>(shape);
      if (mesh.TriangleCount() == 0) break;
      const Vector4 lo = mesh.boundsLo, hi = mesh.boundsHi;
      for (int i = 0; i < 8; ++i) {
        const Vector4 corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 0};
        b->Grow(at.position + Rotate(at.rotation, corner), 0);
      }
      break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Broad phase

// How far a body may move over dt: characters by their wanted velocity,
// dynamic and keyframed bodies by their linear velocity.
static float MotionReach(const Body& body, float dt) {
  if (body.motionType == MotionCharacter) return Length3(static_cast<const CharacterBody&>(body).WantedVelocity()) * dt;
  if (body.motionType == MotionDynamic || body.motionType == MotionKeyframed) return Length3(body.GetLinearVelocity()) * dt;
  return 0.0f;
}

// Two trees: the fixed bodies' one is built when fixed bodies come or go,
// the moving bodies' one before every step; between builds a body that
// moves refits its leaf. Bodies without finite bounds (planes) are kept
// aside and tried by every query. A tree that must be built again is
// built by the first query or step that needs it.
struct BroadPhase {
  enum Kind : uint8_t { None = 0, FixedTree = 1, MovingTree = 2, Unbounded = 3 };
  BodyTree trees[2];  // fixed, moving
  std::vector<Body*> unbounded[2];
  std::atomic<bool> stale[2] = {true, true};
  std::mutex lock;
  std::vector<BodyTree::Entry> entries;

  static int Side(const Body& b) { return b.motionType == MotionFixed ? 0 : 1; }

  // The body's padded box from its shape and placement; false when it has
  // no shape, true with *bounded false when the box is not finite.
  static bool Measure(Body& body, bool* bounded) {
    if (body.GetShape() == nullptr) return false;
    Bounds b;
    ShapeBounds(*body.GetShape(), body.GetTransform(), &b);
    const float extent = std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x),
                                   std::fabs(b.hi.y), std::fabs(b.hi.z)});
    // A box that is not a number at all (a shape changed in place to
    // one) is nowhere: no query may try it.
    if (std::isnan(extent) || !(b.lo.x <= b.hi.x)) return false;
    *bounded = std::isfinite(extent) && extent < 1e20f;
    // Padding keeps rounding in the exact tests from falling outside a box.
    const float pad = 1e-4f + (*bounded ? extent * 1e-6f : 0.0f);
    body.boundsLo_ = b.lo - Vector4{pad, pad, pad, 0};
    body.boundsHi_ = b.hi + Vector4{pad, pad, pad, 0};
    return true;
  }

  static bool Earlier(const Body& a, const Body& b) { return a.addOrder_ < b.addOrder_; }

  static Aabb BoxOf(const Body& body) {
    return {{body.boundsLo_.x, body.boundsLo_.y, body.boundsLo_.z}, {body.boundsHi_.x, body.boundsHi_.y, body.boundsHi_.z}};
  }

  void Build(World& world, int side) {
    entries.clear();
    unbounded[side].clear();
    for (Body* body : world.bodies) {
      if (Side(*body) != side) continue;
      bool bounded = false;
      body->treeLeaf_ = -1;
      if (!Measure(*body, &bounded)) {
        body->treeKind_ = None;
      } else if (!bounded) {
        body->treeKind_ = Unbounded;
        unbounded[side].push_back(body);
      } else {
        body->treeKind_ = side == 0 ? FixedTree : MovingTree;
        entries.push_back({BoxOf(*body), body, &body->treeLeaf_});
      }
    }
    trees[side].Build(entries);
    stale[side].store(false, std::memory_order_release);
  }

  // Builds what is stale; queries on several threads may call it at once.
  void Ready(World& world) {
    if (!stale[0].load(std::memory_order_acquire) && !stale[1].load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(lock);
    for (int side = 0; side < 2; ++side) {
      if (stale[side].load(std::memory_order_acquire)) Build(world, side);
    }
  }

  // Builds the fixed bodies' tree when stale; the moving one, built afresh
  // after every step, is left to the first query that needs it.
  void ReadyFixed(World& world) {
    if (!stale[0].load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(lock);
    if (stale[0].load(std::memory_order_acquire)) Build(world, 0);
  }

  void Moved(Body& body) {
    bool bounded = false;
    const bool measured = Measure(body, &bounded);
    const bool inTree = body.treeKind_ == FixedTree || body.treeKind_ == MovingTree;
    if (inTree && measured && bounded) {
      trees[body.treeKind_ - 1].Update(body.treeLeaf_, BoxOf(body));
      return;
    }
    if (body.treeKind_ == Unbounded && measured && !bounded) return;
    // It changes lists: the side that holds it and the side it belongs to
    // are built again.
    Forget(body);
    stale[Side(body)].store(true);
  }

  void Forget(Body& body) {
    if (body.treeKind_ == FixedTree || body.treeKind_ == MovingTree) stale[body.treeKind_ - 1].store(true);
    if (body.treeKind_ == Unbounded) stale[0].store(true), stale[1].store(true);
    body.treeKind_ = None;
    body.treeLeaf_ = -1;
  }

  // Bodies whose box, grown by `grow`, the segment meets before *limit (a
  // fraction of the segment), nearer first; plane-like bodies first.
  template <class Visit>
  void AlongSegment(const Vector4& from, const Vector4& to, float grow, float* limit, Visit&& visit) const {
    for (const auto& list : unbounded)
      for (Body* body : list) visit(body);
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    for (const BodyTree& tree : trees) tree.AlongSegment(o, d, grow, limit, visit);
  }

  template <class Visit>
  void Overlapping(const Aabb& box, Visit&& visit) const {
    for (const auto& list : unbounded)
      for (Body* body : list) visit(body);
    for (const BodyTree& tree : trees) tree.Overlapping(box, visit);
  }
};

bool SphereAgainstBody(const Body& body, const Vector4& centre, float radius, Vector4* normal, float* depth,
                       Vector4* point) {
  if (body.GetShape() == nullptr) return false;
  Penetration best;
  SphereAgainstShape(*body.GetShape(), body.GetTransform(), centre, radius, &best);
  if (normal != nullptr) *normal = best.normal;
  if (depth != nullptr) *depth = best.depth;
  if (point != nullptr) *point = best.point;
  return best.depth > 0;
}

Vector4 ClosestPointOnSegment(const Vector4& p, const Vector4& a, const Vector4& b) {
  const Vector4 ab = b - a;
  const float len2 = Dot3(ab, ab);
  if (len2 < 1e-12f) return a;
  const float t = std::clamp(Dot3(p - a, ab) / len2, 0.0f, 1.0f);
  return a + ab * t;
}

void ClosestPointsOfSegments(const Vector4& p0, const Vector4& p1, const Vector4& q0, const Vector4& q1, Vector4* a,
                             Vector4* b) {
  const Vector4 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const float aa = Dot3(d1, d1), ee = Dot3(d2, d2), ff = Dot3(d2, r);
  float s = 0, t = 0;
  if (aa < 1e-12f && ee < 1e-12f) {
  } else if (aa < 1e-12f) {
    t = std::clamp(ff / ee, 0.0f, 1.0f);
  } else {
    const float c = Dot3(d1, r);
    if (ee < 1e-12f) {
      s = std::clamp(-c / aa, 0.0f, 1.0f);
    } else {
      const float bb = Dot3(d1, d2);
      const float denom = aa * ee - bb * bb;
      s = denom > 1e-12f ? std::clamp((bb * ff - c * ee) / denom, 0.0f, 1.0f) : 0.0f;
      t = (bb * s + ff) / ee;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / aa, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((bb - c) / aa, 0.0f, 1.0f);
      }
    }
  }
  *a = p0 + d1 * s;
  *b = q0 + d2 * t;
}

bool BodyAsSweptSphere(const Body& body, Vector4* a, Vector4* b, float* radius) {
  const Shape* shape = body.GetShape();
  if (shape == nullptr) return false;
  const Transform& t = body.GetTransform();
  if (shape->type == ShapeType::Sphere) {
    *a = *b = t.position;
    *radius = static_cast<const SphereShape*>(shape)->radius;
    return true;
  }
  if (shape->type == ShapeType::Capsule) {
    const auto* c = static_cast<const CapsuleShape*>(shape);
    *a = t.position + Rotate(t.rotation, c->a);
    *b = t.position + Rotate(t.rotation, c->b);
    *radius = c->radius;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Worlds

void WorldDesc::ApplyPreset(int32_t p) {
  preset = p;
  // Preset 5 is the lighter set-up of a world that shares the scene with a
  // second one; both keep the same gravity here.
  gravity = {0, -9.8f, 0, 0};
}

World::World(const WorldDesc& d, int32_t v)
    : desc(d), version(v), broadPhase(new BroadPhase()), native(new NativeWorld(*this)) {}

World::~World() {
  while (!actions.empty()) RemoveAction(actions.back());
  while (!constraints.empty()) RemoveConstraint(constraints.back());
  delete broadPhase;
  // Bullet's bodies go before the bodies whose shapes they use.
  for (Body* body : bodies) native->Remove(*body);
  if (fixedBody != nullptr) {
    native->Remove(*fixedBody);
    fixedBody->RemoveReference();
  }
  delete native;
  for (Body* body : bodies) {
    body->world_ = nullptr;
    body->RemoveReference();
  }
  for (WorldListener* l : listeners) l->RemoveReference();
  if (filters != nullptr) filters->RemoveReference();
}

const std::vector<Body*>& Body::Candidates() const {
  auto* self = const_cast<Body*>(this);
  if (world_ != nullptr && !world_->nearbyStale && nearbyValid_) return nearby_;
  self->others_.clear();
  if (world_ != nullptr) {
    for (Body* b : world_->bodies) {
      if (b != this) self->others_.push_back(b);
    }
  }
  return others_;
}

// Between a spawn or teleport and the next step the nearby list is stale:
// the broad phase answers instead, for the probe sphere's box grown by a
// margin, in the order the bodies joined (the order of the list). The
// answer lives in a per-thread scratch, so that const queries of several
// characters may run at once.
const std::vector<Body*>& Body::SupportCandidates(const Vector4& centre, float radius) const {
  if (world_ != nullptr && !world_->nearbyStale && nearbyValid_) return nearby_;
  thread_local std::vector<Body*> found;
  found.clear();
  if (world_ == nullptr) return found;
  const float g = radius + 0.1f;
  if (!std::isfinite(centre.x + centre.y + centre.z + g)) return Candidates();
  const Aabb box{{centre.x - g, centre.y - g, centre.z - g}, {centre.x + g, centre.y + g, centre.z + g}};
  world_->broadPhase->Ready(*world_);
  world_->broadPhase->Overlapping(box, [&](Body* b) {
    if (b != this) found.push_back(b);
  });
  std::sort(found.begin(), found.end(), [](const Body* a, const Body* b) { return BroadPhase::Earlier(*a, *b); });
  return found;
}

namespace {

// The world this thread is changing, so that its own queries and nested
// changes do not wait for the lock it holds.
thread_local const World* t_changingWorld = nullptr;

class WorldChangeScope {
 public:
  explicit WorldChangeScope(const World& world) : world_(world), nested_(t_changingWorld == &world) {
    if (nested_) return;
    world_.accessLock.LockExclusive();
    previous_ = t_changingWorld;
    t_changingWorld = &world_;
  }
  ~WorldChangeScope() {
    if (nested_) return;
    t_changingWorld = previous_;
    world_.accessLock.UnlockExclusive();
  }
  WorldChangeScope(const WorldChangeScope&) = delete;
  WorldChangeScope& operator=(const WorldChangeScope&) = delete;

 private:
  const World& world_;
  const World* previous_ = nullptr;
  bool nested_;
};

class WorldReadScope {
 public:
  explicit WorldReadScope(const World& world) : world_(world), nested_(t_changingWorld == &world) {
    if (!nested_) world_.accessLock.LockShared();
  }
  ~WorldReadScope() {
    if (!nested_) world_.accessLock.UnlockShared();
  }
  WorldReadScope(const WorldReadScope&) = delete;
  WorldReadScope& operator=(const WorldReadScope&) = delete;

 private:
  const World& world_;
  bool nested_;
};

}  // namespace

void World::AddBody(Body* body, int32_t activation) {
  if (body == nullptr || body->world_ == this) return;
  // A body out of range would spread its values through the solver and
  // every query: it stays out.
  if (std::string fault = body->Fault(); !fault.empty()) {
    Engine::Report(ReportBodyRefused,
                   (ReportErrorMarker + body->Label() + " does not join the world: " + fault).c_str());
    return;
  }
  WorldChangeScope change(*this);
  nearbyStale = true;
  body->AddReference();
  body->world_ = this;
  body->addOrder_ = nextAddOrder++;
  body->treeKind_ = BroadPhase::None;
  body->treeLeaf_ = -1;
  bodies.push_back(body);
  broadPhase->stale[BroadPhase::Side(*body)].store(true);
  if (activation != 0 && body->motionType != MotionFixed) body->Activate();
  native->Add(*body);
  for (CollisionFilter* f : (filters != nullptr ? filters->filters : std::vector<CollisionFilter*>{})) f->PrepareBody(*body);
  for (WorldListener* l : listeners) l->OnBodyAdded(*body);
}

void World::AddConstraint(Constraint* constraint) {
  if (constraint == nullptr || constraint->world != nullptr) return;
  constraint->AddReference();
  constraint->world = this;
  constraints.push_back(constraint);
  native->AddJoint(*constraint);
}

void World::RemoveConstraint(Constraint* constraint) {
  if (constraint == nullptr || constraint->world != this) return;
  constraints.erase(std::find(constraints.begin(), constraints.end(), constraint));
  native->RemoveJoint(*constraint);
  constraint->world = nullptr;
  constraint->RemoveReference();
}

void World::AddAction(Vehicle* vehicle) {
  if (vehicle == nullptr || vehicle->world != nullptr) return;
  vehicle->AddReference();
  vehicle->world = this;
  actions.push_back(vehicle);
}

void World::RemoveAction(Vehicle* vehicle) {
  if (vehicle == nullptr || vehicle->world != this) return;
  native->DropVehicle(*vehicle);
  actions.erase(std::find(actions.begin(), actions.end(), vehicle));
  vehicle->world = nullptr;
  vehicle->RemoveReference();
}

Vehicle::Vehicle(Body* c) : chassis(c) {
  if (chassis != nullptr) chassis->AddReference();
}

Vehicle::~Vehicle() {
  if (chassis != nullptr) chassis->RemoveReference();
}

void Vehicle::Step(float dt) {
  const size_t n = wheelStates.size();
  if (chassis == nullptr || chassis->motionType != MotionDynamic || world == nullptr || n == 0) {
    // A chassis the program drives runs along its forward axis at the
    // speed the throttle builds up.
    speed += input.throttle * VehicleAcceleration * dt;
    if (chassis != nullptr && parts.maxTorque > 0) {
      const Vector4 forward = data.axes[2];
      const Vector4 v = chassis->GetLinearVelocity();
      chassis->SetLinearVelocity({forward.x * speed, v.y, forward.z * speed, 0});
    }
    for (size_t i = 0; i < n; ++i) {
      VehicleWheelState& w = wheelStates[i];
      const float radius = i < data.wheels.size() && data.wheels[i].radius > 0 ? data.wheels[i].radius : 1.0f;
      w.spinAngle += input.throttle * dt / radius;
      const bool steers = i < parts.steers.size() && parts.steers[i] != 0;
      w.steeringAngle = steers ? input.steering * parts.maxSteeringAngle : 0.0f;
    }
    return;
  }
  // A simulated chassis rides on Bullet's raycast vehicle: each wheel
  // casts along its suspension from its hardpoint, where it meets the
  // ground its spring and damper hold the chassis up, the engine's force
  // pushes along the wheel's heading (turned by the steering), the brakes
  // hold its roll back, and its grip (its friction times its spring's
  // force) bounds what it takes from the ground. The engine's torque
  // through the gears and each wheel's share, the brakes' torque, the air
  // and the velocity damper are ours.
  const Transform pose = chassis->GetTransform();
  const float mass = chassis->mass;
  const Vector4 forward = Rotate(pose.rotation, data.axes[2]);
  speed = Dot3(chassis->GetLinearVelocity(), forward);
  // The engine turns with the driven wheels through the gears.
  const std::vector<float>& gears = parts.gearRatios;
  const int32_t gearCount = gears.empty() ? (parts.gearRatio > 0 ? 1 : 0) : static_cast<int32_t>(gears.size());
  gear = std::clamp(gear, 0, std::max(gearCount - 1, 0));
  const bool reverse = input.throttle < 0 && speed < 0.5f;
  const float gearRatio = gearCount == 0 ? 0.0f
                          : reverse      ? -parts.reverseRatio
                                         : (gears.empty() ? parts.gearRatio : gears[static_cast<size_t>(gear)]);
  const float ratio = gearRatio * parts.transmissionValue;
  float wheelSpin = 0, driven = 0;  // the driven wheels' mean spin (rad/s)
  for (size_t i = 0; i < n; ++i) {
    const float torqueShare = i < parts.torqueShares.size() ? parts.torqueShares[i] : 1.0f / static_cast<float>(n);
    const float radius = i < data.wheels.size() && data.wheels[i].radius > 0 ? data.wheels[i].radius : 0.4f;
    if (torqueShare > 0) {
      wheelSpin += speed / radius;
      driven += 1;
    }
  }
  if (driven > 0) wheelSpin /= driven;
  constexpr float RpmPerRadian = 60.0f / (2.0f * 3.14159265f);
  rpm = std::fabs(wheelSpin * ratio) * RpmPerRadian;
  if (ratio != 0 && !reverse) {
    // An automatic box: up above its upshift speed, down below its
    // downshift speed; the clutch is open for its delay.
    if (parts.upshiftRpm > 0 && rpm > parts.upshiftRpm && gear + 1 < gearCount) {
      ++gear;
      clutch = parts.clutchDelay;
    } else if (parts.downshiftRpm > 0 && rpm < parts.downshiftRpm && gear > 0) {
      --gear;
      clutch = parts.clutchDelay;
    }
  }
  clutch = std::fmax(clutch - dt, 0.0f);
  // The engine's torque at its speed: a share of its best, rising from
  // idle to its best speed and falling to its limit, none past the limit.
  float engineTorque = parts.maxTorque;
  float holding = 0;  // the torque holding it back with the throttle off
  if (ratio != 0) {
    const float idle = parts.engineValues[0], best = parts.engineValues[1], limit = parts.engineValues[2];
    const float r = std::fmax(rpm, idle);
    float factor = 1, resist = parts.resistance[1];
    if (r < best && best > idle) {
      const float t = (r - idle) / (best - idle);
      factor = parts.torqueAtIdle + (1 - parts.torqueAtIdle) * t;
      resist = parts.resistance[0] + (parts.resistance[1] - parts.resistance[0]) * t;
    } else if (r >= best && limit > best) {
      const float t = std::fmin((r - best) / (limit - best), 1.0f);
      factor = 1 + (parts.torqueAtLimit - 1) * t;
      resist = parts.resistance[1] + (parts.resistance[2] - parts.resistance[1]) * t;
    }
    if (limit > 0 && rpm > limit) factor = 0;
    engineTorque = parts.maxTorque * factor;
    holding = parts.maxTorque * resist;
    if (clutch > 0) engineTorque = holding = 0;
  }
  const float throttle = reverse ? -input.throttle : std::fmax(input.throttle, 0.0f);
  const float brakePedal = std::clamp(input.brake + (input.throttle < 0 && !reverse ? -input.throttle : 0.0f), 0.0f, 1.0f);
  std::vector<WheelDrive> drives(n);
  float dampingShare = 0.7f;
  for (size_t i = 0; i < n; ++i) {
    VehicleWheelState& w = wheelStates[i];
    const float radius = i < data.wheels.size() && data.wheels[i].radius > 0 ? data.wheels[i].radius : 0.4f;
    const bool steers = i < parts.steers.size() && parts.steers[i] != 0;
    w.steeringAngle = steers ? input.steering * parts.maxSteeringAngle : 0.0f;
    const float gripValue = i < data.wheels.size() && data.wheels[i].values[0] > 0 ? data.wheels[i].values[0] : 1.0f;
    // All the wheel can take from the ground in the step (its spring's
    // force, or its share of the chassis's weight before it touched).
    const float load = w.load > 0 ? w.load : mass * Length3(world->desc.gravity) / static_cast<float>(n);
    const float grip = gripValue * load * dt;
    const float torqueShare = i < parts.torqueShares.size() ? parts.torqueShares[i] : 1.0f / static_cast<float>(n);
    // What stops the wheel's roll, as an impulse: its brake (the pedal's
    // share of its torque, all its grip from the locking pedal on; the
    // handbrake's torque), the engine holding it back with the throttle
    // off, and with neither a gearbox nor throttle the wheel's own grip.
    float stopping = 0;
    if (i < parts.brakes.size()) {
      const VehicleBrake& b = parts.brakes[i];
      stopping += brakePedal >= b.lockingPedal ? grip : brakePedal * b.maxTorque / radius * dt;
      if (input.handbrake && b.handbrake != 0) stopping += parts.handbrakeTorque / radius * dt;
    }
    float force = 0;
    if (ratio != 0) {
      force = throttle * engineTorque * ratio * torqueShare / radius;
      if (throttle < 1e-3f) stopping += holding * std::fabs(ratio) * torqueShare / radius * dt;
    } else {
      force = input.throttle * parts.maxTorque * torqueShare / radius;
      if (std::fabs(input.throttle) < 1e-3f) stopping += grip;
    }
    // Bullet brakes a wheel only while its engine force is 0.
    if (stopping > 0 && std::fabs(force) < 1e-6f) force = 0;
    drives[i] = {force, force == 0 ? std::fmin(stopping, grip) : 0.0f, w.steeringAngle};
    if (i < parts.suspensionDamping.size() && i < parts.suspensionStrengths.size() && parts.suspensionStrengths[i] > 0) {
      dampingShare = std::clamp(parts.suspensionDamping[i] / parts.suspensionStrengths[i], 0.0f, 2.0f);
    }
  }
  world->native->DriveVehicle(*this, drives, dampingShare);
  // The air holds the chassis back along its motion and presses it down
  // (a lift coefficient below 0), and its own gravity presses it too.
  const Vector4 v = chassis->GetLinearVelocity();
  const float v2 = Dot3(v, v);
  if (v2 > 0 && parts.airDensity > 0 && parts.frontalArea > 0) {
    const float pressure = 0.5f * parts.airDensity * parts.frontalArea * v2;
    const Vector4 chassisUp = Rotate(pose.rotation, data.axes[1]);
    chassis->ApplyLinearImpulse(v * (-pressure * parts.dragCoefficient / std::sqrt(v2) * dt) +
                                chassisUp * (pressure * parts.liftCoefficient * dt));
  }
  if (Dot3(parts.extraGravity, parts.extraGravity) > 0) chassis->ApplyLinearImpulse(parts.extraGravity * (mass * dt));
  // The velocity damper: the chassis's spin dies out, faster past the
  // spin it calls fast (a crash's tumble).
  const Vector4 spin = chassis->GetAngularVelocity();
  const float spinRate = Length3(spin);
  const float damping = parts.spinDamping + (parts.fastSpin > 0 && spinRate > parts.fastSpin ? parts.fastSpinDamping : 0.0f);
  if (damping > 0 && spinRate > 0) chassis->SetAngularVelocity(spin * (1.0f / (1.0f + damping * dt)));
}

void Vehicle::FollowWheels(float dt) {
  const size_t n = wheelStates.size();
  if (chassis == nullptr || chassis->motionType != MotionDynamic || world == nullptr || n == 0) return;
  // What the wheels met in the step.
  std::vector<WheelSeen> seen;
  const bool simulated = world->native->ReadVehicle(*this, &seen);
  for (size_t i = 0; i < n; ++i) {
    VehicleWheelState& w = wheelStates[i];
    const float radius = i < data.wheels.size() && data.wheels[i].radius > 0 ? data.wheels[i].radius : 0.4f;
    const bool contact = simulated && i < seen.size() && seen[i].contact;
    // On the ground the wheel rolls with it; in the air it hangs at full
    // travel and the engine spins it.
    w.suspensionLength = contact ? std::clamp(seen[i].suspensionLength, 0.0f, VehicleSuspensionTravel) : VehicleSuspensionTravel;
    const float spin = simulated && i < seen.size() ? seen[i].spin : w.simulatedSpin;
    w.spinAngle += contact ? spin - w.simulatedSpin : input.throttle * dt / radius;
    w.simulatedSpin = spin;
    w.load = contact ? seen[i].load : 0.0f;
    w.onGround = contact;
  }
}

float VehicleTransmission::ComputeValue(float topSpeed, float topRpm, float wheelRadius, float gearRatio) {
  const float wheelTurn = topSpeed / wheelRadius * gearRatio;  // rad/s at the gears' input per rpm
  if (!(wheelTurn > 0) || !(topRpm > 0) || !std::isfinite(wheelTurn)) return 0;
  return topRpm * (2.0f * 3.14159265f / 60.0f) / wheelTurn;
}

Body* World::GetFixedBody() {
  if (fixedBody == nullptr) {
    BodyDesc desc;
    desc.motionType = MotionFixed;
    fixedBody = new Body(desc);
    fixedBody->world_ = this;
    native->Add(*fixedBody);
    fixedBody->world_ = nullptr;
  }
  return fixedBody;
}

void ConeTwistData::SetFromWorldFrames(const Transform& a, const Transform& b, const Vector4& pivot,
                                       const Vector4& twistAxis, const Vector4& planeAxis) {
  // The joint's frame: x along the twist axis, y along the plane axis made
  // square to it, at the pivot; seen from each body.
  const Vector4 x = Normalize3(twistAxis);
  Vector4 y = planeAxis - x * Dot3(planeAxis, x);
  if (Dot3(y, y) < 1e-12f) y = std::fabs(x.y) < 0.9f ? Vector4{0, 1, 0, 0} - x * x.y : Vector4{1, 0, 0, 0} - x * x.x;
  y = Normalize3(y);
  const Vector4 z = Cross3(x, y);
  const btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
  btQuaternion turn;
  basis.getRotation(turn);
  const btTransform joint(turn, ToBt(pivot));
  auto local = [&](const Transform& body) {
    const btTransform t = ToBt(body).inverse() * joint;
    Transform out;
    out.rotation = FromBt(t.getRotation());
    out.position = FromBt(t.getOrigin());
    return out;
  };
  frameA = local(a);
  frameB = local(b);
}

Constraint::Constraint(Body* a, Body* b, const ConeTwistData& d) : bodyA(a), bodyB(b), data(d) {
  for (Body* body : {a, b}) {
    if (body != nullptr) body->constraints.push_back(this);
  }
}

Constraint::~Constraint() {
  for (Body* body : {bodyA, bodyB}) {
    if (body == nullptr) continue;
    auto it = std::find(body->constraints.begin(), body->constraints.end(), this);
    if (it != body->constraints.end()) body->constraints.erase(it);
  }
}

void World::RemoveBody(Body* body) {
  WorldChangeScope change(*this);
  auto it = std::find(bodies.begin(), bodies.end(), body);
  if (it == bodies.end()) return;
  for (size_t i = constraints.size(); i-- > 0;) {
    if (constraints[i]->bodyA == body || constraints[i]->bodyB == body) RemoveConstraint(constraints[i]);
  }
  bodies.erase(it);
  native->Remove(*body);
  nearbyStale = true;
  // The tree or list that holds it must not keep it.
  broadPhase->Forget(*body);
  touching.erase(std::remove_if(touching.begin(), touching.end(),
                                [body](const auto& p) { return p.first == body || p.second == body; }),
                 touching.end());
  body->world_ = nullptr;
  body->RemoveReference();
}

void World::SetStepWorkers(::engine::ThreadPool* workers, int32_t fromBodies) {
  native->workers.SetPool(workers);
  stepWorkersFrom = fromBodies;
}

void World::SetStepThreadEnter(void (*enter)()) { native->workers.SetThreadEnter(enter); }

void World::SetCollisionFilter(FilterList* list) {
  if (list != nullptr) list->AddReference();
  if (filters != nullptr) filters->RemoveReference();
  filters = list;
  // Bullet's broad phase asks the filter when a pair begins: every pair is
  // asked again.
  for (Body* body : bodies) native->Rebuild(*body);
}

void World::UpdateCollisionFilter(Body* body) {
  if (body != nullptr && body->world_ == this) native->Rebuild(*body);
  touching.erase(std::remove_if(touching.begin(), touching.end(),
                                [body](const auto& p) { return p.first == body || p.second == body; }),
                 touching.end());
}

void World::AddListener(WorldListener* listener) {
  if (listener == nullptr) return;
  listener->AddReference();
  listeners.push_back(listener);
}

void World::GetExtents(Vector4* min, Vector4* max) const {
  *min = desc.boundsMin;
  *max = desc.boundsMax;
}

bool World::Allows(const Body& a, const Body& b) const {
  if (a.collisionsOff != 0 || b.collisionsOff != 0) return false;
  return filters == nullptr || filters->Allows(a, b);
}

void World::BoundsChanged(Body* body) {
  if (body == nullptr || body->world_ != this) return;
  WorldChangeScope change(*this);
  broadPhase->Moved(*body);
}

void World::FindNearby(float dt, float margin) {
  // A body whose motion type changed since its tree was built goes to the
  // other tree; the moving tree is built afresh (its leaves were refitted
  // as the bodies moved).
  float reachAll = 0;  // the largest motion of any moving body over dt
  int32_t index = 0;
  for (Body* body : bodies) {
    body->nearby_.clear();
    body->stepIndex_ = index++;
    body->nearbyValid_ = true;
    const int side = BroadPhase::Side(*body);
    const uint8_t kind = body->treeKind_;
    if ((kind == BroadPhase::FixedTree && side != 0) || (kind == BroadPhase::MovingTree && side != 1))
      broadPhase->stale[0].store(true), broadPhase->stale[1].store(true);
    if (side == 1) {
      broadPhase->stale[1].store(true);
      reachAll = std::max(reachAll, MotionReach(*body, dt));
    }
  }
  nearbyStale = false;
  broadPhase->Ready(*this);
  // Each moving body looks for what its grown box meets; the pair counts
  // when both boxes, each grown by the margin and its own motion, meet.
  auto grown = [&](const Body& b, Vector4* lo, Vector4* hi) {
    const float g = margin + (b.motionType == MotionFixed ? 0.0f : MotionReach(b, dt));
    *lo = b.boundsLo_ - Vector4{g, g, g, 0};
    *hi = b.boundsHi_ + Vector4{g, g, g, 0};
  };
  std::vector<Body*> filled;
  for (Body* a : bodies) {
    if (BroadPhase::Side(*a) == 0 || a->treeKind_ == BroadPhase::None) continue;
    Vector4 alo, ahi;
    grown(*a, &alo, &ahi);
    const float g = margin + reachAll;
    const Aabb query{{alo.x - g, alo.y - g, alo.z - g}, {ahi.x + g, ahi.y + g, ahi.z + g}};
    broadPhase->Overlapping(query, [&](Body* b) {
      if (b == a || b->treeKind_ == BroadPhase::None) return;
      // A pair of moving bodies is found from both: kept from the earlier.
      if (BroadPhase::Side(*b) == 1 && b->stepIndex_ < a->stepIndex_) return;
      Vector4 blo, bhi;
      grown(*b, &blo, &bhi);
      if (ahi.x < blo.x || bhi.x < alo.x || ahi.y < blo.y || bhi.y < alo.y || ahi.z < blo.z || bhi.z < alo.z) return;
      if (a->nearby_.empty()) filled.push_back(a);
      if (b->nearby_.empty()) filled.push_back(b);
      a->nearby_.push_back(b);
      b->nearby_.push_back(a);
    });
  }
  // In the order the bodies were added, whatever order the trees gave.
  for (Body* body : filled) {
    std::sort(body->nearby_.begin(), body->nearby_.end(),
              [](const Body* x, const Body* y) { return x->stepIndex_ < y->stepIndex_; });
  }
}

void World::Step(float dt) {
  WorldChangeScope change(*this);
  steps++;
  lastStep = dt;
  if (!(dt > 0)) return;
  for (Vehicle* action : actions) action->Step(dt);
  // The bodies the program drives, found in one pass over the bodies.
  std::vector<Body*>& driven = native->drivenBodies;
  driven.clear();
  characterBodies = 0;
  for (Body* body : bodies) {
    if (body->motionType == MotionKeyframed || body->motionType == MotionCharacter) {
      driven.push_back(body);
      characterBodies += body->motionType == MotionCharacter ? 1 : 0;
    }
  }
  // Characters move among what is near them; without characters nobody
  // needs the lists (a query falls back to every body).
  if (characterBodies > 0) {
    FindNearby(dt, 0.1f);
  } else {
    nearbyStale = true;
    // The fixed bodies' tree is the level's: built in the step after they
    // come or go, not by the first query of a character that spawns later.
    broadPhase->ReadyFixed(*this);
  }
  // Keyframed and character bodies move as the program drives them; Bullet
  // takes their moves and simulates the dynamic ones.
  for (Body* body : driven) {
    if (body->motionType == MotionKeyframed) {
      // Integrate about the centre of mass, so that a body turning about
      // an off-origin centre moves its origin the right way.
      Transform t = body->GetTransform();
      const Vector4 com = body->GetWorldCenterOfMass() + body->linearVelocity_ * dt;
      const Vector4 w = body->angularVelocity_;
      const float angle = Length3(w) * dt;
      if (angle > 0) {
        const Quaternion turn = Quaternion::FromAxisAngle(Vector4ToFloat3(w), angle);
        t.rotation = Quaternion::Normalize(Quaternion::Multiply(turn, t.rotation));
      }
      t.position = com - Rotate(t.rotation, body->localCenterOfMass);
      body->transform_ = t;
    } else if (body->motionType == MotionCharacter) {
      static_cast<CharacterBody*>(body)->Integrate(*this, dt);
    } else {
      continue;
    }
    broadPhase->Moved(*body);
  }
  std::vector<TouchingPair> found;
  // The moving bodies' tree is built again by the first query that needs
  // it, rather than refitted body by body.
  if (native->Step(dt, &found)) broadPhase->stale[1].store(true);
  for (Vehicle* action : actions) action->FollowWheels(dt);
  // Contacts: begun, lasting and ended pairs, in the order the bodies
  // joined the world.
  const auto PairBefore = [](const std::pair<Body*, Body*>& x, const std::pair<Body*, Body*>& y) {
    if (x.first->addOrder_ != y.first->addOrder_) return x.first->addOrder_ < y.first->addOrder_;
    return x.second->addOrder_ < y.second->addOrder_;
  };
  std::vector<std::pair<Body*, Body*>> now;
  now.reserve(found.size());
  for (const TouchingPair& c : found) {
    const std::pair<Body*, Body*> pair(c.a, c.b);
    now.push_back(pair);
    if (c.a->contactListeners_.empty() && c.b->contactListeners_.empty()) continue;
    const bool fresh = !std::binary_search(touching.begin(), touching.end(), pair, PairBefore);
    ContactPointEvent event{&c.a->GetCollidable(), &c.b->GetCollidable(), c.point, c.normal, c.speed};
    ContactEvent process{{c.a, c.b}, {}, {}};
    for (Body* side : {c.a, c.b}) {
      // A copy: a listener may remove itself.
      std::vector<ContactListener*> ls = side->contactListeners_;
      for (ContactListener* l : ls) {
        if (l == nullptr) continue;
        if (fresh) l->ContactPointAdded(event);
        l->ContactProcess(process);
      }
    }
  }
  for (const auto& pair : touching) {
    // Only listeners hear of an end.
    if (pair.first->contactListeners_.empty() && pair.second->contactListeners_.empty()) continue;
    if (std::binary_search(now.begin(), now.end(), pair, PairBefore)) continue;
    for (Body* side : {pair.first, pair.second}) {
      std::vector<ContactListener*> ls = side->contactListeners_;
      for (ContactListener* l : ls) {
        if (l != nullptr) l->ContactRemoved();
      }
    }
  }
  touching = std::move(now);
}

void World::StepMultithreaded(JobQueue*, ThreadPool*, float dt) {
  threadedSteps++;
  Step(dt);
}

// ---------------------------------------------------------------------------
// Characters

CharacterBody::CharacterBody(const CharacterDesc& d)
    : Body([&d] {
        BodyDesc b;
        b.shape = d.shape;
        b.motionType = MotionCharacter;
        b.transform.position = d.position;
        b.transform.rotation = d.rotation;
        return b;
      }()),
      cdesc(d) {}

void CharacterBody::SetWantedVelocity(const Vector4& v, float) {
  if (std::string f = SpeedFault("wanted velocity", v); !f.empty()) return ReportRefusal("SetWantedVelocity", f);
  wanted_ = v;
}

int32_t CharacterBody::CheckSupport(float, std::vector<SupportContact>* contacts) const {
  Vector4 a, b;
  float r = 0;
  if (world_ == nullptr || !BodyAsSweptSphere(*this, &a, &b, &r)) return Unsupported;
  const Vector4 foot = Dot3(a, cdesc.up) <= Dot3(b, cdesc.up) ? a : b;
  float best = -2;
  auto touch = [&](Body* other, const Vector4& n, const Vector4& p, float depth) {
    if (contacts != nullptr) contacts->push_back({p, n, reach - depth, other});
    best = std::max(best, Dot3(n, cdesc.up));
  };
  const float probe = r + reach;
  for (Body* other : SupportCandidates(foot, probe)) {
    if (!world_->Allows(*this, *other) || other->GetShape() == nullptr) continue;
    // A level of triangles or of parts supports where any of them does.
    SpherePenetrationsOfParts(*other->GetShape(), other->GetTransform(), foot, probe,
                              [&](const Penetration& t) { touch(other, t.normal, t.point, t.depth); });
  }
  if (best >= std::cos(cdesc.maxSupportSlope)) return Supported;
  if (best >= std::cos(cdesc.maxSlideSlope)) return Sliding;
  return Unsupported;
}

void CharacterBody::GetSupportInfo(const std::vector<SupportContact>& contacts, SupportInfo* info) const {
  Vector4 sum;
  float gap = 1e30f;
  Vector4 velocity;
  bool any = false;
  // Walls beside the feet do not tilt the ground: when some contact can be
  // stood or slid on, only those shape it.
  const float steepest = std::cos(cdesc.maxSlideSlope);
  const bool footing = std::any_of(contacts.begin(), contacts.end(),
                                   [&](const SupportContact& c) { return Dot3(c.normal, cdesc.up) >= steepest; });
  for (const SupportContact& c : contacts) {
    if (Dot3(c.normal, cdesc.up) <= 0 || (footing && Dot3(c.normal, cdesc.up) < steepest)) continue;
    sum += c.normal;
    if (!any) velocity = c.other->GetLinearVelocity();
    gap = std::min(gap, c.distance);
    any = true;
  }
  if (!any) return;
  const float len = Length3(sum);
  info->normal = len > 1e-6f ? sum * (1.0f / len) : cdesc.up;
  info->velocity = velocity;
  info->distance = std::max(gap, 0.0f);
}

void CharacterBody::Integrate(World& world, float dt) {
  const int32_t substeps = 4;
  for (int32_t s = 0; s < substeps; ++s) {
    transform_.position += wanted_ * (dt / substeps);
    if (collisionsOff != 0) continue;
    // Out of everything the capsule overlaps; the motion into a surface is
    // lost, the rest slides along it.
    for (int32_t iteration = 0; iteration < 3; ++iteration) {
      Vector4 centres[5];
      float r = 0;
      const int32_t n = BodySpheres(*this, centres, &r);
      bool moved = false;
      // The capsule's lowest point: what it touches higher up than its
      // step height is a wall, which pushes it aside, never up.
      const Vector4 up = cdesc.up;
      float lowest = 1e30f;
      for (int32_t i = 0; i < n; ++i) lowest = std::min(lowest, Dot3(centres[i], up) - r);
      for (Body* other : nearby_) {
        if (!world.Allows(*this, *other)) continue;
        for (int32_t i = 0; i < n; ++i) {
          Vector4 normal, point;
          float depth;
          if (!SphereAgainstBody(*other, centres[i], r, &normal, &depth, &point)) continue;
          const float rise = Dot3(normal, up);
          if (cdesc.stepHeight > 0 && rise > 0 && Dot3(point, up) - lowest > cdesc.stepHeight) {
            const Vector4 aside = normal - up * rise;
            const float across = Length3(aside);
            if (across < 1e-4f) continue;
            normal = aside * (1.0f / across);
          }
          transform_.position += normal * depth;
          for (int32_t k = 0; k < n; ++k) centres[k] += normal * depth;
          moved = true;
        }
      }
      if (!moved) break;
    }
  }
  linearVelocity_ = wanted_;
}

// ---------------------------------------------------------------------------
// Queries

bool RayHit::GetNormal(Vector4* out) const {
  if (!hit || shape == nullptr || (shape->flags & (1u << 16)) == 0) return false;
  *out = normal;
  return true;
}

namespace {

// An oriented box: centre, half extents and its three unit axes.
struct OrientedBox {
  Vector4 centre;
  Vector4 half;
  Vector4 axes[3];
};

OrientedBox MakeOrientedBox(const Vector4& centre, const Vector4& half, const Quaternion& rotation) {
  OrientedBox box{centre, half, {}};
  box.axes[0] = Rotate(rotation, {1, 0, 0, 0});
  box.axes[1] = Rotate(rotation, {0, 1, 0, 0});
  box.axes[2] = Rotate(rotation, {0, 0, 1, 0});
  return box;
}

float HalfComponent(const Vector4& h, int i) { return i == 0 ? h.x : (i == 1 ? h.y : h.z); }

bool SphereTouchesBox(const OrientedBox& box, const Vector4& centre, float radius) {
  const Vector4 d = centre - box.centre;
  Vector4 closest = box.centre;
  for (int i = 0; i < 3; ++i) {
    const float h = HalfComponent(box.half, i);
    closest += box.axes[i] * std::clamp(Dot3(d, box.axes[i]), -h, h);
  }
  const Vector4 gap = centre - closest;
  return Dot3(gap, gap) <= radius * radius;
}

// Separating-axis test of two oriented boxes (face axes and edge crosses).
bool BoxesTouch(const OrientedBox& a, const OrientedBox& b) {
  Vector4 axes[15];
  int32_t count = 0;
  for (int i = 0; i < 3; ++i) axes[count++] = a.axes[i];
  for (int i = 0; i < 3; ++i) axes[count++] = b.axes[i];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Vector4& u = a.axes[i];
      const Vector4& v = b.axes[j];
      const Vector4 c{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0};
      if (Dot3(c, c) > 1e-8f) axes[count++] = c;
    }
  }
  const Vector4 d = b.centre - a.centre;
  for (int32_t k = 0; k < count; ++k) {
    const Vector4& axis = axes[k];
    float ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += HalfComponent(a.half, i) * std::fabs(Dot3(a.axes[i], axis));
      rb += HalfComponent(b.half, i) * std::fabs(Dot3(b.axes[i], axis));
    }
    if (std::fabs(Dot3(d, axis)) > ra + rb) return false;
  }
  return true;
}

bool BoxTouchesShape(const Shape& shape, const Transform& at, const OrientedBox& box) {
  switch (shape.type) {
    case ShapeType::Sphere:
      return SphereTouchesBox(box, at.position, static_cast<const SphereShape&>(shape).radius);
    case ShapeType::Capsule: {
      // Five spheres along the axis, as the contacts treat capsules.
      const auto& c = static_cast<const CapsuleShape&>(shape);
      const Vector4 a = at.position + Rotate(at.rotation, c.a), b = at.position + Rotate(at.rotation, c.b);
      for (int i = 0; i < 5; ++i) {
        if (SphereTouchesBox(box, a + (b - a) * (static_cast<float>(i) / 4.0f), c.radius)) return true;
      }
      return false;
    }
    case ShapeType::Box:
      return BoxesTouch(box, MakeOrientedBox(at.position, static_cast<const BoxShape&>(shape).halfExtents, at.rotation));
    case ShapeType::Combined:
      for (const auto& instance : static_cast<const CombinedShape&>(shape).instances) {
        Transform child;
        child.rotation = Quaternion::Multiply(at.rotation, instance.placement.rotation);
        child.position = at.position + Rotate(at.rotation, instance.placement.position);
        if (BoxTouchesShape(*instance.shape, child, box)) return true;
      }
      return false;
    case ShapeType::Plane: {
      const Vector4 n = Rotate(at.rotation, static_cast<const PlaneShape&>(shape).normal);
      float reach = 0;
      for (int i = 0; i < 3; ++i) reach += HalfComponent(box.half, i) * std::fabs(Dot3(box.axes[i], n));
      return Dot3(box.centre - at.position, n) <= reach;
    }
    case ShapeType::Mesh:
      // A surface has no inside to start in.
      return false;
  }
  return false;
}

bool Finite(const Vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool FiniteCast(const Vector4& from, const Vector4& to, float radius) {
  return Finite(from) && Finite(to) && std::isfinite(radius) && radius >= 0;
}

void AttachBody(RayHit* hit, Body* body, float length) {
  hit->body = body;
  hit->shape = body->GetShape();
  hit->bodyRef.Assign(body);
  hit->distance = hit->fraction * length;
}

// Entry of p(t) = from + d t into the sphere |p - c| = r, t in [0, 1]; a
// start inside gives nothing.
bool EnterSphere(const Vector4& from, const Vector4& d, const Vector4& c, float r, float* t) {
  const Vector4 m = from - c;
  const float cc = Dot3(m, m) - r * r;
  if (cc <= 0) return false;
  const float a = Dot3(d, d);
  const float b = Dot3(m, d);
  if (a < 1e-20f || b >= 0) return false;
  // Through the line's nearest point to the centre, which keeps grazing
  // casts as exact as head-on ones (b^2 - a c would cancel).
  const float length = std::sqrt(a);
  const Vector4 u = d * (1.0f / length);
  const float along = Dot3(m, u);
  const Vector4 nearest = m - u * along;
  const float half2 = r * r - Dot3(nearest, nearest);
  if (half2 < 0) return false;
  const float root = (-along - std::sqrt(half2)) / length;
  if (root < 0 || root > 1) return false;
  *t = root;
  return true;
}

// Entry of p(t) = from + d t, t in [0, 1], into the capsule of segment pq
// and radius r, with the normal there; a start inside gives nothing.
bool EnterCapsule(const Vector4& from, const Vector4& d, const Vector4& p, const Vector4& q, float r, float* t,
                  Vector4* normal) {
  const Vector4 start = ClosestPointOnSegment(from, p, q);
  if (Dot3(from - start, from - start) <= r * r) return false;
  const Vector4 axis = q - p;
  const float length2 = Dot3(axis, axis);
  float best = 2.0f;
  float hit = 0;
  // The side: the infinite cylinder, where its axial point lies on pq.
  if (length2 > 1e-12f) {
    const Vector4 m = from - p;
    const Vector4 dp = d - axis * (Dot3(d, axis) / length2);
    const Vector4 mp = m - axis * (Dot3(m, axis) / length2);
    const float a = Dot3(dp, dp), b = Dot3(mp, dp), c = Dot3(mp, mp) - r * r;
    const float disc = b * b - a * c;
    if (a > 1e-20f && disc >= 0 && b < 0) {
      const float root = (-b - std::sqrt(disc)) / a;
      const float along = Dot3(m + d * root, axis);
      if (root >= 0 && root <= 1 && along >= 0 && along <= length2) best = root;
    }
  }
  // The ends.
  for (const Vector4& end : {p, q}) {
    if (EnterSphere(from, d, end, r, &hit) && hit < best) best = hit;
  }
  if (best > 1.0f) return false;
  *t = best;
  const Vector4 centre = from + d * best;
  *normal = Normalize3(centre - ClosestPointOnSegment(centre, p, q));
  return true;
}

// Slab entry into the box [-h, h] (local frame); the entry face's axis and
// sign. A start inside gives nothing.
bool EnterBox(const Vector4& from, const Vector4& d, const Vector4& h, float* t, int* axis, float* sign) {
  float enter = 0, leave = 1;
  int enterAxis = -1;
  float enterSign = 0;
  const float* o = &from.x;
  const float* dir = &d.x;
  const float* half = &h.x;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(dir[i]) < 1e-20f) {
      if (o[i] < -half[i] || o[i] > half[i]) return false;
      continue;
    }
    float t0 = (-half[i] - o[i]) / dir[i];
    float t1 = (half[i] - o[i]) / dir[i];
    float s = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    if (t0 > enter) {
      enter = t0;
      enterAxis = i;
      enterSign = s;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  if (enterAxis < 0) return false;  // starts inside
  *t = enter;
  *axis = enterAxis;
  *sign = enterSign;
  return true;
}

// Where a segment that starts inside the box (half extents h, in its frame)
// leaves it within its length: the exit's parameter, axis and side.
bool LeaveBox(const Vector4& from, const Vector4& d, const Vector4& h, float* t, int* axis, float* sign) {
  const float* o = &from.x;
  const float* dir = &d.x;
  const float* half = &h.x;
  float leave = 2.0f;
  for (int i = 0; i < 3; ++i) {
    if (o[i] < -half[i] || o[i] > half[i]) return false;
    if (std::fabs(dir[i]) < 1e-20f) continue;
    const float ti = ((dir[i] > 0 ? half[i] : -half[i]) - o[i]) / dir[i];
    if (ti < leave) {
      leave = ti;
      *axis = i;
      *sign = dir[i] > 0 ? 1.0f : -1.0f;
    }
  }
  if (leave > 1.0f) return false;
  *t = leave;
  return true;
}

// Entry of a sphere of radius r moving by from + d t into the box [-h, h]
// (its frame): the box grown by r with rounded edges and corners, the
// union of three face slabs and twelve edge capsules. A start within r of
// the box gives nothing.
bool EnterRoundedBox(const Vector4& from, const Vector4& d, const Vector4& h, float r, float* t, Vector4* normal) {
  const Vector4 inner{std::clamp(from.x, -h.x, h.x), std::clamp(from.y, -h.y, h.y), std::clamp(from.z, -h.z, h.z), 0};
  if (Dot3(from - inner, from - inner) <= r * r) return false;
  float best = 2.0f;
  for (int axis = 0; axis < 3; ++axis) {
    Vector4 slab = h;
    (&slab.x)[axis] += r;
    float hit = 0, sign = 0;
    int face = 0;
    if (EnterBox(from, d, slab, &hit, &face, &sign) && hit < best) {
      best = hit;
      *normal = Vector4{};
      (&normal->x)[face] = sign;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int corner = 0; corner < 4; ++corner) {
      Vector4 p{}, q{};
      (&p.x)[axis] = -(&h.x)[axis];
      (&q.x)[axis] = (&h.x)[axis];
      (&p.x)[u] = (&q.x)[u] = (corner & 1) ? (&h.x)[u] : -(&h.x)[u];
      (&p.x)[v] = (&q.x)[v] = (corner & 2) ? (&h.x)[v] : -(&h.x)[v];
      float hit = 0;
      Vector4 n;
      if (EnterCapsule(from, d, p, q, r, &hit, &n) && hit < best) {
        best = hit;
        *normal = n;
      }
    }
  }
  if (best > 1.0f) return false;
  *t = best;
  return true;
}

// The first triangle of a mesh (its frame) that a ray, or a sphere of
// radius r, meets along from + d t: the triangles come from the mesh's
// cast tree along the cast, nearer boxes first, each met exactly (both
// faces; a sphere that starts touching a triangle passes it); what lies
// behind the nearest hit so far is not tried. The normal faces the cast's
// start.
bool EnterMesh(const MeshShape& mesh, const Vector4& from, const Vector4& d, float r, float* t, Vector4* normal) {
  const MeshParts* parts = CastParts(mesh);
  if (parts == nullptr) return false;
  struct Meet {
    void Triangle(const Vector4& a, const Vector4& b, const Vector4& cc) {
      if (r <= 0) {
        // A ray: the entry through the triangle's barycentric coordinates
        // (no root taken unless it is the nearest so far).
        const Vector4 e1 = b - a, e2 = cc - a;
        const Vector4 p = Cross3(d, e2);
        const float det = Dot3(e1, p);
        if (std::fabs(det) < 1e-20f) return;
        const float inv = 1.0f / det;
        const Vector4 s = from - a;
        const float u = Dot3(s, p) * inv;
        if (u < 0 || u > 1) return;
        const Vector4 q = Cross3(s, e1);
        const float v = Dot3(d, q) * inv;
        if (v < 0 || u + v > 1) return;
        const float at = Dot3(e2, q) * inv;
        if (!(at >= 0 && at < best)) return;
        best = at;
        const Vector4 n = Normalize3(Cross3(e1, e2));
        normal = Dot3(n, d) > 0 ? -n : n;
        return;
      }
      Vector4 n = Cross3(b - a, cc - a);
      const float area = Length3(n);
      if (area < 1e-20f) return;
      n = n * (1.0f / area);
      const Vector4 wound = n;  // the corners run counter-clockwise about it
      if (r > 0) {
        const Vector4 near = ClosestOnTriangle(from, a, b, cc);
        if (Dot3(from - near, from - near) <= r * r) return;
      }
      float side = Dot3(from - a, n);
      if (side < 0) {
        n = -n;
        side = -side;
      }
      const float approach = Dot3(d, n);
      if (approach < 0) {
        // The face: where the sphere's surface reaches the plane.
        const float at = (side - r) / -approach;
        if (at >= 0 && at < best) {
          const Vector4 touch = from + d * at - n * r;
          const Vector4 e0 = Cross3(b - a, touch - a), e1 = Cross3(cc - b, touch - b), e2 = Cross3(a - cc, touch - cc);
          if (Dot3(e0, wound) >= 0 && Dot3(e1, wound) >= 0 && Dot3(e2, wound) >= 0) {
            best = at;
            normal = n;
            return;
          }
        }
      }
      // The edges and corners.
      const Vector4 corners[3] = {a, b, cc};
      for (int k = 0; k < 3; ++k) {
        float at = 0;
        Vector4 en;
        if (EnterCapsule(from, d, corners[k], corners[(k + 1) % 3], r, &at, &en) && at < best) {
          best = at;
          normal = en;
        }
      }
    }
    Vector4 from, d;
    float r = 0;
    float best = 2.0f;
    Vector4 normal;
  } callback;
  callback.from = from;
  callback.d = d;
  callback.r = r;
  const float o[3] = {from.x, from.y, from.z};
  const float along[3] = {d.x, d.y, d.z};
  float limit = 1.0f;
  // A box grown by the radius along each axis holds every centre within
  // the radius of its triangle.
  const float* corners = parts->corners.data();
  parts->casts.AlongSegment(o, along, std::fmax(r, 0.0f), &limit, [&](int32_t i) {
    const float* c = corners + static_cast<size_t>(i) * 9;
    callback.Triangle({c[0], c[1], c[2], 0}, {c[3], c[4], c[5], 0}, {c[6], c[7], c[8], 0});
    // Neither is ever NaN: a plain compare, not a call into the maths
    // library for every triangle tried.
    limit = callback.best < limit ? callback.best : limit;
  }, [corners](int32_t i) {
#if defined(__GNUC__)
    // A triangle's nine floats may span two lines.
    const float* c = corners + static_cast<size_t>(i) * 9;
    __builtin_prefetch(c);
    __builtin_prefetch(c + 8);
#else
    (void)corners;
    (void)i;
#endif
  });
  if (callback.best > 1.0f) return false;
  *t = callback.best;
  *normal = callback.normal;
  return true;
}

}  // namespace

bool QueryWorld::CastAgainstShape(const Shape& shape, const Transform& pose, const Vector4& from, const Vector4& to,
                                  float radius, RayHit* hit) {
  const Vector4 d = to - from;
  float t = 0;
  switch (shape.type) {
    case ShapeType::Sphere: {
      const float r = static_cast<const SphereShape&>(shape).radius;
      if (!EnterSphere(from, d, pose.position, r + radius, &t)) return false;
      const Vector4 centre = from + d * t;
      const Vector4 n = Normalize3(centre - pose.position);
      hit->normal = n;
      hit->position = pose.position + n * r;
      break;
    }
    case ShapeType::Box: {
      const Vector4 h = static_cast<const BoxShape&>(shape).halfExtents;
      const Vector4 localFrom = Unrotate(pose.rotation, from - pose.position);
      const Vector4 localDir = Unrotate(pose.rotation, d);
      Vector4 local{};
      if (radius > 0) {
        if (!EnterRoundedBox(localFrom, localDir, h, radius, &t, &local)) return false;
      } else {
        int axis = 0;
        float sign = 0;
        if (!EnterBox(localFrom, localDir, h, &t, &axis, &sign) &&
            ((shape.flags & ShapeHollow) == 0 || !LeaveBox(localFrom, localDir, h, &t, &axis, &sign)))
          return false;
        (&local.x)[axis] = sign;
      }
      const Vector4 n = Rotate(pose.rotation, local);
      hit->normal = n;
      hit->position = from + d * t - n * radius;
      break;
    }
    case ShapeType::Mesh: {
      // Level meshes are mostly placed unturned: their casts skip the turns.
      const bool turned = pose.rotation.x != 0 || pose.rotation.y != 0 || pose.rotation.z != 0;
      Vector4 local;
      if (!EnterMesh(static_cast<const MeshShape&>(shape), turned ? Unrotate(pose.rotation, from - pose.position) : from - pose.position,
                     turned ? Unrotate(pose.rotation, d) : d, radius, &t, &local))
        return false;
      const Vector4 n = turned ? Rotate(pose.rotation, local) : local;
      hit->normal = n;
      hit->position = from + d * t - n * radius;
      break;
    }
    case ShapeType::Plane: {
      const Vector4 n = Rotate(pose.rotation, static_cast<const PlaneShape&>(shape).normal);
      const float start = Dot3(from - pose.position, n) - radius;
      const float end = Dot3(to - pose.position, n) - radius;
      if (start <= 0 || end > 0) return false;
      t = start / (start - end);
      hit->normal = n;
      hit->position = from + d * t - n * radius;
      break;
    }
    case ShapeType::Combined: {
      bool any = false;
      for (const auto& instance : static_cast<const CombinedShape&>(shape).instances) {
        Transform child;
        child.rotation = Quaternion::Multiply(pose.rotation, instance.placement.rotation);
        child.position = pose.position + Rotate(pose.rotation, instance.placement.position);
        RayHit h;
        if (CastAgainstShape(*instance.shape, child, from, to, radius, &h) && (!any || h.fraction < t)) {
          t = h.fraction;
          hit->normal = h.normal;
          hit->position = h.position;
          any = true;
        }
      }
      if (!any) return false;
      break;
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      const Vector4 p = pose.position + Rotate(pose.rotation, c.a), q = pose.position + Rotate(pose.rotation, c.b);
      Vector4 n;
      if (!EnterCapsule(from, d, p, q, c.radius + radius, &t, &n)) return false;
      hit->normal = n;
      hit->position = from + d * t - n * radius;
      break;
    }
  }
  hit->hit = true;
  hit->fraction = t;
  hit->centre = from + d * t;
  hit->shape = const_cast<Shape*>(&shape);
  return true;
}

bool QueryWorld::CastWithRadius(const Vector4& from, const Vector4& to, float radius, const QueryFilter& filter,
                                RayHit* hit) const {
  *hit = RayHit{};
  if (world == nullptr || !FiniteCast(from, to, radius)) return false;
  WorldReadScope read(*world);
  const float length = Length3(to - from);
  const bool collect = (filter.flags & QueryCollectAll) != 0;
  const bool blockingOnly = collect || (filter.flags & QueryBlockingHit) != 0;
  RayHit best;
  std::vector<RayHit> touches;
  BroadPhase& broad = *world->broadPhase;
  broad.Ready(*world);
  // Only bodies whose box the cast meets before the blocking hit so far.
  // A box grown by the radius along its own axes reaches at most sqrt(3)
  // times the radius out along the world's.
  float limit = 1.0f;
  broad.AlongSegment(from, to, radius * 1.7320508f, &limit, [&](Body* body) {
    if (body->GetShape() == nullptr || !filter.AcceptsBody(*body)) return;
    RayHit h;
    if (!CastAgainstShape(*body->GetShape(), body->GetTransform(), from, to, radius, &h)) return;
    if (blockingOnly && body->touchOnly != 0) {
      if (!collect) return;
      AttachBody(&h, body, length);
      touches.push_back(std::move(h));
    } else if (!best.hit || h.fraction < best.fraction ||
               (h.fraction == best.fraction && BroadPhase::Earlier(*body, *best.body))) {
      // Equal hits go to the body that joined the world first.
      AttachBody(&h, body, length);
      best = std::move(h);
      limit = best.fraction;
    }
  });
  if (!collect) {
    *hit = std::move(best);
    return hit->hit;
  }
  // Pass-through hits in front of the blocking one, up to the limit, in
  // the order the bodies joined the world.
  std::sort(touches.begin(), touches.end(),
            [](const RayHit& a, const RayHit& b) { return BroadPhase::Earlier(*a.body, *b.body); });
  int32_t given = 0;
  for (const RayHit& h : touches) {
    if (given >= filter.hitLimit) break;
    if (best.hit && h.fraction > best.fraction) continue;
    filter.CollectHit(h);
    ++given;
  }
  return given > 0;
}

namespace {

// The shortest gap between the convex `cast` posed at `pose` and a convex
// piece posed at `at`, with the normal from the piece towards the cast;
// false when GJK gives no answer.
bool ConvexGap(const btConvexShape& cast, const btTransform& pose, const btConvexShape& piece, const btTransform& at,
               btScalar* gap, btVector3* normal) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver depth;
  btGjkPairDetector gjk(&cast, &piece, &simplex, &depth);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = pose;
  input.m_transformB = at;
  btPointCollector out;
  gjk.getClosestPoints(input, out, nullptr);
  if (!out.m_hasResult) return false;
  *gap = out.m_distance;
  *normal = out.m_normalOnBInWorld;
  return true;
}

// One round of conservative advancement over the pieces of a shape: a
// piece the cast closes on lies beyond the plane through its nearest point,
// so the cast may move on until it meets the nearest such plane.
struct Advance {
  btVector3 move;                   // the whole sweep
  btScalar step = BT_LARGE_FLOAT;   // how much of the sweep is safe to move on
  btScalar gap = BT_LARGE_FLOAT;    // the smallest gap of a piece closed on
  btVector3 normal{0, 1, 0};        // that piece's, towards the cast
  bool failed = false;
  void Piece(btScalar g, const btVector3& n) {
    const btScalar closing = -move.dot(n);
    if (!(closing > btScalar(1e-9))) return;
    if (g < gap) {
      gap = g;
      normal = n;
    }
    step = std::min(step, std::max(g, btScalar(0)) / closing);
  }
  void Convex(const btConvexShape& cast, const btTransform& pose, const btConvexShape& piece, const btTransform& at) {
    btScalar g;
    btVector3 n;
    if (ConvexGap(cast, pose, piece, at, &g, &n)) {
      Piece(g, n);
    } else {
      failed = true;
    }
  }
};

// The exact pieces of a shape posed at `at` (bare boxes and triangles):
// of a mesh the triangles within `reach` of the cast's box.
void AdvanceOver(const btConvexShape& cast, const btTransform& pose, const Shape& shape, const btTransform& at,
                 btScalar reach, Advance* a) {
  switch (shape.type) {
    case ShapeType::Sphere: {
      btSphereShape sphere(static_cast<const SphereShape&>(shape).radius);
      a->Convex(cast, pose, sphere, at);
      break;
    }
    case ShapeType::Box: {
      btBoxShape box(ToBt(static_cast<const BoxShape&>(shape).halfExtents));
      box.setMargin(0);
      a->Convex(cast, pose, box, at);
      break;
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      const btVector3 centres[2] = {ToBt(c.a), ToBt(c.b)};
      const btScalar radii[2] = {c.radius, c.radius};
      btMultiSphereShape capsule(centres, radii, 2);
      a->Convex(cast, pose, capsule, at);
      break;
    }
    case ShapeType::Combined:
      for (const CombinedShape::Instance& i : static_cast<const CombinedShape&>(shape).instances) {
        AdvanceOver(cast, pose, *i.shape, at * ToBt(i.placement), reach, a);
      }
      break;
    case ShapeType::Mesh: {
      btVector3 lo, hi;
      cast.getAabb(at.inverse() * pose, lo, hi);
      const btVector3 grow(reach, reach, reach);
      MeshTrianglesIn(static_cast<const MeshShape&>(shape), FromBt(lo - grow), FromBt(hi + grow), [&](const Vector4* t) {
        btTriangleShape triangle(ToBt(t[0]), ToBt(t[1]), ToBt(t[2]));
        triangle.setMargin(0);
        a->Convex(cast, pose, triangle, at);
      });
      break;
    }
    case ShapeType::Plane: {
      // The half-space below the plane through the body's origin.
      const btVector3 n = at.getBasis() * ToBt(static_cast<const PlaneShape&>(shape).normal);
      const btVector3 deepest = pose * cast.localGetSupportingVertex(pose.getBasis().transpose() * -n);
      a->Piece(n.dot(deepest - at.getOrigin()), n);
      break;
    }
  }
}

// Bullet's convex cast stops short of the surface (within its margins);
// from its fraction the cast advances over the body's exact pieces until
// the gap left is below 1e-5. Answers the fraction (above 1: the exact
// cast misses) and the surface's normal there; Bullet's fraction stands
// when the pieces cannot be measured.
float RefineFraction(const btConvexShape& exact, const btTransform& start, const btVector3& move, float fraction,
                     const Body& body, btVector3* normal) {
  const btScalar length = move.length();
  if (!(length > 0) || body.GetShape() == nullptr) return fraction;
  // Meshes are measured near the cast: no step takes it past what was
  // measured.
  const btScalar reach = 0.05f;
  const btTransform at = ToBt(body.GetTransform());
  btScalar t = fraction;
  // Rounded edges can carry Bullet's cast past the exact surface: then the
  // advance starts again from further back.
  btScalar back = reach;
  for (int round = 0; round < 40; ++round) {
    Advance a;
    a.move = move;
    AdvanceOver(exact, btTransform(start.getBasis(), start.getOrigin() + move * t), *body.GetShape(), at, reach, &a);
    if (a.failed || a.gap == BT_LARGE_FLOAT) return fraction;
    if (a.gap < btScalar(-1e-5)) {
      if (t <= 0) return fraction;
      t = std::max(btScalar(0), t - back / length);
      back *= 2;
      continue;
    }
    *normal = a.normal;
    if (a.gap < btScalar(1e-5)) return static_cast<float>(t);
    t += std::min(a.step, reach / length);
    if (t > 1) return 2.0f;
  }
  return fraction;
}

// Sweeps Bullet's convex `cast` posed at `from` to `to` (same turn) through
// the bodies whose boxes meet `swept` and that the filter accepts, each
// met by Bullet's convex cast: the first hit, ties to the body that joined
// first. Bodies the cast starts in (`startsInside`, or a hit at the very
// start) are passed by. The hit's position is the cast's origin at impact,
// its normal the surface's there.
template <class StartsInside>
bool SweepConvex(const World& world, const btConvexShape& cast, const btConvexShape& exact, const Transform& from,
                 const Vector4& to, const Aabb& swept, const QueryFilter& filter, StartsInside&& startsInside,
                 RayHit* out) {
  if (!std::isfinite(swept.lo[0] + swept.lo[1] + swept.lo[2] + swept.hi[0] + swept.hi[1] + swept.hi[2])) return false;
  std::vector<Body*> candidates;
  world.broadPhase->Ready(const_cast<World&>(world));
  world.broadPhase->Overlapping(swept, [&](Body* body) {
    if (body->GetShape() != nullptr && filter.AcceptsBody(*body)) candidates.push_back(body);
  });
  std::sort(candidates.begin(), candidates.end(), [](const Body* a, const Body* b) { return BroadPhase::Earlier(*a, *b); });
  const btTransform start = ToBt(from);
  const btTransform end(start.getBasis(), ToBt(to));
  float best = 2.0f;
  Body* hitBody = nullptr;
  Vector4 normal;
  for (Body* body : candidates) {
    btCollisionShape* target = NativeShape(*body->GetShape());
    btCollisionObject* object = NativeWorld::Object(*body);
    if (target == nullptr || object == nullptr || startsInside(*body)) continue;
    btCollisionWorld::ClosestConvexResultCallback result(start.getOrigin(), end.getOrigin());
    const btTransform pose = ToBt(body->GetTransform());
    if (body->GetShape()->type == ShapeType::Mesh) {
      // The mesh's skin is the simulation's: the sweep meets the bare
      // triangles near it, one by one.
      const btTransform toLocal = pose.inverse();
      btVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
      for (int corner = 0; corner < 8; ++corner) {
        const btVector3 p = toLocal * btVector3((corner & 1) ? swept.hi[0] : swept.lo[0],
                                                (corner & 2) ? swept.hi[1] : swept.lo[1],
                                                (corner & 4) ? swept.hi[2] : swept.lo[2]);
        lo.setMin(p);
        hi.setMax(p);
      }
      MeshTrianglesIn(static_cast<const MeshShape&>(*body->GetShape()), FromBt(lo), FromBt(hi), [&](const Vector4* t) {
        btTriangleShape triangle(ToBt(t[0]), ToBt(t[1]), ToBt(t[2]));
        triangle.setMargin(0);
        btCollisionWorld::objectQuerySingle(&cast, start, end, object, &triangle, pose, result, 0);
      });
    } else {
      btCollisionWorld::objectQuerySingle(&cast, start, end, object, target, pose, result, 0);
    }
    if (!result.hasHit() || !(result.m_closestHitFraction > 0.0f)) continue;
    btVector3 surface = result.m_hitNormalWorld;
    const float fraction =
        RefineFraction(exact, start, end.getOrigin() - start.getOrigin(), result.m_closestHitFraction, *body, &surface);
    if (!(fraction < best) || fraction > 1.0f) continue;
    best = fraction;
    hitBody = body;
    normal = FromBt(surface);
  }
  if (hitBody == nullptr) return false;
  *out = RayHit{};
  out->hit = true;
  out->fraction = best;
  out->centre = from.position + (to - from.position) * best;
  out->position = out->centre;
  out->normal = normal;
  AttachBody(out, hitBody, Length3(to - from.position));
  return true;
}

}  // namespace

bool QueryWorld::SweepBox(const Vector4& from, const Vector4& to, const Vector4& halfExtents,
                          const Quaternion& rotation, const QueryFilter& filter, std::vector<RayHit>* hits) const {
  if (world == nullptr || hits == nullptr || !Finite(from) || !Finite(to) || !Finite(halfExtents)) return false;
  WorldReadScope read(*world);
  const OrientedBox atStart = MakeOrientedBox(from, halfExtents, rotation);
  float reach[3];
  for (int i = 0; i < 3; ++i) {
    reach[i] = 1e-3f;
    for (int k = 0; k < 3; ++k) reach[i] += HalfComponent(halfExtents, k) * std::fabs((&atStart.axes[k].x)[i]);
  }
  const Aabb swept{{std::min(from.x, to.x) - reach[0], std::min(from.y, to.y) - reach[1], std::min(from.z, to.z) - reach[2]},
                   {std::max(from.x, to.x) + reach[0], std::max(from.y, to.y) + reach[1], std::max(from.z, to.z) + reach[2]}};
  btBoxShape box(ToBt(halfExtents));
  box.setMargin(std::clamp(std::min({halfExtents.x, halfExtents.y, halfExtents.z}) * 0.2f, 0.0005f, 0.04f));
  Transform start;
  start.rotation = rotation;
  start.position = from;
  RayHit hit;
  const auto startsInside = [&](const Body& body) {
    return BoxTouchesShape(*body.GetShape(), body.GetTransform(), atStart);
  };
  // Bullet's cast takes the box with rounded edges; the exact box ends it.
  btBoxShape exact(ToBt(halfExtents));
  exact.setMargin(0);
  if (!SweepConvex(*world, box, exact, start, to, swept, filter, startsInside, &hit)) return false;
  hits->push_back(std::move(hit));
  return true;
}

bool QueryWorld::CastSegment(const Vector4& from, const Vector4& to, const QueryFilter& filter, RayHit* hit) const {
  return CastWithRadius(from, to, 0.0f, filter, hit);
}

bool QueryWorld::CastRay(const Vector4& from, const Vector4& to, const QueryFilter& filter, RayHit* hit) const {
  return CastWithRadius(from, to, 0.0f, filter, hit);
}

bool QueryWorld::BodyBounds(const Body& body, Vector4* lo, Vector4* hi) {
  if (body.GetShape() == nullptr) return false;
  Bounds b;
  ShapeBounds(*body.GetShape(), body.GetTransform(), &b);
  *lo = b.lo;
  *hi = b.hi;
  return true;
}

int32_t QueryWorld::OverlapBox(const Vector4& lo, const Vector4& hi, const QueryFilter& filter, int32_t limit,
                               std::vector<Body*>* out) const {
  if (world == nullptr || out == nullptr) return 0;
  WorldReadScope read(*world);
  int32_t added = 0;
  for (Body* body : world->bodies) {
    if (added >= limit) break;
    if (body == nullptr || body->GetShape() == nullptr || !filter.AcceptsBody(*body)) continue;
    Bounds b;
    ShapeBounds(*body->GetShape(), body->GetTransform(), &b);
    if (b.lo.x > hi.x || b.hi.x < lo.x || b.lo.y > hi.y || b.hi.y < lo.y || b.lo.z > hi.z || b.hi.z < lo.z) continue;
    out->push_back(body);
    ++added;
  }
  return added;
}

int32_t QueryWorld::OverlapSphere(const Vector4& centre, float radius, const QueryFilter& filter, int32_t limit,
                                  std::vector<Body*>* out) const {
  if (world == nullptr || out == nullptr || !(radius >= 0.0f)) return 0;
  WorldReadScope read(*world);
  int32_t added = 0;
  const float r2 = radius * radius;
  for (Body* body : world->bodies) {
    if (added >= limit) break;
    if (body == nullptr || body->GetShape() == nullptr || !filter.AcceptsBody(*body)) continue;
    Bounds b;
    ShapeBounds(*body->GetShape(), body->GetTransform(), &b);
    // The bounds' point nearest the centre.
    const float dx = std::max(b.lo.x - centre.x, 0.0f) + std::max(centre.x - b.hi.x, 0.0f);
    const float dy = std::max(b.lo.y - centre.y, 0.0f) + std::max(centre.y - b.hi.y, 0.0f);
    const float dz = std::max(b.lo.z - centre.z, 0.0f) + std::max(centre.z - b.hi.z, 0.0f);
    if (dx * dx + dy * dy + dz * dz > r2) continue;
    out->push_back(body);
    ++added;
  }
  return added;
}

bool QueryWorld::NearestBody(const Vector4& point, float radius, int32_t nodeIndex, const QueryFilter& filter,
                             RayHit* hit) const {
  *hit = RayHit{};
  if (world == nullptr || !(radius >= 0.0f) || !Finite(point)) return false;
  WorldReadScope read(*world);
  Body* best = nullptr;
  Vector4 bestPoint;
  float bestSquared = radius * radius;
  for (Body* body : world->bodies) {
    if (body == nullptr || body->GetShape() == nullptr) continue;
    if (nodeIndex >= 0 && (body->sceneNode == nullptr || body->sceneNode->index != nodeIndex)) continue;
    if (!filter.AcceptsBody(*body)) continue;
    Bounds b;
    ShapeBounds(*body->GetShape(), body->GetTransform(), &b);
    const Vector4 nearest{std::clamp(point.x, b.lo.x, b.hi.x), std::clamp(point.y, b.lo.y, b.hi.y),
                          std::clamp(point.z, b.lo.z, b.hi.z), 0.0f};
    const Vector4 d = point - nearest;
    const float squared = Dot3(d, d);
    // Equal distances go to the body that joined the world first.
    if (squared > bestSquared || (best != nullptr && squared == bestSquared)) continue;
    best = body;
    bestPoint = nearest;
    bestSquared = squared;
  }
  if (best == nullptr) return false;
  hit->hit = true;
  hit->fraction = 0.0f;
  AttachBody(hit, best, 0.0f);
  hit->distance = std::sqrt(bestSquared);
  hit->position = bestPoint;
  hit->normal = hit->distance > 0.0f ? (point - bestPoint) * (1.0f / hit->distance) : Vector4{};
  return true;
}

Vector4 QueryWorld::BoundsCentre(const Body& body) {
  if (body.GetShape() == nullptr) return body.GetTransform().position;
  Bounds b;
  ShapeBounds(*body.GetShape(), body.GetTransform(), &b);
  if (!(b.hi.x - b.lo.x < 1e20f)) return body.GetTransform().position;
  return (b.lo + b.hi) * 0.5f;
}

// ---------------------------------------------------------------------------
// Filters and hits

LayerMaskBlock* LayerMaskBlock::Create() { return new (std::nothrow) LayerMaskBlock(); }

void LayerMaskBlock::Retain(LayerMaskBlock* block) {
  if (block != nullptr) __atomic_add_fetch(&block->count, 1, __ATOMIC_ACQ_REL);
}

void LayerMaskBlock::Release(LayerMaskBlock* block) {
  if (block != nullptr && __atomic_sub_fetch(&block->count, 1, __ATOMIC_ACQ_REL) < 1) delete block;
}

// Copies share the mask block and take counts on the ignored objects'
// blocks, as assignment does.
QueryFilter::QueryFilter(const QueryFilter& other) { *this = other; }

QueryFilter& QueryFilter::operator=(const QueryFilter& other) {
  if (this == &other) return *this;
  group = other.group;
  mask = other.mask;
  flags = other.flags;
  ignore = other.ignore;
  ShareLayerBlock(other.layerBlock);
  layerMask = other.layerMask;
  ignored.clear();
  ignored.reserve(other.ignored.size());
  ignored = other.ignored;
  hitLimit = other.hitLimit;
  return *this;
}

QueryFilter::~QueryFilter() { LayerMaskBlock::Release(layerBlock); }

void QueryFilter::ShareLayerBlock(LayerMaskBlock* block) {
  LayerMaskBlock::Retain(block);
  LayerMaskBlock::Release(layerBlock);
  layerBlock = block;
}

bool QueryFilter::MaskMeetsBody(const Body& body) const {
  const uint32_t layer = body.filterWord & 31u;
  const uint32_t named = mask & CollisionMaskBits;
  // Layer 0, the layer of bodies never given one, meets every mask as it
  // meets every layer.
  if (named == 0 || layer == 0 || layer >= 24 || ((named >> layer) & 1u) != 0) return true;
  // Flagged objects are seen by the queries that carry their flag.
  return (flags & body.queryFlags & ~QueryOptionBits) != 0;
}

bool QueryFilter::AcceptsBody(const Body& body) const {
  if (&body == ignore) return false;
  const uint32_t layer = body.filterWord & 31u;
  // The filter's system group passes by the bodies of that group, as
  // bodies of one group pass by each other.
  const uint32_t bodyGroup = body.filterWord >> 16;
  if (group > 0 && bodyGroup == static_cast<uint32_t>(group)) return false;
  if (!MaskMeetsBody(body)) return false;
  if (((layerMask >> layer) & 1u) == 0) return false;
  if (layerBlock != nullptr && ((layerBlock->mask >> layer) & 1u) == 0) return false;
  for (const engine::WeakRef& entry : ignored) {
    void* target = entry.Get();
    if (target != nullptr && (target == &body || target == body.userSlot || target == body.ownerObject)) return false;
  }
  return true;
}

SceneNode* Collider::NodeOfBody(const Body&) const { return node; }

Collider* RayHit::GetCollider() const {
  Body* b = GetBody();
  return b != nullptr ? b->collider : nullptr;
}

SceneNode* RayHit::GetSceneNode() const {
  Body* b = GetBody();
  return b != nullptr ? b->sceneNode : nullptr;
}

int32_t RayHit::GetSurfaceIndex() const {
  Body* b = hit ? GetBody() : nullptr;
  return b != nullptr ? b->surfaceIndex : -1;
}

bool SweepBody(const Body& body, const Vector4& direction, float distance, const QueryFilter& filter, RayHit* hit) {
  *hit = RayHit{};
  World* world = body.GetWorld();
  const Shape* shape = body.GetShape();
  if (world == nullptr || shape == nullptr || !Finite(direction) || !std::isfinite(distance)) return false;
  QueryFilter own(filter);
  own.ignore = &body;
  const QueryWorld query(world);
  const Vector4 from = body.GetTransform().position;
  const Vector4 to = from + direction * distance;
  switch (shape->type) {
    case ShapeType::Box: {
      std::vector<RayHit> hits;
      if (!query.SweepBox(from, to, static_cast<const BoxShape*>(shape)->halfExtents, body.GetTransform().rotation, own,
                          &hits))
        return false;
      *hit = hits.front();
      return true;
    }
    case ShapeType::Sphere:
      return query.CastWithRadius(from, to, static_cast<const SphereShape*>(shape)->radius, own, hit);
    case ShapeType::Capsule: {
      // The whole capsule, as the hull of its two end spheres.
      const auto* c = static_cast<const CapsuleShape*>(shape);
      const btVector3 centres[2] = {ToBt(c->a), ToBt(c->b)};
      const btScalar radii[2] = {c->radius, c->radius};
      btMultiSphereShape capsule(centres, radii, 2);
      Bounds b;
      ShapeBounds(*shape, body.GetTransform(), &b);
      const Vector4 move = to - from;
      const float pad = 1e-3f;
      const Aabb swept{{std::min(b.lo.x, b.lo.x + move.x) - pad, std::min(b.lo.y, b.lo.y + move.y) - pad,
                        std::min(b.lo.z, b.lo.z + move.z) - pad},
                       {std::max(b.hi.x, b.hi.x + move.x) + pad, std::max(b.hi.y, b.hi.y + move.y) + pad,
                        std::max(b.hi.z, b.hi.z + move.z) + pad}};
      WorldReadScope read(*world);
      return SweepConvex(*world, capsule, capsule, body.GetTransform(), to, swept, own, [](const Body&) { return false; },
                         hit);
    }
    default:
      return false;
  }
}

bool CastAgainstTransform(Vector4* origin, float size, const Vector4& direction, float distance, const Transform& pose,
                          Vector4* point) {
  if (!Finite(*origin) || !Finite(direction) || !std::isfinite(distance) || !std::isfinite(size)) return false;
  const BoxShape unit(Vector4{0.5f, 0.5f, 0.5f, 0});
  RayHit hit;
  if (!QueryWorld::CastAgainstShape(unit, pose, *origin, *origin + direction * distance, std::fmax(size, 0.0f), &hit))
    return false;
  *point = hit.position;
  return true;
}

// ---------------------------------------------------------------------------
// Filter registry and static bodies

namespace {

uintptr_t FilterKey(const char* name) {
  return reinterpret_cast<uintptr_t>(InternedString::FromText(TextRef(name != nullptr ? name : "")).CStr());
}

auto FindEntry(std::vector<CollisionFilterRegistry::Entry>& entries, uintptr_t key) {
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [](const CollisionFilterRegistry::Entry& e, uintptr_t k) { return e.key < k; });
}

Body* AddStaticBody(World* world, Shape* shape, const Float3& centre) {
  BodyDesc desc;
  desc.shape = shape;
  desc.motionType = MotionFixed;
  desc.transform.position = ToVector4(centre);
  auto* body = new Body(desc);
  shape->RemoveReference();
  if (world != nullptr) {
    world->AddBody(body, 0);
    body->RemoveReference();
  }
  return body;
}

}  // namespace

bool CollisionFilterRegistry::Add(const char* name, QueryFilterFactory factory) {
  const uintptr_t key = FilterKey(name);
  auto it = FindEntry(entries, key);
  if (it != entries.end() && it->key == key) return false;
  entries.insert(it, Entry{key, factory});
  return true;
}

bool CollisionFilterRegistry::Remove(const char* name) {
  const uintptr_t key = FilterKey(name);
  auto it = FindEntry(entries, key);
  if (it == entries.end() || it->key != key) return false;
  entries.erase(it);
  return true;
}

QueryFilterFactory CollisionFilterRegistry::Find(const char* name) const {
  const uintptr_t key = FilterKey(name);
  auto& list = const_cast<std::vector<Entry>&>(entries);
  auto it = FindEntry(list, key);
  return it != list.end() && it->key == key ? it->factory : nullptr;
}

QueryFilterFactory CollisionFilterRegistry::FindOrDefault(const char* name) const {
  QueryFilterFactory found = Find(name);
  return found != nullptr ? found : defaultFactory;
}

CollisionFilterRegistry& GetCollisionFilterRegistry() {
  static CollisionFilterRegistry registry;
  return registry;
}

Body* AddStaticBox(World* world, const Float3& centre, const Float3& halfExtents) {
  return AddStaticBody(world, new BoxShape({halfExtents.x, halfExtents.y, halfExtents.z, 0}), centre);
}

Body* AddStaticSphere(World* world, const Float3& centre, float radius) {
  return AddStaticBody(world, new SphereShape(radius), centre);
}

Body* AddStaticPlane(World* world, const Float3& point, const Float3& normal) {
  return AddStaticBody(world, new PlaneShape(Normalize3(ToVector4(normal))), point);
}

}  // namespace engine::phx
