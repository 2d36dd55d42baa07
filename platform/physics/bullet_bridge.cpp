#include "platform/physics/bullet_bridge.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <cmath>

namespace engine::phx {

namespace {

// Bullet's blocks come from the engine's allocator from the first one on:
// set while the library loads, before anything can allocate through Bullet,
// so that no block is ever freed by a function other than its allocator's.
void* BulletAllocate(size_t size) { return Engine::Allocate(size); }
void BulletFree(void* block) { Engine::Free(block, 0); }
[[maybe_unused]] const bool g_bulletMemory = [] {
  btAlignedAllocSetCustom(&BulletAllocate, &BulletFree);
  return true;
}();

float Dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Bullet keeps a margin inside boxes; a thin box keeps a thinner one.
float BoxMargin(const Vector4& h) {
  const float least = std::min({h.x, h.y, h.z});
  return std::clamp(least * 0.2f, 0.001f, 0.04f);
}

// The mesh's vertex and index arrays as Bullet reads them.
struct MeshParts {
  btTriangleIndexVertexArray array;
};

Body* BodyOf(const btCollisionObject* object) { return static_cast<Body*>(object->getUserPointer()); }

// Puts a joint found past its limits after a step back on them; false
// when it was within them.
bool ProjectJoint(btConeTwistConstraint& joint);

}  // namespace

btCollisionShape* NativeShape(Shape& shape) {
  if (shape.native != nullptr) return shape.native;
  btCollisionShape* made = nullptr;
  switch (shape.type) {
    case ShapeType::Sphere:
      made = new btSphereShape(static_cast<SphereShape&>(shape).radius);
      break;
    case ShapeType::Box: {
      const Vector4 h = static_cast<BoxShape&>(shape).halfExtents;
      auto* box = new btBoxShape(ToBt(h));
      box->setMargin(BoxMargin(h));
      made = box;
      break;
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<CapsuleShape&>(shape);
      const Vector4 axis = c.b - c.a;
      const float length = std::sqrt(Dot3(axis, axis));
      if (length < 1e-6f) {
        made = new btSphereShape(c.radius);
        break;
      }
      auto* capsule = new btCapsuleShape(c.radius, length);
      const Vector4 mid = (c.a + c.b) * 0.5f;
      const btVector3 dir = ToBt(axis) / length;
      if (Dot3(mid, mid) < 1e-12f && std::fabs(dir.y()) > 1.0f - 1e-6f) {
        made = capsule;
        break;
      }
      // Bullet's capsules lie along their y axis about their centre: this
      // one is turned and moved into place inside a compound that owns it.
      const btVector3 up(0, 1, 0);
      btQuaternion turn = btQuaternion::getIdentity();
      const btVector3 cross = up.cross(dir);
      if (cross.length2() > 1e-12f) {
        turn = btQuaternion(cross.normalized(), std::acos(std::clamp<float>(up.dot(dir), -1.0f, 1.0f)));
      } else if (dir.y() < 0) {
        turn = btQuaternion(btVector3(1, 0, 0), SIMD_PI);
      }
      auto* compound = new btCompoundShape(false, 1);
      compound->addChildShape(btTransform(turn, ToBt(mid)), capsule);
      compound->setUserPointer(capsule);
      made = compound;
      break;
    }
    case ShapeType::Plane:
      made = new btStaticPlaneShape(ToBt(static_cast<PlaneShape&>(shape).normal), 0);
      break;
    case ShapeType::Combined: {
      auto& combined = static_cast<CombinedShape&>(shape);
      if (combined.instances.empty()) return nullptr;
      auto* compound = new btCompoundShape(combined.instances.size() > 8, static_cast<int>(combined.instances.size()));
      for (const auto& instance : combined.instances) {
        if (btCollisionShape* child = NativeShape(*instance.shape)) {
          compound->addChildShape(ToBt(instance.placement), child);
        }
      }
      made = compound;
      break;
    }
    case ShapeType::Mesh: {
      auto& mesh = static_cast<MeshShape&>(shape);
      if (mesh.TriangleCount() == 0) return nullptr;
      auto* parts = new MeshParts{btTriangleIndexVertexArray(
          mesh.TriangleCount(), mesh.indices.data(), 3 * static_cast<int>(sizeof(int32_t)),
          static_cast<int>(mesh.vertices.size() / 3), mesh.vertices.data(), 3 * static_cast<int>(sizeof(float)))};
      auto* bvh = new btBvhTriangleMeshShape(&parts->array, true);
      // A skin on the triangles keeps Bullet's contact search robust for
      // thin and small bodies lying on them.
      bvh->setMargin(0.02f);
      bvh->setUserPointer(parts);
      made = bvh;
      break;
    }
  }
  shape.native = made;
  return made;
}

void FreeNativeShape(Shape& shape) {
  btCollisionShape* native = shape.native;
  if (native == nullptr) return;
  shape.native = nullptr;
  if (shape.type == ShapeType::Capsule && native->isCompound()) {
    delete static_cast<btCollisionShape*>(native->getUserPointer());
  } else if (shape.type == ShapeType::Mesh) {
    delete static_cast<MeshParts*>(native->getUserPointer());
  }
  delete native;
}

bool SimulatesMotion(const Body& body) {
  const Shape* shape = body.GetShape();
  return body.motionType == MotionDynamic && shape != nullptr && shape->type != ShapeType::Plane &&
         shape->type != ShapeType::Mesh && body.mass > 0;
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  const Body* x = BodyOf(static_cast<btCollisionObject*>(a->m_clientObject));
  const Body* y = BodyOf(static_cast<btCollisionObject*>(b->m_clientObject));
  if (x == nullptr || y == nullptr || x->GetShape() == nullptr || y->GetShape() == nullptr) return false;
  if (x->motionType == MotionFixed && y->motionType == MotionFixed) return false;
  return world.Allows(*x, *y);
}

NativeWorld::NativeWorld(World& world)
    : owner(world),
      config([] {
        // Small pools: a world of a few bodies should not cost megabytes;
        // Bullet takes more from the allocator when a pool runs out.
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 64;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 64;
        return info;
      }()),
      dispatcher(&config),
      dynamics(&dispatcher, &broadphase, &solver, &config),
      pairFilter(world),
      gravity(world.desc.gravity) {
  broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&pairFilter);
  dynamics.setGravity(ToBt(gravity));
  // Bodies that sleep or never move keep their boxes; placing one updates
  // its box at once.
  dynamics.setForceUpdateAllAabbs(false);
  // Stacks stand: more solver passes, and the friction directions of a
  // contact kept from step to step so resting bodies do not creep.
  btContactSolverInfo& solverInfo = dynamics.getSolverInfo();
  solverInfo.m_numIterations = 20;
  solverInfo.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
}

