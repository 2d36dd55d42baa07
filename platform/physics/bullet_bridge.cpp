#include "platform/physics/bullet_bridge.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <atomic>
#include <bit>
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

// Bullet keeps a margin inside boxes and rounds their corners by it, so a
// corner reaches up to 0.73 margins past what Bullet sees: the margin
// stays small, and a thin box keeps a thinner one.
float BoxMargin(const Vector4& h) {
  const float least = std::min({h.x, h.y, h.z});
  return std::clamp(least * 0.1f, 0.001f, 0.01f);
}

// The mesh's vertex and index arrays as Bullet reads them.
Body* BodyOf(const btCollisionObject* object) { return static_cast<Body*>(object->getUserPointer()); }

// Puts a joint found past its limits after a step back on them; false
// when it was within them.
bool ProjectJoint(btConeTwistConstraint& joint);
// Moves a body out of the fixed and keyframed bodies it sank into, without
// turning it, and stops its motion into them.
void PushOut(btDiscreteDynamicsWorld& world, btRigidBody& body);

// Whether a fixed or keyframed body can be met by something within the box
// [lo, hi] (a step's swept box). The broad phase has found the boxes to
// meet; a plane's box is the whole world, so the box must reach below it.
bool WithinReach(const btCollisionObject& other, const btVector3& lo, const btVector3& hi) {
  const btCollisionShape* shape = other.getCollisionShape();
  if (shape->getShapeType() != STATIC_PLANE_PROXYTYPE) return true;
  const auto* plane = static_cast<const btStaticPlaneShape*>(shape);
  const btTransform& pose = other.getWorldTransform();
  const btVector3 n = pose.getBasis() * plane->getPlaneNormal();
  const btScalar offset = plane->getPlaneConstant() + n.dot(pose.getOrigin());
  // The box's corner deepest along the normal.
  const btVector3 deepest(n.x() > 0 ? lo.x() : hi.x(), n.y() > 0 ? lo.y() : hi.y(), n.z() > 0 ? lo.z() : hi.z());
  return n.dot(deepest) - offset <= plane->getMargin();
}

// A body's step sweep: the nearest surface it moves towards, among the
// fixed and keyframed bodies it collides with. Moving bodies that meet
// share the sinking and part again; the level and the platforms do not
// give, and sweeping against every neighbour in a pile of falling bodies
// made their steps half as slow again.
struct StepSweep : btCollisionWorld::ClosestConvexResultCallback {
  StepSweep(btRigidBody& me, const btVector3& from, const btVector3& motion, btOverlappingPairCache& pairs,
            btDispatcher& dispatcher, const btCollisionObject* touching, const btVector3& lo, const btVector3& hi)
      : ClosestConvexResultCallback(from, from + motion),
        me(me),
        motion(motion),
        pairs(pairs),
        dispatcher(dispatcher),
        touching(touching),
        lo(lo),
        hi(hi) {
    m_collisionFilterGroup = me.getBroadphaseHandle()->m_collisionFilterGroup;
    m_collisionFilterMask = me.getBroadphaseHandle()->m_collisionFilterMask;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (other == &me || other == touching || !other->isStaticOrKinematicObject() ||
        !ClosestConvexResultCallback::needsCollision(proxy) || !WithinReach(*other, lo, hi)) {
      return false;
    }
    if (!pairs.needsBroadphaseCollision(proxy, me.getBroadphaseHandle())) return false;
    return dispatcher.needsCollision(&me, other) && dispatcher.needsResponse(&me, other);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorld) override {
    if (!result.m_hitCollisionObject->hasContactResponse()) return 1;
    const btVector3 normal =
        normalInWorld ? result.m_hitNormalLocal
                      : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    // Surfaces it slides along or leaves hold nothing back.
    if (normal.dot(motion) >= -1e-5f) return 1;
    return ClosestConvexResultCallback::addSingleResult(result, normalInWorld);
  }
  btRigidBody& me;
  btVector3 motion;
  btOverlappingPairCache& pairs;
  btDispatcher& dispatcher;
  const btCollisionObject* touching;  // held by its contacts already
  btVector3 lo, hi;                   // the step's swept box
};

// Whether a body's place and speeds after a step are numbers (`rotation`
// its basis's quaternion, which the read-back copies too).
bool Settled(const btRigidBody& rb, const btQuaternion& rotation) {
  const btTransform& t = rb.getCenterOfMassTransform();
  const btVector3 sums(t.getOrigin().x() + t.getOrigin().y() + t.getOrigin().z() + rb.getLinearVelocity().x() +
                           rb.getLinearVelocity().y() + rb.getLinearVelocity().z(),
                       rb.getAngularVelocity().x() + rb.getAngularVelocity().y() + rb.getAngularVelocity().z(),
                       rotation.x() + rotation.y() + rotation.z() + rotation.w());
  return std::isfinite(sums.x()) && std::isfinite(sums.y()) && std::isfinite(sums.z());
}

// Rolling and spinning friction as a share of a body's friction.
constexpr btScalar RollingShare = 0.1f;
// The share of its spin a touching ball loses in a second.
constexpr btScalar BallSpinLoss = 0.5f;
// The solver's passes over a group that holds a stack.
constexpr int StackPasses = 15;
// How much faster than Bullet's clock free bodies count their time at
// rest, and the speed under which their motion dies out by the factor
// each step. At 4 the pile of 1,000 balls and boxes, whose balls roll
// freely, slept only after 10.4 s; at 6 it sleeps at 8.5 s.
constexpr btScalar SleepHaste = 6;
constexpr btScalar SettleSpeed = 0.1f;
constexpr btScalar SettleFactor = 0.005f;
// The change of speed a step may make in a body at rest, per second (m/s
// and rad/s): the solver's residue. A body under a force nothing balances
// changes by more (a box sliding down a slope at g/10 by 0.98 m/s^2).
constexpr btScalar BalanceFloor = 0.5f;
// How many steps in a row a body's motion must change the same way for it
// to count as pushed.
constexpr unsigned char PushedSteps = 2;
// How far a body counting towards sleep may move and turn from where it
// began counting (m, rad): a body that goes further is not at rest.
constexpr btScalar RestReach = 0.05f;
constexpr btScalar RestTurn = 0.1f;
// The share of its speed by which a coasting body's speed may change in a
// step.
constexpr btScalar CoastShare = 0.02f;

// Indices a worker takes at a time: bodies cost a few hundred instructions
// each and pairs a few thousand, so a range pays for taking it, and a
// stage waits at its end for no more than one short range (ranges of 256
// bodies and 128 pairs left the calling thread waiting out the last one at
// every stage); a group of islands holds about a hundred contacts already.
constexpr int32_t BodyGrain = 64;
constexpr int32_t PairGrain = 32;

// Whether a pair's narrow phase may run beside the others': its Bullet
// algorithm exists and owns its one contact record already, and both
// shapes are convex (or one is a plane), whose algorithms only refresh
// that record. New pairs make their algorithm and record from the
// dispatcher's pools, and compound and mesh pairs make and free child
// algorithms and records as they go: those stay on the calling thread.
bool ConcurrentPair(const btBroadphasePair& pair, btManifoldArray& scratch) {
  if (pair.m_algorithm == nullptr) return false;
  const auto simple = [](const btBroadphaseProxy* proxy) {
    const btCollisionShape* shape = static_cast<const btCollisionObject*>(proxy->m_clientObject)->getCollisionShape();
    return shape->isConvex() || shape->getShapeType() == STATIC_PLANE_PROXYTYPE;
  };
  if (!simple(pair.m_pProxy0) || !simple(pair.m_pProxy1)) return false;
  scratch.resize(0);
  pair.m_algorithm->getAllContactManifolds(scratch);
  return scratch.size() == 1;
}

// The island Bullet files a joint under, and its order of joints.
int JointIsland(const btTypedConstraint* joint) {
  const int a = joint->getRigidBodyA().getIslandTag();
  return a >= 0 ? a : joint->getRigidBodyB().getIslandTag();
}
struct JointIslandBefore {
  bool operator()(const btTypedConstraint* x, const btTypedConstraint* y) const {
    return JointIsland(x) < JointIsland(y);
  }
};

}  // namespace

// Gathers the islands Bullet's island pass hands out into the groups
// Bullet's own world solves in one call each: islands join a group until
// its contacts and joints pass the solver's batch size.
struct GroupCollector : btSimulationIslandManager::IslandCallback {
  GroupCollector(SweptDynamicsWorld& world, const btContactSolverInfo& info) : world(world), info(info) {
    world.groups_.resize(0);
    world.groupBodies_.resize(0);
    world.groupManifolds_.resize(0);
    world.groupConstraints_.resize(0);
  }
  void processIsland(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                     int islandId) override {
    const btAlignedObjectArray<btTypedConstraint*>& sorted = world.m_sortedConstraints;
    int first = 0;
    while (first < sorted.size() && JointIsland(sorted[first]) != islandId) ++first;
    // An island's bodies are moving ones (fixed and keyframed bodies join
    // none): only its contacts and joints can reach a keyframed body.
    for (int i = 0; i < numBodies; ++i) world.groupBodies_.push_back(bodies[i]);
    for (int i = 0; i < numManifolds; ++i) {
      world.groupManifolds_.push_back(manifolds[i]);
      if (keyframed != nullptr) {
        shared = shared || keyframed[manifolds + i - keyframedBase] != 0;
      } else {
        shared = shared || Keyframed(*manifolds[i]->getBody0()) || Keyframed(*manifolds[i]->getBody1());
      }
    }
    for (int i = first; i < sorted.size(); ++i) {
      if (JointIsland(sorted[i]) != islandId) continue;
      world.groupConstraints_.push_back(sorted[i]);
      shared = shared || Keyframed(sorted[i]->getRigidBodyA()) || Keyframed(sorted[i]->getRigidBodyB());
    }
    const int held = (world.groupConstraints_.size() - constraintStart) + (world.groupManifolds_.size() - manifoldStart);
    if (info.m_minimumSolverBatchSize <= 1 || held > info.m_minimumSolverBatchSize) Close();
  }
  void Close() {
    const int bodies = world.groupBodies_.size() - bodyStart;
    const int manifolds = world.groupManifolds_.size() - manifoldStart;
    const int constraints = world.groupConstraints_.size() - constraintStart;
    if (bodies + manifolds + constraints > 0) {
      world.groups_.push_back(
          {bodyStart, bodies, manifoldStart, manifolds, constraintStart, constraints, shared});
    }
    bodyStart = world.groupBodies_.size();
    manifoldStart = world.groupManifolds_.size();
    constraintStart = world.groupConstraints_.size();
    shared = false;
  }
  static bool Keyframed(const btCollisionObject& object) { return object.isKinematicObject(); }

  SweptDynamicsWorld& world;
  const btContactSolverInfo& info;
  // Whether each contact record of the array starting at keyframedBase
  // touches a keyframed body, when the island pass knows it already.
  btPersistentManifold* const* keyframedBase = nullptr;
  const unsigned char* keyframed = nullptr;
  int bodyStart = 0, manifoldStart = 0, constraintStart = 0;
  bool shared = false;
};

SweptDynamicsWorld::~SweptDynamicsWorld() {
  releasePredictiveContacts();
  for (int i = 0; i < slotSolvers_.size(); ++i) delete slotSolvers_[i];
}

