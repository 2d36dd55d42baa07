// Worlds, contact finding, characters and queries of the physics engine.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "engine/string.h"
#include "platform/physics/body_tree.h"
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
  }
  if (p.depth > best->depth) *best = p;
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

struct PairContact {
  Vector4 normal;  // from first towards second
  Vector4 point;
  float depth;
};

bool FindContact(const Body& a, const Body& b, PairContact* out) {
  const Body* sphereBody = &a;
  const Body* other = &b;
  Vector4 centres[5];
  float radius = 0;
  int32_t n = BodySpheres(a, centres, &radius);
  bool swapped = false;
  if (n == 0) {
    n = BodySpheres(b, centres, &radius);
    if (n == 0) return false;  // box against box: not found by the stand-in
    sphereBody = &b;
    other = &a;
    swapped = true;
  }
  (void)sphereBody;
  Penetration best;
  if (other->GetShape() == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) SphereAgainstShape(*other->GetShape(), other->GetTransform(), centres[i], radius, &best);
  if (best.depth <= 0) return false;
  // best.normal points from `other` towards the sphere body.
  out->normal = swapped ? best.normal : -best.normal;
  out->point = best.point;
  out->depth = best.depth;
  return true;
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
    *bounded = std::isfinite(extent) && extent < 1e20f && b.lo.x <= b.hi.x;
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

World::World(const WorldDesc& d, int32_t v) : desc(d), version(v), broadPhase(new BroadPhase()) {}

World::~World() {
  while (!actions.empty()) RemoveAction(actions.back());
  while (!constraints.empty()) RemoveConstraint(constraints.back());
  if (fixedBody != nullptr) fixedBody->RemoveReference();
  delete broadPhase;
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
  for (CollisionFilter* f : (filters != nullptr ? filters->filters : std::vector<CollisionFilter*>{})) f->PrepareBody(*body);
  for (WorldListener* l : listeners) l->OnBodyAdded(*body);
}

void World::AddConstraint(Constraint* constraint) {
  if (constraint == nullptr || constraint->world != nullptr) return;
  constraint->AddReference();
  constraint->world = this;
  constraints.push_back(constraint);
}

void World::RemoveConstraint(Constraint* constraint) {
  if (constraint == nullptr || constraint->world != this) return;
  constraints.erase(std::find(constraints.begin(), constraints.end(), constraint));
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
  // The chassis runs along its forward axis at the speed the throttle
  // builds up (no tyre forces in the stand-in).
  speed += input.throttle * VehicleAcceleration * dt;
  if (chassis != nullptr && parts.maxTorque > 0) {
    const Vector4 forward = data.axes[2];
    const Vector4 v = chassis->GetLinearVelocity();
    chassis->SetLinearVelocity({forward.x * speed, v.y, forward.z * speed, 0});
  }
  const size_t n = wheelStates.size();
  for (size_t i = 0; i < n; ++i) {
    VehicleWheelState& w = wheelStates[i];
    const float radius = i < data.wheels.size() && data.wheels[i].radius > 0 ? data.wheels[i].radius : 1.0f;
    w.spinAngle += input.throttle * dt / radius;
    const bool steers = i < parts.steers.size() && parts.steers[i] != 0;
    w.steeringAngle = steers ? input.steering * parts.maxSteeringAngle : 0.0f;
  }
}

Body* World::GetFixedBody() {
  if (fixedBody == nullptr) {
    BodyDesc desc;
    desc.motionType = MotionFixed;
    fixedBody = new Body(desc);
  }
  return fixedBody;
}

void ConeTwistData::SetFromWorldFrames(const Transform& a, const Transform& b, const Vector4& pivot,
                                       const Vector4&, const Vector4&) {
  // The pivot in each body's frame (the axes are kept by the solver the
  // stand-in does not have).
  auto local = [&](const Transform& t) {
    Transform out;
    out.rotation = t.rotation;
    out.position = {pivot.x - t.position.x, pivot.y - t.position.y, pivot.z - t.position.z, 0};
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
  nearbyStale = true;
  // The tree or list that holds it must not keep it.
  broadPhase->Forget(*body);
  touching.erase(std::remove_if(touching.begin(), touching.end(),
                                [body](const auto& p) { return p.first == body || p.second == body; }),
                 touching.end());
  body->world_ = nullptr;
  body->RemoveReference();
}

void World::SetCollisionFilter(FilterList* list) {
  if (list != nullptr) list->AddReference();
  if (filters != nullptr) filters->RemoveReference();
  filters = list;
}

void World::UpdateCollisionFilter(Body* body) {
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
  FindNearby(dt, 0.1f);
  // Motion.
  for (Body* body : bodies) {
    Transform t = body->GetTransform();
    switch (body->motionType) {
      case MotionDynamic:
        if (!body->IsActive()) continue;
        body->linearVelocity_ += desc.gravity * dt;
        [[fallthrough]];
      case MotionKeyframed: {
        // Integrate about the centre of mass, so that a body turning about
        // an off-origin centre moves its origin the right way.
        const Vector4 com = body->GetWorldCenterOfMass() + body->linearVelocity_ * dt;
        const Vector4 w = body->angularVelocity_;
        const float angle = Length3(w) * dt;
        if (angle > 0) {
          const Quaternion turn = Quaternion::FromAxisAngle(Vector4ToFloat3(w), angle);
          t.rotation = Quaternion::Normalize(Quaternion::Multiply(turn, t.rotation));
        }
        t.position = com - Rotate(t.rotation, body->localCenterOfMass);
        body->transform_ = t;
        break;
      }
      case MotionCharacter:
        static_cast<CharacterBody*>(body)->Integrate(*this, dt);
        break;
      default:
        continue;
    }
    broadPhase->Moved(*body);
  }
  // Contacts.
  std::vector<std::pair<Body*, Body*>> now;
  for (Body* a : bodies) {
    for (Body* b : a->nearby_) {
      // Each pair once, in the order the bodies were added.
      if (b->stepIndex_ < a->stepIndex_) continue;
      if (a->motionType == MotionFixed && b->motionType == MotionFixed) continue;
      if (!Allows(*a, *b)) continue;
      PairContact c;
      if (!FindContact(*a, *b, &c)) continue;
      // Dynamic bodies are pushed apart and lose their closing speed.
      const bool da = a->motionType == MotionDynamic, db = b->motionType == MotionDynamic;
      const float closing = Dot3(a->linearVelocity_ - b->linearVelocity_, c.normal);
      if (da || db) {
        const float shareA = da && db ? 0.5f : (da ? 1.0f : 0.0f);
        const float shareB = da && db ? 0.5f : (db ? 1.0f : 0.0f);
        a->transform_.position -= c.normal * (c.depth * shareA);
        b->transform_.position += c.normal * (c.depth * shareB);
        if (da) broadPhase->Moved(*a);
        if (db) broadPhase->Moved(*b);
        if (closing > 0) {
          a->linearVelocity_ -= c.normal * (closing * shareA);
          b->linearVelocity_ += c.normal * (closing * shareB);
        }
      }
      now.emplace_back(a, b);
      const bool fresh = std::find(touching.begin(), touching.end(), std::make_pair(a, b)) == touching.end();
      ContactPointEvent event{&a->GetCollidable(), &b->GetCollidable(), c.point, c.normal, closing};
      ContactEvent process{{a, b}, {}, {}};
      for (Body* side : {a, b}) {
        // A copy: a listener may remove itself.
        std::vector<ContactListener*> ls = side->contactListeners_;
        for (ContactListener* l : ls) {
          if (l == nullptr) continue;
          if (fresh) l->ContactPointAdded(event);
          l->ContactProcess(process);
        }
      }
    }
  }
  for (const auto& pair : touching) {
    if (std::find(now.begin(), now.end(), pair) != now.end()) continue;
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

void CharacterBody::SetWantedVelocity(const Vector4& v, float) { wanted_ = v; }

int32_t CharacterBody::CheckSupport(float, std::vector<SupportContact>* contacts) const {
  Vector4 a, b;
  float r = 0;
  if (world_ == nullptr || !BodyAsSweptSphere(*this, &a, &b, &r)) return Unsupported;
  const Vector4 foot = Dot3(a, cdesc.up) <= Dot3(b, cdesc.up) ? a : b;
  float best = -2;
  for (Body* other : Candidates()) {
    if (!world_->Allows(*this, *other)) continue;
    Vector4 n, p;
    float depth;
    if (!SphereAgainstBody(*other, foot, r + reach, &n, &depth, &p)) continue;
    const float gap = reach - depth;
    if (contacts != nullptr) contacts->push_back({p, n, gap, other});
    best = std::max(best, Dot3(n, cdesc.up));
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
  for (const SupportContact& c : contacts) {
    if (Dot3(c.normal, cdesc.up) <= 0) continue;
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
      for (Body* other : nearby_) {
        if (!world.Allows(*this, *other)) continue;
        for (int32_t i = 0; i < n; ++i) {
          Vector4 normal;
          float depth;
          if (!SphereAgainstBody(*other, centres[i], r, &normal, &depth, nullptr)) continue;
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

// The first point along a cast where `overlaps` (t, which, normal, point)
// answers true: 64 samples, then bisection of the first interval that
// overlaps. A cast that overlaps at its start finds nothing.
template <class Overlaps>
bool FirstOverlap(Overlaps&& overlaps, float* fraction, Body** body, Vector4* normal, Vector4* point) {
  if (overlaps(0.0f, body, normal, point)) return false;
  const int32_t samples = 64;
  for (int32_t k = 1; k <= samples; ++k) {
    const float t1 = static_cast<float>(k) / samples;
    if (!overlaps(t1, body, normal, point)) continue;
    float lo = static_cast<float>(k - 1) / samples, hi = t1;
    for (int32_t i = 0; i < 16; ++i) {
      const float mid = 0.5f * (lo + hi);
      Body* b2 = nullptr;
      Vector4 n2, p2;
      if (overlaps(mid, &b2, &n2, &p2)) {
        hi = mid;
        *body = b2;
        *normal = n2;
        *point = p2;
      } else {
        lo = mid;
      }
    }
    *fraction = hi;
    return true;
  }
  return false;
}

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
  const float disc = b * b - a * cc;
  if (disc < 0) return false;
  const float root = (-b - std::sqrt(disc)) / a;
  if (root < 0 || root > 1) return false;
  *t = root;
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
      // The box grown by the radius (its rounded edges taken as square).
      Vector4 h = static_cast<const BoxShape&>(shape).halfExtents;
      h = {h.x + radius, h.y + radius, h.z + radius, 0};
      int axis = 0;
      float sign = 0;
      const Vector4 localFrom = Unrotate(pose.rotation, from - pose.position);
      const Vector4 localDir = Unrotate(pose.rotation, d);
      if (!EnterBox(localFrom, localDir, h, &t, &axis, &sign) &&
          ((shape.flags & ShapeHollow) == 0 || radius != 0.0f || !LeaveBox(localFrom, localDir, h, &t, &axis, &sign)))
        return false;
      Vector4 local{};
      (&local.x)[axis] = sign;
      const Vector4 n = Rotate(pose.rotation, local);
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
      // Sampled: the first sample that overlaps, refined by bisection.
      Body* unused = nullptr;
      Vector4 n, p;
      auto overlaps = [&](float at, Body**, Vector4* normal, Vector4* point) {
        Penetration pen;
        SphereAgainstShape(shape, pose, from + d * at, radius, &pen);
        *normal = pen.normal;
        *point = pen.point;
        return pen.depth > 0;
      };
      if (!FirstOverlap(overlaps, &t, &unused, &n, &p)) return false;
      hit->normal = n;
      hit->position = p;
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

bool QueryWorld::SweepBox(const Vector4& from, const Vector4& to, const Vector4& halfExtents,
                          const Quaternion& rotation, const QueryFilter& filter, std::vector<RayHit>* hits) const {
  if (world == nullptr || hits == nullptr) return false;
  WorldReadScope read(*world);
  // The bodies whose boxes the swept box's bounds meet, in the order they
  // joined the world (the first one touched wins, as without the trees).
  const OrientedBox atStart = MakeOrientedBox(from, halfExtents, rotation);
  float reach[3];
  for (int i = 0; i < 3; ++i) {
    reach[i] = 1e-4f;
    for (int k = 0; k < 3; ++k) reach[i] += HalfComponent(halfExtents, k) * std::fabs((&atStart.axes[k].x)[i]);
  }
  const Aabb swept{{std::min(from.x, to.x) - reach[0], std::min(from.y, to.y) - reach[1], std::min(from.z, to.z) - reach[2]},
                   {std::max(from.x, to.x) + reach[0], std::max(from.y, to.y) + reach[1], std::max(from.z, to.z) + reach[2]}};
  if (!std::isfinite(swept.lo[0] + swept.lo[1] + swept.lo[2] + swept.hi[0] + swept.hi[1] + swept.hi[2])) return false;
  std::vector<Body*> candidates;
  world->broadPhase->Ready(*world);
  world->broadPhase->Overlapping(swept, [&](Body* body) {
    if (body->GetShape() != nullptr && filter.AcceptsBody(*body)) candidates.push_back(body);
  });
  std::sort(candidates.begin(), candidates.end(), [](const Body* a, const Body* b) { return BroadPhase::Earlier(*a, *b); });
  auto overlaps = [&](float t, Body** which, Vector4* normal, Vector4* point) {
    const OrientedBox box = MakeOrientedBox(from + (to - from) * t, halfExtents, rotation);
    for (Body* body : candidates) {
      if (!BoxTouchesShape(*body->GetShape(), body->GetTransform(), box)) continue;
      *which = body;
      *normal = Vector4{};
      *point = box.centre;
      return true;
    }
    return false;
  };
  Body* body = nullptr;
  Vector4 n, p;
  float fraction = 1;
  if (!FirstOverlap(overlaps, &fraction, &body, &n, &p)) return false;
  RayHit hit;
  hit.hit = true;
  hit.fraction = fraction;
  hit.centre = from + (to - from) * fraction;
  hit.position = hit.centre;
  AttachBody(&hit, body, Length3(to - from));
  hits->push_back(hit);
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

bool QueryFilter::AcceptsBody(const Body& body) const {
  if (&body == ignore) return false;
  const uint32_t layer = body.filterWord & 31u;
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
    case ShapeType::Capsule:
      return query.CastWithRadius(from, to, static_cast<const CapsuleShape*>(shape)->radius, own, hit);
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