NativeWorld::~NativeWorld() = default;

void NativeWorld::Add(Body& body) {
  if (body.native_ != nullptr) return;
  btCollisionShape* shape = body.shape_ != nullptr ? NativeShape(*body.shape_) : nullptr;
  const bool dynamic = shape != nullptr && SimulatesMotion(body);
  btCompoundShape* offset = nullptr;
  if (dynamic && Dot3(body.localCenterOfMass, body.localCenterOfMass) > 0) {
    // Bullet's bodies turn about their origin: the shape moves so that the
    // centre of mass is there.
    offset = new btCompoundShape(false, 1);
    offset->addChildShape(btTransform(btQuaternion::getIdentity(), -ToBt(body.localCenterOfMass)), shape);
  }
  btCollisionShape* used = offset != nullptr ? offset : (shape != nullptr ? shape : &emptyShape);
  const btScalar mass = dynamic ? body.mass : 0;
  btVector3 inertia(0, 0, 0);
  if (dynamic) used->calculateLocalInertia(mass, inertia);
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, used, inertia);
  info.m_friction = body.surfaceValueA;
  info.m_restitution = body.surfaceValueB;
  auto* native = new NativeBody(info);
  native->offset = offset;
  native->shape = body.shape_;
  native->dynamic = dynamic;
  btRigidBody& rb = native->body;
  rb.setUserPointer(&body);
  if (shape == nullptr) rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  if (!dynamic && body.motionType != MotionFixed) {
    rb.setCollisionFlags(rb.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    rb.setActivationState(DISABLE_DEACTIVATION);
  }
  body.native_ = native;
  body.nativeFilter_ = body.filterWord;
  body.nativeOff_ = body.collisionsOff;
  body.nativeMotion_ = body.motionType;
  Place(body);
  dynamics.addRigidBody(&rb);
  if (dynamic) {
    // Small or fast bodies sweep their step, so that they do not pass
    // through thin walls and the surfaces of meshes.
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    const btScalar least = std::min({size.x(), size.y(), size.z()});
    rb.setCcdMotionThreshold(0.25f * least);
    rb.setCcdSweptSphereRadius(0.4f * least);
    rb.setLinearVelocity(ToBt(body.linearVelocity_));
    rb.setAngularVelocity(ToBt(body.angularVelocity_));
    // A body added asleep stays where it is until something wakes it.
    if (!body.active_) rb.forceActivationState(ISLAND_SLEEPING);
  }
}