void SweptDynamicsWorld::predictUnconstraintMotion(btScalar timeStep) {
  Mark("gravity");
  // What a stage finds for a later one holds for this step only.
  motionIndexed_ = ccdFound_ = false;
  if (!OnWorkers()) {
    // Bullet's gravity pass and its motion pass in one walk over the
    // bodies: each body's gravity before its own damping, as Bullet has it.
    const bool gravity = gravityDeferred_;
    gravityDeferred_ = false;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (gravity && body->isActive()) body->applyGravity();
      if (!body->isStaticOrKinematicObject()) {
        body->applyDamping(timeStep);
        body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
      }
    }
    Mark("motion");
    return;
  }
  // With its motion, whether the look-ahead sweeps the body (the next
  // stage but for the contacts it reads, which that question does not).
  // Also the gravity Bullet applies just before, and the boxes the broad
  // phase takes after the look-ahead (which moves no body): one pass over
  // the moving bodies instead of three.
  const int count = m_nonStaticRigidBodies.size();
  marks_.resize(count);
  motions_.resize(count);
  const int objects = m_collisionObjects.size();
  lows_.resize(objects);
  highs_.resize(objects);
  boxRounds_.resize(objects);
  boxMarks_.resize(objects);
  proxies_.resize(objects);
  islandIndex_.resize(objects);
  if (++boxRound_ == 0) {
    for (int i = 0; i < objects; ++i) boxRounds_[i] = 0;
    boxRound_ = 1;
  }
  const bool gravity = gravityDeferred_;
  gravityDeferred_ = false;
  workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
    for (int i = begin; i < end; ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      body->setUserIndex3(i);  // its place among the moving bodies, for the solver's groups
      if (gravity && body->isActive()) body->applyGravity();
      if (!body->isStaticOrKinematicObject()) {
        body->applyDamping(timeStep);
        body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
      }
      marks_[i] = NeedsSweep(*body, timeStep, &motions_[i]);
      const int at = body->getWorldArrayIndex();
      if (at >= 0 && at < objects && m_collisionObjects[at] == body) {
        boxRounds_[at] = boxRound_;
        boxMarks_[at] = Box(*body, &lows_[at], &highs_[at]);
        proxies_[at] = body->getBroadphaseHandle();
        islandIndex_[at] = IslandFlag(*body);
      }
    }
  });
  sweepsFound_ = true;
  boxesFound_ = true;
  motionIndexed_ = true;
  Mark("motion");
}

void SweptDynamicsWorld::performDiscreteCollisionDetection() {
  btOverlappingPairCache* pairs = m_broadphasePairCache->getOverlappingPairCache();
  if (!OnWorkers() || getDispatchInfo().m_deterministicOverlappingPairs || pairs->hasDeferredRemoval()) {
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    Mark("collisions");
    return;
  }
  UpdateBoxesOnWorkers();
  computeOverlappingPairs();
  Mark("pair cache");
  FindContactsOnWorkers();
}

void SweptDynamicsWorld::updateAabbs() {
  pairPass = true;
  btDiscreteDynamicsWorld::updateAabbs();
  pairPass = false;
}

void SweptDynamicsWorld::computeOverlappingPairs() {
  pairPass = true;
  btDiscreteDynamicsWorld::computeOverlappingPairs();
  pairPass = false;
}

unsigned char SweptDynamicsWorld::Box(const btCollisionObject& object, btVector3* low, btVector3* high) const {
  if (!m_forceUpdateAllAabbs && !object.isActive()) return 0;
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  btVector3 lo, hi;
  object.getCollisionShape()->getAabb(object.getWorldTransform(), lo, hi);
  lo -= threshold;
  hi += threshold;
  if (getDispatchInfo().m_useContinuous && object.getInternalType() == btCollisionObject::CO_RIGID_BODY &&
      !object.isStaticOrKinematicObject()) {
    btVector3 lo2, hi2;
    object.getCollisionShape()->getAabb(object.getInterpolationWorldTransform(), lo2, hi2);
    lo.setMin(lo2 - threshold);
    hi.setMax(hi2 + threshold);
  }
  *low = lo;
  *high = hi;
  // An outsized moving box is Bullet's to report and stop.
  return object.isStaticObject() || (hi - lo).length2() < btScalar(1e12) ? 1 : 2;
}

void SweptDynamicsWorld::UpdateBoxesOnWorkers() {
  // The boxes are computed on the workers (the moving bodies' with their
  // motion) and handed to the broad phase here, in the objects' order: its
  // tree is one structure.
  const int count = m_collisionObjects.size();
  const bool found = boxesFound_ && boxRounds_.size() == count;
  boxesFound_ = false;
  lows_.resize(count);
  highs_.resize(count);
  boxMarks_.resize(count);
  proxies_.resize(count);
  islandIndex_.resize(count);
  workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
    for (int i = begin; i < end; ++i) {
      if (found && boxRounds_[i] == boxRound_) continue;
      boxMarks_[i] = Box(*m_collisionObjects[i], &lows_[i], &highs_[i]);
      proxies_[i] = m_collisionObjects[i]->getBroadphaseHandle();
      islandIndex_[i] = IslandFlag(*m_collisionObjects[i]);
    }
  });
  islandFlagsFound_ = true;
  // The tree's update waits on memory at every body: the proxies and
  // their leaves are fetched some bodies ahead (the tree's own proxies
  // when the broad phase is Bullet's tree).
  const bool tree = dynamic_cast<btDbvtBroadphase*>(m_broadphasePairCache) != nullptr;
  constexpr int Ahead = 8;
  for (int i = 0; i < count; ++i) {
    if (tree) {
      if (i + 2 * Ahead < count && boxMarks_[i + 2 * Ahead] == 1) __builtin_prefetch(proxies_[i + 2 * Ahead]);
      if (i + Ahead < count && boxMarks_[i + Ahead] == 1 && proxies_[i + Ahead] != nullptr) {
        const auto* proxy = static_cast<const btDbvtProxy*>(proxies_[i + Ahead]);
        __builtin_prefetch(proxy->leaf);
        __builtin_prefetch(proxy->links[0]);
        __builtin_prefetch(proxy->links[1]);
      }
    }
    if (boxMarks_[i] == 1) {
      m_broadphasePairCache->setAabb(proxies_[i], lows_[i], highs_[i], m_dispatcher1);
    } else if (boxMarks_[i] == 2) {
      updateSingleAabb(m_collisionObjects[i]);
    }
  }
  Mark("boxes");
}

void SweptDynamicsWorld::FindContactsOnWorkers() {
  btBroadphasePairArray& pairs = m_broadphasePairCache->getOverlappingPairCache()->getOverlappingPairArray();
  auto* dispatcher = static_cast<btCollisionDispatcher*>(m_dispatcher1);
  const btNearCallback near = dispatcher->getNearCallback();
  const btDispatcherInfo& info = getDispatchInfo();
  const int count = pairs.size();
  marks_.resize(count);
  unions_.resize(count);
  if (slotManifolds_.size() < workers->Slots()) slotManifolds_.resize(workers->Slots());
  // With each pair, the islands it joins (the island pass's first walk).
  workers->For(count, PairGrain, [&](int32_t slot, int32_t begin, int32_t end) {
    btManifoldArray& scratch = slotManifolds_[slot];
    for (int i = begin; i < end; ++i) {
      unions_[i] = PairUnion(pairs[i]);
      marks_[i] = !ConcurrentPair(pairs[i], scratch);
      if (!marks_[i]) near(pairs[i], *dispatcher, info);
    }
  });
  unionsFound_ = true;
  Mark("narrow phase");
  // The rest in the pairs' order, as Bullet's pass takes them: the records
  // they make join the dispatcher's list in the order they would have.
  for (int i = 0; i < count; ++i) {
    if (marks_[i]) near(pairs[i], *dispatcher, info);
  }
  Mark("new pairs");
}

void SweptDynamicsWorld::SolveOnWorkers(btContactSolverInfo& solverInfo) {
  // Bullet's island pass, with the groups it would solve one after another
  // solved side by side: a group's bodies, contacts and joints are its
  // own, and a solver keeps nothing from one group to the next.
  m_sortedConstraints.resize(m_constraints.size());
  for (int i = 0; i < m_constraints.size(); ++i) m_sortedConstraints[i] = m_constraints[i];
  m_sortedConstraints.quickSort(JointIslandBefore());
  m_constraintSolver->prepareSolve(getNumCollisionObjects(), m_dispatcher1->getNumManifolds());
  GroupCollector collector(*this, solverInfo);
  Mark("joint sort");
  if (islandsFound_) {
    ProcessIslandsOnWorkers(collector);
  } else {
    m_islandManager->buildAndProcessIslands(m_dispatcher1, this, &collector);
  }
  islandsFound_ = false;
  collector.Close();
  Mark("island pass");
  while (slotSolvers_.size() < workers->Slots()) slotSolvers_.push_back(new StackSolver);
  const auto solve = [&](btConstraintSolver& solver, const SolveGroup& g) {
    solver.solveGroup(g.bodyCount > 0 ? &groupBodies_[g.bodies] : nullptr, g.bodyCount,
                      g.manifoldCount > 0 ? &groupManifolds_[g.manifolds] : nullptr, g.manifoldCount,
                      g.constraintCount > 0 ? &groupConstraints_[g.constraints] : nullptr, g.constraintCount,
                      solverInfo, m_debugDrawer, m_dispatcher1);
  };
  // With each group solved, whether one of its bodies moves far enough
  // for Bullet's sphere sweep (the first such body, in the moving bodies'
  // order, is the integration's cut): every awake body is in one group,
  // and nothing moves a body between the solver and the integration.
  const bool continuous = getDispatchInfo().m_useContinuous && motionIndexed_;
  motionIndexed_ = false;
  const btScalar timeStep = solverInfo.m_timeStep;
  std::atomic<int> first{m_nonStaticRigidBodies.size()};
  const auto check = [&](const SolveGroup& g) {
    int least = first.load(std::memory_order_relaxed);
    for (int k = 0; k < g.bodyCount; ++k) {
      btRigidBody* body = btRigidBody::upcast(groupBodies_[g.bodies + k]);
      if (body == nullptr || body->getUserIndex3() >= least || !NeedsCcd(*body, timeStep)) continue;
      least = body->getUserIndex3();
    }
    int seen = first.load(std::memory_order_relaxed);
    while (least < seen && !first.compare_exchange_weak(seen, least, std::memory_order_relaxed)) {
    }
  };
  workers->For(groups_.size(), 1, [&](int32_t slot, int32_t begin, int32_t end) {
    for (int i = begin; i < end; ++i) {
      if (groups_[i].shared) continue;
      solve(*slotSolvers_[slot], groups_[i]);
      if (continuous) check(groups_[i]);
    }
  });
  Mark("solve");
  // A keyframed body's solver record is written by each group that holds
  // it; the solver leaves the body as it found it, so these groups give
  // the same after the others as among them.
  for (int i = 0; i < groups_.size(); ++i) {
    if (!groups_[i].shared) continue;
    solve(*m_constraintSolver, groups_[i]);
    if (continuous) check(groups_[i]);
  }
  m_constraintSolver->allSolved(solverInfo, m_debugDrawer);
  ccdFirst_ = first.load();
  ccdFound_ = continuous;
  Mark("shared groups");
}

bool SweptDynamicsWorld::NeedsCcd(btRigidBody& body, btScalar timeStep) {
  // Bullet's test in its integration for a body to sweep its step.
  const btScalar threshold = body.getCcdSquareMotionThreshold();
  if (!body.isActive() || body.isStaticOrKinematicObject() || threshold == 0) return false;
  btTransform predicted;
  body.predictIntegratedTransform(timeStep, predicted);
  return threshold < (predicted.getOrigin() - body.getWorldTransform().getOrigin()).length2();
}

void SweptDynamicsWorld::IntegrateOnWorkers(btScalar timeStep) {
  const int count = m_nonStaticRigidBodies.size();
  if (count == 0) return;
  btRigidBody** bodies = &m_nonStaticRigidBodies[0];
  // Bullet sweeps a body whose step passes its motion threshold against
  // the world, where bodies before it have moved already and the broad
  // phase's walk shares one stack: from the first such body on, the
  // bodies move here one after another.
  std::atomic<int> first{count};
  if (ccdFound_ && ccdFirst_ <= count) {
    first.store(ccdFirst_);  // found with the solver's groups
  } else if (getDispatchInfo().m_useContinuous) {
    workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      for (int i = begin; i < end && i < first.load(std::memory_order_relaxed); ++i) {
        if (!NeedsCcd(*bodies[i], timeStep)) continue;
        int seen = first.load(std::memory_order_relaxed);
        while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
        }
        break;
      }
    });
  }
  ccdFound_ = false;
  Mark("ccd check");
  const int cut = first.load();
  // With nothing between the integration and the sleep pass (no body swept
  // one after another, no joints, no landings to bounce, no actions), a
  // body's sleep and read-back follow its move in the same pass.
  restFolded_ = cut == count && landings_.size() == 0 && m_actions.size() == 0 && joints != nullptr &&
                joints->owner.constraints.empty();
  if (restFolded_) {
    workers->For(cut, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      bool moved = false;
      for (int i = begin; i < end; ++i) {
        integrateTransformsInternal(bodies + i, 1, timeStep);
        Rest(*bodies[i], timeStep, &moved);
      }
      if (moved) joints->moved_.store(true, std::memory_order_relaxed);
    });
  } else {
    workers->For(cut, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      integrateTransformsInternal(bodies + begin, end - begin, timeStep);
    });
    if (cut < count) integrateTransformsInternal(bodies + cut, count - cut, timeStep);
  }
  Mark("integrate");
}

void SweptDynamicsWorld::Rest(btRigidBody& body, btScalar timeStep, bool* moved) {
  // Bullet's sleep pass for the one body.
  body.updateDeactivation(timeStep);
  if (body.wantsSleeping()) {
    if (body.isStaticOrKinematicObject()) {
      body.setActivationState(ISLAND_SLEEPING);
    } else {
      if (body.getActivationState() == ACTIVE_TAG) body.setActivationState(WANTS_DEACTIVATION);
      if (body.getActivationState() == ISLAND_SLEEPING) {
        body.setAngularVelocity(btVector3(0, 0, 0));
        body.setLinearVelocity(btVector3(0, 0, 0));
      }
    }
  } else if (body.getActivationState() != DISABLE_DEACTIVATION) {
    body.setActivationState(ACTIVE_TAG);
  }
  // Then the forces the step's end clears, and the world's own pass.
  body.clearForces();
  if (joints != nullptr) joints->Finish(body, moved);
}

void SweptDynamicsWorld::createPredictiveContacts(btScalar timeStep) {
  releasePredictiveContacts();
  landings_.clear();
  ++step_;
  const int count = m_nonStaticRigidBodies.size();
  if (!OnWorkers()) {
    // Only a sweep reads what a body touched, and no sweep has added a
    // contact record before the first one: the walk over every record
    // waits for a body that sweeps.
    bool noted = false;
    for (int i = 0; i < count; ++i) {
      btRigidBody& body = *m_nonStaticRigidBodies[i];
      btVector3 motion;
      if (!NeedsSweep(body, timeStep, &motion)) continue;
      if (!noted) NoteTouching();
      noted = true;
      Sweep(body, motion, timeStep);
    }
    Mark("look-ahead");
    return;
  }
  // The bodies to sweep were found on the workers with their motion; the
  // sweeps walk the broad phase's tree and add contact records, here in the
  // bodies' order.
  if (!sweepsFound_ || marks_.size() != count) {
    marks_.resize(count);
    motions_.resize(count);
    workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      for (int i = begin; i < end; ++i) marks_[i] = NeedsSweep(*m_nonStaticRigidBodies[i], timeStep, &motions_[i]);
    });
  }
  sweepsFound_ = false;
  // Only a sweep reads what a body touched: resting bodies, which move too
  // little to sweep, skip the walk over every contact record.
  int first = 0;
  while (first < count && !marks_[first]) ++first;
  if (first < count) NoteTouching();
  for (int i = first; i < count; ++i) {
    if (marks_[i]) Sweep(*m_nonStaticRigidBodies[i], motions_[i], timeStep);
  }
  Mark("look-ahead");
}

void SweptDynamicsWorld::NoteTouching() {
  // What each moving body touched in the last step: its contacts there
  // hold it already, and a body resting or sliding on the level is not
  // swept against it.
  for (int i = 0; i < m_dispatcher1->getNumManifolds(); ++i) {
    const btPersistentManifold* m = m_dispatcher1->getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    const btCollisionObject* a = m->getBody0();
    const btCollisionObject* b = m->getBody1();
    if (a->isStaticOrKinematicObject() == b->isStaticOrKinematicObject()) continue;
    if (a->isStaticOrKinematicObject()) std::swap(a, b);
    NativeBody* owner = NativeWorld::Native(*a);
    if (owner == nullptr) continue;
    owner->touching = b;
    owner->touchStep = step_;
  }
}

bool SweptDynamicsWorld::NeedsSweep(btRigidBody& body, btScalar timeStep, btVector3* motion) {
  body.setHitFraction(1);
  if (!body.isActive() || body.isStaticOrKinematicObject() || body.getCcdSquareMotionThreshold() <= 0) return false;
  // The place Bullet's prediction gives, without the turn it also
  // integrates (a quaternion's exponential a body, which nothing here reads).
  const btVector3& origin = body.getWorldTransform().getOrigin();
  *motion = (origin + body.getLinearVelocity() * timeStep) - origin;
  // A body that moves less in a step than the reach of Bullet's contacts
  // (the breaking threshold) is met by them before it sinks into what it
  // reaches; a faster one would sink a step's motion deep and be met a
  // step late (a 10 m drop landed more than a step after free fall gives,
  // when the look-ahead swept only bodies that could pass through).
  if (motion->length2() <= gContactBreakingThreshold * gContactBreakingThreshold) return false;
  const NativeBody* owner = NativeWorld::Native(body);
  if (owner == nullptr) return false;
  // Jointed parts are held by their joints, which the look-ahead's stops
  // fight: they sweep only a step that could pass through a thin surface.
  return body.getNumConstraintRefs() == 0 || motion->length2() > owner->passThrough * owner->passThrough;
}

void SweptDynamicsWorld::Sweep(btRigidBody& body, const btVector3& motion, btScalar timeStep) {
  const btTransform& now = body.getWorldTransform();
  const NativeBody* owner = NativeWorld::Native(body);
  const btCollisionObject* touching = owner->touchStep == step_ ? owner->touching : nullptr;
  const btCollisionShape* shape = body.getCollisionShape();
  if (shape->isConvex()) {
    PredictContact(body, *static_cast<const btConvexShape*>(shape), now, motion, timeStep, touching);
  } else if (shape->isCompound()) {
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    for (int k = 0; k < compound->getNumChildShapes(); ++k) {
      const btCollisionShape* child = compound->getChildShape(k);
      if (child->isConvex()) {
        PredictContact(body, *static_cast<const btConvexShape*>(child), now * compound->getChildTransform(k), motion,
                       timeStep, touching);
      }
    }
  }
}

void SweptDynamicsWorld::PredictContact(btRigidBody& body, const btConvexShape& shape, const btTransform& from,
                                        const btVector3& motion, btScalar timeStep,
                                        const btCollisionObject* touching) {
  // Most fast bodies are in the air: a look at the broad phase's boxes
  // finds nothing fixed on their way, far cheaper than a sweep.
  // A plane far below is no surface on its way.
  struct NearFixed : btDbvt::ICollide {
    NearFixed(const btCollisionObject* touching, const btVector3& lo, const btVector3& hi)
        : touching(touching), lo(lo), hi(hi) {}
    void Process(const btDbvtNode* leaf) override {
      const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
      const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      found = found || (other != touching && other->isStaticOrKinematicObject() && WithinReach(*other, lo, hi));
    }
    const btCollisionObject* touching;
    btVector3 lo, hi;
    bool found = false;
  };
  btVector3 lo, hi;
  shape.getAabb(from, lo, hi);
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  btVector3 sweptLo = lo + motion, sweptHi = hi + motion;
  sweptLo.setMin(lo);
  sweptHi.setMax(hi);
  sweptLo -= threshold;
  sweptHi += threshold;
  NearFixed near(touching, sweptLo, sweptHi);
  const btDbvtVolume volume = btDbvtVolume::FromMM(sweptLo, sweptHi);
  if (auto* tree = dynamic_cast<btDbvtBroadphase*>(getBroadphase())) {
    // Bullet's tree keeps the boxes that did not move in the last steps
    // (the fixed bodies among them) apart from the moving ones, which a
    // falling crowd fills: those are walked only when keyframed bodies,
    // which move, are in the world.
    tree->m_sets[1].collideTV(tree->m_sets[1].m_root, volume, near);
    if (!near.found && keyframed_ > 0) tree->m_sets[0].collideTV(tree->m_sets[0].m_root, volume, near);
  } else {
    struct Each : btBroadphaseAabbCallback {
      explicit Each(NearFixed& near) : near(near) {}
      bool process(const btBroadphaseProxy* proxy) override {
        btDbvtNode leaf{};
        leaf.data = const_cast<btBroadphaseProxy*>(proxy);
        near.Process(&leaf);
        return true;
      }
      NearFixed& near;
    } each(near);
    getBroadphase()->aabbTest(sweptLo, sweptHi, each);
  }
  if (!near.found) return;
  StepSweep sweep(body, from.getOrigin(), motion, *getBroadphase()->getOverlappingPairCache(), *getDispatcher(),
                  touching, sweptLo, sweptHi);
  btTransform to = from;
  to.setOrigin(from.getOrigin() + motion);
  convexSweepTest(&shape, from, to, sweep);
  if (!sweep.hasHit() || sweep.m_closestHitFraction >= 1) return;
  // The gap along the surface's normal the solver lets the body close. The
  // contact pushes through the centre of mass: a push at the first point
  // to touch would turn a falling plank into the floor about it. Once the
  // body touches, the contacts found there turn it.
  const btVector3 travel = motion * sweep.m_closestHitFraction;
  const btScalar gap = -travel.dot(sweep.m_hitNormalWorld);
  const btVector3 onBody = body.getCenterOfMassPosition();
  const btVector3 onOther = onBody + travel;
  const btCollisionObject* other = sweep.m_hitCollisionObject;
  btPersistentManifold* manifold = m_dispatcher1->getNewManifold(&body, other);
  m_predictiveManifolds.push_back(manifold);
  btManifoldPoint point(body.getWorldTransform().inverse() * onBody, other->getWorldTransform().inverse() * onOther,
                        sweep.m_hitNormalWorld, gap);
  btManifoldPoint& added = manifold->getContactPoint(manifold->addManifoldPoint(point, true));
  added.m_combinedRestitution = 0;
  added.m_combinedFriction = gCalculateCombinedFrictionCallback(&body, other);
  added.m_positionWorldOnA = onBody;
  added.m_positionWorldOnB = onOther;
  const btRigidBody* moving = btRigidBody::upcast(other);
  const btVector3 otherVelocity = moving != nullptr ? moving->getLinearVelocity() : btVector3(0, 0, 0);
  if (NativeBody* owner = NativeWorld::Native(body)) owner->sweptStep = step_;
  landings_.push_back({manifold, &body, other, sweep.m_hitNormalWorld, body.getCenterOfMassPosition(),
                       (otherVelocity - motion / timeStep).dot(sweep.m_hitNormalWorld), std::max<btScalar>(gap, 0),
                       false});
}

btScalar StackSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                 int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                 const btContactSolverInfo& info, btIDebugDraw* debugDrawer, btDispatcher* dispatcher) {
  bool stacked = false;
  for (int i = 0; i < numManifolds && !stacked; ++i) {
    const btPersistentManifold* m = manifolds[i];
    stacked = m->getNumContacts() >= 3 && !m->getBody0()->isStaticOrKinematicObject() &&
              !m->getBody1()->isStaticOrKinematicObject();
  }
  if (!stacked) {
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                           numConstraints, info, debugDrawer, dispatcher);
  }
  btContactSolverInfo more = info;
  more.m_numIterations = StackPasses;
  return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                         numConstraints, more, debugDrawer, dispatcher);
}

void SweptDynamicsWorld::addRigidBody(btRigidBody* body) {
  if (body->isKinematicObject()) ++keyframed_;
  btDiscreteDynamicsWorld::addRigidBody(body);
}

void SweptDynamicsWorld::removeRigidBody(btRigidBody* body) {
  if (body->isKinematicObject()) --keyframed_;
  btDiscreteDynamicsWorld::removeRigidBody(body);
}

void SweptDynamicsWorld::saveKinematicState(btScalar timeStep) {
  if (kinematicsSaved_) {
    kinematicsSaved_ = false;
    return;
  }
  btDiscreteDynamicsWorld::saveKinematicState(timeStep);
}

void SweptDynamicsWorld::applyGravity() {
  // The motion stage applies it, body by body, first.
  gravityDeferred_ = true;
}

void SweptDynamicsWorld::synchronizeMotionStates() {
  // The bridge's bodies have no motion states: the world reads them back.
}

void SweptDynamicsWorld::clearForces() {
  if (forcesCleared_) {
    forcesCleared_ = false;
    return;
  }
  btDiscreteDynamicsWorld::clearForces();
}