void NativeWorld::Remove(Body& body) {
  NativeBody* native = body.native_;
  if (native == nullptr) return;
  dynamics.removeRigidBody(&native->body);
  body.native_ = nullptr;
  delete native->offset;
  delete native;
}

void NativeWorld::Rebuild(Body& body) {
  // Joints hold the Bullet body: they come out first and go back after.
  std::vector<Constraint*> joints;
  for (Constraint* c : body.constraints) {
    if (c->native != nullptr) {
      joints.push_back(c);
      RemoveJoint(*c);
    }
  }
  Remove(body);
  Add(body);
  for (Constraint* c : joints) AddJoint(*c);
}

void NativeWorld::Place(Body& body) {
  NativeBody* native = body.native_;
  if (native == nullptr) return;
  btRigidBody& rb = native->body;
  btTransform t = ToBt(body.transform_);
  if (native->offset != nullptr) t.setOrigin(t * ToBt(body.localCenterOfMass));
  // Placed, not moved: no velocity follows from the jump.
  rb.setCenterOfMassTransform(t);
  rb.setInterpolationWorldTransform(t);
  if (body.world_ != nullptr && body.world_->native != nullptr && rb.getBroadphaseHandle() != nullptr) {
    body.world_->native->dynamics.updateSingleAabb(&rb);
  }
}

void NativeWorld::PushVelocities(Body& body) {
  NativeBody* native = body.native_;
  if (native == nullptr || !native->dynamic) return;
  native->body.setLinearVelocity(ToBt(body.linearVelocity_));
  native->body.setAngularVelocity(ToBt(body.angularVelocity_));
}

void NativeWorld::PullVelocities(Body& body) {
  NativeBody* native = body.native_;
  if (native == nullptr || !native->dynamic) return;
  body.linearVelocity_ = FromBt(native->body.getLinearVelocity());
  body.angularVelocity_ = FromBt(native->body.getAngularVelocity());
}

void NativeWorld::SetActive(Body& body, bool active) {
  NativeBody* native = body.native_;
  if (native == nullptr || !native->dynamic) return;
  if (active) {
    native->body.activate(true);
  } else {
    native->body.forceActivationState(ISLAND_SLEEPING);
  }
}

bool NativeWorld::Step(float dt, std::vector<TouchingPair>* pairs) {
  bool moved = false;
  if (Dot3(owner.desc.gravity - gravity, owner.desc.gravity - gravity) > 0) {
    gravity = owner.desc.gravity;
    dynamics.setGravity(ToBt(gravity));
  }
  // What the program changed by writing the bodies' fields.
  for (Body* body : owner.bodies) {
    NativeBody* native = body->native_;
    if (native == nullptr) continue;
    if (body->nativeMotion_ != body->motionType || body->nativeFilter_ != body->filterWord ||
        body->nativeOff_ != body->collisionsOff || native->shape != body->shape_) {
      Rebuild(*body);
      native = body->native_;
    }
    btRigidBody& rb = native->body;
    rb.setFriction(body->surfaceValueA);
    rb.setRestitution(body->surfaceValueB);
    if (native->dynamic) {
      // The velocity the solver starts from, gravity included: the closing
      // speed of the contacts it finds.
      body->solveVelocity_ = rb.isActive() ? body->linearVelocity_ + owner.desc.gravity * dt : Vector4{};
    } else if (body->motionType != MotionFixed) {
      // Keyframed and character bodies were moved by the world: Bullet
      // takes the move as their velocity.
      btTransform t = ToBt(body->transform_);
      rb.setWorldTransform(t);
      body->solveVelocity_ = body->linearVelocity_;
    } else {
      body->solveVelocity_ = Vector4{};
    }
  }
  dynamics.stepSimulation(dt, 0);
  // Joints that share a body move each other back: a few passes.
  for (int pass = 0; pass < 4; ++pass) {
    bool moved = false;
    for (Constraint* c : owner.constraints) {
      if (c->native != nullptr && c->native->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        moved = ProjectJoint(*static_cast<btConeTwistConstraint*>(c->native)) || moved;
      }
    }
    if (!moved) break;
  }
  // The moving bodies back.
  for (Body* body : owner.bodies) {
    NativeBody* native = body->native_;
    if (native == nullptr || !native->dynamic) continue;
    btRigidBody& rb = native->body;
    const bool awake = rb.isActive();
    if (awake) {
      const btTransform& t = rb.getCenterOfMassTransform();
      body->transform_.rotation = FromBt(t.getRotation());
      const btVector3 origin =
          native->offset != nullptr ? t.getOrigin() - t.getBasis() * ToBt(body->localCenterOfMass) : t.getOrigin();
      body->transform_.position = FromBt(origin);
      body->linearVelocity_ = FromBt(rb.getLinearVelocity());
      body->angularVelocity_ = FromBt(rb.getAngularVelocity());
      moved = true;
    }
    if (awake != body->active_) body->SetAwake(awake);
  }
  // The manifolds: one entry per pair whose deepest point touches.
  pairs->clear();
  const int count = dispatcher.getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    if (points == 0) continue;
    int deepest = 0;
    for (int k = 1; k < points; ++k) {
      if (m->getContactPoint(k).getDistance() < m->getContactPoint(deepest).getDistance()) deepest = k;
    }
    const btManifoldPoint& p = m->getContactPoint(deepest);
    if (p.getDistance() > 1e-3f) continue;
    Body* a = BodyOf(m->getBody0());
    Body* b = BodyOf(m->getBody1());
    if (a == nullptr || b == nullptr) continue;
    // Bullet's normal points from the second body to the first.
    Vector4 normal = -FromBt(p.m_normalWorldOnB);
    Vector4 point = FromBt(p.getPositionWorldOnB());
    if (a->addOrder_ > b->addOrder_) {
      std::swap(a, b);
      normal = -normal;
      point = FromBt(p.getPositionWorldOnA());
    }
    pairs->push_back({a, b, point, normal, Dot3(a->solveVelocity_ - b->solveVelocity_, normal)});
  }
  std::sort(pairs->begin(), pairs->end(), [](const TouchingPair& x, const TouchingPair& y) {
    return x.a->addOrder_ != y.a->addOrder_ ? x.a->addOrder_ < y.a->addOrder_ : x.b->addOrder_ < y.b->addOrder_;
  });
  // Combined shapes touch with several manifolds: the pair counts once.
  pairs->erase(std::unique(pairs->begin(), pairs->end(),
                           [](const TouchingPair& x, const TouchingPair& y) { return x.a == y.a && x.b == y.b; }),
               pairs->end());
  return moved;
}