void SweptDynamicsWorld::calculateSimulationIslands() {
  islandsFound_ = false;
  // What this step's earlier passes found, good for this pass only.
  const bool flagsFound = islandFlagsFound_, unionsFound = unionsFound_;
  islandFlagsFound_ = unionsFound_ = false;
  // The look-ahead's contacts join islands too: Bullet's own pass then.
  if (!OnWorkers() || m_predictiveManifolds.size() > 0 || getDispatchInfo().m_deterministicOverlappingPairs ||
      !m_islandManager->getSplitIslands()) {
    btDiscreteDynamicsWorld::calculateSimulationIslands();
    Mark("islands");
    return;
  }
  // Bullet's island pass with every read and write of the objects and
  // pairs on the workers; the union of islands, which is one structure,
  // here in Bullet's order over compact arrays.
  const int count = m_collisionObjects.size();
  // Which objects move was found with their boxes, which pairs join two
  // islands with the narrow phase (neither changes in between).
  if (!(flagsFound && islandIndex_.size() == count)) {
    islandIndex_.resize(count);
    workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      for (int i = begin; i < end; ++i) islandIndex_[i] = IslandFlag(*m_collisionObjects[i]);
    });
  }
  islandObjects_.resize(0);
  for (int i = 0; i < count; ++i) {
    if (islandIndex_[i] < 0) continue;
    islandIndex_[i] = islandObjects_.size();
    islandObjects_.push_back(i);
  }
  const int elements = islandObjects_.size();
  m_islandManager->initUnionFind(elements);
  btUnionFind& found = m_islandManager->getUnionFind();
  btOverlappingPairCache* cache = getPairCache();
  const int pairs = cache->getNumOverlappingPairs();
  if (pairs > 0) {
    const btBroadphasePair* pair = cache->getOverlappingPairArrayPtr();
    if (!(unionsFound && unions_.size() == pairs)) {
      unions_.resize(pairs);
      workers->For(pairs, PairGrain, [&](int32_t, int32_t begin, int32_t end) {
        for (int i = begin; i < end; ++i) unions_[i] = PairUnion(pair[i]);
      });
    }
    // Bullet's union of the objects' islands in its order of pairs.
    for (int i = 0; i < pairs; ++i) {
      if (unions_[i].a >= 0) found.unite(islandIndex_[unions_[i].a], islandIndex_[unions_[i].b]);
    }
  }
  for (int i = 0; i < m_constraints.size(); ++i) {
    const btTypedConstraint* joint = m_constraints[i];
    if (!joint->isEnabled()) continue;
    const btRigidBody& a = joint->getRigidBodyA();
    const btRigidBody& b = joint->getRigidBodyB();
    if (!a.isStaticOrKinematicObject() && !b.isStaticOrKinematicObject()) {
      found.unite(islandIndex_[a.getWorldArrayIndex()], islandIndex_[b.getWorldArrayIndex()]);
    }
  }
  // Each moving object's island, in the objects' order as Bullet finds
  // them (the search shortens the paths as it goes).
  islandRoots_.resize(elements);
  for (int k = 0; k < elements; ++k) {
    islandRoots_[k] = found.find(k);
    found.getElement(k).m_sz = islandObjects_[k];
  }
  // Without joints nothing reads the objects' islands before the island
  // pass, whose walk over the islands' bodies writes them (Bullet's solver
  // without shuffled rows always takes that pass).
  tagsDeferred_ = m_constraints.size() == 0 && (getSolverInfo().m_solverMode & SOLVER_RANDMIZE_ORDER) == 0;
  if (!tagsDeferred_) {
    workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      for (int i = begin; i < end; ++i) TagIsland(i);
    });
  }
  islandsFound_ = true;
  Mark("islands");
}

void SweptDynamicsWorld::TagIsland(int i) {
  // Bullet's record of the object's island: its union's root, or none.
  btCollisionObject* object = m_collisionObjects[i];
  object->setHitFraction(1);
  if (islandIndex_[i] >= 0) {
    object->setIslandTag(islandRoots_[islandIndex_[i]]);
    object->setCompanionId(-1);
  } else {
    object->setIslandTag(-1);
    object->setCompanionId(-2);
  }
}

namespace {
struct KeyBefore {
  template <class K>
  bool operator()(const K& x, const K& y) const {
    return x.island < y.island;
  }
  bool operator()(const btElement& x, const btElement& y) const { return x.m_id < y.m_id; }
};
}  // namespace

template <class T, class Key>
bool SweptDynamicsWorld::PlaceByKey(btAlignedObjectArray<T>& items, btAlignedObjectArray<T>& copy, int keys,
                                    const Key& key) {
  const int count = items.size();
  if (count > keys) return false;
  placed_.resize(keys);
  for (int k = 0; k < keys; ++k) placed_[k] = -1;
  for (int i = 0; i < count; ++i) {
    const int k = key(items[i]);
    if (k < 0 || k >= keys || placed_[k] >= 0) return false;
    placed_[k] = i;
  }
  copy.resize(0);
  for (int k = 0; k < keys; ++k) {
    if (placed_[k] >= 0) copy.push_back(items[placed_[k]]);
  }
  for (int i = 0; i < count; ++i) items[i] = copy[i];
  return true;
}

void SweptDynamicsWorld::SortIslands(btUnionFind& found) {
  // Bullet's sortIslands: each element's island, then the elements
  // ordered by it (an element keeps its object's index).
  const int elements = found.getNumElements();
  sortedElements_.resize(elements);
  for (int i = 0; i < elements; ++i) {
    found.getElement(i).m_id = found.find(i);
    sortedElements_[i] = found.getElement(i);
  }
  if (!PlaceByKey(sortedElements_, placedElements_, elements, [](const btElement& e) { return e.m_id; })) {
    sortedElements_.quickSort(KeyBefore());
  }
  for (int i = 0; i < elements; ++i) found.getElement(i) = sortedElements_[i];
}

int SweptDynamicsWorld::IslandFlag(const btCollisionObject& object) {
  return object.isStaticOrKinematicObject() ? -1 : 0;
}

SweptDynamicsWorld::Union SweptDynamicsWorld::PairUnion(const btBroadphasePair& pair) {
  const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (a != nullptr && b != nullptr && a->mergesSimulationIslands() && b->mergesSimulationIslands()) {
    return {a->getWorldArrayIndex(), b->getWorldArrayIndex()};
  }
  return {-1, -1};
}

void SweptDynamicsWorld::ProcessIslandsOnWorkers(GroupCollector& collector) {
  // Bullet's pass over the islands the union found: an island whose bodies
  // all sleep falls asleep, one with an awake body wakes them all; the
  // contact records of awake bodies are ordered by island; each awake
  // island goes to the collector, as Bullet hands it.
  btUnionFind& found = m_islandManager->getUnionFind();
  SortIslands(found);
  const int elements = found.getNumElements();
  islandStarts_.resize(0);
  for (int start = 0; start < elements;) {
    const int id = found.getElement(start).m_id;
    int end = start + 1;
    while (end < elements && found.getElement(end).m_id == id) ++end;
    islandStarts_.push_back(start);
    start = end;
  }
  islandStarts_.push_back(elements);
  const int islands = islandStarts_.size() - 1;
  islandAwake_.resize(elements);
  // The objects' islands written here when the union left them (the
  // island's bodies first, then the fixed and keyframed objects).
  const bool tag = tagsDeferred_;
  tagsDeferred_ = false;
  const int objects = m_collisionObjects.size();
  workers->For(islands + (tag ? objects : 0), BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
    for (int k = begin; k < end; ++k) {
      if (k >= islands) {
        if (islandIndex_[k - islands] < 0) TagIsland(k - islands);
        continue;
      }
      const int first = islandStarts_[k], last = islandStarts_[k + 1];
      const int id = found.getElement(first).m_id;
      if (tag) {
        for (int e = first; e < last; ++e) TagIsland(found.getElement(e).m_sz);
      }
      bool sleeping = true;
      for (int e = first; e < last; ++e) {
        const btCollisionObject* object = m_collisionObjects[found.getElement(e).m_sz];
        if (object->getIslandTag() != id) continue;
        const int state = object->getActivationState();
        if (state == ACTIVE_TAG || state == DISABLE_DEACTIVATION) sleeping = false;
      }
      for (int e = first; e < last; ++e) {
        btCollisionObject* object = m_collisionObjects[found.getElement(e).m_sz];
        if (object->getIslandTag() == id) {
          if (sleeping) {
            object->setActivationState(ISLAND_SLEEPING);
          } else if (object->getActivationState() == ISLAND_SLEEPING) {
            object->setActivationState(WANTS_DEACTIVATION);
            object->setDeactivationTime(0);
          }
        }
        islandAwake_[e] = object->isActive();
      }
    }
  });
  // The contact records Bullet keeps: one with an awake body whose pair
  // responds. A keyframed body awake wakes what it touches, one record
  // after another as Bullet goes: then the records are taken here.
  const int count = m_dispatcher1->getNumManifolds();
  keyed_.resize(count);
  std::atomic<bool> wakes{false};
  const auto keep = [&](btPersistentManifold* m, bool serial) {
    btCollisionObject* a = const_cast<btCollisionObject*>(m->getBody0());
    btCollisionObject* b = const_cast<btCollisionObject*>(m->getBody1());
    KeyedManifold k{a->getIslandTag() >= 0 ? a->getIslandTag() : b->getIslandTag(), m,
                    static_cast<unsigned char>(a->isKinematicObject() || b->isKinematicObject()), 0};
    if (a->getActivationState() != ISLAND_SLEEPING || b->getActivationState() != ISLAND_SLEEPING) {
      const bool aWakes = a->isKinematicObject() && a->getActivationState() != ISLAND_SLEEPING && a->hasContactResponse();
      const bool bWakes = b->isKinematicObject() && b->getActivationState() != ISLAND_SLEEPING && b->hasContactResponse();
      if (serial) {
        if (aWakes) b->activate();
        if (bWakes) a->activate();
      } else if (aWakes || bWakes) {
        wakes.store(true, std::memory_order_relaxed);
      }
      k.kept = m_dispatcher1->needsResponse(a, b) ? 1 : 0;
    }
    return k;
  };
  workers->For(count, PairGrain, [&](int32_t, int32_t begin, int32_t end) {
    for (int i = begin; i < end; ++i) keyed_[i] = keep(m_dispatcher1->getManifoldByIndexInternal(i), false);
  });
  const bool woke = wakes.load();
  if (woke) {
    for (int i = 0; i < count; ++i) keyed_[i] = keep(m_dispatcher1->getManifoldByIndexInternal(i), true);
  }
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (keyed_[i].kept) keyed_[kept++] = keyed_[i];
  }
  keyed_.resize(kept);
  // Bullet's own sort, on the keys alone: the same comparisons, so the
  // same order; with no two records in one island the order is the keys'
  // alone, placed by key.
  if (!PlaceByKey(keyed_, placedKeyed_, elements, [](const KeyedManifold& k) { return k.island; })) {
    keyed_.quickSort(KeyBefore());
  }
  islandManifolds_.resize(kept);
  islandKeyframed_.resize(kept);
  for (int i = 0; i < kept; ++i) {
    islandManifolds_[i] = keyed_[i].manifold;
    islandKeyframed_[i] = keyed_[i].keyframed;
  }
  if (kept > 0) {
    collector.keyframedBase = &islandManifolds_[0];
    collector.keyframed = &islandKeyframed_[0];
  }
  // Without joints the collector's work for an island is its bodies and
  // records joining the open group: done here, without the copy of the
  // island's bodies.
  const bool joints = m_sortedConstraints.size() > 0;
  const int batch = collector.info.m_minimumSolverBatchSize;
  int startManifold = 0;
  for (int k = 0; k < islands; ++k) {
    const int first = islandStarts_[k], last = islandStarts_[k + 1];
    const int id = found.getElement(first).m_id;
    bool sleeping = true;
    for (int e = first; e < last && sleeping; ++e) {
      sleeping = !(woke ? m_collisionObjects[found.getElement(e).m_sz]->isActive() : islandAwake_[e] != 0);
    }
    int held = 0;
    if (startManifold < kept && keyed_[startManifold].island == id) {
      int end = startManifold + 1;
      while (end < kept && keyed_[end].island == id) ++end;
      held = end - startManifold;
    }
    if (!sleeping) {
      if (joints) {
        islandBodies_.resize(0);
        for (int e = first; e < last; ++e) islandBodies_.push_back(m_collisionObjects[found.getElement(e).m_sz]);
        collector.processIsland(&islandBodies_[0], islandBodies_.size(), held > 0 ? &islandManifolds_[startManifold] : nullptr,
                                held, id);
      } else {
        for (int e = first; e < last; ++e) groupBodies_.push_back(m_collisionObjects[found.getElement(e).m_sz]);
        for (int i = startManifold; i < startManifold + held; ++i) {
          groupManifolds_.push_back(islandManifolds_[i]);
          collector.shared = collector.shared || islandKeyframed_[i] != 0;
        }
        if (batch <= 1 || groupManifolds_.size() - collector.manifoldStart > batch) collector.Close();
      }
    }
    startManifold += held;
  }
}

void SweptDynamicsWorld::updateActivationState(btScalar timeStep) {
  // Bullet's own pass here: the world's read-back that follows inlines
  // its settling and copies, which the walk below calls body by body.
  if (!OnWorkers()) {
    btDiscreteDynamicsWorld::updateActivationState(timeStep);
    Mark("sleep");
    return;
  }
  // On the workers, with what follows it to the step's end (the forces
  // cleared, the world's read-back): the motion states Bullet would update
  // in between are none.
  if (!restFolded_) {
    const int count = m_nonStaticRigidBodies.size();
    workers->For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      bool moved = false;
      for (int i = begin; i < end; ++i) Rest(*m_nonStaticRigidBodies[i], timeStep, &moved);
      if (moved && joints != nullptr) joints->moved_.store(true, std::memory_order_relaxed);
    });
  }
  restFolded_ = false;
  forcesCleared_ = true;
  readBack_ = true;
  Mark("sleep");
}

void SweptDynamicsWorld::solveConstraints(btContactSolverInfo& solverInfo) {
  FindLandings();
  Mark("landings");
  // A solver that shuffles its rows draws from its own generator: its
  // groups stay with the one solver, in order.
  if (OnWorkers() && m_islandManager->getSplitIslands() && (solverInfo.m_solverMode & SOLVER_RANDMIZE_ORDER) == 0) {
    SolveOnWorkers(solverInfo);
  } else {
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
    Mark("solve");
  }
}

void SweptDynamicsWorld::FindLandings() {
  const int count = m_dispatcher1->getNumManifolds();
  if (!OnWorkers()) {
    for (int i = 0; i < count; ++i) {
      Landing l;
      const unsigned char found = FindLanding(m_dispatcher1->getManifoldByIndexInternal(i), &l);
      if (found & Touching) Touch(*m_dispatcher1->getManifoldByIndexInternal(i));
      if (found & Landed) landings_.push_back(l);
    }
    return;
  }
  // Each record alone on the workers (a landing's record is its own), then
  // in the records' order.
  marks_.resize(count);
  found_.resize(count);
  workers->For(count, PairGrain, [&](int32_t, int32_t begin, int32_t end) {
    for (int i = begin; i < end; ++i) marks_[i] = FindLanding(m_dispatcher1->getManifoldByIndexInternal(i), &found_[i]);
  });
  for (int i = 0; i < count; ++i) {
    if (marks_[i] & Touching) Touch(*m_dispatcher1->getManifoldByIndexInternal(i));
    if (marks_[i] & Landed) landings_.push_back(found_[i]);
  }
}

void SweptDynamicsWorld::Touch(const btPersistentManifold& m) {
  const bool crowded = !m.getBody0()->isStaticOrKinematicObject() && !m.getBody1()->isStaticOrKinematicObject();
  for (const btCollisionObject* object : {m.getBody0(), m.getBody1()}) {
    if (object->isStaticOrKinematicObject()) continue;
    NativeBody* owner = NativeWorld::Native(*object);
    if (owner == nullptr) continue;
    if (owner->countStep != step_) owner->touches = 0;
    owner->countStep = step_;
    ++owner->touches;
    if (crowded) owner->crowdedStep = step_;
  }
}

unsigned char SweptDynamicsWorld::FindLanding(btPersistentManifold* m, Landing* landing) {
  if (m->getNumContacts() == 0) return 0;
  const btCollisionObject* a = m->getBody0();
  const btCollisionObject* b = m->getBody1();
  if (!a->isStaticOrKinematicObject() && !b->isStaticOrKinematicObject()) {
    return Touching | FindMeeting(m, landing);
  }
  // Bullet's product of the two restitutions is 0 for every pair then.
  if (!mayBounce && gCalculateCombinedRestitutionCallback == &btManifoldResult::calculateCombinedRestitution) {
    return Touching;
  }
  btScalar side = 1;  // Bullet's normal points from the second body to the first
  if (a->isStaticOrKinematicObject()) {
    std::swap(a, b);
    side = -1;
  }
  if (a->isStaticOrKinematicObject() || !b->isStaticOrKinematicObject() || !a->isActive()) return Touching;
  // Most contacts do not bounce: asked before the bridge's record of the
  // body, which is one more cache line a contact.
  if (gCalculateCombinedRestitutionCallback(a, b) <= 0) return Touching;
  const NativeBody* owner = NativeWorld::Native(*a);
  if (owner == nullptr || owner->sweptStep == step_) return Touching;  // its look-ahead holds it
  int deepest = 0;
  for (int k = 1; k < m->getNumContacts(); ++k) {
    if (m->getContactPoint(k).getDistance() < m->getContactPoint(deepest).getDistance()) deepest = k;
  }
  const btManifoldPoint& p = m->getContactPoint(deepest);
  const btVector3 n = p.m_normalWorldOnB * side;
  const auto* body = btRigidBody::upcast(a);
  const auto* surface = btRigidBody::upcast(b);
  const btVector3 surfaceVelocity = surface != nullptr ? surface->getLinearVelocity() : btVector3(0, 0, 0);
  const btScalar closing = (surfaceVelocity - body->getLinearVelocity()).dot(n);
  if (closing < getSolverInfo().m_restitutionVelocityThreshold) return Touching;
  // The bounce is ours: Bullet's own, with its gap and penetration
  // terms, returns the wrong share of the drop.
  for (int k = 0; k < m->getNumContacts(); ++k) m->getContactPoint(k).m_combinedRestitution = 0;
  *landing = {m, const_cast<btRigidBody*>(body), b, n, body->getCenterOfMassPosition(), closing, p.getDistance(), false};
  return Touching | Landed;
}

unsigned char SweptDynamicsWorld::FindMeeting(btPersistentManifold* m, Landing* landing) {
  const auto* a = btRigidBody::upcast(m->getBody0());
  const auto* b = btRigidBody::upcast(m->getBody1());
  if (a == nullptr || b == nullptr || (!a->isActive() && !b->isActive())) return 0;
  // Only bodies that came together in this step: every point of their
  // record is new. Bodies resting on each other are the solver's.
  int deepest = 0;
  for (int k = 0; k < m->getNumContacts(); ++k) {
    if (m->getContactPoint(k).getLifeTime() > 0) return 0;
    if (m->getContactPoint(k).getDistance() < m->getContactPoint(deepest).getDistance()) deepest = k;
  }
  const btManifoldPoint& p = m->getContactPoint(deepest);
  const btVector3& n = p.m_normalWorldOnB;  // from b towards a
  const btScalar closing = (b->getVelocityInLocalPoint(p.getPositionWorldOnB() - b->getCenterOfMassPosition()) -
                            a->getVelocityInLocalPoint(p.getPositionWorldOnA() - a->getCenterOfMassPosition()))
                               .dot(n);
  const btScalar dt = getSolverInfo().m_timeStep;
  if (closing < getSolverInfo().m_restitutionVelocityThreshold || p.getDistance() > closing * dt) return 0;
  *landing = {m, const_cast<btRigidBody*>(a), b, n, p.getPositionWorldOnA(), closing, p.getDistance(), true};
  return Landed;
}

void SweptDynamicsWorld::Part(const Landing& l) {
  // Bullet's solver finds two moving bodies in contact only once they sink
  // into each other (spheres at once, other shapes within 2 cm), and its
  // push out of shallow sinking is a velocity: two bodies that met with no
  // restitution parted at up to 0.5 m/s, and elastic ones faster than they
  // came. They part at the point they met with the restitution's share of
  // the speed they met with, and are moved apart to touching, both by
  // equal and opposite pushes, so that their momentum is kept.
  btRigidBody* a = l.body;
  auto* b = const_cast<btRigidBody*>(btRigidBody::upcast(l.surface));
  const btScalar ia = a->getInvMass(), ib = b->getInvMass();
  if (ia + ib <= 0) return;
  // Bodies that touch others besides are left to the solver, which holds
  // all their contacts together: parted or moved apart alone, they would
  // be pushed into those.
  if (NativeWorld::Native(*a)->touches != 1 || NativeWorld::Native(*b)->touches != 1) return;
  const btPersistentManifold* m = l.manifold;
  const btVector3& n = l.normal;
  // The deepest point of the record where the bodies are now.
  int at = -1;
  btScalar deepest = BT_LARGE_FLOAT;
  for (int k = 0; k < m->getNumContacts(); ++k) {
    const btManifoldPoint& p = m->getContactPoint(k);
    const btVector3 onA = a->getWorldTransform() * p.m_localPointA, onB = b->getWorldTransform() * p.m_localPointB;
    const btScalar d = (onA - onB).dot(n);
    if (d < deepest) {
      deepest = d;
      at = k;
    }
  }
  if (at < 0) return;
  const btManifoldPoint& p = m->getContactPoint(at);
  const btVector3 ra = a->getWorldTransform() * p.m_localPointA - a->getCenterOfMassPosition();
  const btVector3 rb = b->getWorldTransform() * p.m_localPointB - b->getCenterOfMassPosition();
  const btScalar restitution = gCalculateCombinedRestitutionCallback(a, b);
  const btScalar parting = (a->getVelocityInLocalPoint(ra) - b->getVelocityInLocalPoint(rb)).dot(n);
  const btScalar wanted = std::max<btScalar>(restitution, 0) * l.closing;
  const btScalar weight = a->computeImpulseDenominator(a->getCenterOfMassPosition() + ra, n) +
                          b->computeImpulseDenominator(b->getCenterOfMassPosition() + rb, n);
  if (weight > 0) {
    const btScalar push = (wanted - parting) / weight;
    a->applyImpulse(n * push, ra);
    b->applyImpulse(n * -push, rb);
    // The point's record holds all the contact gave (contact scaling reads
    // it).
    const_cast<btManifoldPoint&>(p).m_appliedImpulse += push;
  }
  // Bodies that touch others besides are left where the solver put them:
  // moved apart, they would sink into those.
  if (deepest >= 0) return;
  const btVector3 apart = n * (-deepest / (ia + ib));
  if (ia > 0) a->translate(apart * ia);
  if (ib > 0) b->translate(-apart * ib);
}

void SweptDynamicsWorld::integrateTransforms(btScalar timeStep) {
  if (OnWorkers() && !m_applySpeculativeContactRestitution) {
    IntegrateOnWorkers(timeStep);
  } else {
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
    Mark("integrate");
  }
  // Inside the step, so that whether a body sleeps is judged on the
  // motion the joints leave it.
  if (joints != nullptr) joints->HoldJoints();
  // A body the look-ahead stopped arrives at the surface still closing
  // slowly; it leaves it as its restitution gives, as a touch would have
  // sent it. Against a surface that does not give, the energy it brought
  // is what decides how high it goes again: the steps move bodies with the
  // speed they reach at the step's end, under which (v - g dt / 2)^2 / 2 +
  // g h is what a flight keeps (h the height over the surface, v and g
  // along its normal). The body leaves with the restitution's square of
  // what it had when the step began, so that a bounce returns to that share
  // of the height it fell from, wherever in the step it met the surface.
  for (int i = 0; i < landings_.size(); ++i) {
    const Landing& l = landings_[i];
    btPersistentManifold* m = l.manifold;
    if (m->getNumContacts() == 0) continue;
    if (l.meeting) {
      Part(l);
      continue;
    }
    btRigidBody* a = l.body;
    const btVector3& n = l.normal;
    // It met the surface: the contact stopped it there, or sent it back
    // already. Its height over the surface now counts in what it keeps.
    btScalar pushed = 0;
    for (int k = 0; k < m->getNumContacts(); ++k) pushed += m->getContactPoint(k).m_appliedImpulse;
    if (pushed <= 0 && a->getLinearVelocity().dot(n) < 0) continue;
    const btScalar restitution = gCalculateCombinedRestitutionCallback(a, l.surface);
    if (restitution <= 0 || l.closing < getSolverInfo().m_restitutionVelocityThreshold || a->getInvMass() <= 0) continue;
    const btScalar height = l.gap - (l.start - a->getCenterOfMassPosition()).dot(n);
    const btRigidBody* surface = btRigidBody::upcast(l.surface);
    const btScalar leaving = (a->getLinearVelocity() - (surface != nullptr ? surface->getLinearVelocity() : btVector3(0, 0, 0))).dot(n);
    const btScalar g = -a->getGravity().dot(n);  // pressing it onto the surface
    const btScalar half = g * timeStep / 2;
    // The closing speed is the one the step began with (gravity comes in
    // through the solver).
    const btScalar brought = (l.closing + half) * (l.closing + half) / 2 + g * l.gap;
    // A body that ends the step sunk into the surface climbs out on its
    // way up (no deeper than it began the step): that height counts too.
    const btScalar kept = restitution * restitution * std::max<btScalar>(brought, 0) -
                          g * std::max<btScalar>(height, std::min<btScalar>(l.gap, 0));
    const btScalar wanted = half + std::sqrt(2 * std::max<btScalar>(kept, 0));
    // Through the centre of mass, as the look-ahead's contact pushes.
    if (leaving < wanted) a->applyCentralImpulse(n * ((wanted - leaving) / a->getInvMass()));
  }
  Mark("joints, bounces");
}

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
          static_cast<int>(mesh.vertices.size() / 3), mesh.vertices.data(), 3 * static_cast<int>(sizeof(float))), {}, {}};
      BuildCastTree(mesh, parts);
      auto* bvh = new btBvhTriangleMeshShape(&parts->array, true);
      // A skin on the triangles keeps Bullet's contact search robust for
      // thin and small bodies lying on them. Boxes rest on the skin, so it
      // stays thin: a thicker one leaves them floating and joined parts
      // rocking in it.
      bvh->setMargin(0.005f);
      bvh->setUserPointer(parts);
      made = bvh;
      break;
    }
  }
  shape.native = made;
  return made;
}