namespace {

// A joint frame in the Bullet body's own frame: Bullet's bodies sit at
// their centre of mass.
btTransform FrameInBody(const Body& body, const NativeBody& native, const Transform& frame) {
  btTransform t = ToBt(frame);
  if (native.offset != nullptr) t.setOrigin(t.getOrigin() - ToBt(body.localCenterOfMass));
  return t;
}

// Bullet's joint limits give under a hard impact. After each step a joint
// found past a limit by more than this is put back on it.
constexpr btScalar JointTolerance = 0.01f;

bool ProjectJoint(btConeTwistConstraint& joint) {
  btRigidBody& a = static_cast<btTypedConstraint&>(joint).getRigidBodyA();
  btRigidBody& b = static_cast<btTypedConstraint&>(joint).getRigidBodyB();
  const btScalar invA = a.getInvMass(), invB = b.getInvMass();
  if (invA + invB <= 0 || (!a.isActive() && !b.isActive())) return false;
  const btTransform ta = a.getCenterOfMassTransform() * joint.getAFrame();
  const btTransform tb = b.getCenterOfMassTransform() * joint.getBFrame();
  btQuaternion rel = ta.getRotation().inverse() * tb.getRotation();
  if (rel.w() < 0) rel = -rel;
  // Twist about the frame's x axis, then the swing that is left.
  const btScalar twistNorm = std::sqrt(rel.w() * rel.w() + rel.x() * rel.x());
  if (twistNorm < 1e-6f) return false;
  const btQuaternion twist(rel.x() / twistNorm, 0, 0, rel.w() / twistNorm);
  const btQuaternion swing = rel * twist.inverse();
  const btScalar twistAngle = 2 * std::atan2(twist.x(), twist.w());
  const btVector3 swingAxis(0, swing.y(), swing.z());
  const btScalar swingSin = swingAxis.length();
  const btScalar swingAngle = 2 * std::atan2(swingSin, std::fabs(swing.w()));
  // The cone is an ellipse: the first span about z, the second about y.
  btScalar swingLimit = joint.getSwingSpan1();
  btVector3 axis(0, 0, 1);
  if (swingSin > 1e-6f) {
    axis = swingAxis / swingSin * (swing.w() < 0 ? -1.0f : 1.0f);
    const btScalar ey = axis.y() / joint.getSwingSpan2(), ez = axis.z() / joint.getSwingSpan1();
    swingLimit = 1 / std::sqrt(ey * ey + ez * ez);
  }
  const btScalar twistLimit = joint.getTwistSpan();
  const bool twistOver = std::fabs(twistAngle) > twistLimit + JointTolerance;
  const bool swingOver = swingAngle > swingLimit + JointTolerance;
  if (!twistOver && !swingOver) return false;
  const btScalar newTwist = std::clamp(twistAngle, -twistLimit, twistLimit);
  const btScalar newSwing = std::min(swingAngle, swingLimit);
  const btQuaternion wanted = btQuaternion(axis, newSwing) * btQuaternion(btVector3(1, 0, 0), newTwist);
  // The turn that puts B's frame where the limits allow, shared by the
  // bodies as their inverse masses are.
  const btQuaternion delta = (ta.getRotation() * wanted) * tb.getRotation().inverse();
  const btScalar shareB = invB / (invA + invB);
  const btVector3 pivot = (ta.getOrigin() + tb.getOrigin()) * 0.5f;
  btVector3 deltaAxis = delta.getAxis();
  btScalar deltaAngle = delta.getAngle();
  if (deltaAngle > SIMD_PI) deltaAngle -= SIMD_2_PI;
  auto turn = [&](btRigidBody& body, btScalar angle) {
    if (body.getInvMass() <= 0 || std::fabs(angle) < 1e-7f) return;
    const btQuaternion r(deltaAxis, angle);
    btTransform t = body.getCenterOfMassTransform();
    t.setOrigin(pivot + quatRotate(r, t.getOrigin() - pivot));
    t.setRotation(r * t.getRotation());
    body.setCenterOfMassTransform(t);
  };
  turn(b, deltaAngle * shareB);
  turn(a, -deltaAngle * (1 - shareB));
  return true;
}

}  // namespace

void NativeWorld::AddJoint(Constraint& c) {
  if (c.native != nullptr || c.bodyA == nullptr || c.bodyB == nullptr) return;
  NativeBody* a = c.bodyA->native_;
  NativeBody* b = c.bodyB->native_;
  if (a == nullptr || b == nullptr || a == b) return;
  const ConeTwistData& d = c.data;
  // Bullet's limits are symmetric: the cone about one swing axis (z), the
  // plane's half range about the other (y, the plane axis), the twist's
  // half range about the twist axis (x). A's frame turns to the middle of
  // the plane and twist ranges, so that uneven ranges keep their ends.
  const float plane = 0.5f * (d.planeMax - d.planeMin);
  const btScalar planeMiddle = plane > 0 ? 0.5f * (d.planeMax + d.planeMin) : 0.0f;
  const btScalar twistMiddle = 0.5f * (d.twistMax + d.twistMin);
  const btQuaternion middle =
      btQuaternion(btVector3(0, 1, 0), planeMiddle) * btQuaternion(btVector3(1, 0, 0), twistMiddle);
  auto* joint = new btConeTwistConstraint(a->body, b->body,
                                          FrameInBody(*c.bodyA, *a, d.frameA) * btTransform(middle),
                                          FrameInBody(*c.bodyB, *b, d.frameB));
  joint->setLimit(d.coneLimit, plane > 0 ? plane : d.coneLimit, 0.5f * (d.twistMax - d.twistMin));
  if (d.friction > 0) joint->setDamping(d.friction);
  c.native = joint;
  // The joined parts pass through each other.
  dynamics.addConstraint(joint, true);
  a->body.activate(true);
  b->body.activate(true);
}

void NativeWorld::RemoveJoint(Constraint& c) {
  if (c.native == nullptr) return;
  dynamics.removeConstraint(c.native);
  delete c.native;
  c.native = nullptr;
}

}  // namespace engine::phx