void BuildCastTree(const MeshShape& mesh, MeshParts* parts) {
  const auto count = static_cast<size_t>(mesh.TriangleCount());
  std::vector<TriangleTree::Entry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    Vector4 c[3];
    mesh.Triangle(static_cast<int32_t>(i), c);
    Aabb& box = entries[i].box;
    for (int k = 0; k < 3; ++k) {
      const float lo = std::min({(&c[0].x)[k], (&c[1].x)[k], (&c[2].x)[k]});
      const float hi = std::max({(&c[0].x)[k], (&c[1].x)[k], (&c[2].x)[k]});
      // Padding keeps rounding in the exact tests from falling outside a
      // box (a flat mesh's boxes have no height).
      const float pad = 1e-4f + 1e-6f * std::max(std::fabs(lo), std::fabs(hi));
      box.lo[k] = lo - pad;
      box.hi[k] = hi + pad;
    }
    entries[i].leaf = static_cast<int32_t>(i);
    entries[i].leafSlot = nullptr;
  }
  parts->casts.Build(entries);
  // The build left the entries in the order of the leaves.
  std::vector<int32_t> place(count);
  parts->corners.resize(count * 9);
  for (size_t k = 0; k < count; ++k) {
    const int32_t triangle = entries[k].leaf;
    place[static_cast<size_t>(triangle)] = static_cast<int32_t>(k);
    Vector4 c[3];
    mesh.Triangle(triangle, c);
    for (int j = 0; j < 3; ++j) {
      parts->corners[k * 9 + static_cast<size_t>(j) * 3 + 0] = c[j].x;
      parts->corners[k * 9 + static_cast<size_t>(j) * 3 + 1] = c[j].y;
      parts->corners[k * 9 + static_cast<size_t>(j) * 3 + 2] = c[j].z;
    }
  }
  parts->casts.MapLeaves([&](int32_t triangle) { return place[static_cast<size_t>(triangle)]; });
}

const MeshParts* CastParts(const MeshShape& mesh) {
  auto* native = NativeShape(const_cast<MeshShape&>(mesh));
  return native != nullptr ? static_cast<const MeshParts*>(native->getUserPointer()) : nullptr;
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
  // A locked body is held where it is, as a keyframed one is, until it is
  // unlocked.
  return body.motionType == MotionDynamic && shape != nullptr && shape->type != ShapeType::Plane &&
         shape->type != ShapeType::Mesh && body.mass > 0 && body.locked == 0;
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  // The broad phase offers every touching pair of a moving body at every
  // step; a pair it holds stays either way, so its answer is known from
  // the cache the broad phase reads next, without the bodies (two records
  // out of the cache a pair).
  if (pairPass != nullptr && *pairPass && cache->findPair(a, b) != nullptr) return true;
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
  dynamics.joints = this;
  dynamics.workers = &workers;
  broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&pairFilter);
  pairFilter.pairPass = &dynamics.pairPass;
  pairFilter.cache = broadphase.getOverlappingPairCache();
  dynamics.setGravity(ToBt(gravity));
  // Bodies that sleep or never move keep their boxes; placing one updates
  // its box at once.
  dynamics.setForceUpdateAllAabbs(false);
  // Bullet's solver settings otherwise: its one friction direction (a
  // second holds no test), its passes but where StackSolver asks for more.
}

// The wheels' rays are the world's own casts: they pass by the chassis and
// what its filter passes by, and meet meshes and planes exactly.
struct VehicleRays : btVehicleRaycaster {
  VehicleRays(World& world, Body& chassis) : world(world), chassis(chassis) {}
  void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
    QueryFilter filter;
    filter.SetIgnored(&chassis);
    filter.group = static_cast<int32_t>(chassis.filterWord >> 16);
    RayHit hit;
    const Vector4 a = FromBt(from), b = FromBt(to);
    if (!QueryWorld(&world).CastRay(a, b, filter, &hit)) return nullptr;
    const float length = (to - from).length();
    result.m_hitPointInWorld = ToBt(hit.position);
    result.m_hitNormalInWorld = ToBt(hit.normal);
    result.m_distFraction = length > 0 ? hit.GetDistance() / length : 0;
    return &world;  // Bullet asks only that it met something
  }
  World& world;
  Body& chassis;
};

ATTRIBUTE_ALIGNED16(struct) NativeVehicle {
  BT_DECLARE_ALIGNED_ALLOCATOR();
  NativeVehicle(const Vehicle* owner, World& world, Body& chassis, btRigidBody& body)
      : owner(owner), chassis(&body), rays(world, chassis), raycast(btRaycastVehicle::btVehicleTuning(), &body, &rays) {}
  const Vehicle* owner;
  btRigidBody* chassis;  // the Bullet body it was made on
  VehicleRays rays;
  btRaycastVehicle raycast;
};

NativeWorld::~NativeWorld() {
  while (!vehicles_.empty()) DropVehicle(*vehicles_.back()->owner);
}

bool NativeWorld::DriveVehicle(Vehicle& vehicle, const std::vector<WheelDrive>& drives, float dampingShare) {
  Body* chassis = vehicle.chassis;
  if (chassis == nullptr || chassis->native_ == nullptr || !chassis->native_->dynamic) {
    DropVehicle(vehicle);
    return false;
  }
  btRigidBody& body = chassis->native_->body;
  const int wheels = static_cast<int>(drives.size());
  auto found = std::find_if(vehicles_.begin(), vehicles_.end(), [&](NativeVehicle* v) { return v->owner == &vehicle; });
  if (found != vehicles_.end() && ((*found)->chassis != &body || (*found)->raycast.getNumWheels() != wheels)) {
    DropVehicle(vehicle);
    found = vehicles_.end();
  }
  const float g = std::sqrt(Dot3(owner.desc.gravity, owner.desc.gravity));
  // Stiffness and damping per kilogram of the chassis, as Bullet takes
  // them: n springs hold the chassis up at half their travel, damped at
  // the given share of critical.
  const float stiffness = std::fmax(g, 1.0f) / (static_cast<float>(std::max(wheels, 1)) * 0.5f * VehicleSuspensionTravel);
  const float damping = 2.0f * dampingShare * std::sqrt(stiffness / static_cast<float>(std::max(wheels, 1)));
  if (found == vehicles_.end()) {
    auto* made = new NativeVehicle(&vehicle, owner, *chassis, body);
    made->raycast.setCoordinateSystem(0, 1, 2);
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = stiffness;
    tuning.m_suspensionCompression = damping;
    tuning.m_suspensionDamping = damping;
    tuning.m_maxSuspensionTravelCm = VehicleSuspensionTravel * 100;
    tuning.m_maxSuspensionForce = BT_LARGE_FLOAT;
    for (int i = 0; i < wheels; ++i) {
      const size_t k = static_cast<size_t>(i);
      // In the frame of the chassis's centre of mass, which Bullet's body
      // stands for.
      const Vector4 hardpoint = (k < vehicle.parts.hardpoints.size() ? vehicle.parts.hardpoints[k] : Vector4{}) -
                                chassis->localCenterOfMass;
      Vector4 down = k < vehicle.parts.suspensionDirections.size() ? vehicle.parts.suspensionDirections[k] : Vector4{};
      if (Dot3(down, down) <= 0) down = {0, -1, 0, 0};
      const float radius = k < vehicle.data.wheels.size() && vehicle.data.wheels[k].radius > 0 ? vehicle.data.wheels[k].radius : 0.4f;
      const bool steers = k < vehicle.parts.steers.size() && vehicle.parts.steers[k] != 0;
      btWheelInfo& w = made->raycast.addWheel(ToBt(hardpoint), ToBt(down).normalized(), btVector3(-1, 0, 0),
                                              VehicleSuspensionTravel, radius, tuning, steers);
      w.m_frictionSlip = k < vehicle.data.wheels.size() && vehicle.data.wheels[k].values[0] > 0 ? vehicle.data.wheels[k].values[0] : 1.0f;
    }
    body.setActivationState(DISABLE_DEACTIVATION);
    dynamics.addAction(&made->raycast);
    vehicles_.push_back(made);
    found = vehicles_.end() - 1;
  }
  btRaycastVehicle& raycast = (*found)->raycast;
  for (int i = 0; i < wheels; ++i) {
    btWheelInfo& w = raycast.getWheelInfo(i);
    w.m_suspensionStiffness = stiffness;
    w.m_wheelsDampingCompression = w.m_wheelsDampingRelaxation = damping;
    raycast.applyEngineForce(drives[static_cast<size_t>(i)].engineForce, i);
    raycast.setBrake(drives[static_cast<size_t>(i)].brake, i);
    raycast.setSteeringValue(drives[static_cast<size_t>(i)].steering, i);
  }
  return true;
}

bool NativeWorld::ReadVehicle(const Vehicle& vehicle, std::vector<WheelSeen>* seen) const {
  auto found = std::find_if(vehicles_.begin(), vehicles_.end(), [&](NativeVehicle* v) { return v->owner == &vehicle; });
  if (found == vehicles_.end()) return false;
  const btRaycastVehicle& raycast = (*found)->raycast;
  seen->resize(static_cast<size_t>(raycast.getNumWheels()));
  for (int i = 0; i < raycast.getNumWheels(); ++i) {
    const btWheelInfo& w = raycast.getWheelInfo(i);
    (*seen)[static_cast<size_t>(i)] = {w.m_raycastInfo.m_suspensionLength, w.m_rotation, w.m_wheelsSuspensionForce,
                                       w.m_raycastInfo.m_isInContact};
  }
  return true;
}

void NativeWorld::DropVehicle(const Vehicle& vehicle) {
  auto found = std::find_if(vehicles_.begin(), vehicles_.end(), [&](NativeVehicle* v) { return v->owner == &vehicle; });
  if (found == vehicles_.end()) return;
  NativeVehicle* v = *found;
  dynamics.removeAction(&v->raycast);
  // The chassis sleeps by Bullet's rules again.
  if (v->chassis->getActivationState() == DISABLE_DEACTIVATION) v->chassis->forceActivationState(ACTIVE_TAG);
  vehicles_.erase(found);
  delete v;
}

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
  body.nativeLocked_ = body.locked;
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
    native->passThrough = least;
    rb.setLinearVelocity(ToBt(body.linearVelocity_));
    rb.setAngularVelocity(ToBt(body.angularVelocity_));
    // A body added asleep stays where it is until something wakes it.
    if (!body.active_) rb.forceActivationState(ISLAND_SLEEPING);
  }
}

void NativeWorld::Remove(Body& body) {
  NativeBody* native = body.native_;
  if (native == nullptr) return;
  for (size_t i = vehicles_.size(); i-- > 0;) {
    if (vehicles_[i]->chassis == &native->body) DropVehicle(*vehicles_[i]->owner);
  }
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
  // A sleeping body set moving moves: Bullet integrates awake bodies only.
  if (!native->body.isActive() && (LengthSquared(body.linearVelocity_) > 0 || LengthSquared(body.angularVelocity_) > 0)) {
    native->body.activate(true);
    body.SetAwake(true);
  }
}

void NativeWorld::ScaleContact(Body& self, Body& other, float selfScale, float otherScale) {
  NativeBody* a = self.native_;
  NativeBody* b = other.native_;
  if (a == nullptr || b == nullptr || self.world_ == nullptr || self.world_ != other.world_) return;
  if (!std::isfinite(selfScale) || !std::isfinite(otherScale)) return;
  NativeWorld& world = *self.world_->native;
  const float dt = world.stepDt_;
  btDispatcher& dispatcher = world.dispatcher;
  for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const bool forward = m->getBody0() == &a->body && m->getBody1() == &b->body;
    if (!forward && !(m->getBody0() == &b->body && m->getBody1() == &a->body)) continue;
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& p = m->getContactPoint(k);
      // What the solver gave the record's first body at this point (the
      // second had the opposite).
      const btVector3 impulse = p.m_normalWorldOnB * p.m_appliedImpulse +
                                p.m_lateralFrictionDir1 * p.m_appliedImpulseLateral1 +
                                p.m_lateralFrictionDir2 * p.m_appliedImpulseLateral2;
      const auto undo = [dt](NativeBody& n, const btVector3& given, const btVector3& at, float scale) {
        if (!n.dynamic || scale == 1) return;
        btRigidBody& rb = n.body;
        const btVector3 before = rb.getLinearVelocity();
        rb.applyImpulse(given * (scale - 1), at - rb.getCenterOfMassPosition());
        // The step moved the body with what the contact gave it.
        rb.translate((rb.getLinearVelocity() - before) * dt);
        rb.activate();
      };
      undo(*a, forward ? impulse : -impulse, forward ? p.getPositionWorldOnA() : p.getPositionWorldOnB(), selfScale);
      undo(*b, forward ? -impulse : impulse, forward ? p.getPositionWorldOnB() : p.getPositionWorldOnA(), otherScale);
    }
  }
  // The program reads the bodies as the scaled contact left them.
  for (Body* body : {&self, &other}) {
    if (body->native_->dynamic) {
      bool moved = false;
      Take(*body, body->native_->body.isActive(), &moved);
    }
  }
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

void NativeWorld::HoldJoints() {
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
  // Joined parts are pressed into what they lie on by the joints' pull
  // and by the turns above, which swing their far ends about the pivots:
  // they are lifted out again. A move without a turn leaves the joints'
  // angles as they are.
  if (!owner.constraints.empty()) {
    for (Body* body : owner.bodies) {
      NativeBody* native = body->native_;
      if (native != nullptr && native->dynamic && native->body.isActive() && native->body.getNumConstraintRefs() > 0) {
        PushOut(dynamics, native->body);
      }
    }
  }
}

void NativeWorld::Settle(Body& body, float dt, const std::vector<const Body*>& driven, unsigned step) {
  // Jointed bodies and the chassis of vehicles are moved by their joints
  // and springs, slowly at times: they keep Bullet's own rules.
  NativeBody* native = body.native_;
  if (native == nullptr || !native->dynamic || !native->body.isActive() || !body.constraints.empty() ||
      std::find(driven.begin(), driven.end(), &body) != driven.end()) {
    return;
  }
  btRigidBody& rb = native->body;
  // What the step did to the body's motion: its velocities when the step
  // began are the ones read back after the last (or set since).
  const btVector3 v = rb.getLinearVelocity(), w = rb.getAngularVelocity();
  const btVector3 dv = v - ToBt(body.linearVelocity_), dw = w - ToBt(body.angularVelocity_);
  const btVector3 lastDv = native->linearChange, lastDw = native->angularChange;
  native->linearChange = dv;
  native->angularChange = dw;
  // Bullet counts the time a body stays under its sleeping speeds (0.8
  // m/s, 1 rad/s); it sleeps with its island after two seconds of it.
  btScalar still = rb.getDeactivationTime();
  const btTransform& at = rb.getCenterOfMassTransform();
  if (still > 0 && still <= dt * btScalar(1.001)) {
    native->restPlace = at.getOrigin();
    native->restBasis = at.getBasis();
  }
  // A body going its way at a steady speed faster than creeping coasts
  // (alone, or two bodies coasting together): it would move.
  const bool coasting = v.length2() >= SettleSpeed * SettleSpeed && dv.length2() <= CoastShare * CoastShare * v.length2();
  // A body that touches no other moving body (resting on the ground,
  // sliding down a slope, or in the air) is told from one at rest by how
  // it moves. In a stack or a pile the solver's residue goes the same way
  // for steps on end and bodies shift a little as they settle: the rule
  // below holds them, their slowest motions dying out.
  bool moving = coasting;
  if (native->crowdedStep != step) {
    // A force nothing balances changes the motion the same way step after
    // step, gaining speed (a box sliding down a slope, one tipping off an
    // edge); the solver's residue on a body at rest is as large in a
    // single step, but turns about from step to step.
    const btScalar floor = BalanceFloor * dt;
    const auto along = [floor](const btVector3& now, const btVector3& before, const btVector3& speed) {
      const btScalar d = now.dot(before);
      return now.length2() > floor * floor && d > 0 && d * d > btScalar(0.5) * now.length2() * before.length2() &&
             now.dot(speed) >= 0;
    };
    const bool pushed = along(dv, lastDv, ToBt(body.linearVelocity_)) || along(dw, lastDw, ToBt(body.angularVelocity_));
    native->pushedSteps = pushed ? static_cast<unsigned char>(std::min(native->pushedSteps + 1, 255)) : 0;
    // One that left where it began counting, or turned from how it lay
    // then, goes somewhere (the basis's trace is 1 + 2 cos of the turn).
    const btMatrix3x3 turn = native->restBasis.transposeTimes(at.getBasis());
    const bool wandered = still > 0 && ((at.getOrigin() - native->restPlace).length2() > RestReach * RestReach ||
                                        turn[0][0] + turn[1][1] + turn[2][2] < 1 + 2 * std::cos(RestTurn));
    moving = moving || native->pushedSteps >= PushedSteps || wandered;
  } else {
    native->pushedSteps = 0;
  }
  if (moving) {
    // Not at rest: it neither settles nor counts towards sleep.
    rb.setDeactivationTime(0);
    if (rb.getActivationState() == WANTS_DEACTIVATION) rb.setActivationState(ACTIVE_TAG);
    return;
  }
  if (still <= 0) return;
  // The slowest motions (under SettleSpeed in m/s and rad/s together) of
  // a body at rest die out: the solver's small errors otherwise keep
  // resting bodies creeping, so that stacks sway and piles never sleep.
  if (v.length2() < SettleSpeed * SettleSpeed && w.length2() < SettleSpeed * SettleSpeed) {
    rb.setLinearVelocity(v * SettleFactor);
    rb.setAngularVelocity(w * SettleFactor);
  }
  // A body at rest counts SleepHaste times as fast as Bullet, so that a
  // settled pile, where some body always stirs within two seconds, sleeps.
  rb.setDeactivationTime(still + (SleepHaste - 1) * dt);
}

bool NativeWorld::Step(float dt, std::vector<TouchingPair>* pairs) {
  if (Dot3(owner.desc.gravity - gravity, owner.desc.gravity - gravity) > 0) {
    gravity = owner.desc.gravity;
    dynamics.setGravity(ToBt(gravity));
  }
  // What the program changed by writing the bodies' fields: a body made
  // again first, in the bodies' order, then every body's materials.
  const int32_t count = static_cast<int32_t>(owner.bodies.size());
  workers.Engage(count >= owner.stepWorkersFrom);
  stepDt_ = dt;
  driven_.clear();
  for (const Vehicle* v : owner.actions) driven_.push_back(v->chassis);
  marks_.resize(count);
  moved_.store(false);
  dynamics.readBack_ = false;
  if (workers.Parallel() && !btFuzzyZero(dt)) {
    // On the workers: the check for bodies to make again with each body's
    // materials and its keyframed move (Bullet's first pass of the step);
    // the bodies to make again are made here in order, and every body's
    // materials set again after.
    std::atomic<bool> again{false};
    workers.For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      bool any = false;
      for (int32_t i = begin; i < end; ++i) {
        Body& body = *owner.bodies[static_cast<size_t>(i)];
        marks_[i] = 0;
        if (body.native_ == nullptr) continue;
        if (Changed(body)) {
          marks_[i] = 1;
          any = true;
          continue;
        }
        body.native_->ownerIndex = i;
        Prepare(body, dt);
        SaveKinematicState(body.native_->body, dt);
      }
      if (any) again.store(true, std::memory_order_relaxed);
    });
    if (again.load()) {
      for (int32_t i = 0; i < count; ++i) {
        if (marks_[i] != 0) Rebuild(*owner.bodies[static_cast<size_t>(i)]);
      }
      workers.For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i) {
          Body& body = *owner.bodies[static_cast<size_t>(i)];
          if (body.native_ == nullptr) continue;
          body.native_->ownerIndex = i;
          Prepare(body, dt);
          if (marks_[i] != 0) SaveKinematicState(body.native_->body, dt);
          marks_[i] = 0;
        }
      });
    }
    dynamics.kinematicsSaved_ = true;
    dynamics.mayBounce = true;
    dynamics.Mark("prepare");
  } else {
    // One pass over the bodies while none is to be made again: a body's
    // materials are its own, so they are set as the check passes it. A
    // body made again can wake another (its joints do), so once one is
    // found every body's materials are set again after the rebuilds
    // (setting them is the same whenever it is done last).
    bool again = false, bounce = false;
    for (Body* body : owner.bodies) {
      if (body->native_ != nullptr && Changed(*body)) {
        again = true;
        Rebuild(*body);
      } else if (!again && body->native_ != nullptr) {
        Prepare(*body, dt);
        bounce = bounce || body->surfaceValueB != 0;
      }
    }
    dynamics.Mark("changes");
    if (again) {
      bounce = false;
      for (Body* body : owner.bodies) {
        if (body->native_ == nullptr) continue;
        Prepare(*body, dt);
        bounce = bounce || body->surfaceValueB != 0;
      }
    }
    dynamics.mayBounce = bounce;
    dynamics.Mark("prepare");
  }
  dynamics.stepSimulation(dt, 0);
  dynamics.kinematicsSaved_ = false;
  dynamics.Mark("motion states, forces");
  // Each body settled, then back (on the workers, with the step's sleep
  // pass); a body left without numbers, and the calls of the bodies'
  // listeners, here in the bodies' order.
  if (!dynamics.readBack_) {
    workers.For(count, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
      bool any = false;
      for (int32_t i = begin; i < end; ++i) {
        Body& body = *owner.bodies[static_cast<size_t>(i)];
        Settle(body, dt, driven_, dynamics.StepCount());
        marks_[i] = ReadBack(body, &any);
      }
      if (any) moved_.store(true, std::memory_order_relaxed);
    });
  }
  dynamics.readBack_ = false;
  dynamics.Mark("settle, read back");
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char mark = marks_[i];
    if (mark == 0) continue;
    Body* body = owner.bodies[static_cast<size_t>(i)];
    btRigidBody& rb = body->native_->body;
    if (mark == ReadBackRefused) {
      // The solver gave it no number: it stays where it was, stopped, so
      // that nothing the world holds or answers is poisoned.
      Place(*body);
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
      Engine::Report(ReportBodyRefused,
                     (ReportErrorMarker + body->Label() + " left the step without a finite place or speed: stopped").c_str());
      bool any = false;
      Take(*body, true, &any);
      moved_.store(true, std::memory_order_relaxed);
      if (!body->active_) body->SetAwake(true);
    } else {
      body->SetAwake(rb.isActive());
    }
  }
  dynamics.Mark("wakes");
  // The manifolds: one entry per pair whose deepest point touches, found
  // record by record on the workers, then ordered by the keys alone (a
  // comparison that read the bodies would miss the cache at every step).
  pairs->clear();
  const int manifolds = dispatcher.getNumManifolds();
  contacts_.resize(static_cast<size_t>(manifolds));
  contactKeys_.resize(static_cast<size_t>(manifolds));
  workers.For(manifolds, BodyGrain, [&](int32_t, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      contactKeys_[static_cast<size_t>(i)].index =
          Contact(*dispatcher.getManifoldByIndexInternal(i), &contacts_[static_cast<size_t>(i)],
                  &contactKeys_[static_cast<size_t>(i)])
              ? i
              : -1;
    }
  });
  size_t kept = 0;
  for (const ContactKey& key : contactKeys_) {
    if (key.index >= 0) contactKeys_[kept++] = key;
  }
  contactKeys_.resize(kept);
  // Combined shapes touch with several manifolds: the pair counts once,
  // with its first record.
  SortContactKeys();
  pairs->reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    if (i > 0 && contactKeys_[i].a == contactKeys_[i - 1].a && contactKeys_[i].b == contactKeys_[i - 1].b) continue;
    pairs->push_back(contacts_[static_cast<size_t>(contactKeys_[i].index)]);
  }
  dynamics.Mark("contacts out");
  return moved_.load();
}

bool NativeWorld::Changed(const Body& body) {
  return body.nativeMotion_ != body.motionType || body.nativeFilter_ != body.filterWord ||
         body.nativeOff_ != body.collisionsOff || body.nativeLocked_ != body.locked ||
         body.native_->shape != body.shape_;
}

void NativeWorld::SaveKinematicState(btRigidBody& rb, float dt) {
  // Bullet's first pass of a step, for the one body: a keyframed body's
  // move becomes its velocity.
  if (rb.getActivationState() != ISLAND_SLEEPING && rb.isKinematicObject()) rb.saveKinematicState(dt);
}

void NativeWorld::Finish(btRigidBody& rb, bool* moved) {
  Body* body = BodyOf(&rb);
  if (body == nullptr || body->native_ == nullptr) return;
  const int32_t i = body->native_->ownerIndex;
  if (i < 0 || static_cast<size_t>(i) >= owner.bodies.size() || owner.bodies[static_cast<size_t>(i)] != body) return;
  Settle(*body, stepDt_, driven_, dynamics.StepCount());
  marks_[i] = ReadBack(*body, moved);
}

void NativeWorld::SortContactKeys() {
  // The keys come in the records' order, so a stable sort by (a, b) is the
  // order by (a, b, record). With both orders below 2^32 (a world's first
  // four billion bodies) a radix sort of the one word a above b, by 11 bits
  // at a time, skipping the digits every key shares (the one floor under
  // every pair's first body). b takes only the bits its largest order
  // needs: the pairs of 2,048 bodies sort in two passes, not three.
  const size_t count = contactKeys_.size();
  uint64_t all = 0, seconds = 0;
  for (const ContactKey& k : contactKeys_) {
    all |= k.a | k.b;
    seconds |= k.b;
  }
  if ((all >> 32) != 0) {
    std::sort(contactKeys_.begin(), contactKeys_.end(), [](const ContactKey& x, const ContactKey& y) {
      if (x.a != y.a) return x.a < y.a;
      if (x.b != y.b) return x.b < y.b;
      return x.index < y.index;
    });
    return;
  }
  contactSpare_.resize(count);
  const int secondBits = std::bit_width(seconds);
  const auto word = [secondBits](const ContactKey& k) { return (k.a << secondBits) | k.b; };
  uint64_t ones = 0, zeros = ~uint64_t{0};
  for (const ContactKey& k : contactKeys_) {
    ones |= word(k);
    zeros &= word(k);
  }
  constexpr int Bits = 11;
  constexpr uint64_t Mask = (uint64_t{1} << Bits) - 1;
  radixCounts_.resize(Mask + 2);
  for (int shift = 0; shift < 64; shift += Bits) {
    if ((((ones ^ zeros) >> shift) & Mask) == 0) continue;  // every key has this digit
    std::fill(radixCounts_.begin(), radixCounts_.end(), 0);
    for (const ContactKey& k : contactKeys_) ++radixCounts_[((word(k) >> shift) & Mask) + 1];
    for (size_t d = 1; d < radixCounts_.size(); ++d) radixCounts_[d] += radixCounts_[d - 1];
    for (const ContactKey& k : contactKeys_) contactSpare_[radixCounts_[(word(k) >> shift) & Mask]++] = k;
    contactKeys_.swap(contactSpare_);
  }
}

bool NativeWorld::Contact(const btPersistentManifold& m, TouchingPair* pair, ContactKey* key) {
  const int points = m.getNumContacts();
  if (points == 0) return false;
  int deepest = 0;
  for (int k = 1; k < points; ++k) {
    if (m.getContactPoint(k).getDistance() < m.getContactPoint(deepest).getDistance()) deepest = k;
  }
  const btManifoldPoint& p = m.getContactPoint(deepest);
  // A point the solver pushed on touches by the step's end, though it
  // was apart before it: the look-ahead's contacts are such points.
  bool touching = false;
  for (int k = 0; k < points && !touching; ++k) {
    const btManifoldPoint& q = m.getContactPoint(k);
    touching = q.getDistance() <= 1e-3f || q.m_appliedImpulse > 0;
  }
  if (!touching) return false;
  Body* a = BodyOf(m.getBody0());
  Body* b = BodyOf(m.getBody1());
  if (a == nullptr || b == nullptr) return false;
  // Bullet's normal points from the second body to the first.
  Vector4 normal = -FromBt(p.m_normalWorldOnB);
  Vector4 point = FromBt(p.getPositionWorldOnB());
  if (a->addOrder_ > b->addOrder_) {
    std::swap(a, b);
    normal = -normal;
    point = FromBt(p.getPositionWorldOnA());
  }
  *pair = {a, b, point, normal, Dot3(a->solveVelocity_ - b->solveVelocity_, normal)};
  key->a = a->addOrder_;
  key->b = b->addOrder_;
  return true;
}

void NativeWorld::Prepare(Body& body, float dt) {
  NativeBody* native = body.native_;
  if (native == nullptr) return;
  btRigidBody& rb = native->body;
  rb.setFriction(body.surfaceValueA);
  rb.setRestitution(body.surfaceValueB);
  // Free bodies that rest on faces roll and spin to a stop: without it
  // the stack of ten boxes sways more than 1 cm. Balls have no rolling
  // rows (they lose their spin below), and neither do jointed parts
  // (their joints' corrections fought it and kept them awake); fixed
  // bodies give none, so that a ball on the ground has no rolling rows
  // from it.
  const bool ball = body.shape_ != nullptr && body.shape_->type == ShapeType::Sphere;
  const btScalar rolling =
      native->dynamic && !ball && body.constraints.empty() ? RollingShare * body.surfaceValueA : 0;
  rb.setRollingFriction(rolling);
  rb.setSpinningFriction(rolling);
  // A ball that touched something in the last step loses its spin as a
  // real one does, rolling or turning on its point, and so its roll
  // through its contacts' friction: Bullet's rolling rows for balls cost
  // a resting crowd of them half its step again, and without any loss a
  // ball rolls or spins in a pit for good and keeps the pile awake.
  const bool touched = native->countStep == dynamics.StepCount() && native->touches > 0;
  rb.setDamping(0, native->dynamic && ball && body.constraints.empty() && touched ? BallSpinLoss : 0);
  if (native->dynamic) {
    // The velocity the solver starts from, gravity included: the closing
    // speed of the contacts it finds.
    body.solveVelocity_ = rb.isActive() ? body.linearVelocity_ + owner.desc.gravity * dt : Vector4{};
  } else if (body.motionType != MotionFixed) {
    // Keyframed and character bodies were moved by the world: Bullet
    // takes the move as their velocity.
    btTransform t = ToBt(body.transform_);
    rb.setWorldTransform(t);
    body.solveVelocity_ = body.linearVelocity_;
  } else {
    body.solveVelocity_ = Vector4{};
  }
}

unsigned char NativeWorld::ReadBack(Body& body, bool* moved) {
  NativeBody* native = body.native_;
  if (native == nullptr || !native->dynamic) return 0;
  const btRigidBody& rb = native->body;
  const bool awake = rb.isActive();
  if (awake) {
    // The basis's quaternion (a square root and a division), found once
    // for the check and the copy.
    const btQuaternion rotation = rb.getCenterOfMassTransform().getRotation();
    if (!Settled(rb, rotation)) return ReadBackRefused;
    Take(body, rotation, moved);
  } else {
    Take(body, false, moved);
  }
  return awake != body.active_ ? ReadBackWakes : 0;
}

void NativeWorld::Take(Body& body, const btQuaternion& rotation, bool* moved) {
  const NativeBody* native = body.native_;
  const btRigidBody& rb = native->body;
  const btTransform& t = rb.getCenterOfMassTransform();
  body.transform_.rotation = FromBt(rotation);
  const btVector3 origin =
      native->offset != nullptr ? t.getOrigin() - t.getBasis() * ToBt(body.localCenterOfMass) : t.getOrigin();
  body.transform_.position = FromBt(origin);
  body.linearVelocity_ = FromBt(rb.getLinearVelocity());
  body.angularVelocity_ = FromBt(rb.getAngularVelocity());
  *moved = true;
}

void NativeWorld::Take(Body& body, bool awake, bool* moved) {
  if (awake) {
    Take(body, body.native_->body.getCenterOfMassTransform().getRotation(), moved);
  } else if (body.active_) {
    // Fallen asleep: Bullet stopped it.
    body.linearVelocity_ = Vector4{};
    body.angularVelocity_ = Vector4{};
  }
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
  // The joint no longer turns on past the limit: what is left of the
  // bodies' turn about the correction's axis was the solver pushing
  // against the limit, and kept it would carry the bodies on for ever.
  const btVector3 axisSigned = deltaAngle < 0 ? -deltaAxis : deltaAxis;
  const btScalar away = (b.getAngularVelocity() - a.getAngularVelocity()).dot(axisSigned);
  if (away < 0) {
    if (invB > 0) b.setAngularVelocity(b.getAngularVelocity() - axisSigned * (away * shareB));
    if (invA > 0) a.setAngularVelocity(a.getAngularVelocity() + axisSigned * (away * (1 - shareB)));
  }
  return true;
}

// How deep a part may rest in what it lies on before it is lifted: the
// solver's own resting depth stays.
constexpr btScalar PushSlop = 0.002f;

// The move that takes a body out of the fixed and keyframed bodies it
// collides with, along their contacts' normals.
struct PushOutDepth : btCollisionWorld::ContactResultCallback {
  PushOutDepth(btRigidBody& me, btOverlappingPairCache& pairs) : me(me), pairs(pairs) {
    m_collisionFilterGroup = me.getBroadphaseHandle()->m_collisionFilterGroup;
    m_collisionFilterMask = me.getBroadphaseHandle()->m_collisionFilterMask;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return other != &me && other->isStaticOrKinematicObject() && other->hasContactResponse() &&
           me.checkCollideWith(other) && pairs.needsBroadphaseCollision(proxy, me.getBroadphaseHandle());
  }
  btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    // A mesh's skin lies outside its triangles: sinking into it is not
    // sinking into the mesh.
    const btCollisionObjectWrapper* other = a->getCollisionObject() == &me ? b : a;
    const btCollisionShape* shape = other->getCollisionObject()->getCollisionShape();
    const btScalar skin = shape->isConcave() ? shape->getMargin() : 0;
    const btScalar depth = -p.getDistance() - skin - PushSlop;
    if (depth <= 0) return 0;
    // Bullet's normal points from the second object towards the first.
    const btVector3 out = a->getCollisionObject() == &me ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
    const btScalar already = push.dot(out);
    if (already < depth) push += out * (depth - already);
    return 0;
  }
  btRigidBody& me;
  btOverlappingPairCache& pairs;
  btVector3 push{0, 0, 0};
};

void PushOut(btDiscreteDynamicsWorld& world, btRigidBody& body) {
  for (int pass = 0; pass < 2; ++pass) {
    PushOutDepth depth(body, *world.getBroadphase()->getOverlappingPairCache());
    world.contactTest(&body, depth);
    if (depth.push.length2() <= 0) return;
    btTransform t = body.getCenterOfMassTransform();
    t.setOrigin(t.getOrigin() + depth.push);
    body.setCenterOfMassTransform(t);
    const btVector3 out = depth.push.normalized();
    const btScalar into = body.getLinearVelocity().dot(out);
    if (into < 0) body.setLinearVelocity(body.getLinearVelocity() - out * into);
  }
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
